#include "irisk/drivers/nvm/CNVMParserColorAFCal.h"

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

// The section's fields.
constexpr uint32_t kInfinityAt = 14;
constexpr uint32_t kMacroAt = 16;
constexpr uint32_t kPeakAt[3] = {20, 22, 24};
constexpr uint32_t kResFreqXAt = 56;
constexpr uint32_t kResQXAt = 58;
constexpr uint32_t kResFreqYAt = 60;
constexpr uint32_t kResQYAt = 62;
constexpr uint32_t kSagAt = 64;
constexpr uint32_t kSize = kResQYAt + 2;
constexpr uint32_t kSizeWithSag = kSagAt + 2;

/// Relative drive codes count from the centre of the 11-bit range.
constexpr uint16_t kCentreCode = 1024;

const char* const kIntegratorFormat = "%s pColorAFCal = %p version = 0x%x, NOTE based Kq9xBase\n";

bool RelativeModule(uint16_t project) {
  return project == 0x31 || project == 0x39 || project == 0x3C || project == 0x58;
}

}  // namespace

const sColorAFCalRules CNVMParserColorAFCal_H4_Kq9xBase::kRules = {
    "CNVMParserColorAFCal_H4_Kq9xBase", "%s pColorAFCal = %p version = Kq9xBase\n",
    sColorAFCalRules::eLimitsByModule, false};

#define IRISK_COLOR_AF_RULES(ClassName, format, limits, sag) \
  const sColorAFCalRules ClassName::kRules = {#ClassName, format, sColorAFCalRules::limits, sag}

IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_QC_V2, kIntegratorFormat, eLimitsByModule, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_AR_V1, kIntegratorFormat, eLimitsByModule, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_MO_V1, kIntegratorFormat, eLimitsByModule, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_WI_V2, kIntegratorFormat, eLimitsByModule, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_WI_V3, kIntegratorFormat, eLimitsByModule, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_BR_V1, kIntegratorFormat, eLimitsNone, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_MR_V1, kIntegratorFormat, eLimitsNone, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_MB_V1, kIntegratorFormat, eLimitsNone, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_QC_V1, kIntegratorFormat, eLimitsByModule, true);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_PA_V1, kIntegratorFormat, eLimitsByModule, true);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_H4_Format1, "%s pColorAFCal = %p version = Format1\n",
                     eLimitsAlwaysRelative, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_H4_Format2, "%s pColorAFCal = %p version = Format2\n",
                     eLimitsAlwaysRelative, false);
IRISK_COLOR_AF_RULES(CNVMParserColorAFCal_H4_Format3, "%s pColorAFCal = %p version = Format3\n",
                     eLimitsAlwaysRelative, false);

#undef IRISK_COLOR_AF_RULES

CNVMParserColorAFCalLayout::CNVMParserColorAFCalLayout(const char* name, vrm::CObject* owner,
                                                       const void* data, uint32_t size,
                                                       const sColorAFCalRules& rules)
    : CNVMParserColorAFCalBase(name, owner, data, size),
      // The owner is the whole-image parser that made this one through the registry.
      owner_(static_cast<CNVMParserBase*>(owner)),
      rules_(rules) {}

CNVMParserColorAFCal_H4_Kq9xBase::CNVMParserColorAFCal_H4_Kq9xBase(const char* name,
                                                                   vrm::CObject* owner,
                                                                   const void* data, uint32_t size,
                                                                   const sColorAFCalRules& rules)
    : CNVMParserColorAFCalLayout(name, owner, data, size, rules) {
  vrm::CLogger::Print(kRules.createdFormat, kRules.className, data);
}

bool CNVMParserColorAFCalLayout::Fits(const void* data, uint32_t size,
                                      const sColorAFCalRules& rules) {
  return data != nullptr && size >= (rules.sag ? kSizeWithSag : kSize);
}

void CNVMParserColorAFCalLayout::Info() const {
  InfoPrint("\n");
  if (pSectionData != nullptr) {
    InfoPrint("  pColorAFCal         %p / %3d\n", static_cast<const void*>(pSectionData),
              int{Section().U8(0)});
  }
}

bool CNVMParserColorAFCalLayout::RelativeCodes() {
  if (rules_.limits == sColorAFCalRules::eLimitsAlwaysRelative) {
    return true;
  }
  return owner_ != nullptr && RelativeModule(owner_->GetBuildInfoCameraProject());
}

int CNVMParserColorAFCalLayout::GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  if (owner_ != nullptr && (owner_->GetColorCalOverride(a, b, c, d) & 1) != 0) {
    return 0;
  }
  NVMColourRatios(Section(), a, b, c, d);
  return 0;
}

int CNVMParserColorAFCalLayout::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  uint16_t values[2] = {0, 0};
  if (rules_.limits != sColorAFCalRules::eLimitsNone) {
    const uint16_t offset = RelativeCodes() ? kCentreCode : 0;
    values[0] = static_cast<uint16_t>(Section().U16(kInfinityAt) + offset);
    values[1] = static_cast<uint16_t>(Section().U16(kMacroAt) + offset);
  }
  if (infinity != nullptr) {
    *infinity = values[0];
  }
  if (macro != nullptr) {
    *macro = values[1];
  }
  return 0;
}

int CNVMParserColorAFCalLayout::GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) {
  const bool present = RelativeCodes();
  uint16_t* const outputs[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (outputs[i] != nullptr) {
      *outputs[i] =
          present ? static_cast<uint16_t>(Section().U16(kPeakAt[i]) + kCentreCode) : uint16_t{0};
    }
  }
  return present ? 0 : 1;
}

int CNVMParserColorAFCalLayout::GetOISCalFromColorAFCal(sOisCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  const base::ByteView section = Section();
  cal->apsXResFreq = LoadFloat16(section, kResFreqXAt);
  cal->apsXResQFactor = LoadFloat16(section, kResQXAt);
  cal->apsYResFreq = LoadFloat16(section, kResFreqYAt);
  cal->apsYResQFactor = LoadFloat16(section, kResQYAt);
  return 0;
}

int CNVMParserColorAFCalLayout::GetAPSCalFromColorAFCal(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  // A line through the drive codes and lens positions of four charts (the fourth slot repeats
  // the third chart and is left out); its intercept is the lens position at drive 0, and the sag
  // between face up and face down is twice its distance from the bottom stop's position.
  const float x[4] = {float(cal->apsChartCode0), float(cal->apsChartCode1),
                      float(cal->apsChartCode2), float(cal->apsChartCode4)};
  const float y[4] = {cal->apsChartValue0, cal->apsChartValue1, cal->apsChartValue2,
                      cal->apsChartValue4};
  float sx = 0.0f;
  float sy = 0.0f;
  float sxx = 0.0f;
  float sxy = 0.0f;
  for (int i = 0; i < 4; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const float intercept = (sxx * sy - sx * sxy) / (4.0f * sxx - sx * sx);
  cal->vcmSagUmStereo = 2.0f * (intercept - cal->pAps_B_zPos);
  if (rules_.sag) {
    cal->vcmSagUm = LoadFloat16(Section(), kSagAt);
  }
  GetAFPeakLimits(&cal->infdPeak, &cal->mcupPeak, &cal->afPeakAux);
  return 0;
}

}  // namespace irisk
