/*
 * Turns register contents into the 64-bit values that the read operation hands out. A read checks
 * its selector, fetches one register or several, then scales, shifts or sums them and stores the
 * result through Give. The energy and compensated counters also hold state in software: Suspend
 * must run before a block can lose its count and Resume once it counts again, both with the same
 * bank, so that later reads go on from the old total.
 */
#include "enrik/devices/counters.h"

#include <bit>

#include "enrik/hardware/soc_registers.h"

namespace enrik {
namespace {

constexpr int32_t kDefaultScale = 10000;

// Division truncates: 25000 at scale 10000 gives 2, while 5 at scale -3 gives 15. A scale of 0
// takes the multiplying branch and gives 0. Widening before the negation keeps the lowest int32_t
// from overflowing.
uint64_t Scale(uint64_t value, int32_t scale) {
  return scale > 0 ? value / scale : value * -int64_t{scale};
}
int32_t OrDefault(int32_t scale) { return scale != 0 ? scale : kDefaultScale; }

}  // namespace

ULX_status ScaledRegister::Read(uint32_t, void* out) {
  return Give(out, Scale(registers().Read(base::Register64{0}), OrDefault(scale)));
}

ULX_status SummedGroup::Read(uint32_t selector, void* out) {
  // The selector is used whole, so one with a bank in its upper half is out of range.
  if (selector == 0 || selector >= words.size()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sum += registers().Read(base::Register64{words[selector]}.At(i, stride));
  }
  return Give(out, sum);
}

ULX_status SourceSet::Open(uintptr_t) {
  for (const Group& group : groups) {
    for (PlainDevice& source : group.sources) {
      ULX_dev_control(&source, ULX_DEV_INIT);
    }
  }
  // The set has no registers of its own to map, but ReadCounter returns 0 for a device without
  // this mark.
  rdi_mapped = true;
  return ULX_ST_OK;
}

ULX_status SourceSet::Read(uint32_t selector, void* out) {
  const uint32_t bank = kSelectorBank.Get(selector);
  const uint32_t index = kSelectorIndex.Get(selector);
  if (bank >= kBanks || index >= groups[bank].counters.size()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const Group& group = groups[bank];
  // An empty group reads as 0. Leaving here also keeps the logarithm below from being taken of 0
  // sources.
  if (group.sources.empty()) {
    return Give(out, 0);
  }
  const Counter counter = group.counters[index];
  const auto read = [counter](const PlainDevice& source) {
    return source.registers().Read(base::Register64{0}[counter.number]) << counter.shift;
  };
  // The logarithm of the number of sources, rounded down: 4 sources give 2. The shifts scale
  // exactly only for powers of two.
  const unsigned group_shift = std::bit_width(group.sources.size()) - 1;
  const bool is_averaged = bank == kGroupB && index >= kFirstAveraged;
  // With 4 sources that each read 10, a count gives 40 and a time 10, whether one source is read
  // or all.
  if (group.reads_one_source) {
    return Give(out, read(group.sources[counter.source]) << (is_averaged ? 0 : group_shift));
  }
  uint64_t sum = 0;
  for (const PlainDevice& source : group.sources) {
    sum += read(source);
  }
  return Give(out, sum >> (is_averaged ? group_shift : 0));
}

void CarriedCount::Suspend(uint32_t bank, uint64_t reading, uint64_t& carried,
                           uint64_t& saved) const {
  saved = reading;
  carried += bank == 0 ? reading : 0;
}

// A reading below the saved one shows that the counter started again from 0.
void CarriedCount::Resume(uint32_t bank, uint64_t reading, uint64_t& carried,
                          uint64_t saved) const {
  // Bank 0 has already added the reading, so a counter that kept its value must have it taken off
  // again. With 500 saved, a restart at 20 totals 520, and a survivor at 510 totals 510. Bank 1
  // adds the 500 only after a restart.
  if (bank == 0 && reading >= saved) {
    carried -= saved;
  } else if (bank != 0 && reading < saved) {
    carried += saved;
  }
}

uint64_t EnergyCounter::Reading(size_t channel) const {
  return Scale(settings.is_wide ? enrik_read_counter64(registers(), {words[channel]})
                                : registers().Read(base::Register32{words[channel]}),
               OrDefault(settings.scale));
}

ULX_status EnergyCounter::Suspend(uintptr_t selector) {
  const uint32_t bank = kSelectorBank.Get(selector);
  // The selector's index is ignored and all channels are handled. There may be at most two, the
  // size of the arrays.
  for (size_t channel = 0; channel < words.size() && settings.carry.Concerns(bank); ++channel) {
    settings.carry.Suspend(bank, Reading(channel), carried[channel], saved[channel]);
  }
  return ULX_ST_OK;
}

ULX_status EnergyCounter::Resume(uintptr_t selector) {
  const uint32_t bank = kSelectorBank.Get(selector);
  for (size_t channel = 0; channel < words.size() && settings.carry.Concerns(bank); ++channel) {
    settings.carry.Resume(bank, Reading(channel), carried[channel], saved[channel]);
  }
  return ULX_ST_OK;
}

ULX_status EnergyCounter::Read(uint32_t selector, void* out) {
  const size_t channel = kSelectorIndex.Get(selector);
  if (channel >= words.size()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  return Give(out, kSelectorBank.Get(selector) == CarriedCount::kCarriedBank
                       ? carried[channel]
                       : settings.carry.Total(Reading(channel), carried[channel]));
}

uint64_t CompensatedCounter::Reading(size_t channel) const {
  const base::Register32 halves{words[channel]};
  // Read in a statement of its own, because the order in which a call's arguments are evaluated is
  // not fixed.
  const uint32_t low = registers().Read(halves[0]);
  return Scale(base::Join32(registers().Read(halves[1]), low), scale);
}

ULX_status CompensatedCounter::Suspend(uintptr_t selector) {
  if (const uint32_t bank = kSelectorBank.Get(selector); carry.Concerns(bank)) {
    carry.Suspend(bank, Reading(kCarriedChannel), carried[kCarriedChannel], saved);
  }
  return ULX_ST_OK;
}

ULX_status CompensatedCounter::Resume(uintptr_t selector) {
  if (const uint32_t bank = kSelectorBank.Get(selector); carry.Concerns(bank)) {
    carry.Resume(bank, Reading(kCarriedChannel), carried[kCarriedChannel], saved);
  }
  return ULX_ST_OK;
}

ULX_status CompensatedCounter::Read(uint32_t selector, void* out) {
  const size_t channel = kSelectorIndex.Get(selector);
  if (channel >= words.size()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  return Give(out, kSelectorBank.Get(selector) == CarriedCount::kCarriedBank
                       ? carried[channel]
                       : carry.Total(Reading(channel), carried[channel]));
}

ULX_status SensorArray::Read(uint32_t selector, void* out) {
  // Stored first, so that a refused or invalid reading leaves 16320, or 255 degrees, in the
  // output.
  Give(out, kNoReading);
  const uint32_t sensor = kSelectorBank.Get(selector);
  if (sensor == 0 || sensor >= words.size() || words[sensor] == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // The last sensor's registers lie further apart than the others'.
  const uint64_t stride = sensor == words.size() - 1 ? 0x4000 : 0x200;
  const uint32_t word =
      registers().Read(base::Register32{words[sensor]}.At(kSelectorIndex.Get(selector), stride));
  return sensor_array::kValid.Get(word) != 0 ? Give(out, sensor_array::kReading.GetSigned(word))
                                             : kNotValid;
}

}  // namespace enrik
