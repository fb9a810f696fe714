"""-4 and -6 against a real NGINX that listens on the IPv4 loopback only,
reached by a name that resolves to both loopbacks ("localhost") and by
address; and a missing or empty -H, which ends the run in the check's own
words before any connection."""

import re
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.e2e.peer_server import PeerServer
from tests.proc import run

from tests.e2e.test_check import CHECK

READ = "OK - NGINX statistics."


class AddressFamily(NginxTestCase):
    SERVER_BODY = "location = /nginx_status { stub_status; }"

    def check(self, host, *args):
        return run([CHECK, "-H", host, "-p", str(self.nginx.port), "--path", "/nginx_status", "--timeout", "5",
                    *args], timeout=60)

    def test_ipv4_or_ipv6_only(self):
        cases = [
            # host, flags, read
            ("localhost", [], True),
            ("localhost", ["-4"], True),
            ("localhost", ["--use-ipv4"], True),
            ("127.0.0.1", ["-4"], True),
            # Only IPv6 addresses, and NGINX has none: localhost resolves to
            # ::1 or not at all, and an IPv4 address is never used.
            ("localhost", ["-6"], False),
            ("localhost", ["--use-ipv6"], False),
            ("127.0.0.1", ["-6"], False),
            # Only IPv4 addresses: an IPv6 one is never used.
            ("::1", ["-4"], False),
        ]
        for host, flags, read in cases:
            with self.subTest(host=host, flags=flags):
                r = self.check(host, *flags)
                self.assertEqual(r.stderr, "")
                if read:
                    self.assertTrue(r.stdout.startswith(READ), r.stdout)
                    self.assertEqual(r.returncode, 0, r.stdout)
                else:
                    self.assertTrue(r.stdout.startswith("UNKNOWN - HTTP request failed: "), r.stdout)
                    self.assertEqual((r.stdout.count("\n"), r.returncode), (1, 3), r.stdout)

    def test_an_address_of_the_other_family_says_so(self):
        cases = [
            (["127.0.0.1", "-6"], "-6 (IPv6 only) given, but 127.0.0.1 is an IPv4 address: leave out -6 or give an "
                                  "IPv6 address"),
            (["::1", "-4"], "-4 (IPv4 only) given, but ::1 is an IPv6 address: leave out -4 or give an IPv4 address"),
            (["localhost", "-6", "--proxy", "http://u:pw@127.0.0.1:1"],
             "-6 (IPv6 only) given, but the proxy's address 127.0.0.1 is an IPv4 address: leave out -6 or give an "
             "IPv6 address of the proxy"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.check(*args)
                self.assertEqual((r.stdout, r.stderr, r.returncode),
                                 (f"UNKNOWN - HTTP request failed: {message}\n", "", 3))

    def test_listed_last(self):
        r = run([CHECK, "--help"], timeout=30)
        # Each entry's first flag; a long entry has its help on the next line.
        options = re.findall(r"^  (-[^\s,]+)", r.stdout, re.M)
        # After every option that was there before them, before those
        # added since.
        self.assertEqual(options[-5:], ["-4", "-6", "--perfdata-thresholds", "--sample-time", "--rates-fallback"])
        self.assertLess(options.index("--last-check"), options.index("-4"))

    def test_both_is_a_usage_error(self):
        for flags in (["-4", "-6"], ["-6", "-4"], ["-46"], ["--use-ipv4", "--use-ipv6"]):
            with self.subTest(flags=flags):
                r = self.check("127.0.0.1", *flags)
                self.assertEqual((r.stdout, r.returncode), ("", 2))
                self.assertTrue(r.stderr.endswith("check_kesp_nginx_status: error: argument -6/--use-ipv6: not "
                                                  "allowed with argument -4/--use-ipv4\n"), r.stderr)

    def test_a_negative_number_after_an_option_is_its_value(self):
        # -w -4 is the range -4 (0:-4, which every counter is outside of),
        # not -w without a value and the flag -4.
        for args in (["-w", "-4"], ["-c", "-6"], ["--warning", "-4"], ["-w-4"], ["--critx", "requests=-6"]):
            with self.subTest(args=args):
                r = self.check("127.0.0.1", *args)
                self.assertEqual(r.stderr, "")
                state = "WARNING" if "-4" in "".join(args) else "CRITICAL"
                self.assertTrue(r.stdout.startswith(f"{state} - NGINX statistics."), r.stdout)
        # With -4 too, both meanings side by side.
        r = self.check("localhost", "-w", "-4", "-4")
        self.assertTrue(r.stdout.startswith("WARNING - NGINX statistics."), r.stdout)


class NoHostName(unittest.TestCase):
    def test_missing_or_empty_host_name(self):
        with PeerServer("body", body="never asked for") as peer:
            port = ["-p", str(peer.port)]
            for args in ([*port], ["-H", "", *port], ["-H=", *port], ["--hostname", "", "--servername", "", *port]):
                with self.subTest(args=args):
                    r = run([CHECK, *args], timeout=30)
                    self.assertEqual((r.stdout, r.stderr, r.returncode), ("UNKNOWN - no host name given (-H)\n", "", 3))
            self.assertEqual(peer.connections, 0)


if __name__ == "__main__":
    unittest.main()
