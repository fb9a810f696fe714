#include "kespplugin/detail/alarm_watcher.hpp"

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX signal API, which <csignal> need not declare
#include <time.h>    // NOLINT(modernize-deprecated-headers): POSIX timers, which <ctime> need not declare
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace kespplugin::detail {

namespace {

// Guards everything below. The watcher holds it while it fires, so a
// target that is replaced or removed is never fired afterwards, and a
// firing that ends the process keeps it for good. fork() takes it too
// (fork_prepare), so a child never inherits it locked.
constinit std::mutex watcher_mutex;
bool started = false;     // watcher, timer and forwarding handler are ready
pid_t watcher_tid = 0;    // kernel thread id of the watcher, 0: none yet
bool timer_made = false;  // `timer` exists
timer_t timer{};
bool fork_handlers = false;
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

void set_disposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
}

// The handler of SIGALRM for signals sent to the process as a whole (by
// kill, or by an alarm(2) of the check's own), which may reach any thread
// that does not block it: hands the signal on to the watcher, which blocks
// it and so takes it with sigwait. pthread_kill is async-signal-safe;
// errno is kept for the interrupted code.
extern "C" void forward_alarm(int) {
    const int saved = errno;
    pthread_kill(watcher_thread.load(), SIGALRM);
    errno = saved;
}

[[noreturn]] void watch(std::promise<pid_t>* ready) {
    ready->set_value(::gettid());  // `ready` is gone after this
    const sigset_t set = alarm_set();
    for (;;) {
        int signum = 0;
        if (sigwait(&set, &signum) != 0) continue;
        std::lock_guard lock(watcher_mutex);
        if (target_fire) target_fire(target_context);
        // No target: the signal came after a disarm; ignore it.
    }
}

// Neither the watcher thread nor the timer survives fork: the child starts
// afresh, with SIGALRM at its default action, and its first arming starts
// its own watcher. Its signal mask is the forking thread's, which never
// blocks SIGALRM on our account.
void fork_prepare() { watcher_mutex.lock(); }
void fork_parent() { watcher_mutex.unlock(); }
void fork_child() {
    if (started) set_disposition(SIG_DFL);
    started = false;
    watcher_tid = 0;
    timer_made = false;
    target_fire = nullptr;
    target_context = nullptr;
    watcher_thread.store(pthread_t{});
    watcher_mutex.unlock();
}

// Starts the watcher thread, with SIGALRM blocked from its first
// instruction: it inherits the creating thread's mask, which gets its own
// back at once. Caller holds watcher_mutex.
bool start_watcher_locked() {
    const sigset_t set = alarm_set();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    std::promise<pid_t> ready;
    std::future<pid_t> tid = ready.get_future();
    try {
        std::thread thread(watch, &ready);
        watcher_thread.store(thread.native_handle());
        thread.detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    watcher_tid = tid.get();
    return true;
}

// Caller holds watcher_mutex.
bool start_locked() {
    if (started) return true;
    if (!fork_handlers) {
        if (pthread_atfork(fork_prepare, fork_parent, fork_child) != 0) return false;
        fork_handlers = true;  // a forked child keeps them registered
    }
    if (watcher_tid == 0 && !start_watcher_locked()) return false;
    if (!timer_made) {
        // The timer's signal goes to the watcher alone, so no other thread
        // needs to block SIGALRM: programs the check starts inherit no
        // blocked signal, and the main flow is not interrupted by it.
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = watcher_tid;  // sigev_notify_thread_id
        if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return false;
        timer_made = true;
    }
    set_disposition(forward_alarm);
    started = true;
    return true;
}

void set_timer_locked(unsigned seconds) {
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(seconds);  // 0 disarms
    timer_settime(timer, 0, &due, nullptr);
}

}  // namespace

bool arm_alarm(unsigned seconds, AlarmFire fire, void* context) {
    std::lock_guard lock(watcher_mutex);
    if (!start_locked()) return false;
    target_fire = fire;
    target_context = context;
    set_timer_locked(seconds);
    return true;
}

void disarm_alarm(const void* context) {
    std::lock_guard lock(watcher_mutex);
    if (target_context != context || context == nullptr) return;
    set_timer_locked(0);
    target_fire = nullptr;
    target_context = nullptr;
}

unsigned alarm_seconds_left() {
    std::lock_guard lock(watcher_mutex);
    if (!timer_made) return 0;
    itimerspec left{};
    if (timer_gettime(timer, &left) != 0) return 0;
    return static_cast<unsigned>(left.it_value.tv_sec) + (left.it_value.tv_nsec > 0 ? 1u : 0u);
}

}  // namespace kespplugin::detail
