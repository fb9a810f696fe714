"""The Debian package: `cpack -G DEB` from the build folder, its control
fields, its contents, and the check run from the unpacked tree against a
real NGINX."""

import glob
import os
import re
import shutil
import stat
import tempfile
import unittest

from tests.e2e.nginx import Nginx
from tests.ecosystem.build_cache import skip_if_sanitized
from tests.proc import BUILD_DIR, run

PACKAGE = "check-kesp-nginx-status"
PLUGIN = "usr/lib/nagios/plugins/check_kesp_nginx_status"


@skip_if_sanitized
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kesp-deb-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        out = os.path.join(cls.tmp, "out")
        cls.cpack = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                        timeout=300)
        cls.debs = glob.glob(os.path.join(out, "*.deb"))
        cls.root = os.path.join(cls.tmp, "root")
        if len(cls.debs) == 1:
            run(["dpkg-deb", "-x", cls.debs[0], cls.root], timeout=60)

    def setUp(self):
        self.assertEqual(self.cpack.returncode, 0, self.cpack.stdout + self.cpack.stderr)
        self.assertEqual(len(self.debs), 1, self.debs)
        self.deb = self.debs[0]

    def test_control_fields(self):
        info = run(["dpkg-deb", "-I", self.deb], timeout=60)
        self.assertEqual(info.returncode, 0, info.stderr)
        fields = dict(re.findall(r"^ ([A-Z][\w-]*): (.*)$", info.stdout, re.M))
        arch = run(["dpkg", "--print-architecture"], timeout=30).stdout.strip()
        self.assertEqual((fields["Package"], fields["Architecture"]), (PACKAGE, arch))
        # dpkg-shlibdeps writes each library package with the least
        # version the executable needs.
        depends = [d.strip() for d in fields["Depends"].split(",")]
        self.assertTrue(any(re.fullmatch(r"libcurl4 \(>= [\d.]+\)", d) for d in depends), depends)
        self.assertTrue(any(re.fullmatch(r"libc6 \(>= [\d.]+\)", d) for d in depends), depends)
        self.assertEqual(os.path.basename(self.deb), f"{PACKAGE}_{fields['Version']}_{arch}.deb")

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", self.deb], timeout=60)
        files = sorted(re.findall(r"^-\S+ \S+ +\d+ \S+ \S+ \./(.*)$", listing.stdout, re.M))
        self.assertEqual(files, [PLUGIN, f"usr/share/doc/{PACKAGE}/copyright",
                                 "usr/share/man/man1/check_kesp_nginx_status.1"])
        mode = os.stat(os.path.join(self.root, PLUGIN)).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o755)
        with open(os.path.join(self.root, "usr/share/doc", PACKAGE, "copyright")) as f:
            copyright_text = f.read()
        self.assertIn("Copyright: 2026 the kespplugin developers", copyright_text)
        self.assertIn("License: MIT", copyright_text)

    def test_unpacked_check_runs(self):
        check = os.path.join(self.root, PLUGIN)
        with Nginx("location = /nginx_status { stub_status; }") as web:
            def call(*args):
                return run([check, "-H", "127.0.0.1", "-p", str(web.port), "--path", "/nginx_status", *args],
                           timeout=60)

            ok = call()
            critical = call("--critx", "requests=0:0")
        self.assertEqual((ok.stderr, ok.returncode), ("", 0), ok.stdout)
        self.assertRegex(ok.stdout, r"^OK - NGINX statistics\. .* \| active_connections=\d+;;;; ")
        self.assertEqual(len(ok.stdout.splitlines()), 8, ok.stdout)
        self.assertEqual(critical.returncode, 2, critical.stdout)
        self.assertRegex(critical.stdout, r"\nCRITICAL - Total http requests \(since last restart\): [1-9]")
        version = run([check, "--version"], timeout=30)
        self.assertEqual((version.stdout, version.returncode), ("0.1\n", 0))


if __name__ == "__main__":
    unittest.main()
