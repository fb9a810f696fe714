"""check_fpm_pool (examples/fpm_pool), the PHP-FPM pool check on the
framework, against NGINX serving pool status pages."""

import unittest

from tests.e2e.nginx import NginxTestCase
from tests.proc import build_path, run

CHECK = build_path("examples", "check_fpm_pool")

PAGE = ("pool:                 www\nprocess manager:      dynamic\nstart time:           01/Jan/2024:10:00:00 +0000\n"
        "start since:          3600\naccepted conn:        12073\nlisten queue:         0\nmax listen queue:     1\n"
        "listen queue len:     128\nidle processes:       3\nactive processes:     1\ntotal processes:      4\n"
        "max active processes: 2\nmax children reached: 0\nslow requests:        0\n")

PERF = ("'accepted conn'=12073;{};{};0; 'listen queue'=0;{};{};0; 'max listen queue'=1;{};{};0; "
        "'idle processes'=3;{};{};0; 'active processes'=1;{};{};0; 'total processes'=4;{};{};0; "
        "'max children reached'=0;{};{};0; 'active percent'=25.0%;{};{};0;100")
LINES = ["accepted conn: 12073", "listen queue: 0", "max listen queue: 1", "idle processes: 3",
         "active processes: 1", "total processes: 4", "max children reached: 0", "active percent: 25.0%"]


def report(states=None, ranges=None):
    """The report of PAGE: `states` and `ranges` map a line's index to its
    state and its (warning, critical) ranges."""
    states, ranges = states or {}, ranges or {}
    rank = ["OK", "WARNING", "CRITICAL"]
    worst = max(states.values(), key=rank.index, default="OK")
    perf = PERF.format(*[r for i in range(8) for r in ranges.get(i, ("", ""))])
    lines = sorted(((states.get(i, "OK"), line) for i, line in enumerate(LINES)), key=lambda l: -rank.index(l[0]))
    return f"{worst} - PHP-FPM pool www | {perf}\n" + "".join(f"{s} - {l}\n" for s, l in lines)


class PoolStatus(NginxTestCase):
    SERVER_BODY = r"""
        location = /status { default_type text/plain; return 200 "@PAGE@"; }
        location = /busy { default_type text/plain; return 200 "@BUSY@"; }
        location = /idle { default_type text/plain; return 200 "pool: www\naccepted conn: 0\nlisten queue: 0\nmax listen queue: 0\nidle processes: 0\nactive processes: 0\ntotal processes: 0\nmax children reached: 0\n"; }
        location = /partial { default_type text/plain; return 200 "pool: www\naccepted conn: 5\n"; }
        location = /garbled { default_type text/plain; return 200 "pool: www\naccepted conn: many\n"; }
    """.replace("@PAGE@", PAGE.replace("\n", "\\n")).replace(
        "@BUSY@", PAGE.replace("\n", "\\n").replace("active processes:     1", "active processes:     4"))

    def check(self, path, *args):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), "--path", path, *args], timeout=60)

    def test_reports(self):
        cases = [
            ([], report(), 0),
            # A field's own ranges; -w and -c for the others.
            (["--listen-queue-critical", "0:0", "--max-listen-queue-warning", "0"],
             report({2: "WARNING"}, {1: ("", "0:0"), 2: ("0", "")}), 1),
            (["-w", "2", "--accepted-conn-warning", "20000", "--active-percent-warning", "20"],
             report({3: "WARNING", 5: "WARNING", 7: "WARNING"},
                    {0: ("20000", ""), **{i: ("2", "") for i in (1, 2, 3, 4, 5, 6)}, 7: ("20", "")}), 1),
            (["--active-percent-critical", "~:25"], report(ranges={7: ("", "~:25")}), 0),
        ]
        for args, stdout, exit_status in cases:
            with self.subTest(args=args):
                r = self.check("/status", *args)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (stdout, "", exit_status))

    def test_derived_percentage(self):
        r = self.check("/busy", "--active-percent-critical", "90")
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("'active percent'=100.0%;;90;0;100", r.stdout)
        self.assertIn("CRITICAL - active percent: 100.0%\n", r.stdout)
        # No process at all: the share is not determined, and cannot be
        # judged.
        r = self.check("/idle", "-c", "50")
        self.assertEqual(r.returncode, 3, r.stdout)
        self.assertIn("'active percent'=U%;;50;0;100", r.stdout)
        self.assertTrue(r.stdout.startswith("UNKNOWN - PHP-FPM pool www | "), r.stdout)
        self.assertIn("\nUNKNOWN - active percent: NaN (not a number: it cannot be judged)\n", r.stdout)

    def test_no_pool_status_page_is_unknown(self):
        cases = [
            ("/missing", "UNKNOWN - No 'pool' on the page: no PHP-FPM pool status?\n"),
            ("/partial", "UNKNOWN - No 'listen queue' on the page: no PHP-FPM pool status?\n"),
            ("/garbled", "UNKNOWN - stoll\n"),
        ]
        for path, stdout in cases:
            with self.subTest(path=path):
                r = self.check(path)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (stdout, "", 3))


if __name__ == "__main__":
    unittest.main()
