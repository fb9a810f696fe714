"""Rates from the monitoring system's last result, through a real
scheduler: Debian's Nagios 4, started with a configuration of its own in a
temporary folder, runs the check through the contrib command
check_kesp_nginx_status_rates every 10 seconds against a real NGINX under
a known load. Each run writes the time its page arrived into its
performance data and the next reads it back from $SERVICEPERFDATA$: every
rate must be within 1 % of what NGINX served between the two status
requests it was taken from. NGINX restarts between two runs: the run
after it still has rates (measured within the run) and the state its
thresholds give, as the first run has.

Skipped when Nagios 4 is not installed."""

import os
import re
import subprocess
import time
import unittest

from tests.ecosystem.icinga import GROUP, USER, stop_by_id
from tests.ecosystem.served import LOAD_PER_SECOND, LoadedNginx, perfdata_values, rate_errors
from tests.ecosystem.test_monitoring_config import NAGIOS_OBJECTS, nagios_definitions, temp_folder, write
from tests.proc import build_path

NAGIOS = "/usr/sbin/nagios4"
CHECK = build_path("check_kesp_nginx_status")
COMMAND = "check_kesp_nginx_status_rates"

# Seconds between two runs (interval_length is one second).
INTERVAL = 10
# The runs to wait for: the first, two with rates since the one before,
# and the one after NGINX restarted, which follows the third.
RUNS = 4
RESTART_AFTER = 3
# Every rate within this of what NGINX served.
PRECISION = 0.01
# A warning range the load's rate is always above.
WARN = LOAD_PER_SECOND // 4
DEADLINE_SECONDS = 30 + RUNS * INTERVAL

# Nagios's main configuration: every path in the folder, one-second
# time units, the checks' results reaped each second and each one written
# to a performance data file; no state kept between starts, no freshness
# checks, no notifications, no external commands. The macro output
# characters Nagios strips are the ones of Debian's nagios.cfg.
NAGIOS_CFG = """\
log_file={d}/nagios.log
cfg_file={d}/commands.cfg
cfg_file={d}/objects.cfg
resource_file={d}/resource.cfg
status_file={d}/status.dat
status_update_interval=5
object_cache_file={d}/objects.cache
precached_object_file={d}/objects.precache
temp_file={d}/nagios.tmp
temp_path={d}
lock_file={d}/nagios.lock
query_socket={d}/nagios.qh
command_file={d}/nagios.cmd
check_result_path={d}/checkresults
nagios_user={user}
nagios_group={group}
check_external_commands=0
retain_state_information=0
use_retained_program_state=0
use_retained_scheduling_info=0
use_syslog=0
interval_length=1
check_result_reaper_frequency=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
max_service_check_spread=1
check_service_freshness=0
check_host_freshness=0
check_for_updates=0
enable_notifications=0
enable_event_handlers=0
enable_flap_detection=0
service_check_timeout=30
process_performance_data=1
service_perfdata_file={d}/perfdata.log
service_perfdata_file_mode=a
service_perfdata_file_template=$LASTSERVICECHECK$\\t$SERVICESTATE$\\t$LONGSERVICEOUTPUT$\\t$SERVICEPERFDATA$
illegal_macro_output_chars=`~$&|'"<>
"""

OBJECTS = """\
define timeperiod {{
    timeperiod_name 24x7
    alias           Always
    sunday          00:00-24:00
    monday          00:00-24:00
    tuesday         00:00-24:00
    wednesday       00:00-24:00
    thursday        00:00-24:00
    friday          00:00-24:00
    saturday        00:00-24:00
}}
define command {{
    command_name notify-none
    command_line /bin/true
}}
define contact {{
    contact_name                  admin
    host_notifications_enabled    0
    service_notifications_enabled 0
    host_notification_period      24x7
    service_notification_period   24x7
    host_notification_options     n
    service_notification_options  n
    host_notification_commands    notify-none
    service_notification_commands notify-none
}}
define host {{
    host_name             web1
    address               127.0.0.1
    max_check_attempts    1
    check_period          24x7
    notification_interval 0
    notification_period   24x7
    contacts              admin
    active_checks_enabled 0
}}
define service {{
    host_name               web1
    service_description     NGINX rates
    check_command           {command}!/nginx_status!-p {port} --strict-ranges --warnx requests_per_second={warn} --critx dropped_per_second=0
    max_check_attempts      1
    check_interval          {interval}
    retry_interval          {interval}
    check_period            24x7
    notification_interval   0
    notification_period     24x7
    contacts                admin
}}
"""



def contrib_commands():
    """The command definitions of the contrib Nagios file, as written there."""
    with open(NAGIOS_OBJECTS) as f:
        text = f.read()
    blocks = re.findall(r"^define command \{\n.*?^\}\n", text, re.M | re.S)
    names = [fields["command_name"] for kind, fields in nagios_definitions(text) if kind == "command"]
    return dict(zip(names, blocks))


@unittest.skipUnless(os.path.exists(NAGIOS), f"{NAGIOS} is not installed (nagios4-core)")
class NagiosRates(unittest.TestCase):
    def start_nagios(self, folder, port):
        d = folder
        os.mkdir(os.path.join(d, "checkresults"))
        write(d, "resource.cfg", f"$USER1$={os.path.dirname(os.path.abspath(CHECK))}\n")
        write(d, "commands.cfg", contrib_commands()[COMMAND])
        write(d, "objects.cfg", OBJECTS.format(command=COMMAND, port=port, interval=INTERVAL, warn=WARN))
        main = write(d, "nagios.cfg", NAGIOS_CFG.format(d=d, user=USER, group=GROUP))
        verify = subprocess.run([NAGIOS, "-v", main], capture_output=True, text=True, timeout=60)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        log = open(os.path.join(d, "stdout.log"), "wb")
        self.addCleanup(log.close)
        # In the foreground (no -d): the process started here is Nagios
        # itself, stopped by its id at the end.
        proc = subprocess.Popen([NAGIOS, main], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.addCleanup(stop_by_id, proc, 20)
        return proc

    @staticmethod
    def results(folder):
        """The check results Nagios wrote so far: [(state, long output,
        perfdata values)]."""
        try:
            with open(os.path.join(folder, "perfdata.log")) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        results = []
        for line in lines:
            _, state, output, perfdata = line.split("\t")
            results.append((state, output, perfdata_values(perfdata)))
        return results

    def test_rates_match_what_nginx_served_and_survive_a_restart(self):
        folder = temp_folder(self)
        with LoadedNginx() as web:
            nagios = self.start_nagios(folder, web.port)
            deadline = time.monotonic() + DEADLINE_SECONDS
            results, restarted = [], False
            while time.monotonic() < deadline and len(results) < RUNS:
                self.assertIsNone(nagios.poll(), "Nagios ended early:\n" + self.nagios_log(folder))
                time.sleep(0.5)
                results = self.results(folder)
                if len(results) == RESTART_AFTER and not restarted:
                    web.restart()
                    restarted = True
            stop_by_id(nagios, 20)
        self.assertEqual(len(results), RUNS, f"{DEADLINE_SECONDS} s: {results}\n" + self.nagios_log(folder))
        runs = web.status_runs()
        self.assertEqual(len(runs), RUNS, runs)

        # Every run has rates and is WARNING, as the load is above the
        # warning range: the first (no earlier sample) and the one after
        # the restart measured them over two seconds within the run.
        for k, (state, output, values) in enumerate(results):
            with self.subTest(run=k):
                self.assertEqual(state, "WARNING", output)
                self.assertIn("requests_per_second", values)
                self.assertEqual(values["dropped_per_second"], 0.0)
                measured = "Rates measured within this run over 2 s"
                self.assertEqual(measured in output, k in (0, RESTART_AFTER), output)
                self.assertEqual(len(runs[k]), 2 if k in (0, RESTART_AFTER) else 1, runs)
        self.assertIn("NGINX restarted", results[RESTART_AFTER][1])

        errors = rate_errors(web.served(), runs, [values for _, _, values in results])
        self.assertEqual([k for k, _, _ in errors], list(range(RUNS)))
        for k, (since, until), error in errors:
            print(f"Nagios 4, run {k}, {until - since:.3f} s: " +
                  ", ".join(f"{label} {e:+.3%}" for label, e in error.items()))
            for label, e in error.items():
                with self.subTest(run=k, rate=label):
                    self.assertLess(abs(e), PRECISION, (since, until, results[k]))

    @staticmethod
    def nagios_log(folder):
        text = ""
        for name in ("nagios.log", "stdout.log"):
            try:
                with open(os.path.join(folder, name), errors="replace") as f:
                    text += f"--- {name}\n" + f.read()
            except OSError:
                pass
        return text


if __name__ == "__main__":
    unittest.main()
