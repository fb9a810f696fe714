"""check_kesp_nginx_status --rates: pairs of pages from a peer that serves a
known sequence, values the option refuses, and a real NGINX that gets a
known number of requests while the check waits.

The interval the check divides by is the wait plus its second request, so
a rate lies between the growth over the run's whole wall time and the
growth over the seconds asked for; each test asserts that window (widened
by the rounding to hundredths) rather than a figure that depends on the
machine's speed.
"""

import http.client
import os
import re
import tempfile
import threading
import time
import unittest

from tests.e2e.nginx import NginxTestCase, self_signed_certificate
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
SUMMARY = "NGINX statistics. Have a look into longoutput for further details."
PARSE_FAILURE = "UNKNOWN - Unable to parse data, please plugin parameters.\n"
WENT_BACK = "UNKNOWN - NGINX counters went back between the two samples (restarted?): no rates"
RANK = {"OK": 0, "WARNING": 1, "CRITICAL": 2, "UNKNOWN": 3}

COUNTER_KEYS = ["active_connections", "connections_reading", "connections_writing", "connections_waiting",
                "accepts", "handled", "requests"]
RATES = [
    ("requests_per_second", "Requests per second: "),
    ("accepts_per_second", "Accepted connections per second: "),
    ("dropped_per_second", "Dropped connections per second: "),
]
RATE_KEYS = [key for key, _ in RATES]


def page(accepts, handled, requests, active=4):
    """A status page as NGINX writes it; the fixed counters differ from
    each other, and the callers' from them, so a counter read from the
    wrong place shows."""
    return (f"Active connections: {active} \nserver accepts handled requests\n {accepts} {handled} {requests} \n"
            f"Reading: 0 Writing: 1 Waiting: 3 \n")


def counters(accepts, handled, requests, active=4):
    """The seven counters of page(...), by key."""
    return dict(zip(COUNTER_KEYS, [active, 0, 1, 3, accepts, handled, requests]))


IDLE_REPORT = """\
OK - NGINX statistics. Have a look into longoutput for further details. | active_connections=4;;;; connections_reading=0;;;; connections_writing=1;;;; connections_waiting=3;;;; accepts=12;;;; handled=11;;;; requests=26;;;; requests_per_second=0.0;;;; accepts_per_second=0.0;;;; dropped_per_second=0.0;;;;
OK - Active client connections: 4
OK - Connections where NGINX is reading the request header: 0
OK - Connections where NGINX is writing the response back to the client: 1
OK - Idle client connections: 3
OK - Accepted client connections (since last restart): 12
OK - Handled client connections (since last restart): 11
OK - Total http requests (since last restart): 26
OK - Requests per second: 0.0
OK - Accepted connections per second: 0.0
OK - Dropped connections per second: 0.0
"""

PLAIN_REPORT = IDLE_REPORT.replace(
    " requests_per_second=0.0;;;; accepts_per_second=0.0;;;; dropped_per_second=0.0;;;;", "").replace(
    "OK - Requests per second: 0.0\nOK - Accepted connections per second: 0.0\n"
    "OK - Dropped connections per second: 0.0\n", "")


class Report:
    """A report taken apart: state, performance data items by label (value
    text, warn, crit, min, max) in order, and the long-output lines."""

    def __init__(self, testcase, stdout):
        lines = stdout.split("\n")
        testcase.assertEqual(lines[-1], "", "the report ends with a line feed")
        head, _, perf = lines[0].partition(" | ")
        self.state, _, summary = head.partition(" - ")
        testcase.assertEqual(summary, SUMMARY, stdout)
        self.items = {}
        for item in perf.split(" "):
            label, _, fields = item.partition("=")
            self.items[label] = fields.split(";")
            testcase.assertEqual(len(self.items[label]), 5, item)
        self.details = lines[1:-1]


class RatesTestCase(unittest.TestCase):
    def assertRates(self, result, seconds, growth, states=None, ranges=None):
        """The report of `result` has the three rates of `growth` (amounts
        by key, less the check's own traffic) in their window, with
        `states` (key: state, OK by default) and `ranges` (key: (warn,
        crit)) in their items; returns the Report."""
        states, ranges = states or {}, ranges or {}
        report = Report(self, result.stdout)
        self.assertEqual(list(report.items)[7:], RATE_KEYS, result.stdout)
        for key, text in RATES:
            value, warn, crit, low, high = report.items[key]
            with self.subTest(key=key):
                self.assertRegex(value, r"^\d+\.\d{1,2}$")
                # The interval is at least `seconds` and at most the run.
                self.assertGreaterEqual(float(value), growth[key] / result.elapsed - 0.005, result.stdout)
                self.assertLessEqual(float(value), growth[key] / seconds + 0.005, result.stdout)
                self.assertEqual((warn, crit, low, high), ranges.get(key, ("", "")) + ("", ""))
                self.assertIn(f"{states.get(key, 'OK')} - {text}{value}", report.details)
        self.assertEqual(result.stderr, "")
        return report


def hit_once(test, port):
    """One request to /hit (204) on a connection of its own: one accepted
    connection and one request on the server's counters."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("GET", "/hit", headers={"Connection": "close"})
        test.assertEqual(conn.getresponse().status, 204)
    finally:
        conn.close()


def settled(accepts, handled, requests):
    """A sample whose page is read twice at once with nothing in between
    but the re-read's own request and connection: the same gap twice."""
    return [page(accepts, handled, requests), page(accepts + 1, handled + 1, requests + 1)]


def words(sample):
    """accepts, handled and requests of a sample's first page."""
    first = sample if isinstance(sample, str) else sample[0]
    return [int(w) for w in first.split("\n")[2].split()]


class PagePairs(RatesTestCase):
    """Two samples served by time (a page, or a page and what a re-read at
    once finds): the rates come from their difference. A page whose
    accepts are above its handled is read once more; a plain page is then
    served again, as if the re-read's own traffic were not on it."""

    def check(self, samples, *args, seconds=1, **peer_options):
        with PeerServer("samples", samples=samples, **peer_options) as peer:
            result = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), "--rates", str(seconds), *args],
                         timeout=60)
            self.served = getattr(peer, "served", [])
            return result, len(peer.requests)

    def test_idle_server_reports_zero_rates(self):
        # The second fetch's own request and connection are all that grew.
        # The first page is read once more (accepts above handled).
        result, requests = self.check([page(11, 10, 25), page(12, 11, 26)])
        self.assertEqual((result.stdout, result.stderr, result.returncode), (IDLE_REPORT, "", 0))
        self.assertEqual(self.served, [(0, 0), (0, 1), (1, 0)])
        self.assertEqual(requests, 3)
        self.assertGreaterEqual(result.elapsed, 1.0)

    def test_digest_challenge_is_own_traffic(self):
        # Each fetch is answered with a challenge first: two own requests.
        result, requests = self.check([page(11, 10, 25), page(12, 11, 27)], "--auth_method", "digest",
                                      "--username", "u", "--password", "p", user="u", password="p")
        self.assertEqual((result.stdout, result.stderr, result.returncode), (IDLE_REPORT.replace("=26;", "=27;")
                         .replace("requests (since last restart): 26", "requests (since last restart): 27"), "", 0))
        self.assertEqual(self.served, [(0, 0), (0, 1), (1, 0)])
        self.assertEqual(requests, 6)

    def test_proxy_tunnel_is_no_request_of_the_server(self):
        # Through a proxy, HTTPS goes in a CONNECT tunnel: the proxy's
        # answer to CONNECT never reached the server, so it is not own
        # traffic. One more request than the check's own grew in between.
        with tempfile.TemporaryDirectory() as folder, PeerServer("tunnel") as proxy:
            cert, key = self_signed_certificate(folder)
            result, requests = self.check([settled(11, 10, 25), page(13, 12, 28)], "--ssl", "--proxy",
                                          proxy.url(""), certfile=cert, keyfile=key)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(requests, 3)
            self.assertEqual([q["method"] for q in proxy.requests], ["CONNECT"] * 3)
            self.assertRates(result, 1, {"requests_per_second": 1, "accepts_per_second": 0,
                                         "dropped_per_second": 0})

    def test_both_fetches_send_get_whatever_method_is_given(self):
        # The re-read of the first page too.
        with PeerServer("samples", samples=[page(11, 10, 25), page(12, 11, 26)]) as peer:
            result = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), "--rates", "1", "--method", "POST",
                          "--data", "x"], timeout=60)
            self.assertEqual((result.stdout, result.stderr, result.returncode), (IDLE_REPORT, "", 0))
            self.assertEqual([(q["method"], q["body"]) for q in peer.requests], [("GET", b"x")] * 3)

    def test_rates_of_page_pairs(self):
        # (first, second, options, seconds, growth beyond own traffic,
        # states of rates, ranges of rates, exit status). Each first page
        # has accepts above handled and is read once more; with drops in
        # between, the second is too. The re-reads find the same gap.
        busy = (settled(101, 100, 1000), page(143, 142, 1402))
        drops = (settled(100, 90, 1000), settled(132, 112, 1002))
        cases = [
            (*busy, [], 1, (400, 40, 0), {}, {}, 0),
            (*busy, [], 2, (400, 40, 0), {}, {}, 0),
            (*drops, [], 1, (0, 30, 10), {}, {}, 0),
            # Huge counters: the growth is what counts.
            (settled(2**62 + 1, 2**62, 2**62 + 2), settled(2**62 + 53, 2**62 + 51, 2**62 + 304), [], 1, (300, 50, 1),
             {}, {}, 0),
            # Alert on any dropped connection; warn on a surge.
            (*drops, ["--critx", "dropped_per_second=0", "--warnx", "accepts_per_second=10"], 1, (0, 30, 10),
             {"dropped_per_second": "CRITICAL", "accepts_per_second": "WARNING"},
             {"dropped_per_second": ("", "0"), "accepts_per_second": ("10", "")}, 2),
            (*busy, ["--warnx", "requests_per_second=1000", "--critx", "requests_per_second=@0:10"], 1, (400, 40, 0),
             {}, {"requests_per_second": ("1000", "@0:10")}, 0),
            (*busy, ["--warnx", "requests_per_second=100"], 1, (400, 40, 0), {"requests_per_second": "WARNING"},
             {"requests_per_second": ("100", "")}, 1),
            # -w and -c judge the counters only, and never appear in items.
            (*busy, ["-w", "0", "-c", "1"], 1, (400, 40, 0), {}, {}, 2),
            # Decimal ranges: 10 drops in about a second are above 2.5.
            (*drops, ["--critx", "dropped_per_second=2.5"], 1, (0, 30, 10), {"dropped_per_second": "CRITICAL"},
             {"dropped_per_second": ("", "2.5")}, 2),
        ]
        for first, second, args, seconds, growth, states, ranges, exit_status in cases:
            with self.subTest(second=second, args=args, seconds=seconds):
                result, requests = self.check([first, second], *args, seconds=seconds)
                self.assertEqual(result.returncode, exit_status, result.stdout)
                self.assertEqual(requests, 3 if isinstance(second, str) else 4)
                report = self.assertRates(result, seconds, dict(zip(RATE_KEYS, growth)), states, ranges)
                # The seven counters are the second page's, judged as usual.
                expected = counters(*words(second))
                self.assertEqual({k: int(report.items[k][0]) for k in COUNTER_KEYS}, expected)
                worst = max([*states.values(), "CRITICAL" if "-c" in args else "OK"], key=RANK.get)
                self.assertEqual(report.state, worst)

    def test_half_counted_connection_is_no_drop(self):
        """NGINX counts a connection in accepts a moment before handled; a
        page written in between shows one drop too many. Each sample with
        accepts - handled above what would report no drop is read once
        more at once, and the read with the smaller gap stands; a real drop
        stays in the re-read. The pages have five earlier drops, so every
        first page is read twice."""
        first_in_between = [page(106, 100, 1000), page(107, 102, 1001)]
        cases = [
            # (name, samples, growth beyond own traffic, dropped state,
            # (sample, read) of the pages served, counters reported)
            ("no gap anywhere: one fetch each", [page(100, 100, 1000), page(101, 101, 1001)], (0, 0, 0), "OK",
             [(0, 0), (1, 0)], (101, 101, 1001)),
            ("first in between, no drop", [first_in_between, page(108, 103, 1002)], (0, 0, 0), "OK",
             [(0, 0), (0, 1), (1, 0)], (108, 103, 1002)),
            # Against the first read it would hide the drop.
            ("first in between hides a drop", [first_in_between, settled(109, 103, 1002)], (0, 1, 1), "CRITICAL",
             [(0, 0), (0, 1), (1, 0), (1, 1)], (109, 103, 1002)),
            # The re-read's counters are the ones reported.
            ("second in between", [settled(105, 100, 1000), [page(108, 102, 1002), page(109, 104, 1003)]], (0, 1, 0),
             "OK", [(0, 0), (0, 1), (1, 0), (1, 1)], (109, 104, 1003)),
            ("second real drop", [settled(105, 100, 1000), settled(108, 102, 1002)], (0, 1, 1), "CRITICAL",
             [(0, 0), (0, 1), (1, 0), (1, 1)], (108, 102, 1002)),
            ("second in between and a real drop",
             [settled(105, 100, 1000), [page(109, 102, 1002), page(110, 104, 1003)]], (0, 2, 1), "CRITICAL",
             [(0, 0), (0, 1), (1, 0), (1, 1)], (110, 104, 1003)),
        ]
        for name, samples, growth, dropped, served, reported in cases:
            with self.subTest(name):
                result, requests = self.check(samples, "--critx", "dropped_per_second=0")
                self.assertEqual(result.returncode, RANK[dropped], result.stdout)
                self.assertEqual(self.served, served)
                self.assertEqual(requests, len(served))
                report = self.assertRates(result, 1, dict(zip(RATE_KEYS, growth)), {"dropped_per_second": dropped},
                                          {"dropped_per_second": ("", "0")})
                self.assertEqual(report.state, dropped)
                self.assertEqual({k: int(report.items[k][0]) for k in COUNTER_KEYS}, counters(*reported))

    def test_counters_went_back(self):
        for first, second in [(page(11, 10, 25), page(9, 10, 26)), (page(11, 10, 25), page(12, 9, 26)),
                              (page(11, 10, 25), page(12, 11, 24)), (page(1001, 1000, 5000), page(5, 2, 7))]:
            for args in [[], ["--critx", "requests_per_second=0", "--warnx", "active_connections=1"]]:
                with self.subTest(second=second, args=args):
                    result, requests = self.check([first, second], *args)
                    self.assertEqual((result.stderr, result.returncode), ("", 3))
                    report = Report(self, result.stdout)
                    self.assertEqual(report.state, "UNKNOWN")
                    self.assertEqual(list(report.items), COUNTER_KEYS)
                    self.assertEqual(report.details[0], WENT_BACK)
                    self.assertEqual(len(report.details), 8)
                    self.assertNotIn("per second", result.stdout)
                    active_state = "WARNING" if args else "OK"
                    self.assertIn(f"{active_state} - Active client connections: 4", report.details)
                    accepts, handled, requests_count = (int(w) for w in second.split("\n")[2].split())
                    self.assertEqual({k: int(report.items[k][0]) for k in COUNTER_KEYS},
                                     counters(accepts, handled, requests_count))
                    # The first page is read once more, the second not:
                    # there are no rates to mend.
                    self.assertEqual(requests, 3)

    def test_failures_of_either_sample_end_the_run_as_without_rates(self):
        good = page(11, 10, 25)  # read once more at once
        cases = [
            # (samples, report, requests made)
            ([good, "not a status page"], PARSE_FAILURE, 3),
            ([good, ""], PARSE_FAILURE, 3),
            # A page that does not parse ends the run before the wait.
            (["not a status page", good], PARSE_FAILURE, 1),
            ([good, None], None, 3),
            ([None, good], None, 1),
            # So does a re-read that fails, of either sample.
            ([[good, "not a status page"], good], PARSE_FAILURE, 2),
            ([[good, None], good], None, 2),
            ([good, [page(13, 11, 26), ""]], PARSE_FAILURE, 4),
            ([good, [page(13, 11, 26), None]], None, 4),
        ]
        for pages, stdout, requests_made in cases:
            with self.subTest(pages=pages):
                result, requests = self.check(pages, "--critx", "requests=0")
                self.assertEqual((result.stderr, result.returncode), ("", 3))
                if stdout is None:
                    self.assertRegex(result.stdout, r"^UNKNOWN - HTTP request failed: [^\n]+\n$")
                else:
                    self.assertEqual(result.stdout, stdout)
                self.assertEqual(requests, requests_made)

    def test_without_rates_one_request_and_the_report_as_before(self):
        with PeerServer("sequence", pages=[page(12, 11, 26), page(13, 12, 27)]) as peer:
            result = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port)], timeout=60)
            self.assertEqual((result.stdout, result.stderr, result.returncode), (PLAIN_REPORT, "", 0))
            self.assertEqual(len(peer.requests), 1)


class BadValues(unittest.TestCase):
    def test_refused_before_any_request(self):
        with PeerServer("sequence", pages=[page(11, 10, 25)]) as peer:
            base = [CHECK, "-H", "127.0.0.1", "-p", str(peer.port)]
            for args in [["--rates", "0"], ["--rates", "-1"], ["--rates=-1"], ["--rates", "61"], ["--rates", "1.5"],
                         ["--rates", ""], ["--rates="], ["--rates", "x"], ["--rates", "1e1"], ["--rates", " 5"],
                         ["--rates", "99999999999999999999"], ["--rat", "0"]]:
                with self.subTest(args=args):
                    result = run(base + args, timeout=30)
                    self.assertEqual((result.stdout, result.returncode), ("", 2))
                    self.assertTrue(result.stderr.startswith("usage: check_kesp_nginx_status "), result.stderr)
                    self.assertIn("error: argument --rates: must be a whole number from 1 to 60", result.stderr)
            self.assertEqual(peer.requests, [])
            result = run(base + ["--rates"], timeout=30)
            self.assertEqual((result.stdout, result.returncode), ("", 2))
            self.assertIn("error: argument --rates: expected one argument", result.stderr)
            self.assertEqual(peer.requests, [])

    def test_listed_after_critx(self):
        result = run([CHECK, "--help"], timeout=30)
        self.assertEqual(result.returncode, 0)
        options = re.findall(r"^  (-\S+|--\S+)", result.stdout, re.M)
        # --strict-ranges, added later, comes after it, and the options of
        # the rates since the last result after that; later options after
        # them.
        at = options.index("--critx")
        self.assertEqual(options[at:at + 5],
                         ["--critx", "--rates", "--strict-ranges", "--last-perfdata", "--last-check"])


class LiveNginx(NginxTestCase, RatesTestCase):
    """A real stub status page; the test itself is the only other client."""

    SERVER_BODY = """
        location = /nginx_status { stub_status; }
        location = /hop { return 302 /nginx_status; }
        location = /hit { return 204; }
    """
    HITS = 25

    def check(self, path, seconds, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", path, "--rates", str(seconds),
                    *args], timeout=60)

    def access_log(self):
        with open(os.path.join(self.nginx.dir, "access.log"), errors="replace") as f:
            return f.read().splitlines()

    def test_idle_server_reports_zero_rates(self):
        # Followed, the redirect is one more own request per fetch.
        for path, args in [("/nginx_status", []), ("/hop", ["--follow-redirects"])]:
            with self.subTest(path=path):
                result = self.check(path, 1, *args)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertRates(result, 1, dict.fromkeys(RATE_KEYS, 0))
                report = Report(self, result.stdout)
                self.assertEqual([report.items[k][0] for k in RATE_KEYS], ["0.0"] * 3)

    def test_known_traffic_during_the_wait(self):
        """HITS requests, each on a connection of its own, made after NGINX
        wrote the first page and long before the second. The check's two
        samples carry a query of their own: NGINX may log a request of an
        earlier test after the client has its answer, so only these lines
        and the hits are counted."""
        seconds = 2
        sample = "/nginx_status?sample=known"
        hits_done = []

        def hit():
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                if any(sample in line for line in self.access_log()):
                    break
                time.sleep(0.01)
            else:
                return
            for _ in range(self.HITS):
                hit_once(self, self.nginx.port)
            hits_done.append(True)

        thread = threading.Thread(target=hit)
        thread.start()
        result = self.check("/nginx_status", seconds, "--param", "sample=known")
        thread.join(30)
        self.assertEqual(hits_done, [True])
        log = self.access_log()
        samples = [i for i, line in enumerate(log) if sample in line]
        hits = [i for i, line in enumerate(log) if "/hit " in line]
        self.assertEqual((len(samples), len(hits)), (2, self.HITS))
        self.assertTrue(samples[0] < hits[0] and hits[-1] < samples[1], "the hits were made between the two samples")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRates(result, seconds, {"requests_per_second": self.HITS, "accepts_per_second": self.HITS,
                                           "dropped_per_second": 0})


if __name__ == "__main__":
    unittest.main()
