"""What the libcurl the check is built with changes: the lean build
(KESP_MINIMAL_CURL) holds a static libcurl and loads only the system's
OpenSSL; its libcurl, without IDN support, has an international host name
refused in one UNKNOWN line that says why, instead of sending it as raw
UTF-8. Its ASCII form works in both builds. Without zlib it refuses a
body sent with the gzip transfer coding, which the default build reads."""

import gzip
import os
import re
import subprocess
import unittest

from tests.e2e.nginx import Nginx
from tests.e2e.peer_server import PeerServer
from tests.proc import build_path, minimal_curl_build, run

CHECK = build_path("check_kesp_nginx_status")
LEAN = minimal_curl_build()


def loaded_objects(path):
    """The shared objects the dynamic loader maps for `path`, by file name."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [os.path.basename(line.split()[0]) for line in out.splitlines() if line.strip()]


class Linkage(unittest.TestCase):
    def test_which_libcurl_the_check_loads(self):
        objects = loaded_objects(CHECK)
        shared_curl = [name for name in objects if name.startswith("libcurl")]
        if LEAN:
            self.assertEqual(shared_curl, [], objects)
            # TLS stays with the system's shared OpenSSL.
            for lib in ("libssl.so.3", "libcrypto.so.3"):
                self.assertIn(lib, objects)
        else:
            self.assertEqual(shared_curl, ["libcurl.so.4"], objects)

    @unittest.skipUnless(LEAN, "the default build links the system's libcurl")
    def test_static_framework_library_holds_libcurl(self):
        symbols = subprocess.run(["nm", "--defined-only", build_path("kespplugin", "libkespplugin.a")],
                                 capture_output=True, text=True, check=True).stdout
        self.assertRegex(symbols, r"(?m)^[0-9a-f]+ T curl_easy_perform$")


# NGINX as the proxy: it serves a request line with an absolute URL from
# its own server block, whatever host the URL names.
SERVER_BODY = """
        access_log @DIR@/hosts.log hosts;
        location = /nginx_status { stub_status; }
"""


class InternationalHostName(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nginx = Nginx(SERVER_BODY, http_extra='log_format hosts "$host $request";\n')
        cls.nginx.start()
        cls.addClassCleanup(cls.nginx.stop)

    def requests(self):
        try:
            with open(os.path.join(self.nginx.dir, "hosts.log"), encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def check(self, *args):
        return run([CHECK, "--timeout", "10", "--path", "/nginx_status", *args], timeout=60)

    def test_host_name_through_proxy(self):
        # Debian's libcurl converts a name from the process's locale, which
        # the check leaves at "C": it refuses the name too, in other words.
        refusal = ("UNKNOWN - HTTP request failed: the host name bücher.example is an international domain "
                   "name, and this build's libcurl has no IDN support to convert it\n" if LEAN else
                   "UNKNOWN - HTTP request failed: URL using bad/illegal format or missing URL\n")
        before = len(self.requests())
        r = self.check("-H", "bücher.example", "--proxy", f"http://127.0.0.1:{self.nginx.port}")
        self.assertEqual((r.stdout, r.stderr, r.returncode), (refusal, "", 3))
        self.assertEqual(self.requests()[before:], [])

    def test_ascii_form_of_the_name_through_proxy(self):
        before = len(self.requests())
        r = self.check("-H", "xn--bcher-kva.example", "--proxy", f"http://127.0.0.1:{self.nginx.port}")
        self.assertRegex(r.stdout, r"^OK - NGINX statistics\.")
        self.assertEqual((r.stderr, r.returncode), ("", 0))
        self.assertEqual(self.requests()[before:],
                         ["xn--bcher-kva.example GET http://xn--bcher-kva.example/nginx_status HTTP/1.1"])

    @unittest.skipUnless(LEAN, "the default build leaves the proxy name to libcurl")
    def test_proxy_host_name(self):
        r = self.check("-H", "127.0.0.1", "-p", str(self.nginx.port), "--proxy", "prüfung.example:3128")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         ("UNKNOWN - HTTP request failed: the proxy host name prüfung.example is an international "
                          "domain name, and this build's libcurl has no IDN support to convert it\n", "", 3))


PAGE = b"Active connections: 4 \nserver accepts handled requests\n 11 10 25 \nReading: 0 Writing: 1 Waiting: 3 \n"


def chunked(data, size=32):
    return b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + size]), data[i:i + size])
                    for i in range(0, len(data), size)) + b"0\r\n\r\n"


class GzipTransferCoding(unittest.TestCase):
    def test_gzip_then_chunked(self):
        # Never asked for (the check sends no TE header), so a server that
        # complies never sends it.
        data = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunked(gzip.compress(PAGE))
        with PeerServer("raw", data=data) as peer:
            r = run([CHECK, "-H", "127.0.0.1", "-p", str(peer.port), "--timeout", "10"], timeout=60)
        self.assertNotIn("te", [name.lower() for name, _ in peer.requests[0]["headers"]])
        if LEAN:
            self.assertEqual((r.stdout, r.stderr, r.returncode),
                             ("UNKNOWN - HTTP request failed: Unrecognized or bad HTTP Content or Transfer-Encoding: "
                              "Unrecognized content encoding type. libcurl understands identity content encodings.\n", "", 3))
        else:
            self.assertRegex(r.stdout, r"^OK - NGINX statistics\. .* \| active_connections=4;;;; ")
            self.assertEqual((r.stderr, r.returncode), ("", 0))


if __name__ == "__main__":
    unittest.main()
