// A small model of the ISP's register space for native tests, written from the blocks' register
// descriptions: the given status registers are write-1-to-clear, every other register keeps what
// was written, and each access is counted.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/native/bus.h"

namespace irisk::testing_model {

inline constexpr uint64_t kIsp = 0x2'2B80'0000;
inline constexpr uint64_t kSystem = 0x2'2BAE'4000;

class CTopLevelModel final : public base::port::Bus {
 public:
  /// `statusOffsets` are the write-1-to-clear registers, from the ISP's base.
  explicit CTopLevelModel(const std::set<uint32_t>& statusOffsets = {}) {
    for (uint32_t offset : statusOffsets) {
      clearedByOnes_.insert(kIsp + offset);
    }
  }

  uint32_t& At(uint64_t address) { return words_[address]; }
  uint32_t& Isp(uint64_t offset) { return words_[kIsp + offset]; }
  uint32_t& System(uint64_t offset) { return words_[kSystem + offset]; }
  int Reads(uint64_t address) const {
    auto found = reads_.find(address);
    return found == reads_.end() ? 0 : found->second;
  }
  /// The values written to one address, in order.
  std::vector<uint32_t> WritesTo(uint64_t address) const {
    std::vector<uint32_t> values;
    for (const auto& [at, value] : writes_) {
      if (at == address) {
        values.push_back(value);
      }
    }
    return values;
  }
  void Forget() {
    words_.clear();
    writes_.clear();
    reads_.clear();
  }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Modelled(address)) {
      return Bus::Load(address, bytes);
    }
    EXPECT_EQ(bytes, 4u) << std::hex << address;
    ++reads_[address];
    return words_[address];
  }

  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Modelled(address)) {
      Bus::Store(address, bytes, value);
      return;
    }
    EXPECT_EQ(bytes, 4u) << std::hex << address;
    const auto word = static_cast<uint32_t>(value);
    writes_.emplace_back(address, word);
    if (clearedByOnes_.contains(address)) {
      words_[address] &= ~word;
    } else {
      words_[address] = word;
    }
  }

 private:
  static bool Modelled(uint64_t address) {
    return (address >= kIsp && address < kIsp + 0x200000) ||
           (address >= kSystem && address < kSystem + 0x2000);
  }

  std::map<uint64_t, uint32_t> words_;
  std::map<uint64_t, int> reads_;
  std::vector<std::pair<uint64_t, uint32_t>> writes_;
  std::set<uint64_t> clearedByOnes_;
};

}  // namespace irisk::testing_model
