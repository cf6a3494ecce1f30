// The kernel's own objects behind the framework's handles, for code that calls Ulmex directly.

#pragma once

#include "platform/ulmex/kernel/os_mailbox.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timer.h"
#include "vrm/port/kernel.h"

namespace vrm {

/// Null for handle 0.
ULX_semaphore* UlmexSemaphore(Semaphore semaphore);
os_mutex* UlmexMutex(Resource resource);
/// Fill in its callback and arm it yourself, or use os::TimerStart.
_ulx_timer_call* UlmexTimerCall(Timer timer);

inline ULX_thread* UlmexThread(Task task) { return reinterpret_cast<ULX_thread*>(task); }
inline Task TaskOf(const ULX_thread* thread) { return reinterpret_cast<Task>(thread); }

}  // namespace vrm
