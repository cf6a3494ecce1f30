// The face assist's steps: face windows and tiles to colours, the tiles' face probability, and
// the white-point template that the skin earns in the chroma histogram.

#include "irisk/whitebalance/CAWBAFEFDAssistWexa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/services/COverlayService.h"

namespace irisk {
namespace {

// Turns the face windows and face-covered tiles of a frame into skin colours, and turns the skin's
// place in the chroma histogram into a white-point template added to that histogram. Window and
// tile colours must be gathered first, because the tile probability step copies them into the skin
// sample list. The histogram step then reads those samples as bins, so skinBin must hold the first
// skinCount samples before it runs. It averages them, maps the result through the skin-to-white
// table, draws the template and adds it at a slowly changing strength. State between frames lives
// in the metadata record and in the white point members.
constexpr unsigned kGrid = 16;
// Decay runs before the gain, so a tile fully under one face nets 32 a frame: from 0 it reads 40,
// 72, 104, 136, 168, 200 and passes the skin limit of 192 on the sixth frame. From 255 with no
// face it drops to 191 after eight frames.
constexpr uint8_t kProbDecay = 8;
constexpr float kProbGain = 40.0f;
constexpr uint8_t kSkinProbability = 192;
/// Face windows 0 and 1 are the AE/AWB windows 2 and 3, in their second pixel slot.
constexpr unsigned kFaceWindowFirst = 2;
constexpr unsigned kFaceWindowSlot = 1;
/// Tiles carry their luma-gated class in the second slot.
constexpr unsigned kTileClass = 1;

/// The white kernel: rows are histogram y offsets -8 to +8, columns x offsets -2 to +2.
constexpr uint16_t fdWhiteChistDist[17][5] = {
    {0, 2, 16, 10, 0},      {0, 10, 56, 25, 0},       {0, 38, 124, 98, 2},
    {0, 75, 371, 181, 10},  {3, 107, 1111, 177, 9},   {6, 259, 1519, 610, 8},
    {7, 345, 2657, 697, 5}, {1, 991, 2660, 1135, 17}, {8, 745, 3482, 809, 14},
    {8, 508, 3819, 291, 4}, {9, 639, 2168, 497, 4},   {4, 364, 1688, 237, 1},
    {1, 402, 593, 118, 3},  {2, 112, 421, 37, 1},     {0, 57, 155, 2, 0},
    {2, 41, 34, 5, 0},      {0, 4, 12, 0, 0}};

/// The skin-to-white weights: row r is a y difference of r - 5, column c an x difference of c - 3.
constexpr uint16_t fdSkinChistDist[11][7] = {
    {0, 0, 0, 0, 0, 0, 0},       {0, 0, 0, 23, 7, 0, 0},      {0, 0, 3, 135, 46, 0, 0},
    {0, 0, 21, 209, 135, 1, 0},  {0, 4, 178, 475, 243, 3, 0}, {0, 8, 274, 477, 279, 3, 0},
    {0, 6, 291, 440, 238, 1, 0}, {0, 3, 181, 195, 91, 0, 0},  {0, 1, 64, 33, 13, 0, 0},
    {0, 0, 12, 3, 1, 0, 0},      {0, 0, 0, 0, 0, 0, 0}};

/// The skin-to-white weight at a fractional column and row, bilinearly.
float SkinWeight(float column, float row) {
  // The upper limits 5 and 9 keep c0 + 1 and r0 + 1 inside the 11 by 7 table. At column 6 exactly,
  // c0 is 5 and fc is 1, which reads the last column.
  const int c0 = std::clamp(base::SaturatingCast<int>(std::floor(column)), 0, 5);
  const int r0 = std::clamp(base::SaturatingCast<int>(std::floor(row)), 0, 9);
  const float fc = column - static_cast<float>(c0);
  const float fr = row - static_cast<float>(r0);
  const auto k = [](int r, int c) { return static_cast<float>(fdSkinChistDist[r][c]); };
  return (1 - fr) * ((1 - fc) * k(r0, c0) + fc * k(r0, c0 + 1)) +
         fr * ((1 - fc) * k(r0 + 1, c0) + fc * k(r0 + 1, c0 + 1));
}

// The sums run in 64 bits; the metadata copies stop at the 32-bit maximum instead of wrapping.
uint32_t SaturatedU32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
}

}  // namespace

// Three points per curve, input first and value second, with inputs rising. In countConfidence, 3
// samples carry 0.25 and 16 carry 1.0.
const sFDAssistedWPConfig fdAssistedWPConfigDefault = {
    {{1.5f, 1.0f}, {3.0f, 0.5f}, {6.0f, 0.01f}},  {{1.5f, 1.0f}, {4.0f, 0.01f}, {6.0f, 0.00001f}},
    {{3.0f, 0.25f}, {8.0f, 0.7f}, {16.0f, 1.0f}}, {{0.5f, 1.0f}, {5.0f, 0.5f}, {8.0f, 0.1f}},
    {{0.5f, 1.0f}, {1.0f, 0.85f}, {5.0f, 0.1f}},  {{0.3f, 0.5f}, {0.5f, 0.7f}, {1.0f, 1.0f}},
};

// The type and mode arrive as plain integers and are cast back to the overlay's enums here, so
// callers must pass values of those enums.
void CAWBAFEFDAssistWexa::Publish(const fdAWBMetaData* fd, const char* name, const void* data,
                                  uint16_t stride, uint32_t genType, uint32_t mapMode) const {
  COverlayService* overlay = COverlayService::GetOrCreate();
  if (overlay == nullptr || (overlay->overlayFlags & OVERLAY_FLAG_WB) == 0) {
    return;
  }
  const uint32_t camera = fd->camera;
  overlay->setMap(camera, name, data, stride, kGrid, kGrid,
                  static_cast<eDebugOverlay_genType>(genType),
                  static_cast<eDebugOverlay_mapMode>(mapMode));
}

// Packs the usable windows to the front of windowRGB. If window 0 is off and window 1 has pixels,
// window 1's colour lands in entry 0 and windowCount is 1, so an entry's index does not tell which
// window it came from.
void CAWBAFEFDAssistWexa::GetfdWindowRGB(fdAWBMetaData* fd, const _AEAWB_Stat_Elem* elements,
                                         const uint32_t* fdWindows) const {
  uint16_t n = 0;
  for (unsigned w = 0; w < 2; ++w) {
    const _AEAWB_Stat_Elem& e = elements[kFaceWindowFirst + w];
    const uint32_t count = e.pixelCount[kFaceWindowSlot];
    // The count test also guards the division below.
    if (fdWindows[kFaceWindowFirst + w] == 0 || count == 0) {
      continue;
    }
    for (unsigned c = 0; c < 3; ++c) {
      fd->windowRGB[n][c] =
          static_cast<float>(e.componentSum[c][kFaceWindowSlot]) / static_cast<float>(count);
    }
    ++n;
  }
  fd->windowCount = n;
}

// Averages the second class of every tile. The middle value comes from secondSum, which the
// gray-world code reads as luma for this class, so it is not a plain green mean.
void CAWBAFEFDAssistWexa::GetfdTileRGB_fdProbApproach(fdAWBMetaData* fd,
                                                      const _TILE_Stat_Elem* tiles) const {
  uint16_t valid = 0;
  for (unsigned t = 0; t < kFdAWBTiles; ++t) {
    const _TILE_Stat_Elem& tile = tiles[t];
    const uint32_t n = tile.pixelCount[kTileClass];
    float* rgb = fd->tileRGB[t];
    if (n == 0) {
      // Zeroed so that a colour from an earlier frame does not remain in an empty tile.
      rgb[0] = rgb[1] = rgb[2] = 0.0f;
      continue;
    }
    rgb[0] = static_cast<float>(tile.redSum[kTileClass]) / static_cast<float>(n);
    rgb[1] = static_cast<float>(tile.secondSum[kTileClass]) / static_cast<float>(n);
    rgb[2] = static_cast<float>(tile.blueSum[kTileClass]) / static_cast<float>(n);
    ++valid;
  }
  fd->validTiles = valid;
  Publish(fd, "AWB.fd.RGB", fd->tileRGB, 96, DEBUG_OVERLAY_GEN_RGB_F32,
          DEBUG_OVERLAY_MAP_AUTO_GREY);
}

// Works in three stages: decay the table, add the faces, then collect samples. Face boxes go from
// their own coordinates to statistics coordinates by shift and scale, then to grid offsets, then
// to fractional cells of the 16 by 16 table. The last two parameters are ignored.
void CAWBAFEFDAssistWexa::UpdateFDTileProbTable(fdAWBMetaData* fd, uint16_t gridX, uint16_t gridY,
                                                uint16_t gridWidth, uint16_t gridHeight,
                                                uint8_t shiftX, uint8_t shiftY, uint32_t scaleX,
                                                uint32_t scaleY, uint16_t, uint16_t) const {
  for (uint8_t& p : fd->tileProb) {
    p = p > kProbDecay ? static_cast<uint8_t>(p - kProbDecay) : 0;
  }
  Publish(fd, "WB.fdProb", fd->tileProb, 16, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_COLOUR);

  // A main-face index past the face table names no face.
  const bool mainFace =
      fd->faceCount > 0 && fd->mainFace >= 0 && fd->mainFace < static_cast<int32_t>(kFdAWBFaces);
  if (mainFace) {
    // Counts consecutive frames with a main face. The histogram step lets the smoothed white point
    // and the strength move only while this is above zero.
    ++fd->faceFrames;
    const sFdAWBFace& main = fd->face[fd->mainFace];
    const uint64_t mainArea = uint64_t{main.width} * main.height;
    // The scale is a 16-bit fraction, 65536 meaning 1.0. With shift 2 and scale 32768, 800 becomes
    // 200 and then 100. The product is 64 bits wide so that it cannot wrap.
    const auto toStats = [](uint32_t v, uint8_t shift, uint32_t scale) {
      return static_cast<int64_t>((uint64_t{base::ShiftRight(v, shift)} * scale) >> 16);
    };
    const uint32_t faces = std::min<uint32_t>(fd->faceCount, kFdAWBFaces);
    // Without a grid there are no cells to cover.
    for (uint32_t i = 0; i < faces && gridWidth != 0 && gridHeight != 0; ++i) {
      const sFdAWBFace& f = fd->face[i];
      // Skips faces of at most a quarter of the main face's area. Against a main face of 200 by
      // 200, a 100 by 100 face is skipped and a 101 by 100 face is kept. A main face of zero area
      // skips itself too.
      if (4 * uint64_t{f.width} * f.height <= mainArea) {
        continue;
      }
      // Keeps the central 80 percent of the box, cutting a tenth from each side: x 100 and width
      // 200 become x 120 and width 160.
      const uint32_t w = static_cast<uint32_t>(uint64_t{f.width} * 80 / 100);
      const uint32_t h = static_cast<uint32_t>(uint64_t{f.height} * 80 / 100);
      const uint32_t x = static_cast<uint32_t>(f.x + uint64_t{f.width} * 20 / 200);
      const uint32_t y = static_cast<uint32_t>(f.y + uint64_t{f.height} * 20 / 200);
      int64_t x0 = toStats(x, shiftX, scaleX);
      int64_t y0 = toStats(y, shiftY, scaleY);
      // x1 and y1 are made relative to the grid here while x0 and y0 still are not, so these lines
      // must come before x0 and y0 are rebased below.
      int64_t x1 = x0 + toStats(w, shiftX, scaleX) - gridX;
      int64_t y1 = y0 + toStats(h, shiftY, scaleY) - gridY;
      // A box that ends before the grid's origin covers no tile.
      if (x1 <= 0 || y1 <= 0) {
        continue;
      }
      x0 = std::max<int64_t>(x0 - gridX, 0);
      y0 = std::max<int64_t>(y0 - gridY, 0);
      // A box wholly past the right or bottom edge collapses to zero size at that edge, and the
      // cell loops below do not run for it.
      x0 = std::min<int64_t>(x0, gridWidth);
      x1 = std::min<int64_t>(x1, gridWidth);
      y0 = std::min<int64_t>(y0, gridHeight);
      y1 = std::min<int64_t>(y1, gridHeight);
      // Positions in cells, 0 to 16: offset 100 in a grid 640 wide is 2.5.
      const float cx0 = static_cast<float>(x0) * kGrid / gridWidth;
      const float cx1 = static_cast<float>(x1) * kGrid / gridWidth;
      const float cy0 = static_cast<float>(y0) * kGrid / gridHeight;
      const float cy1 = static_cast<float>(y1) * kGrid / gridHeight;
      for (unsigned row = base::SaturatingCast<unsigned>(cy0); row < kGrid && row < cy1; ++row) {
        // The share of this row that the box covers. For a box from 2.5 to 4.25, rows 2, 3 and 4
        // give 0.5, 1.0 and 0.25.
        const float fy = std::min(cy1, row + 1.0f) - std::max(cy0, static_cast<float>(row));
        for (unsigned col = base::SaturatingCast<unsigned>(cx0); col < kGrid && col < cx1; ++col) {
          const float fx = std::min(cx1, col + 1.0f) - std::max(cx0, static_cast<float>(col));
          uint8_t& cell = fd->tileProb[row * kGrid + col];
          // A cell half covered across and a quarter covered down gains 40 * 0.5 * 0.25 = 5.
          // Overlapping faces add up, and the sum is held at 255 before it is narrowed to a byte.
          const int add = base::SaturatingCast<int>(std::round(kProbGain * fx * fy));
          cell = static_cast<uint8_t>(std::min(255, cell + add));
        }
      }
    }
  } else {
    // Without a main face no tile gains, so the table just decays.
    fd->faceFrames = 0;
  }

  uint16_t n = 0;
  // Windows go in ahead of the tiles, so a full sample list cannot push them out.
  for (unsigned w = 0; w < std::min<uint16_t>(fd->windowCount, 2); ++w) {
    std::memcpy(fd->skinRGB[n++], fd->windowRGB[w], sizeof fd->windowRGB[w]);
  }
  // Tiles are taken in index order until the list is full, so with many skin tiles the lower rows
  // are the ones left out.
  for (unsigned t = 0; t < kFdAWBTiles && n < kFdAWBSkinSamples; ++t) {
    if (fd->tileProb[t] > kSkinProbability) {
      std::memcpy(fd->skinRGB[n++], fd->tileRGB[t], sizeof fd->tileRGB[t]);
    }
  }
  fd->skinCount = n;
}

// Resets the estimates and the strength. With valid at 0, the next successful frame takes its
// values unsmoothed, and the strength climbs again from 0. Status 1 marks this outcome, against 0
// for a completed run.
void CAWBAFEFDAssistWexa::ClearResult(fdAWBMetaData* fd) {
  fd->valid = 0;
  fd->faceFrames = 0;
  fd->strength = 0.0f;
  fd->skinSpread = fd->minTableDistance = fd->insideFraction = 0.0f;
  fd->skinX = fd->skinY = fd->whiteX = fd->whiteY = 0.0f;
  fd->rawWhiteX = fd->rawWhiteY = 0.0f;
  skinX = skinY = whiteX = whiteY = 0.0f;
  fd->status = 1;
  fd->appliedStrength = 0.0f;
}

// Averages the white points of nearby table entries. Columns 2 and 3 of an entry are its skin
// position and columns 0 and 1 its white point, all in 1/256 bin. An entry's weight comes from the
// offset between the measured skin and the entry's skin.
void CAWBAFEFDAssistWexa::MapSkinColorToWhite_weighted(fdAWBMetaData* fd,
                                                       const uint16_t (*table)[4]) {
  const float sx = std::round(fd->skinX * 256.0f);
  const float sy = std::round(fd->skinY * 256.0f);
  float nearest = 1000.0f;
  float weightSum = 0.0f;
  uint32_t sumX = 0;
  uint32_t sumY = 0;
  for (unsigned e = 0; e < kFdSkinToWhiteEntries; ++e) {
    const float f = (sx - table[e][2]) / 256.0f;
    const float g = (sy - table[e][3]) / 256.0f;
    // Taken before the window test, so the distance is known even when no entry is close enough to
    // count.
    nearest = std::min(nearest, std::sqrt(f * f + g * g));
    // Offsets outside these limits would fall off the weight table.
    if (f <= -3.0f || f >= 3.0f || g <= -5.0f || g >= 5.0f) {
      continue;
    }
    // Moves the offset to table coordinates: a zero offset reads column 3, row 5, weight 477.
    const float w = SkinWeight(f + 3.0f, g + 5.0f);
    weightSum += w;
    // The sum is a whole number, so the fraction is dropped at each addition. One entry of white x
    // 4096 at weight 477 sums to 1953792, which divides back to 4096, or bin 16.
    sumX = base::ClampedCast<uint32_t>(sumX + w * table[e][0], 0, UINT32_MAX, sumX);
    sumY = base::ClampedCast<uint32_t>(sumY + w * table[e][1], 0, UINT32_MAX, sumY);
  }
  fd->minTableDistance = nearest;
  if (weightSum > 0.0f) {
    fd->rawWhiteX = static_cast<float>(sumX) / weightSum / 256.0f;
    fd->rawWhiteY = static_cast<float>(sumY) / weightSum / 256.0f;
    mapStatus = 0;
  } else {
    // A zero rawWhiteX is what the caller tests to switch to the other mapping.
    fd->rawWhiteX = fd->rawWhiteY = 0.0f;
    mapStatus = 2;
  }
}

// The fallback mapping: every entry takes part, weighted by the entryWeight curve on its distance.
// It replaces the minTableDistance that the first mapping left, and leaves mapStatus as it was.
void CAWBAFEFDAssistWexa::MapSkinColorToWhite_probWeighted(fdAWBMetaData* fd,
                                                           const uint16_t (*table)[4]) {
  const sFDAssistedWPConfig& cfg = fdAssistedWPConfigDefault;
  float nearest = 1000.0f;
  float weightSum = 0.0f;
  float sumX = 0.0f;
  float sumY = 0.0f;
  for (unsigned e = 0; e < kFdSkinToWhiteEntries; ++e) {
    const float dx = fd->skinX - static_cast<float>(table[e][2] / 256);
    const float dy = fd->skinY - static_cast<float>(table[e][3] / 256);
    const float d = std::sqrt(dx * dx + dy * dy);
    nearest = std::min(nearest, d);
    const float w = MiddlePointCurve(cfg.entryWeight, d);
    weightSum += w;
    sumX += w * table[e][0] / 256.0f;
    sumY += w * table[e][1] / 256.0f;
  }
  fd->minTableDistance = nearest;
  if (weightSum > 0.0f) {
    fd->rawWhiteX = sumX / weightSum;
    fd->rawWhiteY = sumY / weightSum;
  } else {
    // No entry near enough to say anything: the previous estimate stands.
    fd->rawWhiteX = whiteX;
    fd->rawWhiteY = whiteY;
  }
}

// Draws the white kernel into whiteHist, centred on whiteX and whiteY, which must be set first. A
// bin's centre lies at its index plus one half: a white point of 15.5, 15.5 puts the kernel's
// middle value 3482 wholly in bin 15, 15, while 16.0, 16.0 shares it equally among four bins.
void CAWBAFEFDAssistWexa::calculateWhiteColorHist() {
  std::memset(whiteHist, 0, sizeof whiteHist);
  // The kernel with a border of zeros, so that every sample interpolates between four values.
  uint16_t k[19][7] = {};
  for (unsigned r = 0; r < 17; ++r) {
    std::memcpy(&k[r + 1][1], fdWhiteChistDist[r], sizeof fdWhiteChistDist[r]);
  }
  // One row and one column more than the kernel has, because a fractional centre spreads it over
  // an extra one. Samples lie one bin apart, so each bin is assigned once and nothing needs to be
  // accumulated.
  for (unsigned r = 0; r < 18; ++r) {
    for (unsigned c = 0; c < 6; ++c) {
      const float x = whiteX + static_cast<float>(c) - 3.0f;
      const float y = whiteY + static_cast<float>(r) - 9.0f;
      // Written as a negated test so that a NaN position is skipped too. Samples off the grid are
      // dropped, which cuts the template at the edge.
      if (!(x >= -0.5f && x <= 31.5f && y >= -0.5f && y <= 31.5f)) {
        continue;
      }
      const float bx = std::floor(x + 0.5f);
      const float by = std::floor(y + 0.5f);
      // A sample on the grid's far edge rounds to a bin past the last; it has none to land in.
      if (bx > 31.0f || by > 31.0f) {
        continue;
      }
      const float fx = x - bx + 0.5f;
      const float fy = y - by + 0.5f;
      const float v = fx * fy * k[r][c] + (1 - fx) * fy * k[r][c + 1] +
                      fx * (1 - fy) * k[r + 1][c] + (1 - fx) * (1 - fy) * k[r + 1][c + 1];
      // The first index is y. The interpolated value loses its fraction.
      whiteHist[base::SaturatingCast<unsigned>(by)][base::SaturatingCast<unsigned>(bx)] =
          base::ClampedCast<uint32_t>(v, 0, UINT32_MAX, 0);
    }
  }
}

// Runs in a fixed order: skin position, white point, template, confidences, strength, then the
// addition. The histogram totals must be taken before the template is added, or the template would
// raise its own confidence.
void CAWBAFEFDAssistWexa::ModifyColorHistogramFD_fdProbApproach(fdAWBMetaData* fd,
                                                                const uint16_t (*table)[4],
                                                                uint32_t* hist,
                                                                uint16_t frameGate) {
  const sFDAssistedWPConfig& cfg = fdAssistedWPConfigDefault;
  const unsigned n = std::min<unsigned>(fd->skinCount, kFdAWBSkinSamples);
  // With fewer than two samples the histogram stays untouched and the smoothing history is
  // dropped.
  if (n < 2) {
    ClearResult(fd);
    return;
  }
  // Read before valid is set at the end, so it tells whether the previous run completed.
  const bool smooth = fd->valid != 0 && frameGate < 2;

  // The skin position: the samples weighted by how near each lies to their mean.
  float meanX = 0.0f, meanY = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    meanX += fd->skinBin[i][0];
    meanY += fd->skinBin[i][1];
  }
  meanX /= static_cast<float>(n);
  meanY /= static_cast<float>(n);
  float weightSum = 0.0f, sumX = 0.0f, sumY = 0.0f, sumD = 0.0f, sumD2 = 0.0f;
  for (unsigned i = 0; i < n; ++i) {
    const float dx = fd->skinBin[i][0] - meanX;
    const float dy = fd->skinBin[i][1] - meanY;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Far samples count little: one 6 bins from the mean has weight 0.01, against 1.0 for one 1.5
    // bins away.
    const float w = MiddlePointCurve(cfg.sampleWeight, d);
    weightSum += w;
    sumX += w * fd->skinBin[i][0];
    sumY += w * fd->skinBin[i][1];
    sumD += d;
    sumD2 += d * d;
  }
  fd->skinSumX = sumX;
  fd->skinSumY = sumY;
  float sx = weightSum > 0.0f ? sumX / weightSum : meanX;
  float sy = weightSum > 0.0f ? sumY / weightSum : meanY;
  // The sample variance of the distances to the mean, not of the positions: distances 1, 2 and 3
  // give (14 - 36 / 3) / 2 = 1. Two samples lie equally far from their mean, so their variance is
  // simply set to 0.
  const float variance = n > 2 ? (sumD2 - sumD * sumD / n) / static_cast<float>(n - 1) : 0.0f;
  // Rounding can bring the variance slightly below zero, which would make the root NaN.
  fd->skinSpread = std::sqrt(std::max(variance, 0.0f));
  if (smooth) {
    // A quarter new and three quarters old: 16 after 12 gives 13.
    sx = (sx + 3.0f * fd->skinX) / 4.0f;
    sy = (sy + 3.0f * fd->skinY) / 4.0f;
  }
  fd->skinX = skinX = sx;
  fd->skinY = skinY = sy;

  MapSkinColorToWhite_weighted(fd, table);
  if (fd->rawWhiteX == 0.0f) {
    MapSkinColorToWhite_probWeighted(fd, table);
  }
  if (smooth) {
    // With no main face the last white point is kept, although samples from decaying tiles may
    // still arrive.
    if (fd->faceFrames > 0) {
      fd->whiteX = (fd->rawWhiteX + 3.0f * fd->whiteX) / 4.0f;
      fd->whiteY = (fd->rawWhiteY + 3.0f * fd->whiteY) / 4.0f;
    }
  } else {
    fd->whiteX = fd->rawWhiteX;
    fd->whiteY = fd->rawWhiteY;
  }
  // The template is drawn from these members, and the fallback mapping returns to them when no
  // entry has weight.
  whiteX = fd->whiteX;
  whiteY = fd->whiteY;

  calculateWhiteColorHist();
  uint64_t total = 0, templateTotal = 0, inside = 0;
  for (unsigned b = 0; b < kFdHistSide * kFdHistSide; ++b) {
    const uint32_t t = whiteHist[b / kFdHistSide][b % kFdHistSide];
    total += hist[b];
    templateTotal += t;
    // Counts the pixels in bins that the template touches.
    if (t != 0) {
      inside += hist[b];
    }
  }
  fd->histTotal = SaturatedU32(total);
  fd->templateTotal = SaturatedU32(templateTotal);
  fd->histInside = SaturatedU32(inside);
  // The floor of 1 makes an empty histogram give a fraction of 0 instead of a division by zero.
  fd->insideFraction =
      static_cast<float>(inside) / static_cast<float>(std::max<uint64_t>(total, 1));
  // Relates the template's size to the histogram's: a million counts against a template total of
  // 50000 gives 20.
  const float scale =
      templateTotal == 0 ? 0.0f : static_cast<float>(total) / static_cast<float>(templateTotal);

  fd->countConfidence = MiddlePointCurve(cfg.countConfidence, static_cast<float>(n));
  fd->spreadConfidence = MiddlePointCurve(cfg.spreadConfidence, fd->skinSpread);
  fd->distanceConfidence = MiddlePointCurve(cfg.distanceConfidence, fd->minTableDistance);
  fd->fractionConfidence = MiddlePointCurve(cfg.fractionConfidence, fd->insideFraction);
  // A product, so one confidence near zero is enough to hold the target down. It may exceed 1
  // through scale; the strength itself stops at 1 below.
  fd->targetStrength = fd->countConfidence * fd->spreadConfidence * fd->distanceConfidence *
                       fd->fractionConfidence * scale;

  constexpr float kStep = 1.0f / 32.0f;
  if (fd->faceFrames > 0) {
    // Moves one step at a time and holds while the target is within a step: at 0.5, a target of
    // 0.51 changes nothing. Going from 0 to 1 takes 32 frames with a face.
    if (fd->targetStrength > fd->strength + kStep) {
      fd->strength += kStep;
    } else if (fd->targetStrength < fd->strength - kStep) {
      fd->strength -= kStep;
    }
  }
  if (fd->strength < 0.0f) {
    fd->strength = 0.0f;
  } else {
    fd->strength = std::min(fd->strength, 1.0f);
    if (fd->strength > 0.0f) {
      for (unsigned b = 0; b < kFdHistSide * kFdHistSide; ++b) {
        const float v =
            static_cast<float>(hist[b]) +
            fd->strength * static_cast<float>(whiteHist[b / kFdHistSide][b % kFdHistSide]);
        // Held to the 32-bit range; a NaN sum would leave the bin's own count in place.
        hist[b] = base::ClampedCast<uint32_t>(v, 0, UINT32_MAX, hist[b]);
      }
    }
  }
  fd->status = 0;
  fd->appliedStrength = fd->strength;
  // Lets the next frame smooth against this one's results.
  fd->valid = 1;
}

}  // namespace irisk
