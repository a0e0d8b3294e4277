// Threads that stay parked between the runs that use them: a new thread can
// take milliseconds before the system first runs it, a parked one wakes within
// a fraction of one. A run takes as many as it needs (more are started when
// all are busy, so runs side by side each get their own) and gives each back
// when its procedure returned.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace iw {

struct ParkedThread;  // the caller's from StartParkedThread until JoinParkedThread

// Runs proc(argument) on a parked thread of the process, started when none is
// free. Null when no thread can be had (proc is then never called).
ParkedThread* StartParkedThread(ThreadProc proc, void* argument);

// Waits without time-out for proc to return, parks the thread again and
// returns proc's result. Null gives 0.
std::uint32_t JoinParkedThread(ParkedThread* thread);

}  // namespace iw
