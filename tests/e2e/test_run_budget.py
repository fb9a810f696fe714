"""No run of check_kesp_nginx_status outlives its time budget: each
request's --timeout, the --rates wait and a small margin.

What holds a run where no request's time limit reaches is a file that
blocks: here OpenSSL's configuration file (OPENSSL_CONF, read when a run
can reach TLS) is a FIFO that no one ever writes, so opening it waits
forever. The run against a real NGINX over TLS then ends with one UNKNOWN
line once its budget is spent, and --timeout 0 still means no limit."""

import os
import subprocess
import tempfile
import time
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.proc import build_path, openssl_env, run

CHECK = build_path("check_kesp_nginx_status")
MARGIN = 2  # seconds the budget adds to the requests and the wait


def budget_text(seconds):
    return (f"UNKNOWN - Run exceeded its time budget of {seconds} seconds (--timeout for each request, the "
            "--rates wait and a margin): something outside the requests held it, such as a CA, certificate or "
            "key file that blocks on read\n")


class RunBudget(NginxTestCase):
    SSL = True
    SERVER_BODY = "location = /nginx_status { stub_status; }"

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.fifo = os.path.join(folder.name, "openssl.cnf")
        os.mkfifo(self.fifo)

    def args(self, *extra):
        return [CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.ssl_port), "--ssl", "--path", "/nginx_status", *extra]

    def test_a_blocked_run_ends_when_its_budget_is_spent(self):
        cases = [
            # One request.
            (["--timeout", "1"], 1 + MARGIN),
            # Two pages, each possibly read once more, and the wait.
            (["--timeout", "1", "--rates", "2"], 4 * 1 + 2 + MARGIN),
            # One page, possibly read once more.
            (["--timeout", "2", "--last-check", "1"], 2 * 2 + MARGIN),
        ]
        for extra, budget in cases:
            with self.subTest(extra=extra):
                # The same run reads the page without the blocking file ...
                r = run(self.args(*extra), env=openssl_env(None))
                self.assertTrue(r.stdout.startswith("OK - NGINX statistics."), r.stdout)
                # ... and ends with its budget when the file holds it.
                r = run(self.args(*extra), timeout=budget + 30, env=openssl_env(self.fifo))
                self.assertEqual((r.stdout, r.stderr, r.returncode), (budget_text(budget), "", 3))
                self.assertGreaterEqual(r.elapsed, budget - 0.1)
                self.assertLess(r.elapsed, budget + 5)

    def test_timeout_0_arms_no_limit(self):
        # Held well past the budget a --timeout of 1 would have, and still
        # waiting on the file.
        proc = subprocess.Popen(self.args("--timeout", "0"), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=openssl_env(self.fifo))
        try:
            time.sleep(1 + MARGIN + 2)
            self.assertIsNone(proc.poll())
        finally:
            proc.kill()
            out, err = proc.communicate()
        self.assertEqual((out, err), (b"", b""))


if __name__ == "__main__":
    unittest.main()
