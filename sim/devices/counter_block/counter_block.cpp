#include "sim/devices/counter_block/counter_block.h"

#include <utility>

namespace sim {

using namespace counter_block;

CounterBlock::CounterBlock(Core& core) : core_(core) {
  for (unsigned counter = 0; counter < kCounterCount; ++counter) {
    AfterWrite(Value(counter),
               [this, counter](uint64_t) { Word(kOverflow) &= ~base::Bit(counter); });
  }
}

uint64_t CounterBlock::Read(uint64_t offset, unsigned bytes) {
  CatchUp();
  return RegisterFile::Read(offset, bytes);
}

void CounterBlock::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  CatchUp();
  RegisterFile::Write(offset, bytes, value);
}

void CounterBlock::CatchUp() {
  const Time now = core_.clock().Now();
  const uint64_t cycles = now - std::exchange(seen_time_, now);
  const uint64_t instructions =
      core_.instructions() - std::exchange(seen_instructions_, core_.instructions());
  if ((Get(kGlobalEnable) & kEnableAll) == 0) {
    return;
  }
  for (unsigned counter = 0; counter < kCounterCount; ++counter) {
    const uint64_t running = EnableBit(counter) | SecondControlBit(counter);
    if ((Get(kControl) & running) != running) {
      continue;
    }
    const uint32_t event = counter >= kFirstProgrammable
                               ? Get(EventRegister(counter), EventField(counter))
                           : counter == kCycleCounter ? kCycleEvent
                                                      : kInstructionEvent;
    const uint64_t total = Get(Value(counter)) + (event == kCycleEvent         ? cycles
                                                  : event == kInstructionEvent ? instructions
                                                                               : 0);
    Set(Value(counter), base::Low32(total));
    if (base::High32(total) != 0) {
      Word(kOverflow) |= base::Bit(counter);
    }
  }
}

}  // namespace sim
