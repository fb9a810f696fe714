// The process's one taker of the alarm signal (SIGALRM) and the one-shot
// alarm timer it serves. See alarm.cpp for the design.
#pragma once

namespace kespplugin::detail {

// Runs on the watcher thread when the alarm signal arrives; it may end the
// process and then does not return.
using AlarmFire = void (*)(void* context);

// Makes (fire, context) the target of the alarm signal and arms the timer
// for `seconds` (0 cancels a pending alarm and arms none). The first call
// blocks SIGALRM in the calling thread and starts the watcher thread.
// Returns false, with nothing armed, when that thread cannot be started.
bool arm_alarm(unsigned seconds, AlarmFire fire, void* context);

// If `context` is the target: cancels the pending alarm and removes the
// target, so a late signal is ignored. Otherwise does nothing. Starts
// nothing.
void disarm_alarm(const void* context);

}  // namespace kespplugin::detail
