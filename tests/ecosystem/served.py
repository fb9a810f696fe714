"""A real NGINX under a known load, and what it really served: the tests
of rates through a real scheduler compare each reported rate with the
requests NGINX logged between the two status requests it was taken from,
over the time between them, not with the load's nominal rate.

    with LoadedNginx() as web:
        ... a scheduler runs the check against web.port ...
    runs = web.status_runs()     # the status requests, run by run
    true = true_rate(web.served(), runs[k - 1][-1], runs[k][0])
"""

import os
import re
import threading
import time
import urllib.request

from tests.e2e.nginx import Nginx

LOAD_PER_SECOND = 20
STATUS_PATH = "/nginx_status"
# Status requests closer together than this belong to one run (a run
# fetches twice within its fallback wait of two seconds); runs are eight
# seconds or more apart, six between the end of one and the next.
SAME_RUN_SECONDS = 3.5

# Every request logged with the time it was answered, to the millisecond.
LOG_FORMAT = "log_format served '$msec $request_uri';"
SERVER_BODY = f"""
        access_log @DIR@/served.log served;
        location = {STATUS_PATH} {{ stub_status; }}
        location = /static {{ return 200 'static'; }}
"""


class Load(threading.Thread):
    """GETs `url` LOAD_PER_SECOND times a second, each request on a new
    connection at its place in a fixed schedule (a late one is made at
    once), until stopped."""

    def __init__(self, url):
        super().__init__(daemon=True)
        self.url = url
        self.failures = 0
        self._halt = threading.Event()

    def run(self):
        start = time.monotonic()
        n = 0
        while not self._halt.is_set():
            delay = start + n / LOAD_PER_SECOND - time.monotonic()
            if delay > 0 and self._halt.wait(delay):
                break
            n += 1
            try:
                with urllib.request.urlopen(self.url, timeout=5) as response:
                    response.read()
            except OSError:
                self.failures += 1  # while NGINX restarts

    def stop(self):
        self._halt.set()
        self.join(10)


class LoadedNginx(Nginx):
    """NGINX with a status page and a static page that a Load thread asks
    for from start to stop; every request goes to served.log."""

    def __init__(self):
        super().__init__(SERVER_BODY, http_extra=LOG_FORMAT)
        self.load = None

    def start(self):
        super().start()
        self.load = Load(self.url("/static"))
        self.load.start()
        return self

    def stop(self):
        if self.load:
            self.load.stop()
            # What the folder's log held, kept past the folder.
            self.log_text = self._read_log()
        super().stop()

    def _read_log(self):
        with open(os.path.join(self.dir, "served.log")) as f:
            return f.read()

    def served(self):
        """[(seconds since the epoch, path)] of every request answered so
        far, or up to the stop."""
        text = self._read_log() if self.dir else self.log_text
        return [(float(at), path) for at, path in re.findall(r"^(\d+\.\d+) (\S+)$", text, re.M)]

    def status_runs(self):
        """The times of the status requests, grouped run by run."""
        runs = []
        for at, path in self.served():
            if path != STATUS_PATH:
                continue
            if runs and at - runs[-1][-1] < SAME_RUN_SECONDS:
                runs[-1].append(at)
            else:
                runs.append([at])
        return runs


def true_rate(served, since, until):
    """Requests per second NGINX answered between the status requests
    answered at `since` and `until`, those two left out."""
    count = sum(1 for at, path in served if since < at < until)
    return count / (until - since)


def perfdata_values(perfdata):
    """{label: value} of a performance data text."""
    return {label: float(value) for label, value in re.findall(r"(\w+)=([-\d.]+)", perfdata)}


def rate_errors(served, runs, results):
    """For each result with rates (the perfdata values of the runs in
    order, one per status run): (run index, the status requests it was
    taken between, {rate: relative error against what NGINX served}).
    A run that fetched twice measured within itself; a run that fetched
    once, since the previous run's last page."""
    errors = []
    for k, values in enumerate(results):
        if "requests_per_second" not in values:
            continue
        if len(runs[k]) == 2:
            since, until = runs[k]
        else:
            since, until = runs[k - 1][-1], runs[k][0]
        true = true_rate(served, since, until)
        errors.append((k, (since, until), {label: values[label] / true - 1
                                           for label in ("requests_per_second", "accepts_per_second")}))
    return errors
