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
from tests.ecosystem.icinga import icinga_defines
from tests.proc import BUILD_DIR, cmake_cache, minimal_curl_build, run

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PACKAGE = "check-kesp-nginx-status"
PLUGIN = "usr/lib/nagios/plugins/check_kesp_nginx_status"
DOC = f"usr/share/doc/{PACKAGE}"
ICINGA_CONTRIB = "usr/share/icinga2/include/plugins-contrib.d"
ICINGA_COMMAND = f"{ICINGA_CONTRIB}/check_kesp_nginx_status.conf"
NAGIOS_EXAMPLE = f"{DOC}/examples/nagios/check_kesp_nginx_status.cfg"
SYSTEM_INCLUDE = "/usr/share/icinga2/include"
LEAN = minimal_curl_build()
# The lean build's static libcurl: its notices and source version beside it.
CURL_NOTICES = os.path.join(cmake_cache().get("KESP_MINIMAL_CURL_PREFIX", ""), "share", "doc", "curl")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def curl_source_version():
    return read(os.path.join(CURL_NOTICES, "source-version")).strip()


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
        # version the executable needs; the lean check needs OpenSSL's
        # instead of libcurl's.
        depends = [d.strip() for d in fields["Depends"].split(",")]
        names = [d.split()[0] for d in depends]
        self.assertTrue(any(re.fullmatch(r"libc6 \(>= [\d.]+\)", d) for d in depends), depends)
        version = cmake_cache()["CMAKE_PROJECT_VERSION"]
        release = f"{version}-1"
        if LEAN:
            curl = curl_source_version()
            self.assertIn("libssl3", names)
            self.assertFalse([n for n in names if n.startswith("libcurl")], depends)
            self.assertEqual(fields.get("Static-Built-Using"), f"curl (= {curl})")
            # The lean package's version names the curl source, "-" as ".".
            self.assertEqual(fields["Version"], f"{version}+lean.curl{curl.replace('-', '.')}-1")
            newer = run(["dpkg", "--compare-versions", fields["Version"], "gt", release], timeout=30)
            self.assertEqual(newer.returncode, 0, fields["Version"])
        else:
            self.assertTrue(any(re.fullmatch(r"libcurl4 \(>= [\d.]+\)", d) for d in depends), depends)
            self.assertNotIn("Static-Built-Using", fields)
            self.assertEqual(fields["Version"], release)
        self.assertEqual(os.path.basename(self.deb), f"{PACKAGE}_{fields['Version']}_{arch}.deb")
        self.assertEqual(fields["Maintainer"], cmake_cache()["KESP_DEB_MAINTAINER"])

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", self.deb], timeout=60)
        files = sorted(re.findall(r"^-\S+ \S+ +\d+ \S+ \S+ \./(.*)$", listing.stdout, re.M))
        curl_files = [f"{DOC}/curl-copyright", f"{DOC}/curl-source-version"] if LEAN else []
        self.assertEqual(files, sorted([PLUGIN, f"{DOC}/changelog.Debian.gz", f"{DOC}/copyright", *curl_files,
                                        f"usr/share/lintian/overrides/{PACKAGE}",
                                        "usr/share/man/man1/check_kesp_nginx_status.1.gz",
                                        ICINGA_COMMAND, NAGIOS_EXAMPLE]))
        # The definitions as they stand in contrib/.
        for packaged, source in ((ICINGA_COMMAND, "contrib/icinga2/check_kesp_nginx_status.conf"),
                                 (NAGIOS_EXAMPLE, "contrib/nagios/check_kesp_nginx_status.cfg")):
            with self.subTest(packaged=packaged):
                self.assertEqual(read(os.path.join(self.root, packaged)), read(os.path.join(ROOT, source)))
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.root, packaged)).st_mode), 0o644)
        mode = os.stat(os.path.join(self.root, PLUGIN)).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o755)
        copyright_text = read(os.path.join(self.root, DOC, "copyright"))
        self.assertIn("Copyright: 2026 the kespplugin developers", copyright_text)
        self.assertIn("License: MIT", copyright_text)
        if LEAN:
            self.assertCurlNotices(copyright_text)
        else:
            self.assertNotIn("curl", copyright_text)

    def assertCurlNotices(self, copyright_text):
        """The lean package holds curl's code: its notices and version."""
        # curl's notice in full, as the body of its License field.
        notice = [line.strip() for line in read(os.path.join(CURL_NOTICES, "COPYING")).splitlines() if line.strip()]
        match = re.search(r"(?ms)^Files: curl/\*\n.*?^License: curl\n((?: .*\n?)+)", copyright_text)
        self.assertIsNotNone(match, copyright_text)
        body = [line.strip() for line in match.group(1).splitlines() if line.strip() != "."]
        self.assertEqual(body, notice)
        self.assertEqual(read(os.path.join(self.root, DOC, "curl-copyright")),
                         read(os.path.join(CURL_NOTICES, "copyright")))
        # The version recorded is that of the latest entry in the changelog
        # of the curl source that was built, whose upstream version the
        # installed curl headers carry.
        version = read(os.path.join(self.root, DOC, "curl-source-version"))
        source = os.path.join(os.path.dirname(cmake_cache()["KESP_MINIMAL_CURL_PREFIX"]), "src")
        head = read(os.path.join(source, "debian", "changelog")).splitlines()[0]
        self.assertRegex(head, rf"^curl \({re.escape(version.strip())}\) ")
        curlver = read(os.path.join(CURL_NOTICES, "..", "..", "..", "include", "curl", "curlver.h"))
        upstream = re.search(r'(?m)^#define LIBCURL_VERSION "([^"]+)"', curlver).group(1)
        self.assertTrue(version.startswith(upstream + "-"), (version, upstream))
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
        # An override that no longer applies is reported too.
        findings = [line for line in result.stdout.splitlines()
                    if re.match(r"^[EW]: ", line) or re.match(r"^I: \S+ unused-override ", line)]
        self.assertEqual((findings, result.returncode), ([], 0), result.stdout + result.stderr)
        # Each override comes with its reason, and only its own: lintian
        # shows the comment lines above an override (up to a blank line)
        # as "N:" lines before it.
        shown = run(["lintian", "--show-overrides", self.deb], timeout=300).stdout
        reasons = re.findall(r"((?:^N: .*\n)*)^O: \S+ (\S+)", shown, re.M)
        self.assertTrue(reasons, shown)
        for reason, tag in reasons:
            with self.subTest(override=tag):
                self.assertNotEqual(reason, "", shown)
                self.assertNotIn("in place of lintian-overrides", reason)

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


# Debian's icinga2.conf as far as the commands go, a host and a service
# that runs the check on an agent (command_endpoint), and that agent.
ICINGA_CONF = """\
const PluginDir = "/usr/lib/nagios/plugins"
const PluginContribDir = "/usr/lib/nagios/plugins"
const NodeName = "master1"
const ZoneName = "master"
include <itl>
include <plugins>
include <plugins-contrib>
{extra}
object Endpoint "master1" {{ }}
object Endpoint "agent1" {{ host = "192.0.2.1" }}
object Zone "master" {{ endpoints = [ "master1" ] }}
object Zone "agent1" {{ endpoints = [ "agent1" ]; parent = "master" }}

object Host "agent1" {{
  address = "192.0.2.1"
  check_command = "hostalive"
  zone = "master"
}}

object Service "nginx-status" {{
  host_name = "agent1"
  check_command = "kesp_nginx_status"
  command_endpoint = "agent1"
  zone = "master"
  vars.kesp_nginx_status_path = "/nginx_status"
}}
"""


@unittest.skipUnless(shutil.which("icinga2"), "no icinga2 on this machine")
@skip_if_sanitized
class Icinga2Definition(unittest.TestCase):
    """The package's CheckCommand, read by a real Icinga 2 configuration
    check the way an installed package is: through "include
    <plugins-contrib>", from an include folder that holds the system's
    definitions and the package's file."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kesp-icinga-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        out = os.path.join(cls.tmp, "out")
        cpack = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out],
                    timeout=300)
        if cpack.returncode != 0:
            raise AssertionError(cpack.stdout + cpack.stderr)
        cls.root = os.path.join(cls.tmp, "root")
        run(["dpkg-deb", "-x", glob.glob(os.path.join(out, "*.deb"))[0], cls.root], timeout=60)

    def include_folder(self, with_package):
        """The system's include folder, with the package's file added to
        plugins-contrib.d when `with_package`."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        for name in os.listdir(SYSTEM_INCLUDE):
            if name != "plugins-contrib.d":
                os.symlink(os.path.join(SYSTEM_INCLUDE, name), os.path.join(folder, name))
        contrib = os.path.join(folder, "plugins-contrib.d")
        os.mkdir(contrib)
        for name in os.listdir(os.path.join(SYSTEM_INCLUDE, "plugins-contrib.d")):
            os.symlink(os.path.join(SYSTEM_INCLUDE, "plugins-contrib.d", name), os.path.join(contrib, name))
        if with_package:
            shutil.copy(os.path.join(self.root, ICINGA_COMMAND), contrib)
        return folder

    def validate(self, include, extra=""):
        d = tempfile.mkdtemp(dir=self.tmp)
        os.mkdir(os.path.join(d, "conf.d"))
        conf = os.path.join(d, "icinga2.conf")
        with open(conf, "w") as f:
            f.write(ICINGA_CONF.format(extra=extra.format(d=d)))
        defines = icinga_defines(d, IncludeConfDir=include)
        return d, run(["icinga2", "daemon", "-C", "-c", conf, *defines], timeout=120)

    def test_every_node_with_the_package_knows_the_command(self):
        _, result = self.validate(self.include_folder(with_package=True))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Instantiated 1 Service.", result.stdout)
        self.assertIn("Finished validating the configuration file(s).", result.stdout)
        self.assertNotRegex(result.stdout, r"\b(warning|critical)/")
        # Without the package's file the same service names no command.
        _, result = self.validate(self.include_folder(with_package=False))
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"Attribute 'check_command': Object 'kesp_nginx_status' of type 'CheckCommand' does not exist")

    def test_an_older_copy_in_conf_d_is_a_duplicate(self):
        # As the README says: the copy beside the package's definition
        # fails the configuration, naming the command.
        copy = 'include "{d}/conf.d/check_kesp_nginx_status.conf"'
        d = tempfile.mkdtemp(dir=self.tmp)
        include = self.include_folder(with_package=True)
        shutil.copy(os.path.join(ROOT, "contrib", "icinga2", "check_kesp_nginx_status.conf"), d)
        _, result = self.validate(include, extra=copy.replace("{d}/conf.d", d))
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"Object 'kesp_nginx_status' of type 'CheckCommand' re-defined")


if __name__ == "__main__":
    unittest.main()
