// The front scaler (FSCL), in the window 0x4C000: crop and polyphase scaling of the demosaiced
// image, dot detection and fixing, chroma suppression and the high-frequency mix.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kControl = 0x4C154;
constexpr base::Field kMode{.shift = 1, .width = 2};
constexpr base::Field kChromaSuppress{.shift = 3};
constexpr base::Field kDotFix{.shift = 4};
constexpr uint32_t kCoeffYHorz = 0x4C160;
constexpr uint32_t kCoeffCHorz = 0x4C3A0;
constexpr uint32_t kCoeffYVert = 0x4C5E0;
constexpr uint32_t kCoeffCVert = 0x4C820;
constexpr uint32_t kOutputSize = 0x4CA60;
constexpr uint32_t kStartX = 0x4CA64;
constexpr uint32_t kStartY = 0x4CA68;
constexpr uint32_t kStepX = 0x4CA6C;
constexpr uint32_t kStepY = 0x4CA70;
constexpr uint32_t kDecimation = 0x4CA74;
constexpr uint32_t kDotLimits = 0x4CA8C;
constexpr uint32_t kChromaCoeffs = 0x4CB10;
constexpr uint32_t kGray = 0x4CB50;
constexpr uint32_t kHighFrequencyCoeffs = 0x4CB54;
constexpr uint32_t kTargetMixSelect = 0x4CB80;
constexpr uint32_t kHighFrequencySelect = 0x4CB8C;
constexpr uint32_t kLuminanceSelect = 0x4CB98;
constexpr uint32_t kTargetMixTable = 76;
constexpr uint32_t kHighFrequencyTable = 77;
constexpr uint32_t kLuminanceTable = 78;
constexpr uint32_t kOriginTable = 79;
constexpr uint32_t kTableEntries = 129;
constexpr uint32_t kOriginEntries = 32;
/// 4.0 input pixels per output pixel, in Q16: the largest step.
constexpr uint32_t kMaxStep = 0x40000;
/// The horizontal decimation filter, centre tap first; with its mirrored taps it sums to 8192.
constexpr int16_t kDecimationTaps[6] = {2730, 2175, 967, 0, -280, -131};
constexpr int8_t kBlockInitKernel[3][3] = {{64, -8, 0}, {-8, -8, 0}, {0, 0, 0}};
constexpr uint8_t kFixedChromaCoeffs[4][4] = {
    {8, 3, 3, 2}, {3, 3, 3, 2}, {3, 3, 3, 2}, {2, 2, 2, 2}};
constexpr uint16_t kGrayPoint = 0x8000;

/// `count` words of 16-bit values at `offset`: written with the high halves 0, or read back.
template <typename T>
void WordsAccess(CIspHWRegConfigWexa& config, uint32_t offset, T* values, uint32_t count,
                 uint32_t mask, bool write) {
  if (!write) {
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = static_cast<T>(blocks::RegRead(config, offset + 4 * i) & mask);
    }
    return;
  }
  // A coefficient set runs to 144 words: written in pieces, each in one go.
  constexpr uint32_t kPiece = 48;
  uint32_t words[kPiece];
  for (uint32_t first = 0; first < count; first += kPiece) {
    const uint32_t n = std::min(kPiece, count - first);
    for (uint32_t i = 0; i < n; ++i) {
      words[i] = static_cast<uint32_t>(values[first + i]) & mask;
    }
    blocks::RegWrites(config, offset + 4 * first, words, n);
  }
}

/// (in x 2^17 / out), rounded up to even: twice the Q16 step before its rounding; 0 for an output
/// of 0. In 64 bits, which the product needs from an input of 32,768.
uint64_t DoubleStep(uint16_t in, uint16_t out) {
  const uint64_t raw = base::DivideOrZero<uint64_t>(uint64_t{in} << 17, out);
  return raw + (raw & 1);
}

}  // namespace

void CISPRawProcDrvWexa::FSCLBypass(bool bypass) {
  blocks::BypassWrite(*config_, kControl, bypass);
}

void CISPRawProcDrvWexa::FSCLModeSet(eFSCLMode mode) {
  blocks::FieldWrite(*config_, kControl, kMode, mode & 3);
}

void CISPRawProcDrvWexa::FSCLDotFixEnable(bool enable) {
  blocks::FieldWrite(*config_, kControl, kDotFix, enable ? 1 : 0);
}

void CISPRawProcDrvWexa::FSCLChromaSuppressEnable(bool enable) {
  blocks::FieldWrite(*config_, kControl, kChromaSuppress, enable ? 1 : 0);
}

void CISPRawProcDrvWexa::ScalerCoeffYHorzAccess(int16_t* coeffs, bool write) {
  WordsAccess(*config_, kCoeffYHorz, coeffs, kScalerCoefficients, 0xFFFF, write);
}
void CISPRawProcDrvWexa::ScalerCoeffCHHorzAccess(int16_t* coeffs, bool write) {
  WordsAccess(*config_, kCoeffCHorz, coeffs, kScalerCoefficients, 0xFFFF, write);
}
void CISPRawProcDrvWexa::ScalerCoeffYVertAccess(int16_t* coeffs, bool write) {
  WordsAccess(*config_, kCoeffYVert, coeffs, kScalerCoefficients, 0xFFFF, write);
}
void CISPRawProcDrvWexa::ScalerCoeffCHVertAccess(int16_t* coeffs, bool write) {
  WordsAccess(*config_, kCoeffCVert, coeffs, kScalerCoefficients, 0xFFFF, write);
}

void CISPRawProcDrvWexa::SetFsclHDecCoeff(const int16_t coeffs[6]) {
  WordsAccess(*config_, kDecimation, const_cast<int16_t*>(coeffs), 6, 0xFFFF, true);
}

void CISPRawProcDrvWexa::FsclDotDetectLUTAccess(uint16_t* limits, bool write) {
  WordsAccess(*config_, kDotLimits, limits, kNoiseLevels, 0xFFFF, write);
}

void CISPRawProcDrvWexa::FsclCSCoeffAccess(uint8_t (*coeffs)[4], bool write) {
  WordsAccess(*config_, kChromaCoeffs, &coeffs[0][0], 16, 0xFF, write);
}

void CISPRawProcDrvWexa::SetFsclCCGray(uint16_t high, uint16_t low) {
  blocks::RegWrite(*config_, kGray, uint32_t{high} << 16 | low);
}

void CISPRawProcDrvWexa::FsclHFCoeffAccess(int8_t (*coeffs)[3], bool write) {
  WordsAccess(*config_, kHighFrequencyCoeffs, &coeffs[0][0], 9, 0xFF, write);
}

void CISPRawProcDrvWexa::FsclTargetMixMemAccess(uint8_t* table, uint16_t select, bool write) {
  config_->AccessTable(kTargetMixTable, table, kTableEntries, 0, 0, write ? 1 : 0);
  blocks::RegModify(*config_, kTargetMixSelect, ~7u, select & 7u);
}

void CISPRawProcDrvWexa::FsclHFMemAccess(uint16_t* table, uint16_t select, bool write) {
  config_->AccessTable(kHighFrequencyTable, table, kTableEntries, 0, 0, write ? 1 : 0);
  blocks::RegModify(*config_, kHighFrequencySelect, ~7u, select & 7u);
}

void CISPRawProcDrvWexa::FsclLumMemAccess(uint16_t* table, uint16_t select, bool write) {
  config_->AccessTable(kLuminanceTable, table, kTableEntries, 0, 0, write ? 1 : 0);
  blocks::RegModify(*config_, kLuminanceSelect, ~7u, select & 7u);
}

void CISPRawProcDrvWexa::FsclOriMemAccess(uint16_t* table, bool write) {
  config_->AccessTable(kOriginTable, table, kOriginEntries, 0, 0, write ? 1 : 0);
}

void CISPRawProcDrvWexa::SetPictureSize(uint32_t startX, uint32_t startY, uint16_t inWidth,
                                        uint16_t inHeight, uint16_t outWidth, uint16_t outHeight,
                                        uint16_t, bool forceScale) {
  blocks::RegWrite(*config_, kStartX, (startX & 0x3FFF) << 16);
  blocks::RegWrite(*config_, kStartY, (startY & 0x3FFF) << 16);
  const bool passThrough =
      inWidth == outWidth && inHeight == outHeight && startX == 0 && startY == 0 && !forceScale;
  blocks::FieldWrite(*config_, kControl, kMode, passThrough ? 0 : 1);
  blocks::RegModify(*config_, kOutputSize, blocks::kRectKeep,
                    blocks::RectBits(outWidth, outHeight));

  const uint64_t hRaw = DoubleStep(inWidth, outWidth);
  const uint64_t vRaw = DoubleStep(inHeight, outHeight);
  const uint32_t hStep = static_cast<uint32_t>(std::min<uint64_t>(hRaw >> 1, kMaxStep));
  const uint32_t vStep = static_cast<uint32_t>(std::min<uint64_t>(vRaw >> 1, kMaxStep));
  blocks::RegWrite(*config_, kStepX, hStep);
  blocks::RegWrite(*config_, kStepY, vStep);

  AlgoMisc* calculator = AlgoMisc::mpInstance;
  if (calculator == nullptr) {
    VRM_ERROR("no coefficient calculator: the scaler keeps its coefficients");
    return;
  }
  int8_t selection = 0;
  // The chroma planes are half as wide: their set is chosen for half the unclamped step.
  const uint32_t chromaRatio = static_cast<uint32_t>(std::min<uint64_t>(hRaw >> 2, 0xFFFFFFFF));
  ScalerCoeffYHorzAccess(const_cast<int16_t*>(calculator->GetFSCLCoeffs(hStep, selection)), true);
  ScalerCoeffCHHorzAccess(const_cast<int16_t*>(calculator->GetFSCLCoeffs(chromaRatio, selection)),
                          true);
  const int16_t* vertical = calculator->GetFSCLCoeffs(vStep, selection);
  ScalerCoeffYVertAccess(const_cast<int16_t*>(vertical), true);
  ScalerCoeffCHVertAccess(const_cast<int16_t*>(vertical), true);
}

void CISPRawProcDrvWexa::FsclBlockInit() {
  blocks::RegModify(*config_, kControl, ~0x7FEu, 0x18);
  int8_t kernel[3][3];
  std::memcpy(kernel, kBlockInitKernel, sizeof kernel);
  FsclHFCoeffAccess(kernel, true);
  uint16_t luminance[kTableEntries];
  std::fill(std::begin(luminance), std::end(luminance), uint16_t{512});
  FsclLumMemAccess(luminance, 0, true);
  uint16_t origin[kOriginEntries];
  std::fill(std::begin(origin), std::end(origin), uint16_t{512});
  FsclOriMemAccess(origin, true);
  uint8_t mix[kTableEntries];
  std::fill(std::begin(mix), std::end(mix), uint8_t{128});
  FsclTargetMixMemAccess(mix, 0, true);
  SetFsclCCGray(kGrayPoint, kGrayPoint);
}

void CISPRawProcDrvWexa::FsclProcess(uint32_t sensorId, uint32_t settingKey, uint16_t, uint16_t,
                                     uint32_t, uint16_t settingSelect, uint32_t gain) {
  const float x = static_cast<float>(std::max<uint32_t>(gain, 1)) / 256.0f;
  const uint16_t limit = static_cast<uint16_t>(
      std::min<uint32_t>(0xFFFF, base::SaturatingCast<uint32_t>(128.0f / std::sqrt(x) + 0.5f)));
  std::fill(std::begin(dotLimit_), std::end(dotLimit_), limit);
  SetFsclHDecCoeff(kDecimationTaps);

  const CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning = service == nullptr ? nullptr : service->TuningParamsByID(sensorId);
  const sTuningTable* setting =
      tuning == nullptr ? nullptr : tuning->FSCLSetting(settingKey, settingSelect);
  if (setting == nullptr) {
    return;
  }
  // The record: 16 chroma-suppression bytes, then the 129-entry high-frequency table; only as
  // much of the table is taken as the record holds.
  std::memcpy(csCoeff_, setting->reserved, sizeof csCoeff_);
  const size_t tableBytes = std::min(sizeof hfTable_, sizeof(sTuningTable) - sizeof csCoeff_);
  std::memcpy(hfTable_, setting->reserved + sizeof csCoeff_, tableBytes);
}

void CISPRawProcDrvWexa::FsclApply(bool useFixedCS) {
  FsclDotDetectLUTAccess(dotLimit_, true);
  const bool fixed = useFixedCS && blocks::FieldRead(*config_, kControl, kMode) == 0;
  uint8_t coeffs[4][4];
  std::memcpy(coeffs, fixed ? kFixedChromaCoeffs : csCoeff_, sizeof coeffs);
  FsclCSCoeffAccess(coeffs, true);
  FsclHFMemAccess(hfTable_, 3, true);
}

}  // namespace irisk
