"""The framework's command line and report, seen from outside a real process."""

import unittest

from tests.proc import build_path, run

PROBE = build_path("tests", "core", "probe")
DERIVED = build_path("tests", "core", "derived_probe")


def probe(*args):
    return run([PROBE, *args])


class CommandLine(unittest.TestCase):
    def test_version_and_help_go_to_stdout(self):
        r = probe("-V")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("1.2.3\n", "", 0))
        r = probe("-h")
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        self.assertTrue(r.stdout.startswith("usage: probe [-h] [-w WARNING] [-c CRITICAL] [-V] [-v]"), r.stdout)
        lines = [l.strip() for l in r.stdout.splitlines()]
        flags = [l.split()[0].rstrip(",") for l in lines if l.startswith("-")]
        self.assertEqual(flags[:6], ["-h", "-w", "-c", "-V", "-v", "--record"])
        self.assertEqual(len(flags), len(set(flags)))

    def test_program_name_is_the_base_name(self):
        r = run([PROBE, "--bogus"])
        self.assertIn("probe: error: unrecognized arguments: --bogus", r.stderr)
        self.assertNotIn("/", r.stderr.splitlines()[0])

    def test_refused_command_lines(self):
        cases = [
            (["--bogus"], "unrecognized arguments: --bogus"),
            (["--mod", "x"], "ambiguous option: --mod could match --mode, --modest"),
            (["-n", "ten"], "argument -n/--count: invalid int value: 'ten'"),
            (["-n", "9223372036854775808"], "argument -n/--count: invalid int value"),
            (["-w"], "argument -w/--warning: expected one argument"),
            (["-w", "--verbose"], "argument -w/--warning: expected one argument"),
            (["extra"], "unrecognized arguments: extra"),
            (["--", "-v"], "unrecognized arguments: -v"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                r = probe(*argv)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertTrue(r.stderr.startswith("usage: probe "), r.stderr)
                self.assertIn("probe: error: " + message, r.stderr)

    def test_parsed_values(self):
        r = probe("--dump", "-w", "-10:10", "-w", "20", "-fv", "--count=-3", "--mode", "m", "--follow", "-c=-5:5")
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "OK - ")
        for expected in ["warning='20'", "verbose=true", "follow_redirects=true", "count=-3", "mode='m'",
                         "dump=true", "critical='-5:5'"]:
            self.assertIn(expected, lines)
        self.assertFalse(any(l.startswith(("record=", "modest=")) for l in lines), lines)

    def test_only_the_most_derived_option_set_is_installed(self):
        r = run([DERIVED, "-H", "db1", "-w", "3"])
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - host db1\n", "", 0))
        r = run([DERIVED, "-h"])
        self.assertTrue(r.stdout.startswith("usage: derived_probe [-h] [-H HOSTNAME] [-w WARNING] [-V] [--extra EXTRA]\n"),
                        r.stdout)
        r = run([DERIVED, "-c", "1"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(run([DERIVED, "--version"]).stdout, "2.0\n")


class Report(unittest.TestCase):
    def test_nothing_recorded(self):
        r = probe()
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - \n", "", 0))

    def test_worst_state_and_sorted_long_output(self):
        r = probe("--record", "0", "--record", "2", "--record", "1", "--summary", "disk usage",
                  "--long", "OK - sda", "--long", "CRITICAL - sdb", "--long", "note")
        self.assertEqual(r.stdout, "CRITICAL - disk usage\nnote\nCRITICAL - sdb\nOK - sda\n")
        self.assertEqual((r.stderr, r.returncode), ("", 2))

    def test_number_outside_the_states(self):
        r = probe("--record", "5", "--summary", "odd")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("UNKNOWN - odd\n", "", 5))

    def test_same_report_into_a_file(self):
        import os
        import subprocess
        import tempfile
        with tempfile.TemporaryFile() as f:
            rc = subprocess.run([PROBE, "--record", "1", "--long", "OK - x"], stdout=f, stderr=subprocess.PIPE).returncode
            f.seek(0)
            self.assertEqual((f.read(), rc), (b"WARNING - \nOK - x\n", 1))


if __name__ == "__main__":
    unittest.main()
