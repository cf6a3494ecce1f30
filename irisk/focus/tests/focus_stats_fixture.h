// A statistics buffer as the statistics processing leaves it, for the focus engine's tests: a
// header with the focus windows, their slots at the places the accessor gives, and an AF tile area.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "irisk/abi/fe_stats_view.h"

namespace irisk::test {

class FocusStats {
 public:
  explicit FocusStats(bool withTiles = false) {
    const uint32_t mainOffset = kFEStatsDataOffset;
    const uint32_t main = mainOffset + 5504 + 16 * kAfSlotBytes + 4736 + 1024;
    const uint32_t tiles = (main + 63) / 64 * 64;
    const uint32_t total = withTiles ? tiles + kAfTileStatsBytes : main;
    buffer_.assign((total + 7) / 8, 0);
    length_ = buffer_.size() * 8;
    Header().statsTotalSize = static_cast<uint32_t>(length_);
    Header().mainStatsOffset = mainOffset;
    Header().tileStatsOffset = kFEStatsDataOffset;
    Header().faceAfWindowIndex = 0xFFFF;
    Header().floatAfWindowIndex = 0xFFFF;
    if (withTiles) {
      Header().afTileStatsOffset = tiles;
      Header().afTileStatsBytes = kAfTileStatsBytes;
    }
  }

  _FE_3A_Stats_Wexa& Header() { return *reinterpret_cast<_FE_3A_Stats_Wexa*>(buffer_.data()); }
  const _FE_3A_Stats_Wexa* Block() const {
    return reinterpret_cast<const _FE_3A_Stats_Wexa*>(buffer_.data());
  }
  size_t Length() const { return length_; }

  /// Enables window k with a size and gives its slot a record.
  void Window(unsigned k, uint16_t width, uint16_t height, const _AF_Stat_Elem_Wexa& record) {
    Header().afWindowSize[k] = PackedSize(width, height);
    Header().afWindowEnable[k] = 1;
    Store(k, record);
  }
  void Store(unsigned k, const _AF_Stat_Elem_Wexa& record) {
    const CFEStatsWriter writer(buffer_.data(), length_);
    for (unsigned p = 0; p < kAfElemParts; ++p) {
      writer.StoreAfSlotPart(k, static_cast<eAfElemPart>(p), record);
    }
  }
  /// The 144-byte AF tile record at a linear index.
  uint8_t* AfTileRecord(uint64_t index) {
    return reinterpret_cast<uint8_t*>(buffer_.data()) + Header().afTileStatsOffset + index * 144;
  }

 private:
  std::vector<uint64_t> buffer_;
  size_t length_ = 0;
};

}  // namespace irisk::test
