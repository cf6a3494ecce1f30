#include "lumo/sensors/values/reported_counters.h"

#include "ulmex/power/power.h"
#include "ulmex/zorvik/zorvik.h"

namespace lumo {

void ReportedCounters::publish(const char* tag) {
  if (tag_ != nullptr) {
    return;
  }
  tag_ = tag;
  ULX_power_register_callback(powerChanged, this);
  add();
}

void ReportedCounters::powerChanged(void* self, uint32_t from, uint32_t to) {
  if (to == ULX_POWER_ON && ulx_power_state_loses_buffers(from)) {
    static_cast<ReportedCounters*>(self)->add();
  }
}

// A group that finds no buffer is added on the next wake; one that finds it full is left out.
void ReportedCounters::add() const {
  for (const Counter& counter : counters_) {
    ULX_zorvik_channel_add(
        {.key = counter.key,
         .name = counter.name,
         .group = tag_,
         .format = ULX_ZORVIK_FORMAT_POWER,
         .unit = ULX_ZORVIK_UNIT_COUNT},
        [](void* value, uint32_t, uint64_t*) { return *static_cast<const uint64_t*>(value); },
        const_cast<uint64_t*>(counter.value));
  }
}

}  // namespace lumo
