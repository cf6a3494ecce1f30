/*
 * Turns device calls into the steps of an ADC list, and holds the SPMI register access that the
 * kinds of PMU share. Setting a list stops the old one, stores the new pointer and launches it;
 * suspend and resume work from the stored pointers, so configured lists come back without being
 * set again. Bus errors are not passed up to the caller.
 */
#include "enrik/pmu/pmu_adc.h"

#include <algorithm>

#include "ulmex/syslog/syslog.h"

namespace enrik {
namespace {

constexpr uint32_t kBusErrorLevel = 3;

}  // namespace

ULX_status PmuAdcDevice::Open(uintptr_t test_mode) {
  adc.Open(test_mode != 0);
  return ULX_ST_OK;
}

ULX_status PmuAdcDevice::Suspend(uintptr_t) {
  for (unsigned list = 0; list < pmu::kLists; ++list) {
    if (adc.lists_[list] != nullptr) {
      adc.Stop(list);
    }
  }
  return ULX_ST_OK;
}

ULX_status PmuAdcDevice::Resume(uintptr_t) {
  for (unsigned list = 0; list < pmu::kLists; ++list) {
    // Launch skips empty slots itself, and programs each list afresh before starting it.
    adc.Launch(list);
  }
  return ULX_ST_OK;
}

ULX_status PmuAdcDevice::Set(uintptr_t list, void* configuration) {
  if (list >= pmu::kLists) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (adc.lists_[list] != nullptr) {
    // The old list is stopped while its pointer is still stored, because Stop may read its extra
    // channels. With a null configuration the call ends there, as Launch then does nothing.
    adc.Stop(list);
  }
  adc.lists_[list] = static_cast<AdcList*>(configuration);
  adc.Launch(list);
  return ULX_ST_OK;
}

ULX_status PmuAdcDevice::Read(uint32_t list, void* results) {
  if (list >= pmu::kLists) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (adc.lists_[list] == nullptr) {
    return ULX_ST_NO_THREAD;
  }
  // The results are zeroed first, so sums beyond the list's channels read 0.
  adc.Collect(list, *static_cast<AdcResults*>(results) = {});
  return ULX_ST_OK;
}

void PmuAdc::Launch(unsigned list) {
  if (lists_[list] == nullptr) {
    return;
  }
  if (wiring_.spmi == nullptr || wiring_.vectors[list] == 0) {
    // This changes the caller's own list. It has to come before Start, which takes a callback to
    // mean that there is a line to enable.
    lists_[list]->on_sample = nullptr;
    lists_[list]->argument = nullptr;
  }
  Program(list);
  Start(list);
}

void PmuAdc::Open(bool) {
  AttachInterrupts();
  ApplySettings();
}

void PmuAdc::AttachInterrupts() {
  const auto handler = [](void* slot) {
    // The handler gets the address of the slot, not the list, so one attachment at opening serves
    // every list set later. An empty slot or a missing callback is passed over.
    if (const AdcList* list = *static_cast<AdcList**>(slot);
        list != nullptr && list->on_sample != nullptr) {
      list->on_sample(list->argument);
    }
  };
  for (unsigned list = 0; list < pmu::kLists; ++list) {
    if (wiring_.spmi != nullptr && wiring_.vectors[list] != 0) {
      ULX_spmi_icu_attach(&wiring_.spmi->icu, wiring_.vectors[list], handler, &lists_[list]);
    }
  }
}

void PmuAdc::EnableInterrupt(unsigned list, bool on) {
  ULX_spmi_icu_set_enable(&wiring_.spmi->icu, wiring_.vectors[list], on);
}

void PmuAdc::ApplySettings() {
  for (const PmuSetting& setting : settings) {
    if (setting.mask == 0) {
      pmu_adc_write_reg(setting.address, setting.value);
    } else {
      ChangeBits(setting.address, setting.mask, setting.value);
    }
  }
}

uint8_t PmuAdc::RoundPeriod(unsigned list, const pmu::Periods& periods) {
  // The periods must rise. The search leaves out the last entry, so it falls back on that one when
  // nothing is long enough. With periods of 1000, 2000 and 5000, a request for 1500 becomes 2000
  // with code 1, and 9000 becomes 5000 with code 2.
  const uint32_t* period =
      std::lower_bound(std::begin(periods), std::end(periods) - 1, lists_[list]->period_us);
  lists_[list]->period_us = *period;
  return period - periods;
}

void PmuAdc::pmu_adc_read_reg(uint16_t address, void* buffer, size_t count) {
  if (ULX_spmi_ext_read_long(wiring_.spmi, wiring_.slave, address, buffer, count, false) ==
      ULX_ST_BAD_CHECKSUM) {
    ULX_log_printf(
        kBusErrorLevel, source_, __LINE__,
        "PMU:%s:SPMI: Ignoring parity error on SPMI long read from id=0x%x address=0x%x\n",
        __func__, wiring_.slave, address);
  }
}

void PmuAdc::pmu_adc_write_reg(uint16_t address, uint8_t value) {
  WriteBytes(__func__, address, &value, 1);
}

void PmuAdc::WriteBytes(const char* caller, uint16_t address, const void* data, size_t count) {
  if (ULX_spmi_ext_write_long(wiring_.spmi, wiring_.slave, address, data, count, false) ==
      ULX_ST_NOT_READY) {
    ULX_log_printf(kBusErrorLevel, source_, __LINE__,
                   "PMU:%s:SPMI: Ignoring NAK on SPMI long write to id=0x%x address=0x%x\n", caller,
                   wiring_.slave, address);
  }
}

uint32_t PmuAdc::ReadValue(uint16_t address, size_t count) {
  // Starting from 0 keeps the upper bytes clear when fewer than four are read; the first register
  // becomes the low byte.
  uint32_t value = 0;
  pmu_adc_read_reg(address, &value, count);
  return value;
}

void PmuAdc::ChangeBits(uint16_t address, uint8_t clear, uint8_t set) {
  // Reading and writing are separate transfers, so nothing else may change the register in
  // between. Bits are cleared before others are set: 0x35 with clear 0x0f and set 0x02 becomes
  // 0x32.
  pmu_adc_write_reg(address, (ReadValue(address) & ~clear) | set);
}

}  // namespace enrik
