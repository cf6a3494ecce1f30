// The frame record and the checks that the thumbnail tests of both capture filters share: a
// record whose white balance, black level and exposures are fixed but for what a case varies, the
// parameters worked by hand from it, and the front end's thumbnail registers that hold them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "irisk/capture/thumbnail_parameters.h"
#include "irisk/records/frame_metadata.h"

namespace irisk::thumbnail_test {

inline constexpr uint16_t kWbGain[4] = {8192, 4096, 6144, 12288};
inline constexpr uint16_t kBlackLevel = 4096;
inline constexpr uint16_t kRedLimit = 32767;   // 65535 / 2 for a raw red of 2.0
inline constexpr uint16_t kBlueLimit = 21845;  // 65535 / 3 for a raw blue of 3.4

/// A fresh record with a main exposure of `exposure` at 1.0, a second of `secondExposure` at 1.0
/// and the white balance's clip value `clipValue` (4.12).
inline void RecordFill(sMetaData* record, uint32_t exposure, uint32_t secondExposure,
                       uint16_t clipValue) {
  *record = {};
  std::copy_n(kWbGain, 4, record->wbGain);
  record->blackLevel16 = kBlackLevel;
  record->ae.exposureClocks = exposure;
  record->ae.analogGain = 256;
  record->ae.sifrExposureClocks = secondExposure;
  record->ae.sifrAnalogGain = 256;
  record->ae.wbGainMaxRatio = clipValue;
  record->ae.wbCalGain[1][0] = 8192;   // red 2.0
  record->ae.wbCalGain[1][3] = 14000;  // blue 3.4, taken in whole steps
}

/// The parameters of a record of `RecordFill` whose clip gain came to `clipGain`.
inline void ExpectParameters(const sThumbnailParameters& p, float ratio, uint16_t clipGain,
                             float knee) {
  EXPECT_FLOAT_EQ(p.thumbExposureRatio, ratio);
  EXPECT_EQ(p.thumbClipGain, clipGain);
  EXPECT_NEAR(p.thumbKnee, knee, 1e-3);
  const float scale = clipGain == 0 ? 0.0f : 1.0f / clipGain;
  EXPECT_FLOAT_EQ(p.thumbColourScale0, 8192.0f * scale);
  EXPECT_FLOAT_EQ(p.thumbColourScaleMid, 5120.0f * scale);
  EXPECT_FLOAT_EQ(p.thumbColourScale3, 12288.0f * scale);
  EXPECT_EQ(p.thumbWhiteCode, 0xDEFF);
  EXPECT_FLOAT_EQ(p.thumbConstGain, 1.1479846f);
  EXPECT_EQ(p.thumbBlackLevel, kBlackLevel);
  EXPECT_FLOAT_EQ(p.thumbBlackGain, 65535.0f / 61439.0f);
}

inline void ExpectGeometry(const sMetaThumbnailGeometry& g, uint16_t width, uint16_t rawHeight,
                           uint32_t h, uint32_t v) {
  EXPECT_EQ(g.thumbImageWidth, width);
  EXPECT_EQ(g.thumbRawHeight, rawHeight);
  EXPECT_EQ(g.thumbHeight, rawHeight / v);
  EXPECT_EQ(g.thumbWidth, width / h);
  EXPECT_EQ(g.thumbDownscaleH, h);
  EXPECT_EQ(g.thumbDownscaleV, v);
}

/// The reduction and the pre-clips of a front-end unit whose registers `fep` reads: the first set
/// all open, the second limiting red and blue, over `lines` lines.
template <typename Read>
void ExpectReductionAndPreClips(Read fep, uint32_t h, uint32_t v, uint32_t lines) {
  EXPECT_EQ(fep(0x104) & 0xFF00FF, v << 16 | h);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fep(0x110 + 4 * i) & 0xFFFF, 0xFFFFu) << i;
  }
  EXPECT_EQ(fep(0x120) & 0xFFFF, kRedLimit);
  EXPECT_EQ(fep(0x124) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(fep(0x128) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(fep(0x12C) & 0xFFFF, kBlueLimit);
  EXPECT_EQ(fep(0x130) & 0x3FFF, lines);
}

}  // namespace irisk::thumbnail_test
