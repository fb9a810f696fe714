"""check_health_json (examples/health_json), the check of a JSON health
endpoint, against NGINX serving such endpoints."""

import json
import re
import unittest

from tests.e2e.nginx import NginxTestCase
from tests.proc import build_path, run

CHECK = build_path("examples", "check_health_json")

TIME = r"(?P<time>[0-9]+\.[0-9]+)s"


def location(path, document, pause=None):
    """Serves `document` (JSON text or a value made JSON) as JSON, after
    `pause` seconds when given."""
    text = document if isinstance(document, str) else json.dumps(document)
    escaped = text.replace("\\", "\\\\").replace("'", "\\'").replace("$", "${dollar}")
    if pause:
        return (f"location = {path} {{ default_type application/json; echo_sleep {pause}; "
                f"echo -n '{escaped}'; }}\n")
    return f"location = {path} {{ default_type application/json; return 200 '{escaped}'; }}\n"


class Health(NginxTestCase):
    ECHO_MODULE = True
    HTTP_EXTRA = 'geo $dollar { default "$"; }'
    SERVER_BODY = (
        location("/health", {"status": "up", "checks": {"db": "up", "cache": "down"}})
        + location("/all-up", {"status": "up", "checks": {"db": "up", "cache": "up"}})
        + location("/degraded", {"status": "degraded", "checks": {}})
        + location("/padded", {"status": " up\n", "checks": {"db": "Up"}})
        + location("/slow", {"status": "up", "checks": {"db": "up"}}, pause=0.3)
        + location("/forged", {"status": "up", "checks": {"db|x=1": "down\nOK - fake line", "a\tb": "up"}})
        + location("/no-checks", {"status": "up"})
        + location("/nested", {"status": "up", "checks": {"db": {"status": "up"}}})
        + location("/html", "<html>down</html>"))

    def check(self, *args, path=None):
        return run([CHECK, "-H", "127.0.0.1", "-p", str(self.nginx.port), *(["--path", path] if path else []),
                    *args], timeout=60)

    def assertReport(self, result, pattern, exit_status):
        """stdout matches `pattern` (the whole of it), nothing on stderr;
        returns the response time of the report."""
        self.assertEqual((result.stderr, result.returncode), ("", exit_status), result.stdout)
        match = re.fullmatch(pattern, result.stdout)
        self.assertTrue(match, result.stdout)
        return float(match.group("time")) if "time" in match.groupdict() else None

    def test_components_not_up_are_critical_and_named(self):
        cases = [
            # The default path; -w and -c judge the time.
            ((), None, rf"CRITICAL - cache is down \| time={TIME};1;2;0;\nCRITICAL - cache is down\n"
                       r"OK - Response time: (?P=time)s\nOK - status is up\nOK - db is up\n", 2, ("-w", "1", "-c", "2")),
            ((), "/all-up", rf"OK - time is {TIME} \| time=(?P=time)s;;;0;\nOK - Response time: (?P=time)s\n"
                            r"OK - status is up\nOK - db is up\nOK - cache is up\n", 0, ()),
            ((), "/degraded", rf"CRITICAL - status is degraded \| time={TIME};;;0;\nCRITICAL - status is degraded\n"
                              r"OK - Response time: (?P=time)s\n", 2, ()),
            # Blanks around "up" aside, but its letter case counts.
            ((), "/padded", rf"CRITICAL - db is Up \| time={TIME};;;0;\nCRITICAL - db is Up\n"
                            r"OK - Response time: (?P=time)s\nOK - status is  up \n", 2, ()),
        ]
        for _, path, pattern, exit_status, args in cases:
            with self.subTest(path=path):
                seconds = self.assertReport(self.check(*args, path=path), pattern, exit_status)
                self.assertGreater(seconds, 0)

    def test_response_time(self):
        # The server's pause is in the time, and -w judges it.
        seconds = self.assertReport(self.check("-w", "0.2", "-c", "5", path="/slow"),
                                    rf"WARNING - time is {TIME} \(outside range 0.2\) \| time=(?P=time)s;0.2;5;0;\n"
                                    r"WARNING - Response time: (?P=time)s\nOK - status is up\nOK - db is up\n", 1)
        self.assertGreaterEqual(seconds, 0.3)
        self.assertLess(seconds, 5)

    def test_names_from_the_server_cannot_forge_the_report(self):
        # The '|' cannot start performance data, the line break no line, and
        # the tab is shown as the other control characters are.
        self.assertReport(self.check(path="/forged"),
                          rf"CRITICAL - db\u00a6x=1 is down OK - fake line \| time={TIME};;;0;\n"
                          r"CRITICAL - db\u00a6x=1 is down OK - fake line\nOK - Response time: (?P=time)s\n"
                          r"OK - status is up\nOK - a\\x09b is up\n", 2)

    def test_failures_are_one_unknown_line(self):
        cases = [
            ("/no-checks", "UNKNOWN - No 'checks' in the page\n"),
            ("/nested", "UNKNOWN - 'checks.db' is no text: an object\n"),
            ("/html", "UNKNOWN - The page is no JSON: error near byte 1\n"),
            ("/missing", "UNKNOWN - The page is no JSON: error near byte 1\n"),
        ]
        for path, stdout in cases:
            with self.subTest(path=path):
                r = self.check(path=path)
                self.assertEqual((r.stdout, r.stderr, r.returncode), (stdout, "", 3))
        r = self.check("-w", "fast")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("UNKNOWN - Invalid range 'fast' in -w\n", "", 3))


if __name__ == "__main__":
    unittest.main()
