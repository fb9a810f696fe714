#include "kespplugin/detail/alarm_watcher.hpp"

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX signal API, which <csignal> need not declare
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace kespplugin::detail {

namespace {

// Guards the target and the timer. The watcher holds it while it fires, so
// a target that is replaced or removed is never fired afterwards, and a
// firing that ends the process keeps it for good.
constinit std::mutex watcher_mutex;
bool started = false;
AlarmFire target_fire = nullptr;
void* target_context = nullptr;

// Read by the forwarding handler, which may run on any thread.
static_assert(std::atomic<pthread_t>::is_always_lock_free);
constinit std::atomic<pthread_t> watcher_thread{};

sigset_t alarm_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    return set;
}

// Installed as the handler of SIGALRM for a thread that does not block it
// (one started before the first arming): hands the signal on to the
// watcher, which blocks it and so takes it with sigwait. pthread_kill is
// async-signal-safe; errno is kept for the interrupted code.
extern "C" void forward_alarm(int) {
    const int saved = errno;
    pthread_kill(watcher_thread.load(), SIGALRM);
    errno = saved;
}

[[noreturn]] void watch() {
    const sigset_t set = alarm_set();
    for (;;) {
        int signum = 0;
        if (sigwait(&set, &signum) != 0) continue;
        std::lock_guard lock(watcher_mutex);
        if (target_fire) target_fire(target_context);
        // No target: the signal came after a disarm; ignore it.
    }
}

// Caller holds watcher_mutex.
bool start_locked() {
    if (started) return true;
    const sigset_t set = alarm_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);  // inherited by the watcher
    try {
        std::thread thread(watch);
        watcher_thread.store(thread.native_handle());
        thread.detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = forward_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    started = true;
    return true;
}

}  // namespace

bool arm_alarm(unsigned seconds, AlarmFire fire, void* context) {
    std::lock_guard lock(watcher_mutex);
    if (!start_locked()) return false;
    target_fire = fire;
    target_context = context;
    ::alarm(seconds);
    return true;
}

void disarm_alarm(const void* context) {
    std::lock_guard lock(watcher_mutex);
    if (target_context != context || context == nullptr) return;
    ::alarm(0);
    target_fire = nullptr;
    target_context = nullptr;
}

}  // namespace kespplugin::detail
