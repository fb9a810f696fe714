"""The run-time alarm seen from outside real processes: the report it
writes, the exit status and when it comes. Standard error must stay empty."""

import os
import unittest

from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, run, startup_time

PROBE = build_path("tests", "alarm", "alarm_probe")
HTTP_PROBE = build_path("tests", "alarm", "http_alarm_probe")
DEFAULT_MSG = "Plugin timeout exceeded"

# ThreadSanitizer holds a process with several threads for a second before
# it ends (atexit_sleep_ms); the elapsed times below are the framework's.
# A forked child that arms its own alarm starts a thread, which it must
# not die of (die_after_fork).
ENV = dict(os.environ, TSAN_OPTIONS=":".join(filter(None, [os.environ.get("TSAN_OPTIONS"), "atexit_sleep_ms=0",
                                                            "die_after_fork=0"])))


def probe(*steps):
    return run([PROBE, *steps], timeout=30, env=ENV)


# What a run may take beyond its own timers: a quarter second for the
# scheduler plus four times the probe's start-up, measured at the time of
# the test (several seconds under ThreadSanitizer on a loaded machine).
def late_margin(argv):
    return 0.25 + 4 * startup_time(argv, env=ENV)


class AlarmFalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.margin = late_margin([PROBE])

    def test_report_of_the_alarm(self):
        cases = [
            # name, steps, report, earliest and latest end (seconds)
            ("default message during a pause", ["set=1", "sleep=2"],
             f"UNKNOWN - {DEFAULT_MSG}\n", 0.95, 2.0),
            ("own message keeps what was collected",
             ["ok", "ok", "long=OK - disk fine", "perf=load:1.5", "set=1:check took too long", "sleep=2"],
             "UNKNOWN - check took too long | load=1.5;;;;\nOK - disk fine\n", 0.95, 2.0),
            ("re-arming replaces the pending alarm and message", ["set=1", "set=3:rearmed", "sleep=5"],
             "UNKNOWN - rearmed\n", 2.5, 4.5),
            ("UNKNOWN outranks a recorded CRITICAL", ["critical", "set=1:late", "sleep=2"],
             "UNKNOWN - late\n", 0.95, 2.0),
            # That thread does not block SIGALRM and may be the one the
            # signal is delivered to: it must still end the run with a report.
            ("thread started before the first set_timeout", ["early-thread", "set=1", "sleep=2"],
             f"UNKNOWN - {DEFAULT_MSG}\n", 0.95, 2.0),
        ]
        for name, steps, report, earliest, latest in cases:
            with self.subTest(name):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (report, "", 3))
                self.assertGreaterEqual(r.elapsed, earliest)
                self.assertLess(r.elapsed, latest + self.margin)

    def test_alarm_and_exit_at_the_same_moment_write_one_report(self):
        # exit() comes within a few milliseconds of the alarm, before or
        # after it: exactly one of the two complete reports is written.
        collected = ["critical", "long=OK - a", "long=CRITICAL - b", "perf=x:1"]
        by_exit = "CRITICAL -  | x=1.0;;;;\nCRITICAL - b\nOK - a\n"
        by_alarm = "UNKNOWN - raced | x=1.0;;;;\nCRITICAL - b\nOK - a\n"
        for pause in [f"{0.99 + i * 0.0025:.4f}" for i in range(8)]:
            with self.subTest(pause=pause):
                r = probe(*collected, "set=1:raced", "sleep=" + pause)
                self.assertEqual(r.stderr, "")
                self.assertIn((r.stdout, r.returncode), [(by_exit, 2), (by_alarm, 3)])


class AlarmDoesNotFall(unittest.TestCase):
    def test_normal_report_when_no_alarm_is_pending(self):
        cases = [
            # Each pause outlasts the alarm that was armed and then cancelled.
            ("clear_timeout cancels", ["ok", "long=OK - a", "set=1", "clear", "sleep=2"]),
            ("set_timeout(0) cancels", ["ok", "long=OK - a", "set=1", "set=0", "sleep=2"]),
            ("a plugin that ends takes its alarm along", ["ok", "long=OK - a", "scoped-set=1", "sleep=2"]),
            ("a late SIGALRM after clear_timeout is ignored",
             ["ok", "long=OK - a", "set=30", "clear", "raise", "sleep=0.3"]),
        ]
        for name, steps in cases:
            with self.subTest(name):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode), ("OK - \nOK - a\n", "", 0))

    def test_state_left_by_set_and_clear(self):
        # "left" is the plugin's alarm timer, "own" the process's alarm(2),
        # which a check may use itself and which the plugin leaves alone.
        # SIGALRM is never blocked in the main flow.
        cases = [
            ("clear_timeout without set_timeout does nothing", ["own-alarm=30", "clear", "probe"],
             f"timeout_set=0 blocked=0 handler=default left=0 own=30 msg={DEFAULT_MSG}"),
            ("set_timeout arms", ["set=30:mine", "probe"],
             "timeout_set=1 blocked=0 handler=set left=30 own=0 msg=mine"),
            ("set_timeout(0) cancels, stays set, installs", ["own-alarm=30", "set=20", "set=0:mine", "probe"],
             "timeout_set=1 blocked=0 handler=set left=0 own=30 msg=mine"),
            ("clear_timeout keeps handler and message", ["set=30:mine", "clear", "probe"],
             "timeout_set=0 blocked=0 handler=set left=0 own=0 msg=mine"),
            ("a second clear_timeout does nothing", ["set=30:mine", "clear", "own-alarm=30", "clear", "probe"],
             "timeout_set=0 blocked=0 handler=set left=0 own=30 msg=mine"),
        ]
        for name, steps, state in cases:
            with self.subTest(name):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (f"OK - \n{state}\n", "", 0))


class ChildProcesses(unittest.TestCase):
    def test_programs_started_by_the_check_get_sigalrm_as_usual(self):
        # The shell sends itself SIGALRM and dies of it, unless the signal
        # is blocked or ignored for it.
        for how in ["spawn", "fork-exec", "popen", "system"]:
            for steps in (["set=30"], ["set=30", "clear"], ["set=0"], []):
                with self.subTest(how=how, steps=steps):
                    r = probe(*steps, f"child={how}")
                    self.assertEqual((r.stdout, r.stderr, r.returncode), (f"OK - \n{how}: signal 14\n", "", 0))

    def test_alarm_falls_with_a_child_started(self):
        r = probe("set=1", "child=fork-exec", "sleep=3")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         (f"UNKNOWN - {DEFAULT_MSG}\nfork-exec: signal 14\n", "", 3))
        self.assertLess(r.elapsed, 1 + late_margin([PROBE]))

    def test_forked_child(self):
        cases = [
            # name, steps, the reports of child and parent in the order
            # written, the parent's exit status
            ("arms an alarm of its own", ["set=30", "fork", "set=1:in the child", "sleep=5"],
             "UNKNOWN - in the child\nOK - \nchild: exit 3\n", 0),
            ("starts with SIGALRM unblocked and default, and no alarm pending", ["set=30:mine", "fork", "probe"],
             "OK - \ntimeout_set=1 blocked=0 handler=default left=0 own=0 msg=mine\nOK - \nchild: exit 0\n", 0),
            # The parent's alarm falls while it waits; the child, without
            # one, ends after its pause.
            ("is not ended by the parent's alarm", ["set=1", "fork", "sleep=2"],
             f"UNKNOWN - {DEFAULT_MSG}\nOK - \n", 3),
        ]
        for name, steps, reports, returncode in cases:
            with self.subTest(name):
                r = probe(*steps)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (reports, "", returncode))
                self.assertLess(r.elapsed, 4)


class AlarmDuringRequest(unittest.TestCase):
    def test_alarm_while_the_server_never_answers(self):
        margin = late_margin([HTTP_PROBE, "--version"])
        with PeerServer("silent", max_seconds=30) as peer:
            r = run([HTTP_PROBE, "-H", "127.0.0.1", "-p", str(peer.port), "--timeout", "30", "--alarm", "1"],
                    timeout=30, env=ENV)
            self.assertEqual(len(peer.requests), 1)
        self.assertNotIn("HTTP request failed: ", r.stdout)
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("UNKNOWN - alarm during request\n", "", 3))
        self.assertGreaterEqual(r.elapsed, 0.95)
        self.assertLess(r.elapsed, 1 + margin)


if __name__ == "__main__":
    unittest.main()
