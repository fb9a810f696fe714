// The process's one taker of the alarm signal (SIGALRM) and the one-shot
// alarm timer it serves. See alarm.cpp for the design.
#pragma once

namespace kespplugin::detail {

// Runs on the watcher thread when the alarm signal arrives; it may end the
// process and then does not return.
using AlarmFire = void (*)(void* context);

// Makes (fire, context) the target of the alarm signal and arms the timer
// for `seconds` (0 cancels a pending alarm and arms none). The first call
// in a process (a forked child included) starts the watcher thread and
// creates the timer. Returns false, with nothing armed, when either cannot
// be had.
bool arm_alarm(unsigned seconds, AlarmFire fire, void* context);

// If `context` is the target: cancels the pending alarm and removes the
// target, so a late signal is ignored. Otherwise does nothing. Starts
// nothing.
void disarm_alarm(const void* context);

// Whole seconds until the timer falls, rounded up as alarm(2) rounds; 0
// when nothing is pending.
unsigned alarm_seconds_left();

}  // namespace kespplugin::detail
