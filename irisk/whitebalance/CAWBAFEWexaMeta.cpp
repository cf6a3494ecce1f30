// What the generation-12 engine adds to the result: the digital-flash values and strength words of
// the host section, and the one-frame block for still captures.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"

namespace irisk {
namespace {

// Words of the host section beyond its named fields, bytes from its start.
constexpr size_t kSkinDesatWord = 554;
// A two-byte word, directly followed by the eight digital-flash words at 814 to 829.
constexpr size_t kFilterStrengthWord = 812;
constexpr size_t kDigitalFlashWords = 814;
constexpr size_t kPhotometerWords = 428;

// Rounds to Q8, so 0.75 becomes 192. Negative values are kept as two's complement in the 16 bits,
// which they share with values of 128 and above, so a reader must know which sign to expect.
uint16_t Q8Rounded(float v) {
  return static_cast<uint16_t>(
      base::ClampedCast<int32_t>(256.0f * v + 0.5f, INT16_MIN, UINT16_MAX, 0));
}

void StoreWord(sCIspMetaDataSharedAWB* shared, size_t offset, uint16_t value) {
  // A byte copy needs no alignment at the target. The offset is not checked, so it must lie inside
  // the section.
  std::memcpy(reinterpret_cast<uint8_t*>(shared) + offset, &value, sizeof value);
}

void StoreWord32(sCIspMetaDataSharedAWB* shared, size_t offset, int32_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(shared) + offset, &value, sizeof value);
}

/// The photometer's diagnostics at 428-480: B and the three further values in 16.16, A and the
/// value as integers, then the detection and stability weights in 16.16.
void StorePhotometer(sCIspMetaDataSharedAWB* shared, const sPhotometerAWBMetadata& m) {
  const auto q16 = [](float v) {
    return base::ClampedCast<int32_t>(v * 65536.0f, INT32_MIN, INT32_MAX, 0);
  };
  const auto whole = [](float v) { return base::ClampedCast<int32_t>(v, INT32_MIN, INT32_MAX, 0); };
  // The array order is the stored layout: word k goes to byte 428 + 4k, which puts the detection
  // weight at 476 and the stability weight at 480. Inserting a value would move all those after
  // it.
  const int32_t words[14] = {q16(m.filteredB),       q16(m.meanB),          q16(m.sigmaB),
                             q16(m.other[0]),        q16(m.other[1]),       q16(m.other[2]),
                             whole(m.filteredA),     whole(m.meanA),        whole(m.sigmaA),
                             whole(m.filteredValue), whole(m.meanValue),    whole(m.sigmaValue),
                             q16(m.detectionWeight), q16(m.stabilityWeight)};
  for (unsigned k = 0; k < 14; ++k) {
    StoreWord32(shared, kPhotometerWords + 4 * k, words[k]);
  }
}

}  // namespace

void CAWBAFEWexa::GetMetaData(sAWBMetaData* out, sCIspMetaDataSharedAWB* shared) {
  // The base class fills both records first, so the words stored below are not overwritten by it.
  // The host section may be null, but out must not be.
  CAWBAFE::GetMetaData(out, shared);
  if (shared != nullptr) {
    if (flickerAWBEnable != 0) {
      StoreWord(shared, kFilterStrengthWord, Q8Rounded(chromaFilterStrength));
      if (photometerMeta != nullptr) {
        StorePhotometer(shared, *photometerMeta);
      }
    }
    if (skinDesatEnable != 0) {
      StoreWord(shared, kSkinDesatWord, Q8Rounded(ccmStrengthScale));
    }
    const float values[8] = {digitalFlashWP.centroidX, digitalFlashWP.centroidY,
                             digitalFlashWP.targetX,   digitalFlashWP.targetY,
                             digitalFlashWP.coreX,     digitalFlashWP.coreY,
                             digitalFlashWP.flashX,    digitalFlashWP.flashY};
    // Stored whether or not frameFlag is set, although OneFrameWhitePoint, which sets the core and
    // flash points, runs only with that flag.
    for (unsigned k = 0; k < 8; ++k) {
      StoreWord(shared, kDigitalFlashWords + 2 * k, Q8Rounded(values[k]));
    }
  }
  // Cleared first, so a reused record does not present an old one-frame block as current.
  out->oneFrameValid = 0;
  if (frameFlag != 0) {
    GetOneFrameAWBMetaData(out, shared);
  }
}

// Turns the point left by OneFrameWhitePoint into gains and a matrix, so ComputeAWBGains must have
// run with frameFlag set. The committed white point and its gains are not touched.
void CAWBAFEWexa::GetOneFrameAWBMetaData(sAWBMetaData* out, sCIspMetaDataSharedAWB* shared) {
  const uint32_t k = GetCCTFromColorRatio(oneFrameWPX);
  const sCSensorCalGain bias{sensorCalBias[0], sensorCalBias[1], sensorCalBias[2],
                             sensorCalBias[3]};
  uint16_t calR = 16384;
  uint16_t calB = 16384;
  GetNewCSensorCalGains(&calR, &calB, k, &bias);
  float gR = 1.0f;
  float gB = 1.0f;
  ComputeChannelGainsfromHistWP(oneFrameWPX, oneFrameWPY, &gR, &gB);
  const uint32_t r = base::ClampedCast<uint32_t>(4096.0f * gR + 0.5f, 2048, 65535, 4096);
  const uint32_t b = base::ClampedCast<uint32_t>(4096.0f * gB + 0.5f, 2048, 65535, 4096);
  const auto calibrated = [](uint32_t gain, uint32_t cal) {
    // The limit is 65535 shifted left by 14, the first product that yields 65535. With both
    // factors at most 65535, the product fits 32 bits.
    return gain * cal >= 0x3FFFC000u ? 65535u : (gain * cal) >> 14;
  };
  const uint32_t rc = calibrated(r, calR);
  const uint32_t bc = calibrated(b, calB);
  const uint32_t low = std::min({rc, bc, 4096u});
  // The spread of the channels in Q12, with green counted as 4096: rc 8192 and bc 6144 give 8192,
  // or 2.0. A zero channel gives 0, which makes all normalised gains 0 instead of dividing by
  // zero.
  const uint32_t ratio = low == 0 ? 0 : std::max({rc, bc, 4096u}) * 4096 / low;
  const auto normalised = [&](uint64_t v) {
    return ratio == 0 ? uint16_t{0} : static_cast<uint16_t>(v / ratio);
  };

  int32_t matrix[3][3];
  std::memcpy(matrix, ccm, sizeof matrix);
  InterpCCMfromBases(oneFrameWPX, oneFrameWPY, sceneLuxF, matrix, &ccmStrengthCurve, ccm2DCoef,
                     ccmStrengthScale);
  RGBColorSpaceConversion(static_cast<eAWBColorspace>(rgbColorspace), matrix);

  sAWBOneFrameBlock& block = out->oneFrame;
  out->oneFrameValid = 1;
  const uint16_t gains[4] = {static_cast<uint16_t>(r), 4096, 4096, static_cast<uint16_t>(b)};
  const uint16_t cal[4] = {static_cast<uint16_t>(rc), 4096, 4096, static_cast<uint16_t>(bc)};
  std::copy(gains, gains + 4, block.gain);
  std::copy(cal, cal + 4, block.calibratedGain);
  // Dividing by the spread brings the largest channel down to about the smallest one's level. In
  // the example above, R, green and B become 4096, 2048 and 3072.
  block.normalisedGain[0] = normalised(uint64_t{rc} * 4096);
  block.normalisedGain[1] = block.normalisedGain[2] = normalised(uint64_t{1} << 24);
  block.normalisedGain[3] = normalised(uint64_t{bc} * 4096);
  // Only the stored copy is capped to 16 bits; the normalised gains were divided by the full
  // ratio.
  block.ratio = static_cast<uint16_t>(std::min<uint32_t>(ratio, 65535));
  block.unity = 0x4000;
  block.k = k;
  block.calR = calR;
  block.calB = calB;
  for (unsigned e = 0; e < 9; ++e) {
    // Row by row, so e = 5 is row 1, column 2. Negative coefficients keep their low 16 bits as
    // two's complement.
    block.ccm[e] = static_cast<uint16_t>(matrix[e / 3][e % 3]);
  }
  if (shared != nullptr) {
    shared->oneFrameValid = 1;
    shared->oneFrameX = Q8Rounded(oneFrameWPX);
    shared->oneFrameY = Q8Rounded(oneFrameWPY);
    shared->oneFrameCalR = calR;
    shared->oneFrameCalB = calB;
    shared->oneFrameGain[0] = gains[0];
    shared->oneFrameGain[1] = 4096;
    // The block lists green twice, so blue is element 3 there but element 2 here. These gains are
    // the uncalibrated ones, with the calibration stored beside them.
    shared->oneFrameGain[2] = gains[3];
    std::copy(block.ccm, block.ccm + 9, shared->oneFrameCcm);
  }
}

}  // namespace irisk
