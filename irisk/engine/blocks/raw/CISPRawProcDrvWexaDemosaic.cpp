// The demosaic stage, in the window 0x48000.

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"

namespace irisk {

namespace {

constexpr uint32_t kControl = 0x48024;
constexpr uint32_t kRadius = 0x48028;
constexpr uint32_t kMode = 0x48034;
constexpr uint32_t kCurveA = 0x48038;
constexpr uint32_t kCurveB = 0x4807C;
constexpr uint32_t kOpticalCentre = 0x480C0;
constexpr uint32_t kRadialTable = 74;
constexpr uint32_t kNoiseStd = 0x480D0;
constexpr uint32_t kNoiseValue = 0x480DC;
constexpr uint32_t kCurvePoints = 17;
constexpr uint32_t kModeBits = 0x3FFFF;
constexpr uint32_t kCurveABits = 0x7FF;
/// Curve A of the gain-adaptive set-up.
constexpr uint16_t kGainAdaptiveCurveA[kCurvePoints] = {
    0, 23, 64, 118, 179, 279, 404, 486, 512, 538, 620, 745, 845, 906, 960, 1001, 1024};

}  // namespace

void CISPRawProcDrvWexa::DemosaicBypass(bool bypass) {
  blocks::BypassWrite(*config_, kControl, bypass);
}

void CISPRawProcDrvWexa::DemosaicInit() {
  blocks::RegModify(*config_, kControl, ~0x1FFFFFu, 0x7F80);  // also enables the stage
  blocks::RegModify(*config_, kRadius, ~0x8FFu, 0xFF);
  blocks::RegWrite(*config_, 0x480E8, 0x80008000);
  blocks::RegWrite(*config_, 0x480EC, 0);
  blocks::RegWrite(*config_, 0x480F0, 0xFF40);
  blocks::RegWrite(*config_, 0x480F8, 0x04040010);
  blocks::RegWrite(*config_, 0x480FC, 0x00800080);
}

void CISPRawProcDrvWexa::DemosaicRadiusScaleSet(uint16_t scale) {
  blocks::FieldWrite(*config_, kRadius, base::Field{.shift = 8, .width = 3}, scale);
}

void CISPRawProcDrvWexa::DemosaicOptCenterSet(uint16_t x, uint16_t y) {
  blocks::RegModify(*config_, kOpticalCentre, 0xC000C000, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
}

void CISPRawProcDrvWexa::DemosaicRadialGainsSet(uint16_t* gains) {
  config_->AccessTable(kRadialTable, gains, kRadialEntries, 0, 0, 1);
}

void CISPRawProcDrvWexa::DemosaicGNUMode2Config(const sRGBProcGNUMode2Settings* settings) {
  blocks::RegModify(*config_, kMode, ~kModeBits, settings->mode & kModeBits);
  for (uint32_t i = 0; i < kCurvePoints; ++i) {
    blocks::RegModify(*config_, kCurveA + 4 * i, ~kCurveABits, settings->curveA[i] & kCurveABits);
    blocks::RegModify(*config_, kCurveB + 4 * i, ~0xFFFFu, settings->curveB[i]);
  }
}

void CISPRawProcDrvWexa::DemosaicGetSettings(sRGBProcDemosaicRegSettings* out) {
  out->settings.mode = blocks::RegRead(*config_, kMode) & kModeBits;
  for (uint32_t i = 0; i < kCurvePoints; ++i) {
    out->settings.curveA[i] =
        static_cast<uint16_t>(blocks::RegRead(*config_, kCurveA + 4 * i) & kCurveABits);
    out->settings.curveB[i] = static_cast<uint16_t>(blocks::RegRead(*config_, kCurveB + 4 * i));
  }
}

void CISPRawProcDrvWexa::DemosaicGainAdaptiveSet(uint32_t, bool, uint32_t, uint32_t, uint32_t,
                                                 uint16_t, uint32_t, uint32_t, uint32_t, bool, bool,
                                                 bool, uint16_t, sBTRGGB16*) {
  sRGBProcGNUMode2Settings settings{};
  for (uint32_t i = 0; i < kCurvePoints; ++i) {
    settings.curveA[i] = kGainAdaptiveCurveA[i];
  }
  DemosaicGNUMode2Config(&settings);
  for (uint32_t offset = kNoiseStd; offset <= 0x480E4; offset += 4) {
    blocks::RegWrite(*config_, offset, 0);
  }
}

void CISPRawProcDrvWexa::DemosaicNoiseStdGet(uint32_t* std, uint16_t* value, uint8_t* exponent) {
  for (uint32_t i = 0; i < 3; ++i) {
    std[i] = blocks::RegRead(*config_, kNoiseStd + 4 * i);
    const uint32_t word = blocks::RegRead(*config_, kNoiseValue + 4 * i);
    value[i] = static_cast<uint16_t>(word);
    exponent[i] = static_cast<uint8_t>(word >> 16 & 0xF);
  }
}

}  // namespace irisk
