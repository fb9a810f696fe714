"""The contrib CheckCommand run by a real Icinga 2 daemon started by the
test: the host name it passes from a host's address or address6
($check_address$), -6, Basic authentication with only a user name and a
password, a host with no address at all, and a service that turns the
fallback wait off (kesp_nginx_status_rates_fallback false). The daemon runs from a
temporary folder with the build's check as PluginDir until every service
has a result; the results are read from the state file it writes when it
shuts down."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tests.e2e.nginx import Nginx
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_hostile import PAGE
from tests.e2e.test_ipv6 import has_ipv6_loopback
from tests.ecosystem.icinga import icinga_defines, stop_by_id
from tests.proc import BUILD_DIR

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ICINGA_COMMAND = os.path.join(ROOT, "contrib", "icinga2", "check_kesp_nginx_status.conf")
READ = "OK - NGINX statistics."


CONF = """\
const PluginDir = "{plugins}"
include <itl>
include <plugins>
include "{command}"

object CheckerComponent "checker" {{ }}

template Service "kesp-once" {{
  check_command = "kesp_nginx_status"
  check_interval = 1s
  retry_interval = 1s
  vars.kesp_nginx_status_last_rates = false
  vars.kesp_nginx_status_timeout = 5
}}

object Host "v6only" {{
  address6 = "::1"
  check_command = "dummy"
  enable_active_checks = false
}}
object Service "status" {{
  import "kesp-once"
  host_name = "v6only"
  vars.kesp_nginx_status_port = {v6_port}
}}

object Host "dual" {{
  address = "127.0.0.1"
  address6 = "::1"
  check_command = "dummy"
  enable_active_checks = false
}}
object Service "status" {{
  import "kesp-once"
  host_name = "dual"
  vars.kesp_nginx_status_port = {v6_port}
  vars.kesp_nginx_status_ipv6 = true
}}

object Host "web" {{
  address = "127.0.0.1"
  check_command = "dummy"
  enable_active_checks = false
}}
object Service "basic" {{
  import "kesp-once"
  host_name = "web"
  vars.kesp_nginx_status_port = {nginx_port}
  vars.kesp_nginx_status_path = "/nginx_status"
  vars.kesp_nginx_status_username = "monitor"
  vars.kesp_nginx_status_password = "s3cret"
}}

object Host "nowhere" {{
  check_command = "dummy"
  enable_active_checks = false
}}
object Service "status" {{
  import "kesp-once"
  host_name = "nowhere"
}}
"""

SERVICES = ["v6only!status", "dual!status", "web!basic", "nowhere!status"]


# A service that turns the fallback wait off, leaving the last result's
# rates as they were: its first run has no earlier sample.
NO_FALLBACK_CONF = """\
const PluginDir = "{plugins}"
include <itl>
include "{command}"

object CheckerComponent "checker" {{ }}

object Host "web" {{
  address = "127.0.0.1"
  check_command = "dummy"
  enable_active_checks = false
}}
object Service "no-fallback" {{
  host_name = "web"
  check_command = "kesp_nginx_status"
  check_interval = 1s
  retry_interval = 1s
  vars.kesp_nginx_status_port = {port}
  vars.kesp_nginx_status_rates_fallback = false
}}
"""


def netstrings(data):
    """The JSON objects of Icinga 2's state file, "LENGTH:JSON," each."""
    at = 0
    while at < len(data):
        colon = data.index(b":", at)
        length = int(data[at:colon])
        yield json.loads(data[colon + 1:colon + 1 + length])
        at = colon + 1 + length + 1


@unittest.skipUnless(shutil.which("icinga2"), "no icinga2 on this machine")
@unittest.skipUnless(has_ipv6_loopback(), "no IPv6 loopback on this machine")
class Icinga2Runs(unittest.TestCase):
    def run_daemon(self, conf, seconds=30):
        """Runs the daemon on `conf` for a few check intervals after its
        checker started (within `seconds`), and returns {service:
        last_check_result}."""
        d = tempfile.mkdtemp(prefix="kesp-icinga-run-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        path = os.path.join(d, "icinga2.conf")
        with open(path, "w") as f:
            f.write(conf)
        defines = icinga_defines(d)
        log = open(os.path.join(d, "daemon.log"), "w+")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(["icinga2", "daemon", "-c", path, *defines], stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT)
        try:
            # Once the checker runs, each service is checked within its
            # one-second interval; a few of them give every service a result.
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and daemon.poll() is None:
                log.seek(0)
                if "'checker' started." in log.read():
                    break
                time.sleep(0.2)
            time.sleep(4)
        finally:
            stop_by_id(daemon)
        state = os.path.join(d, "lib", "icinga2.state")
        log.seek(0)
        self.assertTrue(os.path.exists(state), log.read())
        with open(state, "rb") as f:
            objects = list(netstrings(f.read()))
        return {o["name"]: o["update"].get("last_check_result") for o in objects if o.get("type") == "Service"}

    def test_host_name_family_and_authentication(self):
        nginx = Nginx("""
            location = /nginx_status {
                auth_basic "status";
                auth_basic_user_file @DIR@/htpasswd;
                stub_status;
            }
        """)
        self.addCleanup(nginx.stop)
        nginx.htpasswd({"monitor": "s3cret"})
        nginx.start()
        with PeerServer("body", body=PAGE, host="::1") as peer:
            results = self.run_daemon(CONF.format(plugins=BUILD_DIR, command=ICINGA_COMMAND, v6_port=peer.port,
                                                  nginx_port=nginx.port))
        for name in SERVICES:
            with self.subTest(service=name):
                self.assertIsNotNone(results.get(name), f"no result for {name}")
        command = {name: results[name]["command"] for name in SERVICES}
        output = {name: results[name]["output"] for name in SERVICES}

        def host_argument(name):
            args = command[name]
            return args[args.index("-H") + 1] if "-H" in args else None

        # A host with only address6 is reached there.
        self.assertEqual(host_argument("v6only!status"), "::1", command["v6only!status"])
        self.assertTrue(output["v6only!status"].startswith(READ), output["v6only!status"])
        self.assertNotIn("-6", command["v6only!status"])
        # kesp_nginx_status_ipv6: address6 and -6, though there is an address.
        self.assertEqual(host_argument("dual!status"), "::1", command["dual!status"])
        self.assertIn("-6", command["dual!status"])
        self.assertNotIn("-4", command["dual!status"])
        self.assertTrue(output["dual!status"].startswith(READ), output["dual!status"])
        # A user name and a password are enough for Basic authentication.
        self.assertIn("--auth_method", command["web!basic"])
        self.assertEqual(command["web!basic"][command["web!basic"].index("--auth_method") + 1], "basic")
        self.assertEqual(host_argument("web!basic"), "127.0.0.1")
        self.assertTrue(output["web!basic"].startswith(READ), output["web!basic"])
        self.assertEqual(results["web!basic"]["exit_status"], 0)
        # No address at all: the check's own words.
        self.assertEqual(output["nowhere!status"], "UNKNOWN - no host name given (-H)")
        self.assertEqual(results["nowhere!status"]["exit_status"], 3)


    def test_fallback_wait_can_be_turned_off(self):
        with PeerServer("body", body=PAGE) as peer:
            results = self.run_daemon(NO_FALLBACK_CONF.format(plugins=BUILD_DIR, command=ICINGA_COMMAND,
                                                              port=peer.port))
        result = results.get("web!no-fallback")
        self.assertIsNotNone(result, "no result")
        self.assertNotIn("--rates-fallback", result["command"])
        self.assertEqual(result["exit_status"], 0, result["output"])


if __name__ == "__main__":
    unittest.main()
