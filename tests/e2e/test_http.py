"""HttpPlugin end to end: the http_probe process against a real NGINX and
the Python peer. Every run must leave standard error empty."""

import json
import os
import re
import unittest

from tests.e2e.nginx import Nginx, NginxTestCase, free_port
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, run, startup_time

PROBE = build_path("tests", "http", "http_probe")
HOST = "127.0.0.1"

SERVER_BODY = r"""
        location = / { return 200 "root $request_method\n"; }
        location = /echo { return 200 "$request_method $args;$http_x_a;$http_x_u;$http_x_n"; }
        location = /body { echo_read_request_body; echo -n "$request_method [$request_body]"; }
        location = /moved { return 301 /target; }
        location = /target { return 200 "target reached"; }
        location = /slow { echo_sleep 0.3; echo -n "late"; }
        location = /elsewhere { return 302 ftp://127.0.0.1/file; }
        location = /unavailable { return 503 "down for maintenance"; }
        location = /proxied { return 200 "via proxy: $http_x_via_proxy"; }
        location = /basic {
            auth_basic "kesp";
            auth_basic_user_file @DIR@/htpasswd;
            echo -n "basic ok $remote_user";
        }
"""


def ok(body, status=200):
    """The probe's report of a response with this body text."""
    return f"OK - status {status}, {len(body.encode())} bytes\n{body}\n"


def probe(*args, env=None, timeout=60):
    """Runs http_probe; stdout, exit status and elapsed time (stderr must be empty)."""
    return run([PROBE, *args], timeout=timeout, env=env)


class ProbeCase(unittest.TestCase):
    def assertRun(self, result, stdout, returncode=0):
        """stdout exactly (or matching a compiled pattern), stderr empty, the exit status."""
        if isinstance(stdout, re.Pattern):
            self.assertRegex(result.stdout, stdout)
        else:
            self.assertEqual(result.stdout, stdout)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, returncode, result.stdout)


class AgainstNginx(NginxTestCase, ProbeCase):
    SERVER_BODY = SERVER_BODY
    SSL = True
    ECHO_MODULE = True

    @classmethod
    def setup_files(cls, nginx):
        nginx.htpasswd({"kesp": "s3cret"})

    def get(self, *args, **kw):
        return probe("-H", HOST, "-p", str(self.nginx.port), *args, **kw)

    def test_plain_and_tls_urls(self):
        self.assertRun(self.get(), ok("root GET\n"))
        self.assertRun(probe("-H", HOST, "--ssl", "-p", str(self.nginx.ssl_port), "--path", "/target"),
                       ok("target reached"))
        # The caller's overrides win over -p and the missing --ssl.
        self.assertRun(self.get("--call-port", str(self.nginx.ssl_port), "--call-ssl", "--call-path", "/target"),
                       ok("target reached"))

    def test_headers_and_parameters_as_received(self):
        r = self.get("--path", "/echo", "--header", "X-A: 1", "--header", "X-A:2", "--header", " X-U : a:b ",
                     "--header", "X-N\u00a0:\u3000v w\u2003", "--header", "no colon",
                     "--param", "a = b", "--param", "k=v=w", "--param", "x", "--param", "sp=a b&c/ä",
                     "--param", "a=c")
        self.assertRun(r, ok("GET a=c&k=v%3Dw&sp=a+b%26c%2F%C3%A4;2;a:b;v w"))
        # The caller's map first, --param extends it and replaces its keys;
        # all of it after the query the path already has.
        r = self.get("--path", "/echo?z=0", "--call-param", "a=1", "--call-param", "b=2", "--param", "a=3")
        self.assertRun(r, ok("GET z=0&a=3&b=2;;;"))

    def test_response_headers(self):
        r = self.get("--path", "/target", "--show-header", "content-type", "--show-header", "content-length")
        self.assertRun(r, "OK - status 200, 14 bytes\ntarget reached\nheader content-type: text/plain\n"
                          "header content-length: 14\n")

    def test_timings(self):
        # The first byte comes after the server's pause, the whole transfer
        # ends after it; the connection is made before.
        r = self.get("--path", "/slow", "--show-timings")
        self.assertRun(r, re.compile(r"^OK - status 200, 4 bytes\nlate\nseconds \S+ \S+ \S+\n$"))
        connect, first_byte, total = map(float, r.stdout.split("\n")[2].split()[1:])
        self.assertLessEqual(connect, first_byte)
        self.assertLessEqual(first_byte, total)
        self.assertGreaterEqual(first_byte, 0.3)
        self.assertLess(connect, 0.3)
        # Without a pause the whole exchange is timed too, well below it.
        r = self.get("--path", "/target", "--show-timings")
        connect, first_byte, total = map(float, r.stdout.split("\n")[2].split()[1:])
        self.assertTrue(0 < total < 0.3 and connect <= first_byte <= total, r.stdout)

    def test_basic_authentication(self):
        cases = [
            (["--username", "kesp", "--password", "s3cret", "--auth_method", "basic"], 200),
            (["--username", "kesp", "--password", "wrong", "--auth_method", "basic"], 401),
            (["--username", "kesp", "--password", "s3cret", "--auth_method", "Basic"], 401),
            (["--username", "kesp", "--password", "s3cret"], 401),
            (["--username", "kesp", "--auth_method", "basic"], 401),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                r = self.get("--path", "/basic", "--no-body", *args)
                self.assertRun(r, re.compile(rf"^OK - status {status}, \d+ bytes\n$"))
        self.assertRun(self.get("--path", "/basic", "--username", "kesp", "--password", "s3cret",
                                "--auth_method", "basic"), ok("basic ok kesp"))

    def test_body_goes_with_the_resolved_method(self):
        # The caller's default method "GET" keeps --method out ...
        self.assertRun(self.get("--path", "/body", "--method", "POST", "--data", "hello"),
                       ok("GET [hello]"))
        # ... a caller that passes an empty method lets it in.
        self.assertRun(self.get("--path", "/body", "--call-method", "", "--method", "POST", "--data", "hello"),
                       ok("POST [hello]"))
        self.assertRun(self.get("--path", "/body", "--call-method", "PUT", "--data", "a b&c"),
                       ok("PUT [a b&c]"))
        self.assertRun(self.get("--call-method", "HEAD"), "OK - status 200, 0 bytes\n")

    def test_redirects(self):
        r = self.get("--path", "/moved", "--show-header", "location")
        self.assertRun(r, re.compile(r"^OK - status 301, \d+ bytes\n<html>\n.*<h1>301 Moved Permanently</h1>.*"
                                     rf"</html>\n\nheader location: http://{HOST}:{self.nginx.port}/target\n$",
                                     re.S))
        self.assertRun(self.get("--path", "/moved", "--follow-redirects"), ok("target reached"))
        # A redirect cannot lead to another scheme.
        self.assertRun(self.get("--path", "/elsewhere", "--no-body"), re.compile(r"^OK - status 302, \d+ bytes\n$"))
        self.assertRun(self.get("--path", "/elsewhere", "--follow-redirects"),
                       re.compile(r"^UNKNOWN - HTTP request failed: Unsupported protocol\b.*\n$"), 3)

    def test_error_status_is_returned(self):
        self.assertRun(self.get("--path", "/unavailable"), ok("down for maintenance", 503))

    def test_self_signed_certificate(self):
        tls = ["-H", HOST, "--ssl", "-p", str(self.nginx.ssl_port), "--path", "/target"]
        self.assertRun(probe(*tls), ok("target reached"))
        r = probe(*tls, "--ssl_verify")
        self.assertRun(r, re.compile(r"^UNKNOWN - HTTP request failed: SSL peer certificate or SSH remote key "
                                     r"was not OK: SSL certificate problem: self-signed certificate\n$"), 3)

    def test_https_proxy_follows_the_verification_switch(self):
        # The proxy's certificate is self-signed like the target's: checked
        # with --ssl_verify, not checked without it.
        proxy_body = """
        location / {
            proxy_pass http://$http_host;
            proxy_set_header X-Via-Proxy yes;
        }
"""
        with Nginx(proxy_body, ssl=True) as proxy:
            via = ["--path", "/proxied", "--proxy", proxy.url("", ssl=True)]
            self.assertRun(self.get(*via), ok("via proxy: yes"))
            self.assertRun(self.get(*via, "--ssl_verify"),
                           re.compile(r"^UNKNOWN - HTTP request failed: SSL peer certificate or SSH remote key "
                                      r"was not OK: SSL certificate problem: self-signed certificate\n$"), 3)

    def test_forward_proxy(self):
        proxy_body = """
        location / {
            proxy_pass http://$http_host;
            proxy_set_header X-Via-Proxy yes;
        }
"""
        with Nginx(proxy_body) as proxy:
            self.assertRun(self.get("--path", "/proxied", "--proxy", proxy.url("")),
                           ok("via proxy: yes"))
            # A no_proxy variable of the environment does not apply.
            env = dict(os.environ, no_proxy="*", NO_PROXY="*")
            self.assertRun(self.get("--path", "/proxied", "--proxy", proxy.url(""), env=env),
                           ok("via proxy: yes"))
        # Without --proxy, proxy variables of the environment are not used.
        dead = f"http://{HOST}:{free_port()}"
        env = dict(os.environ, http_proxy=dead, HTTPS_PROXY=dead, https_proxy=dead, ALL_PROXY=dead, all_proxy=dead)
        env.pop("no_proxy", None)
        env.pop("NO_PROXY", None)
        self.assertRun(self.get("--path", "/proxied", env=env), ok("via proxy: "))


class AgainstPeer(ProbeCase):
    def test_digest_authentication(self):
        # Each algorithm hashes with OpenSSL, in a run that starts OpenSSL
        # without its TLS parts.
        for algorithm in ("MD5", "MD5-sess", "SHA-256", "SHA-256-sess"):
            with self.subTest(algorithm), PeerServer("digest", user="u", password="pw", algorithm=algorithm) as peer:
                def get(*args):
                    return probe("-H", HOST, "-p", str(peer.port), "--path", "/d/x?q=1", *args)

                self.assertRun(get("--username", "u", "--password", "pw", "--auth_method", "digest"),
                               ok("digest ok u"))
                self.assertEqual(peer.failures, ["no Authorization header"])  # the challenge, then a valid answer
                self.assertRun(get("--username", "u", "--password", "bad", "--auth_method", "digest"),
                               ok("unauthorized", 401))
                self.assertEqual(peer.failures[-1], "wrong response")
        with PeerServer("digest", user="u", password="pw") as peer:
            def get(*args):
                return probe("-H", HOST, "-p", str(peer.port), "--path", "/d/x?q=1", *args)

            # Another letter case sets no authentication at all.
            before = len(peer.requests)
            self.assertRun(get("--username", "u", "--password", "pw", "--auth_method", "Digest"),
                           ok("unauthorized", 401))
            self.assertEqual(len(peer.requests), before + 1)
            self.assertNotIn("Authorization", [k for k, _ in peer.requests[-1]["headers"]])

    def test_request_as_received(self):
        with PeerServer("echo") as peer:
            r = run([PROBE, "-H", HOST, "-p", str(peer.port), "--path", "/p", "--header", "X-Empty:",
                     "--header", "X-A: 1", "--header", "X-A:2", "--param", "k=v", "--call-method", "PATCH",
                     "--data", b"\xff\xfe raw".decode("utf-8", "surrogateescape")])
            self.assertEqual((r.stderr, r.returncode), ("", 0))
            echoed = json.loads(r.stdout.split("\n", 1)[1])
            self.assertEqual((echoed["method"], echoed["path"], echoed["body"]), ("PATCH", "/p?k=v", "\xff\xfe raw"))
            sent = [(k, v) for k, v in echoed["headers"] if k.startswith("X-")]
            self.assertEqual(sent, [("X-Empty", ""), ("X-A", "2")])
            self.assertIn(["Content-Length", "6"], echoed["headers"])

    def test_url_as_the_client_sends_it(self):
        # The echo peer as a proxy sees the absolute URL that was requested.
        with PeerServer("echo") as peer:
            cases = [(["-H", "h"], "http://h/"),
                     (["-H", "h", "--path", "1"], "http://h:801/"),
                     (["-H", "h", "-p", "8080", "--path", "/s?a=1#frag", "--param", "b=2"], "http://h:8080/s?a=1&b=2")]
            for args, url in cases:
                with self.subTest(args=args):
                    r = probe(*args, "--proxy", peer.url(""))
                    self.assertEqual((r.stderr, r.returncode), ("", 0))
                    self.assertEqual(json.loads(r.stdout.split("\n", 1)[1])["path"], url)

    def test_body_bytes_are_kept(self):
        with PeerServer("body", body=b"a\x00b\xffc") as peer:
            r = probe("-H", HOST, "-p", str(peer.port))
            # The NUL reaches the report, which shows it as \x00; proc.run
            # shows 0xFF as U+FFFD.
            self.assertRun(r, "OK - status 200, 5 bytes\na\\x00b\ufffdc\n")

    def test_body_limit(self):
        limit = 8 * 1024 * 1024
        with PeerServer("body", size=limit) as peer:
            self.assertRun(probe("-H", HOST, "-p", str(peer.port), "--no-body"), f"OK - status 200, {limit} bytes\n")
        with PeerServer("body", size=limit + 1) as peer:
            self.assertRun(probe("-H", HOST, "-p", str(peer.port), "--no-body"),
                           "UNKNOWN - HTTP request failed: response body exceeds the 8 MiB limit\n", 3)

    def test_timeout_against_a_server_that_never_answers(self):
        with PeerServer("silent") as peer:
            r = probe("-H", HOST, "-p", str(peer.port), "--timeout", "1", timeout=30)
            self.assertRun(r, re.compile(r"^UNKNOWN - HTTP request failed: Timeout was reached: "
                                         r"Operation timed out after \d+ milliseconds with 0 bytes received\n$"), 3)
            self.assertGreaterEqual(r.elapsed, 0.9)
            # The time limit plus a quarter second for the scheduler and four
            # of the probe's start-ups, measured now.
            self.assertLess(r.elapsed, 1 + 0.25 + 4 * startup_time([PROBE, "--version"]))


class RequestFailures(ProbeCase):
    def test_failures_are_one_unknown_line(self):
        port = str(free_port())
        secret = ["--username", "kesp", "--password", "t0p-secret", "--auth_method", "basic"]
        cases = [
            (["-H", HOST, "-p", port, *secret],
             rf"Couldn't connect to server: Failed to connect to {HOST} port {port} after \d+ ms"),
            (["-H", HOST, "--path", "status", *secret],
             r"URL using bad/illegal format or missing URL: Port number was not a decimal number between 0 and 65535"),
            # 0 or below is no limit, and libcurl's longest limit is taken:
            # the connection is refused as without them.
            (["-H", HOST, "-p", port, "--timeout", "-1"], r"Couldn't connect to server: .+"),
            (["-H", HOST, "-p", port, "--timeout", "2147483"], r"Couldn't connect to server: .+"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = probe(*args)
                self.assertRun(r, re.compile(r"^UNKNOWN - HTTP request failed: " + message + r"\n$"), 3)
                self.assertNotIn("t0p-secret", r.stdout)
        # Without a host the framework asks nobody, and says which option is missing.
        self.assertRun(probe("--path", "/x"), "UNKNOWN - no host name given (-H)\n", 3)

    def test_a_time_limit_longer_than_libcurl_takes_is_a_usage_error(self):
        for value in ["2147484", "9223372036854775807"]:
            with self.subTest(value=value):
                r = probe("-H", HOST, "-p", str(free_port()), "--timeout", value)
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.endswith(
                    f"error: argument --timeout: must be at most 2147483 seconds (0 or below: no limit), "
                    f"not '{value}'\n"), r.stderr)

    def test_line_break_in_a_header_sends_nothing(self):
        # Inside a name or value (the ends are trimmed), a line break would
        # split the header on the wire.
        cases = [("X-A: a\r\nX-Inj: b", "X-A"), ("X-A: a\nb", "X-A"), ("X-\rB: 1", "X-\\rB")]
        with PeerServer("echo") as peer:
            for header, shown in cases:
                with self.subTest(header=header):
                    r = probe("-H", HOST, "-p", str(peer.port), "--header", "X-Fine: 1", "--header", header)
                    self.assertRun(r, f"UNKNOWN - HTTP request failed: the header '{shown}' contains a line break "
                                      "(CR or LF)\n", 3)
            self.assertEqual(peer.connections, 0)
            # Line breaks at the ends are trimmed away: the header goes out.
            r = probe("-H", HOST, "-p", str(peer.port), "--header", "\r\nX-A: a\r\n")
            self.assertEqual((r.stderr, r.returncode), ("", 0))
            self.assertIn(["X-A", "a"], json.loads(r.stdout.split("\n", 1)[1])["headers"])

    def test_line_break_in_the_method_or_a_digest_user_sends_nothing(self):
        # Both go into the request as they are: a line break would add
        # lines of its own to the request.
        inject = "\r\nX-Inj: b\r\nY: "
        cases = [
            (["--call-method", "", "--method", "GET / HTTP/1.1" + inject], "method"),
            (["--username", "u" + inject, "--password", "p", "--auth_method", "digest"], "user name"),
        ]
        with PeerServer("echo") as peer:
            for args, field in cases:
                with self.subTest(field=field):
                    r = probe("-H", HOST, "-p", str(peer.port), *args)
                    self.assertRun(r, f"UNKNOWN - HTTP request failed: the {field} contains a line break "
                                      "(CR or LF)\n", 3)
            self.assertEqual(peer.connections, 0)


if __name__ == "__main__":
    unittest.main()
