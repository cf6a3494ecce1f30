// The dual-camera parser's two records that several families fill in turn: the stabiliser's
// calibration and the focus actuator's. The order of the families matters, since a later one
// completes or corrects what an earlier one wrote.

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Where the focus calibration comes from: the module's single calibration or its bracket
/// calibration (several chart distances).
enum eApsSource : int32_t {
  eApsSourceAutomatic = 0,
  eApsSourceSingle = 1,
  eApsSourceBracket = 2,
};

/// The module whose stabiliser record carries no project flag.
constexpr uint16_t kProjectWithoutOisFlag = 0x49;
/// Without a re-calibration the stabiliser's sensitivities stand as measured.
constexpr float kNoFudgeFactor = -1.0f;

constexpr const char* kGetAps = "GetAPSCalData";

}  // namespace

int CNVMParserDualCamera::GetOISCalData(sOisCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  auto* torvi = Parser<CNVMParserTorviCalBase>(eNVMParserListTorviCal);
  auto* recal = Parser<CNVMParserTorviReCalBase>(eNVMParserListTorviReCal);
  auto* colour = Parser<CNVMParserColorAFCalBase>(eNVMParserListColorAFCal);
  const float fudge = recal != nullptr ? recal->GetFudgeFactor() : kNoFudgeFactor;
  if (torvi != nullptr) {
    torvi->GetOISCalData(cal, fudge);
  }
  if (recal != nullptr) {
    recal->GetOISCalData(cal, torvi);
  }
  if (colour != nullptr) {
    colour->GetOISCalFromColorAFCal(cal);
  }
  cal->oisProjectFlag = GetBuildInfoCameraProject() != kProjectWithoutOisFlag ? 1 : 0;
  return 0;
}

int CNVMParserDualCamera::GetAPSCalData(sApsCalData* cal, eLensApsCalibrationSource source) {
  const auto requested = static_cast<int32_t>(source);
  if (requested > eApsSourceBracket) {
    vrm::CLogger::Print("%s: %s: Unhandled source: %d\n", Name(), kGetAps, requested);
    return 1;
  }
  if (cal == nullptr) {
    return 1;
  }
  int32_t wanted = requested;
  if (requested == eApsSourceAutomatic) {
    wanted = AutomaticApsSource();
  }
  auto* single = Parser<CNVMParserAPSComCalBase>(eNVMParserListAPSSingleCal);
  auto* bracket = Parser<CNVMParserAPSComCalBase>(eNVMParserListAPSComCal);
  CNVMParserAPSComCalBase* chosen = nullptr;
  bool fallback = false;
  if (wanted == eApsSourceSingle) {
    chosen = single;
  } else if (wanted == eApsSourceBracket) {
    chosen = bracket;
  }
  if (chosen == nullptr && requested == eApsSourceAutomatic) {
    chosen = wanted == eApsSourceSingle ? bracket : single;
    fallback = chosen != nullptr;
  }

  int result = 1;
  if (chosen != nullptr) {
    if (chosen->GetAPSCalData(cal) != 0) {
      VRM_ERROR("%s: %s: APSComCal load failed", Name(), kGetAps);
    } else {
      if (fallback) {
        // No line end of its own: the "Loading" line that follows completes it.
        vrm::CLogger::Print("%s: %s: Missing desired APS cal; loaded another instead", Name(),
                            kGetAps);
      }
      vrm::CLogger::Print(
          chosen == single ? "%s: %s: Loading single cal\n" : "%s: %s: Loading bracket cal\n",
          Name(), kGetAps);
      result = 0;
    }
  }
  CompleteApsCalData(cal, chosen != nullptr);
  cal->apsCalSource = wanted;
  FillFieldCurve(cal);
  CorrectOpticalOffset(cal);
  return result;
}

int32_t CNVMParserDualCamera::AutomaticApsSource() {
  const uint16_t project = GetBuildInfoCameraProject();
  const uint8_t build = GetBuildInfoCameraBuild();
  const uint8_t config = GetBuildInfoConfigNumber();
  // Builds from 0x40 on carry the bracket calibration on these modules.
  constexpr uint8_t kBracketBuilds = 0x40;
  switch (project) {
    case 0x31:
      return build >= kBracketBuilds || (build == 0x30 && (config == 1 || config == 2))
                 ? eApsSourceBracket
                 : eApsSourceSingle;
    case 0x39:
    case 0x48:
    case 0x49:
    case 0x4A:
      return eApsSourceSingle;
    case 0x3C:
      return build >= kBracketBuilds ? eApsSourceBracket : eApsSourceSingle;
    default:
      return eApsSourceBracket;
  }
}

void CNVMParserDualCamera::CompleteApsCalData(sApsCalData* cal, bool calibrationChosen) {
  if (auto* oisZ = Parser<CNVMParserOisZCalBase>(eNVMParserListOisZCal); oisZ != nullptr) {
    oisZ->GetOisZCalData(&cal->oisZCal);
  }
  if (auto* torvi = Parser<CNVMParserTorviCalBase>(eNVMParserListTorviCal); torvi != nullptr) {
    torvi->GetAPSCalData(cal);
  }
  if (auto* distortion = Parser<CNVMParserDistCalBase>(eNVMParserListDistCal);
      distortion != nullptr) {
    distortion->GetAPSCalData(cal);
  } else {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion calibration data not available.\n");
  }
  if (auto* overlay = Parser<CNVMParserDistCalBase>(eNVMParserListDistOverlayCal);
      overlay != nullptr) {
    overlay->GetAPSCalDataOL(cal);
  } else {
    vrm::CLogger::Print(
        "Some APS data not updated due to distortion OL calibration data not available.\n");
  }
  if (!calibrationChosen) {
    return;
  }
  if (auto* colour = Parser<CNVMParserColorAFCalBase>(eNVMParserListColorAFCal);
      colour != nullptr) {
    colour->GetAPSCalFromColorAFCal(cal);
  }
  if (auto* extrinsics = Parser<CNVMParserExtCalBase>(eNVMParserListExtCal);
      extrinsics != nullptr) {
    extrinsics->GetAPSCalData(cal);
  }
}

void CNVMParserDualCamera::FillFieldCurve(sApsCalData* cal) {
  if (auto* curve = Parser<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve); curve != nullptr) {
    curve->GetFieldCurveData(&cal->fieldCurve);
    return;
  }
  cal->fieldCurve.valid = 0;
  vrm::CLogger::Print(
      "Some APS data not updated due to Field Curvature calibration data not available.\n");
}

void CNVMParserDualCamera::CorrectOpticalOffset(sApsCalData* cal) {
  // One paired module's optical offset was calibrated at another temperature than its focal
  // length: move it by the mean of the focal length's change between the two references.
  constexpr uint16_t kProject = 0x3F;
  constexpr uint8_t kBuild = 0x40;
  constexpr uint8_t kPairConfig = 0x95;
  if (sections_[eNVMParserListMultiBuildInfo].data == nullptr ||
      GetBuildInfoCameraProject() != kProject || GetBuildInfoCameraBuild() != kBuild ||
      GetMultiBuildInfoConfigNumber() != kPairConfig) {
    return;
  }
  const double modelTemperature = cal->aps_EFL_Model_T;
  const double coefficient = cal->aps_EFL_TempCoef;
  float sum = 0.0f;
  for (double reference : {cal->refTempA, cal->refTempB}) {
    sum = static_cast<float>(double{sum} + (modelTemperature - reference) * coefficient);
  }
  cal->apsOpticalOffset = static_cast<float>(double{cal->apsOpticalOffset} + -0.5 * double{sum});
}

}  // namespace irisk
