"""Runs a program of the build and captures what it did."""

import os
import re
import subprocess
import time
from dataclasses import dataclass

BUILD_DIR = os.environ.get("KESP_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev"))


def build_path(*parts):
    """Path of a file in the build folder."""
    return os.path.join(BUILD_DIR, *parts)


_CACHE_ENTRY = re.compile(r"^([A-Za-z_][A-Za-z0-9_.+-]*):[A-Z_]+=(.*)$")


def cmake_cache(build_dir=BUILD_DIR):
    """The CMake cache entries of `build_dir` as {name: value}; empty when it has none."""
    entries = {}
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                match = _CACHE_ENTRY.match(line.rstrip("\n"))
                if match:
                    entries[match.group(1)] = match.group(2)
    except OSError:
        pass
    return entries


def sanitizer_build():
    """True when the build under test has sanitizers: KESP_SANITIZE not
    empty, or -fsanitize= in the compiler flags given to CMake."""
    cache = cmake_cache()
    return bool(cache.get("KESP_SANITIZE", "")) or "-fsanitize=" in cache.get("CMAKE_CXX_FLAGS", "")


def minimal_curl_build():
    """True when the build under test is the lean one (KESP_MINIMAL_CURL on)."""
    return cmake_cache().get("KESP_MINIMAL_CURL", "OFF").upper() in ("ON", "TRUE", "1", "YES", "Y")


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


def startup_time(argv, runs=3, env=None):
    """The longest of `runs` runs of argv, a command that ends at once
    (such as --version): what starting the program costs on this machine
    right now, the base for margins of elapsed-time checks."""
    return max(run(argv, timeout=120, env=env).elapsed for _ in range(runs))


def openssl_env(config):
    """The environment of this process with OpenSSL's configuration file
    `config` (OPENSSL_CONF), or with none of it set when `config` is None."""
    env = dict(os.environ)
    env.pop("OPENSSL_CONF", None)
    if config:
        env["OPENSSL_CONF"] = config
    return env
