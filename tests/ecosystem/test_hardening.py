"""The check as an optimised build leaves it: a position-independent
executable with full RELRO (GNU_RELRO and BIND_NOW) whose own code carries
stack canaries. Read with readelf from binutils.

The executable imports __stack_chk_fail whatever its own code was compiled
with: the static libm it links was. So the canaries are looked for in the
inputs of the link that this tree compiles (the main program's objects and
the static libraries of the check and the framework): each must call
__stack_chk_fail somewhere, or, when none of its functions needs a canary
(a short main program), be recorded as compiled with
-fstack-protector-strong. Every object of those inputs, libcurl's in the
lean build's framework library included, must also be compiled with stack
clash protection and, on x86, with CET's branch and return markers: read
from the compiler's record of its options in the debug information, and
from the object's GNU property note."""

import os
import platform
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


def output_by_member(args, path):
    """{member: readelf's output for it} for an object file or archive;
    readelf heads each archive member's part with "File: lib.a(member.o)"."""
    parts = re.split(r"(?m)^File: .*\((.*)\)$", readelf(*args, path))
    return dict(zip(parts[1::2], parts[2::2])) if len(parts) > 1 else {os.path.basename(path): parts[0]}


def producers(text):
    """The DW_AT_producer values (compiler and options) of readelf's dump."""
    return re.findall(r"DW_AT_producer\s*:\s*(?:\([^)]*\):\s*)?(.*)$", text, re.M)


X86 = platform.machine() in ("x86_64", "i386", "i686")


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
                if not protected:
                    # Code without a function that needs a canary (a short
                    # main program) has none to call: then its compiler's
                    # record must show the option.
                    recorded = [p for text in output_by_member(["--debug-dump=info", "--dwarf-depth=1"],
                                                               path).values() for p in producers(text)]
                    protected = [p for p in recorded
                                 if {"-fstack-protector-strong", "-fstack-protector-all"} & set(p.split())]
                    self.assertTrue(recorded and len(protected) == len(recorded),
                                    f"no object of {path} calls __stack_chk_fail and not every one is "
                                    f"recorded as compiled with -fstack-protector-strong: {sorted(members)}")


    def test_stack_clash_and_cet_options(self):
        flags = ["-fstack-clash-protection"] + (["-fcf-protection"] if X86 else [])
        recorded = 0
        for path in INPUTS:
            for member, text in output_by_member(["--debug-dump=info", "--dwarf-depth=1"], path).items():
                for producer in producers(text):
                    recorded += 1
                    with self.subTest(object=member):
                        # The compiler records -fcf-protection as -fcf-protection=full.
                        words = [w.split("=")[0] for w in producer.split()]
                        self.assertEqual([f for f in flags if f not in words], [], producer)
        if not recorded:
            self.skipTest("built without debug information: no record of the compiler's options")

    @unittest.skipUnless(X86, "CET is x86's")
    def test_cet_property_note(self):
        for path in INPUTS:
            members = output_by_member(["-n"], path)
            unmarked = [m for m, text in members.items() if not re.search(r"x86 feature: IBT, SHSTK", text)]
            with self.subTest(input=os.path.basename(path)):
                self.assertEqual(unmarked, [], f"{len(unmarked)} of {len(members)} objects lack the IBT and SHSTK note")


if __name__ == "__main__":
    unittest.main()
