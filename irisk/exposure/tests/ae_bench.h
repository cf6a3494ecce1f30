// What the exposure engine's tests feed it: a statistics buffer laid out as the front end delivers
// it (the header, then one tile element per tile) and a frame's metadata with unit gains.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

/// Per-pixel channel means, 0 to 255.
struct sTileMeans {
  double r;
  double g;
  double b;
};

class CStatsFrame {
 public:
  static constexpr uint32_t kPixelsPerTile = 1024;

  CStatsFrame(uint16_t columns, uint16_t rows);

  /// Fills a tile as the hardware would: sums of `kPixelsPerTile` pixels of the given means.
  void SetTile(unsigned column, unsigned row, sTileMeans means, uint32_t pixels = kPixelsPerTile);
  void SetAll(sTileMeans means);
  /// An AE window's slot (0 to 7) with its size word, so that it counts as enabled.
  void SetWindow(unsigned window, sTileMeans means, uint32_t pixels);

  const _FE_3A_Stats_Wexa* Stats() const {
    return reinterpret_cast<const _FE_3A_Stats_Wexa*>(words_.data());
  }
  _FE_3A_Stats_Wexa& Header() { return *reinterpret_cast<_FE_3A_Stats_Wexa*>(words_.data()); }
  size_t Length() const { return words_.size() * sizeof(uint64_t); }

  /// The pseudo-luma of the frame as this bench works it out from the sums it wrote: four times
  /// the mean over tiles of 0.25 R + 0.625 G + 0.125 B, each channel mean clipped at 256.
  double Luma() const;

 private:
  std::vector<uint64_t> words_;
  std::vector<sTileMeans> tiles_;
  uint16_t columns_;
  uint16_t rows_;
};

/// A frame's metadata: unit gains, full crop, statistics valid, 1920 x 1080.
std::unique_ptr<sMetaData> NewFrameMeta();

/// A test case's name from its description: the letters and digits of it.
std::string TestNameOf(const char* what);

}  // namespace irisk
