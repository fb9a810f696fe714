"""The thresholds that decided a state, in the graphs: a real Icinga 2
runs the contrib CheckCommand against a real NGINX and writes the results
through its InfluxdbWriter into a real InfluxDB, both started by the test
from a temporary folder on free loopback ports and stopped by their
process ids. What InfluxDB stored is read back through its HTTP API."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from tests.e2e.nginx import Nginx, free_port, wait_for_port
from tests.ecosystem.icinga import icinga_defines, stop_by_id
from tests.proc import BUILD_DIR

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ICINGA_COMMAND = os.path.join(ROOT, "contrib", "icinga2", "check_kesp_nginx_status.conf")
DATABASE = "icinga2"

INFLUXDB_CONF = """\
reporting-enabled = false
bind-address = "127.0.0.1:{rpc_port}"
[meta]
  dir = "{d}/meta"
[data]
  dir = "{d}/data"
  wal-dir = "{d}/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "127.0.0.1:{http_port}"
  log-enabled = false
  pprof-enabled = false
[ifql]
  enabled = false
[continuous_queries]
  enabled = false
"""

ICINGA_CONF = """\
const PluginDir = "{plugins}"
include <itl>
include "{command}"

object CheckerComponent "checker" {{ }}

object InfluxdbWriter "influxdb" {{
  host = "127.0.0.1"
  port = {influx_port}
  database = "{database}"
  enable_send_thresholds = true
  flush_interval = 1s
  flush_threshold = 1
  host_template = {{
    measurement = "$host.check_command$"
    tags = {{ hostname = "$host.name$" }}
  }}
  service_template = {{
    measurement = "$service.check_command$"
    tags = {{ hostname = "$host.name$", service = "$service.name$" }}
  }}
}}

object Host "web" {{
  address = "127.0.0.1"
  check_command = "dummy"
  enable_active_checks = false
}}

template Service "kesp-graphs" {{
  host_name = "web"
  check_command = "kesp_nginx_status"
  check_interval = 1s
  retry_interval = 1s
  vars.kesp_nginx_status_port = {nginx_port}
  vars.kesp_nginx_status_path = "/nginx_status"
  vars.kesp_nginx_status_timeout = 5
}}

// The CheckCommand's defaults: -w and -c for every counter without a
// range of its own, which is written as a plain number; rates since the
// last run, judged by their own ranges only.
object Service "judged" {{
  import "kesp-graphs"
  vars.kesp_nginx_status_warning = "100000"
  vars.kesp_nginx_status_critical = "~:200000"
  vars.kesp_nginx_status_warnx = [ "accepts=0:50000", "handled=10:" ]
  vars.kesp_nginx_status_critx = [ "dropped_per_second=~:5" ]
}}

// A range the check never applies (accepted without --strict-ranges) is
// not graphed.
object Service "never-applied" {{
  import "kesp-graphs"
  vars.kesp_nginx_status_strict_ranges = false
  vars.kesp_nginx_status_last_rates = false
  vars.kesp_nginx_status_critical = "400000"
  vars.kesp_nginx_status_warnx = [ "active_connections=1e3" ]
}}

// Turned off: the counters' own ranges as given, never -w or -c.
object Service "off" {{
  import "kesp-graphs"
  vars.kesp_nginx_status_perfdata_thresholds = false
  vars.kesp_nginx_status_last_rates = false
  vars.kesp_nginx_status_warning = "100000"
  vars.kesp_nginx_status_warnx = [ "accepts=50000", "handled=~:50000" ]
}}
"""


def influx(port, query, method="GET"):
    """The JSON answer of InfluxDB's /query endpoint to `query`."""
    params = urllib.parse.urlencode({"q": query, "db": DATABASE})
    url = f"http://127.0.0.1:{port}/query"
    if method == "GET":
        request = urllib.request.Request(f"{url}?{params}")
    else:
        request = urllib.request.Request(url, data=params.encode(), method="POST")
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def requests_growth(port):
    """The guide's query of a counter's growth per second, for the
    requests of "judged": one value for each second after its first."""
    answer = influx(port, 'SELECT non_negative_derivative(mean("value"), 1s) FROM "kesp_nginx_status" '
                          """WHERE "metric" = 'requests' AND "service" = 'judged' AND time > now() - 1h """
                          "GROUP BY time(1s)")
    return [row[1] for series in answer["results"][0].get("series", []) for row in series["values"]], answer


def last_points(port):
    """{(service, metric): {field: value}} of the latest point of each
    series that InfluxDB holds; a field the writer did not send is None."""
    answer = influx(port, 'SELECT "value", "warn", "crit" FROM "kesp_nginx_status" '
                          'GROUP BY "service", "metric" ORDER BY time DESC LIMIT 1')
    points = {}
    for series in answer["results"][0].get("series", []):
        row = dict(zip(series["columns"], series["values"][0]))
        points[(series["tags"]["service"], series["tags"]["metric"])] = row
    return points


@unittest.skipUnless(shutil.which("icinga2"), "no icinga2 on this machine")
@unittest.skipUnless(shutil.which("influxd"), "no influxd on this machine")
class InfluxdbGraphs(unittest.TestCase):
    def start_influxdb(self, d):
        http_port, rpc_port = free_port(), free_port()
        os.mkdir(os.path.join(d, "influxdb"))
        conf = os.path.join(d, "influxdb.conf")
        with open(conf, "w") as f:
            f.write(INFLUXDB_CONF.format(d=os.path.join(d, "influxdb"), http_port=http_port, rpc_port=rpc_port))
        log = open(os.path.join(d, "influxd.log"), "w+")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(["influxd", "run", "-config", conf], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT)
        self.addCleanup(stop_by_id, daemon)
        wait_for_port(http_port, time.monotonic() + 30, alive=lambda: daemon.poll() is None)
        log.seek(0)
        self.assertIsNone(daemon.poll(), log.read())
        influx(http_port, f'CREATE DATABASE "{DATABASE}"', method="POST")
        return http_port

    def test_applied_thresholds_are_stored(self):
        d = tempfile.mkdtemp(prefix="kesp-icinga-influxdb-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        nginx = Nginx("location = /nginx_status { stub_status; }")
        self.addCleanup(nginx.stop)
        nginx.start()
        influx_port = self.start_influxdb(d)

        conf = os.path.join(d, "icinga2.conf")
        with open(conf, "w") as f:
            f.write(ICINGA_CONF.format(plugins=BUILD_DIR, command=ICINGA_COMMAND, influx_port=influx_port,
                                       database=DATABASE, nginx_port=nginx.port))
        log = open(os.path.join(d, "icinga2.log"), "w+")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(["icinga2", "daemon", "-c", conf, *icinga_defines(d)],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        # Until every series looked at below has a point, and "judged"
        # two of its requests (a growth to query).
        wanted = {("judged", "accepts"), ("judged", "dropped_per_second"), ("never-applied", "active_connections"),
                  ("off", "accepts")}
        points = {}
        try:
            deadline = time.monotonic() + 45
            while time.monotonic() < deadline and daemon.poll() is None:
                points = last_points(influx_port)
                if wanted <= set(points) and requests_growth(influx_port)[0]:
                    break
                time.sleep(0.5)
        finally:
            stop_by_id(daemon)
        log.seek(0)
        self.assertLessEqual(wanted, set(points), log.read()[-4000:])

        def thresholds(service, metric):
            row = points[(service, metric)]
            return row["warn"], row["crit"]

        cases = [
            # -w and -c; ~:200000 written as 200000.
            ("judged", "requests", (100000, 200000)),
            ("judged", "active_connections", (100000, 200000)),
            # The counter's own range, 0:50000 as 50000, before -w.
            ("judged", "accepts", (50000, 200000)),
            # 10: is no number: Icinga 2 drops it, -w is not put in its place.
            ("judged", "handled", (None, 200000)),
            # A rate: its own range only, never -w or -c.
            ("judged", "dropped_per_second", (None, 5)),
            ("judged", "requests_per_second", (None, None)),
            # 1e3 was never applied, so not graphed; -c was.
            ("never-applied", "active_connections", (None, 400000)),
            ("never-applied", "accepts", (None, 400000)),
            # Without the option: the own ranges as given (~:50000 then
            # dropped by Icinga 2), no -w.
            ("off", "accepts", (50000, None)),
            ("off", "handled", (None, None)),
            ("off", "requests", (None, None)),
        ]
        for service, metric, expected in cases:
            with self.subTest(service=service, metric=metric):
                self.assertIn((service, metric), points)
                self.assertIsNotNone(points[(service, metric)]["value"])
                self.assertEqual(thresholds(service, metric), expected)

        # The guide's query of a counter's growth per second: with NGINX's
        # counters growing through the check's own requests, positive.
        growth, answer = requests_growth(influx_port)
        self.assertTrue(growth, answer)
        self.assertTrue(all(g > 0 for g in growth), growth)


if __name__ == "__main__":
    unittest.main()
