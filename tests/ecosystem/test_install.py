"""The framework as an installed library: `cmake --install` into a
temporary prefix, then the examples built as out-of-tree CMake projects
against it, and a small program compiled with pkg-config's flags."""

import os
import re
import shutil
import tempfile
import time
import unittest

from tests.e2e.nginx import Nginx, free_port
from tests.ecosystem.build_cache import skip_if_sanitized
from tests.examples import test_apache_status as apache_status
from tests.examples import test_fpm_json as fpm_json
from tests.examples import test_fpm_pool as fpm_pool
from tests.proc import BUILD_DIR, cmake_cache, minimal_curl_build, run

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(ROOT, "examples")

# Needs both libraries the framework links: libcurl for the request,
# PCRE2 for the regular expression.
TINY_PROGRAM = r"""
#include <cstdint>
#include <kespplugin/http.hpp>

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("check_tiny", "1.0");
    // Every member an option had before .metavar and .required named, as
    // such a check was written then: it still compiles without warnings.
    plugin.add_argument({"--expect"}, {.help = "Expected in the body", .kind = kespplugin::ArgKind::value,
                                       .default_value = "s[e]ven", .bounds = std::nullopt,
                                       .yields_abbreviations = false});
    plugin.parse_args(argc, argv);
    const auto body = plugin.http_call().second;
    plugin.set_output_text("tiny");
    plugin.append_string_check(body, *plugin.args->text("expect"), true);
    plugin.add_perfdata("size", static_cast<std::int64_t>(body.size()));
    plugin.exit();
}
"""


# Calls libcurl itself beside the framework: linked with the framework's
# flags only, it gets the framework's libcurl (in the lean build the one
# inside libkespplugin.a).
OWN_CURL_PROGRAM = r"""
#include <cstdio>
#include <curl/curl.h>
#include <kespplugin/http.hpp>

int main() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    for (const char* const* p = info->protocols; *p != nullptr; ++p) {
        std::printf("%s ", *p);
    }
    std::printf("| %s\n", info->libz_version != nullptr ? "zlib" : "no zlib");
    kespplugin::http::HttpPlugin plugin("check_own_curl", "1.0");
    return 0;
}
"""


# The JSON helper through pkg-config's module of its own.
JSON_PROGRAM = r"""
#include <cstdio>
#include <kespplugin/json.hpp>

int main(int argc, char** argv) {
    std::printf("%s\n", kespplugin::Json::parse(argc > 1 ? argv[1] : "")["a"].number().to_string().c_str());
}
"""


# The JSON helper and the examples on it are built with KESP_JSON only.
with_json = unittest.skipUnless(cmake_cache().get("KESP_JSON") == "ON", "built without the JSON helper (KESP_JSON)")


def ok(test, result, what):
    test.assertEqual(result.returncode, 0, f"{what} failed:\n{result.stdout}\n{result.stderr}")
    return result


@skip_if_sanitized
class InstalledFramework(unittest.TestCase):
    """One installation for the class; each example is built once."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kesp-install-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.install = run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], timeout=120)
        cache = cmake_cache()
        cls.libdir = cache.get("CMAKE_INSTALL_LIBDIR", "lib")
        cls.version = cache["CMAKE_PROJECT_VERSION"]
        cls.built = {}

    def setUp(self):
        ok(self, self.install, "cmake --install")

    def example(self, name, program):
        """Configures and builds examples/<name> against the prefix (warnings
        are errors) and returns the path of its executable."""
        if name not in self.built:
            build = os.path.join(self.tmp, "build-" + name)
            ok(self, run(["cmake", "-S", os.path.join(EXAMPLES, name), "-B", build,
                          "-DCMAKE_PREFIX_PATH=" + self.prefix, "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
                          "-DCMAKE_BUILD_TYPE=Release"], timeout=180), "configuring " + name)
            ok(self, run(["cmake", "--build", build], timeout=300), "building " + name)
            self.built[name] = os.path.join(build, program)
        return self.built[name]

    def build_with_pkg_config(self, module, name, text):
        """Compiles `text` (warnings are errors) with the flags pkg-config
        gives for `module` of the prefix; returns (flags, program)."""
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, self.libdir, "pkgconfig"))
        flags = ok(self, run(["pkg-config", "--cflags", "--libs", module], env=env), "pkg-config").stdout.split()
        source = os.path.join(self.tmp, name + ".cpp")
        with open(source, "w") as f:
            f.write(text)
        program = os.path.join(self.tmp, name)
        ok(self, run(["g++", "-std=c++20", "-Wall", "-Wextra", "-Werror", source, "-o", program, *flags],
                     timeout=300), "compiling with pkg-config flags")
        return flags, program

    def assertReport(self, result, pattern, exit_status):
        self.assertEqual(result.stderr, "")
        self.assertRegex(result.stdout, pattern)
        self.assertEqual(result.returncode, exit_status, result.stdout)

    def test_layout(self):
        for path in [f"{self.libdir}/libkespplugin.a",
                     "include/kespplugin/kespplugin.hpp",
                     "include/kespplugin/http/http.hpp",
                     "include/kespplugin/key_value_page.hpp",
                     f"{self.libdir}/cmake/kespplugin/kesppluginConfig.cmake",
                     f"{self.libdir}/cmake/kespplugin/kesppluginConfigVersion.cmake",
                     f"{self.libdir}/pkgconfig/kespplugin.pc",
                     "lib/nagios/plugins/check_kesp_nginx_status",
                     "share/man/man1/check_kesp_nginx_status.1",
                     "share/icinga2/include/plugins-contrib.d/check_kesp_nginx_status.conf",
                     "share/doc/check-kesp-nginx-status/examples/nagios/check_kesp_nginx_status.cfg",
                     *(["include/kespplugin/json.hpp", f"{self.libdir}/libkespplugin-json.a",
                        f"{self.libdir}/cmake/kespplugin/kesppluginJsonTargets.cmake",
                        f"{self.libdir}/pkgconfig/kespplugin-json.pc"] if cmake_cache().get("KESP_JSON") == "ON" else [])]:
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)))

    def test_public_headers_only(self):
        include = os.path.join(self.prefix, "include")
        installed = sorted(os.path.relpath(os.path.join(folder, name), include)
                           for folder, _, names in os.walk(os.path.join(include, "kespplugin")) for name in names)
        self.assertEqual([h for h in installed if "detail" in h.split(os.sep)], [])
        # Exactly the headers the guide lists, json.hpp only with the JSON helper.
        with open(os.path.join(ROOT, "docs", "writing-a-check.md")) as f:
            section = f.read().split("\n## The headers\n", 1)[1].split("\n## ", 1)[0]
        documented = re.findall(r"^\| `(kespplugin/[^`]+\.hpp)` \|", section, re.M)
        if cmake_cache().get("KESP_JSON") != "ON":
            documented.remove("kespplugin/json.hpp")
        self.assertEqual(installed, sorted(documented))
        # Each compiles alone from the prefix: it includes what it needs,
        # and nothing that is not installed.
        sources = []
        for header in installed:
            source = os.path.join(self.tmp, "alone_" + header.replace(os.sep, "_") + ".cpp")
            with open(source, "w") as f:
                f.write(f"#include <{header}>\n")
            sources.append(source)
        ok(self, run(["g++", "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                      "-I", include, *sources], timeout=300), "compiling each installed header alone")

    def test_generic_example(self):
        check = self.example("file_check", "check_example_file")
        fresh = os.path.join(self.tmp, "fresh.txt")
        with open(fresh, "w") as f:
            f.write("hello\n")
        old = os.path.join(self.tmp, "old.txt")
        with open(old, "w") as f:
            f.write("")
        written = time.time()
        hour_ago = written - 3600
        os.utime(old, (hour_ago, hour_ago))

        def possible(base):
            """The ages in seconds that a file written `base` seconds before
            `written` can show now."""
            return [base + s for s in range(int(time.time() - written) + 2)]

        def ages(base):
            return "(" + "|".join(map(str, possible(base))) + ")"

        def age_line_under_w5():
            return "(" + "|".join(f"{'OK' if a <= 5 else 'WARNING'} - Age: {a}s" for a in possible(0)) + ")"
        # The ages allowed are those since the files were written, taken
        # when each case runs.
        cases = [
            ([fresh], lambda: rf"^OK - File {re.escape(fresh)}: 6 bytes, modified [0-9]+ s ago \| "
                              r"age=[0-9]+s;;;0; size=6B;;;0;\nOK - Age: [0-9]+s\nOK - Size: 6B\n$", 0),
            # The size has its own ranges: -w and -c apply to the age only,
            # which stays OK while it is at most 5 s.
            ([fresh, "-w", "5", "--size-critical", "3"],
             lambda: rf"^CRITICAL - File .*: 6 bytes, .* \| age={ages(0)}s;5;;0; size=6B;;3;0;\n"
                     r"CRITICAL - Size: 6B\n" + age_line_under_w5() + r"\n$", 2),
            ([old, "-w", "3000", "-c", "7200", "--size-warning", "1:"],
             lambda: rf"^WARNING - File .*: 0 bytes, modified {ages(3600)} s ago \| age={ages(3600)}s;3000;7200;0; "
                     rf"size=0B;1:;;0;\nWARNING - Age: {ages(3600)}s\nWARNING - Size: 0B\n$", 1),
            ([os.path.join(self.tmp, "missing")],
             lambda: rf"^UNKNOWN - Cannot read {re.escape(self.tmp)}/missing: No such file or directory\n$", 3),
        ]
        for args, pattern, exit_status in cases:
            with self.subTest(args=args):
                result = run([check, "-f", *args], timeout=30)
                self.assertReport(result, pattern(), exit_status)
        self.assertReport(run([check], timeout=30), r"^UNKNOWN - No file given: use -f PATH\n$", 3)
        # Its own options are in its help.
        self.assertReport(run([check, "--help"], timeout=30), r"--size-warning SIZE_WARNING", 0)

    def test_http_example(self):
        check = self.example("http_check", "check_example_http")
        body = '{"status": "up"}'
        with Nginx(f"""
            location = /health {{ return 200 '{body}'; }}
            location = /gone {{ return 404 "gone"; }}
            location = /private {{
                auth_basic "private";
                auth_basic_user_file @DIR@/htpasswd;
                return 200 '{body}';
            }}
        """) as web:
            web.htpasswd({"monitor": "s3cret"})
            def call(path, *args):
                return run([check, "-H", "127.0.0.1", "-p", str(web.port), "--path", path, *args], timeout=60)

            cases = [
                (["/health", "--expect", '"status": *"up"'],
                 r'^OK - HTTP 200, 16 bytes \| size=16B;;;0;\nOK - HTTP status 200, expected 200\n'
                 r'OK - Body contains /"status": \*"up"/\nOK - Body size: 16B\n$', 0),
                (["/health", "--expect", "down", "-w", "10"],
                 r"^CRITICAL - HTTP 200, 16 bytes \| size=16B;10;;0;\nCRITICAL - Body does not contain /down/\n"
                 r"WARNING - Body size: 16B\nOK - HTTP status 200, expected 200\n$", 2),
                (["/gone"], r"^CRITICAL - HTTP 404, 4 bytes .*\nCRITICAL - HTTP status 404, expected 200\n", 2),
                (["/gone", "--status", "404"], r"^OK - HTTP 404, 4 bytes", 0),
                (["/health", "--expect", "("], r"^UNKNOWN - .*\nUNKNOWN - Cannot search for /\(/\n", 3),
            ]
            for args, pattern, exit_status in cases:
                with self.subTest(args=args):
                    self.assertReport(call(*args), pattern, exit_status)
            # The password from the environment, never from the command
            # line; a variable that is not set ends the run naming it.
            env = dict(os.environ, EXAMPLE_PASSWORD="s3cret")
            private = ["-H", "127.0.0.1", "-p", str(web.port), "--path", "/private", "--username", "monitor"]
            self.assertReport(run([check, *private, "--password-env", "EXAMPLE_PASSWORD"], env=env, timeout=60),
                              r"^OK - HTTP 200, 16 bytes", 0)
            unset = run([check, *private, "--password-env", "EXAMPLE_UNSET"], timeout=60)
            self.assertReport(unset, r"^UNKNOWN - [^\n]*'EXAMPLE_UNSET'[^\n]*\n$", 3)
            # -6 keeps the connection on IPv6: an IPv4 address is out of reach.
            self.assertReport(call("/health", "-6"), r"^UNKNOWN - HTTP request failed: [^\n]+\n$", 3)
        # HttpPlugin turns a failed request into one UNKNOWN line.
        refused = run([check, "-H", "127.0.0.1", "-p", str(free_port()), "--timeout", "5"], timeout=60)
        self.assertReport(refused, r"^UNKNOWN - HTTP request failed: [^\n]+\n$", 3)
        # Its help has every option of HttpPlugin, then its own.
        options = re.findall(r"^  (-\S+)", run([check, "--help"], timeout=30).stdout, re.M)
        self.assertEqual(options[options.index("-c"):], ["-c", "--servername", "--ca-file", "--client-cert",
                                                          "--client-key", "--socket", "--expect", "--status",
                                                          "-4,", "-6,", "--password-env", "--password-file"])

    def test_fpm_pool_example(self):
        check = self.example("fpm_pool", "check_fpm_pool")
        page = fpm_pool.PAGE.replace("\n", "\\n")
        with Nginx(f'location = /status {{ default_type text/plain; return 200 "{page}"; }}') as web:
            def call(path, *args):
                return run([check, "-H", "127.0.0.1", "-p", str(web.port), "--path", path, *args], timeout=60)

            cases = [
                (["/status"], fpm_pool.report(), 0),
                (["/status", "--listen-queue-critical", "0:0", "--max-listen-queue-warning", "0"],
                 fpm_pool.report({2: "WARNING"}, {1: ("", "0:0"), 2: ("0", "")}), 1),
                (["/missing"], "UNKNOWN - No 'pool' on the page: no PHP-FPM pool status?\n", 3),
            ]
            for args, stdout, exit_status in cases:
                with self.subTest(args=args):
                    self.assertReport(call(*args), "^" + re.escape(stdout) + r"\Z", exit_status)

    @with_json
    def test_examples_on_the_new_calls(self):
        # The JSON ones find the framework's json component.
        fpm = self.example("fpm_json", "check_fpm_json")
        apache = self.example("apache_status", "check_apache_status")
        with Nginx(f"""
            location = /status {{ default_type application/json; return 200 '{fpm_json.page()}'; }}
            location = /server-status {{ {apache_status.answer(apache_status.PAGE)} }}
        """) as web:
            def call(check, *args):
                return run([check, "-H", "127.0.0.1", "-p", str(web.port), *args], timeout=60)

            cases = [
                (fpm, [], fpm_json.report(), 0),
                (fpm, ["--listen-queue-critical", "abc"], "UNKNOWN - Invalid range 'abc' in --listen-queue-critical\n", 3),
                (apache, ["--idle-warning", "50:"], None, 1),
                (fpm, ["--path", "/server-status"], "UNKNOWN - The page is no JSON: error near byte 1\n", 3),
            ]
            for check, args, stdout, exit_status in cases:
                with self.subTest(check=os.path.basename(check), args=args):
                    r = call(check, *args)
                    self.assertEqual((r.stderr, r.returncode), ("", exit_status), r.stdout)
                    if stdout:
                        self.assertEqual(r.stdout, stdout)
                    else:
                        self.assertTrue(r.stdout.startswith("WARNING - idle is 47 (outside range 50:) | "), r.stdout)

    @with_json
    def test_json_program_with_pkg_config(self):
        flags, program = self.build_with_pkg_config("kespplugin-json", "json", JSON_PROGRAM)
        self.assertLess(flags.index("-lkespplugin-json"), flags.index("-lkespplugin"))
        self.assertEqual(ok(self, run([program, '{"a": 12073}'], timeout=30), "json").stdout, "12073\n")

    def test_notices(self):
        doc = os.path.join(self.prefix, "share", "doc", "check-kesp-nginx-status")
        lean = minimal_curl_build()
        # The notices, and the example monitoring definitions.
        self.assertEqual(sorted(os.listdir(doc)),
                         ["copyright", "curl-copyright", "curl-source-version", "examples"] if lean
                         else ["copyright", "examples"])
        with open(os.path.join(doc, "copyright")) as f:
            self.assertEqual("License: curl\n COPYRIGHT AND PERMISSION NOTICE\n" in f.read(), lean)

    def test_program_calling_libcurl_itself(self):
        # The lean framework's libcurl has HTTP and HTTPS only and no zlib;
        # the default one is the system's, with FTP and zlib among the rest.
        expected = r"^http https \| no zlib\n$" if minimal_curl_build() else r"^(\S+ )*ftp (\S+ )*\| zlib\n$"
        _, program = self.build_with_pkg_config("kespplugin", "own_curl", OWN_CURL_PROGRAM)
        self.assertRegex(ok(self, run([program], timeout=30), "own_curl").stdout, expected)

    def test_pkg_config_program(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, self.libdir, "pkgconfig"))
        version = ok(self, run(["pkg-config", "--modversion", "kespplugin"], env=env), "pkg-config")
        self.assertEqual(version.stdout.strip(), self.version)
        flags, program = self.build_with_pkg_config("kespplugin", "tiny", TINY_PROGRAM)
        # The flags point into the prefix, wherever it is.
        self.assertIn("-lkespplugin", flags)
        self.assertTrue(any(f.startswith("-I" + self.prefix) for f in flags), flags)
        with Nginx('location = /seven { return 200 "seven"; } location = /six { return 200 "six"; }') as web:
            for path, pattern, exit_status in [("/seven", r"^OK - tiny \| size=5;;;;\n$", 0),
                                               ("/six", r"^CRITICAL - tiny \| size=3;;;;\n$", 2)]:
                with self.subTest(path=path):
                    self.assertReport(run([program, "-H", "127.0.0.1", "-p", str(web.port), "--path", path],
                                          timeout=60), pattern, exit_status)


if __name__ == "__main__":
    unittest.main()
