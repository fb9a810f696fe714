"""Skips what makes no sense for a sanitizer build."""

import unittest

from tests.proc import sanitizer_build

# Installing or packaging a sanitized build is pointless: its library and
# check need the sanitizer runtimes.
skip_if_sanitized = unittest.skipIf(sanitizer_build(), "sanitizer build: nothing to install or package")
