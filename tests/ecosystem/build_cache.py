"""What the CMake cache of the build folder under test says."""

import os
import re
import unittest

from tests.proc import BUILD_DIR

_ENTRY = re.compile(r"^([A-Za-z_][A-Za-z0-9_.+-]*):[A-Z_]+=(.*)$")


def cmake_cache(build_dir=BUILD_DIR):
    """The cache entries of `build_dir` as {name: value}."""
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = _ENTRY.match(line.rstrip("\n"))
            if match:
                entries[match.group(1)] = match.group(2)
    return entries


def sanitizer_build():
    """True when the build has sanitizers (KESP_SANITIZE not empty)."""
    return bool(cmake_cache().get("KESP_SANITIZE", ""))


# Installing or packaging a sanitized build is pointless: its library and
# check need the sanitizer runtimes.
skip_if_sanitized = unittest.skipIf(sanitizer_build(), "sanitizer build: nothing to install or package")
