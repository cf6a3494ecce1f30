// A small model of the two serial-link receivers for native tests, written from their register
// descriptions, not from the drivers.
//
// CSI-2: the controllers' interrupt status is write-1-to-clear, the D-PHYs' error status clears
// when read, and each D-PHY's test interface is decoded into the (code, data) writes that it
// carries: with test enable high, a falling test clock latches a code byte; with it low, a rising
// clock writes the data. Code byte 0 is the page register, which holds bits 8-11 of the code.
//
// LPDP: bit 21 of a PHY's power control reads as a status, 1 once bit 0 has started the PHY, and a
// lane's status shows bit 24 once the lane's power control bit 0 is set; either can be made dead. A
// lane's capture register, written 1 then 0, then shows the coefficients that its adaptation found.
// Every other register keeps what was written, the ISP's own area included. Each access is counted.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/native/bus.h"

namespace irisk::testing_model {

class CReceiverModel final : public base::port::Bus {
 public:
  static constexpr uint64_t kIsp = 0x2'2B80'0000;  // plain, for the sideband channels
  static constexpr uint64_t kDphy[2] = {0x2'2BAF'4000, 0x2'2BAF'4400};
  static constexpr uint64_t kCsiController[2] = {0x2'2BAF'8000, 0x2'2BAF'A000};
  static constexpr uint64_t kLpdpTop = 0x2'2BC1'0000;
  static constexpr uint64_t kPhyPower[2] = {0x2'2BD5'4028, 0x2'2BD5'40BC};

  /// One write through a D-PHY's test interface.
  struct sTestWrite {
    uint16_t code;
    uint8_t data;
    bool operator==(const sTestWrite&) const = default;
  };

  CReceiverModel() { base::port::AttachBus(this); }
  ~CReceiverModel() { base::port::AttachBus(nullptr); }

  uint32_t& At(uint64_t address) { return words_[address]; }
  int Reads(uint64_t address) const {
    auto found = reads_.find(address);
    return found == reads_.end() ? 0 : found->second;
  }
  int Writes() const { return static_cast<int>(writes_.size()); }
  std::vector<uint32_t> WritesTo(uint64_t address) const {
    std::vector<uint32_t> values;
    for (const auto& [at, value] : writes_) {
      if (at == address) {
        values.push_back(value);
      }
    }
    return values;
  }
  const std::vector<sTestWrite>& TestWrites(int dphy) const { return tests_[dphy].writes; }
  int TestClears(int dphy) const { return tests_[dphy].clears; }
  void Forget() {
    writes_.clear();
    reads_.clear();
    tests_[0].writes.clear();
    tests_[1].writes.clear();
  }

  void KillPhy(int phy) { deadPhys_.insert(phy); }
  void RevivePhy(int phy) { deadPhys_.erase(phy); }
  void KillLane(int lane) { deadLanes_.insert(lane); }
  /// What a lane's adaptation found: its capture shows `status` and `captured` once it ends.
  void AdaptedSet(int lane, uint32_t status, uint32_t captured) {
    adapted_[LaneBlock(lane) + kCapture] = {status, captured};
  }

  /// The lane-power-block registers of PHY lane L: power control, setting and status.
  static uint64_t LanePower(int lane) { return LaneRegister(lane, 0x00, 0x60, 0x90, 0xC0); }
  static uint64_t LaneSetting(int lane) { return LaneRegister(lane, 0x14, 0x64, 0x94, 0xD0); }
  static uint64_t LaneStatus(int lane) { return LaneRegister(lane, 0x30, 0x68, 0x98, 0xE0); }
  static uint64_t LaneBlock(int lane) {
    return lane < 6 ? 0x2'2BD5'9000 + lane * 0x800 : 0x2'2BD5'D000 + (lane - 6) * 0x800;
  }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Modelled(address)) {
      return Bus::Load(address, bytes);
    }
    EXPECT_EQ(bytes, 4u) << std::hex << address;
    ++reads_[address];
    uint32_t value = words_[address];
    for (int phy = 0; phy < 2; ++phy) {
      if (address == kPhyPower[phy]) {
        const bool up = (value & 1) != 0 && !deadPhys_.contains(phy);
        value = (value & ~kPhyReady) | (up ? kPhyReady : 0);
      }
      if (address == kDphy[phy] + 0x20 || address == kDphy[phy] + 0x24) {
        words_[address] = 0;
      }
    }
    for (int lane = 0; lane < 12; ++lane) {
      if (address == LaneStatus(lane)) {
        const bool up = (words_[LanePower(lane)] & 1) != 0 && !deadLanes_.contains(lane);
        value = (value & ~kLaneAcknowledged) | (up ? kLaneAcknowledged : 0);
      }
    }
    return value;
  }

  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Modelled(address)) {
      Bus::Store(address, bytes, value);
      return;
    }
    EXPECT_EQ(bytes, 4u) << std::hex << address;
    const auto word = static_cast<uint32_t>(value);
    writes_.emplace_back(address, word);
    for (int instance = 0; instance < 2; ++instance) {
      if (address == kCsiController[instance] + 0x0C) {
        words_[address] &= ~word;
        return;
      }
      if (address == kDphy[instance] + 0x30) {
        TestControl0(tests_[instance], word);
      }
      if (address == kDphy[instance] + 0x34) {
        tests_[instance].control1 = word;
      }
    }
    words_[address] = word;
    if (auto found = adapted_.find(address); found != adapted_.end() && word == 0) {
      words_[address] = found->second.first;
      words_[address + 4] = found->second.second;
    }
  }

 private:
  static constexpr uint64_t kCapture = 0x694;
  static constexpr uint32_t kPhyReady = 1u << 21;
  static constexpr uint32_t kLaneAcknowledged = 1u << 24;

  struct sTestInterface {
    uint32_t control0 = 0;
    uint32_t control1 = 0;
    uint8_t page = 0;
    uint8_t code = 0;
    int clears = 0;
    std::vector<sTestWrite> writes;
  };

  static void TestControl0(sTestInterface& test, uint32_t word) {
    const bool enable = (test.control1 & 0x10000) != 0;
    const bool wasHigh = (test.control0 & 2) != 0;
    const bool isHigh = (word & 2) != 0;
    if ((word & 1) != 0 && (test.control0 & 1) == 0) {
      ++test.clears;
    }
    if (wasHigh && !isHigh && enable) {
      test.code = static_cast<uint8_t>(test.control1);
    } else if (!wasHigh && isHigh && !enable) {
      const auto data = static_cast<uint8_t>(test.control1);
      if (test.code == 0) {
        test.page = data & 0xF;
      } else {
        const sTestWrite write{static_cast<uint16_t>(test.page << 8 | test.code), data};
        // A second rising edge over the same data writes the same value again.
        if (test.writes.empty() || !(test.writes.back() == write)) {
          test.writes.push_back(write);
        }
      }
    }
    test.control0 = word;
  }

  static uint64_t LaneRegister(int lane, uint32_t low, uint32_t five, uint32_t sixSeven,
                               uint32_t high) {
    constexpr uint64_t kBlock = 0x2'2BD5'4000;
    if (lane < 5) {
      return kBlock + low + 4 * lane;
    }
    if (lane == 5) {
      return kBlock + five;
    }
    if (lane < 8) {
      return kBlock + sixSeven + 12 * (lane - 6);
    }
    return kBlock + high + 4 * (lane - 8);
  }

  static bool Modelled(uint64_t address) {
    return (address >= kIsp && address < kIsp + 0x200000) ||
           (address >= kDphy[0] && address < 0x2'2BB0'0000) ||
           (address >= kLpdpTop && address < 0x2'2BD6'0000);
  }

  std::map<uint64_t, uint32_t> words_;
  std::map<uint64_t, int> reads_;
  std::vector<std::pair<uint64_t, uint32_t>> writes_;
  sTestInterface tests_[2];
  std::set<int> deadPhys_;
  std::set<int> deadLanes_;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> adapted_;
};

}  // namespace irisk::testing_model
