/*
 * Answers the domain's register traffic from hooks that the constructor installs. Requests
 * complete within the write itself, so firmware that polls sees the final state on its first read,
 * while the energy counters move only through AddEnergy.
 */
#include "sim/devices/grenn_gpu/murno.h"

#include "grenn/hardware/gpu_registers.h"

namespace sim {

using namespace grenn::murno;

namespace {
constexpr uint32_t kStateMask = 0x1f;
constexpr uint32_t kPreInactiveBusy = 1 << 1;
constexpr uint32_t kAwake = 0;
}  // namespace

GrennMurno::GrennMurno() {
  // A request is taken at once: the register reads back the state, without the pending bit.
  OnWrite(kPerformanceState, [this](uint64_t value) {
    state_ = static_cast<uint32_t>(value) & ~kRequestPending & kStateMask;
    Set(kPerformanceState, state_);
  });
  OnWrite(kSleepRequest, [this](uint64_t value) {
    Set(kSleepRequest, static_cast<uint32_t>(value));
    if (value != 0) {
      asleep_ = true;
      sleep_status.Set(kSleepStatus, kAsleep);
    }
  });
  OnWrite(kWake, [this](uint64_t value) {
    Set(kWake, static_cast<uint32_t>(value));
    asleep_ = false;
    sleep_status.Set(kSleepStatus, kAwake);
  });
  for (unsigned counter = 0; counter < 2; ++counter) {
    OnRead(kEnergy[counter], [this, counter] { return static_cast<uint32_t>(energy_[counter]); });
    OnRead(kEnergy[counter].At(1, 4),
           [this, counter] { return static_cast<uint32_t>(energy_[counter] >> 32); });
  }
  pre_inactive.OnWrite(kPreInactive, [this](uint64_t value) {
    // The busy bit is stripped, so the handshake looks finished at once: writing 3 reads back 1.
    pre_inactive.Set(kPreInactive, static_cast<uint32_t>(value) & ~kPreInactiveBusy);
  });
}

void GrennMurno::AddEnergy(uint64_t units) {
  energy_[0] += units;
  // The second counter runs at half rate and drops a call's odd unit: 3 units add 3 and 1.
  energy_[1] += units / 2;
}

}  // namespace sim
