// The multi-scale processing driver.

#include "irisk/engine/blocks/colour/CISPMSProcDrvWexa.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/arithmetic.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/block_metadata.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

namespace ms {
// The source size and the mode each have a second register 0x4000 higher, in the block's other
// section; their setters write the same value to both.
inline constexpr uint32_t kSourceSize = 0x54000;
inline constexpr uint32_t kSourceSize2 = 0x58000;
inline constexpr uint32_t kMode = 0x54004;
inline constexpr uint32_t kMode2 = 0x58004;
inline constexpr uint32_t kPyramid = 0x54030;
inline constexpr uint32_t kMbnr = 0x540B8;
inline constexpr uint32_t kCsc1 = 0x540C8;       // 9 words
inline constexpr uint32_t kCsc2 = 0x54104;       // 9 words
inline constexpr uint32_t kConstantA = 0x54134;  // one word per scale
inline constexpr uint32_t kConstantB = 0x54148;
// Nine words per scale give the stride of 0x24 bytes, so the five scales end at 0x54210, below
// kInvStdScales. Scale 2, word 3 is at 0x54160 + 0x48 + 0xC = 0x541B4.
inline constexpr uint32_t kKernels = 0x54160;  // 0x24 bytes per scale
inline constexpr uint32_t kKernelStride = 0x24;
inline constexpr uint32_t kInvStdScales = 0x5421C;
inline constexpr uint32_t kOpticalCentre = 0x5445C;
inline constexpr uint32_t kMbnrValues = 0x54460;
inline constexpr uint32_t kSbs = 0x54470;
inline constexpr uint32_t kSbm = 0x58020;
// The pyramid, MBNR, SBS and SBM words share this layout: bit 0 is the bypass, and their own
// fields start at bit 1.
inline constexpr base::Field kBypass{.shift = 0};
inline constexpr base::Field kConstant{.shift = 0, .width = 21};
inline constexpr base::Field kKernel1{.shift = 0, .width = 6};
inline constexpr base::Field kKernel2{.shift = 16, .width = 6};
// The same bits as m5 in kMbnrFields, so MsMBNRSetup's mode replaces the m5 of an earlier
// SetMsProcMsMBNRConfig.
inline constexpr base::Field kMbnrMode{.shift = 6, .width = 3};
}  // namespace ms

/// The rows of the block's reset data that are known: the first scale's sensor constants, its first
/// kernel word and the two MBNR values. Reset writes them first, so that the full set, when there
/// is one, has the last word.
constexpr uint32_t kKnownDefaults[] = {
    0x54134, 0xC0800, 0x54148, 0x80E00, 0x54160, 0x3F003F, 0x54460, 0x3F003F,
};

/// The pyramid's four values, p3 to p0 from bit 1 up.
constexpr uint32_t kPyramidShifts[4] = {7, 5, 3, 1};  // of p0, p1, p2, p3
/// MBNR's switches and values: m0 to m11.
constexpr struct {
  // Together the entries fill bits 1 to 21 without overlap, which leaves bit 0 for the bypass. m6
  // is the one that crosses the half-word, in bits 14 to 21.
  uint8_t shift, width;
} kMbnrFields[12] = {{13, 1}, {12, 1}, {11, 1}, {10, 1}, {9, 1}, {6, 3},
                     {14, 8}, {5, 1},  {4, 1},  {3, 1},  {2, 1}, {1, 1}};

/// The noise-model levels of the table, in 10-bit units.
constexpr uint16_t kNoiseLevels[33] = {0,   2,   4,   6,   8,   10,  12,  14,  16,  20,  24,
                                       28,  32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1023};

/// The fixed inverse-deviation scales: a 3-bit exponent in bits 16-18, a 7-bit mantissa below.
constexpr uint32_t kInvStdScaleWords[] = {
    0x1001B, 0x00072, 0x1001A, 0x10008, 0x0006B, 0x00070, 0x0006B, 0x00063, 0x1001C, 0x0007F,
    0x1001C, 0x1000C, 0x0007C, 0x0007F, 0x0007C, 0x00078, 0x1001B, 0x00071, 0x1001B, 0x10008,
    0x0006B, 0x00072, 0x0006C, 0x00063, 0x20003, 0x1004F, 0x20003, 0x10067, 0x1004B, 0x1004F,
    0x1004B, 0x10046, 0x2001D, 0x20000, 0x2001D, 0x2000D, 0x1007D, 0x20000, 0x1007D, 0x10079,
    0x20003, 0x1004F, 0x20004, 0x10068, 0x1004B, 0x10050, 0x1004C, 0x10047, 0x2006A, 0x2003C,
    0x2006B, 0x20051, 0x2003A, 0x2003D, 0x2003A, 0x20037, 0x3001D, 0x30000, 0x3001D, 0x3000D,
    0x2007D, 0x30001, 0x2007E, 0x20079, 0x2006C, 0x2003E, 0x2006C, 0x20053, 0x2003B, 0x2003E,
    0x2003B, 0x20038, 0x3005F, 0x30035, 0x30060, 0x30049, 0x30034, 0x30036, 0x30034, 0x30031,
    0x4001D, 0x3007F, 0x4001E, 0x4000D, 0x3007D, 0x40000, 0x3007D, 0x30079, 0x3005F, 0x30034,
    0x30060, 0x30049, 0x30033, 0x30035, 0x30033, 0x3002F, 0x40059, 0x40032, 0x40059, 0x40042,
    0x4002F, 0x40030, 0x4002F, 0x4002C, 0x5001A, 0x4007B, 0x5001A, 0x50009, 0x40076, 0x4007A,
    0x40076, 0x40071, 0x40051, 0x40029, 0x40054, 0x4003D, 0x40028, 0x4002D, 0x4002A, 0x40026,
    0x20049, 0x20016, 0x2004F, 0x20017, 0x2004A, 0x20016, 0x3002B, 0x2007D, 0x30051, 0x30018,
    0x3002C, 0x2007E, 0x4001B, 0x30063, 0x40051, 0x40018, 0x4001C, 0x30065, 0x50015, 0x4005B,
    0x50051, 0x50019, 0x50015, 0x4005B};
// 144 words fill 0x5421C to 0x54458 exactly. One more would land on kOpticalCentre at 0x5445C.
static_assert(std::size(kInvStdScaleWords) == (0x54458 - 0x5421C) / 4 + 1);

/// The per-scale sensor constants, by sensor and noise-model flags.
struct sSensorConstants {
  uint32_t a, b;
};
// The flags count for two sensors only. For 0x343 either flag selects the larger pair; 0x354 has
// its own value only with both flags clear, so 0x354 with flagA set gets the general pair
// {0xC0800, 0xE1000}.
sSensorConstants SensorConstants(uint32_t sensor, bool flagA, bool flagB) {
  constexpr uint32_t kSensor343 = 0x343;
  constexpr uint32_t kSensor354 = 0x354;
  if (sensor == kSensor343) {
    return flagA || flagB ? sSensorConstants{0xC0B33, 0xE1666} : sSensorConstants{0xC059A, 0xE1000};
  }
  if (sensor == kSensor354 && !flagA && !flagB) {
    return {0xC0666, 0xE1000};
  }
  return {0xC0800, 0xE1000};
}

/// The frame's second gain over the caller's divisor; a divisor that is not positive is 1, the
/// value used when nothing scales the gain.
uint16_t DividedGain(uint16_t gain, float divisor) {
  // The test also catches NaN and infinity. The quotient is cut, not rounded, and limited to the
  // int16_t range: 4096 over 1.5 gives 2730, while 30000 over 0.5 gives 32767 instead of 60000.
  // The limit holds for a divisor of 1 too.
  const float d = std::isfinite(divisor) && divisor > 0.0f ? divisor : 1.0f;
  return static_cast<uint16_t>(base::SaturatingCast<int16_t>(std::trunc(gain / d)));
}

}  // namespace

// `config` must not be null, since the section lookup and Reset both use it here. The driver keeps
// the plain pointer and does not delete it, so the configuration has to outlive the driver.
CISPMSProcDrvWexa::CISPMSProcDrvWexa(const char* name, vrm::CObject* parent,
                                     CIspHWRegConfigWexa* config)
    : CISPDriver(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(kSectionLookup)) {
  // During construction this runs this class's Reset, even if a derived class overrides it.
  Reset();
}

CISPMSProcDrvWexa::~CISPMSProcDrvWexa() = default;

// Registers outside the two lists keep their contents. The known rows overlap what MsMBNRSetup
// programs for scale 0, so after a later Reset that setup must run again to restore the frame's
// values.
int CISPMSProcDrvWexa::Reset() {
  // Row by row, so that the write window covers every default as well.
  for (size_t n = 0; n + 1 < std::size(kKnownDefaults); n += 2) {
    blocks::RegWrite(*regConfig_, kKnownDefaults[n], kKnownDefaults[n + 1]);
  }
  // The `n + 1` bound skips a last register that has no value and makes an empty span write
  // nothing. The span is static and owns no data: to reach the constructor's reset it must be set
  // beforehand, and its array must stay alive.
  for (size_t n = 0; n + 1 < suppliedDefaults.size(); n += 2) {
    blocks::RegWrite(*regConfig_, suppliedDefaults[n], suppliedDefaults[n + 1]);
  }
  return 0;
}

int CISPMSProcDrvWexa::SetMsProcSrcFrame(uint32_t width, uint32_t height) {
  blocks::RegWrite(*regConfig_, ms::kSourceSize, blocks::RectBits(width, height));
  blocks::RegWrite(*regConfig_, ms::kSourceSize2, blocks::RectBits(width, height));
  return 0;
}

// Higher bits are dropped, not limited: a mode of 5 is written as 1.
int CISPMSProcDrvWexa::SetMsProcConfig(const sMsProcConfig& config) {
  blocks::RegWrite(*regConfig_, ms::kMode, config.mode & 3);
  blocks::RegWrite(*regConfig_, ms::kMode2, config.mode & 3);
  return 0;
}

// With p = {1, 2, 3, 0} and no bypass the word is 0x80 | 0x40 | 0x18 = 0xD8.
int CISPMSProcDrvWexa::SetMsProcMsPYRConfig(const sMsProcMsPYRConfig& config, bool bypass) {
  uint32_t word = ms::kBypass(bypass);
  for (uint32_t k = 0; k < 4; ++k) {
    word |= (config.p[k] & 3u) << kPyramidShifts[k];
  }
  blocks::RegWrite(*regConfig_, ms::kPyramid, word);
  return 0;
}

// With m0 = 1, m5 = 3, m6 = 2, the rest 0 and no bypass, the word is 0x2000 | 0xC0 | 0x8000 =
// 0xA0C0. Calling this after MsMBNRSetup replaces the mode and switches which that method put in
// the same register.
int CISPMSProcDrvWexa::SetMsProcMsMBNRConfig(const sMsProcMsMBNRConfig& config, bool bypass) {
  uint32_t word = ms::kBypass(bypass);
  for (uint32_t k = 0; k < 12; ++k) {
    const base::Field field{.shift = kMbnrFields[k].shift, .width = kMbnrFields[k].width};
    // A switch is 0 or 1, whatever byte it came as.
    word |= field(field.width == 1 ? uint32_t{config.m[k] != 0} : config.m[k]);
  }
  blocks::RegWrite(*regConfig_, ms::kMbnr, word);
  return 0;
}

int CISPMSProcDrvWexa::SetMsProcMsSBSConfig(const sMsProcMsSBSConfig& config, bool bypass) {
  // `on` counts as 1 for any nonzero byte, and the value takes bits 2 to 9: value 5 with on = 7
  // and no bypass gives 0x16.
  blocks::RegWrite(
      *regConfig_, ms::kSbs,
      ms::kBypass(bypass) | uint32_t{config.on != 0} << 1 | uint32_t{config.value} << 2);
  return 0;
}

int CISPMSProcDrvWexa::SetMsProcMsSBMConfig(const sMsProcMsSBMConfig& config, bool bypass) {
  blocks::RegWrite(*regConfig_, ms::kSbm, ms::kBypass(bypass) | uint32_t{config.value} << 1);
  return 0;
}

// The matching configuration setter rewrites the whole word including bit 0, so whichever of the
// two runs last decides the bypass. The same goes for the three methods below.
int CISPMSProcDrvWexa::MsProcMsPYRBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, ms::kPyramid, bypass);
  return 0;
}
int CISPMSProcDrvWexa::MsProcMsMBNRBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, ms::kMbnr, bypass);
  return 0;
}
int CISPMSProcDrvWexa::MsProcMsSBSBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, ms::kSbs, bypass);
  return 0;
}
int CISPMSProcDrvWexa::MsProcMsSBMBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, ms::kSbm, bypass);
  return 0;
}

// Each coordinate has 14 bits and wraps beyond them: 0x4000 becomes 0.
int CISPMSProcDrvWexa::MsMBNROptCenterSet(uint32_t x, uint32_t y) {
  blocks::RegWrite(*regConfig_, ms::kOpticalCentre, (x & 0x3FFF) | (y & 0x3FFF) << 16);
  return 0;
}

int CISPMSProcDrvWexa::MsProcMsMBNRCSC1CoeffSet(const int16_t coefficients[9]) {
  for (uint32_t k = 0; k < 9; ++k) {
    // The cast to 16 bits stops the sign from spreading into the upper half of the word: -2 is
    // written as 0xFFFE, not 0xFFFFFFFE.
    blocks::RegWrite(*regConfig_, ms::kCsc1 + 4 * k, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPMSProcDrvWexa::MsProcMsMBNRCSC2CoeffSet(const int16_t coefficients[9]) {
  for (uint32_t k = 0; k < 9; ++k) {
    blocks::RegWrite(*regConfig_, ms::kCsc2 + 4 * k, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPMSProcDrvWexa::MsMBNRInvStdScaleSetup(float) {
  for (uint32_t k = 0; k < std::size(kInvStdScaleWords); ++k) {
    blocks::RegWrite(*regConfig_, ms::kInvStdScales + 4 * k, kInvStdScaleWords[k]);
  }
  return 0;
}

// Both strength arrays must hold kScales entries; nothing checks this. Null metadata returns -1
// before any register is touched. A missing noise model or calculator does not fail the call: it
// goes on with zeros and still returns 0.
int CISPMSProcDrvWexa::MsMBNRSetup(const sMetaData* meta, uint16_t strength,
                                   const uint16_t kernelStrength1[kScales],
                                   const uint16_t kernelStrength2[kScales], float strengthScale,
                                   float gainDivisor, uint8_t mode, uint16_t value1,
                                   uint16_t value2, bool, bool) {
  if (meta == nullptr) {
    VRM_ERROR("no metadata\n");
    return -1;
  }
  const blocks::sBlockFrameInputs in = blocks::FrameInputsOf(*meta);
  // The mask names the bits that are kept. Each value is cut to its low byte, so 0x13F becomes
  // 0x3F.
  blocks::RegModify(*regConfig_, ms::kMbnrValues, 0xFF00FF00,
                    (value1 & 0xFFu) | (value2 & 0xFFu) << 16);
  // Bits 16 to 31 and the bypass bit survive; bits 1 to 15 are replaced. 0x803E turns m7 to m11
  // on, and the zeros in bits 9 to 13 turn m0 to m4 off. Mode 3 gives 0x80FE in the low half,
  // apart from the bypass.
  blocks::RegModify(*regConfig_, ms::kMbnr, 0xFFFF0001, ms::kMbnrMode(mode & 7u) | 0x803E);

  // Without a noise model the deviations stay 0 and are handed to the calculator like that.
  uint32_t deviations[std::size(kNoiseLevels)] = {};
  if (CNoiseModel* noise = CNoiseModel::instance) {
    noise->GetStdTableByID(in.sensorId,
                           blocks::NoiseRequestOf(in, DividedGain(in.gain2, gainDivisor)),
                           kNoiseLevels, std::size(kNoiseLevels), deviations, true);
  }
  // Adding 0.5 before the cut rounds to nearest: 100 * 1.5 gives 150, and 33 * 0.5 gives 17.
  // Results above 255 become 255.
  const uint8_t s =
      base::SaturatingCast<uint8_t>(std::trunc(std::min(strength * strengthScale + 0.5f, 255.0f)));
  AlgoMisc* calculator = AlgoMisc::mpInstance;
  if (calculator != nullptr) {
    uint32_t invStd[std::size(kNoiseLevels)] = {};
    calculator->CalcMsMBNRinvStdMemValue(deviations, invStd, s);
    regConfig_->AccessTable(regmap::table::kMsMbnrInverseStd, invStd, std::size(invStd), 0, 0, 1);
  } else {
    // The inverse-deviation table is not written in this case and keeps its earlier contents.
    VRM_ERROR("no coefficient calculator\n");
  }
  MsMBNRInvStdScaleSetup(1.0f);

  const sSensorConstants constants =
      SensorConstants(in.sensorId, in.noiseModelFlagA, in.noiseModelFlagB);
  for (uint32_t i = 0; i < kScales; ++i) {
    // A strength of 0 counts as 1/128.
    const float a = std::max<uint16_t>(kernelStrength1[i], 1) / 128.0f * 0.9f;
    // A strength of 128 gives a = 0.9 and b = 1.4. The lower bound of 1 keeps both above zero for
    // Calc5x5Coeff.
    const float b = std::max<uint16_t>(kernelStrength2[i], 1) / 128.0f * 1.4f;
    // The zeros matter when there is no calculator: the loop below then programs all-zero kernels.
    int8_t kernel1[9] = {};
    int8_t kernel2[9] = {};
    if (calculator != nullptr) {
      calculator->Calc5x5Coeff(a, b, true, kernel1, kernel2, true);
    }
    for (uint32_t k = 0; k < 9; ++k) {
      // One coefficient of each kernel shares a word, and the bits outside the two fields are
      // kept. The casts to uint8_t prevent a negative coefficient from being widened to 32 bits
      // with its sign.
      blocks::RegModify(*regConfig_, ms::kKernels + ms::kKernelStride * i + 4 * k,
                        ~(ms::kKernel1.Mask() | ms::kKernel2.Mask()),
                        ms::kKernel1(static_cast<uint8_t>(kernel1[k])) |
                            ms::kKernel2(static_cast<uint8_t>(kernel2[k])));
    }
    // All five scales get the same pair, which replaces the values Reset wrote for scale 0.
    blocks::FieldWrite(*regConfig_, ms::kConstantA + 4 * i, ms::kConstant, constants.a);
    blocks::FieldWrite(*regConfig_, ms::kConstantB + 4 * i, ms::kConstant, constants.b);
  }
  return 0;
}

}  // namespace irisk
