"""The password through a real scheduler: Debian's Icinga 2, started with a
configuration of its own in a temporary folder, runs the contrib
CheckCommand against a real NGINX whose status page needs Basic
authentication, with the password in a custom variable (passed in the
check's environment) and in a file. Each run must authenticate, and
neither the check result's command in Icinga's state file nor Icinga's
log of the commands it ran may hold the password.

Skipped when Icinga 2 is not installed."""

import json
import os
import re
import secrets
import shutil
import time
import unittest

from tests.e2e.nginx import Nginx
from tests.ecosystem.icinga import read_text, start_icinga, stop_by_id
from tests.ecosystem.test_monitoring_config import ICINGA_COMMAND, temp_folder, write
from tests.proc import build_path

ICINGA = shutil.which("icinga2") or "/usr/sbin/icinga2"
CHECK = build_path("check_kesp_nginx_status")
DEADLINE_SECONDS = 90
USERNAME = "monitor"

# Runs the check of each service every few seconds; a debug log of the
# commands run and the check results; the state file written when it stops.
CONF = """\
const PluginDir = "{plugins}"
include "{command}"

object FileLogger "commands" {{
  path = "{d}/log/commands.log"
  severity = "notice"
}}
object CheckerComponent "checker" {{}}

object Host "web1" {{
  address = "127.0.0.1"
  check_command = "kesp_nginx_status"
  enable_active_checks = false
}}

template Service "nginx" {{
  host_name = "web1"
  check_command = "kesp_nginx_status"
  check_interval = 5s
  retry_interval = 5s
  vars.kesp_nginx_status_port = {port}
  vars.kesp_nginx_status_path = "/nginx_status"
  vars.kesp_nginx_status_auth_method = "basic"
  vars.kesp_nginx_status_username = "{username}"
}}

object Service "password" {{
  import "nginx"
  vars.kesp_nginx_status_password = "{password}"
}}

object Service "password-file" {{
  import "nginx"
  vars.kesp_nginx_status_password_file = "{password_file}"
}}

object Service "open" {{
  import "nginx"
  vars.kesp_nginx_status_path = "/open_status"
}}
"""
SERVICES = ("password", "password-file", "open")


def state_results(path):
    """{service name: last check result} from Icinga's state file, a
    sequence of netstrings holding one JSON object each."""
    with open(path) as f:
        data = f.read()
    results, at = {}, 0
    while at < len(data):
        colon = data.index(":", at)
        length = int(data[at:colon])
        entry = json.loads(data[colon + 1:colon + 1 + length])
        at = colon + 1 + length + 1
        result = entry.get("update", {}).get("last_check_result")
        if result:
            results[entry["name"].split("!")[-1]] = result
    return results


@unittest.skipUnless(os.path.exists(ICINGA), f"{ICINGA} is not installed (icinga2-bin)")
class Icinga2Password(unittest.TestCase):
    def start_icinga(self, d, conf):
        return start_icinga(self, ICINGA, d, write(d, "icinga2.conf", conf))

    read = staticmethod(read_text)

    def test_password_from_the_environment_and_from_a_file_stays_out_of_the_command(self):
        d = temp_folder(self)
        password = "Pw-" + secrets.token_hex(12)
        password_file = write(d, "nginx-password", password + "\n")
        os.chmod(password_file, 0o600)
        with Nginx('location = /nginx_status { auth_basic "kesp"; auth_basic_user_file @DIR@/htpasswd; '
                   'stub_status; }\n        location = /open_status { stub_status; }') as web:
            web.htpasswd({USERNAME: password})
            conf = CONF.format(plugins=os.path.dirname(os.path.abspath(CHECK)), command=ICINGA_COMMAND, d=d,
                               port=web.port, username=USERNAME, password=password, password_file=password_file)
            icinga = self.start_icinga(d, conf)
            deadline = time.monotonic() + DEADLINE_SECONDS
            # Each service's first result has been processed once Icinga
            # logs the state it leads to.
            pending = set(SERVICES)
            while pending and time.monotonic() < deadline:
                self.assertIsNone(icinga.poll(), "Icinga 2 ended early:\n" + self.read(d, "stdout.log"))
                time.sleep(0.5)
                log = self.read(d, "log/commands.log")
                pending = {s for s in pending if f"Checkable 'web1!{s}'" not in log}
            stop_by_id(icinga)
        self.assertEqual(pending, set(), f"no result in {DEADLINE_SECONDS} s\n" + self.read(d, "stdout.log"))

        results = state_results(os.path.join(d, "lib", "icinga2.state"))
        for service in SERVICES:
            with self.subTest(service=service):
                result = results[service]
                self.assertEqual(result["exit_status"], 0, result["output"])
                self.assertRegex(result["output"], r"^OK - NGINX statistics\. ")
                command = result["command"]
                self.assertFalse(any(password in argument for argument in command), command)
                self.assertEqual(command.count("--password-env"), 1 if service == "password" else 0, command)
                self.assertEqual("--password-file" in command, service == "password-file", command)
                self.assertFalse(any(re.match(r"--password(=|$)", argument) for argument in command), command)
        self.assertIn("'--password-env' 'KESP_NGINX_STATUS_PASSWORD'", self.read(d, "log/commands.log"))
        for name in ("lib/icinga2.state", "log/commands.log", "stdout.log"):
            self.assertNotIn(password, self.read(d, name), name)


if __name__ == "__main__":
    unittest.main()
