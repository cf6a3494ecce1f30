// Every thread of the image besides the kernel's own. The endpoints' work loop, at priority 57,
// serves the host's words.
#pragma once

#include <type_traits>

#include "ulmex/kernel/workloop.h"

namespace enrik {

struct ThreadPlan {
  ULX_status Start(ULX_workloop& loop) const {
    return ULX_workloop_create(&loop, name, nullptr, stack_bytes, priority);
  }

  const char* name;
  unsigned priority;
  size_t stack_bytes;
};

// The stacks are ours, deep enough that the tests' runs leave more than a quarter of each unused.
inline constexpr size_t kPowerStackBytes = 4096;
inline constexpr ThreadPlan kRealTimeThread{"pm_rt_work", 61, 2048};
inline constexpr ThreadPlan kPerformanceThread{"pm_work", 60, 4096};
inline constexpr ThreadPlan kSamplerThread{"sampler_work", 17, 3072};
inline constexpr ThreadPlan kTelemetryThread{"pmu_telemetry_work", 16, 4096};
inline constexpr unsigned kMainPriority = 15;

/// A work item that calls `kWork(*subject)`, or `kWork()`.
template <auto kWork, class Subject = void>
void AddWork(ULX_workloop& loop, ULX_workitem& item, Subject* subject = nullptr) {
  const auto run = []([[maybe_unused]] void* user) {
    if constexpr (std::is_void_v<Subject>) {
      kWork();
    } else {
      kWork(*static_cast<Subject*>(user));
    }
    return 0;
  };
  ULX_workloop_item_init(&item, run, subject);
  ulx_workloop_add_item(&loop, &item);
}

/// For a timer or an interrupt whose argument is a work item.
inline void SignalWork(void* item) { ulx_workitem_signal(static_cast<ULX_workitem*>(item)); }

}  // namespace enrik
