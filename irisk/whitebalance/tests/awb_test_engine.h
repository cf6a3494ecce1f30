// An engine for the base's tests: the pure operations of the derived engine do nothing here, and
// a statistics buffer laid out as the statistics processing leaves it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "irisk/abi/fe_stats_view.h"
#include "irisk/whitebalance/CAWBAFE.h"

namespace irisk::testing {

// Gives tests an engine that can be built without the derived class, and an in-memory statistics
// block for it to read. CTestEngine also makes three of the base's methods callable from a test.
// CStatsBuffer keeps one zeroed block; its constructor writes the header first, because the
// setters find their areas through the offsets held there.
class CTestEngine : public CAWBAFE {
 public:
  // The reset runs here, so a test can use the engine as soon as it is declared.
  CTestEngine() : CAWBAFE("AWBTest", nullptr) { InitialReset(true); }
  void ComputeChromaHistfromTile() override {}
  void ProcessMatchSlaveAWB(uint8_t, SensorConfigAWBParams*, sSlaveCameraAWBParam*,
                            sCIspMetaDataSharedAWB*) override {}
  void ProjectFlashWP(float, float, eFlashLEDType, sPerModuleLEDCalibData) override {}
  void SetSlaveCameraListColorMatchingModel(
      uint32_t, const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry*) override {}

  using CAWBAFE::ComputeChannelGainsfromHistWP;
  using CAWBAFE::GainsFromWhitePoint;
  using CAWBAFE::LocusAt;
};

/// A statistics buffer with a tile grid, the white-balance window's slot and the raw histograms.
class CStatsBuffer {
 public:
  // 64-bit words keep the block aligned to 8 bytes for the header view laid over it.
  CStatsBuffer(unsigned columns, unsigned rows) : words_(kBytes / 8, 0) {
    _FE_3A_Stats_Wexa& h = Writer().MutableHeader();
    h.statsTotalSize = kBytes;
    h.tileColumns = static_cast<uint16_t>(columns);
    h.tileRows = static_cast<uint16_t>(rows);
    h.tileStatsOffset = kFEStatsDataOffset;
    h.tileStatsBytes = columns * rows * sizeof(_TILE_Stat_Elem);
    // The main part follows the last tile without a gap, so its place depends on the grid size.
    h.mainStatsOffset = h.tileStatsOffset + h.tileStatsBytes;
    h.hist1Enable = 1;
    h.colorHistEnable = 1;
    h.awbWindowEnable[kAWBWindow] = 1;
    h.aeAwbExtendedMask = 1 << kAWBWindow;
  }

  // Works on the buffer's own words, so neither the writer nor a header reference may outlive this
  // object.
  CFEStatsWriter Writer() { return CFEStatsWriter(words_.data(), kBytes); }
  const _FE_3A_Stats_Wexa* Block() const {
    return reinterpret_cast<const _FE_3A_Stats_Wexa*>(words_.data());
  }
  size_t Length() const { return kBytes; }
  _FE_3A_Stats_Wexa& Header() { return Writer().MutableHeader(); }

  void SetTile(unsigned index, const _TILE_Stat_Elem& tile) {
    std::memcpy(Writer().MutableArea({Header().tileStatsOffset, Header().tileStatsBytes}).data() +
                    index * sizeof tile,
                &tile, sizeof tile);
  }
  /// Every tile the same grey: class 0 holds green, class 1 luma, `count` pixels a class.
  void FillTiles(float r, float g, float b, float luma, uint32_t count) {
    _TILE_Stat_Elem tile{};
    for (unsigned c = 0; c < 2; ++c) {
      // Sums are mean times count, so dividing by pixelCount gives the mean back: red 60 with 100
      // pixels stores 6000. The cast drops any fraction of the product.
      tile.redSum[c] = static_cast<uint32_t>(r * count);
      tile.secondSum[c] = static_cast<uint32_t>((c == 0 ? g : luma) * count);
      tile.blueSum[c] = static_cast<uint32_t>(b * count);
      tile.pixelCount[c] = count;
    }
    for (unsigned i = 0; i < Header().tileColumns * Header().tileRows; ++i) {
      SetTile(i, tile);
    }
  }
  void SetWindow(float r, float g, float b, uint32_t count, uint16_t width, uint16_t height) {
    // The size goes into the header and the sums into the slot; count is independent of width
    // times height.
    Header().awbWindowSize[kAWBWindow] = PackedSize(width, height);
    _AEAWB_Stat_Elem e{};
    e.componentSum[0][0] = static_cast<uint32_t>(r * count);
    e.componentSum[1][0] = static_cast<uint32_t>(g * count);
    e.componentSum[2][0] = static_cast<uint32_t>(b * count);
    e.pixelCount[0] = count;
    Writer().StoreAeAwbSlot(kAWBWindow, e, sizeof e);
  }
  void ClearChroma() {
    std::span<uint8_t> area =
        Writer().MutableArea(Writer().MainPartPlace(eFEStatsMainPart::kColorHistogram));
    std::memset(area.data(), 0, area.size());
  }
  void AddChroma(unsigned column, unsigned row, uint32_t count) {
    std::span<uint8_t> area =
        Writer().MutableArea(Writer().MainPartPlace(eFEStatsMainPart::kColorHistogram));
    // Rows are a fixed number of bytes apart and bins 4 bytes wide: column 10 starts 40 bytes into
    // its row.
    uint8_t* at = area.data() + kChromaHistogramStart + kChromaHistogramRowBytes * row + 4 * column;
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    // Repeated calls on one bin add up, unlike SetRawHistogramBin, which overwrites.
    value += count;
    std::memcpy(at, &value, 4);
  }
  void SetRawHistogramBin(unsigned channel, unsigned bin, uint32_t count) {
    const sFEStatsPlace place = Writer().MainPartPlace(eFEStatsMainPart::kHistogram1);
    // Channels lie one after another, kHistogramBins counters each.
    uint8_t* at = Writer().MutableArea(place).data() + 4 * (channel * kHistogramBins + bin);
    std::memcpy(at, &count, 4);
  }

 private:
  static constexpr uint32_t kBytes = 64 * 1024;
  std::vector<uint64_t> words_;
};

}  // namespace irisk::testing
