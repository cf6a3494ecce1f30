/*
 * Runs the ADC lists of a PMU whose first list can also gather extra channels, which have enable,
 * interval and result registers of their own. Programming takes the codes that ask for extras out
 * of the channel sequence and keeps them as bits in the list's extra_channels. Starting, stopping
 * and collecting go by those bits, so programming has to come first.
 */
#include <bit>

#include "enrik/pmu/pmu_adc.h"
#include "ulmex/kernel/scheduler.h"

namespace enrik {
namespace {

using namespace pmu;
using namespace pmu::orvak;

constexpr uint32_t kExtraIntervalUs = 2000;
constexpr int64_t kStopSettleUs = 1000;

bool AsksForExtras(unsigned list, uint8_t code) {
  // The end mark is ruled out by name, so that it is never taken for a request, whatever its
  // value.
  return list == 0 && code >= kFirstExtraCode && code != kEndOfList;
}

}  // namespace

uint8_t OrvakAdc::Extras(unsigned list) const {
  return list == 0 ? lists_[list]->extra_channels : 0;
}

void OrvakAdc::RestartExtras() {
  // An address of 0 means that the variant has no such register.
  if (registers_.extra_restart != 0) {
    pmu_adc_write_reg(registers_.extra_restart, 0xff);
  }
}

void OrvakAdc::Program(unsigned list) {
  AdcList& configuration = *lists_[list];
  const List& registers = registers_.lists[list];
  uint8_t& count = channel_counts_[list] = 0;
  for (const uint8_t code : configuration.codes) {
    if (AsksForExtras(list, code)) {
      // The distance from the first extra code is itself the bit mask, so kFirstExtraCode + 2 sets
      // bit 1. Nothing is written or counted, and the next ordinary code takes the next channel
      // register. Programming the same list again after a resume sets the same bits.
      configuration.extra_channels |= code - kFirstExtraCode;
      continue;
    }
    pmu_adc_write_reg(registers.channels + count, code);
    if (code == kEndOfList) {
      break;
    }
    ++count;
  }
  pmu_adc_write_reg(registers.control,
                    kRate(RoundPeriod(list, kPeriods[list])) | kAccumulate | kEnable);
  if (Extras(list) != 0) {
    // This uses the period as RoundPeriod has just left it, in steps of 2000 microseconds: 10000
    // gives 5.
    pmu_adc_write_reg(registers_.extra_interval, configuration.period_us / kExtraIntervalUs);
  }
}

void OrvakAdc::Start(unsigned list) {
  const uint16_t control = registers_.lists[list].control;
  if (UsesInterrupt(list)) {
    // Whatever is left from an earlier run is cleared and acknowledged before the interrupt is
    // unmasked.
    pmu_adc_write_reg(control + registers_.first_clear, 1);
    pmu_adc_write_reg(control + registers_.second_clear, 1);
    if (list == 0) {
      RestartExtras();
    }
    pmu_adc_write_reg(registers_.acknowledge + list, 1);
    ChangeBits(registers_.interrupt_mask + list, 1, 0);
    EnableInterrupt(list, true);
  }
  if (enable_register_ != 0) {
    ChangeBits(enable_register_, 0, 1);
  }
  // Only the command field changes; the rate and enable bits that Program put in this register
  // stay.
  ChangeBits(control, kCommand.Mask(), kCommand(kStart));
  if (Extras(list) != 0) {
    pmu_adc_write_reg(registers_.extra_enable, Extras(list));
  }
}

void OrvakAdc::Stop(unsigned list) {
  if (Extras(list) != 0) {
    pmu_adc_write_reg(registers_.extra_enable, 0);
  }
  ChangeBits(registers_.lists[list].control, kEnable, 0);
  // The ADC gets a millisecond to settle after its enable bit is cleared, before the enable
  // register, if there is one, is switched off too.
  ULX_scheduler_pause(kStopSettleUs);
  if (enable_register_ != 0) {
    ChangeBits(enable_register_, 1, 0);
  }
  if (wiring_.vectors[list] != 0) {
    EnableInterrupt(list, false);
    ChangeBits(registers_.interrupt_mask + list, 0, 1);
  }
}

void OrvakAdc::Collect(unsigned list, AdcResults& results) {
  const List& registers = registers_.lists[list];
  const auto for_each_extra = [&](auto action) {
    // Each round drops the lowest set bit. For bits 0101 the action gets the addresses of extras 0
    // and 2.
    for (uint32_t bits = Extras(list); bits != 0; bits &= bits - 1) {
      action(registers_.extra_results + kExtraStride * std::countr_zero(bits));
    }
  };

  uint32_t main[kListChannels] = {};
  uint32_t extras[kListChannels] = {};
  pmu_adc_read_reg(registers.results, main, channel_counts_[list] * sizeof *main);
  // The lambda keeps its own moving pointer, so results are packed without gaps: extras 0 and 2
  // land in extras[0] and extras[1].
  for_each_extra(
      [&, next = extras](uint16_t address) mutable { *next++ = ReadValue(address, sizeof *next); });

  const uint32_t* next_main = main;
  const uint32_t* next_extra = extras;
  for (unsigned i = 0; i < kListChannels && lists_[list]->codes[i] != kEndOfList; ++i) {
    results.sums[i] = lists_[list]->codes[i] == 0 ? *next_extra++ : *next_main++;
  }
  results.samples = ReadValue(registers.sample_count, registers_.sample_count_bytes);

  // Clearing and restarting wait until the sums and the sample count have been read.
  pmu_adc_write_reg(registers.control + registers_.second_clear, 1);
  if (Extras(list) != 0) {
    RestartExtras();
  }
  // These accumulator reads are made for their effect, and the values are dropped.
  for_each_extra([&](uint16_t address) { ReadValue(address + kExtraAccumulator, 3); });
  if (UsesInterrupt(list)) {
    pmu_adc_write_reg(registers_.acknowledge + list, 1);
  }
}

}  // namespace enrik
