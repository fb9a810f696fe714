"""check_fpm_json (examples/fpm_json), the PHP-FPM pool check on the JSON
status page, against NGINX serving such pages."""

import json
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.proc import build_path, run

CHECK = build_path("examples", "check_fpm_json")

POOL = {"pool": "www", "process manager": "dynamic", "start time": 1704103200, "start since": 3600,
        "accepted conn": 12073, "listen queue": 0, "max listen queue": 1, "listen queue len": 128,
        "idle processes": 3, "active processes": 1, "total processes": 4, "max active processes": 2,
        "max children reached": 0, "slow requests": 0}

NAMES = ["accepted conn", "listen queue", "max listen queue", "idle processes", "active processes",
         "total processes", "max children reached", "active percent"]
VALUES = ["12073", "0", "1", "3", "1", "4", "0", "25.0%"]


def report(states=None, ranges=None, summary=None):
    """The report of POOL: `states` and `ranges` map a metric's index to its
    state and its (warning, critical) ranges; the summary is the values
    when all are OK."""
    states, ranges = states or {}, ranges or {}
    rank = ["OK", "WARNING", "CRITICAL"]
    worst = max(states.values(), key=rank.index, default="OK")
    if summary is None:
        summary = ", ".join(f"{n} is {v}" for n, v in zip(NAMES, VALUES))
    perf = " ".join(f"'{n}'={v};{ranges.get(i, ('', ''))[0]};{ranges.get(i, ('', ''))[1]};0;{'100' if i == 7 else ''}"
                    for i, (n, v) in enumerate(zip(NAMES, VALUES)))
    lines = sorted(((states.get(i, "OK"), n + ": " + v) for i, (n, v) in enumerate(zip(NAMES, VALUES))),
                   key=lambda l: -rank.index(l[0]))
    return f"{worst} - {summary} | {perf}\n" + "".join(f"{s} - {l}\n" for s, l in lines)


def page(**changes):
    """POOL as JSON with fields changed (None removes one); '_' in a name is a blank."""
    pool = dict(POOL)
    for name, value in changes.items():
        if value is None:
            pool.pop(name.replace("_", " "))
        else:
            pool[name.replace("_", " ")] = value
    return json.dumps(pool)


def location(path, body):
    """An NGINX location that serves `body` as JSON (single-quoted text)."""
    escaped = body.replace("\\", "\\\\").replace("'", "\\'")
    return f"location = {path} {{ default_type application/json; return 200 '{escaped}'; }}\n"


class PoolStatus(NginxTestCase):
    # /status is JSON only for ?json, the check's default path, as PHP-FPM
    # serves it; without the query it is the plain-text page.
    SERVER_BODY = (
        "location = /status { default_type application/json;\n"
        f"    if ($args = json) {{ return 200 '{page()}'; }}\n"
        '    return 200 "pool: www\\n"; }\n'
        + location("/busy", page(active_processes=4, idle_processes=0))
        + location("/idle", page(active_processes=0, total_processes=0))
        + location("/huge", page(active_processes=1e308, total_processes=1e308))
        + location("/partial", page(listen_queue=None))
        + location("/text", page(accepted_conn="12073"))
        + location("/forged", page(accepted_conn="1\nOK - fake | x=1"))
        + location("/array", "[" + page() + "]")
        + location("/truncated", page()[:-20]))

    def check(self, *args, path=None):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), *(["--path", path] if path else []),
                    *args], timeout=60)

    def assertRun(self, result, stdout, exit_status):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, "", exit_status))

    def test_reports(self):
        cases = [
            ([], report(), 0),
            # A counter's own ranges; -w and -c for the others.
            (["--listen-queue-critical", "0:0", "--max-listen-queue-warning", "0"],
             report({2: "WARNING"}, {1: ("", "0:0"), 2: ("0", "")}, "max listen queue is 1 (outside range 0)"), 1),
            (["-w", "2", "--accepted-conn-warning", "20000", "--active-percent-warning", "20"],
             report({3: "WARNING", 5: "WARNING", 7: "WARNING"},
                    {0: ("20000", ""), **{i: ("2", "") for i in range(1, 7)}, 7: ("20", "")},
                    "idle processes is 3 (outside range 2), total processes is 4 (outside range 2), "
                    "active percent is 25.0% (outside range 20)"), 1),
            # The summary names the worst only.
            (["-c", "0:20", "--idle-processes-warning", "@2:3"],
             report({0: "CRITICAL", 3: "WARNING", 7: "CRITICAL"},
                    {**{i: ("", "0:20") for i in range(8)}, 3: ("@2:3", "0:20")},
                    "accepted conn is 12073 (outside range 0:20), active percent is 25.0% (outside range 0:20)"), 2),
        ]
        for args, stdout, exit_status in cases:
            with self.subTest(args=args):
                self.assertRun(self.check(*args), stdout, exit_status)

    def test_ranges_that_cannot_be_read_end_the_run(self):
        cases = [
            (["--busy-critical", "abc"], None),  # no such option: a usage error
            (["--listen-queue-critical", "abc"], "UNKNOWN - Invalid range 'abc' in --listen-queue-critical\n"),
            (["--active-percent-warning", "5;"], "UNKNOWN - Invalid range '5;' in --active-percent-warning\n"),
            (["--accepted-conn-warning", "20:10"], "UNKNOWN - Invalid range '20:10' in --accepted-conn-warning\n"),
            (["-w", "1 2"], "UNKNOWN - Invalid range '1 2' in -w\n"),
            (["-c", "1\n2"], "UNKNOWN - Invalid range '1\\x0A2' in -c\n"),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                r = self.check(*args)
                if stdout is None:
                    self.assertEqual((r.stdout, r.returncode), ("", 2))
                    self.assertIn("unrecognized arguments: --busy-critical", r.stderr)
                else:
                    self.assertRun(r, stdout, 3)

    def test_active_share(self):
        r = self.check("--active-percent-critical", "90", path="/busy")
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("'active percent'=100.0%;;90;0;100", r.stdout)
        self.assertTrue(r.stdout.startswith("CRITICAL - active percent is 100.0% (outside range 90) | "), r.stdout)
        # Counts beyond what 100 times them can hold: the share still is.
        r = self.check("--active-percent-critical", "90", path="/huge")
        self.assertEqual(r.returncode, 2, r.stdout)
        self.assertIn("'active percent'=100.0%;;90;0;100", r.stdout)
        # No process at all: the share is not determined, and cannot be
        # judged; the summary says so.
        r = self.check("--active-percent-critical", "50", path="/idle")
        self.assertEqual(r.returncode, 3, r.stdout)
        self.assertIn("'active percent'=U%;;50;0;100", r.stdout)
        self.assertTrue(r.stdout.startswith(
            "UNKNOWN - active percent is NaN (not a number: it cannot be judged) | "), r.stdout)

    def test_no_pool_status_page_is_one_unknown_line(self):
        cases = [
            ("/status?x", "UNKNOWN - The page is no JSON: error near byte 1\n"),
            ("/missing", "UNKNOWN - The page is no JSON: error near byte 1\n"),
            ("/partial", "UNKNOWN - No 'listen queue' in the page\n"),
            ("/text", "UNKNOWN - 'accepted conn' is no number: \"12073\"\n"),
            ("/forged", "UNKNOWN - 'accepted conn' is no number: \"1\\nOK - fake \u00a6 x=1\"\n"),
            ("/array", "UNKNOWN - No 'accepted conn' in the page\n"),
        ]
        for path, stdout in cases:
            with self.subTest(path=path):
                self.assertRun(self.check(path=path), stdout, 3)
        r = self.check(path="/truncated")
        self.assertRegex(r.stdout, r"^UNKNOWN - The page is no JSON: error near byte \d+\n\Z")


if __name__ == "__main__":
    unittest.main()
