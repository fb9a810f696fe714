"""Rates from the monitoring system's last result, through a real
scheduler: Debian's Nagios 4, started with a configuration of its own in a
temporary folder, runs the check through the contrib command
check_kesp_nginx_status_rates every few seconds against a real NGINX that
a thread of the test loads at a known rate, until a result with rates
arrives. Nagios hands each run the previous run's performance data and
start time; the rates must match the load.

Skipped when Nagios 4 is not installed."""

import os
import re
import subprocess
import threading
import time
import unittest
import urllib.request

from tests.e2e.nginx import Nginx
from tests.ecosystem.icinga import GROUP, USER, stop_by_id
from tests.ecosystem.test_monitoring_config import NAGIOS_OBJECTS, nagios_definitions, temp_folder, write
from tests.proc import build_path

NAGIOS = "/usr/sbin/nagios4"
CHECK = build_path("check_kesp_nginx_status")
COMMAND = "check_kesp_nginx_status_rates"
RATE_LABELS = ("requests_per_second", "accepts_per_second", "dropped_per_second")

LOAD_PER_SECOND = 20
# Seconds between two runs (interval_length is one second).
INTERVAL = 10
# Nagios gives the previous run's start in whole seconds, up to a second
# before it began: the interval the check divides by is the seconds
# between the two starts as Nagios gives them (SPAN) plus up to one, so a
# rate lies between growth / (SPAN + 1) and growth / SPAN, and the load's
# rate can come out low by up to 1/(SPAN + 1). The load's bounds allow 5 %
# more each way for the load thread's pacing on a busy machine (it keeps
# to a fixed schedule, so over an interval it lags little); the rates are
# rounded to hundredths.
PACING = 0.05
ROUNDING = 0.005
DEADLINE_SECONDS = 90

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
service_perfdata_file_template=$LASTSERVICECHECK$\\t$SERVICESTATE$\\t$SERVICEOUTPUT$\\t$SERVICEPERFDATA$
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
    check_command           {command}!/nginx_status!-p {port} --critx dropped_per_second=0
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


class Load(threading.Thread):
    """GETs `url` LOAD_PER_SECOND times a second, each request at its
    place in a fixed schedule (a late one is made at once, so the count
    keeps to the schedule), until stopped; counts the answered ones."""

    def __init__(self, url):
        super().__init__(daemon=True)
        self.url = url
        self.done = 0
        self.failures = 0
        self._halt = threading.Event()

    def run(self):
        start = time.monotonic()
        n = 0
        while not self._halt.is_set():
            delay = start + n / LOAD_PER_SECOND - time.monotonic()
            if delay > 0 and self._halt.wait(delay):
                break
            n += 1
            try:
                with urllib.request.urlopen(self.url, timeout=5) as response:
                    response.read()
                self.done += 1
            except OSError:
                self.failures += 1

    def stop(self):
        self._halt.set()
        self.join(10)


def perfdata_values(perfdata):
    """{label: value} of a performance data text."""
    return {label: float(value) for label, value in re.findall(r"(\w+)=([-\d.]+)", perfdata)}


@unittest.skipUnless(os.path.exists(NAGIOS), f"{NAGIOS} is not installed (nagios4-core)")
class NagiosRates(unittest.TestCase):
    def start_nagios(self, folder, port):
        d = folder
        os.mkdir(os.path.join(d, "checkresults"))
        write(d, "resource.cfg", f"$USER1$={os.path.dirname(os.path.abspath(CHECK))}\n")
        write(d, "commands.cfg", contrib_commands()[COMMAND])
        write(d, "objects.cfg", OBJECTS.format(command=COMMAND, port=port, interval=INTERVAL))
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
        """The check results Nagios wrote so far: [(last check, state,
        output, perfdata values)]."""
        try:
            with open(os.path.join(folder, "perfdata.log")) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        results = []
        for line in lines:
            last_check, state, output, perfdata = line.split("\t")
            results.append((int(last_check), state, output, perfdata_values(perfdata)))
        return results

    def test_rates_match_the_load(self):
        folder = temp_folder(self)
        with Nginx("location = /nginx_status { stub_status; }\n"
                   "        location = /static { access_log off; return 200 'static'; }") as web:
            load = Load(web.url("/static"))
            load.start()
            self.addCleanup(load.stop)
            nagios = self.start_nagios(folder, web.port)
            deadline = time.monotonic() + DEADLINE_SECONDS
            results = []
            while time.monotonic() < deadline and not any("requests_per_second" in r[3] for r in results):
                self.assertIsNone(nagios.poll(), "Nagios ended early:\n" + self.nagios_log(folder))
                time.sleep(0.5)
                results = self.results(folder)
            stop_by_id(nagios, 20)
            load.stop()
        self.assertTrue(any("requests_per_second" in r[3] for r in results),
                        f"no result with rates in {DEADLINE_SECONDS} s: {results}\n" + self.nagios_log(folder))
        self.assertEqual(load.failures, 0)

        # The first run had no earlier sample: counters, no rates, OK.
        first, *rest = results
        self.assertEqual(first[1], "OK", first)
        self.assertIn("requests", first[3])
        self.assertNotIn("requests_per_second", first[3])

        # The first run with rates: what the load made of the interval since
        # the run before it. The check's own request and connection are
        # left out, the status page has no other visitor and the static
        # location one connection per request, none dropped.
        index = next(i for i, r in enumerate(results) if "requests_per_second" in r[3])
        previous, current = results[index - 1], results[index]
        span = current[0] - previous[0]
        self.assertIn(span, range(INTERVAL, INTERVAL + 3), "one interval between the two runs")
        self.assertEqual(current[1], "OK", current)
        rates = current[3]
        print(f"load {LOAD_PER_SECOND}/s; Nagios's runs {span} s apart: " +
              ", ".join(f"{label} {rates[label]}" for label in RATE_LABELS))
        for label in ("requests_per_second", "accepts_per_second"):
            with self.subTest(rate=label):
                self.assertGreaterEqual(rates[label], LOAD_PER_SECOND * span / (span + 1) * (1 - PACING), rates)
                self.assertLessEqual(rates[label], LOAD_PER_SECOND * (1 + PACING), rates)
        self.assertEqual(rates["dropped_per_second"], 0.0, rates)
        # Computed from these two samples: the counters' growth between
        # them, less this run's own request and connection, over the
        # interval since the previous start.
        for label, counter in (("requests_per_second", "requests"), ("accepts_per_second", "accepts")):
            with self.subTest(rate=label):
                grown = current[3][counter] - previous[3][counter] - 1
                self.assertGreaterEqual(rates[label], grown / (span + 1) - ROUNDING, (grown, rates))
                self.assertLessEqual(rates[label], grown / span + ROUNDING, (grown, rates))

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
