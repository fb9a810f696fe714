"""How a run ends: exit() and finish() with what the check wrote itself,
and the report of an exception that leaves the check."""

import os
import shutil
import tempfile
import unittest

from tests.proc import build_path, run

PROBE = build_path("tests", "core", "ending_probe")


def probe(*steps, timeout=60):
    # Standard output is a pipe, as under every scheduler.
    return run([PROBE, *steps], timeout=timeout)


class Exceptions(unittest.TestCase):
    def test_an_uncaught_exception_ends_with_the_report(self):
        collected = "UNKNOWN - {} | answer=42;;;0;\nOK - Answer: 42\n"
        cases = [
            (["throw=runtime"], "UNKNOWN - disk on fire\n"),
            (["summary=busy", "metric=42", "throw=runtime"], collected.format("disk on fire")),
            (["metric=42", "throw=lines"], collected.format("first second  third")),
            (["metric=42", "throw=other"], collected.format("unknown error")),
            (["metric=42", "throw=thread"], collected.format("disk on fire")),
            (["metric=42", "throw=noexcept"], collected.format("disk on fire")),
            # The framework's own error for a programming slip.
            (["metric=42", "option=-w"], collected.format("conflicting option string: -w")),
        ]
        for steps, stdout in cases:
            with self.subTest(steps=steps):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (stdout, "", 3))

    def test_what_the_check_wrote_comes_before_the_report(self):
        # Also with std::cout buffering on its own, apart from stdio.
        for sync in [[], ["unsync"]]:
            with self.subTest(sync=sync):
                r = probe(*sync, "cout=from cout\n", "clog=from clog\n", "printf=from printf\n", "throw=runtime")
                self.assertEqual((r.stdout, r.stderr, r.returncode),
                                 ("from cout\nfrom printf\nUNKNOWN - disk on fire\n", "from clog\n", 3))

    def test_an_alarm_racing_an_exception_gives_one_report(self):
        # The exception comes about when the alarm falls: whichever takes
        # the plugin's lock first writes the only report.
        for pause in ["0.98", "1.0", "1.02"]:
            with self.subTest(pause=pause):
                r = probe("metric=42", "timeout=1", f"sleep={pause}", "throw=runtime")
                self.assertIn(r.stdout, ["UNKNOWN - disk on fire | answer=42;;;0;\nOK - Answer: 42\n",
                                         "UNKNOWN - Plugin timeout exceeded | answer=42;;;0;\nOK - Answer: 42\n"])
                self.assertEqual((r.stderr, r.returncode), ("", 3))

    def test_after_the_report_an_exception_adds_nothing(self):
        r = probe("metric=42", "finish", "throw=runtime")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - answer is 42 | answer=42;;;0;\nOK - Answer: 42\n", "", 0))


class Ending(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kesp-ending-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def read(self, name):
        with open(os.path.join(self.tmp, name)) as f:
            return f.read()

    def test_exit_flushes_the_standard_streams_into_a_pipe(self):
        # Unsynchronised, std::cout and std::clog hold what they were given
        # in buffers of their own, which must reach the pipe before the
        # report all the same.
        for sync in [[], ["unsync"]]:
            for end in ["exit", "finish"]:
                with self.subTest(sync=sync, end=end):
                    r = probe(*sync, "cout=from cout\n", "clog=from clog\n", "printf=from printf\n", "summary=done",
                              end)
                    self.assertEqual((r.stdout, r.stderr, r.returncode),
                                     ("from cout\nfrom printf\nOK - done\n", "from clog\n", 0))

    def test_exit_flushes_a_c_stream_left_open(self):
        path = os.path.join(self.tmp, "c.txt")
        r = probe(f"cfile={path}", "summary=done", "exit")
        self.assertEqual((r.stdout, r.returncode), ("OK - done\n", 0))
        self.assertEqual(self.read("c.txt"), "written before exit\n")

    def test_finish_lets_destructors_close_files(self):
        path = os.path.join(self.tmp, "cpp.txt")
        r = probe(f"file={path}", "metric=7")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - answer is 7 | answer=7;;;0;\nOK - Answer: 7\n", "", 0))
        self.assertEqual(self.read("cpp.txt"), "written before finish\n")

    def test_one_report_whatever_follows_finish(self):
        # finish() cancels the alarm: the pause outlasts it, and nothing
        # but the first report is written; a second finish or exit() gives
        # the same status.
        for steps in [["metric=-1", "timeout=1", "finish", "sleep=1.5"], ["metric=-1", "finish", "exit"],
                      ["metric=-1", "finish", "summary=later", "metric=5"]]:
            with self.subTest(steps=steps):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode),
                                 ("OK - answer is -1 | answer=-1;;;0;\nOK - Answer: -1\n", "", 0))


if __name__ == "__main__":
    unittest.main()
