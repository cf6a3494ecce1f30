/*
 * Builds the input of the exposure tests in memory. The constructor sizes one zeroed buffer and
 * writes the header offsets, and the setters then put channel sums into the tile and window slots.
 * Each tile's means are also kept aside, so Luma can give an expected brightness without reading
 * the buffer back; windows do not enter into it.
 */
#include "irisk/exposure/tests/ae_bench.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace irisk {

namespace {

constexpr uint32_t kSlotRoom = kAeAwbSlotsFromPacked + 8 * kAeAwbSlotBytes + 64;

// Clamps the mean before multiplying, then rounds: a mean of 100 over 1024 pixels gives 102400.
uint32_t Sum(double mean, uint32_t pixels) {
  return static_cast<uint32_t>(std::lround(std::clamp(mean, 0.0, 255.0) * pixels));
}

}  // namespace

CStatsFrame::CStatsFrame(uint16_t columns, uint16_t rows)
    : tiles_(size_t{columns} * rows, sTileMeans{0, 0, 0}), columns_(columns), rows_(rows) {
  const uint32_t tileBytes = uint32_t{columns} * rows * sizeof(_TILE_Stat_Elem);
  const uint32_t total = kFEStatsDataOffset + tileBytes + kSlotRoom;
  // Rounds up to whole 64-byte blocks of eight words, so a total of 1000 bytes gives 128 words, or
  // 1024 bytes.
  words_.assign((total + 63) / 64 * 8, 0);
  _FE_3A_Stats_Wexa& h = Header();
  h.statsTotalSize = static_cast<uint32_t>(Length());
  h.tileColumns = columns;
  h.tileRows = rows;
  h.tileRegionWidth = 1920;
  h.tileRegionHeight = 1080;
  h.cropScaleWidth = 1920;
  h.cropScaleHeight = 1080;
  h.scaleX = h.scaleY = 0x10000;
  h.tileStatsOffset = kFEStatsDataOffset;
  h.tileStatsBytes = tileBytes;
  h.mainStatsOffset = kFEStatsDataOffset + tileBytes;
}

void CStatsFrame::SetTile(unsigned column, unsigned row, sTileMeans means, uint32_t pixels) {
  _TILE_Stat_Elem tile = {};
  tile.redSum[0] = Sum(means.r, pixels);
  tile.secondSum[0] = Sum(means.g, pixels);
  tile.blueSum[0] = Sum(means.b, pixels);
  tile.pixelCount[0] = pixels;
  const size_t index = size_t{row} * columns_ + column;
  // Tiles lie row by row. The index is not checked, so column and row must be inside the grid.
  std::memcpy(reinterpret_cast<uint8_t*>(words_.data()) + kFEStatsDataOffset + index * sizeof tile,
              &tile, sizeof tile);
  // A tile without pixels has zero sums, so it counts as black in Luma whatever means were passed.
  tiles_[index] = pixels == 0 ? sTileMeans{0, 0, 0} : means;
}

void CStatsFrame::SetAll(sTileMeans means) {
  for (unsigned r = 0; r < rows_; ++r) {
    for (unsigned c = 0; c < columns_; ++c) {
      SetTile(c, r, means);
    }
  }
}

void CStatsFrame::SetWindow(unsigned window, sTileMeans means, uint32_t pixels) {
  _AEAWB_Stat_Elem element = {};
  element.componentSum[0][0] = Sum(means.r, pixels);
  element.componentSum[1][0] = Sum(means.g, pixels);
  element.componentSum[2][0] = Sum(means.b, pixels);
  element.pixelCount[0] = pixels;
  Header().aeWindowSize[window] = PackedSize(64, 64);
  Header().aeWindowEnable[window] = 1;
  const CFEStatsWriter writer(words_.data(), Length());
  writer.StoreAeAwbSlot(window, element, sizeof element);
}

double CStatsFrame::Luma() const {
  double total = 0;
  for (const sTileMeans& m : tiles_) {
    const double r = std::min(std::clamp(m.r, 0.0, 255.0), 256.0);
    const double g = std::min(std::clamp(m.g, 0.0, 255.0), 256.0);
    const double b = std::min(std::clamp(m.b, 0.0, 255.0), 256.0);
    // The weights add up to 1, so a uniform grey of 100 gives 400.
    total += 4.0 * (0.25 * r + 0.625 * g + 0.125 * b);
  }
  return total / static_cast<double>(tiles_.size());
}

std::unique_ptr<sMetaData> NewFrameMeta() {
  auto meta = std::make_unique<sMetaData>();
  // Must come before the assignments: every field not set below stays zero.
  std::memset(meta.get(), 0, sizeof *meta);
  meta->valid = 1;
  meta->statsValid = 1;
  meta->sensorGain = 256;
  meta->ispGain = 256;
  meta->postGain = 256;
  meta->wbGainR = meta->wbGainB = 1 << 14;
  meta->statsNormalization = 8192;
  meta->binningFactor = 256;
  meta->cropRect[2] = meta->cropRect[3] = 1000;
  meta->exposure.imageWidth = 1920;
  meta->exposure.imageHeight = 1080;
  meta->frameCount = 1;
  return meta;
}

std::string TestNameOf(const char* what) {
  std::string name;
  for (const char* p = what; *p != 0; ++p) {
    // The cast matters because isalnum is undefined for negative char values. Descriptions that
    // differ only in spaces or punctuation give the same name.
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += *p;
    }
  }
  return name;
}

}  // namespace irisk
