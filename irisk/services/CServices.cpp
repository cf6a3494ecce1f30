#include "irisk/services/CServices.h"

#include <iterator>

#include "irisk/services/CClassifierService.h"
#include "irisk/services/CHostMetaDataService.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/services/CPowerControlService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CEnvironment.h"

namespace irisk {
namespace {

constexpr uint32_t kHistoryCapacity = 1024;
constexpr uint32_t kHistoryGuard = 20;
constexpr uint32_t kRoiCapacity = 35;
constexpr uint32_t kRoiGuard = 5;
constexpr uint32_t kDecimationTables = 9;
constexpr uint32_t kDecimationTypes = 26;

// Boards whose cameras 2 and 3, and any past 4, are mounted the other way round.
constexpr uint32_t kTableBoards[] = {80,  81,  82,  83,  144, 145, 146, 160, 161, 162, 164,
                                     167, 168, 169, 170, 172, 173, 175, 194, 195, 243};
constexpr uint32_t kTableOrientation[] = {0, 0, 1, 1, 0};

}  // namespace

CServices::CServices(const char* name, vrm::CObject* parent) : CObject(name, parent) {
  char serviceName[kNameSize];
  motion_ =
      new CMotionService(NameAppend(serviceName, "motion"), this, kHistoryCapacity, kHistoryGuard);
  lens_ = new CLensService(NameAppend(serviceName, "lens"), this, kHistoryCapacity, kHistoryGuard);
  noise_ = new CNoiseModel(NameAppend(serviceName, "NoiseModel"), this, kServiceChannels);
  tuning_ = new CTuningParamService(NameAppend(serviceName, "tuning"), this);
  decimation_ = new CPipelineDecimationService(NameAppend(serviceName, "Decimation"), this,
                                               kDecimationTables, kDecimationTypes);
  hostMetaData_ = new CHostMetaDataService(NameAppend(serviceName, "HostMetaData"), this);
  classifier_ = new CClassifierService(NameAppend(serviceName, "Classifier"), this);
  roi_ = new CROIService(NameAppend(serviceName, "ROI"), this, kRoiCapacity, kRoiGuard);
  // A user may have made the overlay already, on its first touch; the registry then owns that one.
  overlay_ = COverlayService::instance != nullptr
                 ? COverlayService::instance
                 : new COverlayService(NameAppend(serviceName, "OverlayService"), this);
  processingWindow_ =
      new CProcWindowService(NameAppend(serviceName, "ProcWin"), this, kServiceChannels);
  power_ = new CPowerControlServiceWexa(NameAppend(serviceName, "ProcPower"), this);
}

CServices::~CServices() {
  delete power_;
  delete processingWindow_;
  delete classifier_;
  delete hostMetaData_;
  delete decimation_;
  delete tuning_;
  delete noise_;
  delete lens_;
  delete motion_;
  delete roi_;
  delete overlay_;
}

uint32_t CServices::CameraOrientationOnBoard(uint32_t board, uint32_t channel) {
  for (uint32_t tableBoard : kTableBoards) {
    if (tableBoard == board) {
      return channel < std::size(kTableOrientation) ? kTableOrientation[channel] : 1;
    }
  }
  return channel == 0 ? 0 : 1;
}

uint32_t CServices::GetCameraOrientationByChannelId(uint32_t channel) {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return CameraOrientationOnBoard(environment != nullptr ? environment->PlatformId() : 0, channel);
}

}  // namespace irisk
