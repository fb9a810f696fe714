"""The password of check_kesp_nginx_status off the command line: from an
environment variable (--password-env) or a file (--password-file), against
a real NGINX with Basic authentication; and a password or proxy
credentials that still come on the command line gone from the process's
/proc/PID/cmdline while it runs."""

import os
import re
import secrets
import shutil
import subprocess
import tempfile
import time
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
HOST = "127.0.0.1"
USER = "monitor"
VARIABLE = "KESP_TEST_NGINX_PASSWORD"
OK_REPORT = re.compile(r"OK - NGINX statistics\. .* \| active_connections=\d+;;;; ")
PARSE_FAILURE = "UNKNOWN - Unable to parse data, please plugin parameters.\n"


def environment(**variables):
    """The test's environment without VARIABLE, then `variables` set."""
    env = {k: v for k, v in os.environ.items() if k != VARIABLE}
    env.update(variables)
    return env


class PasswordSources(NginxTestCase):
    PASSWORD = "Pw-" + secrets.token_hex(12)
    SERVER_BODY = r"""
        location = /status {
            auth_basic "kesp";
            auth_basic_user_file @DIR@/htpasswd;
            stub_status;
        }
    """

    @classmethod
    def setup_files(cls, nginx):
        nginx.htpasswd({USER: cls.PASSWORD})

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kesp-secrets-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def check(self, *args, port=None, env=None):
        argv = [CHECK, "-H", HOST, "-p", str(port or self.nginx.port), "--path", "/status", "--timeout", "5",
                "--auth_method", "basic", "--username", USER, *args]
        return run(argv, timeout=30, env=env or environment())

    def assertNoPassword(self, result):
        self.assertNotIn(self.PASSWORD, result.stdout)
        self.assertNotIn(self.PASSWORD, result.stderr)

    def test_the_password_from_each_source_authenticates(self):
        p = self.PASSWORD
        cases = [
            ("environment", ["--password-env", VARIABLE], environment(**{VARIABLE: p})),
            ("abbreviated option", ["--password-e", VARIABLE], environment(**{VARIABLE: p})),
            ("file", ["--password-file", self.file("lf", f"{p}\n".encode())], None),
            ("file with CR LF and more lines", ["--password-file", self.file("crlf", f"{p}\r\nnext\r\n".encode())],
             None),
            ("file without line end", ["--password-file", self.file("bare", p.encode())], None),
        ]
        for what, args, env in cases:
            with self.subTest(what):
                r = self.check(*args, env=env)
                self.assertRegex(r.stdout, OK_REPORT)
                self.assertEqual((r.stderr, r.returncode), ("", 0), r.stdout)
                self.assertNoPassword(r)
        # A wrong password from a source is sent and refused as any other.
        r = self.check("--password-env", VARIABLE, env=environment(**{VARIABLE: p + "x"}))
        self.assertEqual((r.stdout, r.stderr, r.returncode), (PARSE_FAILURE, "", 3))

    def test_a_source_without_a_password_ends_the_run_before_any_connection(self):
        os.mkfifo(os.path.join(self.folder, "fifo"))
        os.mkdir(os.path.join(self.folder, "folder"))
        of = " of --password-file "
        cases = [
            (["--password-env", VARIABLE], environment(),
             f"The environment variable '{VARIABLE}' of --password-env is not set: set it to the password"),
            (["--password-env", VARIABLE], environment(**{VARIABLE: ""}),
             f"The environment variable '{VARIABLE}' of --password-env is empty: set it to the password"),
            (["--password-file", self.file("empty", b"")], None,
             "The password file {file}" + of + "is empty: its first line must be the password"),
            (["--password-file", self.file("first-empty", f"\n{self.PASSWORD}\n".encode())], None,
             "The password file {file}" + of + "has an empty first line: it must be the password"),
            (["--password-file", os.path.join(self.folder, "missing")], None,
             "The password file {file}" + of + "cannot be read: No such file or directory"),
            # Neither a FIFO without a writer nor a device holds the run.
            (["--password-file", os.path.join(self.folder, "fifo")], None,
             "The password file {file}" + of + "is not a regular file"),
            (["--password-file", "/dev/zero"], None, "The password file {file}" + of + "is not a regular file"),
            (["--password-file", os.path.join(self.folder, "folder")], None,
             "The password file {file}" + of + "is not a regular file"),
        ]
        with PeerServer("body", body=b"never asked for") as peer:
            for args, env, line in cases:
                with self.subTest(args=args):
                    r = self.check(*args, port=peer.port, env=env)
                    self.assertEqual(r.stdout, "UNKNOWN - " + line.format(file=args[-1]) + "\n")
                    self.assertEqual((r.stderr, r.returncode), ("", 3))
                    self.assertLess(r.elapsed, 10)
            self.assertEqual(peer.connections + len(peer.requests), 0)

    def test_at_most_one_password_source(self):
        file = self.file("pw", f"{self.PASSWORD}\n".encode())
        cases = [
            (["--password", "x", "--password-env", VARIABLE], "argument --password-env: not allowed with argument --password"),
            # Named in the order of the help, whatever the order given.
            (["--password-env", VARIABLE, "--password", "x"], "argument --password-env: not allowed with argument --password"),
            (["--password-file", file, "--password-env", VARIABLE],
             "argument --password-file: not allowed with argument --password-env"),
            (["--pass", "x", "--password-f", file], "argument --password-file: not allowed with argument --password"),
            (["--password=", "--password-file", file], "argument --password-file: not allowed with argument --password"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.check(*args, env=environment(**{VARIABLE: self.PASSWORD}))
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.startswith("usage: check_kesp_nginx_status "), r.stderr)
                self.assertTrue(r.stderr.endswith(f"\ncheck_kesp_nginx_status: error: {message}\n"), r.stderr)


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return f.read().split(b"\0")[:-1]


class ScrubbedArguments(unittest.TestCase):
    """A check that waits for an answer that never comes, looked at from
    outside once its request has arrived, long after its parsing."""

    def running_cmdline(self, args):
        """/proc/PID/cmdline of the check run with `args` ({peer} in them
        is the silent peer's address, the server and proxy alike), and the
        arguments it was started with."""
        with PeerServer("silent", max_seconds=30) as peer:
            address = f"{HOST}:{peer.port}"
            argv = [CHECK, "-H", HOST, "-p", str(peer.port), "--timeout", "10", "--auth_method", "basic",
                    "--username", USER, *[a.replace("{peer}", address) for a in args]]
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                deadline = time.monotonic() + 10
                while not peer.requests and time.monotonic() < deadline and proc.poll() is None:
                    time.sleep(0.02)
                self.assertTrue(peer.requests, "the check never sent its request")
                return cmdline(proc.pid), argv, address
            finally:
                proc.kill()
                proc.communicate()

    def test_password_and_proxy_credentials_are_overwritten(self):
        pw = "Pw-" + secrets.token_hex(8)
        hidden = "x" * len(pw)
        # (arguments, what the process shows of them while it runs)
        cases = [
            (["--password", pw], ["--password", hidden]),
            ([f"--password={pw}"], [f"--password={hidden}"]),
            (["--pass", pw], ["--pass", hidden]),
            (["--password", "first", "--password", pw], ["--password", "xxxxx", "--password", hidden]),
            (["--proxy", f"http://proxyuser:{pw}@{{peer}}"],
             ["--proxy", "http://" + "x" * len("proxyuser:" + pw) + "@{peer}"]),
            ([f"--proxy={pw}@{{peer}}"], [f"--proxy={hidden}@{{peer}}"]),
            (["--proxy", "http://{peer}", "--password", pw], ["--proxy", "http://{peer}", "--password", hidden]),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                seen, argv, address = self.running_cmdline(args)
                expected = argv[:len(argv) - len(args)] + [a.replace("{peer}", address) for a in shown]
                self.assertEqual(seen, [a.encode() for a in expected])
                self.assertFalse(any(pw.encode() in a for a in seen))


if __name__ == "__main__":
    unittest.main()
