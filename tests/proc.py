"""Runs a program of the build and captures what it did."""

import os
import subprocess
import time
from dataclasses import dataclass

BUILD_DIR = os.environ.get("KESP_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev"))


def build_path(*parts):
    """Path of a file in the build folder."""
    return os.path.join(BUILD_DIR, *parts)


@dataclass
class Result:
    stdout: str
    stderr: str
    returncode: int
    elapsed: float


def run(argv, timeout=60, env=None):
    """Runs argv to its end; stdout and stderr are decoded as UTF-8."""
    start = time.monotonic()
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, env=env)
    elapsed = time.monotonic() - start
    return Result(proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"),
                  proc.returncode, elapsed)
