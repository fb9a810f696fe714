"""The Debian package: `cpack -G DEB` from the build folder, its control
fields, its contents, lintian's verdict, and the check run from the
unpacked tree against a real NGINX."""

import glob
import gzip
import os
import re
import shutil
import stat
import tempfile
import unittest

from tests.e2e.nginx import Nginx
from tests.ecosystem.build_cache import skip_if_sanitized
from tests.proc import BUILD_DIR, cmake_cache, run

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
        self.version = run(["dpkg-deb", "-f", self.deb, "Version"], timeout=60).stdout.strip()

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
        self.assertEqual(fields["Maintainer"], cmake_cache()["KESP_DEB_MAINTAINER"])

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", self.deb], timeout=60)
        files = sorted(re.findall(r"^-\S+ \S+ +\d+ \S+ \S+ \./(.*)$", listing.stdout, re.M))
        self.assertEqual(files, [PLUGIN, f"usr/share/doc/{PACKAGE}/changelog.Debian.gz",
                                 f"usr/share/doc/{PACKAGE}/copyright", f"usr/share/lintian/overrides/{PACKAGE}",
                                 "usr/share/man/man1/check_kesp_nginx_status.1.gz"])
        mode = os.stat(os.path.join(self.root, PLUGIN)).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o755)
        with open(os.path.join(self.root, "usr/share/doc", PACKAGE, "copyright")) as f:
            copyright_text = f.read()
        self.assertIn("Copyright: 2026 the kespplugin developers", copyright_text)
        self.assertIn("License: MIT", copyright_text)
        # Compressed without name and time stamp (gzip -n): bytes 4 to 8
        # of the header are the time stamp, flag bit 3 marks a name.
        for name in (f"usr/share/doc/{PACKAGE}/changelog.Debian.gz", "usr/share/man/man1/check_kesp_nginx_status.1.gz"):
            with open(os.path.join(self.root, name), "rb") as f:
                raw = f.read()
            with self.subTest(name=name):
                self.assertEqual((raw[:2], raw[3] & 0x08, raw[4:8]), (b"\x1f\x8b", 0, b"\0\0\0\0"))
                text = gzip.decompress(raw).decode("utf-8")
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.root, name)).st_mode), 0o644)
                if name.endswith(".1.gz"):
                    self.assertRegex(text, r"(?m)^\.TH ")
                else:
                    self.assertRegex(text.splitlines()[0], rf"^{PACKAGE} \({re.escape(self.version)}\) unstable;")
                    self.assertIn(f" -- {cmake_cache()['KESP_DEB_MAINTAINER']}  ", text)

    def test_lintian_clean(self):
        # No error and no warning; information tags are allowed. Lintian
        # says on standard error that it runs as root: not a finding.
        result = run(["lintian", "--fail-on", "error,warning", "--display-info", "--no-tag-display-limit",
                      self.deb], timeout=300)
        findings = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((findings, result.returncode), ([], 0), result.stdout + result.stderr)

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
