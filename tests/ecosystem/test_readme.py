"""README.md and docs/*.md followed as written: their command blocks,
marked with <!-- test: NAME --> in front of them, are taken from the files
themselves and run in a copy of the source tree, so the documentation
cannot drift from what works. What would touch the machine is redirected:
the from-source install goes to a temporary prefix instead of /usr, and
HOME is a temporary folder (so "$HOME/kesp" is one). Every relative link
between these files must lead to a file, and to a heading where it names
one."""

import glob
import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import textwrap
import unittest

from tests.ecosystem.build_cache import skip_if_sanitized
from tests.ecosystem import test_monitoring_config as monitoring
from tests.e2e.nginx import NGINX, free_port

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
_BLOCK = re.compile(r"^[ \t]*<!-- test: ([\w-]+) -->\n[ \t]*```[\w-]*\n(.*?)^[ \t]*```", re.M | re.S)
_FENCE = re.compile(r"^[ \t]*```.*?^[ \t]*```[ \t]*$", re.M | re.S)
_LINK = re.compile(r"\[[^\]]*\]\(([^()\s]+)\)")


def documents():
    """README.md and the files of docs/, README first."""
    return [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def marked_blocks():
    """[(name, text)] of the marked blocks of all documents, indentation
    removed, in document order."""
    return [(name, textwrap.dedent(body)) for path in documents() for name, body in _BLOCK.findall(read(path))]


def readme_blocks():
    """{name: text} of the marked blocks."""
    return dict(marked_blocks())


def check_commands():
    """Every check_kesp_nginx_status command of the documents' sh blocks,
    its continued lines joined."""
    commands = []
    for path in documents():
        for block in re.findall(r"^```sh\n(.*?)^```", read(path), re.M | re.S):
            for command in re.sub(r"\\\n", " ", block).splitlines():
                if command.startswith("check_kesp_nginx_status "):
                    commands.append(command)
    return commands


def anchors(text):
    """The anchors GitHub gives the headings of a markdown text: lower
    case, punctuation but - and _ dropped, blanks as -, a repeated one
    numbered."""
    seen = {}
    for heading in re.findall(r"^#+[ \t]+(.+?)[ \t]*$", _FENCE.sub("", text), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        yield slug if count == 0 else f"{slug}-{count}"


def broken_links(paths, root=ROOT):
    """[(file below root, target)] of the relative links in the markdown
    files `paths` (outside code) whose file or heading does not exist."""
    broken = []
    for path in paths:
        text = re.sub(r"`[^`\n]*`", "", _FENCE.sub("", read(path)))
        for target in _LINK.findall(text):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # https:, mailto: ...
            file, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.exists(linked) or (anchor and not (linked.endswith(".md")
                                                                and anchor in anchors(read(linked)))):
                broken.append((os.path.relpath(path, root), target))
    return broken


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


class Blocks(unittest.TestCase):
    def test_every_marked_block_is_found(self):
        # Once each: a name in two files would run only one of them.
        self.assertEqual(sorted(name for name, _ in marked_blocks()),
                         ["example", "from-source", "icinga2", "nginx", "pkg-config", "program", "uninstall"])

    def test_check_examples_reach_the_check_as_written(self):
        # bash turns an unquoted ~ after = into the home folder, and such
        # a range never alerts: each example's words, as bash passes them,
        # are the words as written.
        commands = check_commands()
        self.assertIn("--warnx 'connections_waiting=~:200'", " ".join(commands))
        for command in commands:
            with self.subTest(command=command):
                script = 'check_kesp_nginx_status() { printf "%s\\0" "$@"; }\n' + command
                proc = subprocess.run(["bash", "-c", script], env=dict(os.environ, HOME="/home/of/the/user"),
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual(proc.stdout.decode().split("\0")[:-1], shlex.split(command)[1:])


class Links(unittest.TestCase):
    def test_relative_links_lead_to_files_and_headings(self):
        self.assertGreater(len(documents()), 1, "docs/*.md are found")
        self.assertEqual(broken_links(documents()), [])

    def test_a_missing_file_or_heading_is_found(self):
        d = tempfile.mkdtemp(prefix="kesp-readme-links-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        os.mkdir(os.path.join(d, "docs"))
        with open(os.path.join(d, "docs", "b.md"), "w", encoding="utf-8") as f:
            f.write("# B\n\n## The `--rates` option\n\n## Use\n\n## Use\n\n```sh\n# Not a heading\n```\n")
        a = os.path.join(d, "a.md")
        with open(a, "w", encoding="utf-8") as f:
            f.write("[ok](docs/b.md) [ok](docs/b.md#the---rates-option) [ok](docs/b.md#use-1) [ok](#a)\n"
                    "[ok](https://nginx.org/missing.md) `[code](missing.md)`\n\n# A\n\n"
                    "[file](docs/c.md) [heading](docs/b.md#not-a-heading) [here](#b) [third](docs/b.md#use-2)\n")
        self.assertEqual(broken_links([a], d), [("a.md", "docs/c.md"), ("a.md", "docs/b.md#not-a-heading"),
                                             ("a.md", "#b"), ("a.md", "docs/b.md#use-2")])


@skip_if_sanitized
class FromSource(unittest.TestCase):
    """The install, uninstall, example and pkg-config blocks of
    docs/installing.md, in that order, with the program of
    docs/writing-a-check.md, in one copy of the tree."""

    def setUp(self):
        self.blocks = readme_blocks()
        self.tmp = tempfile.mkdtemp(prefix="kesp-readme-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.src = os.path.join(self.tmp, "src")
        shutil.copytree(ROOT, self.src, symlinks=True,
                        ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("PKG_CONFIG_PATH", None)

    def sh(self, name, text):
        """Runs `text` with bash -e in the copy; returns its standard output."""
        proc = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=self.src, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=1200)
        out, err = proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, f"block {name} failed:\n{text}\n{out[-3000:]}\n{err[-3000:]}")
        return out

    def installed_files(self, prefix):
        return [os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files]

    def test_install_uninstall_example_and_pkg_config(self):
        prefix = os.path.join(self.tmp, "usr")
        install = self.blocks["from-source"]
        self.assertEqual(install.count(" --prefix /usr "), 1, install)
        self.sh("from-source", install.replace(" --prefix /usr ", f" --prefix {prefix} "))
        check = os.path.join(prefix, "lib", "nagios", "plugins", "check_kesp_nginx_status")
        version = subprocess.run([check, "--version"], capture_output=True, timeout=60)
        self.assertEqual(version.returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "check_kesp_nginx_status.1")))

        self.sh("uninstall", self.blocks["uninstall"])
        self.assertEqual(self.installed_files(prefix), [])

        example = self.blocks["example"]
        if not port_is_free(8000):
            example = example.replace("8000", str(free_port()))
        out = self.sh("example", example)
        self.assertRegex(out, r"(?m)^OK - HTTP 200, \d+ bytes")
        self.assertIn("OK - Body contains /check_example_http\\.cpp/", out)

        with open(os.path.join(self.src, "check_mine.cpp"), "w", encoding="utf-8") as f:
            f.write(self.blocks["program"])
        build = self.blocks["pkg-config"]
        out = self.sh("pkg-config", build)
        # The last command's comment shows its report.
        shown = build.strip().splitlines()[-1].split("# ", 1)[1]
        self.assertEqual(out, shown + "\n")


class Snippets(unittest.TestCase):
    def test_icinga2_snippet_validates_with_the_command(self):
        # Debian's icinga2.conf includes the template library and its
        # plugin commands (hostalive among them) the same way.
        conf = (f'const PluginDir = "/usr/lib/nagios/plugins"\ninclude <itl>\ninclude <plugins>\n'
                f'include "{monitoring.ICINGA_COMMAND}"\n\n')
        result = monitoring.Icinga2.validate(self, conf + readme_blocks()["icinga2"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for line in ["Instantiated 1 Host.", "Instantiated 1 Service."]:
            self.assertIn(line, result.stdout)

    def test_nginx_block_is_a_valid_server_block(self):
        # As Debian's nginx.conf includes conf.d: inside the http block.
        d = tempfile.mkdtemp(prefix="kesp-readme-nginx-")
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        os.mkdir(os.path.join(d, "logs"))
        conf = os.path.join(d, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"pid {d}/nginx.pid;\nevents {{}}\nhttp {{\naccess_log {d}/logs/access.log;\n"
                    f"{readme_blocks()['nginx']}}}\n")
        result = subprocess.run([NGINX, "-t", "-q", "-p", d, "-c", conf, "-e", f"{d}/logs/error.log"],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
