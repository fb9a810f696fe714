"""check_kesp_nginx_status --sample-time and --rates-fallback against a real
NGINX: the time the page arrived written as the last performance data item
and read back by the next run in place of --last-check; a run whose last
result gives no rates measuring them within the run, judged by their
ranges like any other; and what is refused."""

import os
import re
import time

from tests.e2e.nginx import NginxTestCase
from tests.e2e.test_last_rates import perfdata
from tests.e2e.test_rates import COUNTER_KEYS, RATE_KEYS, Report, hit_once
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
MEASURED = "OK - Rates measured within this run over 1 s: "


class EveryRun(NginxTestCase):
    SERVER_BODY = """
        location = /nginx_status { stub_status; }
        location = /hit { return 204; }
    """

    def check(self, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", "/nginx_status", *args],
                   timeout=60)

    def status_requests(self):
        with open(os.path.join(self.nginx.dir, "access.log"), errors="replace") as f:
            return f.read().count("GET /nginx_status ")

    def test_sample_time_is_the_last_item_and_not_judged(self):
        for extra in ([], ["--rates", "1"]):
            with self.subTest(extra=extra):
                before = time.time()
                result = self.check("--sample-time", "--warnx", "sample_time=1", "--critx", "sample_time=1", *extra)
                after = time.time()
                self.assertEqual((result.stderr, result.returncode), ("", 0), result.stdout)
                report = Report(self, result.stdout)
                self.assertEqual(list(report.items), COUNTER_KEYS + (RATE_KEYS if extra else []) + ["sample_time"])
                value, *fields = report.items["sample_time"]
                self.assertRegex(value, r"^\d{10}\.\d{1,6}$")
                self.assertEqual(fields, ["", "", "", ""])
                # When the page (the second with --rates) arrived.
                self.assertGreaterEqual(float(value), before + (1 if extra else 0))
                self.assertLessEqual(float(value), after)
                self.assertNotIn("sample_time", "\n".join(report.details))

    def test_the_next_run_prefers_the_item_to_last_check(self):
        """Rates over the time from the first run's page to the second's,
        the load within 2 %, whatever --last-check says or without it."""
        requests = 60
        for last_check in ([], [f"--last-check={time.time() - 3600:.0f}"]):
            with self.subTest(last_check=last_check):
                first = self.check("--sample-time")
                self.assertEqual(first.returncode, 0, first.stdout)
                taken = float(Report(self, first.stdout).items["sample_time"][0])
                for _ in range(requests):
                    hit_once(self, self.nginx.port)
                time.sleep(max(0.0, taken + 1.5 - time.time()))
                start = time.time()
                second = self.check("--sample-time", f"--last-perfdata={perfdata(first.stdout)}", *last_check)
                end = time.time()
                self.assertEqual((second.stderr, second.returncode), ("", 0), second.stdout)
                report = Report(self, second.stdout)
                self.assertEqual(list(report.items), COUNTER_KEYS + RATE_KEYS + ["sample_time"], second.stdout)
                arrived = float(report.items["sample_time"][0])
                self.assertTrue(start <= arrived <= end, (start, arrived, end))
                for key in ("requests_per_second", "accepts_per_second"):
                    self.assertAlmostEqual(float(report.items[key][0]), requests / (arrived - taken),
                                           delta=requests / (arrived - taken) * 0.02 + 0.005)
                self.assertFalse(any(line.startswith(("OK - No rates", MEASURED)) for line in report.details))

    def test_measured_within_the_run_when_the_last_result_gives_none(self):
        """Each case: the rates of an idle NGINX over the fallback wait,
        from two status requests, WARNING by the range that takes 0, and
        one OK line saying why."""
        earlier = perfdata(self.check().stdout)
        now = time.time()
        current = dict(item.split("=", 1) for item in earlier.split(" "))
        went_back = earlier.replace(f"requests={current['requests']}", "requests=99999999999")
        cases = [
            # First, while the time is a moment ago.
            ([f"--last-perfdata={earlier}", f"--last-check={time.time():.6f}"],
             "the last check was less than one second ago"),
            ([], "no earlier performance data (first run?)"),
            (["--last-check=-1"], "no earlier performance data (first run?)"),
            (["--last-perfdata=", "--last-check=0"], "no earlier performance data (first run?)"),
            ([f"--last-perfdata={earlier}", "--last-check=-1"], "the last check time is 0 or negative (first run?)"),
            (["--last-perfdata=accepts=5;;;;", "--sample-time"],
             "the earlier performance data lacks accepts, handled or requests"),
            ([f"--last-perfdata={earlier}", "--sample-time"],
             "the earlier performance data has no sample_time and --last-check is not given"),
            ([f"--last-perfdata={went_back}", f"--last-check={now - 60}"],
             "the counters went back since the last check (NGINX restarted)"),
            (["--last-perfdata=accepts=0 handled=10 requests=5", f"--last-check={now - 60}"],
             "the earlier sample has handled above accepts, which no NGINX reports"),
            ([f"--last-perfdata={earlier} sample_time={now + 60:.6f}", f"--last-check={now - 60}"],
             "the last check time lies in the future"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                before = self.status_requests()
                start = time.monotonic()
                result = self.check(*args, "--rates-fallback", "1", "--warnx", "requests_per_second=@0:0",
                                    "--critx", "dropped_per_second=0")
                self.assertGreaterEqual(time.monotonic() - start, 1)
                self.assertEqual((result.stderr, result.returncode), ("", 1), result.stdout)
                report = Report(self, result.stdout)
                self.assertEqual(report.state, "WARNING")
                self.assertEqual(list(report.items)[:10], COUNTER_KEYS + RATE_KEYS, result.stdout)
                self.assertEqual(report.items["requests_per_second"][:3], ["0.0", "@0:0", ""])
                self.assertIn("WARNING - Requests per second: 0.0", report.details)
                self.assertIn(MEASURED + reason, report.details)
                self.assertNotIn("No rates this run", result.stdout)
                time.sleep(0.1)
                self.assertEqual(self.status_requests() - before, 2)

    def test_a_sound_last_result_needs_no_wait(self):
        first = self.check("--sample-time")
        time.sleep(1.1)
        before = self.status_requests()
        start = time.monotonic()
        result = self.check("--sample-time", f"--last-perfdata={perfdata(first.stdout)}", "--rates-fallback", "5")
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(list(Report(self, result.stdout).items), COUNTER_KEYS + RATE_KEYS + ["sample_time"])
        time.sleep(0.1)
        self.assertEqual(self.status_requests() - before, 1)

    def test_refused_and_abbreviations(self):
        refused = [
            (["--rates-fallback", "1", "--rates", "1"], "argument --rates-fallback: not allowed with argument --rates"),
            (["--rates-fallback", "0"], "argument --rates-fallback: must be a whole number from 1 to 60, not '0'"),
            (["--rates-fallback=61"], "argument --rates-fallback: must be a whole number from 1 to 60, not '61'"),
            # Without the item or --sample-time, --last-check is needed as before.
            (["--last-perfdata", "accepts=1 handled=1 requests=1", "--rates-fallback", "1"],
             "argument --last-perfdata: needs --last-check"),
            # Prefixes that selected an option before still select it, or
            # stay ambiguous.
            (["--rat", "0"], "argument --rates: must be a whole number from 1 to 60, not '0'"),
            (["--s"], "ambiguous option: --s could match --ssl, --ssl_verify"),
        ]
        for args, message in refused:
            with self.subTest(args=args):
                result = self.check(*args)
                self.assertEqual((result.stdout, result.returncode), ("", 2))
                self.assertIn("check_kesp_nginx_status: error: " + message + "\n", result.stderr)
        # A prefix that fitted nothing before reaches the new options.
        result = self.check("--sa", "--rates-f=1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r" sample_time=\d+\.\d+;;;;\n")
        self.assertTrue(re.search(MEASURED, result.stdout), result.stdout)
