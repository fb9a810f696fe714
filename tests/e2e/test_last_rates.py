"""check_kesp_nginx_status --last-perfdata and --last-check: the rates
since the monitoring system's last result, from one fetch. A real NGINX
gets a known load between two runs, the second given the first's
performance data and time; the cases without rates and the refused
combinations run against it too, and a peer serving known pages shows the
re-read of a sample that could hold a half-counted connection."""

import os
import time
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_rates import COUNTER_KEYS, RATE_KEYS, RATES, Report, counters, hit_once, page
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
NO_RATES = "OK - No rates this run: "


def perfdata(stdout):
    """The performance data of a report, as the monitoring system keeps it."""
    return stdout.split("\n", 1)[0].partition(" | ")[2]


class LiveNginx(NginxTestCase):
    SERVER_BODY = """
        location = /nginx_status { stub_status; }
        location = /hit { return 204; }
    """
    REQUESTS = 120
    SECONDS = 4.0

    def check(self, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", "/nginx_status", *args],
                   timeout=60)

    def access_log_lines(self):
        with open(os.path.join(self.nginx.dir, "access.log"), errors="replace") as f:
            return len(f.read().splitlines())

    def load(self):
        """REQUESTS requests, each on a connection of its own, spread evenly
        over SECONDS."""
        start = time.monotonic()
        for i in range(self.REQUESTS):
            delay = start + i * self.SECONDS / self.REQUESTS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            hit_once(self, self.nginx.port)

    def test_known_load_between_two_runs(self):
        """The first run's report is what it was without the options; the
        second's rates are the load over the time from the first run to
        the second's page, within 2 %, judged by --warnx and --critx only."""
        first = self.check()
        last_check = time.time()
        self.assertEqual((first.stderr, first.returncode), ("", 0), first.stdout)
        self.assertEqual(list(Report(self, first.stdout).items), COUNTER_KEYS)
        self.load()
        start = time.time()
        second = self.check(f"--last-perfdata={perfdata(first.stdout)}", f"--last-check={last_check:.6f}",
                            "--warnx", "requests_per_second=1", "-w", "0", "-c", "1")
        end = time.time()
        report = Report(self, second.stdout)
        self.assertEqual(second.stderr, "")
        self.assertEqual(list(report.items), COUNTER_KEYS + RATE_KEYS, second.stdout)
        # The rates run over the time from --last-check to the arrival of
        # the second run's page, which lies between `start` and `end`: the
        # load over the longest and the shortest such interval bound them,
        # each within 2 % (and the rounding to hundredths). A slow start
        # of the second run (a sanitizer build) widens the bounds, not the
        # margin.
        longest, shortest = end - last_check, start - last_check
        bounds = {"requests_per_second": (self.REQUESTS / longest, self.REQUESTS / shortest),
                  "accepts_per_second": (self.REQUESTS / longest, self.REQUESTS / shortest),
                  "dropped_per_second": (0, 0)}
        for key, text in RATES:
            value, warn, crit, low, high = report.items[key]
            low_rate, high_rate = bounds[key]
            with self.subTest(key=key, bounds=bounds[key]):
                self.assertGreaterEqual(float(value), low_rate * 0.98 - 0.005, second.stdout)
                self.assertLessEqual(float(value), high_rate * 1.02 + 0.005, second.stdout)
                self.assertEqual((warn, crit, low, high), ("1" if key == "requests_per_second" else "", "", "", ""))
                state = "WARNING" if key == "requests_per_second" else "OK"
                self.assertIn(f"{state} - {text}{value}", report.details)
        # -w 0 -c 1 judge the counters: CRITICAL.
        self.assertEqual((report.state, second.returncode), ("CRITICAL", 2))
        # One fetch: the first run's, the load and the second run's.
        self.assertEqual(int(report.items["requests"][0]),
                         int(Report(self, first.stdout).items["requests"][0]) + self.REQUESTS + 1)

    def test_thresholds_in_the_performance_data(self):
        """With --perfdata-thresholds the counters hold the ranges they were
        judged by, -w and -c included, and the rates their own only; the
        next run still reads such performance data as its earlier sample."""
        options = ["--perfdata-thresholds", "-w", "0", "-c", "~:1", "--warnx", "accepts=0:100000",
                   "--warnx", "requests_per_second=~:1000", "--critx", "accepts_per_second=5000"]
        first = self.check("--last-check=-1", *options)
        last_check = time.time()
        self.assertEqual(first.stderr, "")
        self.assertEqual(list(Report(self, first.stdout).items), COUNTER_KEYS)
        hit_once(self, self.nginx.port)
        time.sleep(1.1)
        second = self.check(f"--last-perfdata={perfdata(first.stdout)}", f"--last-check={last_check:.6f}", *options)
        self.assertEqual(second.stderr, "")
        for result in (first, second):
            items = Report(self, result.stdout).items
            for key in COUNTER_KEYS:
                with self.subTest(key=key):
                    self.assertEqual(tuple(items[key][1:]), ("100000" if key == "accepts" else "0", "1", "", ""))
        items = Report(self, second.stdout).items
        self.assertEqual(list(items), COUNTER_KEYS + RATE_KEYS, second.stdout)
        self.assertEqual({key: tuple(items[key][1:3]) for key in RATE_KEYS},
                         {"requests_per_second": ("1000", ""), "accepts_per_second": ("", "5000"),
                          "dropped_per_second": ("", "")})

    def test_no_rates_this_run(self):
        """Nothing sound to compare with: the seven counters as usual, one
        OK line saying why, no rate performance data, exit 0."""
        earlier = perfdata(self.check().stdout)
        now = time.time()
        current = dict(item.split("=", 1) for item in earlier.split(" "))
        went_back = earlier.replace(f"requests={current['requests']}", "requests=99999999999")
        cases = [
            # Icinga 2 leaves the undefined perfdata out on a first run.
            (["--last-check=-1"], "no earlier performance data (first run?)"),
            (["--last-check", str(int(now) - 60)], "no earlier performance data (first run?)"),
            # Nagios passes empty perfdata and 0.
            (["--last-perfdata=", "--last-check=0"], "no earlier performance data (first run?)"),
            ([f"--last-perfdata={earlier}", "--last-check=0"], "the last check time is 0 or negative (first run?)"),
            ([f"--last-perfdata={earlier}", "--last-check=-1"], "the last check time is 0 or negative (first run?)"),
            ([f"--last-perfdata={earlier}", f"--last-check={now + 3600}"], "the last check time lies in the future"),
            ([f"--last-perfdata={earlier}", f"--last-check={time.time() + 30:.3f}"],
             "the last check time lies in the future"),
            (["--last-perfdata=active_connections=1;;;; accepts=5;;;;", f"--last-check={now - 60}"],
             "the earlier performance data lacks accepts, handled or requests"),
            (["--last-perfdata=accepts=5 handled=5.0 requests=9", f"--last-check={now - 60}"],
             "an earlier value of accepts, handled or requests is not a whole number"),
            ([f"--last-perfdata={went_back}", f"--last-check={now - 60}"],
             "the counters went back since the last check (NGINX restarted)"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                result = self.check(*args, "--critx", "requests_per_second=0")
                self.assertEqual((result.stderr, result.returncode), ("", 0), result.stdout)
                report = Report(self, result.stdout)
                self.assertEqual(report.state, "OK")
                self.assertEqual(list(report.items), COUNTER_KEYS)
                self.assertIn(NO_RATES + reason, report.details)
                self.assertEqual(len(report.details), 8)
                self.assertNotIn("per second", result.stdout)
        # Less than a second ago: the previous run's own time.
        result = self.check(f"--last-perfdata={earlier}", f"--last-check={time.time():.6f}")
        self.assertIn(NO_RATES + "the last check was less than one second ago", result.stdout)
        self.assertEqual(result.returncode, 0)

    def test_refused_before_any_request(self):
        cases = [
            (["--last-perfdata", "accepts=1 handled=1 requests=1"], "argument --last-perfdata: needs --last-check"),
            (["--last-perfdata="], "argument --last-perfdata: needs --last-check"),
            (["--last-check", "x"], "argument --last-check: must be a number of seconds since the epoch"),
            (["--last-check="], "argument --last-check: must be a number of seconds since the epoch"),
            (["--last-check", "1e9"], "argument --last-check: must be a number of seconds since the epoch"),
            (["--last-perfdata=", "--last-check", "1 2"],
             "argument --last-check: must be a number of seconds since the epoch"),
            (["--rates", "1", "--last-check", "5"], "argument --last-check: not allowed with argument --rates"),
            (["--last-perfdata=", "--last-check=5", "--rates=1"],
             "argument --last-perfdata: not allowed with argument --rates"),
            (["--last-check"], "argument --last-check: expected one argument"),
        ]
        lines = self.access_log_lines()
        for args, message in cases:
            with self.subTest(args=args):
                result = self.check(*args)
                self.assertEqual((result.stdout, result.returncode), ("", 2))
                self.assertTrue(result.stderr.startswith("usage: check_kesp_nginx_status "), result.stderr)
                self.assertIn("check_kesp_nginx_status: error: " + message + "\n", result.stderr)
        time.sleep(0.2)
        self.assertEqual(self.access_log_lines(), lines, "no request was made")


class HalfCountedConnection(unittest.TestCase):
    """The page read now has accepts grown more than handled since the
    earlier sample: it is read once more at once and the read with the
    smaller gap stands, its own traffic left out too."""

    def test_reread(self):
        earlier = "accepts=100;;;; handled=100;;;; requests=1000;;;;"
        last_check = f"--last-check={time.time() - 10:.3f}"
        cases = [
            # (pages, last check, requests made, counters reported, dropped rate > 0)
            ([page(105, 100, 1001), page(106, 106, 1002)], last_check, 2, (106, 106, 1002), False),
            ([page(105, 100, 1001), page(106, 101, 1002)], last_check, 2, (105, 100, 1001), True),
            # No rates to come of it: no re-read.
            ([page(105, 100, 1001), page(106, 106, 1002)], f"--last-check={time.time() + 60}", 1, (105, 100, 1001),
             None),
        ]
        for pages, when, requests, reported, dropped in cases:
            with self.subTest(pages=pages, when=when), PeerServer("sequence", pages=pages) as peer:
                result = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), f"--last-perfdata={earlier}", when],
                             timeout=60)
                self.assertEqual((result.stderr, result.returncode), ("", 0), result.stdout)
                self.assertEqual(len(peer.requests), requests)
                report = Report(self, result.stdout)
                self.assertEqual({k: int(report.items[k][0]) for k in COUNTER_KEYS}, counters(*reported))
                if dropped is None:
                    self.assertEqual(list(report.items), COUNTER_KEYS)
                else:
                    # Both fetches' own requests left out: no requests.
                    self.assertEqual(report.items["requests_per_second"][0], "0.0")
                    self.assertEqual(float(report.items["dropped_per_second"][0]) > 0, dropped, result.stdout)


if __name__ == "__main__":
    unittest.main()
