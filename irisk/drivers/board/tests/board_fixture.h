// What the board tests share: the ISP's registers as a plain register file, and the host's boot
// information.
//
// The SMB blocks read idle, with both lines high, and the top-level block's time code counts at
// 6 MHz on the kernel's clock; every other register of the ISP and of the power manager holds what
// was written, and every other address goes to the bus beneath.

#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CGPIODriver.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/board_gpio.h"
#include "rtxc/rtxc.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/core/CHeapArray.h"

namespace irisk::board_testing {

class CRegisterFile final : public base::port::Bus {
 public:
  static constexpr uint64_t kSmbStatus = 0x14;
  static constexpr uint32_t kLinesHigh = (1u << 4) | (1u << 3);
  static constexpr uint64_t kTimeCodeLow = 0x2'2B80'00F4;
  static constexpr uint64_t kTimeCodeHigh = 0x2'2B80'00F8;
  static constexpr uint64_t kTimeCodePerTick = 6000;  // 1 ms ticks

  // Over whatever bus the test had attached (a rig's shared window, say), which it gives back.
  CRegisterFile() : next_(base::port::AttachedBus()) { base::port::AttachBus(this); }
  ~CRegisterFile() { base::port::AttachBus(&next_); }

  uint32_t& At(uint64_t address) { return words_[address]; }
  /// The host's block that names the SoC's SPMI controllers, at an address of its own.
  static constexpr uint32_t kSpmiBlockAddress = 0xF100'0000;
  sSocSpmiBlock spmiBlock = {};

  void* ToPointer(uint64_t address) override {
    return address == kSpmiBlockAddress ? &spmiBlock : next_.ToPointer(address);
  }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }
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
    if (IsSmb(address) && (address & 0xFFF) == kSmbStatus) {
      return words_[address] | kLinesHigh;
    }
    if (address == kTimeCodeLow || address == kTimeCodeHigh) {
      const uint64_t code = KS_inqtime() * kTimeCodePerTick;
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
    if (!(IsSmb(address) && (address & 0xFFF) == kSmbStatus)) {
      words_[address] = static_cast<uint32_t>(value);
    }
  }

 private:
  static bool IsSmb(uint64_t address) {
    return address >= CSystemConfigurator::kSmbBase &&
           address < CSystemConfigurator::kSmbBase + 4 * CSystemConfigurator::kSmbStride;
  }
  /// The ISP's register space, and the power manager's registers as irisk reaches them.
  static bool Mine(uint64_t address) {
    return (address >= 0x2'2A00'0000 && address < 0x2'2C00'0000) ||
           (address >= 0xF000'0000 && address < 0x1'0000'0000);
  }

  base::port::Bus& next_;
  std::map<uint64_t, uint32_t> words_;
  std::vector<std::pair<uint64_t, uint32_t>> writes_;
};

/// Sets what the host would have said at boot: the board number and the boot arguments.
struct CBootInfo : vrm::CEnvironment {
  static void Set(uint32_t board, const std::map<uint64_t, uint32_t>& arguments) {
    vrm::CEnvironment* environment = vrm::CEnvironment::instance;
    environment->*(&CBootInfo::platformId_) = board;
    uint64_t count = 0;
    for (const auto& [index, value] : arguments) {
      count = std::max(count, index + 1);
    }
    vrm::CHeapArray<uint32_t> words(count);
    for (const auto& [index, value] : arguments) {
      words[index] = value;
    }
    environment->*(&CBootInfo::bootArgs_) = std::move(words);
    environment->*(&CBootInfo::bootArgCount_) = count;
  }
};

constexpr uint32_t kNoOptics = 0xFFFFFFFF;  // opticalBdId -1: a production board

/// Stands for a board's pin controller in a map of the test's own, and writes down each switch.
class CPins final : public CGPIODriver {
 public:
  static constexpr uint16_t kPins = 16;
  static inline CPins* instance = nullptr;
  static CGPIODriver* Instance() { return instance; }

  explicit CPins(uint16_t pins = 4) : CGPIODriver("TestPins", nullptr, 0, pins) { instance = this; }
  ~CPins() override { instance = nullptr; }
  int GpioSet(uint32_t pin, bool on) override {
    switches.push_back({pin, on});
    level[pin] = on;
    return 0;
  }
  int GpioRead(uint32_t pin) override { return level[pin] ? 1 : 0; }

  std::vector<std::pair<uint32_t, bool>> switches;
  bool level[kPins] = {};
};

/// A configurator whose GPIO map is the test's.
class CMappedConfigurator : public CSystemConfiguratorWexa {
 public:
  using CSystemConfiguratorWexa::CSystemConfiguratorWexa;
  void MapSet(const sGPIOMapEntry* rows, uint16_t count, const uint32_t* shared,
              uint16_t sharedCount) {
    delete[] gpio_.refCount;
    gpio_.rows = rows;
    gpio_.rowCount = count;
    gpio_.shared = shared;
    gpio_.sharedCount = sharedCount;
    gpio_.refCount = new uint8_t[count]();
  }
};

}  // namespace irisk::board_testing
