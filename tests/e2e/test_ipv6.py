"""check_kesp_nginx_status reaches a server on the IPv6 loopback with the
address given bare or in brackets."""

import socket
import unittest

from tests.e2e.peer_server import PeerServer
from tests.e2e.test_hostile import OK_REPORT, PAGE
from tests.proc import build_path, run

CHECK = build_path("check_kesp_nginx_status")


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


@unittest.skipUnless(has_ipv6_loopback(), "no IPv6 loopback on this machine")
class IPv6Loopback(unittest.TestCase):
    def test_bare_and_bracketed_address(self):
        with PeerServer("body", body=PAGE, host="::1") as peer:
            for host in ["::1", "[::1]"]:
                with self.subTest(host=host):
                    r = run([CHECK, "-H", host, "-p", str(peer.port), "--timeout", "5"], timeout=30)
                    self.assertRegex(r.stdout, OK_REPORT)
                    self.assertEqual((r.stderr, r.returncode), ("", 0))
                    self.assertEqual(dict(peer.requests[-1]["headers"])["Host"], f"[::1]:{peer.port}")
            self.assertEqual(len(peer.requests), 2)


if __name__ == "__main__":
    unittest.main()
