"""The run-time alarm and exit() never both write a report: one holds the
other off with the lock, whatever the order. Linux only: it watches the
probe's threads through /proc."""

import os
import platform
import subprocess
import threading
import time
import unittest

from tests.alarm.test_alarm import ENV, PROBE

# System call numbers of write, futex and rt_sigtimedwait (what sigwait
# waits in), by machine.
SYSCALLS = {"x86_64": (1, 202, 128), "aarch64": (64, 98, 137)}


def thread_syscalls(pid):
    """{thread id: number of the system call it is blocked in, or None
    while it runs}, read from /proc; empty once the process is gone."""
    calls = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return calls
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall", encoding="ascii") as f:
                first = f.read().split()[0]
        except (OSError, IndexError):
            continue
        calls[int(tid)] = int(first) if first.lstrip("-").isdigit() else None
    return calls


class AlarmAgainstExit(unittest.TestCase):
    @unittest.skipUnless(platform.machine() in SYSCALLS and os.path.exists("/proc/self/task"),
                         "needs /proc and the system call numbers of this machine")
    def test_alarm_while_exit_writes_waits_for_it(self):
        # A report larger than the pipe that nobody reads yet holds the
        # first writer inside write(2) for as long as the test likes. The
        # alarm (or exit(), if the probe started slowly) comes while it is
        # held: the other one must wait on the lock, not write a second
        # report. The test reads the pipe only once both threads are
        # blocked, the alarm taken; nothing depends on timing.
        write, futex, sigwait = SYSCALLS[platform.machine()]
        pad = "x" * 100_000
        steps = ["critical", f"long=OK - {pad}", f"long=CRITICAL - {pad}", "set=1:raced"]
        details = f"CRITICAL - {pad}\nOK - {pad}\n"
        reports = {2: "CRITICAL - \n" + details, 3: "UNKNOWN - raced\n" + details}
        proc = subprocess.Popen([PROBE, *steps], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=ENV)
        try:
            deadline = time.monotonic() + 60
            blocked, previous = {}, None
            while time.monotonic() < deadline and proc.poll() is None:
                calls = thread_syscalls(proc.pid)
                others = [call for tid, call in calls.items() if tid != proc.pid]
                held = (calls.get(proc.pid) in (write, futex) and sigwait not in calls.values()
                        and any(call in (write, futex) for call in others))
                if held and calls == previous:  # the same on two looks in a row
                    blocked = calls
                    break
                previous = calls if held else None
                time.sleep(0.02)
            self.assertTrue(blocked, "the probe ended or never blocked: "
                                     f"{thread_syscalls(proc.pid)} exit status {proc.poll()}")
            writers = [tid for tid, call in blocked.items() if call == write]
            self.assertEqual(len(writers), 1, f"threads in write: {writers}, all: {blocked}")
        finally:
            # Read both pipes at once, so that neither can hold the probe.
            errors = []
            reader = threading.Thread(target=lambda: errors.append(proc.stderr.read()))
            reader.start()
            stdout = proc.stdout.read()
            reader.join()
            proc.wait(30)
        self.assertEqual(errors, [b""])
        self.assertIn(proc.returncode, reports)
        self.assertEqual(stdout.decode(), reports[proc.returncode])


if __name__ == "__main__":
    unittest.main()
