// thread_priority.h: the priority levels of the program's threads, as nice values.
//
// Linux schedules every thread by its own nice value, so a level is the process's nice value (that of its
// main thread) plus a step: idle +19, lowest +10, lower ("below normal") +5, normal 0, higher -3, highest
// -5, time critical -10, kept within -20 ... 19. A thread may always be made nicer; a lower nice value
// needs CAP_SYS_NICE or a high enough RLIMIT_NICE, and without that right the thread keeps its value and
// runs on as before.
// Any thread may set any thread of the process (by its kernel thread id). Never throws.
#pragma once

#include <cstdint>

namespace sorvin {

// New values go at the end: the order is that of the priority, lowest first.
enum TThreadPriority : std::uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The kernel's id of the calling thread (gettid).
int current_thread_id();

// The nice value `priority` stands for in this process.
int thread_nice_value(TThreadPriority priority);

// Gives thread `thread_id` the nice value of `priority`; true when the system took it.
bool set_thread_priority(int thread_id, TThreadPriority priority);
bool set_current_thread_priority(TThreadPriority priority);

// Whether a thread that was made nicer may later be given `priority` again: without the right to lower a
// nice value, a thread that went down to idle would stay there.
bool can_return_to_priority(TThreadPriority priority);

}  // namespace sorvin
