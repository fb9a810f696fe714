"""Rates from the monitoring system's last result, through a real Icinga 2:
Debian's daemon, started with a configuration of its own in a temporary
folder, runs the contrib CheckCommand against a real NGINX under a known
load. Each run gets the previous result's execution end with its
fraction: on one node at a 10 second interval every rate must be within
1 % of what NGINX served between the two status requests it was taken
from. With the check on an agent (command_endpoint), a second daemon with
certificates of the test's own CA, the agent must receive the fraction
from the master, -1 on the first run, which is OK.

Skipped when Icinga 2 is not installed."""

import os
import re
import shutil
import time
import unittest

from tests.e2e.nginx import TestCA, free_port
from tests.ecosystem.icinga import read_text, start_icinga, stop_by_id
from tests.ecosystem.served import LoadedNginx, perfdata_values, rate_errors
from tests.ecosystem.test_monitoring_config import ICINGA_COMMAND, temp_folder, write
from tests.ecosystem.test_scheduler_secrets import state_results
from tests.proc import build_path

ICINGA = shutil.which("icinga2") or "/usr/sbin/icinga2"
CHECK = build_path("check_kesp_nginx_status")
PRECISION = 0.01
# The runs of one node: the first and three with rates since the one before.
INTERVAL = 10
RUNS = 4
# Through the agent: the first run and two more.
AGENT_INTERVAL = 8
AGENT_RUNS = 3

COMMON = """\
const PluginDir = "{plugins}"
include "{command}"

object FileLogger "commands" {{
  path = "{d}/log/commands.log"
  severity = "notice"
}}
"""

SERVICE = """\
object Host "web1" {{
  address = "127.0.0.1"
  check_command = "kesp_nginx_status"
  enable_active_checks = false
  {zone}
}}

object Service "rates" {{
  host_name = "web1"
  check_command = "kesp_nginx_status"
  check_interval = {interval}s
  retry_interval = {interval}s
  vars.kesp_nginx_status_port = {port}
  vars.kesp_nginx_status_path = "/nginx_status"
  {zone}
}}
"""

# A master that runs the service's check on the agent, which listens for
# it; each node's certificate in its DataDir's certs/, named after it.
NODE = """\
const NodeName = "{node}"
const ZoneName = "{node}"

object ApiListener "api" {{
  bind_host = "127.0.0.1"
  bind_port = {port}
  accept_commands = true
  accept_config = false
}}
object Endpoint "master" {{}}
object Zone "master" {{
  endpoints = [ "master" ]
}}
object Endpoint "agent" {{
  {agent_address}
}}
object Zone "agent" {{
  endpoints = [ "agent" ]
  parent = "master"
}}
"""


def commands(log):
    """The arguments of each check the daemon ran, in order."""
    return [re.findall(r"'([^']*)'", line.partition("Running command ")[2].rpartition(": PID")[0])
            for line in log.splitlines() if "notice/Process: Running command " in line]


def argument(args, flag):
    """The value of `flag` in `args` (separate or after "="); None when absent."""
    for i, arg in enumerate(args):
        if arg == flag:
            return args[i + 1]
        if arg.startswith(flag + "="):
            return arg[len(flag) + 1:]
    return None


@unittest.skipUnless(os.path.exists(ICINGA), f"{ICINGA} is not installed (icinga2-bin)")
class Icinga2Rates(unittest.TestCase):
    def start_icinga(self, d, conf):
        return start_icinga(self, ICINGA, d, write(d, "icinga2.conf", conf), verify=True)

    read = staticmethod(read_text)

    def run_until(self, daemons, runner, runs, seconds):
        """Waits until the daemon in folder `runner` has finished `runs`
        checks (and a moment for the last result), then stops `daemons`
        [(folder, process)]."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.read(runner, "log/commands.log").count(" terminated ") < runs:
            for d, proc in daemons:
                self.assertIsNone(proc.poll(), "Icinga 2 ended early:\n" + self.read(d, "stdout.log"))
            time.sleep(0.5)
        time.sleep(1)
        for _, proc in daemons:
            stop_by_id(proc)
        self.assertGreaterEqual(self.read(runner, "log/commands.log").count(" terminated "), runs,
                                f"{runs} checks in {seconds} s\n" + self.read(runner, "stdout.log"))

    def test_one_node_rates_match_what_nginx_served(self):
        d = temp_folder(self)
        with LoadedNginx() as web:
            conf = COMMON.format(plugins=os.path.dirname(os.path.abspath(CHECK)), command=ICINGA_COMMAND, d=d)
            conf += 'object CheckerComponent "checker" {}\n'
            conf += SERVICE.format(interval=INTERVAL, port=web.port, zone="")
            icinga = self.start_icinga(d, conf)
            self.run_until([(d, icinga)], d, RUNS, 20 + RUNS * INTERVAL)
        ran = commands(self.read(d, "log/commands.log"))[:RUNS]
        # Each run's perfdata is in the next one's command; the last
        # run's in the state file.
        perfdata = [argument(args, "--last-perfdata") for args in ran[1:]]
        perfdata.append(" ".join(state_results(os.path.join(d, "lib", "icinga2.state"))["rates"]
                                 ["performance_data"]))
        results = [perfdata_values(text) for text in perfdata]
        runs = web.status_runs()
        self.assertEqual(len(runs), RUNS, runs)
        self.assertEqual(argument(ran[0], "--last-check"), "-1")
        for args in ran[1:]:
            self.assertRegex(argument(args, "--last-check"), r"^\d{10}\.\d+$")
        self.assertNotIn("sample_time", perfdata[-1], "no item Icinga's writers would graph")

        errors = rate_errors(web.served(), runs, results)
        self.assertEqual([k for k, _, _ in errors], list(range(RUNS)), results)
        for k, (since, until), error in errors:
            print(f"Icinga 2, run {k}, {until - since:.3f} s: " +
                  ", ".join(f"{label} {e:+.3%}" for label, e in error.items()))
            for label, e in error.items():
                with self.subTest(run=k, rate=label):
                    self.assertLess(abs(e), PRECISION, (since, until, results[k]))

    def test_the_fraction_reaches_the_agent(self):
        base = temp_folder(self)
        ca = TestCA(base)
        ports = {"master": free_port(), "agent": free_port()}
        with LoadedNginx() as web:
            daemons = []
            for node in ("agent", "master"):
                d = os.path.join(base, node)
                certs = os.path.join(d, "lib", "certs")
                os.makedirs(certs)
                cert, key = ca.issue(node, dns=(node,))
                shutil.copy(cert, os.path.join(certs, node + ".crt"))
                shutil.copy(key, os.path.join(certs, node + ".key"))
                shutil.copy(ca.cert, os.path.join(certs, "ca.crt"))
                conf = COMMON.format(plugins=os.path.dirname(os.path.abspath(CHECK)), command=ICINGA_COMMAND, d=d)
                # The master connects to the agent.
                conf += NODE.format(node=node, port=ports[node], agent_address=(
                    f'host = "127.0.0.1"\n  port = {ports["agent"]}' if node == "master" else ""))
                if node == "master":
                    conf += 'object CheckerComponent "checker" {}\n'
                    conf += SERVICE.format(interval=AGENT_INTERVAL, port=web.port, zone='zone = "master"').replace(
                        'check_command = "kesp_nginx_status"\n  check_interval',
                        'check_command = "kesp_nginx_status"\n  command_endpoint = "agent"\n  check_interval')
                daemons.append((d, self.start_icinga(d, conf)))
            master, agent = os.path.join(base, "master"), os.path.join(base, "agent")
            self.run_until(daemons, agent, AGENT_RUNS, 30 + AGENT_RUNS * AGENT_INTERVAL)
        self.assertEqual(commands(self.read(master, "log/commands.log")), [], "the master runs no check")
        ran = commands(self.read(agent, "log/commands.log"))[:AGENT_RUNS]
        runs = web.status_runs()
        self.assertEqual(argument(ran[0], "--last-check"), "-1")
        changes = re.findall(r"Checkable 'web1!rates' (?:soft|hard) state change from \w+ to (\w+)",
                             self.read(master, "log/commands.log"))
        self.assertEqual(changes[:1], ["OK"], "the first result")
        # Each later run gets the previous check's end, as the agent timed
        # it: with its fraction, after the previous run's last page arrived
        # and well before this run's first.
        for k in range(1, AGENT_RUNS):
            with self.subTest(run=k):
                passed = argument(ran[k], "--last-check")
                self.assertRegex(passed, r"^\d{10}\.\d+$")
                self.assertNotRegex(passed, r"\.0*$", "a fraction")
                self.assertGreater(float(passed), runs[k - 1][-1] - 0.002)
                self.assertLess(float(passed), runs[k - 1][-1] + 0.5)
                self.assertIn("requests_per_second", argument(ran[k], "--last-perfdata"))
        results = [perfdata_values(argument(args, "--last-perfdata")) for args in ran[1:]]
        for k, (since, until), error in rate_errors(web.served(), runs, results):
            print(f"Icinga 2 agent, run {k}, {until - since:.3f} s: " +
                  ", ".join(f"{label} {e:+.3%}" for label, e in error.items()))
            for label, e in error.items():
                with self.subTest(run=k, rate=label):
                    self.assertLess(abs(e), PRECISION, (since, until, results[k]))


if __name__ == "__main__":
    unittest.main()
