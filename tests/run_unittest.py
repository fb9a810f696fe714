"""Runs one test module with unittest, verbosely, for CTest.

    python3 -m tests.run_unittest tests.e2e.test_check

Exit status 0 when every test passed, 1 on a failure or error, and
SKIPPED (77) when a test was skipped (a tool or ::1 is missing, or the
build is one the module does not apply to): CTest, told so with
SKIP_RETURN_CODE, then reports the module as skipped instead of passed.
"""

import sys
import unittest

SKIPPED = 77


def main(argv):
    if len(argv) != 1:
        print("usage: python3 -m tests.run_unittest MODULE", file=sys.stderr)
        return 2
    program = unittest.main(module=None, argv=[sys.argv[0], "-v", argv[0]], exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        print(f"{len(result.skipped)} of {result.testsRun} tests skipped: reported as skipped", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
