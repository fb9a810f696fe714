"""The check as an optimised build leaves it: a position-independent
executable with full RELRO (GNU_RELRO and BIND_NOW) whose own code carries
stack canaries. Read with readelf from binutils.

The executable imports __stack_chk_fail whatever its own code was compiled
with: the static libm it links was. So the canaries are looked for in the
inputs of the link that this tree compiles (the main program's objects and
the static libraries of the check and the framework): each must call
__stack_chk_fail somewhere."""

import os
import re
import unittest

from tests.proc import run

CHECK = os.environ.get("KESP_HARDENED_CHECK", "")
# Paths separated by ":".
INPUTS = [p for p in os.environ.get("KESP_HARDENED_INPUTS", "").split(":") if p]


def readelf(*args):
    result = run(["readelf", "-W", *args], timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"readelf {' '.join(args)} failed:\n{result.stderr}")
    return result.stdout


def dynamic_flags(path):
    """The words of the FLAGS and FLAGS_1 entries of the dynamic section."""
    words = set()
    for match in re.finditer(r"\((FLAGS|FLAGS_1)\)\s+(?:Flags:)?(.*)$", readelf("-d", path), re.M):
        words.update(match.group(2).split())
    return words


def undefined_symbols_by_member(path):
    """{member: set of undefined symbol names} of an object file or archive.
    readelf heads each archive member's table with "File: lib.a(member.o)";
    a plain object file has no such heading and becomes one entry."""
    members = {}
    plain = set()
    current = plain
    for line in readelf("-s", path).splitlines():
        heading = re.match(r"^File: .*\((.*)\)$", line)
        if heading:
            current = members.setdefault(heading.group(1), set())
            continue
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            current.add(fields[7].split("@")[0])
    return members or {os.path.basename(path): plain}


class Hardening(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(CHECK), f"no executable at KESP_HARDENED_CHECK={CHECK!r}")
        self.assertTrue(INPUTS, "KESP_HARDENED_INPUTS names no link inputs")

    def test_position_independent_executable(self):
        self.assertRegex(readelf("-h", CHECK), r"Type:\s+DYN ")
        self.assertIn("PIE", dynamic_flags(CHECK))

    def test_full_relro(self):
        segments = [line.split()[0] for line in readelf("-l", CHECK).splitlines() if line.startswith("  ")]
        self.assertIn("GNU_RELRO", segments)
        flags = dynamic_flags(CHECK)
        self.assertTrue("BIND_NOW" in flags or "NOW" in flags, flags)

    def test_stack_protector(self):
        imported = {fields[7].split("@")[0] for fields in map(str.split, readelf("--dyn-syms", CHECK).splitlines())
                    if len(fields) >= 8 and fields[6] == "UND"}
        self.assertIn("__stack_chk_fail", imported)
        for path in INPUTS:
            with self.subTest(input=os.path.relpath(path, os.path.dirname(CHECK))):
                members = undefined_symbols_by_member(path)
                self.assertTrue(members, f"{path} holds no object")
                protected = [m for m, symbols in members.items() if "__stack_chk_fail" in symbols]
                self.assertTrue(protected, f"no object of {path} calls __stack_chk_fail: {sorted(members)}")


if __name__ == "__main__":
    unittest.main()
