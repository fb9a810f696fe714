// A small check on GenericPlugin for the alarm tests: it runs the steps
// given as arguments, in order, then calls exit().
//   set=N or set=N:TEXT  set_timeout(N) or set_timeout(N, TEXT)
//   clear                clear_timeout()
//   scoped-set=N         set_timeout(N) on a second plugin that then ends
//   sleep=S              pauses S seconds (a decimal number)
//   ok | critical        records that state
//   long=TEXT            adds a long-output line
//   perf=LABEL:VALUE     adds a performance data item (a decimal value)
//   own-alarm=N          arms the process's alarm(2) timer, alarm(N), as a
//                        check could do itself
//   raise                sends SIGALRM to the process
//   early-thread         starts a thread that does not block SIGALRM
//   probe                adds a long-output line on the alarm's state:
//                        timeout_set, whether SIGALRM is blocked here, its
//                        handler, the seconds left on the plugin's alarm
//                        timer and on the process's alarm(2), and the
//                        stored message
//   child=HOW            starts a shell that sends itself SIGALRM, through
//                        spawn (posix_spawn), fork-exec, popen or system,
//                        and adds "HOW: signal N" or "HOW: exit N" on how
//                        it ended (exit 7 when the signal did not end it)
//   fork                 forks: the child goes on with the following steps
//                        and ends with its own report; the parent waits for
//                        it, adds "child: signal N" or "child: exit N" and
//                        ends without the following steps
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX signal API, which <csignal> need not declare
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "kespplugin/detail/alarm_watcher.hpp"
#include "kespplugin/kespplugin.hpp"

extern char** environ;

namespace {

constexpr const char* alarm_itself = "kill -ALRM $$; exit 7";

std::string wait_status(int status) {
    if (status == -1) return "not started";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// How the shell started by HOW ended.
std::string run_child(std::string_view how) {
    char sh[] = "sh", dash_c[] = "-c";
    std::string script = alarm_itself;
    char* const argv[] = {sh, dash_c, script.data(), nullptr};
    int status = -1;
    pid_t pid = -1;
    if (how == "spawn") {
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) pid = -1;
    } else if (how == "fork-exec") {
        pid = ::fork();
        if (pid == 0) {
            ::execv("/bin/sh", argv);
            ::_exit(127);
        }
    } else if (how == "popen") {
        // NOLINTNEXTLINE(cert-env33-c): a fixed command; the shell it starts is what is tested
        if (FILE* f = ::popen(alarm_itself, "r")) status = ::pclose(f);
    } else if (how == "system") {
        status = std::system(alarm_itself);  // NOLINT(cert-env33-c): a fixed command, as above
    } else {
        return "unknown way";
    }
    if (pid > 0 && ::waitpid(pid, &status, 0) != pid) status = -1;
    return wait_status(status);
}

std::string alarm_state(const kespplugin::GenericPlugin& plugin) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    struct sigaction action {};
    sigaction(SIGALRM, nullptr, &action);
    const char* handler = action.sa_handler == SIG_DFL   ? "default"
                          : action.sa_handler == SIG_IGN ? "ignore"
                                                         : "set";
    const unsigned own = ::alarm(0);
    ::alarm(own);  // put it back as it was
    return std::string("timeout_set=") + (plugin._timeout_set ? "1" : "0") +
           " blocked=" + (sigismember(&mask, SIGALRM) ? "1" : "0") + " handler=" + handler +
           " left=" + std::to_string(kespplugin::detail::alarm_seconds_left()) +
           " own=" + std::to_string(own) + " msg=" + plugin._timeout_msg;
}

}  // namespace

int main(int argc, char** argv) {
    kespplugin::GenericPlugin plugin("alarm_probe", "0.1");
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const auto eq = step.find('=');
        const std::string_view name = step.substr(0, eq);
        const std::string value(eq == std::string_view::npos ? std::string_view() : step.substr(eq + 1));
        if (name == "set") {
            const auto colon = value.find(':');
            const auto seconds = static_cast<unsigned>(std::stoul(value.substr(0, colon)));
            if (colon == std::string::npos)
                plugin.set_timeout(seconds);
            else
                plugin.set_timeout(seconds, value.substr(colon + 1));
        } else if (name == "scoped-set") {
            kespplugin::GenericPlugin scoped("scoped", "0.1");
            scoped.set_timeout(static_cast<unsigned>(std::stoul(value)), "from a plugin that is gone");
        } else if (name == "clear") {
            plugin.clear_timeout();
        } else if (name == "sleep") {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(value)));
        } else if (name == "ok") {
            plugin.append_threshold_numeric_state(kespplugin::GenericPlugin::STATE_OK);
        } else if (name == "critical") {
            plugin.append_threshold_numeric_state(kespplugin::GenericPlugin::STATE_CRITICAL);
        } else if (name == "long") {
            plugin.add_longoutput(value);
        } else if (name == "perf") {
            const auto colon = value.find(':');
            plugin.add_perfdata(value.substr(0, colon), std::stod(value.substr(colon + 1)));
        } else if (name == "own-alarm") {
            ::alarm(static_cast<unsigned>(std::stoul(value)));
        } else if (name == "raise") {
            ::kill(::getpid(), SIGALRM);
        } else if (name == "early-thread") {
            std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(30)); }).detach();
        } else if (name == "probe") {
            plugin.add_longoutput(alarm_state(plugin));
        } else if (name == "child") {
            plugin.add_longoutput(value + ": " + run_child(value));
        } else if (name == "fork") {
            const pid_t pid = ::fork();
            if (pid == 0) continue;
            int status = -1;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid) status = -1;
            plugin.add_longoutput("child: " + wait_status(status));
            break;
        } else {
            plugin.exit_on_error("alarm_probe: unknown step " + std::string(step));
        }
    }
    plugin.exit();
}
