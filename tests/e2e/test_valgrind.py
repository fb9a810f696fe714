"""check_kesp_nginx_status under valgrind's memcheck: no memory error and
no leak on success (also with --rates), on a page that does not parse and
on failed requests.

The framework ends the process with _exit once the report is written, so
what main and libcurl still hold is reachable then by design: only
definitely, indirectly and possibly lost blocks count as errors. One
suppression: the thread-local block of the run-time alarm's watcher
thread, which the check starts for its time budget and which lives until
_exit; glibc points one entry into that block, which memcheck counts as
possibly lost. Sanitizer builds are skipped: valgrind cannot run
AddressSanitizer's instrumented code."""

import glob
import os
import re
import shutil
import tempfile
import unittest

from tests.e2e.nginx import NginxTestCase, free_port
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_hostile import FAILED, OK_REPORT, PARSE_FAILURE, sanitizer_build
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
HOST = "127.0.0.1"
VALGRIND = shutil.which("valgrind")
# Exit status 1 is memcheck's alone here: the check's cases below end with 0 or 3.
MEMCHECK = ["--error-exitcode=1", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect,possible",
            "--show-leak-kinds=definite,indirect,possible", "--num-callers=30"]
# The alarm watcher's thread-local storage, allocated by pthread_create for
# the framework's watcher alone (kespplugin::detail::arm_alarm, by its
# mangled name as suppressions match it) and held until _exit.
WATCHER_TLS = """{
   alarm-watcher-thread-local-storage
   Memcheck:Leak
   match-leak-kinds: possible
   fun:calloc
   ...
   fun:_dl_allocate_tls
   ...
   fun:pthread_create*
   ...
   fun:_ZN10kespplugin6detail9arm_alarm*
}
"""
# The live page: counters vary, the shape does not.
OK_STUB = re.compile(r"^OK - NGINX statistics\. .* \| active_connections=\d+;;;; .*requests=\d+;;;;\n(OK - .*\n){7}$")


@unittest.skipIf(sanitizer_build(), "valgrind and the sanitizers do not mix")
class UnderValgrind(NginxTestCase):
    SERVER_BODY = """
        location = /nginx_status { stub_status; }
        location = /other { return 200 "not a status page"; }
    """
    SSL = True

    def memcheck(self, *args, exit_status, stdout):
        """Runs the check under memcheck; its report and exit status must be
        as without it, and the log must count no error."""
        self.assertIsNotNone(VALGRIND, "valgrind is missing: scripts/install-deps installs it")
        folder = tempfile.mkdtemp(prefix="kesp-valgrind-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "memcheck.%p.log")
        suppressions = os.path.join(folder, "watcher.supp")
        with open(suppressions, "w") as f:
            f.write(WATCHER_TLS)
        r = run([VALGRIND, *MEMCHECK, "--suppressions=" + suppressions, "--log-file=" + log, CHECK, "-H", HOST,
                 "--timeout", "10", *args], timeout=120)
        logs = glob.glob(os.path.join(folder, "memcheck.*.log"))
        text = ""
        for path in logs:
            with open(path, errors="replace") as f:
                text += f.read()
        self.assertEqual(len(logs), 1, "one process, one log")
        self.assertRegex(text, r"ERROR SUMMARY: 0 errors from 0 contexts", text)
        self.assertEqual(r.returncode, exit_status, r.stdout + text)
        self.assertRegex(r.stdout, stdout)
        self.assertEqual(r.stderr, "")

    def test_success(self):
        self.memcheck("-p", str(self.nginx.port), "--path", "/nginx_status", exit_status=0, stdout=OK_STUB)
        self.memcheck("--ssl", "-p", str(self.nginx.ssl_port), "--path", "/nginx_status", exit_status=0,
                      stdout=OK_STUB)

    def test_rates(self):
        # Two fetches with a wait between them, over TLS.
        self.memcheck("--ssl", "-p", str(self.nginx.ssl_port), "--path", "/nginx_status", "--rates", "1",
                      exit_status=0, stdout=r"^OK - .* requests=\d+;;;; requests_per_second=\d+\.\d+;;;; "
                                            r"accepts_per_second=\d+\.\d+;;;; dropped_per_second=\d+\.\d+;;;;\n"
                                            r"(OK - .*\n){10}$")

    def test_parse_failure(self):
        self.memcheck("-p", str(self.nginx.port), "--path", "/other", exit_status=3,
                      stdout="^" + re.escape(PARSE_FAILURE) + "\n$")

    def test_explained(self):
        # --explain on the status line: what broke, and why a page is none.
        self.memcheck("-p", str(self.nginx.port), "--path", "/nginx_status", "--explain", "--strict-ranges",
                      "--critx", "requests=0:0", exit_status=2,
                      stdout=r"^CRITICAL - NGINX statistics\. [^\n]* CRITICAL: requests \d+ \(critical 0:0\) \| ")
        self.memcheck("-p", str(self.nginx.port), "--path", "/other", "--explain", exit_status=3,
                      stdout="^" + re.escape(PARSE_FAILURE + " (HTTP 200 OK but not a stub status page from /other)")
                      + "\n$")

    def test_request_failures(self):
        dead = free_port()
        self.memcheck("-p", str(dead), exit_status=3,
                      stdout=f"^{FAILED}Couldn't connect to server: Failed to connect to {HOST} port {dead} .*\n$")
        with PeerServer("endless", max_seconds=60) as peer:
            self.memcheck("-p", str(peer.port), exit_status=3,
                          stdout=f"^{FAILED}response body exceeds the 8 MiB limit\n$")


if __name__ == "__main__":
    unittest.main()
