"""Reaching a status page where it is served: a virtual host on a shared
address (--servername), a private CA (--ca-file), TLS client
certificates (--client-cert, --client-key) and a Unix socket (--socket),
against a real NGINX with certificates of a CA that the test makes.
Every run must leave standard error empty."""

import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from tests.e2e.nginx import NginxTestCase, TestCA
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_http import ProbeCase
from tests.proc import build_path, run

PROBE = build_path("tests", "http", "http_probe")
CHECK = build_path("check_kesp_nginx_status")
HOST = "127.0.0.1"
FAILED = "UNKNOWN - HTTP request failed: "

# Two TLS server blocks on one address, told apart only by the server name
# (alpha.test is the default for any other name), two on the plain port
# (besides the fixture's localhost), one that demands a
# client certificate, a forward proxy over TLS, and one on two Unix
# sockets, without and with TLS.
HTTP_EXTRA = r"""
    server {
        listen 127.0.0.1:@PORT:tls@ ssl default_server;
        server_name alpha.test;
        ssl_certificate @DIR@/alpha.crt;
        ssl_certificate_key @DIR@/alpha.key;
        location / { return 200 "alpha host=$host sni=$ssl_server_name\n"; }
    }
    server {
        listen 127.0.0.1:@PORT:tls@ ssl;
        server_name beta.test;
        ssl_certificate @DIR@/beta.crt;
        ssl_certificate_key @DIR@/beta.key;
        location / { return 200 "beta host=$host sni=$ssl_server_name\n"; }
    }
    server {
        listen 127.0.0.1:@PORT:mtls@ ssl;
        server_name localhost;
        ssl_certificate @DIR@/localhost.crt;
        ssl_certificate_key @DIR@/localhost.key;
        ssl_client_certificate @DIR@/ca.crt;
        ssl_verify_client on;
        location / { return 200 "client $ssl_client_s_dn\n"; }
    }
    server {
        listen 127.0.0.1:@PORT@ default_server;
        server_name _;
        location / { return 200 "default host=$host via=$http_x_via_proxy\n"; }
    }
    server {
        listen 127.0.0.1:@PORT@;
        server_name status.test;
        location / { return 200 "status.test host=$host\n"; }
        location = /nginx_status { stub_status; }
    }
    server {
        listen 127.0.0.1:@PORT:proxy@ ssl;
        server_name localhost;
        ssl_certificate @DIR@/localhost.crt;
        ssl_certificate_key @DIR@/localhost.key;
        location / {
            proxy_pass http://$http_host;
            proxy_set_header X-Via-Proxy yes;
        }
    }
    server {
        listen unix:@DIR@/plain.sock;
        listen unix:@DIR@/tls.sock ssl;
        server_name localhost;
        ssl_certificate @DIR@/localhost.crt;
        ssl_certificate_key @DIR@/localhost.key;
        location / { return 200 "socket $scheme host=$host\n"; }
        location = /nginx_status { stub_status; }
    }
"""
# The fixture's own server block (localhost) on the plain port; the
# default server there is the one above.
SERVER_BODY = r"""
        location / { return 200 "localhost host=$host via=$http_x_via_proxy\n"; }
        location = /unparsable { return 302 "http://kesp:s3cret@[bad/"; }
        location = /unreachable { return 302 "http://kesp:s3cret@127.0.0.1:1/"; }
        location = /to-tls { return 302 "https://localhost:@PORT:mtls@/"; }
"""


def ok(body):
    """http_probe's report of a 200 response with this body text."""
    return f"OK - status 200, {len(body.encode())} bytes\n{body}\n"


class Reach(NginxTestCase, ProbeCase):
    SERVER_BODY = SERVER_BODY
    HTTP_EXTRA = HTTP_EXTRA
    EXTRA_PORTS = ("tls", "mtls", "proxy")
    SOCKETS = ("plain.sock", "tls.sock")

    @classmethod
    def setup_files(cls, nginx):
        nginx.write_file("empty.pem", "")
        ca = TestCA(nginx.dir)
        cls.ca = ca.cert
        ca.issue("alpha", dns=["alpha.test"])
        ca.issue("beta", dns=["beta.test"])
        ca.issue("localhost", dns=["localhost"], ip=[HOST])
        cls.client_cert, cls.client_key = ca.issue("client", cn="kesp monitor")
        with open(cls.client_cert) as c, open(cls.client_key) as k:
            cls.client_pem = nginx.write_file("client.pem", c.read() + k.read())
        # A CA the servers' certificates do not come from, and a key of it.
        other = TestCA(nginx.dir, name="other", cn="other CA")
        cls.other_ca, cls.other_key = other.cert, other.key

    def path(self, name):
        return os.path.join(self.nginx.dir, name)

    def tls(self, *args):
        return run([PROBE, "-H", HOST, "-p", str(self.nginx.ports["tls"]), "--ssl", *args])

    def test_server_name_selects_the_virtual_host_and_is_verified(self):
        for verify in ([], ["--ssl_verify"]):
            for name in ("alpha.test", "beta.test"):
                with self.subTest(name=name, verify=verify):
                    r = self.tls("--servername", name, "--ca-file", self.ca, *verify)
                    self.assertRun(r, ok(f"{name.split('.')[0]} host={name} sni={name}\n"))

    def test_a_name_not_in_the_certificate_fails_verification(self):
        # The default server's certificate comes from the trusted CA: only
        # the name is wrong.
        mismatch = FAILED + ("SSL peer certificate or SSH remote key was not OK: SSL: no alternative certificate "
                             "subject name matches target host name '{}'")
        cases = [
            (["--servername", "gamma.test"], "gamma.test"),
            (["--servername", "gamma.test", "--ssl_verify"], "gamma.test"),
            ([], HOST),  # without --servername the address is the name
        ]
        for args, name in cases:
            with self.subTest(args=args):
                r = self.tls(*args, "--ca-file", self.ca)
                self.assertRun(r, re.compile("^" + re.escape(mismatch.format(name)) + r".*\n$"), 3)

    def test_ca_file_alone_turns_verification_on(self):
        r = self.tls("--servername", "beta.test", "--ca-file", self.other_ca)
        self.assertRun(r, FAILED + "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: "
                              f"unable to get local issuer certificate (CA file {self.other_ca})\n", 3)
        # Without it nothing is verified, and the same request succeeds.
        self.assertRun(self.tls("--servername", "beta.test"), ok("beta host=beta.test sni=beta.test\n"))

    def test_server_name_over_plain_http(self):
        plain = [PROBE, "-H", HOST, "-p", str(self.nginx.port)]
        self.assertRun(run(plain), ok(f"default host={HOST} via=\n"))
        self.assertRun(run([*plain, "--servername", "status.test"]), ok("status.test host=status.test\n"))
        # An explicit Host header still sets the Host header.
        self.assertRun(run([*plain, "--servername", "status.test", "--header", "Host: localhost"]),
                       ok("localhost host=localhost via=\n"))
        # Without -H the name is the address too.
        self.assertRun(run([PROBE, "-p", str(self.nginx.port), "--servername", "localhost"]),
                       ok("localhost host=localhost via=\n"))
        # The check itself, on the virtual host's status page.
        r = run([CHECK, "-H", HOST, "-p", str(self.nginx.port), "--servername", "status.test",
                 "--path", "/nginx_status"])
        self.assertRegex(r.stdout, r"^OK - NGINX statistics\. .* \| active_connections=\d+;;;; ")
        self.assertEqual((r.stderr, r.returncode), ("", 0))

    def test_https_proxy_is_verified_against_the_ca_file(self):
        proxied = [PROBE, "-H", HOST, "-p", str(self.nginx.port), "--proxy",
                   f"https://localhost:{self.nginx.ports['proxy']}"]
        self.assertRun(run([*proxied, "--ca-file", self.ca]), ok(f"default host={HOST} via=yes\n"))
        r = run([*proxied, "--ca-file", self.other_ca])
        self.assertRun(r, re.compile("^" + re.escape(FAILED) + r".*unable to get local issuer certificate.*\n$"), 3)

    def test_client_certificate(self):
        mtls = [PROBE, "-H", HOST, "-p", str(self.nginx.ports["mtls"]), "--ssl", "--ca-file", self.ca]
        self.assertRun(run([*mtls, "--client-cert", self.client_cert, "--client-key", self.client_key]),
                       ok("client CN=kesp monitor\n"))
        # The key defaults to the certificate file, which may hold both.
        self.assertRun(run([*mtls, "--client-cert", self.client_pem]), ok("client CN=kesp monitor\n"))
        # Without one NGINX refuses the request.
        r = run([*mtls, "--no-body"])
        self.assertRun(r, re.compile(r"^OK - status 400, \d+ bytes\n$"))
        self.assertIn("No required SSL certificate was sent", run(mtls).stdout)

    def test_unix_socket(self):
        plain, tls = self.path("plain.sock"), self.path("tls.sock")
        cases = [
            (["--socket", plain], "socket http host=localhost\n"),
            # -H names the Host header only, -p is ignored.
            (["--socket", plain, "-H", "status.test", "-p", "1"], "socket http host=status.test\n"),
            (["--socket", plain, "-H", "status.test", "--servername", "alpha.test"], "socket http host=alpha.test\n"),
            (["--socket", tls, "--ssl", "--ca-file", self.ca], "socket https host=localhost\n"),
            (["--socket", tls, "--ssl", "--ssl_verify", "-H", "localhost", "--ca-file", self.ca],
             "socket https host=localhost\n"),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.assertRun(run([PROBE, *args]), ok(body))
        # The certificate is checked against the name, also over a socket.
        r = run([PROBE, "--socket", tls, "--ssl", "--servername", "beta.test", "--ca-file", self.ca])
        self.assertRun(r, re.compile("^" + re.escape(FAILED) + r".*target host name 'beta\.test'.*\n$"), 3)
        r = run([CHECK, "--socket", plain, "--path", "/nginx_status"])
        self.assertRegex(r.stdout, r"^OK - NGINX statistics\. .* \| active_connections=\d+;;;; ")
        self.assertEqual((r.stderr, r.returncode), ("", 0))

    def test_failures_name_the_file_or_socket(self):
        e = re.escape
        missing, empty = e(self.path("missing.pem")), e(self.path("empty.pem"))
        cert, key, other_key = e(self.client_cert), e(self.client_key), e(self.other_key)
        ca_problem = e("Problem with the SSL CA cert (path? access rights?): error setting certificate file: ")
        problem = "Problem with the local SSL certificate: "
        cases = [
            (["--ca-file", self.path("missing.pem")], f"the CA file {missing} cannot be read: No such file or directory"),
            (["--ca-file", self.path("empty.pem")], ca_problem + empty),
            (["--client-cert", self.path("missing.pem")],
             f"the client certificate {missing} cannot be read: No such file or directory"),
            (["--client-cert", self.path("empty.pem")],
             problem + f"could not load PEM client certificate from {empty}, .*"),
            (["--client-cert", self.client_cert, "--client-key", self.path("empty.pem")],
             problem + f"unable to set private key file: '{empty}' type PEM \\(client certificate {cert}\\)"),
            # A key that does not belong to the certificate.
            (["--client-cert", self.client_cert, "--client-key", self.other_key],
             problem + f"unable to set private key file: '{other_key}' type PEM \\(client certificate {cert}\\)"),
            (["--client-key", self.client_key], f"client key {key} given without a client certificate"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run([CHECK, "-H", HOST, "-p", str(self.nginx.ports["mtls"]), "--ssl", *args])
                self.assertRun(r, re.compile("^" + e(FAILED) + message + r"\n$"), 3)
        gone = self.path("gone.sock")
        r = run([CHECK, "--socket", gone])
        self.assertRun(r, re.compile("^" + e(FAILED) + r"Couldn't connect to server: Failed to connect to localhost "
                                     r"port 80 after \d+ ms \(socket " + e(gone) +
                                     r": No such file or directory\)\n$"),
                       3)

    def test_an_empty_ca_file_verifies_against_the_system_store(self):
        # The test CA is in no system store: verification fails, for the
        # right name as for a wrong one.
        for name in ("alpha.test", "gamma.test"):
            with self.subTest(name=name):
                r = self.tls("--servername", name, "--ca-file", "")
                self.assertRun(r, FAILED + "SSL peer certificate or SSH remote key was not OK: SSL certificate "
                                           "problem: unable to get local issuer certificate\n", 3)
        r = run([PROBE, "-H", HOST, "-p", str(self.nginx.port), "--proxy",
                 f"https://localhost:{self.nginx.ports['proxy']}", "--ca-file", ""])
        self.assertRun(r, re.compile("^" + re.escape(FAILED) + r".*unable to get local issuer certificate.*\n$"), 3)

    def access_log(self):
        with open(self.path("access.log"), errors="replace") as f:
            return f.read()

    def test_tls_files_in_a_run_without_tls_are_a_usage_error(self):
        plain = [CHECK, "-H", HOST, "-p", str(self.nginx.port), "--path", "/nginx_status"]
        files = [
            (["--ca-file", self.ca], "--ca-file"),
            (["--ca-file", ""], "--ca-file"),
            (["--client-cert", self.client_pem], "--client-cert"),
            (["--client-key", self.client_key], "--client-key"),
            (["--client-cert", self.client_cert, "--client-key", self.client_key, "--ca-file", self.ca], "--ca-file"),
        ]
        # Plain HTTP, also through a plain proxy and over a socket.
        runs = [plain, [*plain, "--proxy", f"http://{HOST}:{self.nginx.port}"],
                [CHECK, "--socket", self.path("plain.sock"), "--path", "/nginx_status"],
                [*plain, "--rates", "1"]]
        for argv in runs:
            for args, option in files:
                with self.subTest(argv=argv[1:], args=args):
                    before = self.access_log()
                    r = run([*argv, *args])
                    self.assertEqual((r.stdout, r.returncode), ("", 2))
                    self.assertRegex(r.stderr, r"(?s)^usage: check_kesp_nginx_status .*\ncheck_kesp_nginx_status: error: "
                                               rf"argument {option}: needs --ssl or an https:// proxy\n$")
                    self.assertEqual(self.access_log(), before, "a request was made")
        # Where TLS may come, the files are used.
        proxy = f"https://localhost:{self.nginx.ports['proxy']}"
        cases = [
            ([PROBE, "-H", HOST, "-p", str(self.nginx.port), "--proxy", proxy, "--ca-file", self.ca],
             ok(f"default host={HOST} via=yes\n"), 0),
            ([PROBE, "-H", HOST, "-p", str(self.nginx.port), "--proxy", proxy, "--ca-file", self.other_ca],
             re.compile(".*unable to get local issuer certificate"), 3),
            ([PROBE, "-H", "localhost", "-p", str(self.nginx.port), "--path", "/to-tls", "--follow-redirects",
              "--ca-file", self.ca, "--client-cert", self.client_pem], ok("client CN=kesp monitor\n"), 0),
            ([PROBE, "-H", "localhost", "-p", str(self.nginx.port), "--path", "/to-tls", "--follow-redirects",
              "--ca-file", self.other_ca, "--client-cert", self.client_pem],
             re.compile(".*unable to get local issuer certificate"), 3),
        ]
        for argv, stdout, status in cases:
            with self.subTest(argv=argv[1:]):
                self.assertRun(run(argv), stdout, status)

    def test_a_file_that_is_no_regular_file_ends_the_run_before_any_connection(self):
        fifo = self.path("ca.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        leader, terminal = os.openpty()
        self.addCleanup(os.close, leader)
        self.addCleanup(os.close, terminal)
        others = {"--ca-file": ["--ca-file", self.ca], "--client-cert": ["--client-cert", self.client_pem],
                  "--client-key": ["--client-cert", self.client_cert, "--client-key", self.client_key]}
        names = {"--ca-file": "the CA file", "--client-cert": "the client certificate",
                 "--client-key": "the client key"}
        # Something listens where the run would connect: it must never be
        # asked.
        with socket.socket() as listener:
            listener.bind((HOST, 0))
            listener.listen(4)
            listener.setblocking(False)
            target = [CHECK, "-H", HOST, "-p", str(listener.getsockname()[1]), "--ssl", "--timeout", "2"]
            for path in (fifo, os.ttyname(terminal), "/dev/null", self.nginx.dir):
                for option, name in names.items():
                    with self.subTest(path=path, option=option):
                        args = [a if a != others[option][-1] else path for a in others[option]]
                        r = run([*target, *args], timeout=20)
                        self.assertRun(r, f"{FAILED}{name} {path} is not a regular file\n", 3)
                        with self.assertRaises(BlockingIOError, msg="the run connected"):
                            listener.accept()[0].close()

    def test_no_password_in_a_failure(self):
        plain = [CHECK, "-H", "localhost", "-p", str(self.nginx.port), "--path", "/nginx_status"]
        cases = [
            (["--proxy", "htp://kesp:s3cret@127.0.0.1:1"],
             "Couldn't connect to server: Unsupported proxy scheme for 'htp://***@127.0.0.1:1'"),
            (["--proxy", "http://kesp:s3cret@[bad:1"],
             "Couldn't resolve proxy name: Unsupported proxy syntax in 'http://***@[bad:1'"),
            (["--proxy", "kesp:s 3cret@127.0.0.1:99999"],
             "Couldn't resolve proxy name: Unsupported proxy syntax in '***@127.0.0.1:99999'"),
            # No scheme, and "://" in the password: all of it is the user part.
            (["--proxy", "kesp:s3cret://x@127.0.0.1:1"],
             "Couldn't resolve proxy name: Unsupported proxy syntax in '***@127.0.0.1:1'"),
            # A user name alone, and '@' in the user part: all of it is hidden.
            (["--proxy", "ftp://s3cret@127.0.0.1:1"],
             "Couldn't connect to server: Unsupported proxy scheme for 'ftp://***@127.0.0.1:1'"),
            (["--proxy", "kesp@s3cret@127.0.0.1:1"],
             "Couldn't resolve proxy name: Unsupported proxy syntax in '***@127.0.0.1:1'"),
            # Redirect targets with a password that fail.
            (["--path", "/unparsable", "--follow-redirects"],
             "URL using bad/illegal format or missing URL: The redirect target URL could not be parsed: "
             "Bad IPv6 address"),
            (["--path", "/unreachable", "--follow-redirects"],
             re.compile(r"Couldn't connect to server: Failed to connect to 127\.0\.0\.1 port 1 after \d+ ms")),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run([*plain, *args])
                if isinstance(message, re.Pattern):
                    self.assertRun(r, re.compile("^" + re.escape(FAILED) + message.pattern + "\n$"), 3)
                else:
                    self.assertRun(r, FAILED + message + "\n", 3)
                self.assertNotIn("3cret", r.stdout)

    def test_host_and_server_names_are_host_names(self):
        refused = ["user@a.test", "user:s3cret@a.test", "a.test/evil?x=", "a.test?x", "a.test#x", "a.test\\x",
                   "a test", "a\ttest", "a\x01test", "a\u00a0test", "a\x7ftest", "a\x85test", "a\u2028test"]
        # Controls and line breaks are shown as their bytes: the report
        # stays one line for whoever splits at Unicode's line breaks.
        shown = {"user@a.test": "***@a.test", "user:s3cret@a.test": "***@a.test", "a\ttest": "a\\x09test",
                 "a\x01test": "a\\x01test", "a\x7ftest": "a\\x7Ftest", "a\x85test": "a\\xC2\\x85test",
                 "a\u2028test": "a\\xE2\\x80\\xA8test"}
        with socket.socket() as listener:
            listener.bind((HOST, 0))
            listener.listen(4)
            listener.setblocking(False)
            port = str(listener.getsockname()[1])
            for value in refused:
                for args in (["-H", value, "-p", port], ["-H", HOST, "-p", port, "--servername", value],
                             ["--socket", self.path("plain.sock"), "-H", value]):
                    with self.subTest(args=args):
                        r = run([CHECK, *args])
                        self.assertRun(r, f"{FAILED}'{shown.get(value, value)}' is not a host name or address\n", 3)
                        with self.assertRaises(BlockingIOError, msg="the run connected"):
                            listener.accept()[0].close()
        # Names and addresses keep working; an IPv6 zone goes to the
        # address.
        cases = [
            (["-H", HOST, "--servername", "status.test"], ok("status.test host=status.test\n")),
            (["-H", "localhost"], ok("localhost host=localhost via=\n")),
            (["-H", HOST, "--servername", "localhost"], ok("localhost host=localhost via=\n")),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                self.assertRun(run([PROBE, *args, "-p", str(self.nginx.port)]), stdout)
        r = run([PROBE, "-H", "fe80::1%lo", "-p", "1", "--servername", "[::1]"])
        self.assertRun(r, re.compile("^" + re.escape(FAILED) + r"Couldn't connect to server: .*\n$"), 3)

    def test_socket_failures_name_the_reason(self):
        folder = tempfile.mkdtemp(prefix="kesp-sockets-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        private = os.path.join(folder, "private")
        os.mkdir(private)
        # The real NGINX socket, seen through a folder that only root may
        # enter.
        os.symlink(self.path("plain.sock"), os.path.join(private, "nginx.sock"))
        os.chmod(private, 0)
        self.addCleanup(os.chmod, private, 0o755)
        regular = os.path.join(folder, "regular")
        open(regular, "w").close()
        refused = os.path.join(folder, "refused.sock")
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(refused)  # bound, closed: nobody listens
        os.chmod(refused, 0o666)
        fixed = "Couldn't connect to server: Failed to connect to localhost port 80 after \\d+ ms"
        cases = [
            (os.path.join(folder, "missing.sock"), "No such file or directory"),
            (regular, "not a socket"),
            (folder, "not a socket"),
            (refused, "Connection refused"),
            (os.path.join(private, "nginx.sock"), "Permission denied"),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                r = run(unprivileged([CHECK, "--socket", path, "--path", "/nginx_status"]))
                self.assertRun(r, re.compile(f"^{re.escape(FAILED)}{fixed} \\(socket {re.escape(path)}: {reason}\\)\n$"), 3)
        # The folder is no obstacle to whoever may enter it.
        if os.geteuid() == 0:
            r = run([CHECK, "--socket", os.path.join(private, "nginx.sock"), "--path", "/nginx_status"])
            self.assertRegex(r.stdout, r"^OK - NGINX statistics\. ")

    def test_encrypted_key_fails_without_asking_for_its_pass_phrase(self):
        # OpenSSL asks on the controlling terminal when nobody gives a pass
        # phrase: the check runs on a terminal of its own, which carries
        # its standard output and standard error alike.
        encrypted = self.path("encrypted.key")
        subprocess.run(["openssl", "pkey", "-in", self.client_key, "-aes256", "-passout", "pass:kesp",
                        "-out", encrypted], check=True, capture_output=True, timeout=60)
        argv = [CHECK, "-H", HOST, "-p", str(self.nginx.ports["mtls"]), "--ssl", "--client-cert", self.client_cert,
                "--client-key", encrypted]
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        output, status = b"", None
        deadline = time.monotonic() + 30
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], 0.2)
                if ready:
                    try:
                        data = os.read(fd, 4096)
                    except OSError:  # the terminal closes when the check ends
                        data = b""
                    output += data
                    if not data:
                        break
            # The end of the output comes a moment before the end of the
            # process; a check that waits for input ends neither.
            done, status = os.waitpid(pid, os.WNOHANG)
            while not done and time.monotonic() < deadline:
                time.sleep(0.05)
                done, status = os.waitpid(pid, os.WNOHANG)
            if not done:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                self.fail("the check still waits, after writing: " + output.decode(errors="replace"))
        finally:
            os.close(fd)
        self.assertEqual(output.decode(), f"{FAILED}Problem with the local SSL certificate: unable to set private key "
                                          f"file: '{encrypted}' type PEM (client certificate {self.client_cert})\r\n")
        self.assertEqual(os.waitstatus_to_exitcode(status), 3)


def unprivileged(argv):
    """argv as a user without privileges: root may enter any folder, so
    under root it runs as nobody."""
    if os.geteuid() != 0:
        return argv
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *argv]


class ThroughAProxy(unittest.TestCase):
    def test_the_proxy_is_asked_for_the_server_name(self):
        # The echo peer as a proxy shows what it was asked for: the server
        # name (with the port), not the -H address.
        with PeerServer("echo") as proxy:
            r = run([PROBE, "-H", "127.0.0.9", "-p", "8080", "--path", "/nginx_status", "--servername", "status.test",
                     "--proxy", proxy.url("")])
            self.assertEqual((r.stderr, r.returncode), ("", 0))
            echoed = json.loads(r.stdout.split("\n", 1)[1])
            self.assertEqual(echoed["path"], "http://status.test:8080/nginx_status")
            self.assertIn(["Host", "status.test:8080"], echoed["headers"])
            # Over TLS the tunnel goes to the server name; the peer's answer
            # to CONNECT is no TLS server, which fails afterwards.
            r = run([PROBE, "-H", "127.0.0.9", "--ssl", "--servername", "status.test", "--proxy", proxy.url("")])
            self.assertEqual((r.stderr, r.returncode), ("", 3))
            self.assertTrue(r.stdout.startswith(FAILED), r.stdout)
            self.assertEqual((proxy.requests[-1]["method"], proxy.requests[-1]["path"]),
                             ("CONNECT", "status.test:443"))


if __name__ == "__main__":
    unittest.main()
