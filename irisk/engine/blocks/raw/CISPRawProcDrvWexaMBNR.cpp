// The multi-band noise reduction (MBNR), whose inverse-noise table follows the sensor's noise
// model, and the SBS stage with its fixed table; both at the end of the window 0x4C000.

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/normalisation_tables.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Programs two stages through register and table writes on the shared config_ object. MBNRConfig
// does the main work: it derives a noise table from the frame's metadata, has AlgoMisc turn it
// into the inverse table, and packs the mode words and a noise coefficient into the later
// registers. That coefficient is read back from hardware, so MBNRNFCoeffSet has to run first. The
// stages are not independent, because MBNRBypass and the SBS methods write the same second control
// register and the last call decides its shared bit.
constexpr uint32_t kSbsControl = 0x4CBA8;
constexpr uint32_t kControl = 0x4CBD0;
constexpr uint32_t kMode = 0x4CBD8;
constexpr uint32_t kNoiseCoeffs = 0x4CBE0;
constexpr uint32_t kOpticalCentre = 0x4CC10;
constexpr uint32_t kBinning = 0x4CC14;
constexpr uint32_t kSbsSecondControl = 0x4CC68;
constexpr uint32_t kSbsTableControl = 0x4CC84;
constexpr uint32_t kInverseNoiseTable = 80;
constexpr uint32_t kSbsTable = 82;
// Taken from the source table's own length, so the copy loop in SBSSetup cannot run past its end.
constexpr uint32_t kSbsEntries = blocks::kNormalisationEntries;
constexpr uint32_t kBinningOn = 127;
constexpr uint32_t kBinningOff = 63;

/// The constant words of MBNRConfig.
constexpr struct {
  uint32_t offset, value;
} kConstants[] = {{0x4CBF4, 0x1001A}, {0x4CBF8, 0x1001A}, {0x4CBFC, 0x1000A}, {0x4CC00, 0x1000A},
                  {0x4CC04, 0x1000A}, {0x4CC08, 0x2004C}, {0x4CC0C, 0x20013}, {0x4CBDC, 0}};

}  // namespace

// Bit 1 of the SBS second control is driven inversely to the bypass: 0 while MBNR is bypassed, 1
// while it runs.
void CISPRawProcDrvWexa::MBNRBypass(bool bypass) {
  blocks::BypassWrite(*config_, kControl, bypass);
  blocks::FieldWrite(*config_, kSbsSecondControl, base::Field{.shift = 1}, bypass ? 0 : 1);
}

void CISPRawProcDrvWexa::MBNRSetup(uint16_t level, bool, bool) {
  // Bits 0 to 5 are replaced; bits 7 to 9 of the constant lie outside that field and are set on
  // top of the kept bits. Level 5 gives 0x28 | 0x386 = 0x3AE.
  blocks::RegModify(*config_, kControl, ~0x3Fu, (level & 7u) << 3 | 0x386u);
}

void CISPRawProcDrvWexa::MBNRBinningModeSet(bool horizontal, bool vertical) {
  // Horizontal sits in the low half and vertical in the high half, so horizontal binning alone
  // gives 0x003F007F. MBNRConfig replaces the low byte of both halves, so the later call wins.
  blocks::RegWrite(*config_, kBinning,
                   (horizontal ? kBinningOn : kBinningOff) | (vertical ? kBinningOn : kBinningOff)
                                                                 << 16);
}

void CISPRawProcDrvWexa::MBNROptCenterSet(uint16_t x, uint16_t y) {
  blocks::RegModify(*config_, kOpticalCentre, 0xC000C000, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
}

void CISPRawProcDrvWexa::MBNRNFCoeffSet(const int8_t* coeffs, const int8_t*) {
  for (uint32_t i = 0; i < 3; ++i) {
    // Keeps the low six bits in two's complement: -3 is stored as 0x3D. Values outside -32 to 31
    // lose their upper bits.
    blocks::RegWrite(*config_, kNoiseCoeffs + 4 * i, static_cast<uint32_t>(coeffs[i]) & 0x3F);
  }
}

void CISPRawProcDrvWexa::MBNRConfig(sMetaData* metadata, uint8_t invStdParam, uint8_t mode,
                                    uint16_t* invStdA, int16_t* invStdB, float stdScale,
                                    float gainDivisor, uint16_t valueLo, uint16_t valueHi,
                                    bool flag) {
  blocks::RegModify(*config_, kBinning, 0xFF00FF00, (valueLo & 0xFFu) | (valueHi & 0xFFu) << 16);
  uint32_t g = 0;
  uint32_t h = 7;
  // Only mode 0 writes the mode register; other modes leave its old content and use g = 0 and h =
  // 7 below. Mode 0 without the flag writes 0x00040800.
  if (mode == 0) {
    g = flag ? 0 : 0x800;
    h = flag ? 7 : 4;
    blocks::RegWrite(*config_, kMode, h << 16 | g);
  }
  for (const auto& row : kConstants) {
    blocks::RegWrite(*config_, row.offset, row.value);
  }

  // A divisor of 0 or less (from a frame without highlight recovery) counts as 1.0.
  const float divisor = gainDivisor > 0 ? gainDivisor : 1.0f;
  // The cast holds the quotient to 16 bits; a frame gain of 1024 with divisor 2 gives 512.
  const uint32_t secondGain =
      base::SaturatingCast<uint16_t>(static_cast<float>(metadata->frameGainB) / divisor);
  uint32_t std[kNoiseLevels];
  FrameNoiseTable(*metadata, secondGain, kNoiseDefaultAxis, std);
  float stdF[kNoiseLevels];
  for (uint32_t k = 0; k < kNoiseLevels; ++k) {
    // Turns 16.16 deviations into floats with the scale applied: 131072 at a scale of 0.5 becomes
    // 1.0.
    stdF[k] = static_cast<float>(std[k]) * (stdScale / 65536.0f);
  }
  uint32_t inverse[kNoiseLevels] = {};
  if (AlgoMisc::mpInstance != nullptr) {
    AlgoMisc::mpInstance->CalcMBNRinvStdMemValue(stdF, inverse, invStdParam, invStdA, invStdB);
    config_->AccessTable(kInverseNoiseTable, inverse, kNoiseLevels, 0, 0, 1);
  } else {
    VRM_ERROR("no coefficient calculator: the inverse-noise table is kept");
  }

  // The first noise-filter coefficient, written by MBNRNFCoeffSet earlier in the frame.
  const uint32_t n = blocks::RegRead(*config_, kNoiseCoeffs) & 0x3F;
  blocks::RegWrite(*config_, 0x4CC44, 0x1000);
  blocks::RegWrite(*config_, 0x4CC40, 0);
  // With n = 5, h = 4 and g = 0x800 the word is 0x05040800; the three registers after the next
  // take a fixed 2 in place of h.
  blocks::RegWrite(*config_, 0x4CC5C, n << 24 | h << 16 | g);
  blocks::RegWrite(*config_, 0x4CC60, n << 24 | h << 16 | g);
  for (uint32_t offset : {0x4CC48u, 0x4CC4Cu, 0x4CC50u}) {
    blocks::RegWrite(*config_, offset, n << 24 | 0x20000 | g);
  }
  blocks::RegWrite(*config_, 0x4CC54, h << 16 | g);
  blocks::RegWrite(*config_, 0x4CC58, h << 16 | g);
  for (uint32_t offset : {0x4CC20u, 0x4CC28u, 0x4CC30u, 0x4CC38u}) {
    blocks::RegWrite(*config_, offset, 0);
  }
  blocks::RegWrite(*config_, 0x4CC24, 0x3E00);
  blocks::RegWrite(*config_, 0x4CC2C, 0x3E00);
  blocks::RegWrite(*config_, 0x4CC34, 0x02000200);
  blocks::RegWrite(*config_, 0x4CC3C, 0);
}

void CISPRawProcDrvWexa::SBSBypass(bool bypass) {
  blocks::BypassWrite(*config_, kSbsControl, bypass);
  blocks::BypassWrite(*config_, kSbsSecondControl, bypass);
}

void CISPRawProcDrvWexa::SBSSetup(bool, bool, bool sbsFlag) {
  // Clears bits 0 and 1 before setting bit 1 from the flag, which overrides what MBNRBypass last
  // put there.
  blocks::RegModify(*config_, kSbsSecondControl, ~3u, sbsFlag ? 2u : 0u);
  blocks::RegModify(*config_, kSbsControl, ~1u, 0);
  blocks::RegWrite(*config_, 0x4CC6C, 0x02AB0555);
  blocks::RegModify(*config_, 0x4CC70, 0xFFFF0000, 0x155);
  const uint32_t steps[4] = {1, 12, 22, 32};
  for (uint32_t i = 0; i < 4; ++i) {
    blocks::RegWrite(*config_, 0x4CC74 + 4 * i, steps[i]);
  }
  blocks::RegModify(*config_, kSbsTableControl, ~0x3Fu, 0);
  uint32_t values[kSbsEntries];
  for (uint32_t i = 0; i < kSbsEntries; ++i) {
    values[i] = blocks::kSbsNormalisation[i];
  }
  config_->AccessTable(kSbsTable, values, kSbsEntries, 0, 0, 1);
}

}  // namespace irisk
