// Faces in view: the skin colours handed to the face assist in histogram coordinates, and the
// skin-only gains that lean toward the white point that the skin implies.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/CAWBAFEFDAssistWexa.h"

namespace irisk {
namespace {

/// A frame rate of 30 in the units of `frameRate`; also what a rate of 0 is taken for.
constexpr float kRate30 = 7680.0f;

// Converts a gain to fixed point with 4096 as 1.0, the added half rounding to nearest: 1.5 gives
// 6144.5 and is stored as 6144. The limits 2048 and 65535 stand for 0.5 and just under 16.
uint32_t SkinGain(float v) {
  return base::ClampedCast<uint32_t>(v * 4096.0f + 0.5f, 2048, 65535, 4096);
}

}  // namespace

void CAWBAFE::SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces) {
  if (fdMeta == nullptr || d == nullptr) {
    return;
  }
  // A negative count becomes 0 before the cast; as unsigned, -1 would read as over four billion
  // faces. The count is not cut to kFdAWBFaces, though the boxes copied below are.
  fdMeta->faceCount = static_cast<uint32_t>(std::max(d->faceCount, 0));
  fdMeta->mainFace = d->largest;
  if (fdMeta->faceCount == 0) {
    return;
  }
  fdMeta->frameWidth = static_cast<uint16_t>(d->width);
  fdMeta->frameHeight = static_cast<uint16_t>(d->height);
  const uint32_t n = std::min<uint32_t>(fdMeta->faceCount, kFdAWBFaces);
  for (uint32_t i = 0; faces != nullptr && i < n; ++i) {
    fdMeta->face[i] = {static_cast<uint32_t>(faces[i].x), static_cast<uint32_t>(faces[i].y),
                       faces[i].width, faces[i].height};
  }
}

// Each step leaves its result in fdMeta for the next: window and tile sums, then the cell table,
// then skin samples turned into bins, and last the change to hist. The order of the calls matters.
void CAWBAFE::ComputeSkinColor_fdProbApproach(uint32_t hist[kAWBChromaBinCount]) {
  if (fdAssist == nullptr || fdMeta == nullptr || !statsValid) {
    return;
  }
  const _FE_3A_Stats_Wexa& h = stats.Header();
  _AEAWB_Stat_Elem elements[4] = {};
  for (unsigned w = 0; w < 4; ++w) {
    if (!stats.AeAwbSlot(w, &elements[w])) {
      // Drops whatever a failed read may have left in the slot, so that it counts as empty.
      elements[w] = {};
    }
  }
  fdAssist->GetfdWindowRGB(fdMeta, elements, h.awbWindowSize);

  // The assist reads the 16 x 16 grid row after row; a smaller grid leaves the rest empty.
  std::memset(faceTiles, 0, sizeof faceTiles);
  for (unsigned row = 0; row < kAWBProbSide && row < h.tileRows; ++row) {
    for (unsigned column = 0; column < kAWBProbSide && column < h.tileColumns; ++column) {
      if (!stats.Tile(column, row, &faceTiles[row * kAWBProbSide + column])) {
        faceTiles[row * kAWBProbSide + column] = {};
      }
    }
  }
  fdAssist->GetfdTileRGB_fdProbApproach(fdMeta, faceTiles);
  // Face boxes map onto the probability cells through the grid's whole extent, 16 tiles a side.
  const auto extent = [](uint16_t tile) {
    // Held at 16 bits: 4096 tiles of 16 would make 65536, which the cast alone would turn into 0.
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t{tile} * kAWBProbSide, 65535));
  };
  fdAssist->UpdateFDTileProbTable(fdMeta, h.tileOffsetX, h.tileOffsetY, extent(h.tileRegionWidth),
                                  extent(h.tileRegionHeight), h.hShift, h.vShift, h.scaleX,
                                  h.scaleY, 0, 0);

  uint16_t n = 0;
  const unsigned samples = std::min<unsigned>(fdMeta->skinCount, kFdAWBSkinSamples);
  for (unsigned i = 0; i < samples; ++i) {
    float x = 0.0f;
    float y = 0.0f;
    GetBinIndices(&x, &y, fdMeta->skinRGB[i], kAWBStatLinearRYB);
    // Points on or beyond the edge of the 32-bin grid are dropped, and so are NaNs, which fail
    // every comparison. The kept points close up, as n advances only for them.
    if (x > 0.0f && x < 32.0f && y > 0.0f && y < 32.0f) {
      fdMeta->skinBin[n][0] = x;
      fdMeta->skinBin[n][1] = y;
      ++n;
    }
  }
  // From here skinCount counts the usable bins, no longer the samples read above.
  fdMeta->skinCount = n;
  fdAssist->ModifyColorHistogramFD_fdProbApproach(fdMeta, skinToWhiteLut, hist, flashState);
}

void CAWBAFE::calculateSkinOnlyWBGain(uint16_t lux) {
  float gR0 = 1.0f;
  float gB0 = 1.0f;
  ComputeChannelGainsfromHistWP(wpFinalX, wpFinalY, &gR0, &gB0);
  float gR = gR0;
  float gB = gB0;
  const float rate = frameRate == 0 ? kRate30 : static_cast<float>(frameRate);
  // At the rate 7680 the blend moves 0.1 a frame and at 3840 0.2, so a full fade takes the same
  // time at either rate.
  const float step = 768.0f / rate;
  if (frameCount >= frameCountMax && flashState < 2 && holdFlag == 0 && fdMeta != nullptr) {
    if (fdMeta->status == 0) {
      float left = 0.0f;
      ComputeProjection(lux, &left, &fdMeta->whiteX, &fdMeta->whiteY, projectionPoint);
      const float d = std::fabs(fdMeta->whiteX - wpFinalX);
      // The skin's white gets at most half the say, and less the further it lies from the
      // committed point: 0.5 at no distance, 0.25 at 10 bins, nothing beyond about 14.
      const float f = std::max(0.0f, 0.5f - (d / 20.0f) * (d / 20.0f));
      const float x = f * fdMeta->whiteX + (1.0f - f) * wpFinalX;
      const float y = f * fdMeta->whiteY + (1.0f - f) * wpFinalY;
      ComputeChannelGainsfromHistWP(x, y, &gR, &gB);
      skinBlend = std::min(1.0f, skinBlend + step);
    } else {
      // Without a usable face the last output is fed back and fades out. With a step of 0.1 and
      // the blend falling from 0.6, a gain of 2.0 over a plain 1.0 becomes 1.5, then 1.2.
      gR = static_cast<float>(skinGain[0]) / 4096.0f;
      gB = static_cast<float>(skinGain[2]) / 4096.0f;
      skinBlend = std::max(0.0f, skinBlend - step);
    }
  }
  const float b = skinBlend;
  skinGain[0] = SkinGain(gR * b + gR0 * (1.0f - b));
  skinGain[1] = 4096;
  skinGain[2] = SkinGain(gB * b + gB0 * (1.0f - b));
}

}  // namespace irisk
