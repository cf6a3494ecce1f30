// Highlight recovery (HR), HRD and the raw vertical filter (RVF), in the window 0x44000.

#include <cmath>

#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/raw_proc_defaults.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CNoiseModel.h"

namespace irisk {

namespace {

constexpr uint32_t kHrControl = 0x44638;
constexpr uint32_t kHrClip = 0x44644;        // G, R, B, G
constexpr uint32_t kHrClipOffset = 0x44654;  // four words, 0
constexpr uint32_t kHrGrid = 0x44664;
constexpr uint32_t kHrStepX = 0x44668;
constexpr uint32_t kHrStepY = 0x4466C;
constexpr uint32_t kHrGridParam = 0x44670;
constexpr uint32_t kHrLogScale = 0x44678;
constexpr uint32_t kHrLevelScale = 0x4467C;
constexpr uint32_t kHrRatio = 0x44688;
constexpr uint32_t kHrWeight = 0x446AC;
constexpr uint32_t kHrScaleB = 0x446B8;
constexpr uint32_t kHrScaleRatio = 0x446BC;
constexpr uint32_t kHrShift = 0x446C8;  // and 0x446CC
constexpr uint32_t kMixClipTable = 67;
constexpr uint32_t kInBlendTable = 68;
constexpr uint32_t kHighPassInBlendTable = 69;
constexpr uint32_t kRecoveryTable = 70;
constexpr uint32_t kSoftClipTable = 71;
constexpr uint32_t kHighPassBandTable = 72;
constexpr uint32_t kHrdThresholdTable = 66;
constexpr uint32_t kLow16 = 0xFFFF;

constexpr uint32_t kRvfControl = 0x44284;
constexpr uint32_t kRvfA = 0x44288;
constexpr uint32_t kRvfB = 0x4429C;

constexpr uint32_t kHrdControl = 0x442B4;
constexpr uint32_t kHrdKernels = 0x442C0;  // + 100k + 4j
constexpr uint32_t kHrdLo = 0x444D0;
constexpr uint32_t kHrdHi = 0x444F0;
/// Four 5 x 5 phase kernels whose weights sum to 64, rows top to bottom.
constexpr uint8_t kPhaseKernels[4][25] = {
    {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1}};
/// Which phase kernel each Bayer channel takes, by first pixel.
constexpr uint8_t kPhaseOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
constexpr uint32_t kHrdConstantBlock[24] = {32, 32, 0, 0, 16, 16, 16, 16, 32, 32, 0, 0,
                                            32, 32, 0, 0, 16, 16, 16, 16, 32, 32, 0, 0};
/// The 33 signal levels of the HRD's noise table, in 10-bit units.
constexpr uint16_t kUniformLevels[33] = {0,   32,  64,  96,  128, 160, 192, 224, 256, 288, 320,
                                         352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672,
                                         704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};

uint16_t Round16(double value) { return blocks::RoundHalfAway<uint16_t>(value); }

/// The frame's noise level: the noise value that the algorithm control hands to the RNF as its
/// level, so that the RNF, HRD and MBNR tables are read off one noise curve.
uint16_t NoiseLevel(const sMetaData& metadata) { return metadata.statsGen12.noiseModelInput[0]; }

}  // namespace

// Highlight recovery.

void CISPRawProcDrvWexa::HRBypass(bool bypass) {
  blocks::BypassWrite(*config_, kHrControl, bypass);
}

bool CISPRawProcDrvWexa::IsHRBypass() { return (blocks::RegRead(*config_, kHrControl) & 1) != 0; }

// The control word is written back as it stands, so that it joins the write window.
void CISPRawProcDrvWexa::HRConfigSet(const sHRMetaData*) {
  blocks::RegWrite(*config_, kHrControl, blocks::RegRead(*config_, kHrControl));
}

void CISPRawProcDrvWexa::HRrcvLUTSet(const uint16_t* lut) {
  config_->AccessTable(kRecoveryTable, const_cast<uint16_t*>(lut), raw_defaults::HRRcvSize, 0, 0,
                       1);
}

void CISPRawProcDrvWexa::HRInBlendLUTSet(const uint16_t* lut) {
  config_->AccessTable(kInBlendTable, const_cast<uint16_t*>(lut), raw_defaults::HRInBlendSize, 0, 0,
                       1);
}

void CISPRawProcDrvWexa::HRSoftClipLUTSet(const uint16_t* lut) {
  config_->AccessTable(kSoftClipTable, const_cast<uint16_t*>(lut), raw_defaults::HRSoftClipSize, 0,
                       0, 1);
}

void CISPRawProcDrvWexa::HRBlockInit() {
  HRConfigSet(nullptr);
  auto load = [this](uint32_t table, const uint16_t* values, uint32_t count) {
    config_->AccessTable(table, const_cast<uint16_t*>(values), count, 0, 0, 1);
  };
  load(kMixClipTable, raw_defaults::HRMixClipLut, raw_defaults::HRMixClipLutSize);
  load(kInBlendTable, raw_defaults::HRInBlend, raw_defaults::HRInBlendSize);
  load(kRecoveryTable, raw_defaults::HRRcv, raw_defaults::HRRcvSize);
  uint16_t HRSoftClip[raw_defaults::HRSoftClipSize];
  AlgoMiscWexa().CalcHRSoftClipLUT(HRSoftClip, raw_defaults::kSoftClipLevel);
  load(kSoftClipTable, HRSoftClip, raw_defaults::HRSoftClipSize);
  load(kHighPassInBlendTable, raw_defaults::HRHPPPInBlend, raw_defaults::HRHppInBlendSize);
  load(kHighPassBandTable, raw_defaults::HRHpbp, raw_defaults::HRHpbpSize);
}

void CISPRawProcDrvWexa::HRParamSet(sHRout* out, float scaleA, const float* wbGain, float scaleB,
                                    uint16_t level, float ratio, uint32_t divX, uint32_t divY) {
  if (out->enable == 0) {
    HRBypass(true);
    return;
  }
  HRBypass(false);
  blocks::RegModify(*config_, kHrControl, 0xFF00FFF9,
                    static_cast<double>(ratio) > 0.99 ? 0x9E0004 : 0xBE0004);

  // A channel whose white-balance gain exceeds 1.0 clips at the level itself.
  auto clip = [level](float gain) {
    return Round16(std::fmin(static_cast<double>(gain), 1.0) * level);
  };
  out->clip[0] = clip(wbGain[1]);
  out->clip[1] = clip(wbGain[0]);
  out->clip[2] = clip(wbGain[2]);
  out->clip[3] = clip(wbGain[1]);
  out->weight[0] = 5461;
  out->weight[1] = 5462;
  out->weight[2] = 5461;
  // A scale of 0 (the caller takes it from a gain word that may be 0) counts as 1.0.
  const double b = scaleB > 0 ? static_cast<double>(scaleB) : 1.0;
  out->levelScale = Round16(level / b);

  const uint32_t nx = base::DivideOrZero<uint32_t>(out->width / 2u, divX);
  const uint32_t ny = base::DivideOrZero<uint32_t>(out->height / 2u, divY);
  out->nx = static_cast<uint16_t>(nx);
  out->ny = static_cast<uint16_t>(ny);
  out->stepX = static_cast<uint32_t>(
      base::DivideOrZero<int64_t>((int64_t{nx} - 1) * (int64_t{1} << 32), out->width));
  out->stepY = static_cast<uint32_t>(
      base::DivideOrZero<int64_t>((int64_t{ny} - 1) * (int64_t{1} << 32), out->height));

  for (uint32_t c = 0; c < 4; ++c) {
    blocks::RegModify(*config_, kHrClip + 4 * c, ~kLow16, out->clip[c]);
    blocks::RegModify(*config_, kHrClipOffset + 4 * c, ~kLow16, 0);
  }
  blocks::RegModify(*config_, kHrGrid, 0xE000FE00, (nx & 0x1FFu) | (ny & 0x1FFFu) << 16);
  blocks::RegWrite(*config_, kHrStepX, out->stepX);
  blocks::RegWrite(*config_, kHrStepY, out->stepY);
  blocks::RegWrite(*config_, kHrGridParam, out->gridParam[0] & 0x1FFFFFFF);
  blocks::RegWrite(*config_, kHrGridParam + 4, out->gridParam[1] & 0x1FFFFFFF);
  blocks::RegModify(*config_, kHrLogScale, ~kLow16, Round16(1.0 / (std::log(2.0) * 0.05)));
  blocks::RegModify(*config_, kHrLevelScale, ~kLow16, out->levelScale);
  blocks::RegModify(*config_, kHrRatio, ~0xFFFu,
                    blocks::RoundHalfAway<uint32_t>(static_cast<double>(ratio) * 4096) & 0xFFF);
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::RegModify(*config_, kHrWeight + 4 * k, ~0x7FFFu, out->weight[k] & 0x7FFFu);
  }
  blocks::RegModify(*config_, kHrScaleB, ~kLow16, Round16(b * 4096));
  // Clamped in floating point before the conversion: a scaleA of 0 gives the largest value.
  const double quotient = b * 4096 / static_cast<double>(scaleA);
  const double clamped = std::isnan(quotient) ? 0.0 : std::fmin(std::fmax(quotient, 0.0), 65535.0);
  blocks::RegModify(*config_, kHrScaleRatio, ~kLow16, Round16(clamped));
  blocks::RegModify(*config_, kHrShift, ~0x1Fu, 6);
  blocks::RegModify(*config_, kHrShift + 4, ~0x1Fu, 6);
}

// The raw vertical filter.

void CISPRawProcDrvWexa::RVFBypass(bool bypass) {
  blocks::BypassWrite(*config_, kRvfControl, bypass);
}

void CISPRawProcDrvWexa::RVFConfig(const sRVFConfig* config) {
  if (config->enable == 0) {
    blocks::RegModify(*config_, kRvfControl, ~0u, 0x770);
    return;
  }
  for (uint32_t n = 0; n < 4; ++n) {
    blocks::RegWrite(*config_, kRvfA + 4 * n, config->values[n]);
    blocks::RegWrite(*config_, kRvfB + 4 * n, config->values[4 + n]);
  }
  blocks::RegWrite(*config_, 0x44298, 0);
  blocks::RegWrite(*config_, 0x442AC, 0);
  blocks::RegModify(*config_, kRvfControl, ~0x771u, 0x220);
}

// HRD.

void CISPRawProcDrvWexa::HRDBypass(bool bypass) {
  blocks::BypassWrite(*config_, kHrdControl, bypass);
}

void CISPRawProcDrvWexa::HRDConfig(const sHRDConfig* config, const sBCFPurpleFringeCoeff* fringe,
                                   eFEFirstPixelType firstPixel, bool hrActive, bool, bool) {
  const bool coefficients = config->enable[0] != 0;
  const bool phaseKernels = config->enable[1] != 0;
  blocks::RegModify(*config_, 0x44450, ~0x7F7Fu, 64u | 64u << 8);
  blocks::RegModify(*config_, 0x4445C, 0xF000F000, 32u | 24u << 16);
  blocks::RegModify(*config_, 0x44460, 0xF000F000, 1u | 1u << 16);

  auto fringeAt = [fringe](uint32_t k, uint32_t j) {
    return static_cast<uint8_t>(fringe == nullptr ? 0 : fringe->kernel[k][j / 5][j % 5]);
  };
  auto writeKernels = [&](bool phase) {
    const uint32_t order = firstPixel < 4 ? static_cast<uint32_t>(firstPixel) : 0;
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t j = 0; j < 25; ++j) {
        const uint32_t value =
            phase ? kPhaseKernels[kPhaseOrder[order][k]][j] + (coefficients ? fringeAt(k, j) : 0)
                  : fringeAt(k, j) + (j == 12 ? 64 : 0);
        blocks::RegWrite(*config_, kHrdKernels + 100 * k + 4 * j, value & 0xFF);
      }
    }
  };

  uint32_t control = blocks::RegRead(*config_, kHrdControl);
  bool kernels = false;
  if (hrActive) {
    for (uint32_t n = 0; n < 24; ++n) {
      blocks::RegWrite(*config_, 0x4446C + 4 * n, kHrdConstantBlock[n]);
    }
    blocks::RegWrite(*config_, 0x444CC, 0x10101010);
    for (uint32_t offset = 0x44510; offset <= 0x44524; offset += 4) {
      blocks::RegWrite(*config_, offset, 0x6F80);
    }
    blocks::RegWrite(*config_, 0x44528, 0x803);
    control = (control & 0xFFF00001) | 0x7F9BC;
    if (phaseKernels || coefficients) {
      writeKernels(phaseKernels);
      kernels = true;
    }
  } else if (phaseKernels) {
    control = (control & 0xFFF807C1) | 0x7F81C;
    writeKernels(true);
    kernels = true;
  } else if (coefficients) {
    control = (control & 0xFFF807C1) | 0x2201C;
    for (uint32_t n = 0; n < 7; ++n) {
      blocks::RegWrite(*config_, kHrdLo + 4 * n, config->values[n]);
      blocks::RegWrite(*config_, kHrdHi + 4 * n, config->values[7 + n]);
    }
    blocks::RegWrite(*config_, 0x444EC, 0);
    blocks::RegWrite(*config_, 0x4450C, 0);
  } else {
    control = (control & 0xFFF807C1) | 0x7F81C;
  }
  control = kernels ? control | 2u : control & ~2u;
  blocks::RegWrite(*config_, kHrdControl, control);
}

void CISPRawProcDrvWexa::FrameNoiseTable(const sMetaData& metadata, uint32_t secondGain,
                                         const uint16_t* levels, uint32_t* std) const {
  for (uint32_t k = 0; k < kNoiseLevels; ++k) {
    std[k] = 0;
  }
  if (CNoiseModel::instance == nullptr) {
    return;
  }
  const sMetaAlgoInputs& in = metadata.algo;
  const sNoiseTableRequest request{
      .useTotalGain = false,
      .secondary = false,
      .quarterDigitalGain = in.binning[0] != 0 || in.binning[1] != 0,
      .usePrecomputed = (in.noiseModelFlagA | in.noiseModelFlagB) != 0,
      .keyFlag = false,
      .keyWord1 = in.noiseSelector,
      .analogGain = metadata.frameGainA,
      .digitalGain = static_cast<uint16_t>(secondGain),
      .keyWord2 = NoiseLevel(metadata),
      .axisScale = in.noiseModelValue4,
  };
  CNoiseModel::instance->GetStdTableByID(metadata.sensorId, request, levels, kNoiseLevels, std,
                                         true);
}

void CISPRawProcDrvWexa::HRDProcess(sMetaData* metadata, uint8_t strength) {
  uint32_t std[kNoiseLevels];
  const float secondGain =
      static_cast<float>(NoiseLevel(*metadata)) / 256.0f * static_cast<float>(metadata->frameGainB);
  FrameNoiseTable(*metadata, blocks::RoundHalfAway<uint16_t>(secondGain), kUniformLevels, std);
  const float s = static_cast<float>(strength) / 128.0f;
  const float base = 8.0f * static_cast<float>(std[0]);
  uint16_t table[kNoiseLevels];
  for (uint32_t k = 0; k < kNoiseLevels; ++k) {
    const float v = s * (0.2f * static_cast<float>(std[k]) + base) / 65536.0f + 0.5f;
    table[k] = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, base::SaturatingCast<uint32_t>(v)));
  }
  config_->AccessTable(kHrdThresholdTable, table, kNoiseLevels, 0, 0, 1);
}

}  // namespace irisk
