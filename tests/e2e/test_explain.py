"""check_kesp_nginx_status --explain against a real NGINX: the status line
names what is not OK and the range it broke, and says why a page did not
parse; without the flag every report stays as it was."""

import re
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_check import EXAMPLE_PAGE, NO_RANGES, PARSE_FAILURE, SUMMARY, W5, WARN_ACTIVE_CRIT_REQUESTS, report
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")


def explained(stdout, explanation):
    """`stdout` with `explanation` after the summary of its first line."""
    return stdout.replace(SUMMARY + " | ", SUMMARY + explanation + " | ", 1)


class Explain(NginxTestCase):
    SERVER_BODY = r"""
        location = /nginx_status { stub_status; }
        location /pages/ { root @DIR@; }
        location = /locked {
            auth_basic "status";
            auth_basic_user_file @DIR@/htpasswd;
            stub_status;
        }
        location = /denied { deny all; stub_status; }
        location = /moved { return 302 /pages/index.html; }
        location = /status_moved { return 301 /pages/example; }
        location = /unavailable { return 503; }
        location = /odd { return 599 "odd"; }
    """

    @classmethod
    def setup_files(cls, nginx):
        nginx.write_file("pages/example", EXAMPLE_PAGE)
        nginx.write_file("pages/index.html", "<html><body>Welcome</body></html>\n")
        nginx.htpasswd({"monitor": "right"})

    def check(self, path, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", path, *args], timeout=60)

    def assertResult(self, result, stdout, exit_status):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, "", exit_status))

    def test_names_what_is_not_ok_worst_first(self):
        cases = [
            (["--warnx", "active_connections=1", "--critx", "requests=20"], WARN_ACTIVE_CRIT_REQUESTS,
             " CRITICAL: requests 25 (critical 20); WARNING: active_connections 4 (warning 1)", 2),
            # -w and -c as the fallback they are; a counter's own range wins.
            (["-w", "5"], report(W5),
             " WARNING: accepts 11 (warning 5), handled 10 (warning 5), requests 25 (warning 5)", 1),
            (["-w", "5", "-c", "20", "--warnx", "accepts=20"],
             report({"handled": "WARNING", "requests": "CRITICAL"}, {"accepts": "20"}),
             " CRITICAL: requests 25 (critical 20); WARNING: handled 10 (warning 5)", 2),
            (["--critx", "connections_waiting=@1:3", "--warnx", "connections_waiting=@0:10"],
             report({"connections_waiting": "CRITICAL"}, {"connections_waiting": "@0:10"},
                    {"connections_waiting": "@1:3"}),
             " CRITICAL: connections_waiting 3 (critical @1:3)", 2),
        ]
        for args, plain, explanation, exit_status in cases:
            with self.subTest(args=args):
                self.assertResult(self.check("/pages/example", *args), plain, exit_status)
                self.assertResult(self.check("/pages/example", "--explain", *args), explained(plain, explanation),
                                  exit_status)

    def test_all_ok_reads_as_before(self):
        self.assertResult(self.check("/pages/example", "--explain"), NO_RANGES, 0)
        self.assertResult(self.check("/pages/example", "--explain", "--warnx", "requests=100"),
                          report(warn={"requests": "100"}), 0)

    def test_says_why_a_page_did_not_parse(self):
        credentials = ["--username", "monitor", "--auth_method", "basic"]
        cases = [
            # A wrong password, a missing allow, a wrong path read differently.
            ("/locked", [], "HTTP 401 Unauthorized from /locked"),
            ("/locked", [*credentials, "--password=wrong"], "HTTP 401 Unauthorized from /locked"),
            ("/denied", [], "HTTP 403 Forbidden from /denied"),
            ("/nginx_statuss", [], "HTTP 404 Not Found from /nginx_statuss"),
            ("/unavailable", [], "HTTP 503 Service Unavailable from /unavailable"),
            ("/odd", [], "HTTP 599 from /odd"),
            ("/pages/index.html", [], "HTTP 200 OK but not a stub status page from /pages/index.html"),
            ("/moved", [], "HTTP 302 Found from /moved; redirects are followed with --follow-redirects"),
            ("/moved", ["--follow-redirects"], "HTTP 200 OK but not a stub status page from /moved, after 1 redirect"),
        ]
        for path, args, why in cases:
            with self.subTest(path=path, args=args):
                self.assertResult(self.check(path, *args), PARSE_FAILURE, 3)
                self.assertResult(self.check(path, "--explain", *args),
                                  PARSE_FAILURE.replace(".\n", f". ({why})\n"), 3)

    def test_a_page_that_parses_is_judged_whatever_its_way(self):
        # Behind authentication, or behind a redirect followed: no
        # explanation when all is OK.
        result = self.check("/locked", "--explain", "--username", "monitor", "--password=right",
                            "--auth_method", "basic")
        self.assertEqual((result.stderr, result.returncode), ("", 0))
        self.assertTrue(result.stdout.startswith(f"OK - {SUMMARY} | active_connections="), result.stdout)
        self.assertResult(self.check("/status_moved", "--explain", "--follow-redirects"), NO_RANGES, 0)


class Help(unittest.TestCase):
    def test_listed_after_last_check(self):
        result = run([CHECK, "--help"], timeout=30)
        self.assertEqual((result.stderr, result.returncode), ("", 0))
        options = re.findall(r"^  (-\S+|--\S+)", result.stdout, re.M)
        self.assertEqual(options[options.index("--last-check") + 1], "--explain")


class ExplainRates(unittest.TestCase):
    """Rates on the status line, from a peer serving known pages."""

    @staticmethod
    def page(accepts, handled, requests):
        return (f"Active connections: 4 \nserver accepts handled requests\n {accepts} {handled} {requests} \n"
                "Reading: 0 Writing: 1 Waiting: 3 \n")

    def check(self, pages, *args):
        with PeerServer("sequence", pages=pages) as peer:
            return run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), "--rates", "1", "--explain", *args],
                       timeout=60)

    def test_a_rate_that_broke_its_range(self):
        result = self.check([self.page(10, 10, 25), self.page(210, 210, 1025)],
                            "--critx", "requests_per_second=100", "--warnx", "active_connections=1")
        self.assertEqual((result.stderr, result.returncode), ("", 2))
        self.assertRegex(result.stdout.split("\n")[0],
                         "^CRITICAL - " + re.escape(SUMMARY) +
                         r" CRITICAL: requests_per_second \d+(\.\d+)? \(critical 100\); "
                         r"WARNING: active_connections 4 \(warning 1\) \| ")

    def test_counters_that_went_back(self):
        result = self.check([self.page(10, 10, 25), self.page(5, 5, 5)], "--critx", "requests=1")
        self.assertEqual((result.stderr, result.returncode), ("", 3))
        self.assertTrue(result.stdout.startswith(
            "UNKNOWN - " + SUMMARY + " UNKNOWN: no rates, NGINX counters went back (restarted?); "
            "CRITICAL: requests 5 (critical 1) | "), result.stdout)


if __name__ == "__main__":
    unittest.main()
