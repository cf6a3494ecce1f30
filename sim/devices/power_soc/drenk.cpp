/*
 * Gathers input lines, software triggers and interrupts between processors into one `irq` signal
 * and an event register. `NextEvent` works out the foremost event from the present state without
 * changing it, and `Update` raises `irq` while there is one, so whatever alters that state must
 * end in `Update`. Reading the event register goes through `TakeEvent`, which also masks the
 * source.
 */
#include "sim/devices/power_soc/drenk.h"

#include "enrik/hardware/drenk_registers.h"

namespace sim {

using namespace enrik::drenk;

Drenk::Drenk(unsigned processor) : processor_(processor) {
  OnRead(kInformation, [] { return kLines; });
  OnRead(kEvent, [this] { return TakeEvent(); });
  AfterWrite(kControl, [this](uint64_t) { Update(); });
  OnWrite(kIpiSend, [this](uint64_t bits) {
    // Only this processor's own bit and `kOtherIpiBit` matter; bits for other processors are
    // ignored.
    pending_ipis_ |=
        (bits & kOtherIpiBit) | ((bits & base::Bit(processor_)) != 0 ? kLocalIpiBit : 0);
    Update();
  });
  OnWrite(kIpiAcknowledge, [this](uint64_t bits) {
    pending_ipis_ &= ~bits;
    Update();
  });
  DefineSetAndClear(kIpiMaskSet, kIpiMaskClear);
  for (unsigned word = 0; word < kLines / 32; ++word) {
    DefineSetAndClear(kTriggerSet[word], kTriggerClear[word]);
    DefineSetAndClear(kMaskSet[word], kMaskClear[word]);
  }
  for (Signal& line : inputs_) {
    line.OnChange([this](bool) { Update(); });
  }
  LosePower();
}

void Drenk::DefineSetAndClear(base::Register32 set, base::Register32 clear) {
  OnWrite(set, [this, set](uint64_t bits) {
    Word(set) |= bits;
    Update();
  });
  OnWrite(clear, [this, set](uint64_t bits) {
    Word(set) &= ~bits;
    Update();
  });
}

void Drenk::LosePower() {
  ForgetRegisters();
  pending_ipis_ = 0;
  // Everything starts masked, so a line raised throughout the power loss gives no event until
  // software unmasks it.
  Set(kIpiMaskSet, ~0u);
  for (unsigned word = 0; word < kLines / 32; ++word) {
    Set(kMaskSet[word], ~0u);
  }
  Update();
}

bool Drenk::Has(base::Register32 array, unsigned line) const {
  return (Get(array[line / 32]) & base::Bit(line % 32)) != 0;
}

// Interrupts between processors come before lines, the local one first; among lines the lowest
// number wins. A line counts if it is raised or triggered, unmasked and targeted at this
// processor.
uint32_t Drenk::NextEvent() const {
  if ((Get(kControl) & kEnable) == 0) {
    return 0;
  }
  if (const uint32_t ipis = pending_ipis_ & ~Get(kIpiMaskSet)) {
    return kEventKind(kIpiEvent) |
           ((ipis & kLocalIpiBit) != 0 ? kLocalIpiSource : kLocalIpiSource + 1);
  }
  for (unsigned word = 0; word < kLines / 32; ++word) {
    const uint32_t triggers = Get(kTriggerSet[word]);
    for (unsigned line = 32 * word; line < 32 * (word + 1); ++line) {
      if ((inputs_[line].IsRaised() || (triggers & base::Bit(line % 32)) != 0) &&
          !Has(kMaskSet, line) && (Get(kTarget[line]) & base::Bit(processor_)) != 0) {
        return kEventKind(kHardwareEvent) | line;
      }
    }
  }
  return 0;
}

uint32_t Drenk::TakeEvent() {
  const uint32_t event = NextEvent();
  const uint32_t source = kEventSource.Get(event);
  if (kEventKind.Get(event) == kHardwareEvent) {
    Word(kMaskSet[source / 32]) |= base::Bit(source % 32);
  } else if (event != 0) {
    Word(kIpiMaskSet) |= source == kLocalIpiSource ? kLocalIpiBit : kOtherIpiBit;
  }
  Update();
  return event;
}

}  // namespace sim
