// The statistics pipe's driver against the simulator's ISP: both register banks with their table
// ports, and the system block's pipe-reset register, whose writes are kept in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "sim/core/device.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing_rig {

inline constexpr uint64_t kBank[2] = {0x2'2B80'0000, 0x2'2B90'0000};

/// Plain storage that keeps every value written to it, in order.
class CWriteLog final : public sim::Device {
 public:
  uint64_t Read(uint64_t offset, unsigned) override { return words_[offset]; }
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    words_[offset] = static_cast<uint32_t>(value);
    writes.push_back({offset, static_cast<uint32_t>(value)});
  }
  void Set(uint64_t offset, uint32_t value) { words_[offset] = value; }

  struct sWrite {
    uint64_t offset;
    uint32_t value;
  };
  std::vector<sWrite> writes;

 private:
  std::map<uint64_t, uint32_t> words_;
};

class CIspRig : public ::testing::Test {
 protected:
  CIspRig() {
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4000, 0x1000, system_);
  }

  static uint32_t Get(uint64_t address) { return base::port::Load<uint32_t>(address); }
  static void Set(uint64_t address, uint32_t value) { base::port::Store<uint32_t>(address, value); }
  /// A register of a bank, as the bank model holds it.
  uint32_t Peek(unsigned bank, uint32_t offset) const { return isp_.banks[bank].Peek(offset); }
  /// Reads `count` entries of a table through its port, from `first` on.
  static std::vector<uint32_t> ReadPort(uint64_t bank, uint32_t port, uint32_t first,
                                        uint32_t count) {
    Set(bank + port, first | 1u << 16);
    std::vector<uint32_t> entries(count);
    for (uint32_t& entry : entries) {
      entry = Get(bank + port + 4);
    }
    return entries;
  }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  CWriteLog system_;
  vrm::CNativeRig rig_;
};

}  // namespace irisk::testing_rig
