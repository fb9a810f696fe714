"""Credentials of check_kesp_nginx_status stay where they belong: Basic
authentication is never carried to another host or port by a redirect,
and the password never shows in any output, whatever fails."""

import base64
import re
import secrets
import shutil
import tempfile
import unittest

from tests.e2e.nginx import free_port, self_signed_certificate
from tests.e2e.peer_server import PeerServer
from tests.e2e.test_hostile import FAILED, OK_REPORT, PAGE, PARSE_FAILURE
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")
HOST = "127.0.0.1"
USER = "monitor"


class Credentials(unittest.TestCase):
    def setUp(self):
        self.password = "Pw-" + secrets.token_hex(12)
        self.auth = ["--auth_method", "basic", "--username", USER, "--password", self.password]
        # What the password may travel as: itself, or inside a Basic header.
        self.secrets = [self.password, base64.b64encode(f"{USER}:{self.password}".encode()).decode()]

    def check(self, port, *args):
        # -v too: a verbose run must not say more about the credentials.
        return run([CHECK, "-H", HOST, "-p", str(port), "--timeout", "3", "-v", *self.auth, *args], timeout=30)

    def assertNoSecret(self, result):
        for secret in self.secrets:
            self.assertNotIn(secret, result.stdout)
            self.assertNotIn(secret, result.stderr)

    @staticmethod
    def header_names(request):
        return [name.lower() for name, _ in request["headers"]]

    def test_redirect_to_another_host_or_port_drops_the_authorization(self):
        with PeerServer("body", body=PAGE) as target:
            for location in [f"http://{HOST}:{target.port}/status", f"http://localhost:{target.port}/status"]:
                with self.subTest(location=location), PeerServer("redirect", location=location) as first:
                    before = len(target.requests)
                    r = self.check(first.port, "--follow-redirects")
                    self.assertRegex(r.stdout, OK_REPORT)
                    self.assertEqual((r.stderr, r.returncode), ("", 0))
                    self.assertNoSecret(r)
                    # The first server got the credentials, the second did not.
                    self.assertIn("authorization", self.header_names(first.requests[0]))
                    self.assertEqual(len(target.requests), before + 1)
                    self.assertNotIn("authorization", self.header_names(target.requests[-1]))

    def test_password_never_shows_when_the_request_fails(self):
        folder = tempfile.mkdtemp(prefix="kesp-credentials-")
        self.addCleanup(shutil.rmtree, folder, True)
        cert, key = self_signed_certificate(folder)
        dead = free_port()
        proxy_407 = (b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                     b"Content-Length: 6\r\n\r\ndenied")
        unauthorized = (b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"kesp\"\r\n"
                        b"Content-Length: 12\r\n\r\nunauthorized")
        # (what fails, the server's mode and arguments or None, how the check is aimed, expected line)
        cases = [
            ("dead proxy", None, ["--proxy", f"http://{HOST}:{dead}"],
             FAILED + f"Couldn't connect to server: Failed to connect to {HOST} port {dead} after \\d+ ms"),
            ("dead proxy, HTTPS", None, ["--ssl", "--proxy", f"http://{HOST}:{dead}"],
             FAILED + "Couldn't connect to server: .+"),
            ("dead proxy with its own credentials", None,
             ["--proxy", f"http://proxyuser:{self.password}@{HOST}:{dead}"], FAILED + "Couldn't connect to server: .+"),
            ("proxy with a line break in its password", None,
             ["--proxy", f"http://proxyuser:{self.password}\n@{HOST}:{dead}"],
             FAILED + "Couldn't resolve proxy name: Unsupported proxy syntax in 'http://\\*\\*\\*@.+'"),
            ("proxy answers 407", ("raw", dict(data=proxy_407)), ["--proxy", "http://{peer}"], PARSE_FAILURE),
            ("proxy answers 407 to CONNECT", ("raw", dict(data=proxy_407)), ["--ssl", "--proxy", "http://{peer}"],
             FAILED + "Failure when receiving data from the peer: CONNECT tunnel failed, response 407"),
            ("proxy sends garbage", ("garbage", {}), ["--proxy", "http://{peer}"],
             FAILED + "Unsupported protocol: Received HTTP/0.9 when not allowed"),
            ("proxy sends garbage to CONNECT", ("garbage", {}), ["--ssl", "--proxy", "http://{peer}"],
             FAILED + "Failure when receiving data from the peer: CONNECT tunnel failed, response 0"),
            ("TLS handshake", ("body", dict(body=PAGE)), ["--ssl", "-p", "{port}"],
             FAILED + "SSL connect error: .+"),
            ("TLS client certificate demanded", ("body", dict(body=PAGE, certfile=cert, keyfile=key, client_ca=cert)),
             # Its alert and its closing race with the client's first write.
             ["--ssl", "-p", "{port}"], FAILED + "(Failure when receiving|Failed sending) data (from|to) the peer: .+"),
            ("authentication (401)", ("raw", dict(data=unauthorized)), ["-p", "{port}"], PARSE_FAILURE),
            ("authentication, then a redirect loop", ("redirect", dict(location="{path}")),
             ["-p", "{port}", "--follow-redirects"], FAILED + r"Number of redirects hit maximum amount: .+"),
            ("time limit", ("silent", {}), ["-p", "{port}"], FAILED + "Timeout was reached: .+"),
        ]
        for what, server, args, pattern in cases:
            with self.subTest(what):
                peer = PeerServer(server[0], max_seconds=30, **server[1]) if server else None
                try:
                    port = peer.start().port if peer else dead
                    # Where no -p is given, the origin is a dead port that
                    # only the proxy would reach.
                    aimed = [a.replace("{peer}", f"{HOST}:{port}").replace("{port}", str(port)) for a in args]
                    r = self.check(dead, *aimed)
                finally:
                    if peer:
                        peer.stop()
                self.assertRegex(r.stdout, re.compile("^" + pattern + "\n$"))
                self.assertEqual((r.stderr, r.returncode), ("", 3), r.stdout)
                self.assertNoSecret(r)


if __name__ == "__main__":
    unittest.main()
