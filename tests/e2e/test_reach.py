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
import signal
import subprocess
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
            (["--ca-file", self.path("missing.pem")], ca_problem + missing),
            (["--ca-file", self.path("empty.pem")], ca_problem + empty),
            (["--client-cert", self.path("missing.pem")],
             problem + f"could not load PEM client certificate from {missing}, .*No such file or directory.*"),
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
                                     r"port 80 after \d+ ms: Couldn't connect to server \(socket " + e(gone) + r"\)\n$"),
                       3)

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
