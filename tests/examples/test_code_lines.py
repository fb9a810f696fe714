"""scripts/code-lines, which counts the code lines of the examples for the
docs: blank lines, comments and preprocessor lines do not count."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "code-lines")

SOURCE = r'''// A comment.
#include <string>
/* A block
   comment */ int a = 1;   // code after the block's end counts

int main() {   // code and a comment: once
    const char* url = "http://example//x /* not a comment */";
    const char* quote = "\"//";  /* a comment */
    char c = '"';
    /* one */ /* two */
    return c + '\'' + 0;
}
'''


class CodeLines(unittest.TestCase):
    def test_counts_code_only(self):
        with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
            f.write(SOURCE)
        self.addCleanup(os.remove, f.name)
        r = subprocess.run([SCRIPT, f.name], capture_output=True, text=True, timeout=30, check=True)
        self.assertEqual(r.stdout, f"   7 {f.name}\n")


if __name__ == "__main__":
    unittest.main()
