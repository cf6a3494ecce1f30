// The ISP's and the power manager's registers as a plain register file for tests that make the
// whole generation-12 controller natively. The top-level block's time code counts at 6 MHz on the
// kernel's clock, as the ISP timer does, so that waits measured on it end.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "rtxc/rtxc.h"

namespace irisk::testing {

/// The ISP's and the power manager's registers as a plain register file that keeps its writes,
/// with the SMBus blocks idle and the time code running; everything else goes to the rig's bus
/// beneath.
class CRegisterFile final : public base::port::Bus {
 public:
  CRegisterFile() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CRegisterFile() { base::port::AttachBus(&next_); }

  uint32_t& At(uint64_t address) { return words_[address]; }
  std::vector<uint32_t> WritesTo(uint64_t address) const {
    std::vector<uint32_t> values;
    for (const auto& [at, value] : writes_) {
      if (at == address) {
        values.push_back(value);
      }
    }
    return values;
  }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Mine(address)) {
      return next_.Load(address, bytes);
    }
    if (IsSmbStatus(address)) {
      return words_[address] | board_testing::CRegisterFile::kLinesHigh;
    }
    if (address == kTimeCodeLow || address == kTimeCodeHigh) {
      const uint64_t code = KS_inqtime() * board_testing::CRegisterFile::kTimeCodePerTick;
      return address == kTimeCodeLow ? static_cast<uint32_t>(code) : code >> 32;
    }
    return words_[address];
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Mine(address)) {
      next_.Store(address, bytes, value);
      return;
    }
    writes_.emplace_back(address, static_cast<uint32_t>(value));
    if (!IsSmbStatus(address)) {
      words_[address] = static_cast<uint32_t>(value);
    }
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  static constexpr uint64_t kTimeCodeLow = board_testing::CRegisterFile::kTimeCodeLow;
  static constexpr uint64_t kTimeCodeHigh = board_testing::CRegisterFile::kTimeCodeHigh;

  static bool IsSmbStatus(uint64_t address) {
    return address >= CSystemConfigurator::kSmbBase &&
           address < CSystemConfigurator::kSmbBase + 4 * CSystemConfigurator::kSmbStride &&
           (address & 0xFFF) == board_testing::CRegisterFile::kSmbStatus;
  }
  static bool Mine(uint64_t address) {
    return (address >= 0x2'2A00'0000 && address < 0x2'2C00'0000) ||
           (address >= 0xF000'0000 && address < 0x1'0000'0000);
  }

  base::port::Bus& next_;
  std::map<uint64_t, uint32_t> words_;
  std::vector<std::pair<uint64_t, uint32_t>> writes_;
};

}  // namespace irisk::testing
