// A stand-in for an IMX414 or IMX514 on the simulator's SMB master: the tests' recording register
// chip with the few behaviours that the drivers' flows wait on. A page number written to the
// calibration window fills the window from the chip's memory image; a write of 1 to the second
// boot trigger sets the state bits that a booted part shows; the AUX bridge answers reads from a
// small table of link registers and takes writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"

namespace irisk::testing_imx414 {

class Chip {
 public:
  Chip(const sim::Clock& clock, uint8_t chipHigh) : wire(clock), nvm(5120) {
    std::vector<uint8_t>& r = wire.registers;
    r[imx414::kIdentity] = chipHigh;
    r[imx414::kIdentity + 1] = imx414::kChipIdLow;
    r[imx414::kNvmStatus] = 1;
    r[imx414::kAuxReady] = 1;
    wire.onWrite = [this](uint16_t reg, uint8_t value) { Wrote(reg, value); };
  }

  /// The last value written to `reg` by a write that started there or ran over it; -1 for none.
  int LastWritten(uint16_t reg) const {
    int value = -1;
    for (const RecordingChip::Transaction& t : wire.log) {
      if (!t.read && reg >= t.reg && reg < t.reg + t.bytes.size()) {
        value = t.bytes[reg - t.reg];
      }
    }
    return value;
  }
  /// How many writes reached `reg`.
  int Writes(uint16_t reg) const {
    int count = 0;
    for (const RecordingChip::Transaction& t : wire.log) {
      count += !t.read && reg >= t.reg && reg < t.reg + t.bytes.size() ? 1 : 0;
    }
    return count;
  }

  /// Sets what the state word reads back: the three bytes of 0x1300 that it takes, and the four
  /// bytes at 0x1330.
  void State(uint8_t high, uint8_t mid, uint8_t low, uint32_t bits) {
    std::vector<uint8_t>& r = wire.registers;
    r[imx414::kStateA + 3] = high;
    r[imx414::kStateA + 7] = mid;
    r[imx414::kStateA + 11] = low;
    for (int i = 0; i < 4; ++i) {
      r[imx414::kStateB + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
  }

  RecordingChip wire;
  std::vector<uint8_t> nvm;
  /// Whether the second boot trigger makes the part report itself booted.
  bool boots = true;
  std::map<uint32_t, std::vector<uint8_t>> dpcd;  // link registers that the AUX bridge reads
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> dpcdWrites;

 private:
  uint32_t AuxAddress() const {
    const std::vector<uint8_t>& r = wire.registers;
    return (r[imx414::kAuxAddress] & 0xF) << 16 | r[imx414::kAuxAddress + 1] << 8 |
           r[imx414::kAuxAddress + 2];
  }

  void Wrote(uint16_t reg, uint8_t byte) {
    std::vector<uint8_t>& r = wire.registers;
    if (reg == imx414::kNvmPage && byte < 80) {
      for (int i = 0; i < 64; ++i) {
        r[imx414::kNvmWindow + i] = nvm[byte * 64 + i];
      }
    } else if (reg == imx414::kBootTriggerB && byte == 1 && boots) {
      r[imx414::kStateB + 2] |= 0x02;
      r[imx414::kStateB + 3] |= 0x13;
    } else if (reg == imx414::kAuxCommand && (byte & 0xC0) == imx414::kAuxRead) {
      const auto found = dpcd.find(AuxAddress());
      r[imx414::kAuxStatus] = found != dpcd.end() ? 1 : 2;
      if (found != dpcd.end()) {
        for (size_t i = 0; i < found->second.size() && i < 15; ++i) {
          r[imx414::kAuxData + i] = found->second[i];
        }
      }
    } else if (reg == imx414::kAuxCommand && (byte & 0xC0) == imx414::kAuxWrite) {
      const size_t length = (byte & 0x0F) + 1u;
      dpcdWrites.push_back({AuxAddress(), std::vector<uint8_t>(r.begin() + imx414::kAuxData,
                                                               r.begin() + imx414::kAuxData +
                                                                   static_cast<long>(length))});
      r[imx414::kAuxData] = 1;  // the write's status
    }
  }
};

}  // namespace irisk::testing_imx414
