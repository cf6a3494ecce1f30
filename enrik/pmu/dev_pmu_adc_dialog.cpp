/*
 * Runs a PMU's ADC lists over SPMI when the wiring names a controller, and otherwise through
 * command words sent to another device. Opening settles the variant first, because register
 * addresses come from the table it selects, and then stores the trims. A list is then programmed,
 * started, collected and stopped, with its channel count carried from programming to collection,
 * where the stored trims correct the raw sums.
 */
#include <cstring>

#include "enrik/pmu/pmu_adc.h"
#include "ulmex/syslog/syslog.h"

namespace enrik {

using namespace pmu;
using namespace pmu::dialog;

namespace {

/// Reads of the test-mode register before the PMU is taken not to have unlocked.
constexpr unsigned kTestModeReads = 1000;
constexpr uint32_t kBusErrorLevel = 3;

}  // namespace

void DialogAdc::SendOnPath(uint32_t word) {
  size_t length = sizeof word;
  ULX_dev_transfer(path_, ULX_XFER_MEM_TO_DEV, &word, &length);
}

void DialogAdc::pmu_adc_write_reg(uint16_t address, uint8_t value) {
  if (wiring_.spmi != nullptr) {
    PmuAdc::pmu_adc_write_reg(address, value);
  } else {
    SendOnPath(kPathWrite | kPathRegister(address) | value);
  }
}

void DialogAdc::pmu_adc_read_reg(uint16_t address, void* buffer, size_t count) {
  if (wiring_.spmi != nullptr) {
    PmuAdc::pmu_adc_read_reg(address, buffer, count);
    return;
  }
  // The path answers for one register at a time, so reading three bytes takes three commands and
  // three answers.
  for (size_t i = 0; i < count; ++i) {
    SendOnPath(kPathRead | kPathRegister(address + i));
    uint32_t answer = 0;
    // The length is passed by address, so it is set afresh before each retry. Only a not-ready
    // status repeats the transfer; with any other the answer is used as it stands, 0 if nothing
    // was stored.
    for (size_t length = sizeof answer;
         ULX_dev_transfer(path_, ULX_XFER_DEV_TO_MEM, &answer, &length) == ULX_ST_NOT_READY;) {
      length = sizeof answer;
    }
    static_cast<uint8_t*>(buffer)[i] = answer;
  }
}

bool DialogAdc::pmu_adc_enable_test_mode() {
  const uint16_t code_address = registers().test_mode + 1;
  if (wiring_.spmi != nullptr) {
    WriteBytes(__func__, code_address, &access_code, sizeof access_code);
  } else {
    for (unsigned i = 0; i < sizeof access_code; ++i) {
      // The low byte goes first: a code of 0x11223344 is written as 0x44, 0x33, 0x22, 0x11 to
      // rising addresses.
      pmu_adc_write_reg(code_address + i, access_code >> 8 * i);
    }
  }
  // The access code is the loader's: a PMU that does not take it never reports ready.
  for (unsigned read = 0; read < kTestModeReads; ++read) {
    if ((ReadValue(registers().test_mode) & registers().test_mode_ready) != 0) {
      return true;
    }
  }
  ULX_log_printf(kBusErrorLevel, source_, __LINE__,
                 "PMU:%s: test mode not ready after the access code; trims not read\n", __func__);
  return false;
}

void DialogAdc::Open(bool test_mode) {
  // Without SPMI the variant has to be 0. With it, a 2 is kept and any other value becomes 1. This
  // comes before the calls below, since registers() looks the variant up.
  variant = wiring_.spmi == nullptr ? 0 : variant == 2 ? 2 : 1;
  AttachInterrupts();
  // If the test mode was not asked for, the trims are still read; only a failed unlock leaves them
  // out.
  const bool unlocked = !test_mode || pmu_adc_enable_test_mode();
  ApplySettings();
  for (size_t i = 0; i < trim_groups_.size(); ++i) {
    // A register that holds kNoTrim gives a trim of 0. After a failed unlock all trims are 0, and
    // Collect then leaves the sums uncorrected.
    trims_[i] = unlocked ? static_cast<int>(ReadValue(trim_groups_[i].address)) - kNoTrim : 0;
  }
}

uint8_t DialogAdc::Extras(unsigned list) const {
  const uint32_t flags = lists_[list]->extra_channels;
  // Variants other than 0 also take bits 11 to 15 of the flags, moved down to bits 3 to 7. Flags
  // of 0x0801 give 0x09 there, but 0x01 in variant 0, where just the low byte survives the return.
  return variant == 0 ? flags : flags | (flags >> 8 & 0xf8);
}

void DialogAdc::Program(unsigned list) {
  const uint16_t base = registers().lists[list];
  uint8_t& count = channel_counts_[list] = 0;
  for (const uint8_t code : lists_[list]->codes) {
    pmu_adc_write_reg(base + registers().channels + count, code);
    // The end mark is written but not counted: two codes and an end mark make three writes and a
    // count of 2. A full list has no end mark and counts every code.
    if (code == kEndOfList) {
      break;
    }
    ++count;
  }
  if (Extras(list) != 0) {
    pmu_adc_write_reg(registers().extra_select, Extras(list));
  }
  // The enable bit goes out with the rate, after the channels, so the list is not enabled while
  // half written. RoundPeriod also stores the rounded period in the caller's list.
  pmu_adc_write_reg(base + registers().rate, kRate(RoundPeriod(list, kPeriods[list])) | kEnable);
}

void DialogAdc::Start(unsigned list) {
  if (UsesInterrupt(list)) {
    // An old interrupt is acknowledged before the mask bit is cleared, or it could fire as soon as
    // the line opens. Launch has already removed the callback of a list without a line, so there
    // is a vector to enable here.
    pmu_adc_write_reg(registers().acknowledge + list, 1);
    ChangeBits(registers().interrupt_mask, InterruptMaskBit(list), 0);
    EnableInterrupt(list, true);
  }
  pmu_adc_write_reg(registers().lists[list] + registers().start,
                    Extras(list) != 0 ? kStartWithExtras : kStartPlain);
  if (Extras(list) != 0) {
    ChangeBits(extra_enable_register_, 0, Extras(list));
  }
}

void DialogAdc::Stop(unsigned list) {
  const uint16_t base = registers().lists[list];
  // This goes by the wiring and not by the callback, so the line is closed whether or not the list
  // used it.
  if (wiring_.spmi != nullptr && wiring_.vectors[list] != 0) {
    EnableInterrupt(list, false);
    ChangeBits(registers().interrupt_mask, 0, InterruptMaskBit(list));
  }
  if (Extras(list) != 0) {
    // Extras reads the list being stopped, so its pointer must still be in lists_ at this point.
    ChangeBits(extra_enable_register_, Extras(list), 0);
  }
  pmu_adc_write_reg(base + registers().rate, 0);
  // Returns only once the busy bits have dropped, so that the list can be programmed again
  // straight away.
  while ((ReadValue(base + registers().busy) & kBusyBits) != 0) {
  }
}

int32_t DialogAdc::Trim(uint8_t code) const {
  int32_t trim = 0;
  for (size_t i = 0; i < trim_groups_.size(); ++i) {
    // Each group has a map of 256 bits: code 130 is bit 2 of word 2. The trims of all groups that
    // contain the code add up, and a code in none gets 0.
    if ((trim_groups_[i].codes[code / 64] & base::Bit64(code % 64)) != 0) {
      trim += trims_[i];
    }
  }
  return trim;
}

void DialogAdc::Collect(unsigned list, AdcResults& results) {
  const uint16_t base = registers().lists[list];
  const size_t width = registers().result_bytes;
  uint8_t bytes[sizeof results.sums] = {};
  pmu_adc_read_reg(base + registers().results, bytes, channel_counts_[list] * width);
  results.samples = ReadValue(base + registers().sample_count, registers().sample_count_bytes);
  // The value is dropped; the read itself is the step, and it follows those of the sums and the
  // sample count.
  ReadValue(base + registers().finish);
  if (UsesInterrupt(list)) {
    pmu_adc_write_reg(registers().acknowledge + list, 1);
  }

  for (unsigned i = 0; i < channel_counts_[list]; ++i) {
    uint32_t sum = 0;
    memcpy(&sum, bytes + i * width, width);
    // The sum is signed and width bytes long, low byte first, and the trim applies to each sample.
    // With three bytes, 0xfffffe is -2; a trim of 3 over 16 samples adds 48 and stores 46.
    results.sums[i] =
        base::SignExtend(sum, 8 * width) + int64_t{Trim(lists_[list]->codes[i])} * results.samples;
  }
}

}  // namespace enrik
