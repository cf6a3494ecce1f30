// The ADC of a PMU, as a device. Each kind supplies the four steps of a list's life; the rest is
// written once, here. Everything blocks, and the caller serialises it.
//
//   ULX_DEV_INIT           argument: whether to unlock the test mode, in a PMU that has one
//   kSet                   argument: the list; out: its AdcList, or null to stop it
//   kRead                  argument: the list; out: an AdcResults
//   ULX_DEV_IDLE, _WAKE    stop, and start again, the lists that are configured
#pragma once

#include <array>

#include "enrik/devices/device.h"
#include "enrik/hardware/pmu_registers.h"
#include "ulmex/drivers/spmi/dev_spmi.h"

namespace enrik {

/// The caller keeps it for as long as the list runs, and the device writes to it.
struct AdcList {
  std::array<uint8_t, pmu::kListChannels> codes;
  uint32_t extra_channels = 0;
  uint32_t period_us = 0;                       // is rounded up to one that the device has
  void (*on_sample)(void* argument) = nullptr;  // interrupt context; cleared if there is no line
  void* argument = nullptr;
};

struct AdcResults {
  uint32_t sums[pmu::kListChannels];
  uint32_t samples;
};

/// With a mask of 0 the whole register is written.
struct PmuSetting {
  uint16_t address;
  uint8_t mask;
  uint8_t value;
};

class PmuAdc;

/// The part of a device that is not virtual, and so can begin with its method table.
struct PmuAdcDevice : Device {
  constexpr explicit PmuAdcDevice(PmuAdc& adc) : Device(kMethods<PmuAdcDevice>, 0, 0), adc(adc) {}

  ULX_status Open(uintptr_t test_mode);
  ULX_status Suspend(uintptr_t);
  ULX_status Resume(uintptr_t);
  ULX_status Set(uintptr_t list, void* configuration);
  ULX_status Read(uint32_t list, void* results);

  PmuAdc& adc;
};

class PmuAdc {
 public:
  struct Wiring {
    ULX_dev_spmi* spmi;
    uint8_t slave;
    uint8_t vectors[pmu::kLists] = {};  // of the SPMI block; 0: none
  };

  PmuAdcDevice device{*this};
  std::span<const PmuSetting> settings;  // made when it is opened

 protected:
  constexpr PmuAdc(const char* source, Wiring wiring) : wiring_(wiring), source_(source) {}
  ~PmuAdc() = default;

  virtual void Open(bool test_mode);
  virtual void Program(unsigned list) = 0;
  virtual void Start(unsigned list) = 0;
  virtual void Stop(unsigned list) = 0;
  virtual void Collect(unsigned list, AdcResults& results) = 0;

  // A bus error is logged at most: the data is used as it stands.
  virtual void pmu_adc_read_reg(uint16_t address, void* buffer, size_t count);
  virtual void pmu_adc_write_reg(uint16_t address, uint8_t value);
  void WriteBytes(const char* caller, uint16_t address, const void* data, size_t count);

  /// Of up to four bytes.
  uint32_t ReadValue(uint16_t address, size_t count = 1);
  void ChangeBits(uint16_t address, uint8_t clear, uint8_t set);
  void ApplySettings();

  /// Rounds the list's period up, or down to the longest, and returns its rate code.
  uint8_t RoundPeriod(unsigned list, const pmu::Periods& periods);
  bool UsesInterrupt(unsigned list) const { return lists_[list]->on_sample != nullptr; }
  void EnableInterrupt(unsigned list, bool on);
  void AttachInterrupts();

  const Wiring wiring_;
  AdcList* lists_[pmu::kLists] = {};
  uint8_t channel_counts_[pmu::kLists] = {};
  const char* source_;  // the log's name for the device

 private:
  friend struct PmuAdcDevice;

  void Launch(unsigned list);
};

/// The system PMU of the SoC's own maker.
class OrvakAdc final : public PmuAdc {
 public:
  constexpr OrvakAdc(Wiring wiring, uint8_t variant, uint16_t enable_register = 0)
      : PmuAdc("dev_pmu_adc_orvak", wiring),
        registers_(pmu::orvak::kVariants[variant]),
        enable_register_(enable_register) {}

 private:
  void Program(unsigned list) override;
  void Start(unsigned list) override;
  void Stop(unsigned list) override;
  void Collect(unsigned list, AdcResults& results) override;

  uint8_t Extras(unsigned list) const;
  void RestartExtras();

  const pmu::orvak::Registers& registers_;
  uint16_t enable_register_;  // 0: none
};

class DialogAdc final : public PmuAdc {
 public:
  /// Channels that share a trim register, as a bit for each code.
  struct TrimGroup {
    uint16_t address;
    uint64_t codes[4];
  };
  static constexpr size_t kMaxTrimGroups = 5;

  /// Without an SPMI controller the PMU is reached through `path`.
  constexpr DialogAdc(Wiring wiring, std::span<const TrimGroup> trim_groups,
                      uint16_t extra_enable_register, ULX_device* path = nullptr)
      : PmuAdc("dev_pmu_adc_dialog", wiring),
        trim_groups_(trim_groups),
        extra_enable_register_(extra_enable_register),
        path_(path) {}

  // To be set before it is opened.
  uint8_t variant = 1;
  uint32_t access_code = 0;

 private:
  void Open(bool test_mode) override;
  void Program(unsigned list) override;
  void Start(unsigned list) override;
  void Stop(unsigned list) override;
  void Collect(unsigned list, AdcResults& results) override;
  void pmu_adc_read_reg(uint16_t address, void* buffer, size_t count) override;
  void pmu_adc_write_reg(uint16_t address, uint8_t value) override;

  const pmu::dialog::Registers& registers() const { return pmu::dialog::kVariants[variant]; }
  uint8_t Extras(unsigned list) const;
  /// False when the PMU did not take the access code.
  bool pmu_adc_enable_test_mode();
  int32_t Trim(uint8_t code) const;
  void SendOnPath(uint32_t word);

  std::span<const TrimGroup> trim_groups_;
  uint16_t extra_enable_register_;
  ULX_device* path_;
  int16_t trims_[kMaxTrimGroups] = {};
};

/// A battery's PMU, which has one fixed block of results.
class PbattAdc final : public PmuAdc {
 public:
  constexpr PbattAdc(ULX_dev_spmi* spmi, uint8_t slave)
      : PmuAdc("dev_pmu_adc_pbatt", {spmi, slave}) {}

 private:
  void Program(unsigned list) override;
  void Start(unsigned list) override;
  void Stop(unsigned list) override;
  void Collect(unsigned list, AdcResults& results) override;

  uint32_t block_[pmu::pbatt::kResultWords] = {};
};

}  // namespace enrik
