"""check_kesp_nginx_status against servers that misbehave: whatever they
send, the check ends within its time limit with exit status 3, one
"UNKNOWN - " line on standard output and nothing on standard error, and
its memory stays bounded."""

import gzip
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tests.e2e.nginx import self_signed_certificate
from tests.e2e.peer_server import PeerServer
from tests.proc import Result, build_path, minimal_curl_build, sanitizer_build

CHECK = build_path("check_kesp_nginx_status")
HOST = "127.0.0.1"
TIMEOUT = 2  # the check's --timeout, seconds
MARGIN = 3   # what a run may take past it (start-up, sanitizer builds, a loaded machine)
BODY_CAP = 8 * 1024 * 1024
MAX_RSS = 64 * 1024 * 1024  # far below what an unbounded 2-second download would take

PAGE = b"Active connections: 4 \nserver accepts handled requests\n 11 10 25 \nReading: 0 Writing: 1 Waiting: 3 \n"
OK_REPORT = re.compile(r"^OK - NGINX statistics\. .* \| active_connections=4;;;; .*requests=25;;;;\n(OK - .*\n){7}$")
HUGE_LENGTH = 100_000_000_000  # announced, never sent
FAILED = "UNKNOWN - HTTP request failed: "
PARSE_FAILURE = "UNKNOWN - Unable to parse data, please plugin parameters."
TIMED_OUT = FAILED + r"Timeout was reached: Operation timed out after \d+ milliseconds with "
CONNECT_TIMED_OUT = FAILED + r"Timeout was reached: Connection timed out after \d+ milliseconds"


def response(body, headers=b""):
    """A complete HTTP/1.1 200 response with Content-Length."""
    return b"HTTP/1.1 200 OK\r\n" + headers + b"Content-Length: %d\r\n\r\n" % len(body) + body


# Runs its arguments (after the first) as a child and writes the child's
# peak resident set size, in KiB, to the file named first. A process's peak
# includes what it had before exec, so the check must not be forked from
# the test process itself, whose memory holds the large test bodies.
LAUNCHER = """
import resource, subprocess, sys
code = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL).returncode
with open(sys.argv[1], "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(code if code >= 0 else 128 - code)
"""


def run_measured(argv, timeout=TIMEOUT + 30):
    """Runs argv like tests.proc.run and also returns its peak resident set
    size in bytes."""
    with tempfile.NamedTemporaryFile(prefix="kesp-rss-") as rss:
        start = time.monotonic()
        proc = subprocess.Popen([sys.executable, "-c", LAUNCHER, rss.name, *argv], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
        elapsed = time.monotonic() - start
        peak = rss.read().strip()
        result = Result(out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), proc.returncode, elapsed)
        return result, int(peak) * 1024 if peak else None


def check(port, *args):
    """Runs the check against 127.0.0.1:port with the short time limit."""
    return run_measured([CHECK, "-H", HOST, "-p", str(port), "--timeout", str(TIMEOUT), *args])


class HostileCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = tempfile.mkdtemp(prefix="kesp-hostile-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, True)
        cls.cert, cls.key = self_signed_certificate(cls.dir)
        # The sanitizers' shadow memory and quarantine come on top.
        cls.max_rss = MAX_RSS * (2 if sanitizer_build() else 1)

    def tls(self, **server):
        """PeerServer keyword arguments for HTTPS with the class's certificate."""
        return dict(certfile=self.cert, keyfile=self.key, **server)

    def assertOneUnknownLine(self, result, pattern):
        """Exit status 3, exactly one line matching `pattern` (a regular
        expression for the text after "UNKNOWN - ... " as a whole), nothing
        on standard error, within the time limit."""
        self.assertRegex(result.stdout, re.compile("^" + pattern + "\n$"))
        self.assertEqual(result.stdout.count("\n"), 1, result.stdout)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertLess(result.elapsed, TIMEOUT + MARGIN)


class HostileServers(HostileCase):
    def test_every_misbehaviour_ends_in_one_unknown_line(self):
        secret = secrets.token_hex(16)
        secret_file = os.path.join(self.dir, "secret.txt")
        with open(secret_file, "w") as f:
            f.write(secret)
        stall = dict(stall=True)
        headers_then_stall = b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"
        # The lean build's libcurl knows no scheme but HTTP and HTTPS: its
        # URL parser refuses the other redirect targets before any protocol
        # check, in its own words.
        if minimal_curl_build():
            file_refused = FAILED + "URL using bad/illegal format or missing URL"
            ftp_refused = (FAILED + "Unsupported protocol: "
                           "The redirect target URL could not be parsed: Unsupported URL scheme")
        else:
            file_refused = FAILED + 'Unsupported protocol: Protocol "file" not supported or disabled in libcurl'
            ftp_refused = FAILED + 'Unsupported protocol: Protocol "ftp" not supported or disabled in libcurl'
        with PeerServer("mute") as ftp:
            # (what the server does, mode, PeerServer arguments, check arguments, expected line)
            cases = [
                ("accepts and never reads or answers", "mute", {}, [], TIMED_OUT + "0 bytes received"),
                ("reads the request and never answers", "silent", {}, [], TIMED_OUT + "0 bytes received"),
                ("closes at once", "hangup", {}, [],
                 FAILED + r"Server returned nothing \(no headers, no data\): Empty reply from server"),
                ("sends headers then stalls", "raw", dict(data=headers_then_stall, **stall), [],
                 TIMED_OUT + "0 out of 1000 bytes received"),
                ("stalls inside the headers", "raw", dict(data=b"HTTP/1.1 200 OK\r\nServer: x\r\n", **stall), [],
                 TIMED_OUT + "0 bytes received"),
                ("drips one byte per second", "drip", dict(data=response(PAGE)), [], TIMED_OUT + "0 bytes received"),
                ("streams an endless body", "endless", {}, [],
                 FAILED + "response body exceeds the 8 MiB limit"),
                ("streams an endless body slowly", "endless", dict(interval=0.05), [],
                 TIMED_OUT + r"\d+ bytes received"),
                ("sends endless headers", "endless_headers", {}, [],
                 FAILED + r"Failure when receiving data from the peer: Too large response headers: \d+ > \d+"),
                # libcurl rejects the line past its limit of 100 KiB and
                # words that as "Out of memory".
                ("sends one endless header line", "endless_headers", dict(single=True), [], FAILED + ".+"),
                ("closes in the middle of the body", "raw", dict(data=headers_then_stall + PAGE), [],
                 FAILED + "Transferred a partial file: transfer closed with 900 bytes remaining to read"),
                # Memory for the body is never taken on the server's word.
                ("announces a body of 100 GB", "raw",
                 dict(data=b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % HUGE_LENGTH + PAGE), [],
                 FAILED + "Transferred a partial file: transfer closed with %d bytes remaining to read"
                 % (HUGE_LENGTH - len(PAGE))),
                ("closes in the middle of a chunk", "raw",
                 dict(data=b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nActive"), [],
                 FAILED + "Transferred a partial file: transfer closed with outstanding read data remaining"),
                ("sends a malformed status line", "raw", dict(data=b"HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n"),
                 [], FAILED + "Unsupported protocol: Unsupported HTTP version in response"),
                ("sends no status line", "raw", dict(data=PAGE), [],
                 FAILED + "Unsupported protocol: Received HTTP/0.9 when not allowed"),
                ("breaks the chunked encoding", "raw",
                 dict(data=b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nActiv\r\nzz\r\n" + PAGE), [],
                 FAILED + "Failure when receiving data from the peer: "
                          "Illegal or missing hexadecimal sequence in chunked-encoding"),
                ("redirects to itself", "redirect", dict(location="{path}"), ["--follow-redirects"],
                 FAILED + r"Number of redirects hit maximum amount: Maximum \(30\) redirects followed"),
                ("redirects to a file", "redirect", dict(location="file://" + secret_file), ["--follow-redirects"],
                 file_refused),
                ("redirects to FTP", "redirect", dict(location=f"ftp://{HOST}:{ftp.port}/x"), ["--follow-redirects"],
                 ftp_refused),
                # HTTPS
                ("sends garbage on the HTTPS port", "garbage", {}, ["--ssl"],
                 FAILED + "SSL connect error: OpenSSL/[\\d.]+: error:[0-9A-F]+:SSL routines::wrong version number"),
                ("speaks plain HTTP on the HTTPS port", "body", dict(body=PAGE), ["--ssl"],
                 FAILED + "SSL connect error: OpenSSL/[\\d.]+: error:[0-9A-F]+:SSL routines::wrong version number"),
                ("closes at once on the HTTPS port", "hangup", {}, ["--ssl"],
                 FAILED + r"SSL connect error: OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127\.0\.0\.1:\d+"),
                ("never answers the TLS handshake", "mute", {}, ["--ssl"], CONNECT_TIMED_OUT),
                ("speaks TLS 1.0 only", "body", self.tls(body=PAGE, tls_version="TLSv1"), ["--ssl"],
                 FAILED + "SSL connect error: OpenSSL/[\\d.]+: error:[0-9A-F]+:SSL routines::.+"),
                ("demands a client certificate", "body", self.tls(body=PAGE, client_ca=self.cert), ["--ssl"],
                 # Its alert and its closing race with the client's first write.
                 FAILED + r"(Failure when receiving data from the peer|Failed sending data to the peer): .+"),
            ]
            for what, mode, server, args, pattern in cases:
                with self.subTest(what):
                    with PeerServer(mode, max_seconds=TIMEOUT + 30, **server) as peer:
                        result, rss = check(peer.port, *args)
                    # An endless server got to send about the cap at most,
                    # not what 2 seconds of loopback carry, and the check
                    # held no more than that.
                    self.assertLess(getattr(peer, "sent", 0), 4 * BODY_CAP)
                    self.assertLess(rss, self.max_rss)
                    self.assertOneUnknownLine(result, pattern)
                    self.assertNotIn(secret, result.stdout)
            self.assertEqual(ftp.connections, 0, "the FTP redirect was not followed")

    def test_gzip_is_never_asked_for(self):
        with PeerServer("raw", data=response(gzip.compress(PAGE), b"Content-Encoding: gzip\r\n")) as peer:
            result, _ = check(peer.port)
        self.assertOneUnknownLine(result, PARSE_FAILURE)
        self.assertNotIn("accept-encoding", [name.lower() for name, _ in peer.requests[0]["headers"]])


class BodyCap(HostileCase):
    def test_a_page_padded_to_the_cap_parses_and_one_byte_more_fails(self):
        padded = PAGE + b"\n" * (BODY_CAP - len(PAGE))
        with PeerServer("body", body=padded) as peer:
            result, _ = check(peer.port)
        self.assertRegex(result.stdout, OK_REPORT)
        self.assertEqual((result.stderr, result.returncode), ("", 0))
        for body in (padded + b"\n", PAGE + b"\n" * (2 * BODY_CAP)):
            with self.subTest(size=len(body)), PeerServer("body", body=body) as peer:
                result, _ = check(peer.port)
                self.assertOneUnknownLine(result, FAILED + "response body exceeds the 8 MiB limit")


if __name__ == "__main__":
    unittest.main()
