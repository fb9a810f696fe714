"""check_apache_status (examples/apache_status), the check of Apache's
server-status?auto page, against NGINX serving such pages over HTTPS with
a certificate of a private CA."""

import os
import re
import unittest

from tests.e2e.nginx import NginxTestCase, TestCA
from tests.proc import build_path, run

CHECK = build_path("examples", "check_apache_status")

# What mod_status writes with ?auto, abridged; CR LF as some proxies make it.
PAGE = ("localhost\nServerVersion: Apache/2.4.57 (Debian)\nTotal Accesses: 1234\nTotal kBytes: 56\n"
        "Uptime: 100000\nReqPerSec: .01234\nBytesPerSec: 5.7344\nBusyWorkers: 3\r\nIdleWorkers: 47\r\n"
        "Scoreboard: _W_K__..\n")


def answer(body):
    """An NGINX return directive that sends `body` as it is."""
    escaped = body.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace('"', '\\"')
    return f'return 200 "{escaped}";'


def location(path, body):
    return f"location = {path} {{ {answer(body)} }}\n"


class ApacheStatus(NginxTestCase):
    SSL = True
    # The check's default path carries ?auto, as Apache wants it for this
    # form; without it Apache sends HTML.
    SERVER_BODY = (
        "location = /server-status {\n"
        f"    if ($args = auto) {{ {answer(PAGE)} }}\n"
        '    return 200 "<html>"; }\n'
        + location("/idle-gone", PAGE.replace("IdleWorkers: 47\r\n", ""))
        + location("/no-workers", PAGE.replace("BusyWorkers: 3", "BusyWorkers: 0").replace("IdleWorkers: 47", "IdleWorkers: 0"))
        + location("/forged", PAGE.replace("BusyWorkers: 3", "BusyWorkers: 3 | x=1\rOK - fake"))
        + location("/huge", PAGE.replace("BusyWorkers: 3", "BusyWorkers: 1e308"))
        + location("/huge-both", PAGE.replace("BusyWorkers: 3", "BusyWorkers: 1e308").replace("IdleWorkers: 47",
                                                                                            "IdleWorkers: 1e308")))

    @classmethod
    def setup_files(cls, nginx):
        nginx._ensure_dir()
        cls.ca = TestCA(nginx.dir)
        nginx.cert, nginx.key = cls.ca.issue("server", dns=["localhost"], ip=["127.0.0.1"])

    def check(self, *args, path=None, ca=True):
        return run([CHECK, "-H", "127.0.0.1", "--ssl", "-p", str(self.nginx.ssl_port),
                    *(["--ca-file", self.ca.cert] if ca else []), *(["--path", path] if path else []), *args],
                   timeout=60)

    def assertRun(self, result, stdout, exit_status):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, "", exit_status))

    def test_reports(self):
        def report(state, summary, ranges=(";",) * 4, states=("OK",) * 4):
            """`ranges`: "WARNING;CRITICAL" of busy, idle, rate and busy-share."""
            perf = " ".join(f"{label}={value};{r};0;{'100' if label == 'busy-share' else ''}"
                            for label, value, r in zip(["busy", "idle", "rate", "busy-share"],
                                                       ["3", "47", "0.01234", "6.0%"], ranges))
            lines = [f"{s} - {t}" for s, t in zip(states, ["Busy workers: 3", "Idle workers: 47",
                                                           "Requests per second: 0.01234", "Busy share: 6.0%"])]
            rank = ["CRITICAL", "WARNING", "OK"]
            lines.sort(key=lambda line: rank.index(line.split(" ")[0]))
            return f"{state} - {summary} | {perf}\n" + "".join(line + "\n" for line in lines)

        cases = [
            ([], report("OK", "busy is 3, idle is 47, rate is 0.01234, busy-share is 6.0%"), 0),
            # Low idle is bad: a lower bound.
            (["--idle-warning", "50:", "--idle-critical", "10:"],
             report("WARNING", "idle is 47 (outside range 50:)", (";", "50:;10:", ";", ";"),
                    ("OK", "WARNING", "OK", "OK")), 1),
            (["--busy-critical", "@0:5", "-w", "5"],
             report("CRITICAL", "busy is 3 (inside range 0:5)", ("5;@0:5", "5;", "5;", "5;"),
                    ("CRITICAL", "WARNING", "OK", "WARNING")), 2),
            (["--busy-share-warning", "5", "--rate-critical", "0.01"],
             report("CRITICAL", "rate is 0.01234 (outside range 0.01)", (";", ";", ";0.01", "5;"),
                    ("OK", "OK", "CRITICAL", "WARNING")), 2),
        ]
        for args, stdout, exit_status in cases:
            with self.subTest(args=args):
                self.assertRun(self.check(*args), stdout, exit_status)

    def test_the_private_ca_is_what_makes_the_certificate_good(self):
        # Verified against the system's CAs, which do not know it.
        r = self.check("--ssl_verify", ca=False)
        self.assertRegex(r.stdout, r"^UNKNOWN - HTTP request failed: [^\n]*certificate[^\n]*\n\Z")
        self.assertEqual((r.stderr, r.returncode), ("", 3))
        other = TestCA(os.path.dirname(self.ca.cert), name="other", cn="another CA")
        r = run([CHECK, "-H", "127.0.0.1", "--ssl", "-p", str(self.nginx.ssl_port), "--ca-file", other.cert],
                timeout=60)
        self.assertRegex(r.stdout, r"^UNKNOWN - HTTP request failed: [^\n]*\n\Z")

    def test_failures_are_one_unknown_line(self):
        cases = [
            ((), "/idle-gone", "UNKNOWN - No 'IdleWorkers' in the page\n"),
            ((), "/server-status", "UNKNOWN - No 'BusyWorkers' in the page\n"),  # the HTML form
            ((), "/forged", "UNKNOWN - 'BusyWorkers' is no number: '3 \u00a6 x=1\\x0DOK - fake'\n"),
            (("--idle-warning", "5"), "/missing", "UNKNOWN - No 'BusyWorkers' in the page\n"),
            (("--idle-warning", "abc"), None, "UNKNOWN - Invalid range 'abc' in --idle-warning\n"),
            (("--busy-critical", "1 2"), None, "UNKNOWN - Invalid range '1 2' in --busy-critical\n"),
            (("-c", "5;"), None, "UNKNOWN - Invalid range '5;' in -c\n"),
        ]
        for args, path, stdout in cases:
            with self.subTest(args=args, path=path):
                self.assertRun(self.check(*args, path=path), stdout, 3)

    def test_no_workers_leave_the_share_undetermined(self):
        r = self.check("--busy-share-critical", "90", path="/no-workers")
        self.assertEqual((r.stderr, r.returncode), ("", 3))
        self.assertIn(" busy-share=U%;;90;0;100\n", r.stdout)
        self.assertIn("\nUNKNOWN - Busy share: NaN (not a number: it cannot be judged)\n", r.stdout)

    def test_the_share_of_huge_counts_does_not_overflow(self):
        for path, share in [("/huge", "100.0"), ("/huge-both", "50.0")]:
            with self.subTest(path=path):
                r = self.check("--busy-share-critical", "~:40", path=path)
                self.assertEqual((r.stderr, r.returncode), ("", 2), r.stdout)
                self.assertIn(f" busy-share={share}%;;~:40;0;100\n", r.stdout)
                self.assertIn(f"\nCRITICAL - Busy share: {share}%\n", r.stdout)


if __name__ == "__main__":
    unittest.main()
