"""The monitoring-system definitions under contrib/: validated by the real
configuration checks of Icinga 2 (`icinga2 daemon -C`) and Nagios 4
(`nagios4 -v`) on minimal configurations in temporary folders, compared
with the check's options, and the Nagios command run as Nagios would run
it. No daemon is started."""

import os
import re
import shlex
import shutil
import tempfile
import time
import unittest

from tests.e2e.nginx import Nginx
from tests.ecosystem.icinga import GROUP, USER, icinga_defines
from tests.proc import build_path, run

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ICINGA_COMMAND = os.path.join(ROOT, "contrib", "icinga2", "check_kesp_nginx_status.conf")
NAGIOS_OBJECTS = os.path.join(ROOT, "contrib", "nagios", "check_kesp_nginx_status.cfg")
CHECK = build_path("check_kesp_nginx_status")

# The check's options that take a value each time they are given.
REPEATABLE = {"--header", "--param", "--warnx", "--critx"}
# Options whose value is free text, passed after "=" in one argument.
FREE_TEXT = {"--data", "--username"}
# Options that end the run instead of checking: no monitoring system passes them.
NOT_FOR_MONITORING = {"-h", "-V"}
# Options filled from the previous check result, all set by one variable
# (while the service does not measure within the run with --rates):
# option -> the argument's value, and what more its set_if asks. The
# time of the last check and the fallback are for services only: in a
# host check the time is nothing.
LAST_RESULT_VARIABLE = "kesp_nginx_status_last_rates"
LAST_CHECK_VARIABLE = "kesp_nginx_status_last_check"
SERVICE_ONLY = f' && macro("${LAST_CHECK_VARIABLE}$") != ""'
FROM_LAST_RESULT = {
    "--last-perfdata": ("--last-perfdata=$service.perfdata$", ""),
    "--last-check": (f"${LAST_CHECK_VARIABLE}$", SERVICE_ONLY),
    # Left out, too, when the variable is false: no wait.
    "--rates-fallback": ("$kesp_nginx_status_rates_fallback$",
                         SERVICE_ONLY + ' && macro("$kesp_nginx_status_rates_fallback$")'),
}
# The password's variable feeds the check's environment, and the option
# that names it, never --password on the command line.
PASSWORD_VARIABLE = "kesp_nginx_status_password"
PASSWORD_ENV = "KESP_NGINX_STATUS_PASSWORD"
NOT_ON_COMMAND_LINE = {"--password"}



def temp_folder(test):
    folder = tempfile.mkdtemp(prefix="kesp-monitoring-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def help_options():
    """The check's options from --help: [(flags, takes_value)], e.g.
    (["-H", "--hostname"], True)."""
    result = run([CHECK, "--help"], timeout=30)
    options = []
    for entry in re.findall(r"^  (-\S.*?)(?:  |\n)", result.stdout, re.M):
        forms = [form.split() for form in entry.split(", ")]
        options.append(([form[0] for form in forms], len(forms[0]) > 1))
    return options


ICINGA_CONF = """\
const PluginDir = "/usr/lib/nagios/plugins"
include "{command}"

object Host "web1" {{
  address = "127.0.0.1"
  check_command = "kesp_nginx_status"
  vars.kesp_nginx_status_path = "/nginx_status"
}}

object Service "nginx-status" {{
  host_name = "web1"
  check_command = "kesp_nginx_status"
  vars.kesp_nginx_status_port = 8080
  vars.kesp_nginx_status_path = "/nginx_status"
  vars.kesp_nginx_status_ssl = true
  vars.kesp_nginx_status_header = [ "Host: status.example", "X-Probe: 1" ]
  vars.kesp_nginx_status_servername = "status.example"
  vars.kesp_nginx_status_ca_file = "/etc/ssl/certs/company-ca.pem"
  vars.kesp_nginx_status_warnx = [ "active_connections=300" ]
  vars.kesp_nginx_status_critx = [ "active_connections=600", "connections_waiting=@0:10" ]
}}

object Service "nginx-rates" {{
  host_name = "web1"
  check_command = "kesp_nginx_status"
  vars.kesp_nginx_status_path = "/nginx_status"
  vars.kesp_nginx_status_rates = 10
  vars.kesp_nginx_status_warnx = [ "requests_per_second=500" ]
  vars.kesp_nginx_status_critx = [ "dropped_per_second=0" ]
}}
"""


class Icinga2(unittest.TestCase):
    def validate(self, conf):
        d = temp_folder(self)
        defines = icinga_defines(d)
        return run(["icinga2", "daemon", "-C", "-c", write(d, "icinga2.conf", conf), *defines], timeout=120)

    def test_configuration_validates(self):
        result = self.validate(ICINGA_CONF.format(command=ICINGA_COMMAND))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for line in ["Instantiated 1 CheckCommand.", "Instantiated 1 Host.", "Instantiated 2 Services.",
                     "Finished validating the configuration file(s)."]:
            self.assertIn(line, result.stdout)
        self.assertNotRegex(result.stdout, r"\b(warning|critical)/")

    def test_validation_rejects_an_unknown_command(self):
        # The same harness fails when the service names a command the
        # included file does not define.
        result = self.validate(ICINGA_CONF.format(command=ICINGA_COMMAND)
                               .replace('"kesp_nginx_status"', '"kesp_nginx_status_missing"'))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("kesp_nginx_status_missing", result.stdout)

    def test_one_variable_per_option(self):
        with open(ICINGA_COMMAND) as f:
            text = f.read()
        arguments = dict(re.findall(r'^    "(-[^"]+)" = \{\n(.*?)^    \}', text, re.M | re.S))
        variables = []
        for flags, takes_value in help_options():
            keys = [flag for flag in flags if flag in arguments]
            with self.subTest(option=flags):
                if (NOT_FOR_MONITORING | NOT_ON_COMMAND_LINE) & set(flags):
                    self.assertEqual(keys, [])
                    continue
                if "--password-env" in flags:
                    body = arguments.pop("--password-env")
                    self.assertIn(f'      value = "{PASSWORD_ENV}"\n', body)
                    self.assertIn(f'      set_if = {{{{ macro("${PASSWORD_VARIABLE}$") != "" }}}}\n', body)
                    self.assertNotIn("skip_key", body)
                    continue
                self.assertEqual(len(keys), 1, "one argument per option")
                body = arguments.pop(keys[0])
                if keys[0] in FROM_LAST_RESULT:
                    # The runtime macro, while the variable is true; the
                    # text after "=" as for free texts (it may be empty).
                    value, more = FROM_LAST_RESULT[keys[0]]
                    self.assertIn(f'      value = "{value}"\n', body)
                    # Not with --rates, which refuses them: a service that
                    # measures within the run keeps working.
                    self.assertIn(f'      set_if = {{{{ macro("${LAST_RESULT_VARIABLE}$") && '
                                  f'!macro("$kesp_nginx_status_rates$"){more} }}}}\n', body)
                    self.assertEqual("skip_key = true" in body, "=" in value, body)
                    self.assertNotIn("repeat_key", body)
                    continue
                kind = "value" if takes_value else "set_if"
                match = re.search(rf'^      {kind} = "(?:(-[^"=]+)=)?\$(kesp_nginx_status_\w+)\$"$', body, re.M)
                self.assertIsNotNone(match, body)
                variables.append(match.group(2))
                # A free text goes after "=" (one argument), so that a value
                # that begins with "-" and a letter is not taken for an option.
                self.assertEqual(match.group(1), keys[0] if FREE_TEXT & set(flags) else None, body)
                self.assertEqual("skip_key = true" in body, bool(FREE_TEXT & set(flags)), body)
                self.assertEqual("repeat_key = true" in body, bool(REPEATABLE & set(flags)))
        self.assertEqual(arguments, {}, "arguments that are no option of the check")
        self.assertEqual(len(variables), len(set(variables)), "each option has its own variable")
        self.assertNotIn(LAST_RESULT_VARIABLE, variables)
        self.assertNotIn(LAST_CHECK_VARIABLE, variables)
        self.assertNotIn(PASSWORD_VARIABLE, variables)
        self.assertIn(f'  env = {{\n    {PASSWORD_ENV} = "${PASSWORD_VARIABLE}$"\n  }}\n', text)
        # Rates since the previous run unless the service turns them off,
        # measured within the run over two seconds when it gives none.
        self.assertIn(f"  vars.{LAST_RESULT_VARIABLE} = true\n", text)
        self.assertIn("  vars.kesp_nginx_status_rates_fallback = 2\n", text)
        # The previous result's end with its fraction, taken from the
        # service object where the command is built, not from a macro.
        self.assertIn(f"  vars.{LAST_CHECK_VARIABLE} = {{{{\n", text)
        self.assertIn("      return service.last_check_result.execution_end\n", text)
        # No extra item for Icinga's perfdata writers to graph.
        self.assertNotIn("vars.kesp_nginx_status_sample_time =", text)
        # Slips refused, a status line that says what is wrong and the
        # thresholds in the performance data, unless the service turns
        # them off.
        for variable in ("kesp_nginx_status_strict_ranges", "kesp_nginx_status_explain",
                         "kesp_nginx_status_perfdata_thresholds"):
            self.assertIn(f"  vars.{variable} = true\n", text)

    def test_defaults_of_a_fleet(self):
        with open(ICINGA_COMMAND) as f:
            text = f.read()
        for line in [
            # The ITL's ipv4-or-ipv6 convention: address, else address6.
            '  vars.kesp_nginx_status_hostname = "$check_address$"\n',
            '  vars.check_ipv4 = "$kesp_nginx_status_ipv4$"\n',
            '  vars.check_ipv6 = "$kesp_nginx_status_ipv6$"\n',
            "  vars.kesp_nginx_status_ipv4 = false\n",
            "  vars.kesp_nginx_status_ipv6 = false\n",
            # A user name and a password are enough for Basic.
            '  vars.kesp_nginx_status_auth_method = "basic"\n',
        ]:
            with self.subTest(line=line):
                self.assertIn(line, text)


NAGIOS_CFG = """\
log_file={d}/nagios.log
cfg_file={objects}
cfg_file={d}/objects.cfg
resource_file={d}/resource.cfg
status_file={d}/status.dat
object_cache_file={d}/objects.cache
precached_object_file={d}/objects.precache
temp_file={d}/nagios.tmp
temp_path={d}
lock_file={d}/nagios.lock
state_retention_file={d}/retention.dat
command_file={d}/nagios.cmd
check_result_path={d}/checkresults
nagios_user={user}
nagios_group={group}
check_external_commands=0
illegal_macro_output_chars=`~$&|'"<>
"""

# What Nagios requires besides the contrib file: the time period and the
# contact group it names, a contact, and a host in its host group.
NAGIOS_OBJECTS_REQUIRED = """\
define timeperiod {
    timeperiod_name 24x7
    alias           Always
    sunday          00:00-24:00
    monday          00:00-24:00
    tuesday         00:00-24:00
    wednesday       00:00-24:00
    thursday        00:00-24:00
    friday          00:00-24:00
    saturday        00:00-24:00
}
define command {
    command_name notify-none
    command_line /bin/true
}
define contact {
    contact_name                  admin
    host_notifications_enabled    0
    service_notifications_enabled 0
    host_notification_period      24x7
    service_notification_period   24x7
    host_notification_options     n
    service_notification_options  n
    host_notification_commands    notify-none
    service_notification_commands notify-none
}
define contactgroup {
    contactgroup_name admins
    alias             Administrators
    members           admin
}
define host {
    host_name             web1
    address               127.0.0.1
    hostgroups            nginx-servers
    max_check_attempts    3
    check_period          24x7
    notification_interval 60
    notification_period   24x7
    contact_groups        admins
}
"""


def nagios_definitions(text):
    """The object definitions of a Nagios file: [(type, {directive: value})]."""
    objects = []
    for kind, body in re.findall(r"^define (\w+) \{\n(.*?)^\}", text, re.M | re.S):
        fields = {}
        for line in body.splitlines():
            name, _, value = line.strip().partition(" ")
            fields[name] = value.strip()
        objects.append((kind, fields))
    return objects


class Nagios4(unittest.TestCase):
    def verify(self, objects):
        d = temp_folder(self)
        os.mkdir(os.path.join(d, "checkresults"))
        write(d, "resource.cfg", "$USER1$=/usr/lib/nagios/plugins\n")
        write(d, "objects.cfg", objects)
        main = write(d, "nagios.cfg", NAGIOS_CFG.format(d=d, objects=NAGIOS_OBJECTS, user=USER, group=GROUP))
        return run(["nagios4", "-v", main], timeout=120)

    def test_configuration_verifies(self):
        result = self.verify(NAGIOS_OBJECTS_REQUIRED)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for pattern in [r"Checked 2 services\.", r"Checked 1 host groups\.", r"Checked 3 commands\.",
                        r"Total Warnings: +0\n", r"Total Errors: +0\n"]:
            self.assertRegex(result.stdout, pattern)

    def test_verification_reads_the_service(self):
        # The services come from the contrib file through its host group:
        # with no host in the group there are none, which fails.
        result = self.verify(NAGIOS_OBJECTS_REQUIRED.replace("hostgroups            nginx-servers\n", ""))
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"Checked 0 services\.")

    def test_services_refuse_slips_explain_and_graph_thresholds(self):
        with open(NAGIOS_OBJECTS) as f:
            objects = nagios_definitions(f.read())
        services = [o for kind, o in objects if kind == "service"]
        self.assertTrue(services)
        for service in services:
            with self.subTest(service=service["service_description"]):
                options = service["check_command"].split("!")[2].split()
                self.assertIn("--strict-ranges", options)
                self.assertIn("--explain", options)
                self.assertIn("--perfdata-thresholds", options)

    def test_service_commands_run_the_check(self):
        with open(NAGIOS_OBJECTS) as f:
            objects = nagios_definitions(f.read())
        commands = {o["command_name"]: o["command_line"] for kind, o in objects if kind == "command"}
        services = {o["service_description"]: o for kind, o in objects if kind == "service"}
        # What each service's ranges make of the reports of an idle NGINX:
        # [(previous perfdata, previous check's start, report)]. A first run
        # of a service with rates since the previous run has neither and
        # measures the rates within the run; the next one has the first
        # one's, the time its page arrived last.
        first_run = ("", "0")
        expected = {
            "NGINX status": [(first_run, r"^OK - NGINX statistics\. .* \| active_connections=\d+;300;600;; ")],
            "NGINX rates": [
                (first_run, r"^OK - NGINX statistics\. .* requests_per_second=0\.0;500;;; "
                            r"accepts_per_second=0\.0;;;; dropped_per_second=0\.0;;0;; "
                            r"sample_time=\d{10}\.\d{1,6};;;;\n(?:OK - .*\n)*"
                            r"OK - Rates measured within this run over 2 s: no earlier performance data"),
                (None, r"^OK - NGINX statistics\. .* requests_per_second=0\.0;500;;; "
                       r"accepts_per_second=0\.0;;;; dropped_per_second=0\.0;;0;; "
                       r"sample_time=\d{10}\.\d{1,6};;;;\n(?:OK - .*\n)+$"),
            ],
        }
        self.assertEqual(set(services), set(expected))
        with Nginx("location = /nginx_status { stub_status; }") as web:
            for description, service in services.items():
                last = None
                for i, (macros, report) in enumerate(expected[description]):
                    with self.subTest(service=description, run=i):
                        name, *args = service["check_command"].split("!")
                        # Nagios's own substitution; ARG2 gets the test server's port.
                        args[1] += f" -p {web.port}"
                        line = commands[name].replace("$USER1$", os.path.dirname(CHECK))
                        line = line.replace("$HOSTADDRESS$", "127.0.0.1")
                        perfdata, last_check = macros or last
                        line = line.replace("$SERVICEPERFDATA$", perfdata).replace("$LASTSERVICECHECK$", last_check)
                        for n, arg in enumerate(args, 1):
                            line = line.replace(f"${'ARG'}{n}$", arg)
                        self.assertNotIn("$", line)
                        if macros is None:
                            # The earlier page's own time counts, and it
                            # must lie a second back.
                            time.sleep(1.1)
                        result = run(shlex.split(line), timeout=60)
                        self.assertEqual((result.stderr, result.returncode), ("", 0), result.stdout)
                        self.assertRegex(result.stdout, report)
                        if macros is None:
                            self.assertNotIn("Rates measured within this run", result.stdout)
                        # What Nagios hands the next run: this one's perfdata
                        # and start, here two seconds ago.
                        last = (result.stdout.split("\n")[0].partition(" | ")[2], str(int(time.time()) - 2))


if __name__ == "__main__":
    unittest.main()
