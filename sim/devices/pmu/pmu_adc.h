// The three kinds of PMU, as slaves on SPMI.
#pragma once

#include <array>
#include <deque>

#include "enrik/hardware/pmu_registers.h"
#include "sim/devices/spmi/spmi_block.h"

namespace sim {

/// An ADC with two lists. Each sums its channels at its own rate; reading its first result takes
/// the sums so far, and starts new ones.
class SummingAdc : public SpmiSlave {
 public:
  /// What each channel code measures, in counts. Fractions add up, as noise would make them.
  std::array<double, 256> inputs{};

  bool IsRunning(unsigned list) const { return lists_[list].timer.IsRunning(); }
  /// Hears of every sample that is not masked.
  std::function<void(unsigned list)> on_interrupt;

 protected:
  struct ListRegisters {
    uint16_t channels;
    uint16_t results;
    uint16_t sample_count;
    unsigned sample_count_bytes;
  };

  explicit SummingAdc(Clock& clock);

  virtual ListRegisters RegistersOf(unsigned list) const = 0;
  virtual bool IsMasked(unsigned list) const = 0;

  uint8_t ReadRegister(uint16_t address) override;
  void Start(unsigned list, uint32_t period_us);
  void Stop(unsigned list) { lists_[list].timer.Cancel(); }

 private:
  struct List {
    List(SummingAdc& owner, Clock& clock, unsigned index)
        : timer(clock, [&owner, index] { owner.Sample(index); }) {}

    Timer timer;
    Time period = 0;
    std::vector<uint8_t> codes;
    std::vector<double> sums;
    uint32_t samples = 0;
  };

  void Sample(unsigned list);
  void Latch(unsigned list);
  void Put(uint16_t address, uint32_t value, unsigned bytes);

  std::deque<List> lists_;
};

class DialogPmu final : public SummingAdc {
 public:
  /// `variant` is 1 or 2.
  DialogPmu(Clock& clock, unsigned variant)
      : SummingAdc(clock), layout_(enrik::pmu::dialog::kVariants[variant]) {}

  bool IsInTestMode() const {
    return (registers[layout_.test_mode] & layout_.test_mode_ready) != 0;
  }
  std::string access_code = "KVJQ";

 private:
  void WriteRegister(uint16_t address, uint8_t value) override;
  ListRegisters RegistersOf(unsigned list) const override;
  bool IsMasked(unsigned list) const override;

  const enrik::pmu::dialog::Registers& layout_;
};

class OrvakPmu final : public SummingAdc {
 public:
  OrvakPmu(Clock& clock, unsigned variant)
      : SummingAdc(clock), layout_(enrik::pmu::orvak::kVariants[variant]) {}

 private:
  void WriteRegister(uint16_t address, uint8_t value) override;
  ListRegisters RegistersOf(unsigned list) const override;
  bool IsMasked(unsigned list) const override;

  const enrik::pmu::orvak::Registers& layout_;
};

/// Its results stand still while it is halted.
class BatteryPmu final : public SpmiSlave {
 public:
  double volts = 3.8;
  double amperes = 0;
  std::array<uint32_t, 3> gauge = {2400, 3000, 25};

 private:
  uint8_t ReadRegister(uint16_t address) override;
};

}  // namespace sim
