// The fusion driver's setters.

#include "irisk/engine/blocks/colour/CISPFuseProcDrvWexa.h"

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/fusion_registers.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

namespace {

/// Fields of one configuration word: the record's values in order, with their place and width.
struct sPlace {
  uint8_t shift, width;
};
/// c0-c11 of the multi-scale stage's configuration word.
constexpr sPlace kMsConfigPlaces[12] = {{1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {12, 2},
                                        {14, 2}, {16, 2}, {18, 2}, {20, 2}, {22, 1}, {23, 1}};
/// d0-d7 of the full-resolution stage's.
constexpr sPlace kFuseConfigPlaces[8] = {{1, 1}, {2, 1}, {3, 1},  {4, 1},
                                         {5, 1}, {9, 2}, {11, 1}, {12, 1}};
/// The multi-scale stage's NCC word: a switch and five 2-bit values.
constexpr sPlace kMsNccPlaces[6] = {{0, 1}, {1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}};
constexpr sPlace kFuseNccPlaces[2] = {{0, 1}, {1, 2}};

/// Writes the record's values into their places with one read-modify-write, keeping every other
/// bit; a 1-bit place takes its value as a switch.
template <size_t N>
void PlacesWrite(CIspHWRegConfigWexa& c, uint32_t offset, const sPlace (&places)[N],
                 const uint8_t* values) {
  uint32_t keep = ~0u;
  uint32_t bits = 0;
  for (size_t k = 0; k < N; ++k) {
    const base::Field field{.shift = places[k].shift, .width = places[k].width};
    keep &= ~field.Mask();
    bits |= field(field.width == 1 ? uint32_t{values[k] != 0} : values[k]);
  }
  blocks::RegModify(c, offset, keep, bits);
}

void ConverterWrite(CIspHWRegConfigWexa& c, uint32_t offsets, uint32_t coefficients,
                    const uint32_t* offset, const uint16_t* coefficient) {
  for (uint32_t k = 0; k < 3; ++k) {
    blocks::FieldWrite(c, offsets + 4 * k, fuse::kOffset17, offset[k]);
  }
  for (uint32_t k = 0; k < 9; ++k) {
    blocks::RegWrite(c, coefficients + 4 * k, coefficient[k]);
  }
}

uint32_t CentreWord(uint16_t x, uint16_t y) { return (x & 0x3FFFu) | (y & 0x3FFFu) << 16; }

}  // namespace

CISPFuseProcDrvWexa::CISPFuseProcDrvWexa(const char* name, vrm::CObject* parent,
                                         CIspHWRegConfigWexa* config)
    : CISPFuseProcDrv(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(kSectionLookup)) {}

CISPFuseProcDrvWexa::~CISPFuseProcDrvWexa() = default;

void CISPFuseProcDrvWexa::SetSrcSize(uint32_t width, uint16_t height) {
  blocks::RegWrite(*regConfig_, fuse::kSourceSize, blocks::RectBits(width, height));
}

void CISPFuseProcDrvWexa::FuseProcConfig(uint32_t mode) {
  blocks::FieldWrite(*regConfig_, fuse::kMode, fuse::kBypass, mode & 1);
}

// ---- The multi-scale stage ----

void CISPFuseProcDrvWexa::MsFuseBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, fuse::kMsConfig, bypass);
}

void CISPFuseProcDrvWexa::MsFuseConfig(sFuseProcMSFuseConfig* config) {
  PlacesWrite(*regConfig_, fuse::kMsConfig, kMsConfigPlaces, config->c);
}

void CISPFuseProcDrvWexa::MsFuseNCCConfig(sFuseProcMSFuseNCCConfig* config) {
  PlacesWrite(*regConfig_, fuse::kMsNcc, kMsNccPlaces, config->v);
}

void CISPFuseProcDrvWexa::MsFuseScaleNumSet(uint8_t count) {
  blocks::FieldWrite(*regConfig_, fuse::kMsConfig, fuse::kScaleCount, count);
}

void CISPFuseProcDrvWexa::MsFuseLongGainSet(uint16_t g1, uint16_t g2) {
  blocks::RegWrite(*regConfig_, fuse::kMsLongGains, g1);
  blocks::RegWrite(*regConfig_, fuse::kMsLongGains + 4, g2);
}

void CISPFuseProcDrvWexa::MsFuseWeightsSet(uint16_t* first, uint16_t* second) {
  for (uint32_t i = 0; i < 5; ++i) {
    blocks::RegWrite(*regConfig_, fuse::kMsWeights + 8 * i, first[i]);
    blocks::RegWrite(*regConfig_, fuse::kMsWeights + 8 * i + 4, second[i]);
  }
}

void CISPFuseProcDrvWexa::MsFuseMinDenWeightSet(uint16_t w1, uint16_t w2) {
  blocks::RegWrite(*regConfig_, fuse::kMsMinDenWeight1, w1);
  blocks::FieldWrite(*regConfig_, fuse::kMsMinDenWeight2, fuse::kWeight9, w2);
}

void CISPFuseProcDrvWexa::MsFuseCSC1Set(uint32_t* offsets, uint16_t* coefficients) {
  ConverterWrite(*regConfig_, fuse::kMsCsc1Offsets, fuse::kMsCsc1Coefficients, offsets,
                 coefficients);
}

void CISPFuseProcDrvWexa::MsFuseCSC2Set(uint32_t* offsets, uint16_t* coefficients) {
  ConverterWrite(*regConfig_, fuse::kMsCsc2Offsets, fuse::kMsCsc2Coefficients, offsets,
                 coefficients);
}

void CISPFuseProcDrvWexa::MsFuseInvStdScaleMaxSet(sFuseProcInvStd* scales,
                                                  sFuseProcInvStd maximum) {
  for (uint32_t i = 0; i < 5; ++i) {
    blocks::FieldWrite(*regConfig_, fuse::kMsInvStdScales + 4 * i, fuse::kRange13, scales[i].word);
  }
  blocks::FieldWrite(*regConfig_, fuse::kMsInvStdMax, fuse::kRange13, maximum.word);
}

void CISPFuseProcDrvWexa::MsFuseParamPDSet(sFuseProcParamPD* first, sFuseProcParamPD* second) {
  for (uint32_t i = 0; i < 5; ++i) {
    blocks::FieldWrite(*regConfig_, fuse::kMsPd1 + 4 * i, fuse::kParameter20, first->v[i]);
    blocks::FieldWrite(*regConfig_, fuse::kMsPd2 + 4 * i, fuse::kParameter20, second->v[i]);
  }
}

void CISPFuseProcDrvWexa::MsFuseParamNCCSet(sFuseProcParamNCC* ncc, sFuseProcParamNCCMod* mod) {
  for (uint32_t i = 0; i < 5; ++i) {
    blocks::FieldWrite(*regConfig_, fuse::kMsNccParams + 4 * i, fuse::kParameter20, ncc->v[i]);
    blocks::FieldWrite(*regConfig_, fuse::kMsNccMods + 4 * i, fuse::kModifier29, mod->v[i]);
  }
}

void CISPFuseProcDrvWexa::MsFuseRadGainconfig(uint16_t x, uint16_t y, uint8_t value1,
                                              uint8_t value2, uint8_t shift) {
  blocks::RegWrite(*regConfig_, fuse::kMsRadialCentre, CentreWord(x, y));
  blocks::RegWrite(*regConfig_, fuse::kMsRadialValues, uint32_t{value2} << 16 | value1);
  blocks::FieldWrite(*regConfig_, fuse::kMsConfig, fuse::kRadialShift, shift);
}

void CISPFuseProcDrvWexa::MsFuseRadGainMemSet(uint16_t* table) {
  regConfig_->AccessTable(regmap::table::kMsFuseRadialGain, table, kRadialEntries, 0, 0, 1);
}

// ---- The full-resolution stage ----

void CISPFuseProcDrvWexa::FuseBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, fuse::kFuseConfig, bypass);
}

void CISPFuseProcDrvWexa::FuseConfig(sFuseProcFuseConfig* config) {
  PlacesWrite(*regConfig_, fuse::kFuseConfig, kFuseConfigPlaces, config->d);
}

void CISPFuseProcDrvWexa::FuseNCCConfig(sFuseProcFuseNCCConfig* config) {
  PlacesWrite(*regConfig_, fuse::kFuseNcc, kFuseNccPlaces, config->v);
}

void CISPFuseProcDrvWexa::FuseLongGainSet(uint16_t g1, uint16_t g2) {
  blocks::RegWrite(*regConfig_, fuse::kFuseLongGains, g1);
  blocks::RegWrite(*regConfig_, fuse::kFuseLongGains + 4, g2);
}

void CISPFuseProcDrvWexa::FuseWeightsSet(uint16_t w1, uint16_t w2) {
  blocks::RegWrite(*regConfig_, fuse::kFuseWeights, w1);
  blocks::RegWrite(*regConfig_, fuse::kFuseWeights + 4, w2);
}

void CISPFuseProcDrvWexa::FuseMinDenWeightSet(uint16_t w1, uint16_t w2) {
  blocks::RegWrite(*regConfig_, fuse::kFuseMinDenWeight1, w1);
  blocks::FieldWrite(*regConfig_, fuse::kFuseMinDenWeight2, fuse::kWeight9, w2);
}

void CISPFuseProcDrvWexa::FuseOffsetSet(uint32_t o1, uint32_t o2) {
  blocks::FieldWrite(*regConfig_, fuse::kFuseOffsets, fuse::kOffset17, o1);
  blocks::FieldWrite(*regConfig_, fuse::kFuseOffsets + 4, fuse::kOffset17, o2);
}

void CISPFuseProcDrvWexa::FuseInvStdMemSet(sFuseProcInvStd* table) {
  uint32_t words[kNoiseLevels];
  for (uint32_t i = 0; i < kNoiseLevels; ++i) {
    words[i] = table[i].word;
  }
  regConfig_->AccessTable(regmap::table::kFuseInverseNoise, words, kNoiseLevels, 0, 0, 1);
}

void CISPFuseProcDrvWexa::FuseInvStdMaxSet(sFuseProcInvStd maximum) {
  blocks::FieldWrite(*regConfig_, fuse::kFuseInvStdMax, fuse::kRange13, maximum.word);
}

void CISPFuseProcDrvWexa::FuseParamPDSet(sFuseProcParamPD* first, sFuseProcParamPD* second) {
  blocks::FieldWrite(*regConfig_, fuse::kFusePd, fuse::kParameter20, first->v[0]);
  blocks::FieldWrite(*regConfig_, fuse::kFusePd + 4, fuse::kParameter20, second->v[0]);
}

void CISPFuseProcDrvWexa::FuseParamNCCSet(sFuseProcParamNCC* ncc, sFuseProcParamNCCMod* mod) {
  blocks::FieldWrite(*regConfig_, fuse::kFuseNccParam, fuse::kParameter20, ncc->v[0]);
  blocks::FieldWrite(*regConfig_, fuse::kFuseNccMod, fuse::kModifier29, mod->v[0]);
}

void CISPFuseProcDrvWexa::FuseRadGainconfig(uint16_t x, uint16_t y, uint8_t value1, uint8_t value2,
                                            uint8_t shift) {
  blocks::RegWrite(*regConfig_, fuse::kFuseRadialCentre, CentreWord(x, y));
  blocks::RegWrite(*regConfig_, fuse::kFuseRadialValues, uint32_t{value2} << 16 | value1);
  blocks::FieldWrite(*regConfig_, fuse::kFuseConfig, fuse::kRadialShift, shift);
}

void CISPFuseProcDrvWexa::FuseRadGainMemSet(uint16_t* table) {
  regConfig_->AccessTable(regmap::table::kFuseRadialGain, table, kRadialEntries, 0, 0, 1);
}

// ---- The SBS stage ----

void CISPFuseProcDrvWexa::SBSBypass(bool bypass) {
  blocks::BypassWrite(*regConfig_, fuse::kSbs, bypass);
}

void CISPFuseProcDrvWexa::SBSAIThreshSet(uint16_t t1, uint16_t t2, uint16_t t3) {
  blocks::RegWrite(*regConfig_, fuse::kSbsThresholds, uint32_t{t2} << 16 | t1);
  blocks::FieldWrite(*regConfig_, fuse::kSbsThreshold3, fuse::kLow16, t3);
}

void CISPFuseProcDrvWexa::SBSAICoeffSet(uint8_t* coefficients) {
  for (uint32_t k = 0; k < 4; ++k) {
    blocks::RegWrite(*regConfig_, fuse::kSbsCoefficients + 4 * k,
                     fuse::kCoefficient6(coefficients[k]));
  }
}

void CISPFuseProcDrvWexa::SBSAINormMemSet(uint32_t* table) {
  regConfig_->AccessTable(regmap::table::kSbsAiNormalisation, table, kNormalisationEntries, 0, 0,
                          1);
}

}  // namespace irisk
