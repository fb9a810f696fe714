"""The lean build's way to Debian's curl source: scripts/add-deb-src gives
Debian's own apt entries, and only those, the source type;
scripts/install-deps --lean and the configure step say in one line what
is missing when apt offers no curl source. Each case runs against a
throwaway apt tree named by APT_CONFIG, so the machine's own apt
configuration is neither read nor changed; its addresses are local
folders or names that do not resolve, and nothing is fetched."""

import os
import shutil
import tempfile
import unittest

from tests.proc import run

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEBIAN_KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"
OTHER_KEY = "/usr/share/keyrings/example-archive.gpg"
MIRROR = "http://mirror.invalid/debian"
DISC = "cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/"


class FakeApt:
    """An apt tree of its own: configuration folders, the lists an update
    would have fetched and an empty package status."""

    def __init__(self, files, origins=()):
        self.dir = tempfile.mkdtemp(prefix="kesp-apt-")
        self.etc = os.path.join(self.dir, "etc")
        lists = os.path.join(self.dir, "state", "lists")
        for sub in ("apt.conf.d", "preferences.d", "trusted.gpg.d", "sources.list.d"):
            os.makedirs(os.path.join(self.etc, sub))
        os.makedirs(os.path.join(lists, "partial"))
        os.makedirs(os.path.join(self.dir, "cache", "archives", "partial"))
        open(os.path.join(self.dir, "status"), "w").close()
        self.config = os.path.join(self.dir, "apt.conf")
        with open(self.config, "w") as f:
            f.write(f'Dir::Etc "{self.etc}/";\nDir::State "{self.dir}/state/";\n'
                    f'Dir::State::status "{self.dir}/status";\nDir::Cache "{self.dir}/cache/";\n')
        for name, text in files.items():
            self.write(name, text)
        # What `apt-get update` leaves for an archive whose Release file
        # names its origin: the Release file and a binary index.
        for uri, suite, origin in origins:
            stem = uri.split(":", 1)[1].strip("/").replace("/", "_") + "_dists_" + suite
            if uri.startswith("file:"):
                stem = "_" + stem
            with open(os.path.join(lists, stem + "_InRelease"), "w") as f:
                f.write(f"Origin: {origin}\nLabel: {origin}\nSuite: {suite}\nCodename: {suite}\n")
            open(os.path.join(lists, stem + "_main_binary-amd64_Packages"), "w").close()

    def write(self, name, text):
        with open(os.path.join(self.etc, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.etc, name)) as f:
            return f.read()

    def run(self, argv, timeout=120):
        return run(argv, timeout=timeout, env=dict(os.environ, APT_CONFIG=self.config, LC_ALL="C"))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def deb822(types, uris, suites, signed_by=None, extra=""):
    text = f"Types: {types}\nURIs: {uris}\nSuites: {suites}\nComponents: main\n"
    if signed_by is not None:
        text += f"Signed-By: {signed_by}\n"
    return text + extra


THIRD_PARTY_INLINE_KEY = ("Types: deb\nURIs: https://apt.example.invalid\nSuites: nodistro\nComponents: main\n"
                          "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n"
                          " -----END PGP PUBLIC KEY BLOCK-----\n")


class AddDebSrc(unittest.TestCase):
    def apply(self, files, origins=()):
        apt = FakeApt(files, origins)
        self.addCleanup(apt.remove)
        result = apt.run([os.path.join(ROOT, "scripts", "add-deb-src")])
        self.assertEqual((result.stderr, result.returncode), ("", 0), result.stdout)
        return apt, result.stdout

    def test_deb822_entries(self):
        sources = "sources.list.d/debian.sources"
        debian = deb822("deb", MIRROR, "bookworm bookworm-updates", DEBIAN_KEY)
        cases = [
            ("Debian's keyring", debian, debian.replace("Types: deb\n", "Types: deb deb-src\n"),
             f"Types: deb deb-src for {MIRROR} bookworm bookworm-updates"),
            ("third party with a keyring file", deb822("deb", "https://apt.example.invalid", "stable", OTHER_KEY),
             None, None),
            ("third party with its key inline", THIRD_PARTY_INLINE_KEY, None, None),
            ("Debian's keyring beside another", deb822("deb", MIRROR, "bookworm", f"{DEBIAN_KEY} {OTHER_KEY}"),
             None, None),
            ("already has sources", debian.replace("Types: deb\n", "Types: deb deb-src\n"), None, None),
            ("only sources", debian.replace("Types: deb\n", "Types: deb-src\n"), None, None),
            *((f"disabled: {word}", debian + f"Enabled: {word}\n", None, None)
              for word in ("no", "false", "Off", "0")),
            ("a disc with Debian's keyring", deb822("deb", DISC, "bookworm", DEBIAN_KEY), None, None),
            # Field names are case-insensitive; the value's spacing is kept.
            ("other spelling", debian.replace("Types: deb\n", "types:   deb \n"),
             debian.replace("Types: deb\n", "types:   deb deb-src\n"),
             f"Types: deb deb-src for {MIRROR} bookworm bookworm-updates"),
        ]
        for name, text, expected, said in cases:
            with self.subTest(name):
                apt, out = self.apply({sources: text})
                self.assertEqual(apt.read(sources), expected or text)
                self.assertEqual(out, f"{apt.etc}/{sources}: {said}\n" if said else "")

    def test_only_debian_entries_of_a_file_change(self):
        sources = "sources.list.d/mixed.sources"
        debian = deb822("deb", MIRROR, "bookworm", DEBIAN_KEY)
        security = deb822("deb", MIRROR + "-security", "bookworm-security", DEBIAN_KEY)
        text = f"# the machine's entries\n{debian}\n{THIRD_PARTY_INLINE_KEY}\n\n{security}"
        apt, out = self.apply({sources: text})
        self.assertEqual(apt.read(sources), text.replace("Types: deb\nURIs: http://mirror", "Types: deb deb-src\nURIs: http://mirror"))
        self.assertEqual(out.splitlines(), [f"{apt.etc}/{sources}: Types: deb deb-src for {MIRROR} bookworm",
                                            f"{apt.etc}/{sources}: Types: deb deb-src for {MIRROR}-security "
                                            "bookworm-security"])

    def test_without_signed_by_the_archive_origin_decides(self):
        sources = "sources.list.d/debian.sources"
        text = deb822("deb", MIRROR, "bookworm bookworm-updates")
        cases = [
            ("every suite from Debian", [(MIRROR, "bookworm", "Debian"), (MIRROR + "/", "bookworm-updates", "Debian")],
             True),
            ("one suite of another origin", [(MIRROR, "bookworm", "Debian"), (MIRROR, "bookworm-updates", "Example")],
             False),
            ("one suite never fetched", [(MIRROR, "bookworm", "Debian")], False),
        ]
        for name, origins, changed in cases:
            with self.subTest(name):
                apt, out = self.apply({sources: text}, origins)
                self.assertEqual(apt.read(sources), text.replace("Types: deb\n", "Types: deb deb-src\n")
                                 if changed else text)
                self.assertEqual(bool(out), changed, out)

    def test_one_line_entries(self):
        local = "file:/srv/debian"
        lines = [
            "# deb-src http://mirror.invalid/debian bookworm main",
            f"deb [arch=amd64 signed-by={DEBIAN_KEY}] {MIRROR}/ bookworm-updates main contrib",
            f"deb [signed-by={OTHER_KEY}] https://apt.example.invalid stable main",
            f"deb {local} bookworm main",
            f"deb {MIRROR} bookworm-security main",
            f"deb-src {MIRROR} bookworm-security main",
            f"deb {MIRROR} trixie main",
            f"deb [signed-by={DEBIAN_KEY}] {DISC} bookworm main",
            "",
        ]
        origins = [(local, "bookworm", "Debian"), (MIRROR, "bookworm-security", "Debian")]
        apt, out = self.apply({"sources.list": "\n".join(lines), "sources.list.d/example.list": lines[2] + "\n"},
                              origins)
        added = [f"deb-src [arch=amd64 signed-by={DEBIAN_KEY}] {MIRROR}/ bookworm-updates main contrib",
                 f"deb-src {local} bookworm main"]
        self.assertEqual(apt.read("sources.list"),
                         "\n".join(lines[:2] + added[:1] + lines[2:4] + added[1:] + lines[4:]))
        self.assertEqual(apt.read("sources.list.d/example.list"), lines[2] + "\n")
        self.assertEqual(out.splitlines(), [f"{apt.etc}/sources.list: added {line}" for line in added])
        # Run again, it finds nothing left to do.
        self.assertEqual(apt.run([os.path.join(ROOT, "scripts", "add-deb-src")]).stdout, "")


NO_ENTRY_LINE = (r"^install-deps: apt offers no source package of curl, and no entry of Debian's archive could be "
                 r"given deb-src; add a deb-src entry for Debian's archive in {etc}/sources.list.d/ and run "
                 r"scripts/install-deps --lean again$")
UNFETCHED_LINE = (r"^install-deps: apt offers no source package of curl although it has deb-src entries: their lists "
                  r"could not be fetched or hold no curl; make `apt-get update` fetch the deb-src lists of Debian's "
                  r"archive and run scripts/install-deps --lean again$")
# No curl source: {name: (apt files, the last line said)}.
NO_CURL_SOURCE = {
    "no entries at all": ({}, NO_ENTRY_LINE),
    "a third-party entry only": (
        {"sources.list.d/example.sources": deb822("deb", "file:/nonexistent/kesp-apt", "stable", OTHER_KEY)},
        NO_ENTRY_LINE),
    # Adding an entry would not help: its lists could not be fetched.
    "Debian's entry with sources, unreachable": (
        {"sources.list.d/debian.sources": deb822("deb deb-src", MIRROR, "bookworm", DEBIAN_KEY)}, UNFETCHED_LINE),
}


class NoCurlSource(unittest.TestCase):
    def fake(self, files):
        apt = FakeApt(files)
        self.addCleanup(apt.remove)
        return apt

    def assertOneLine(self, result, pattern):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stderr.strip().splitlines()[-1], pattern, result.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "scripts/install-deps runs as root")
    def test_install_deps_says_what_to_add(self):
        for name, (files, line) in NO_CURL_SOURCE.items():
            with self.subTest(name):
                apt = self.fake(files)
                result = apt.run([os.path.join(ROOT, "scripts", "install-deps"), "--lean"], timeout=300)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertOneLine(result, line.replace("{etc}", apt.etc))
                self.assertNotIn("installing:", result.stdout)
                for file, text in files.items():
                    self.assertEqual(apt.read(file), text)

    def test_minimal_curl_build_says_what_is_missing(self):
        apt = self.fake({})
        cache = os.path.join(apt.dir, "curl-cache")
        result = apt.run([os.path.join(ROOT, "cmake", "build-minimal-curl.sh"), cache])
        self.assertEqual((result.stdout, result.returncode), ("", 1))
        line = (r"build-minimal-curl: apt has no source package of curl \(You must put some 'deb-src' URIs in your "
                r"sources.list\); scripts/install-deps --lean adds the deb-src entries of Debian's archive")
        self.assertRegex(result.stderr, rf"^{line}\n$")
        # The configure step passes the line on instead of "see above".
        build = os.path.join(apt.dir, "build")
        configure = apt.run(["cmake", "-S", ROOT, "-B", build, "-DKESP_MINIMAL_CURL=ON",
                             "-DKESP_MINIMAL_CURL_CACHE=" + cache], timeout=300)
        self.assertNotEqual(configure.returncode, 0, configure.stdout)
        self.assertRegex(" ".join(configure.stderr.split()),
                         r"KESP_MINIMAL_CURL: the static libcurl could not be built: " + line.replace(" ", r"\s+"))


if __name__ == "__main__":
    unittest.main()
