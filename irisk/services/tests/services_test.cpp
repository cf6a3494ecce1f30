// The registry: what it makes, how it names it, and the mounting rule of the boards.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
#include "irisk/services/CServices.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Checks the registry that makes the services and publishes each through its class's static
// instance pointer. The registry's name is put before each service's own suffix, and deleting the
// registry must leave the instance pointers null, an overlay service made beforehand included. The
// last test needs no registry, since the mounting rule is a static function of board and channel.
// Because the instance pointers are shared by the whole process, each test must take its registry
// away before the next one starts.
TEST(Services, MakesEachServiceUnderItsNameAndTakesThemAllAway) {
  vrm::CNativeRig rig;
  auto* services = new CServices("ctrlServices", nullptr);
  ASSERT_NE(CMotionService::instance, nullptr);
  EXPECT_STREQ(CMotionService::instance->Name(), "ctrlServicesmotion");
  EXPECT_STREQ(CLensService::instance->Name(), "ctrlServiceslens");
  EXPECT_STREQ(CNoiseModel::instance->Name(), "ctrlServicesNoiseModel");
  EXPECT_STREQ(CTuningParamService::instance->Name(), "ctrlServicestuning");
  EXPECT_STREQ(CPipelineDecimationService::instance->Name(), "ctrlServicesDecimation");
  EXPECT_STREQ(CHostMetaDataService::instance->Name(), "ctrlServicesHostMetaData");
  EXPECT_STREQ(CClassifierService::instance->Name(), "ctrlServicesClassifier");
  EXPECT_STREQ(CPowerControlService::instance->Name(), "ctrlServicesProcPower");
  EXPECT_STREQ(CProcWindowService::instance->Name(), "ctrlServicesProcWin");
  EXPECT_STREQ(CROIService::instance->Name(), "ctrlServicesROI");
  EXPECT_STREQ(COverlayService::instance->Name(), "ctrlServicesOverlayService");
  EXPECT_EQ(CMotionService::instance->Parent(), services);
  EXPECT_EQ(CNoiseModel::instance->SensorNoiseModelGet(5)->sensorId, kNoSensor);
  delete services;
  EXPECT_EQ(CMotionService::instance, nullptr);
  EXPECT_EQ(CLensService::instance, nullptr);
  EXPECT_EQ(CNoiseModel::instance, nullptr);
  EXPECT_EQ(CTuningParamService::instance, nullptr);
  EXPECT_EQ(CPipelineDecimationService::instance, nullptr);
  EXPECT_EQ(CHostMetaDataService::instance, nullptr);
  EXPECT_EQ(CClassifierService::instance, nullptr);
  EXPECT_EQ(CPowerControlService::instance, nullptr);
  EXPECT_EQ(CProcWindowService::instance, nullptr);
  EXPECT_EQ(CROIService::instance, nullptr);
  EXPECT_EQ(COverlayService::instance, nullptr);
}

TEST(Services, AdoptsTheOverlayThatAUserMadeFirst) {
  vrm::CNativeRig rig;
  // Made before any registry exists. The registry must keep this very object, not put a second one
  // in its place.
  COverlayService* early = COverlayService::GetOrCreate();
  auto* services = new CServices("ctrlServices", nullptr);
  EXPECT_EQ(COverlayService::instance, early);
  // The registry destroys the adopted object as well, so early must not be used after this line;
  // the test looks at the instance pointer alone.
  delete services;
  EXPECT_EQ(COverlayService::instance, nullptr) << "and takes it away with the rest";
}

TEST(Services, ALongNameIsCutToThirtyOneCharacters) {
  vrm::CNativeRig rig;
  // This prefix is itself 31 characters long, so nothing of the suffix "Decimation" is left: the
  // service ends up with the bare prefix as its name.
  CServices services("aVeryLongControllerNameServices", nullptr);
  EXPECT_EQ(std::strlen(CPipelineDecimationService::instance->Name()), 31u);
  EXPECT_EQ(std::string(CPipelineDecimationService::instance->Name()),
            std::string("aVeryLongControllerNameServicesDecimation").substr(0, 31));
}

TEST(Services, CamerasAreMountedByTheBoardsRule) {
  // Indexed by channel. The two tables differ at channels 1 and 4, which are 0 on boards 160 and
  // 243 and 1 on boards 6 and 163.
  const uint32_t table[] = {0, 0, 1, 1, 0, 1};
  const uint32_t other[] = {0, 1, 1, 1, 1, 1};
  for (uint32_t channel = 0; channel < 6; ++channel) {
    EXPECT_EQ(CServices::CameraOrientationOnBoard(160, channel), table[channel]);
    EXPECT_EQ(CServices::CameraOrientationOnBoard(243, channel), table[channel]);
    EXPECT_EQ(CServices::CameraOrientationOnBoard(6, channel), other[channel]);
    EXPECT_EQ(CServices::CameraOrientationOnBoard(163, channel), other[channel]);
  }
}

}  // namespace
}  // namespace irisk
