"""The system's crypto policy and runs that can or cannot reach TLS.

A run that can reach TLS (--ssl, an https proxy however libcurl lets it be
spelt, --follow-redirects)
starts OpenSSL with its configuration file, so a policy there governs
every TLS connection: one that requires TLS 1.3 (an OPENSSL_CONF file the
test writes) refuses a real NGINX that speaks only TLS 1.2, directly,
with a CA file, as a proxy and as the target of a redirect. A run that
cannot reach TLS does not read the file at all. Every run must leave
standard error empty."""

import os
import unittest

from tests.e2e.nginx import NginxTestCase, TestCA
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, openssl_env, run

CHECK = build_path("check_kesp_nginx_status")
PROBE = build_path("tests", "http", "http_probe")
HOST = "127.0.0.1"
READ = "OK - NGINX statistics."
FAILED = "UNKNOWN - HTTP request failed: "

# TLS 1.2 at most on every TLS port: the status page itself and a
# forward proxy to the plain port.
HTTP_EXTRA = r"""
    server {
        listen 127.0.0.1:@PORT:tls12@ ssl;
        server_name localhost;
        ssl_protocols TLSv1.2;
        ssl_certificate @DIR@/localhost.crt;
        ssl_certificate_key @DIR@/localhost.key;
        location = /nginx_status { stub_status; }
    }
    server {
        listen 127.0.0.1:@PORT:proxy12@ ssl;
        server_name localhost;
        ssl_protocols TLSv1.2;
        ssl_certificate @DIR@/localhost.crt;
        ssl_certificate_key @DIR@/localhost.key;
        location / { proxy_pass http://$http_host; }
    }
"""

SERVER_BODY = r"""
        location = /nginx_status { stub_status; }
        location = /to-tls { return 301 https://127.0.0.1:@PORT:tls12@/nginx_status; }
"""

# The system-wide TLS settings of OpenSSL's configuration: at least TLS 1.3.
TLS13_POLICY = """openssl_conf = kesp_init
[kesp_init]
ssl_conf = kesp_ssl
[kesp_ssl]
system_default = kesp_tls
[kesp_tls]
MinProtocol = TLSv1.3
"""

# Only the null provider, which has no algorithms: whoever reads this file
# can neither hash nor speak TLS.
NULL_PROVIDER = """openssl_conf = kesp_init
[kesp_init]
providers = kesp_providers
[kesp_providers]
null = kesp_null
[kesp_null]
activate = 1
"""


class TlsPolicy(NginxTestCase):
    SERVER_BODY = SERVER_BODY
    HTTP_EXTRA = HTTP_EXTRA
    EXTRA_PORTS = ("tls12", "proxy12")

    @classmethod
    def setup_files(cls, nginx):
        cls.tls13 = nginx.write_file("tls13.cnf", TLS13_POLICY)
        cls.null = nginx.write_file("null.cnf", NULL_PROVIDER)
        ca = TestCA(nginx.dir)
        cls.ca = ca.cert
        ca.issue("localhost", dns=["localhost"], ip=[HOST])

    def check(self, args, config=None):
        r = run([CHECK, "-H", HOST, "--path", "/nginx_status", *args], env=openssl_env(config))
        self.assertEqual(r.stderr, "")
        return r

    def reaching_tls(self):
        port = str(self.nginx.port)
        tls12 = str(self.nginx.ports["tls12"])
        proxy = f"https://{HOST}:{self.nginx.ports['proxy12']}"
        return [
            ("direct", ["-p", tls12, "--ssl"]),
            ("CA file", ["-p", tls12, "--ssl", "--ca-file", self.ca]),
            ("HTTPS proxy", ["-p", port, "--proxy", proxy]),
            ("HTTPS proxy, CA file", ["-p", port, "--proxy", proxy, "--ca-file", self.ca]),
            # Every spelling of an HTTPS proxy that libcurl connects through
            # with TLS: one slash, capitals.
            ("HTTPS proxy, one slash, CA file",
             ["-p", port, "--proxy", f"https:/{HOST}:{self.nginx.ports['proxy12']}", "--ca-file", self.ca]),
            ("HTTPS proxy, capitals", ["-p", port, "--proxy", f"HTTPS://{HOST}:{self.nginx.ports['proxy12']}"]),
            ("redirect", ["-p", port, "--path", "/to-tls", "--follow-redirects"]),
        ]

    def test_the_policy_refuses_a_tls12_server_wherever_tls_is_reached(self):
        for name, args in self.reaching_tls():
            with self.subTest(name):
                # The server is fine without the policy ...
                r = self.check(args)
                self.assertTrue(r.stdout.startswith(READ), r.stdout)
                self.assertEqual(r.returncode, 0, r.stdout)
                # ... and refused with it, in OpenSSL's own words: the error
                # strings are loaded too.
                r = self.check(args, self.tls13)
                self.assertTrue(r.stdout.startswith(FAILED), r.stdout)
                self.assertRegex(r.stdout, r"(?i)protocol version|unsupported protocol")
                self.assertEqual(r.returncode, 3, r.stdout)

    def test_a_run_that_cannot_reach_tls_reads_no_configuration(self):
        # The configuration that leaves OpenSSL without algorithms breaks
        # each run that reads it: every run that can reach TLS ...
        for name, args in self.reaching_tls():
            with self.subTest(name):
                r = self.check(args, self.null)
                self.assertTrue(r.stdout.startswith(FAILED), r.stdout)
                self.assertEqual(r.returncode, 3, r.stdout)
        # ... and none that cannot: Digest authentication with SHA-256
        # hashes through OpenSSL's providers, which this file takes away.
        for algorithm in ("SHA-256", "SHA-256-sess"):
            with self.subTest(algorithm), PeerServer("digest", user="u", password="pw", algorithm=algorithm) as peer:
                r = run([PROBE, "-H", HOST, "-p", str(peer.port), "--username", "u", "--password", "pw",
                         "--auth_method", "digest"], env=openssl_env(self.null))
                self.assertEqual((r.stdout, r.stderr), ("OK - status 200, 11 bytes\ndigest ok u\n", ""))

    def test_a_later_request_that_reaches_tls_gets_the_policy(self):
        # The first request of the process is plain HTTP, the second HTTPS,
        # with the server's certificate verified or not.
        for name, extra in (("direct", []), ("CA file", ["--then-ca-file", self.ca])):
            with self.subTest(name):
                args = [PROBE, "-H", HOST, "-p", str(self.nginx.port), "--path", "/nginx_status", "--no-body",
                        "--then-ssl-port", str(self.nginx.ports["tls12"]), *extra]
                r = run(args, env=openssl_env(None))
                self.assertRegex(r.stdout, r"^OK - status 200, \d+ bytes\nthen status 200, \d+ bytes\n$")
                self.assertEqual(r.stderr, "")
                r = run(args, env=openssl_env(self.tls13))
                self.assertTrue(r.stdout.startswith(FAILED), r.stdout)
                self.assertEqual((r.stderr, r.returncode), ("", 3))

if __name__ == "__main__":
    unittest.main()
