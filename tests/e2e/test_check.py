"""check_kesp_nginx_status against a real NGINX: its live stub status page,
and fixed pages whose counters give known reports."""

import re
import unittest
import urllib.request

from tests.e2e.nginx import NginxTestCase, free_port
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")

# The page NGINX writes, blanks included; seven different counters, so that
# a counter read from the wrong place shows: 4, 0, 1, 3, 11, 10, 25.
EXAMPLE_PAGE = "Active connections: 4 \nserver accepts handled requests\n 11 10 25 \nReading: 0 Writing: 1 Waiting: 3 \n"

# key, long-output text, value on EXAMPLE_PAGE; in report order.
COUNTERS = [
    ("active_connections", "Active client connections: ", 4),
    ("connections_reading", "Connections where NGINX is reading the request header: ", 0),
    ("connections_writing", "Connections where NGINX is writing the response back to the client: ", 1),
    ("connections_waiting", "Idle client connections: ", 3),
    ("accepts", "Accepted client connections (since last restart): ", 11),
    ("handled", "Handled client connections (since last restart): ", 10),
    ("requests", "Total http requests (since last restart): ", 25),
]
RANK = {"OK": 0, "WARNING": 1, "CRITICAL": 2}
SUMMARY = "NGINX statistics. Have a look into longoutput for further details."
PARSE_FAILURE = "UNKNOWN - Unable to parse data, please plugin parameters.\n"

NO_RANGES = """\
OK - NGINX statistics. Have a look into longoutput for further details. | active_connections=4;;;; connections_reading=0;;;; connections_writing=1;;;; connections_waiting=3;;;; accepts=11;;;; handled=10;;;; requests=25;;;;
OK - Active client connections: 4
OK - Connections where NGINX is reading the request header: 0
OK - Connections where NGINX is writing the response back to the client: 1
OK - Idle client connections: 3
OK - Accepted client connections (since last restart): 11
OK - Handled client connections (since last restart): 10
OK - Total http requests (since last restart): 25
"""

WARN_ACTIVE_CRIT_REQUESTS = """\
CRITICAL - NGINX statistics. Have a look into longoutput for further details. | active_connections=4;1;;; connections_reading=0;;;; connections_writing=1;;;; connections_waiting=3;;;; accepts=11;;;; handled=10;;;; requests=25;;20;;
CRITICAL - Total http requests (since last restart): 25
WARNING - Active client connections: 4
OK - Connections where NGINX is reading the request header: 0
OK - Connections where NGINX is writing the response back to the client: 1
OK - Idle client connections: 3
OK - Accepted client connections (since last restart): 11
OK - Handled client connections (since last restart): 10
"""


def report(states=None, warn=None, crit=None):
    """The report for EXAMPLE_PAGE: `states` maps keys to a state other than
    OK, `warn` and `crit` map keys to the range texts of their performance
    data. Detail lines are worst first, table order among equals."""
    states, warn, crit = states or {}, warn or {}, crit or {}
    worst = max(states.values(), key=RANK.get, default="OK")
    perf = " ".join(f"{key}={value};{warn.get(key, '')};{crit.get(key, '')};;" for key, _, value in COUNTERS)
    details = [(states.get(key, "OK"), f"{text}{value}") for key, text, value in COUNTERS]
    details.sort(key=lambda d: -RANK[d[0]])
    return "".join([f"{worst} - {SUMMARY} | {perf}\n"] + [f"{state} - {line}\n" for state, line in details])


EXIT = {"OK": 0, "WARNING": 1, "CRITICAL": 2, "UNKNOWN": 3}
W5 = {"accepts": "WARNING", "handled": "WARNING", "requests": "WARNING"}
ALL_5 = {key: "5" for key, _, _ in COUNTERS}


class CheckTestCase(NginxTestCase):
    def check(self, path, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", path, *args], timeout=60)

    def assertReport(self, result, stdout, exit_status):
        self.assertEqual(result.stdout, stdout)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, exit_status)


class FixedPages(CheckTestCase):
    SERVER_BODY = r"""
        location /pages/ { root @DIR@; }
        location = /status500 {
            return 500 "Active connections: 4 \nserver accepts handled requests\n 11 10 25 \nReading: 0 Writing: 1 Waiting: 3 \n";
        }
        location = /redirect { return 302 /pages/example; }
        location = /empty { return 200 ""; }
    """

    @classmethod
    def setup_files(cls, nginx):
        nginx.write_file("pages/example", EXAMPLE_PAGE)
        nginx.write_file("pages/crlf", "Active connections: 4\r\nserver accepts handled requests\r\n\t11  10\t\t25 \r\n"
                                       "Reading:\t0 Writing:  1 Waiting: 3\r\n")
        nginx.write_file("pages/four_numbers", "Active connections: 2\nx\n10 10 25 3\nReading: 0 Writing: 1 Waiting: 1\n")

    def test_report_builder_matches_the_literal_reports(self):
        # Guards the helper that the table below relies on.
        self.assertEqual(report(), NO_RANGES)
        self.assertEqual(report({"requests": "CRITICAL", "active_connections": "WARNING"},
                                {"active_connections": "1"}, {"requests": "20"}), WARN_ACTIVE_CRIT_REQUESTS)

    def test_exact_reports(self):
        cases = [
            ([], NO_RANGES, 0),
            (["-m", "workers"], NO_RANGES, 0),
            (["--warnx", "active_connections=1", "--critx", "requests=20"], WARN_ACTIVE_CRIT_REQUESTS, 2),
            (["-w", "5"], report(W5), 1),
            (["-w", "5", "--warnx", "accepts=20"],
             report({"handled": "WARNING", "requests": "WARNING"}, {"accepts": "20"}), 1),
            # An empty range falls back to -w, and is OK without it.
            (["--warnx", "accepts="], NO_RANGES, 0),
            (["-w", "5", "--warnx", "accepts="], report(W5), 1),
            # No "=": skipped; the other values still count.
            (["--warnx", "accepts", "--warnx", "handled=5"], report({"handled": "WARNING"}, {"handled": "5"}), 1),
            (["-w", "5", "--warnx", "accepts"], report(W5), 1),
            # "None" is given, so -w does not apply, and never alerts; its
            # performance data field stays empty.
            (["-w", "5", "--warnx", "accepts=None"], report({"handled": "WARNING", "requests": "WARNING"}), 1),
            # Neither key nor range is trimmed.
            # A range that is no range expression is never applied, and
            # its performance data field stays empty.
            (["-w", "5", "--warnx", "accepts= 5"], report({"handled": "WARNING", "requests": "WARNING"}), 1),
            (["-w", "5", "--warnx", "accepts =1"], report(W5), 1),
            # Split at the first "=": the range "=5", never applied.
            (["--warnx", "accepts==5"], NO_RANGES, 0),
            # Keys are case-sensitive; a later value replaces an earlier one.
            (["--critx", "Requests=0"], NO_RANGES, 0),
            (["--critx", "requests=1", "--critx", "requests=30"], report(crit={"requests": "30"}), 0),
            # -c is the fallback of each counter on its own.
            (["-c", "9", "--critx", "requests=30"],
             report({"accepts": "CRITICAL", "handled": "CRITICAL"}, crit={"requests": "30"}), 2),
            (["--warnx", "requests=30", "--critx", "requests=20"], report({"requests": "CRITICAL"},
                                                                          {"requests": "30"}, {"requests": "20"}), 2),

            # A range that would end the line, start performance data of
            # its own, forge an item or shift a field is none the check
            # applies: its field stays empty.
            (["--warnx", "accepts=5\nCRITICAL - fake", "--critx", "handled=1|x=5"], NO_RANGES, 0),
            (["--critx", "accepts=5 forged=1;2;3", "--warnx", "handled=5;1"], NO_RANGES, 0),
            # A reversed range is applied (it alerts on every value) and
            # written as given.
            (["--warnx", "accepts=20:10"], report({"accepts": "WARNING"}, {"accepts": "20:10"}), 1),

            # --perfdata-thresholds: each counter's fields hold the ranges
            # it was judged by, as plain numbers where they mean the same.
            (["-w", "5", "-c", "20", "--perfdata-thresholds"],
             report({**W5, "requests": "CRITICAL"}, ALL_5, {key: "20" for key, _, _ in COUNTERS}), 2),
            (["-w", "5", "--warnx", "accepts=~:20", "--critx", "requests=0:30", "--perfdata-thresholds"],
             report({"handled": "WARNING", "requests": "WARNING"}, {**ALL_5, "accepts": "20"}, {"requests": "30"}), 1),
            (["--critx", "accepts=10:20", "--warnx", "handled=1e3", "--critx", "requests=@0:0",
              "--perfdata-thresholds"], report(crit={"accepts": "10:20", "requests": "@0:0"}), 0),
            (["-w", "1e3", "--critx", "accepts=5 forged=1;2;3", "--perfdata-thresholds"], NO_RANGES, 0),
            # A prefix selects it where it fits no other option.
            (["-c", "20", "--perf"], report({"requests": "CRITICAL"}, crit={key: "20" for key, _, _ in COUNTERS}), 2),
        ]
        for args, stdout, exit_status in cases:
            with self.subTest(args=args):
                self.assertReport(self.check("/pages/example", *args), stdout, exit_status)

    def test_status_code_is_not_examined(self):
        self.assertReport(self.check("/status500"), NO_RANGES, 0)
        # A redirect's own body does not parse (see below); followed, the
        # page behind it does.
        self.assertReport(self.check("/redirect", "--follow-redirects"), NO_RANGES, 0)

    def test_blanks_tabs_and_crlf_parse(self):
        self.assertReport(self.check("/pages/crlf", "--critx", "requests=20"), report({"requests": "CRITICAL"},
                                                                                    crit={"requests": "20"}), 2)

    def test_pages_that_do_not_parse(self):
        for path in ["/pages/missing", "/redirect", "/empty", "/pages/four_numbers"]:
            for args in [[], ["--warnx", "accepts=1", "-c", "0"]]:
                with self.subTest(path=path, args=args):
                    self.assertReport(self.check(path, *args), PARSE_FAILURE, 3)


class LiveStubStatus(CheckTestCase):
    SERVER_BODY = "location = /nginx_status { stub_status; }"

    def details(self, state):
        return [re.escape(f"{state} - {text}") + r"(\d+)" for _, text, _ in COUNTERS]

    def parse(self, stdout, state, perf_pattern=";;;;"):
        """Checks every line's shape and returns the counters, by key, from
        the performance data and from the long output."""
        lines = stdout.split("\n")
        self.assertEqual(lines[-1], "", "the report ends with a line feed")
        lines = lines[:-1]
        self.assertEqual(len(lines), 8, stdout)
        items = r" ".join(f"{key}=(\\d+){perf_pattern}" for key, _, _ in COUNTERS)
        head = re.fullmatch(re.escape(f"{state} - {SUMMARY} | ") + items, lines[0])
        self.assertIsNotNone(head, lines[0])
        return [int(v) for v in head.groups()], lines[1:]

    def test_live_counters_are_read(self):
        r = self.check("/nginx_status")
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        perf, details = self.parse(r.stdout, "OK")
        for pattern, line, value in zip(self.details("OK"), details, perf):
            with self.subTest(line=line):
                match = re.fullmatch(pattern, line)
                self.assertIsNotNone(match, line)
                self.assertEqual(int(match.group(1)), value)
        active, _reading, writing, _waiting, accepts, handled, requests = perf
        # The check's own connection and request are counted.
        self.assertGreaterEqual(active, 1)
        self.assertGreaterEqual(writing, 1)
        self.assertGreaterEqual(accepts, 1)
        self.assertGreaterEqual(handled, 1)
        self.assertGreaterEqual(requests, 1)

    def fetch_counters(self):
        """The counters of the stub status page fetched directly, in
        COUNTERS order; this fetch is one connection and one request."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.nginx.port}/nginx_status", timeout=30) as answer:
            words = answer.read().decode().split()
        # Active connections: A / server accepts handled requests / a h r /
        # Reading: x Writing: y Waiting: z
        active, accepts, handled, requests = words[2], words[7], words[8], words[9]
        return [int(v) for v in (active, words[11], words[13], words[15], accepts, handled, requests)]

    def test_growing_counters_lie_between_direct_fetches(self):
        # The live counters cannot be chosen; the ones that only grow can
        # be pinned between a fetch right before and one right after. Each
        # of the three makes exactly one connection and one request.
        before = self.fetch_counters()
        r = self.check("/nginx_status")
        after = self.fetch_counters()
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        perf, _ = self.parse(r.stdout, "OK")
        for index in (4, 5, 6):  # accepts, handled, requests
            with self.subTest(COUNTERS[index][0]):
                self.assertLess(before[index], perf[index])
                self.assertLess(perf[index], after[index])

    def test_counters_grow_between_runs(self):
        before, _ = self.parse(self.check("/nginx_status").stdout, "OK")
        after, _ = self.parse(self.check("/nginx_status").stdout, "OK")
        self.assertGreater(after[6], before[6])  # requests
        self.assertGreater(after[4], before[4])  # accepts

    def test_thresholds_fire(self):
        r = self.check("/nginx_status", "--critx", "requests=0:0", "--warnx", "active_connections=0:0")
        self.assertEqual((r.stderr, r.returncode), ("", 2))
        lines = r.stdout.splitlines()
        self.assertRegex(lines[0], r"^CRITICAL - .* \| active_connections=\d+;0:0;;; .* requests=\d+;;0:0;;$")
        self.assertRegex(lines[1], r"^CRITICAL - Total http requests \(since last restart\): [1-9]\d*$")
        self.assertRegex(lines[2], r"^WARNING - Active client connections: [1-9]\d*$")
        self.assertTrue(all(line.startswith("OK - ") for line in lines[3:]), lines)
        self.assertEqual(len(lines), 8)

    def test_global_warning_fires_for_each_counter(self):
        r = self.check("/nginx_status", "-w", "@0:1000000")
        self.assertEqual((r.stderr, r.returncode), ("", 1))
        _, details = self.parse(r.stdout, "WARNING")
        for pattern, line in zip(self.details("WARNING"), details):
            self.assertRegex(line, "^" + pattern + "$")


class RequestShape(unittest.TestCase):
    def test_method_option_is_accepted_and_get_is_sent(self):
        # --method is accepted and has no effect: the check always sends
        # GET; --data still goes with it as the body.
        with PeerServer("echo") as peer:
            r = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), "--path", "/nginx_status",
                     "--method", "POST", "--data", "x"], timeout=60)
        # The echo is no status page.
        self.assertEqual((r.stdout, r.stderr, r.returncode), (PARSE_FAILURE, "", 3))
        self.assertEqual([(q["method"], q["path"], q["body"]) for q in peer.requests],
                         [("GET", "/nginx_status", b"x")])


class StrictRanges(CheckTestCase):
    SERVER_BODY = "location /pages/ { root @DIR@; }"

    @classmethod
    def setup_files(cls, nginx):
        nginx.write_file("pages/example", EXAMPLE_PAGE)

    def test_valid_ranges_change_nothing(self):
        for args, stdout, exit_status in [
            ([], NO_RANGES, 0),
            (["--warnx", "active_connections=1", "--critx", "requests=20"], WARN_ACTIVE_CRIT_REQUESTS, 2),
            # An empty range is none given: -w applies.
            (["-w", "5", "--warnx", "accepts="], report(W5), 1),
        ]:
            with self.subTest(args=args):
                self.assertReport(self.check("/pages/example", "--strict-ranges", *args), stdout, exit_status)

    def test_bad_ranges_are_refused_before_any_request(self):
        cases = [
            (["-w", "1e3"], "'1e3' in -w"),
            (["-c", "@10"], "'@10' in -c"),
            (["-w", "10", "-c", "10:5"], "'10:5' in -c"),
            (["-w", "/root:10", "-c", "foo"], "'/root:10' in -w"),
            (["--warnx", "accepts=5", "--warnx", "handled=@10:5"], "'@10:5' in --warnx handled"),
            (["--critx", "requests=foo", "--warnx", "accepts=5"], "'foo' in --critx requests"),
        ]
        # Nothing listens on the port: a request would fail differently.
        port = str(free_port())
        for args, message in cases:
            with self.subTest(args=args):
                r = run([CHECK, "-H", "127.0.0.1", "-p", port, "--strict-ranges", *args], timeout=60)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (f"UNKNOWN - Invalid range {message}\n", "", 3))
        # Without the flag the same ranges never alert, as before.
        self.assertReport(self.check("/pages/example", "-w", "1e3", "-c", "@10"), NO_RANGES, 0)
        # Nor do they reach the performance data, where a line break in
        # them could start a report line of its own.
        self.assertReport(self.check("/pages/example", "--warnx", "requests=\nCRITICAL - fake"), NO_RANGES, 0)

    def test_slips_in_keys_and_values_are_refused_before_any_request(self):
        cases = [
            (["--critx", "activ_connections=600"],
             "Unknown counter 'activ_connections' in --critx (did you mean 'active_connections'?)"),
            (["--warnx", "Active_connections=300"],
             "Unknown counter 'Active_connections' in --warnx (did you mean 'active_connections'?)"),
            (["--critx", "requets=20"], "Unknown counter 'requets' in --critx (did you mean 'requests'?)"),
            (["--warnx", "connections=5"], "Unknown counter 'connections' in --warnx"),
            (["--warnx", "requests_per_second=500"],
             "Unknown counter 'requests_per_second' in --warnx (a rate: needs --rates or --last-check)"),
            (["--warnx", "requests:5"], "Invalid --warnx 'requests:5': KEY=RANGE expected"),
            (["--critx", "requests=30", "--critx", "handled"], "Invalid --critx 'handled': KEY=RANGE expected"),
            # A bare negative N is 0:N, start above end: it alerts on every value.
            (["-w", "-5"], "Invalid range '-5' in -w"),
            (["-c", "-0.5"], "Invalid range '-0.5' in -c"),
            (["--critx", "requests=-1"], "Invalid range '-1' in --critx requests"),
            # The ranges first, as before; then each --warnx, then each
            # --critx value.
            (["--warnx", "foo=1", "-c", "10:5"], "Invalid range '10:5' in -c"),
            (["--critx", "foo=1", "--warnx", "bar"], "Invalid --warnx 'bar': KEY=RANGE expected"),
            # Every refused text on one line: no forged second report line.
            (["-w", "5\nCRITICAL - fake"], "Invalid range '5\\x0ACRITICAL - fake' in -w"),
            (["--warnx", "accepts=\r\nCRITICAL - fake"],
             "Invalid range '\\x0D\\x0ACRITICAL - fake' in --warnx accepts"),
            (["--warnx", "accepts\nCRITICAL - fake"],
             "Invalid --warnx 'accepts\\x0ACRITICAL - fake': KEY=RANGE expected"),
            (["--critx", "x\x85y=1"], "Unknown counter 'x\\xC2\\x85y' in --critx"),
        ]
        # Nothing listens on the port: a request would fail differently.
        port = str(free_port())
        for args, message in cases:
            with self.subTest(args=args):
                r = run([CHECK, "-H", "127.0.0.1", "-p", port, "--strict-ranges", *args], timeout=60)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (f"UNKNOWN - {message}\n", "", 3))

    def test_rate_keys_count_where_rates_are_measured(self):
        # --last-check alone: no earlier sample this time, but a run that
        # reports rates when it has one.
        r = self.check("/pages/example", "--strict-ranges", "--warnx", "requests_per_second=500",
                       "--critx", "dropped_per_second=0", "--last-check", "-1")
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        self.assertTrue(r.stdout.startswith(NO_RANGES.split("\n", 1)[0] + "\n"), r.stdout)

    def test_without_the_flag_slips_are_taken_as_before(self):
        for args, stdout, exit_status in [
            (["--critx", "activ_connections=0", "--warnx", "requests:5"], NO_RANGES, 0),
            (["--warnx", "requests_per_second=0"], NO_RANGES, 0),
            # 0:-5: every counter is outside.
            (["-w", "-5"], report({key: "WARNING" for key, _, _ in COUNTERS}), 1),
        ]:
            with self.subTest(args=args):
                self.assertReport(self.check("/pages/example", *args), stdout, exit_status)


class AmbiguousOptions(unittest.TestCase):
    def test_ambiguous_abbreviations_are_refused(self):
        cases = [
            ("--warn", "--warning, --warnx"),
            ("--crit", "--critical, --critx"),
            ("--m", "--method, --mode"),
        ]
        for option, candidates in cases:
            with self.subTest(option=option):
                r = run([CHECK, "-H", "127.0.0.1", option, "5"], timeout=30)
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.startswith("usage: check_kesp_nginx_status "), r.stderr)
                self.assertIn(f"error: ambiguous option: {option} could match {candidates}", r.stderr)


class OptionWithoutItsValue(unittest.TestCase):
    def test_an_option_is_never_taken_as_a_value(self):
        # As from a monitoring configuration whose macro before an option
        # came out empty: the option before it has no value.
        cases = [
            (["-w", "--ssl_verify"], "argument -w/--warning: expected one argument"),
            (["--path", "--ssl"], "argument --path: expected one argument"),
            (["--critx", "-p", "8080"], "argument --critx: expected one argument"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                r = run([CHECK, "-H", "127.0.0.1", *argv], timeout=30)
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.startswith("usage: check_kesp_nginx_status "), r.stderr)
                self.assertIn("check_kesp_nginx_status: error: " + message, r.stderr)


class FlagGivenAValue(unittest.TestCase):
    def test_a_flag_takes_no_value_after_an_equals_sign(self):
        # Neither help nor version is printed, and nothing is fetched.
        cases = [
            ("-v=1", "argument -v/--verbose: ignored explicit argument '1'"),
            ("--verb=1", "argument -v/--verbose: ignored explicit argument '1'"),
            ("--ssl=yes", "argument --ssl: ignored explicit argument 'yes'"),
            ("-V=1", "argument -V/--version: ignored explicit argument '1'"),
            ("-h=1", "argument -h/--help: ignored explicit argument '1'"),
            ("-vl=", "argument -l/--list: ignored explicit argument ''"),
            ("-Vv=1", "argument -v/--verbose: ignored explicit argument '1'"),
            ("-hl=1", "argument -l/--list: ignored explicit argument '1'"),
        ]
        for argument, message in cases:
            with self.subTest(argument=argument):
                r = run([CHECK, "-H", "127.0.0.1", "-p", "1", argument], timeout=30)
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.startswith("usage: check_kesp_nginx_status "), r.stderr)
                self.assertTrue(r.stderr.endswith("\ncheck_kesp_nginx_status: error: " + message + "\n"), r.stderr)


if __name__ == "__main__":
    unittest.main()
