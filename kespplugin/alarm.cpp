// Run-time alarm: set_timeout, clear_timeout and _timeout_handler.
//
// Writing the report and ending the process are not async-signal-safe, so
// no signal handler does either. The first set_timeout starts one watcher
// thread that blocks SIGALRM and takes it with sigwait, and creates the
// alarm timer, a one-shot POSIX timer whose SIGALRM is sent to the watcher
// thread alone (detail/alarm_watcher). No other thread blocks SIGALRM or
// is interrupted by the timer: programs the check starts (fork and exec,
// posix_spawn, popen, system) begin with SIGALRM unblocked and, as exec
// resets it, at its default action. A SIGALRM sent to the process as a
// whole (kill, or an alarm(2) of the check's own) may reach any thread; a
// real handler forwards it to the watcher with pthread_kill, so the
// default action can never kill the process.
//
// The watcher calls _timeout_handler, which takes the lock that every
// recording operation, exit(), finish() and the report of an uncaught
// exception (uncaught.cpp) take, sets the message, records UNKNOWN
// and writes the report with _exit under that lock without releasing it.
// The main flow may be anywhere, also in a pause or inside libcurl (which
// is told to leave signals alone): the process ends from the watcher.
// Whichever of exit() and the alarm takes the lock first writes the only
// report; the other waits on the lock until the process is gone. finish()
// disarms the alarm before it takes the lock, so an alarm either ends the
// run before finish() writes or finds no target afterwards.
//
// clear_timeout (and a plugin's destruction) removes the plugin as the
// watcher's target under the watcher's own lock, so a SIGALRM that comes
// after it, stale or sent by hand, is ignored. After set_timeout(0) the
// plugin stays the target until clear_timeout, like an armed one.
//
// A forked child has neither the watcher thread nor the timer; fork
// handlers reset the watcher's state and SIGALRM's action in the child,
// and its first set_timeout starts a watcher and a timer of its own. Its
// copy of the plugin keeps _timeout_set as it was, with nothing pending.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX signal API, which <csignal> need not declare

#include "kespplugin/detail/alarm_watcher.hpp"
#include "kespplugin/generic.hpp"

namespace kespplugin {

namespace {

void fire(void* context) { static_cast<GenericPlugin*>(context)->_timeout_handler(SIGALRM, nullptr); }

}  // namespace

GenericPlugin::~GenericPlugin() {
    // Neither the watcher nor an uncaught exception may reach a plugin
    // that is gone.
    detail::disarm_alarm(this);
    untrack_uncaught();
}

void GenericPlugin::set_timeout(unsigned seconds, std::string message) {
    {
        std::lock_guard lock(mutex_);
        _timeout_msg = std::move(message);
    }
    if (!detail::arm_alarm(seconds, fire, this))
        exit_on_error("Plugin timeout cannot be armed: no thread or timer to take the alarm");
    std::lock_guard lock(mutex_);
    _timeout_set = true;
}

void GenericPlugin::clear_timeout() {
    {
        std::lock_guard lock(mutex_);
        if (!_timeout_set) return;
        _timeout_set = false;
    }
    detail::disarm_alarm(this);
}

void GenericPlugin::_timeout_handler(int, void*) {
    mutex_.lock();  // never released: the process ends inside finish_locked
    output = _timeout_msg;
    exitcodes.push_back(STATE_UNKNOWN);
    finish_locked();
}

}  // namespace kespplugin
