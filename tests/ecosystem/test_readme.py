"""README.md followed as written: its command blocks, marked with
<!-- test: NAME --> in front of them, are taken from the README itself and
run in a copy of the source tree, so the README cannot drift from what
works. What would touch the machine is redirected: the from-source
install goes to a temporary prefix instead of /usr, and HOME is a
temporary folder (so "$HOME/kesp" is one)."""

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
README = os.path.join(ROOT, "README.md")
_BLOCK = re.compile(r"^[ \t]*<!-- test: ([\w-]+) -->\n[ \t]*```[\w-]*\n(.*?)^[ \t]*```", re.M | re.S)


def readme_blocks():
    """{name: text} of the marked blocks, indentation removed."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return {name: textwrap.dedent(body) for name, body in _BLOCK.findall(text)}


def check_commands():
    """Every check_kesp_nginx_status command of the README's sh blocks, its
    continued lines joined."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    commands = []
    for block in re.findall(r"^```sh\n(.*?)^```", text, re.M | re.S):
        for command in re.sub(r"\\\n", " ", block).splitlines():
            if command.startswith("check_kesp_nginx_status "):
                commands.append(command)
    return commands


def port_is_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


class Blocks(unittest.TestCase):
    def test_every_marked_block_is_found(self):
        self.assertEqual(sorted(readme_blocks()),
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


@skip_if_sanitized
class FromSource(unittest.TestCase):
    """The install, uninstall, example and pkg-config blocks, in README
    order, in one copy of the tree."""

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
