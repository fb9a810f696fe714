"""The manual page generated at build time: it renders without a roff
warning and carries every option of --help, the added sections and the
check's version."""

import os
import re
import unittest

from tests.proc import build_path, run

PAGE = build_path("man", "check_kesp_nginx_status.1")
CHECK = build_path("check_kesp_nginx_status")


class ManualPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, MANWIDTH="100", MANPAGER="cat", PAGER="cat", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # --warnings passes groff's warnings on: roff mistakes show on stderr.
        cls.man = run(["man", "--warnings", "-l", PAGE], timeout=60, env=env)
        cls.help = run([CHECK, "--help"], timeout=30)
        cls.version = run([CHECK, "--version"], timeout=30)

    def test_renders_cleanly(self):
        self.assertTrue(os.path.isfile(PAGE), "the build generates " + PAGE)
        self.assertEqual((self.man.returncode, self.man.stderr), (0, ""))

    def test_sections(self):
        headings = re.findall(r"^([A-Z][A-Z ]+)$", self.man.stdout, re.M)
        self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CONNECTION", "SECRETS",
                                    "THRESHOLDS", "RATES", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"])
        self.assertRegex(self.man.stdout, r"NAME\n +check_kesp_nginx_status - check the counters of an NGINX")
        # The range forms and the exit statuses of the include file.
        flat = " ".join(self.man.stdout.split())  # without the justification's blanks
        for text in ["@10:20 between 10 and 20", "~:10 greater than 10", "3 UNKNOWN: the request failed",
                     "dropped_per_second connections per second that NGINX accepted",
                     "--ca-file '' verifies against the system store"]:
            with self.subTest(text=text):
                self.assertIn(text, flat)
        self.assertRegex(self.man.stdout, r"EXIT STATUS\n +0 +OK")

    def test_rules_the_readme_has_too(self):
        # Without the justification's blanks and the hyphenation's breaks.
        flat = " ".join(self.man.stdout.split()).replace("\u2010 ", "")
        options = flat.split(" OPTIONS ", 1)[1].split(" THRESHOLDS ", 1)[0]
        rates = flat.split(" RATES ", 1)[1].split(" EXIT STATUS ", 1)[0]
        for section, text in [
            (options, "Long options may be shortened to any unique prefix"),
            (options, "--ca is --ca-file, --cl is ambiguous, and --c selects what it did before"),
            (flat, "write --warnx 'connections_waiting=~:1000'"),
            (rates, "When accepts, handled or requests is lower in the second sample than in the first"),
            (rates, "the check reads the page once more at once and keeps the read with the smaller gap"),
            (rates, "a redirect that starts at another server"),
            (rates, "a status page that NGINX proxies to itself"),
            (rates, "the interval can be off by up to one second, and the rates by at most 1/interval of their "
                    "value: 0.3 % at a five-minute interval"),
            (rates, "Nagios 4 $SERVICEPERFDATA$"),
            (rates, "Icinga 2 $service.perfdata$ (undefined on the very first run: the argument is left out)"),
            (rates, "each run writes --sample-time and the next reads the item back from $SERVICEPERFDATA$"),
        ]:
            with self.subTest(text=text):
                self.assertIn(text, section)

    def test_every_option_of_help(self):
        # Option entries of --help, e.g. "-H HOSTNAME, --hostname HOSTNAME".
        entries = re.findall(r"^  (-\S.*?)(?:  |\n)", self.help.stdout, re.M)
        self.assertIn("-H HOSTNAME, --hostname HOSTNAME", entries)
        self.assertIn("--warnx WARNX", entries)
        self.assertIn("--rates SECONDS", entries)
        options = self.man.stdout.split("\nOPTIONS\n", 1)[1].split("\nCONNECTION\n", 1)[0]
        for entry in entries:
            with self.subTest(entry=entry):
                self.assertRegex(options, r"(?m)^ +" + re.escape(entry) + r"( |$)")
        # The synopsis is the usage line, all options in one paragraph.
        synopsis = " ".join(self.man.stdout.split("\nSYNOPSIS\n", 1)[1].split("\nDESCRIPTION\n", 1)[0].split())
        self.assertTrue(synopsis.startswith("check_kesp_nginx_status [-h] [-H HOSTNAME]"), synopsis)
        self.assertIn("[--warnx WARNX] [--critx CRITX] [--rates SECONDS] [--strict-ranges] "
                      "[--last-perfdata TEXT] [--last-check EPOCH] [--explain] ", synopsis)
        # A line may break after the hyphen of a long option.
        joined = re.sub(r"(\w-) (\w)", r"\1\2", synopsis)
        self.assertTrue(joined.endswith(" [--password-env NAME] [--password-file FILE] [-4] [-6] "
                                        "[--perfdata-thresholds] [--sample-time] [--rates-fallback SECONDS]"),
                        synopsis)

    def test_options_beyond_their_help_texts(self):
        # What the fixed help texts leave out or get wrong for this check.
        flat = " ".join(self.man.stdout.split()).replace("\u2010 ", "")
        options = flat.split(" OPTIONS ", 1)[1].split(" CONNECTION ", 1)[0]

        entries = re.findall(r"^  (-\S.*?)(?:  |\n)", self.help.stdout, re.M)

        def entry(start):
            """The text of one option, up to the next option's entry."""
            begin = options.index(" " + start + " ")
            ends = [options.find(" " + e + " ", begin + 1) for e in entries if e != start]
            return options[begin:min([e for e in ends if e > begin] or [len(options)])]

        for start, text in [
            ("-m MODE, --mode MODE", "Accepted, without effect: whatever MODE says"),
            ("--method METHOD", "Accepted, without effect in this check: it always sends GET"),
            ("--auth_method AUTH_METHOD", "basic or digest, in lower case"),
            ("--warnx WARNX", "--warnx active_connections=300 warns above 300 open client connections"),
            ("--timeout TIMEOUT", "Run exceeded its time budget of N seconds"),
            ("--timeout TIMEOUT", "--timeout 0 means no limit, for the requests and for the run"),
            ("-H HOSTNAME, --hostname HOSTNAME", 'the run ends UNKNOWN, "no host name given (-H)"'),
            ("-4, --use-ipv4", "-w -4 is the range -4, not the flag"),
        ]:
            with self.subTest(option=start, text=text):
                self.assertIn(text, entry(start))

    def test_version_in_footer(self):
        footer = self.man.stdout.rstrip("\n").rsplit("\n", 1)[1]
        self.assertRegex(footer, r"^check_kesp_nginx_status " + re.escape(self.version.stdout.strip()) + " ")


if __name__ == "__main__":
    unittest.main()
