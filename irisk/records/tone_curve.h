// The records of the global tone curve and the HDR exposure-ratio search: the colour histograms
// they read, the lux-adaptation tables that the host and the tuning hand over, and the curve record
// that the tone-curve filter sends to algorithm control.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/records/ae_hdr_ratio.h"
#include "irisk/records/lux_scale.h"

namespace irisk {

/// The five curve parameters, in table order.
enum eToneCurveParam : uint32_t {
  TONE_CURVE_PARAM_BLACKLEVEL = 0,
  TONE_CURVE_PARAM_WHITEWEIGHT = 1,
  TONE_CURVE_PARAM_LINEARITYWHITE = 2,
  TONE_CURVE_PARAM_MAXADJUSTMENT = 3,
  TONE_CURVE_PARAM_LINEARITYBLACK = 4,
};
inline constexpr unsigned kToneCurveParams = 5;

/// The second cumulative histogram: source 2 sums R + 2G + B, any other the fourth channel.
enum eHistSelSrc : uint32_t {
  kHistSelFourthChannel = 0,
  kHistSelRgb = 2,
};

/// The colour histograms of a frame's 8-bit values before the global tone curve.
struct sRGBHistStats {
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
  uint32_t fourth[256];
};
ASSERT_SIZE(sRGBHistStats, 4096);

/// One parameter against the scene's lux, as host commands carry it.
inline constexpr unsigned kToneCurveLuxPoints = 8;
struct sToneCurveLuxAdapationTable {
  uint16_t count;                     // 1-8
  uint16_t lux[kToneCurveLuxPoints];  // increasing
  int16_t value[kToneCurveLuxPoints];
};
ASSERT_OFFSET(sToneCurveLuxAdapationTable, lux, 2);
ASSERT_OFFSET(sToneCurveLuxAdapationTable, value, 18);
ASSERT_SIZE(sToneCurveLuxAdapationTable, 34);

/// A bias on one table: 1 adds `value` to the lux level, 2 scales it by value/256, 3 adds `value`
/// to the parameter, 4 scales the parameter by value/256; any other mode does nothing.
struct sToneCurveLuxAdapationTableBias {
  uint32_t mode;
  int16_t value;
  uint8_t reserved[2];
};
ASSERT_SIZE(sToneCurveLuxAdapationTableBias, 8);

/// The tone-curve filter's output record: the hardware curve, then what the host sees of it.
inline constexpr unsigned kToneCurveEntries = 257;
struct sToneCurveMetaData {
  uint16_t curve[kToneCurveEntries];  // entries 0-255 the curve, 256 is 0xFFFF
  uint8_t hostCurveValid;
  sCIspMetaDataSharedToneCurve host;
  sCIspHistMetaData histogram;  // its first byte is its valid flag
  // Bits 0-7 the frame number's low byte, 8 and 12 two one-bit flags of the frame, 9-11 and 13-15
  // two three-bit values of the frame.
  uint16_t frameTag;
};
ASSERT_OFFSET(sToneCurveMetaData, hostCurveValid, 514);
ASSERT_OFFSET(sToneCurveMetaData, host, 516);
ASSERT_OFFSET(sToneCurveMetaData, histogram, 540);
ASSERT_OFFSET(sToneCurveMetaData, frameTag, 4640);
ASSERT_SIZE(sToneCurveMetaData, 4644);

/// What algorithm control asks of the tone-curve filter for one frame: the payload of the buffers
/// message that brings the frame's colour histograms.
struct sToneCurveFrameControl {
  uint8_t forceUpdateA;
  uint8_t forceUpdateB;
  uint8_t hostStatusRequest;  // the host's status word then reads 1
  uint8_t reserved0;
  uint8_t hold;          // no new curve for this frame; also the histogram builder's switch
  uint8_t reinitialise;  // 1: now; 0 after a non-zero value: also
  uint8_t reserved1[2];
  uint32_t toneMode;         // 5 and 6 select the fixed parameters
  uint32_t histogramSource;  // eHistSelSrc
  uint16_t sequence;         // the curve that the controller expects next
  uint16_t lux;
  uint16_t gain;  // 8.8
  uint16_t hdrFrameTag;
};
ASSERT_OFFSET(sToneCurveFrameControl, hold, 4);
ASSERT_OFFSET(sToneCurveFrameControl, toneMode, 8);
ASSERT_OFFSET(sToneCurveFrameControl, sequence, 16);
ASSERT_OFFSET(sToneCurveFrameControl, hdrFrameTag, 22);
ASSERT_SIZE(sToneCurveFrameControl, 24);

/// The payload of the tone-curve filter's message on its first output.
struct sToneCurveOutputMessage {
  uint16_t sequence;
  uint16_t reserved0;
  uint32_t one;   // 1
  uint32_t kind;  // 0x101
  uint32_t frameNumber;
};
ASSERT_SIZE(sToneCurveOutputMessage, 16);

}  // namespace irisk
