#include "irisk/drivers/nvm/CNVMParserAPSCal.h"

#include <cstdint>
#include <limits>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr const char* kGetAps = "GetAPSCalData";
constexpr const char* kUnsupported = "%s: Unsupport project 0x%02x";

// The modules of each side of a pair, whose stabiliser interaction goes to that side's set.
constexpr uint16_t kWideProjects[] = {0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x58};
constexpr uint16_t kTeleProjects[] = {0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F};

template <size_t kCount>
bool Holds(const uint16_t (&list)[kCount], uint16_t value) {
  for (uint16_t entry : list) {
    if (entry == value) {
      return true;
    }
  }
  return false;
}

constexpr sApsInteractionAt kKq9xInteraction = {163, 166, 169};
constexpr sApsInteractionAt kWIV0Interaction = {157, 160, 163};
constexpr sApsInteractionAt kH2V20Interaction = {176, 179, 182};

// Highest bytes of each layout.
constexpr uint32_t kKq9xSize = 305;
constexpr uint32_t kKq9xV2Size = 319;
constexpr uint32_t kWIV0Size = 299;
constexpr uint32_t kH2V20Size = 304;
constexpr uint32_t kFormat1Size = 315;
constexpr uint32_t kFormat2Size = 319;
constexpr uint32_t kFormat3Size = 297;
constexpr uint32_t kQCV3Size = 320;

// The V2 additions: the gravity sag and two drive codes.
constexpr uint32_t kV2SagAt = 313;
constexpr uint32_t kV2CodeAt[2] = {315, 317};

constexpr uint16_t kProjectWI = 0x31;
constexpr uint16_t kProjectAR = 0x3C;
constexpr uint16_t kProjectQC = 0x39;
constexpr uint16_t kProjectMO = 0x58;
constexpr uint16_t kProjectH2V20 = 0x3F;
constexpr uint16_t kProjectFormat2 = 0x48;
constexpr uint16_t kProjectFormat3 = 0x49;

/// Controller settings that a layout or a project gives the record; what a row leaves unset the
/// record keeps.
struct sApsSettings {
  static constexpr int32_t kKeep = INT32_MIN;
  static constexpr float kKeepFloat = std::numeric_limits<float>::quiet_NaN();
  int32_t controllerVersion = kKeep;
  int32_t controllerVersionIL = kKeep;
  int32_t controllerVersionInverseDamp = kKeep;
  float apsControllerParam = kKeepFloat;
  float apsControllerParam2 = kKeepFloat;
  float apsControllerParam3 = kKeepFloat;
  float apsControllerParam4 = kKeepFloat;
  float apsLimitRatioA = kKeepFloat;
  float apsLimitRatioB = kKeepFloat;
  float apsGainLow = kKeepFloat;
  float apsGainHigh = kKeepFloat;
  int32_t apsModeFlag1 = kKeep, apsModeFlag2 = kKeep, apsModeFlag3 = kKeep, apsModeFlag4 = kKeep;
  int32_t apsCalFlag1 = kKeep, apsCalFlag3 = kKeep, apsCalFlag4 = kKeep, apsCalFlag5 = kKeep;
  int32_t apsCalFlag7 = kKeep, apsCalFlag8 = kKeep;

  void Apply(sApsCalData* cal) const {
    Set(cal->controllerVersion, controllerVersion);
    Set(cal->controllerVersionIL, controllerVersionIL);
    Set(cal->controllerVersionInverseDamp, controllerVersionInverseDamp);
    Set(cal->apsControllerParam, apsControllerParam);
    Set(cal->apsControllerParam2, apsControllerParam2);
    Set(cal->apsControllerParam3, apsControllerParam3);
    Set(cal->apsControllerParam4, apsControllerParam4);
    Set(cal->apsLimitRatioA, apsLimitRatioA);
    Set(cal->apsLimitRatioB, apsLimitRatioB);
    Set(cal->apsGainLow, apsGainLow);
    Set(cal->apsGainHigh, apsGainHigh);
    Set(cal->apsModeFlag1, apsModeFlag1);
    Set(cal->apsModeFlag2, apsModeFlag2);
    Set(cal->apsModeFlag3, apsModeFlag3);
    Set(cal->apsModeFlag4, apsModeFlag4);
    Set(cal->apsCalFlag1, apsCalFlag1);
    Set(cal->apsCalFlag3, apsCalFlag3);
    Set(cal->apsCalFlag4, apsCalFlag4);
    Set(cal->apsCalFlag5, apsCalFlag5);
    Set(cal->apsCalFlag7, apsCalFlag7);
    Set(cal->apsCalFlag8, apsCalFlag8);
  }

 private:
  template <typename Field>
  static void Set(Field& field, int32_t value) {
    if (value != kKeep) {
      field = static_cast<Field>(value);
    }
  }
  static void Set(float& field, float value) {
    if (value == value) {
      field = value;
    }
  }
};

// What every project of a layout starts from.
constexpr sApsSettings kKq9xDefaults = {.controllerVersionIL = 31,
                                        .apsControllerParam4 = 10.0f,
                                        .apsGainLow = 0.8f,
                                        .apsGainHigh = 1.25f,
                                        .apsModeFlag2 = 0,
                                        .apsModeFlag3 = 1,
                                        .apsModeFlag4 = 1,
                                        .apsCalFlag1 = 1,
                                        .apsCalFlag3 = 1,
                                        .apsCalFlag5 = 0,
                                        .apsCalFlag8 = 0};
constexpr sApsSettings kWIV0Defaults = {.controllerVersionIL = 31,
                                        .apsGainLow = 0.8f,
                                        .apsGainHigh = 1.25f,
                                        .apsModeFlag2 = 0,
                                        .apsCalFlag1 = 1,
                                        .apsCalFlag3 = 1,
                                        .apsCalFlag5 = 0};
constexpr sApsSettings kH2V20Defaults = {.controllerVersion = 31,
                                         .controllerVersionIL = 31,
                                         .controllerVersionInverseDamp = 31,
                                         .apsControllerParam = 0.0f,
                                         .apsControllerParam4 = 0.0f,
                                         .apsGainLow = 0.8f,
                                         .apsGainHigh = 1.2f,
                                         .apsModeFlag1 = 0,
                                         .apsModeFlag2 = 1,
                                         .apsCalFlag1 = 1,
                                         .apsCalFlag3 = 0,
                                         .apsCalFlag4 = 0,
                                         .apsCalFlag5 = 0};
constexpr sApsSettings kFormat2Defaults = {.controllerVersionIL = 31,
                                           .apsControllerParam4 = 10.0f,
                                           .apsModeFlag2 = 0,
                                           .apsModeFlag3 = 1,
                                           .apsModeFlag4 = 1,
                                           .apsCalFlag5 = 0,
                                           .apsCalFlag8 = 0};

// Each project's controller.
constexpr sApsSettings kKq9xWI = {.controllerVersion = 25,
                                  .controllerVersionInverseDamp = 28,
                                  .apsControllerParam = 120.0f,
                                  .apsControllerParam2 = 80.0f,
                                  .apsControllerParam3 = 1.6f,
                                  .apsControllerParam4 = 30.0f,
                                  .apsLimitRatioA = 1.6f,
                                  .apsLimitRatioB = 1.7f,
                                  .apsModeFlag1 = 0,
                                  .apsModeFlag3 = 0,
                                  .apsCalFlag7 = 1,
                                  .apsCalFlag8 = 1};
constexpr sApsSettings kKq9xAR = {.controllerVersionInverseDamp = 26,
                                  .apsControllerParam = 400.0f,
                                  .apsControllerParam2 = 239.0f,
                                  .apsControllerParam3 = 2.16f,
                                  .apsControllerParam4 = 20.0f,
                                  .apsLimitRatioA = 2.2f,
                                  .apsLimitRatioB = 1.0f,
                                  .apsModeFlag1 = 1,
                                  .apsModeFlag3 = 0,
                                  .apsModeFlag4 = 0,
                                  .apsCalFlag7 = 1,
                                  .apsCalFlag8 = 1};
constexpr sApsSettings kKq9xQC = {.controllerVersion = 24,
                                  .controllerVersionInverseDamp = 27,
                                  .apsControllerParam = 120.0f,
                                  .apsControllerParam2 = 110.0f,
                                  .apsControllerParam4 = 10.0f,
                                  .apsLimitRatioA = 1.6f,
                                  .apsLimitRatioB = 1.4f,
                                  .apsModeFlag1 = 0,
                                  .apsCalFlag8 = 1};
constexpr sApsSettings kKq9xOther = {.apsControllerParam4 = 10.0f, .apsCalFlag8 = 0};
constexpr sApsSettings kWIV0WI = {.controllerVersion = 25,
                                  .controllerVersionInverseDamp = 28,
                                  .apsControllerParam = 120.0f,
                                  .apsModeFlag1 = 0};
constexpr sApsSettings kWIV0Every = {.apsControllerParam2 = 80.0f,
                                     .apsControllerParam3 = 1.6f,
                                     .apsControllerParam4 = 30.0f,
                                     .apsCalFlag7 = 1,
                                     .apsCalFlag8 = 1};
constexpr sApsSettings kH2V20Tele = {.controllerVersion = 15,
                                     .controllerVersionIL = 21,
                                     .controllerVersionInverseDamp = 20,
                                     .apsControllerParam = 400.0f,
                                     .apsControllerParam4 = 10.0f,
                                     .apsLimitRatioA = 2.0f,
                                     .apsLimitRatioB = 1.0f,
                                     .apsGainHigh = 1.25f,
                                     .apsModeFlag1 = 1,
                                     .apsCalFlag3 = 1,
                                     .apsCalFlag4 = 1};
constexpr sApsSettings kFormat1 = {.controllerVersion = 25,
                                   .controllerVersionIL = 31,
                                   .controllerVersionInverseDamp = 28,
                                   .apsControllerParam = 120.0f,
                                   .apsControllerParam2 = 80.0f,
                                   .apsControllerParam3 = 1.6f,
                                   .apsControllerParam4 = 30.0f,
                                   .apsLimitRatioA = 1.5f,
                                   .apsLimitRatioB = 1.9f,
                                   .apsModeFlag1 = 0,
                                   .apsModeFlag2 = 0,
                                   .apsModeFlag3 = 1,
                                   .apsModeFlag4 = 1,
                                   .apsCalFlag7 = 1,
                                   .apsCalFlag8 = 1};
constexpr sApsSettings kFormat2Project = {.controllerVersion = 29,
                                          .controllerVersionInverseDamp = 26,
                                          .apsControllerParam = 400.0f,
                                          .apsControllerParam2 = 239.0f,
                                          .apsControllerParam3 = 2.4f,
                                          .apsControllerParam4 = 20.0f,
                                          .apsLimitRatioA = 2.2f,
                                          .apsLimitRatioB = 1.0f,
                                          .apsModeFlag1 = 1,
                                          .apsCalFlag7 = 1,
                                          .apsCalFlag8 = 1};
constexpr sApsSettings kFormat3Defaults = {.controllerVersionIL = 31,
                                           .apsControllerParam4 = 10.0f,
                                           .apsGainLow = 0.8f,
                                           .apsGainHigh = 1.25f,
                                           .apsModeFlag2 = 0,
                                           .apsModeFlag3 = 1,
                                           .apsModeFlag4 = 1,
                                           .apsCalFlag1 = 1,
                                           .apsCalFlag3 = 1,
                                           .apsCalFlag5 = 0,
                                           .apsCalFlag8 = 0};
constexpr sApsSettings kFormat3Project = {.controllerVersion = 30,
                                          .controllerVersionInverseDamp = 27,
                                          .apsControllerParam = 20.0f,
                                          .apsControllerParam2 = 80.0f,
                                          .apsLimitRatioA = 1.8f,
                                          .apsLimitRatioB = 1.0f,
                                          .apsModeFlag1 = 0,
                                          .apsModeFlag3 = 1,
                                          .apsModeFlag4 = 0};

}  // namespace

CNVMParserAPSComCalLayout::CNVMParserAPSComCalLayout(const char* name, vrm::CObject* owner,
                                                     const void* data, uint32_t size)
    : CNVMParserAPSComCalBase(name, owner, data, size),
      // The owner is the whole-image parser that made this one through the registry.
      owner_(static_cast<CNVMParserBase*>(owner)) {}

float CNVMParserAPSComCalLayout::Float16At(uint32_t at) const { return LoadFloat16(Section(), at); }

uint16_t CNVMParserAPSComCalLayout::U16At(uint32_t at) const { return Section().U16(at); }

void CNVMParserAPSComCalLayout::Identity(sApsCalData* cal) {
  if (owner_ == nullptr) {
    return;
  }
  cal->cameraVersion = owner_->GetBuildInfoProjectVersion();
  build_ = owner_->GetBuildInfoCameraBuild();
  cal->cameraBuild = build_;
  project_ = owner_->GetBuildInfoCameraProject();
  cal->cameraModule = static_cast<uint8_t>(project_);
  cal->integratorPlantCode = owner_->GetBuildInfoIntegratorPlantCode();
  cal->cameraConfig = owner_->GetBuildInfoConfigNumber();
}

void CNVMParserAPSComCalLayout::Kq9xDefaults(sApsCalData* cal, uint8_t revisionByte3) {
  kKq9xDefaults.Apply(cal);
  cal->EFL_Temp_Delta_Offset = 0.0f;
  cal->apsCalByte3 = revisionByte3;
}

bool CNVMParserAPSComCalLayout::Kq9xProjectDefaults(sApsCalData* cal) {
  // Builds from 0x40 on changed the controller of two modules, and 0x50 the WI module's modes.
  constexpr uint8_t kBuild40 = 0x40;
  constexpr uint8_t kBuild50 = 0x50;
  switch (project_) {
    case kProjectWI:
      kKq9xWI.Apply(cal);
      cal->apsModeFlag4 = build_ >= kBuild50 ? 0 : 1;
      return true;
    case kProjectAR:
      kKq9xAR.Apply(cal);
      cal->controllerVersion = build_ >= kBuild40 ? 23 : 29;
      return true;
    case kProjectQC:
    case kProjectMO:
      kKq9xQC.Apply(cal);
      if (build_ >= kBuild40) {
        cal->apsModeFlag3 = 0;
      }
      return true;
    default:
      kKq9xOther.Apply(cal);
      return false;
  }
}

void CNVMParserAPSComCalLayout::ReportUnsupported(const char* format) {
  VRM_ERROR(format, kGetAps, unsigned{project_});
}

void CNVMParserAPSComCalLayout::DecodeRows(eApsLayout layout, sApsCalData* cal, float gain) {
  ApsLayoutDecode(layout, eApsRowsCommon, Section(), gain, cal);
}

void CNVMParserAPSComCalLayout::ViscoElastic(eApsLayout layout, sApsCalData* cal, float gain) {
  const uint8_t valid = ApsLayoutViscoElasticTemperature(layout, Section()) > 0.0f ? 1 : 0;
  cal->veModelValid = valid;
  cal->veResFreqValid = valid;
  cal->veTempValid = valid;
  if (valid != 0) {
    ApsLayoutDecode(layout, eApsRowsViscoElastic, Section(), gain, cal);
  }
}

void CNVMParserAPSComCalLayout::Interaction(const sApsInteractionAt& at, sApsCalData* cal) {
  if (Holds(kWideProjects, project_)) {
    ApsInteractionDecode(at, eApsInteractionWide, Section(), cal);
  } else if (Holds(kTeleProjects, project_)) {
    ApsInteractionDecode(at, eApsInteractionTele, Section(), cal);
  } else {
    VRM_ERROR("%s: Module not WIDE nor TELE 0x%02x", kGetAps, unsigned{project_});
  }
}

void CNVMParserAPSComCalLayout::Peaks(sApsCalData* cal) {
  // Without a colour-and-focus section the owner writes nothing: the peaks stay 0.
  uint16_t peaks[3] = {0, 0, 0};
  if (owner_ != nullptr) {
    owner_->GetAFPeakLimits(&peaks[0], &peaks[1], &peaks[2]);
  }
  cal->infdPeak = peaks[0];
  cal->mcupPeak = peaks[1];
  cal->afPeakAux = peaks[2];
}

void CNVMParserAPSComCalLayout::FixedChartValues(sApsCalData* cal) {
  // The chart distances of the bracket, in mm; the fourth slot repeats the 1000 mm chart.
  cal->apsFixedLimit0 = 400.0f;
  cal->apsFixedLimit1 = 700.0f;
  cal->apsFixedLimit2 = 1000.0f;
  cal->apsFixedLimit3 = 1000.0f;
  cal->apsFixedLimit4 = 2000.0f;
  cal->apsCalFlag2 = 1;
}

void CNVMParserAPSComCalLayout::FixedValues(sApsCalData* cal) {
  FixedChartValues(cal);
  cal->apsQScale = 1.0f;
  cal->apsCalFlag4 = 1;
}

void CNVMParserAPSComCalLayout::DecodeKq9x(sApsCalData* cal, bool v2) {
  Identity(cal);
  Kq9xDefaults(cal, Section().U8(3));
  if (!Kq9xProjectDefaults(cal)) {
    ReportUnsupported(kUnsupported);
  }
  DecodeRows(eApsLayoutKq9x, cal);
  Interaction(kKq9xInteraction, cal);
  Peaks(cal);
  FixedValues(cal);
  ViscoElastic(eApsLayoutKq9x, cal);
  if (v2) {
    V2Additions(cal);
  }
}

void CNVMParserAPSComCalLayout::V2Additions(sApsCalData* cal) {
  cal->vcmSagUm = Float16At(kV2SagAt);
  cal->apsAuxCode1 = U16At(kV2CodeAt[0]);
  cal->apsAuxCode2 = U16At(kV2CodeAt[1]);
  cal->apsAuxCodesDefault = 1;
}

// The common class and its integrators.

CNVMParserAPSComCal_H4_Kq9xBase::CNVMParserAPSComCal_H4_Kq9xBase(const char* name,
                                                                 vrm::CObject* owner,
                                                                 const void* data, uint32_t size)
    : CNVMParserAPSComCalLayout(name, owner, data, size) {
  vrm::CLogger::Print("%s pAPSCommonCal = %p version = Kq9xBase\n",
                      "CNVMParserAPSComCal_H4_Kq9xBase", data);
}

int CNVMParserAPSComCal_H4_Kq9xBase::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  DecodeKq9x(cal, false);
  return 0;
}

template <uint16_t kSagAt, bool kSingle>
int CNVMParserAPSKq9xIntegrator<kSagAt, kSingle>::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserAPSComCal_H4_Kq9xBase::GetAPSCalData(cal);
  if (result == 0 && kSagAt != 0) {
    cal->vcmSagUm = this->Float16At(kSagAt);
  }
  return result;
}

template class CNVMParserAPSKq9xIntegrator<0, false>;
template class CNVMParserAPSKq9xIntegrator<313, false>;
template class CNVMParserAPSKq9xIntegrator<316, true>;

vrm::CObject* CNVMParserAPSComCal_H4_Kq9xBaseV2::Create(const char* name, vrm::CObject* owner,
                                                        const void* data, uint32_t size) {
  return Make<CNVMParserAPSComCal_H4_Kq9xBaseV2>(name, owner, data, size, kKq9xV2Size,
                                                 "%s pAPSCommonCal = %p version = Kq9xBaseV2\n",
                                                 "CNVMParserAPSComCal_H4_Kq9xBaseV2");
}

int CNVMParserAPSComCal_H4_Kq9xBaseV2::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  DecodeKq9x(cal, true);
  return 0;
}

vrm::CObject* CNVMParserAPSComCal_WI_V0::Create(const char* name, vrm::CObject* owner,
                                                const void* data, uint32_t size) {
  return Make<CNVMParserAPSComCal_WI_V0>(
      name, owner, data, size, kWIV0Size,
      "%s pAPSCommonCal = %p version = 0x%x, NOTE based on Kq9xBase\n",
      "CNVMParserAPSComCal_WI_V0");
}

int CNVMParserAPSComCal_WI_V0::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  Identity(cal);
  kWIV0Defaults.Apply(cal);
  cal->EFL_Temp_Delta_Offset = 0.0f;
  cal->apsCalByte3 = Section().U8(3);
  if (Project() == kProjectWI) {
    kWIV0WI.Apply(cal);
  } else {
    ReportUnsupported(kUnsupported);
  }
  kWIV0Every.Apply(cal);
  DecodeRows(eApsLayoutWIV0, cal);
  Interaction(kWIV0Interaction, cal);
  Peaks(cal);
  FixedValues(cal);
  ViscoElastic(eApsLayoutWIV0, cal);
  return 0;
}

// The H2V20 layout.

vrm::CObject* CNVMParserAPSComCal_H2V20::Create(const char* name, vrm::CObject* owner,
                                                const void* data, uint32_t size) {
  return Make<CNVMParserAPSComCal_H2V20>(name, owner, data, size, kH2V20Size,
                                         "%s pAPSCommonCal = %p version = 0x%x\n",
                                         "CNVMParserAPSComCal_H2V20");
}

int CNVMParserAPSComCal_H2V20::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  Identity(cal);
  kH2V20Defaults.Apply(cal);
  cal->EFL_Temp_Delta_Offset = 0.0f;
  cal->veResFreqValid = 0;
  cal->apsRefCode = 0;
  const bool known = Project() == kProjectH2V20;
  if (known) {
    kH2V20Tele.Apply(cal);
  } else {
    ReportUnsupported(kUnsupported);
  }
  cal->apsAuxShort = 0;
  cal->apsAuxWord = 0.0f;
  cal->Cross_AF_emCoupling_C0 = 0.0f;
  cal->Cross_AF_emCoupling_C1 = 0.0f;
  DecodeRows(eApsLayoutH2V20, cal);
  if (known) {
    // The one module of this layout is the tele camera of its pair.
    ApsInteractionDecode(kH2V20Interaction, eApsInteractionTele, Section(), cal);
  }
  Peaks(cal);
  // The flags of the fixed values are this layout's own, set above.
  FixedChartValues(cal);
  ApsLayoutDecode(eApsLayoutH2V20, eApsRowsViscoElastic, Section(), 1.0f, cal);
  cal->veModelValid = 1;
  cal->veTempValid = 1;
  cal->veResFreqValid = 1;
  // A saddle Q between 0.75 and 1.05 scales the module's Q to 0.91.
  constexpr float kTargetQ = 0.91f;
  cal->apsQScale = 1.0f;
  if (known && cal->afResFreqQSaddle > 0.75f && cal->afResFreqQSaddle < 1.05f) {
    cal->apsQScale = kTargetQ / cal->afResFreqQSaddle;
  }
  return 0;
}

// The single calibrations.

vrm::CObject* CNVMParserAPSSingleCal_QC_V3::Create(const char* name, vrm::CObject* owner,
                                                   const void* data, uint32_t size) {
  return Make<CNVMParserAPSSingleCal_QC_V3>(
      name, owner, data, size, kQCV3Size,
      "%s pAPSSingleCal = %p version = 0x%x, NOTE based on Kq9xBase\n",
      "CNVMParserAPSSingleCal_QC_V3");
}

int CNVMParserAPSSingleCal_QC_V3::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  constexpr uint32_t kSagAt = 316;
  constexpr uint32_t kCodeAt = 318;
  DecodeKq9x(cal, true);
  cal->vcmSagUm = Float16At(kSagAt);
  cal->apsAuxCode1 = U16At(kCodeAt);
  cal->apsAuxCode2 = U16At(kCodeAt);
  return 0;
}

vrm::CObject* CNVMParserAPSSingleCal_H4_Format1::Create(const char* name, vrm::CObject* owner,
                                                        const void* data, uint32_t size) {
  return Make<CNVMParserAPSSingleCal_H4_Format1>(name, owner, data, size, kFormat1Size,
                                                 "%s pAPSCommonCal = %p version = Format1\n",
                                                 "CNVMParserAPSSingleCal_H4_Format1");
}

int CNVMParserAPSSingleCal_H4_Format1::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  constexpr uint32_t kEflAt = 15;
  Identity(cal);
  Kq9xDefaults(cal, Section().U8(3));
  // One controller for every module of this format.
  kFormat1.Apply(cal);
  DecodeRows(eApsLayoutKq9x, cal);
  cal->ois_inter_b1 = LoadFloat24(Section(), kKq9xInteraction.b1);
  cal->ois_inter_b2 = LoadFloat24(Section(), kKq9xInteraction.b2);
  // The focal length in mm as Q16.16; out of range saturates.
  const int32_t efl = base::SaturatingCast<int32_t>(LoadFloat32(Section(), kEflAt) * 65536.0f);
  cal->aps_EFL = efl;
  cal->EFL = efl;
  Peaks(cal);
  FixedValues(cal);
  ViscoElastic(eApsLayoutKq9x, cal);
  cal->vcmSagUm = Float16At(kV2SagAt);
  return 0;
}

vrm::CObject* CNVMParserAPSSingleCal_H4_Format2::Create(const char* name, vrm::CObject* owner,
                                                        const void* data, uint32_t size) {
  return Make<CNVMParserAPSSingleCal_H4_Format2>(name, owner, data, size, kFormat2Size,
                                                 "%s pAPSCommonCal = %p version = Format2\n",
                                                 "CNVMParserAPSSingleCal_H4_Format2");
}

int CNVMParserAPSSingleCal_H4_Format2::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  Identity(cal);
  Kq9xDefaults(cal, Section().U8(3));
  kFormat2Defaults.Apply(cal);
  if (Project() == kProjectFormat2) {
    kFormat2Project.Apply(cal);
  } else {
    ReportUnsupported(kUnsupported);
  }
  DecodeRows(eApsLayoutKq9x, cal);
  Interaction(kKq9xInteraction, cal);
  Peaks(cal);
  FixedValues(cal);
  ViscoElastic(eApsLayoutKq9x, cal);
  V2Additions(cal);
  return 0;
}

vrm::CObject* CNVMParserAPSSingleCal_H4_Format3::Create(const char* name, vrm::CObject* owner,
                                                        const void* data, uint32_t size) {
  return Make<CNVMParserAPSSingleCal_H4_Format3>(name, owner, data, size, kFormat3Size,
                                                 "%s pAPSSingleCal = %p version = Format3\n",
                                                 "CNVMParserAPSSingleCal_H4_Format3");
}

void CNVMParserAPSSingleCal_H4_Format3::Info() const {
  InfoPrint("\n");
  InfoPrint("  pAPSSingleCal       %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

int CNVMParserAPSSingleCal_H4_Format3::GetAPSCalData(sApsCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  Identity(cal);
  kFormat3Defaults.Apply(cal);
  cal->EFL_Temp_Delta_Offset = 0.0f;
  cal->apsAuxCodesDefault = 1;
  // The one module of this format reads its position sensor at twice the gain.
  float gain = 1.0f;
  const bool known = Project() == kProjectFormat3;
  if (known) {
    kFormat3Project.Apply(cal);
    vrm::CLogger::Print(
        "%s  TODO: Need to correct the controllerVersionInverseDamp when PT APS Controller is "
        "available; use Kq9x QC for now\n",
        kGetAps);
    const uint8_t flags[4] = {1, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
      cal->apsCalFlags9[i] = flags[i];
    }
    cal->apsCalFlag6 = 1;
    cal->apsAuxCodesDefault = 0;
    gain = 2.0f;
  } else {
    VRM_ERROR("%s: Unsupported project 0x%02x\n", kGetAps, unsigned{Project()});
  }
  // The stabiliser's Z sensing registers.
  constexpr uint32_t kOisZAt[3] = {13, 14, 15};
  cal->oisZCal.oisZValid = 0;
  cal->oisZCal.oisZBias = Section().U8(kOisZAt[0]);
  cal->oisZCal.oisZOffset = Section().U8(kOisZAt[1]);
  cal->oisZCal.oisZGain = Section().U8(kOisZAt[2]);
  DecodeRows(eApsLayoutFormat3, cal, gain);
  cal->alpha_Delta = 0.0f;
  // The divided coefficients packed again into the 24-bit form.
  const float coefficients[4] = {cal->APS_Delta_C0, cal->APS_Delta_C1, cal->APS_Delta_C2,
                                 cal->APS_Delta_C3};
  uint32_t* const packed[4] = {&cal->APS_Delta_C0_f24, &cal->APS_Delta_C1_f24,
                               &cal->APS_Delta_C2_f24, &cal->APS_Delta_C3_f24};
  for (int i = 0; i < 4; ++i) {
    tagRCAM_FLOAT_24 value = {};
    CNVMParserDualCamera::Float32ToFloat24(coefficients[i], &value);
    *packed[i] = uint32_t{value.mantissa} | uint32_t{value.signExponent} << 16;
  }
  Peaks(cal);
  FixedValues(cal);
  ViscoElastic(eApsLayoutFormat3, cal, gain);
  if (known) {
    vrm::CLogger::Print("%s  TODO: move to ExtCal (PT)\n", kGetAps);
    constexpr uint32_t kEflAt = 18;
    constexpr uint32_t kSecondEflAt = 32;
    constexpr uint32_t kTempAAt = 22;
    constexpr uint32_t kTempBAt = 36;
    const float efl = LoadFloat32(Section(), kEflAt);
    const int32_t q16 = base::SaturatingCast<int32_t>(efl * 65536.0f);
    cal->aps_EFL = q16;
    cal->EFL = q16;
    // The focal length's change per degree, in µm, between the two calibration temperatures;
    // equal temperatures give an infinity or NaN, stored as it is.
    cal->EFL_Model_Temp_COE = (LoadFloat32(Section(), kSecondEflAt) - efl) * 1000.0f /
                              (Float16At(kTempBAt) - Float16At(kTempAAt));
  }
  return 0;
}

}  // namespace irisk
