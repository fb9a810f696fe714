// The report of an exception that leaves the check: track_uncaught,
// untrack_uncaught, on_terminate and report_uncaught.
//
// An exception that no handler catches (escaping main or a thread, or
// thrown through a noexcept function) makes the C++ runtime call
// std::terminate, whose default prints "terminate called ..." on standard
// error and aborts: no report, exit 134. Each plugin, while it exists, is
// in a list of live plugins, and the first one installs on_terminate as
// the terminate handler. It takes the message of the current exception and
// has the newest live plugin end the run as the alarm does: under the
// plugin's lock, which it never releases, it sets the summary, records
// UNKNOWN and writes the report, and the process ends with _exit. Whichever
// of the alarm, exit() and this takes the lock first writes the only
// report. With no live plugin, the handler that was installed before runs.
//
// When no handler is found the runtime does not unwind, so the check's
// objects, the plugin among them, still exist here, and a lock the
// throwing thread held is still held by it: hence the recursive lock.
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "kespplugin/generic.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

// Guards the list and `previous`; held only to link, unlink or read.
constinit std::mutex live_mutex;
constinit GenericPlugin* newest_live = nullptr;
constinit std::terminate_handler previous = nullptr;
constinit bool installed = false;

// The current exception's message, on one line (a report's summary is its
// first line).
std::string uncaught_message() {
    std::string message = "unknown error";
    try {
        if (const auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";  // no message to take
    }
    std::string line;
    for (std::size_t pos = 0; pos < message.size();) {
        const auto d = decode_utf8(message, pos);
        if (is_line_break(d.code_point))
            line.push_back(' ');
        else
            line.append(message, pos, d.length);
        pos += d.length;
    }
    return line;
}

}  // namespace

void GenericPlugin::track_uncaught() {
    std::lock_guard lock(live_mutex);
    if (!installed) {
        previous = std::set_terminate(on_terminate);
        installed = true;
    }
    older_live_ = newest_live;
    newest_live = this;
}

void GenericPlugin::untrack_uncaught() {
    std::lock_guard lock(live_mutex);
    for (GenericPlugin** link = &newest_live; *link; link = &(*link)->older_live_) {
        if (*link == this) {
            *link = older_live_;
            break;
        }
    }
}

void GenericPlugin::on_terminate() {
    GenericPlugin* plugin = nullptr;
    std::terminate_handler before = nullptr;
    {
        std::lock_guard lock(live_mutex);
        plugin = newest_live;
        before = previous;
    }
    if (plugin) plugin->report_uncaught(uncaught_message());
    if (before) before();
    std::abort();  // a terminate handler must not return
}

void GenericPlugin::report_uncaught(std::string message) {
    flush_standard_streams();  // as exit() does: what the check wrote comes first
    mutex_.lock();             // never released: the process ends inside finish_locked
    output = std::move(message);
    exitcodes.push_back(STATE_UNKNOWN);
    finish_locked();
}

}  // namespace kespplugin
