// The fusion driver's computations: the block's default configuration, each frame's exposure-ratio
// gains and inverse-noise tables, and the block's range form.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"
#include "irisk/engine/blocks/colour/block_metadata.h"
#include "irisk/engine/blocks/normalisation_tables.h"
#include "irisk/records/matrix.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CNoiseModel.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The default configuration of FuseProcInit.
uint16_t kMsFirstWeights[5] = {0x1000, 0x1000, 0x1000, 0x1000, 0x1000};
uint16_t kMsSecondWeights[5] = {0x200, 0x200, 0x200, 0x200, 0x200};
/// BT.601 YCbCr to RGB in 4.12, and its input offsets.
uint32_t kCsc1Offsets[3] = {0x1DF00, 0x18000, 0x18000};
uint16_t kYCbCrToRgb[9] = {0x1002, 0x0001, 0x166F, 0x1002, 0xFA80, 0xF494, 0x1000, 0x1C5C, 0x0001};
/// BT.601 RGB to YCbCr in 4.12, and its output offsets.
uint32_t kCsc2Offsets[3] = {0x2100, 0x8000, 0x8000};
uint16_t kRgbToYCbCr[9] = {0x04C8, 0x0964, 0x01D2, 0xFD4D, 0xFAB4, 0x0800, 0x0800, 0xF94D, 0xFEB3};
sFuseProcParamPD kMsPd1 = {{0x80A00, 0x80A00, 0x80A00, 0x80A00, 0x70800}};
sFuseProcParamPD kMsPd2 = {{0x80E00, 0x80E00, 0x80E00, 0x80E00, 0x80C00}};
sFuseProcParamNCC kMsNcc = {{0x403D7, 0x403D7, 0x403D7, 0x403D7, 0x4028F}};
sFuseProcParamNCCMod kMsNccMod = {{0x4E42006, 0x4E42006, 0x4E42006, 0x4E42006, 0}};
sFuseProcParamPD kFusePd1 = {{0x80A00}};
sFuseProcParamPD kFusePd2 = {{0x80E00}};
sFuseProcParamNCC kFuseNcc = {{0x803D7}};
sFuseProcParamNCCMod kFuseNccMod = {{0x4E42006}};
uint8_t kSbsCoefficients[4] = {2, 8, 27, 32};

/// White-balance gains when the frame has none.
constexpr float kDefaultWbGains[3] = {1.8581543f, 1.0f, 2.2419434f};
/// BT.601 RGB to YCbCr.
constexpr float kBt601[9] = {0.299f, 0.587f, 0.114f,     -0.168736f, -0.331264f,
                             0.5f,   0.5f,   -0.418688f, -0.081312f};
struct sDivisors {
  float z;
  float q[5];
};
constexpr sDivisors kDivisors[2] = {{1.25f, {1.25f, 0.9f, 0.7f, 0.6f, 0.15f}},
                                    {0.8333333f, {0.8333333f, 0.6f, 0.4666667f, 0.4f, 0.1f}}};

constexpr uint16_t kCoarseLevels[33] = {0,   32,  64,  96,  128, 160, 192, 224, 256, 288, 320,
                                        352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672,
                                        704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
constexpr uint16_t kFineLevels[33] = {0,   2,   4,   6,   8,   10,  12,  14,  16,  20,  24,
                                      28,  32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                      192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};

/// The largest value of the range form, e = 31 and m = 127: what a zero deviation's inverse
/// becomes, since no finite inverse exists.
const float kLargestRange = std::ldexp(1.0f + 127.0f / 128.0f, 31);

/// The exposure ratio of the second exposure to the first. Without a first exposure there is no
/// ratio: 1, as with equal exposures. Without a second one the ratio is 0.
float ExposureRatio(const blocks::sBlockFrameInputs& in) {
  const float first = static_cast<float>(in.exposure) * static_cast<float>(in.gain1);
  const float second = static_cast<float>(in.secondExposure) * static_cast<float>(in.secondGain);
  const float h = first > 0.0f ? second / first : 1.0f;
  return std::isfinite(h) ? h : 1.0f;
}

uint16_t Gain4p12(float value) { return base::SaturatingCast<uint16_t>(std::round(value * 4096)); }

}  // namespace

void CISPFuseProcDrvWexa::FuseProcInit(sFuseProcParam* param) {
  const uint8_t s1 = param->s[1], s2 = param->s[2], s3 = param->s[3];
  sFuseProcMSFuseConfig ms = {{1, s1, 1, 1, 1, 0, 0, 0, 0, 2, s2, s3}};
  MsFuseConfig(&ms);
  sFuseProcMSFuseNCCConfig msNcc = {{1, 0, 0, 0, 0, 2}};
  MsFuseNCCConfig(&msNcc);
  MsFuseWeightsSet(kMsFirstWeights, kMsSecondWeights);
  MsFuseCSC1Set(kCsc1Offsets, kYCbCrToRgb);
  MsFuseCSC2Set(kCsc2Offsets, kRgbToYCbCr);
  MsFuseParamPDSet(&kMsPd1, &kMsPd2);
  MsFuseParamNCCSet(&kMsNcc, &kMsNccMod);
  sFuseProcFuseConfig fuse = {{1, s1, 1, 1, 1, 0, s2, s3}};
  FuseConfig(&fuse);
  sFuseProcFuseNCCConfig fuseNcc = {{1, 0}};
  FuseNCCConfig(&fuseNcc);
  FuseWeightsSet(0x1000, 0x200);
  FuseOffsetSet(0x1DF00, 0x2100);
  FuseParamPDSet(&kFusePd1, &kFusePd2);
  FuseParamNCCSet(&kFuseNcc, &kFuseNccMod);
  SBSAIThreshSet(6144, 2048, 512);
  SBSAICoeffSet(kSbsCoefficients);
  uint32_t table[kNormalisationEntries];
  std::copy(std::begin(blocks::kAiNormalisation), std::end(blocks::kAiNormalisation), table);
  SBSAINormMemSet(table);
}

void CISPFuseProcDrvWexa::FuseProcProcess(sMetaData* meta, sFuseProcParam* param) {
  if (meta == nullptr || param == nullptr) {
    VRM_ERROR("no metadata or parameters\n");
    return;
  }
  const blocks::sBlockFrameInputs in = blocks::FrameInputsOf(*meta);
  const float h = ExposureRatio(in);
  const uint16_t g1 = Gain4p12(h);
  const uint16_t g2 = Gain4p12(std::pow(h, 0.9f));
  FuseLongGainSet(g1, g2);
  MsFuseLongGainSet(g1, g2);
  const uint16_t w = param->s[0] != 0 ? 32 : 0;
  FuseMinDenWeightSet(8, w);
  MsFuseMinDenWeightSet(8, w);

  float g[3];
  const bool haveWb = in.wbGains[0] != 0 && in.wbGains[1] != 0 && in.wbGains[2] != 0;
  for (uint32_t k = 0; k < 3; ++k) {
    g[k] = haveWb ? in.wbGains[k] / 4096.0f : kDefaultWbGains[k];
  }
  // How much the white balance amplifies the luma and the colour noise.
  float diag[9], a[9], at[9], p[9];
  MatrixDiag(g, 3, diag);
  MatrixMultiply(kBt601, 3, 3, diag, 3, 3, a);
  std::copy(std::begin(a), std::end(a), at);
  Transpose(at, 3, 3);
  MatrixMultiply(a, 3, 3, at, 3, 3, p);
  const float normY = std::sqrt(p[0]);
  const float normG = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);

  const sDivisors& d = kDivisors[param->s[2] != 0 ? 1 : 0];
  float scales[5];
  for (uint32_t k = 0; k < 5; ++k) {
    scales[k] = static_cast<float>(1.0 / static_cast<double>(d.q[k]) / normG);
  }
  sFuseProcInvStd r5[5] = {};
  sFuseProcInvStd r1[1] = {};
  Num2RangeData(scales, r5, 5);
  float tenth[1] = {0.1f};
  Num2RangeData(tenth, r1, 1);

  uint32_t deviations[kNoiseLevels] = {};
  if (CNoiseModel* noise = CNoiseModel::instance) {
    noise->GetStdTableByID(in.sensorId, blocks::NoiseRequestOf(in, in.gain2),
                           param->s[3] != 0 ? kFineLevels : kCoarseLevels, kNoiseLevels, deviations,
                           true);
  }
  float inv[kNoiseLevels];
  for (uint32_t i = 0; i < kNoiseLevels; ++i) {
    inv[i] = deviations[i] == 0 ? kLargestRange : 65536.0f / static_cast<float>(deviations[i]);
  }
  sFuseProcInvStd tableA[kNoiseLevels] = {};
  Num2RangeData(inv, tableA, kNoiseLevels);
  // The white balance's gains are positive, so normY is too.
  for (float& v : inv) {
    v = v / d.z / (1.5f * normY);
  }
  sFuseProcInvStd tableB[kNoiseLevels] = {};
  Num2RangeData(inv, tableB, kNoiseLevels);

  FuseInvStdMemSet(tableB);
  FuseInvStdMaxSet(r1[0]);
  uint32_t words[kNoiseLevels];
  for (uint32_t i = 0; i < kNoiseLevels; ++i) {
    words[i] = tableA[i].word;
  }
  regConfig_->AccessTable(regmap::table::kMsFuseInverseNoise, words, kNoiseLevels, 0, 0, 1);
  MsFuseInvStdScaleMaxSet(r5, r1[0]);
}

void CISPFuseProcDrvWexa::Num2RangeData(float* values, sFuseProcInvStd* out, int count) {
  constexpr uint32_t kRangeBits = 0x1FFF;
  for (int k = 0; k < count; ++k) {
    const float v = values[k];
    int e = -32;
    int m = 0;
    if (std::isinf(v) && v > 0.0f) {
      e = 31;
      m = 127;
    } else if (v > 0.0f) {  // 0, negatives and NaN take the form of 0
      e = static_cast<int>(std::floor(std::log2(v)));
      // log2 may round across a power of two: the mantissa stays in [1, 2).
      float normalised = std::ldexp(v, -e);
      if (normalised < 1.0f) {
        normalised = std::ldexp(v, -(--e));
      } else if (normalised >= 2.0f) {
        normalised = std::ldexp(v, -(++e));
      }
      m = static_cast<int>(std::trunc((normalised - 1.0f) * 128.0f));
      e = std::clamp(e, -32, 31);
    }
    out[k].word = (out[k].word & ~kRangeBits) | (static_cast<uint32_t>(e) & 0x3F) << 7 |
                  (static_cast<uint32_t>(m) & 0x7F);
  }
}

}  // namespace irisk
