/*
 * Each priority maps to a nice value relative to the process's own nice value, applied with
 * setpriority on a kernel thread id, which Linux applies to that one thread.
 * can_return_to_priority checks the effective CAP_SYS_NICE bit first, then RLIMIT_NICE.
 */
#include "platform/exec/thread_priority.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sorvin {

namespace {

constexpr int kNicest = 19;
constexpr int kLeastNice = -20;

// Steps from the process's nice value, lowest level first (idle is simply the nicest value there is).
constexpr int kNiceSteps[] = {kNicest, 10, 5, 0, -3, -5, -10};

int process_nice_value() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  // getpriority can legitimately return -1, so only a set errno marks a failure, and a failure
  // counts as nice value 0.
  return nice == -1 && errno != 0 ? 0 : nice;
}

bool has_nice_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

}  // namespace

int current_thread_id() { return static_cast<int>(::gettid()); }

int thread_nice_value(TThreadPriority priority) {
  if (priority == tpIdle) return kNicest;
  // Example: at process nice 5, tpHighest gives 5 - 5 = 0. At process nice -19, tpHigher gives
  // -22, which is clamped to -20. tpIdle ignores the process value.
  return std::clamp(process_nice_value() + kNiceSteps[priority], kLeastNice, kNicest);
}

bool set_thread_priority(int thread_id, TThreadPriority priority) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), thread_nice_value(priority)) == 0;
}

bool set_current_thread_priority(TThreadPriority priority) {
  return set_thread_priority(current_thread_id(), priority);
}

bool can_return_to_priority(TThreadPriority priority) {
  if (has_nice_capability()) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
  // RLIMIT_NICE n allows nice values down to 20 - n.
  const rlim_t allowed = std::min<rlim_t>(limit.rlim_cur, 40);
  // Example: RLIMIT_NICE 25 allows values down to -5, so at process nice 0 tpHighest passes and
  // tpTimeCritical (-10) fails.
  return thread_nice_value(priority) >= 20 - static_cast<int>(allowed);
}

}  // namespace sorvin
