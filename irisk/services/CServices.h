// Makes every service once, at the controller's common initialisation, and destroys them with the
// controller. Users never go through the registry: each service has a static `instance`, which is
// null while it does not exist, and every user skips its use then.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CLensService;
class CMotionService;
class CNoiseModel;
class CTuningParamService;
class CPipelineDecimationService;
class CHostMetaDataService;
class CClassifierService;
class CROIService;
class CProcWindowService;
class CPowerControlServiceWexa;
class COverlayService;

class CServices : public vrm::CObject {
 public:
  /// Named by the controller as its own name with "Services", under the controller.
  CServices(const char* name, vrm::CObject* parent);
  ~CServices() override;

  /// How the channel's camera is mounted on the board it runs on: 0, or 1 when the horizontal
  /// sense of gravity is reversed.
  static uint32_t GetCameraOrientationByChannelId(uint32_t channel);
  static uint32_t CameraOrientationOnBoard(uint32_t board, uint32_t channel);

 private:
  CLensService* lens_ = nullptr;
  CMotionService* motion_ = nullptr;
  CNoiseModel* noise_ = nullptr;
  CTuningParamService* tuning_ = nullptr;
  CPipelineDecimationService* decimation_ = nullptr;
  CHostMetaDataService* hostMetaData_ = nullptr;
  CClassifierService* classifier_ = nullptr;
  CROIService* roi_ = nullptr;
  CProcWindowService* processingWindow_ = nullptr;
  CPowerControlServiceWexa* power_ = nullptr;
  COverlayService* overlay_ = nullptr;
};

}  // namespace irisk
