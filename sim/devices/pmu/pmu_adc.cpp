/*
 * Simulates the PMUs' measuring registers. For the summing kinds, a write to a list's control
 * registers reaches `Start`, which copies the channel codes and arms a timer; each `Sample` adds
 * the inputs to running sums, and a read of the first result register makes `Latch` move the sums
 * into the registers and begin again. The two derived classes supply the register layout, the
 * masking and the decoding of writes. The battery kind has no timer and works out its results when
 * they are read.
 */
#include "sim/devices/pmu/pmu_adc.h"

#include <cmath>

#include "base/bytes.h"

namespace sim {

using namespace enrik::pmu;

SummingAdc::SummingAdc(Clock& clock) {
  for (unsigned list = 0; list < kLists; ++list) {
    lists_.emplace_back(*this, clock, list);
  }
}

void SummingAdc::Start(unsigned index, uint32_t period_us) {
  List& list = lists_[index];
  const auto first = registers.begin() + RegistersOf(index).channels;
  // The list ends at the first `kEndOfList` or after `kListChannels` codes. The codes are copied,
  // so later writes to the channel registers count only from the next start.
  list.codes.assign(first, std::find(first, first + kListChannels, kEndOfList));
  list.sums.assign(list.codes.size(), 0);
  list.samples = 0;
  list.period = period_us * kMicrosecond;
  period_us != 0 ? list.timer.Start(list.period) : list.timer.Cancel();
}

void SummingAdc::Sample(unsigned index) {
  List& list = lists_[index];
  // The next deadline is reckoned from the last one, not from the present time, so the sampling
  // doesn't drift.
  list.timer.StartAt(list.timer.deadline() + list.period);
  for (size_t i = 0; i < list.codes.size(); ++i) {
    list.sums[i] += inputs[list.codes[i]];
  }
  ++list.samples;
  if (on_interrupt && !IsMasked(index)) {
    on_interrupt(index);
  }
}

void SummingAdc::Put(uint16_t address, uint32_t value, unsigned bytes) {
  std::memcpy(&registers[address], &value, bytes);
}

// Rounding happens once, on the whole sum, so fractions too small for a single sample still count:
// four samples of 0.25 give 1.
void SummingAdc::Latch(unsigned index) {
  List& list = lists_[index];
  const ListRegisters layout = RegistersOf(index);
  for (uint16_t address = layout.results; double& sum : list.sums) {
    Put(address, std::llround(sum), sizeof(uint32_t));
    address += sizeof(uint32_t);
    sum = 0;
  }
  Put(layout.sample_count, list.samples, layout.sample_count_bytes);
  list.samples = 0;
}

uint8_t SummingAdc::ReadRegister(uint16_t address) {
  for (unsigned list = 0; list < kLists; ++list) {
    // Only the first byte of the results latches. The bytes after it come from the stored
    // registers, so a reader that starts at the first byte gets sums and a sample count that
    // belong together.
    if (address == RegistersOf(list).results) {
      Latch(list);
    }
  }
  return registers[address];
}

SummingAdc::ListRegisters DialogPmu::RegistersOf(unsigned list) const {
  const auto at = [&](uint16_t offset) -> uint16_t { return layout_.lists[list] + offset; };
  return {at(layout_.channels), at(layout_.results), at(layout_.sample_count),
          layout_.sample_count_bytes};
}

bool DialogPmu::IsMasked(unsigned list) const {
  return (registers[layout_.interrupt_mask] & dialog::InterruptMaskBit(list)) != 0;
}

void DialogPmu::WriteRegister(uint16_t address, uint8_t value) {
  registers[address] = value;
  // Compared after each write, so the bytes following `test_mode` may arrive in any order.
  if (std::equal(access_code.begin(), access_code.end(), &registers[layout_.test_mode + 1])) {
    registers[layout_.test_mode] |= layout_.test_mode_ready;
  }
  // Clearing a list's enable bit stops it whichever register was written, but starting takes a
  // write to its start register with the bit already set.
  for (unsigned list = 0; list < kLists; ++list) {
    const uint8_t rate = registers[layout_.lists[list] + layout_.rate];
    if ((rate & dialog::kEnable) == 0) {
      Stop(list);
    } else if (address == layout_.lists[list] + layout_.start) {
      Start(list, dialog::kPeriods[list][dialog::kRate.Get(rate)]);
    }
  }
}

SummingAdc::ListRegisters OrvakPmu::RegistersOf(unsigned list) const {
  const orvak::List& own = layout_.lists[list];
  return {own.channels, own.results, own.sample_count, layout_.sample_count_bytes};
}

bool OrvakPmu::IsMasked(unsigned list) const {
  return (registers[layout_.interrupt_mask + list] & 1) != 0;
}

// List 1's control register is also the first of list 0's channels, so only list 0 is modelled.
void OrvakPmu::WriteRegister(uint16_t address, uint8_t value) {
  registers[address] = value;
  if (address != layout_.lists[0].control) {
    return;
  }
  if ((value & orvak::kEnable) == 0) {
    Stop(0);
  } else if (orvak::kCommand.Get(value) == orvak::kStart) {
    Start(0, orvak::kPeriods[0][orvak::kRate.Get(value)]);
  }
}

uint8_t BatteryPmu::ReadRegister(uint16_t address) {
  if (address == pbatt::kResults && registers[pbatt::kControl] == pbatt::kRun) {
    // Results are 16.16 fixed point: 3.8 volts become 3800 x 65536 = 249036800. A negative current
    // wraps to two's complement.
    const auto fixed = [](double value) {
      return static_cast<uint32_t>(std::llround(value * 65536));
    };
    const uint32_t values[] = {fixed(1000 * volts),
                               fixed(1000 * amperes),
                               fixed(volts * amperes),
                               gauge[0],
                               gauge[1],
                               gauge[2]};
    for (size_t i = 0; i < std::size(values); ++i) {
      base::StoreUnaligned(
          &registers[pbatt::kResults + sizeof(uint32_t) * pbatt::kReportedWords[i]], values[i]);
    }
  }
  return registers[address];
}

}  // namespace sim
