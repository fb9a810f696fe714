"""What every test that starts a real Icinga 2 of its own needs: the
folders and constants that keep the daemon inside the test's folder, run
as the test's own user, starting the daemon in the foreground, stopping
it by its process id, and reading the files it writes."""

import grp
import os
import pwd
import signal
import subprocess

USER = pwd.getpwuid(os.getuid()).pw_name
GROUP = grp.getgrgid(os.getgid()).gr_name


def icinga_defines(d, **extra):
    """Makes the folders the daemon writes to inside `d` and returns the
    `-D Configuration.NAME=VALUE` options that point it there; `extra`
    adds or replaces constants (e.g. IncludeConfDir)."""
    for sub in ("lib", "cache", "log", "spool", "run"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    consts = {
        "ConfigDir": d, "DataDir": f"{d}/lib", "CacheDir": f"{d}/cache", "LogDir": f"{d}/log",
        "SpoolDir": f"{d}/spool", "InitRunDir": f"{d}/run", "PidPath": f"{d}/run/icinga2.pid",
        "ZonesDir": f"{d}/zones.d", "RunAsUser": USER, "RunAsGroup": GROUP, **extra,
    }
    return [arg for name, value in consts.items() for arg in ("-D", f"Configuration.{name}={value}")]


def stop_by_id(proc, seconds=30):
    """Stops a monitoring daemon started in the foreground by this test:
    SIGTERM to its id, SIGKILL when it has not ended within `seconds`."""
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait(10)


def start_icinga(test, icinga, d, main, verify=False):
    """Starts the daemon `icinga` in the foreground on the configuration
    file `main`, its folders inside `d` and its output in d/stdout.log;
    with `verify`, `daemon -C` must accept the configuration first. The
    test `test` stops it by its id when it ends."""
    defines = icinga_defines(d)
    if verify:
        checked = subprocess.run([icinga, "daemon", "-C", "-c", main, *defines], capture_output=True,
                                 text=True, timeout=120)
        test.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
    log = open(os.path.join(d, "stdout.log"), "wb")
    test.addCleanup(log.close)
    # In the foreground: the process started here is Icinga itself.
    proc = subprocess.Popen([icinga, "daemon", "-c", main, *defines], stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)
    test.addCleanup(stop_by_id, proc)
    return proc


def read_text(d, name):
    """The text of the file `name` in `d`, or "" while there is none."""
    try:
        with open(os.path.join(d, name), errors="replace") as f:
            return f.read()
    except OSError:
        return ""
