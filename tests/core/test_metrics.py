"""Range options, refused ranges and the summary made of the metrics, seen
from outside a real process: what it prints, its exit status, and nothing
on standard error."""

import unittest

from tests.proc import build_path, run

PROBE = build_path("tests", "core", "metric_probe")


def probe(*args):
    return run([PROBE, *args])


class RefusedRanges(unittest.TestCase):
    def assert_refused(self, argv, report):
        r = probe(*argv)
        self.assertEqual((r.stdout, r.stderr, r.returncode), (report, "", 3), argv)

    def test_range_options_are_checked_when_parsed(self):
        # Each form that never alerts, or would split the performance data,
        # ends the run before anything is measured; the option is named by
        # its full long flag, however it was written.
        cases = [
            (["--busy-critical", "abc"], "abc", "--busy-critical"),
            (["--busy-warning=5;"], "5;", "--busy-warning"),
            (["--idle-w", "1 2"], "1 2", "--idle-warning"),
            (["--idle-critical", "10:5"], "10:5", "--idle-critical"),
            (["--busy-warning", "@10"], "@10", "--busy-warning"),
            (["--busy-warning", "1e2"], "1e2", "--busy-warning"),
            (["-r", "None"], "None", "--range"),
            (["-r-5:-10"], "-5:-10", "--range"),
            # A range option is refused even when no metric would use it.
            (["--metric", "busy=1", "--own", "busy=1,2", "--idle-critical", "x"], "x", "--idle-critical"),
        ]
        for argv, text, option in cases:
            with self.subTest(argv=argv):
                self.assert_refused(argv, f"UNKNOWN - Invalid range '{text}' in {option}\n")

    def test_the_first_bad_range_option_is_named(self):
        self.assert_refused(["--idle-critical", "y", "--busy-warning", "x"],
                            "UNKNOWN - Invalid range 'x' in --busy-warning\n")

    def test_controls_in_a_refused_range_are_escaped(self):
        # The refused text cannot start a report line of its own.
        self.assert_refused(["--busy-warning", "5\nOK - fake"],
                            "UNKNOWN - Invalid range '5\\x0AOK - fake' in --busy-warning\n")
        self.assert_refused(["-w", "1\r|x=1", "--metric", "a=1"],
                            "UNKNOWN - Invalid range '1\\x0D|x=1' in -w\n".replace("|", "\u00a6"))

    def test_good_and_empty_range_options_pass(self):
        for value in ["5", "5:", "~:5", "-5:5", "@1.5:2.5", "0", ""]:
            with self.subTest(value=value):
                r = probe("--busy-warning", value, "-r", value)
                self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - \n", "", 0))

    def test_add_metric_refuses_the_ranges_it_would_judge_by(self):
        cases = [
            (["-w", "abc"], "'abc' in -w"),
            (["-c", "20:10"], "'20:10' in -c"),
            (["--warning", "5 "], "'5 ' in -w"),
            (["--own", "a=x,"], "'x' in a"),
            (["--own", "a=,1;2"], "'1;2' in a"),
        ]
        for argv, where in cases:
            with self.subTest(argv=argv):
                self.assert_refused([*argv, "--metric", "a=1"], f"UNKNOWN - Invalid range {where}\n")

    def test_only_a_range_that_would_be_used_is_refused(self):
        # A metric's own range, or its option, hides a bad -w or -c.
        for argv in (["-w", "abc", "--own", "a=5,"], ["-c", "abc", "--busy-critical", "5"]):
            with self.subTest(argv=argv):
                label = "busy" if "--busy-critical" in argv else "a"
                r = probe(*argv, "--metric", f"{label}=1")
                self.assertEqual((r.stderr, r.returncode), ("", 0))
                self.assertTrue(r.stdout.startswith(f"OK - {label} is 1 | {label}=1;"), r.stdout)

    def test_a_refused_metric_records_nothing_and_keeps_what_came_before(self):
        r = probe("--metric", "a=1", "--own", "b=,x", "--metric", "b=2", "--metric", "c=3")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         ("UNKNOWN - Invalid range 'x' in b | a=1;;;;\nOK - 1\n", "", 3))


class Summary(unittest.TestCase):
    def assert_report(self, argv, report, status):
        r = probe(*argv)
        self.assertEqual((r.stdout, r.stderr, r.returncode), (report, "", status), argv)

    def test_the_summary_names_what_is_wrong(self):
        self.assert_report(["-c", "0:20", "--metric", "requests=25"],
                           "CRITICAL - requests is 25 (outside range 0:20) | requests=25;;0:20;;\n"
                           "CRITICAL - 25\n", 2)

    def test_the_summary_names_each_metric_in_the_worst_state_only(self):
        self.assert_report(["-w", "1", "-c", "3", "--metric", "a=2", "--metric", "b=5s", "--metric", "c=4.5"],
                           "CRITICAL - b is 5s (outside range 3), c is 4.5 (outside range 3)"
                           " | a=2;1;3;; b=5s;1;3;; c=4.5;1;3;;\nCRITICAL - 5s\nCRITICAL - 4.5\nWARNING - 2\n", 2)

    def test_each_form_of_range_in_the_summary(self):
        cases = [
            ("10:", "5", "(outside range 10:)"),
            ("~:1", "5", "(outside range ~:1)"),
            ("-1:1", "5", "(outside range -1:1)"),
            ("@1:9", "5", "(inside range 1:9)"),
        ]
        for range_text, value, shown in cases:
            with self.subTest(range=range_text):
                r = probe("--busy-warning", range_text, "--metric", f"busy={value}")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout.splitlines()[0],
                                 f"WARNING - busy is {value} {shown} | busy={value};{range_text};;;")

    def test_all_ok_lists_the_values(self):
        self.assert_report(["--metric", "busy=3", "--metric", "idle=12", "--idle-warning", "5:"],
                           "OK - busy is 3, idle is 12 | busy=3;;;; idle=12;5:;;;\nOK - 3\nOK - 12\n", 0)

    def test_per_metric_options_come_before_w_and_c(self):
        self.assert_report(["-c", "100", "--busy-critical", "10", "--metric", "busy=25", "--metric", "idle=25"],
                           "CRITICAL - busy is 25 (outside range 10) | busy=25;;10;; idle=25;;100;;\n"
                           "CRITICAL - 25\nOK - 25\n", 2)

    def test_a_summary_the_check_sets_wins(self):
        for summary in ["disk usage", ""]:
            with self.subTest(summary=summary):
                self.assert_report(["--summary", summary, "-c", "1", "--metric", "a=5"],
                                   f"CRITICAL - {summary} | a=5;;1;;\nCRITICAL - 5\n", 2)

    def test_without_metrics_the_summary_stays_empty(self):
        self.assert_report(["--long", "OK - x"], "OK - \nOK - x\n", 0)


class Forgery(unittest.TestCase):
    def test_no_text_becomes_performance_data_or_a_line_of_its_own(self):
        r = probe("--summary", "db|x=1 down\nOK - fake", "--long", "a|b\r\nc\u2028d", "--long", "e\x0bf\x85g")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         ("OK - db\u00a6x=1 down OK - fake\na\u00a6b  c d\ne f g\n", "", 0))

    def test_labels_and_units_that_would_forge_the_report_end_the_run(self):
        # Refused by the performance data, as an empty label is: the
        # exception becomes one UNKNOWN line.
        for metric in ["a|b=1", "a\tb=1", "x=1]", "x=1\\", "x=1s|"]:
            with self.subTest(metric=metric):
                r = probe("--metric", metric)
                self.assertEqual((r.stderr, r.returncode), ("", 3))
                self.assertEqual(len(r.stdout.splitlines()), 1, r.stdout)
                self.assertTrue(r.stdout.startswith("UNKNOWN - performance data "), r.stdout)
                self.assertEqual(r.stdout.count("|"), 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
