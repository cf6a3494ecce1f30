// A capture core's discovery walks over probe tables of test probes, the sensor's replacement by
// the placeholder or a fake sensor through the sensor-install command, and the debug agent's
// special functions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureMultiCamWrapper.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kPriority = 60;

/// A bus whose controller reports that it cannot be used.
class CDeadBus : public CSMBusControllerDummy {
 public:
  CDeadBus() : CSMBusControllerDummy("DeadBus", nullptr) {}
  bool SmbHwOK() const override { return false; }
};

/// A sensor that keeps the agile frequencies it is given.
class CAgileSensor : public CImageSensorDummy {
 public:
  using CImageSensorDummy::CImageSensorDummy;
  int CurrAgileFreqArraySet(uint32_t index, uint32_t* array, uint32_t count) override {
    agileIndex = index;
    agile.assign(array, array + count);
    return 0;
  }
  uint32_t agileIndex = 0xFFFF;
  std::vector<uint32_t> agile;
};

/// What the probes of the test table saw.
struct sProbeLog {
  std::vector<uint32_t> tried;
  int answering = -1;  // the entry that finds a sensor
  uint32_t selector = 0;
  uint64_t record = 0;  // the module record's address
};
sProbeLog probeLog;
CImageSensorDummy* probeSensor = nullptr;

template <uint32_t kEntry>
CImageSensor* Probe(CSMBusController*, const char*, vrm::CObject*, uint64_t record, uint8_t,
                    uint32_t selector) {
  probeLog.tried.push_back(kEntry);
  probeLog.selector = selector;
  probeLog.record = record;
  return static_cast<int>(kEntry) == probeLog.answering ? probeSensor : nullptr;
}

constexpr sSensorProbe kThreeProbes[] = {
    {&Probe<0>, nullptr}, {&Probe<1>, nullptr}, {&Probe<2>, nullptr}, {nullptr, nullptr}};
constexpr sSensorProbe kNoProbes[] = {{nullptr, nullptr}};

class CTestCore : public CImageCaptureCoreWexa {
 public:
  using CImageCaptureCoreWexa::CImageCaptureCoreWexa;
};

class CTestWrapper : public CImageCaptureMultiCamWrapper {
 public:
  CTestWrapper(CSMBusController* bus, CImageSensor* sensor)
      : CImageCaptureMultiCamWrapper("ICWrapperTest", vrm::CRoot::Instance(), kPriority, 0, 1),
        bus_(bus),
        sensor_(sensor) {}

 protected:
  void InstallDevices() override {
    auto* core = new CTestCore("IC0", this, kPriority, 0, this, false);
    core->AttachDevice(kDeviceI2CController, bus_);
    core->AttachDevice(kDeviceImageSensor, sensor_);
    cores_[0] = core;
  }

 private:
  CSMBusController* bus_;
  CImageSensor* sensor_;
};

class Discovery : public testing::Test {
 protected:
  void Make(CSMBusController* bus) {
    wrapper_ = std::make_unique<CTestWrapper>(bus, &sensor_);
    wrapper_->Run();
    wrapper_->ChannelStartAsync(0);
    EXPECT_EQ(wrapper_->WaitForAsyncStartDone(0), 0);
  }
  void TearDown() override {
    wrapper_.reset();
    probeLog = {};
    probeSensor = nullptr;
  }

  CImageCaptureCore& Core() const { return *wrapper_->Core(0); }

  // Boot argument 3 is channel 0's fake-sensor argument.
  static constexpr uint32_t kFakeArgument = 0xFA4E0003;
  vrm::CNativeRig rig_{{.bootArgs = {0, 0, 0, kFakeArgument}}};
  CSMBusControllerDummy bus_{"SmbDummy", nullptr};
  CAgileSensor sensor_{"Sensor0", nullptr};
  std::unique_ptr<CTestWrapper> wrapper_;
};

TEST_F(Discovery, AWalkStartsWhereTheLastFoundItsDeviceAndWrapsAround) {
  Make(&bus_);
  CImageSensorDummy fake("Fake", nullptr);
  probeSensor = &fake;
  // Nothing answers: from 2, the walk tries 2, 0 and 1, and gives its start back.
  EXPECT_EQ(Core().FakeSensorDiscover(2, "FakeSensor", kThreeProbes, 7), 2u);
  EXPECT_THAT(probeLog.tried, ElementsAre(2u, 0u, 1u));
  EXPECT_EQ(probeLog.selector, 7u);
  // The second entry answers: found from 2 after 2 and 0, and becomes the sensor.
  probeLog.tried.clear();
  probeLog.answering = 1;
  EXPECT_EQ(Core().FakeSensorDiscover(2, "FakeSensor", kThreeProbes, 7), 1u);
  EXPECT_THAT(probeLog.tried, ElementsAre(2u, 0u, 1u));
  EXPECT_EQ(Core().ImageSensorGet(0), &fake);
  // A walk from where it was found tries that entry first.
  probeLog.tried.clear();
  EXPECT_EQ(Core().FakeSensorDiscover(1, "FakeSensor", kThreeProbes, 7), 1u);
  EXPECT_THAT(probeLog.tried, ElementsAre(1u));
  // A table whose first entry is empty is not walked at all.
  probeLog.tried.clear();
  EXPECT_EQ(Core().FakeSensorDiscover(0, "FakeSensor", kNoProbes, 7), 0u);
  EXPECT_TRUE(probeLog.tried.empty());
  Core().AttachDevice(kDeviceImageSensor, &sensor_);
}

TEST_F(Discovery, AFakeSensorProbeSeesAModuleRecordWithTheSelectorAndTheBootArgument) {
  Make(&bus_);
  Core().FakeSensorDiscover(0, "FakeSensor", kThreeProbes, 0x314);
  ASSERT_NE(probeLog.record, 0u);
  // Nine words of module record, the selector and the fake mark first, then the boot argument.
  uint32_t words[10];
  std::memcpy(words, base::ToPointer(probeLog.record), sizeof words);
  EXPECT_THAT(words, ElementsAre(0x314u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, kFakeArgument));
}

TEST_F(Discovery, AnUnusableBusFindsNoSensorAndGivesDefaultTuning) {
  CDeadBus dead;
  Make(&dead);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Core().SensorDiscover(), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IC0: SMB HW not ok!"));
  ASSERT_NE(Core().TuningParameters(), nullptr);
  EXPECT_STREQ(Core().TuningParameters()->Name(), "SensorTuning");
}

TEST_F(Discovery, TheSensorInstallCommandPutsThePlaceholderInAndRefusesARestore) {
  Make(&bus_);
  for (int time = 0; time < 2; ++time) {
    EXPECT_EQ(Core().SensorInstall(0, CImageSensorPlaceholder::kAddress, nullptr), 0);
    ASSERT_NE(Core().ImageSensorGet(0), nullptr);
    EXPECT_STREQ(Core().ImageSensorGet(0)->Name(), CImageSensorDummy::kName);
  }
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Core().SensorInstall(0, 0, nullptr), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("restore sensor back is NOT supported yet"));
  EXPECT_STREQ(Core().ImageSensorGet(0)->Name(), CImageSensorDummy::kName);
  // A sensor object that a command carries is never taken.
  EXPECT_EQ(Core().SensorInstall(0, 5, &sensor_), 1);

  // While the camera captures, the sensor stays.
  ASSERT_EQ(Core().CaptureStart(0), 0);
  EXPECT_EQ(Core().SensorInstall(0, CImageSensorPlaceholder::kAddress, nullptr), 1);
  EXPECT_EQ(Core().CaptureStop(0, 5000), 0);
}

TEST_F(Discovery, AFakeSensorInstallAdoptsThePlaceholderAndFailsWhenItLeavesNoSensor) {
  Make(&bus_);
  ASSERT_EQ(Core().SensorInstall(0, CImageSensorPlaceholder::kAddress, nullptr), 0);
  // Nothing is installed yet: the current sensor, the placeholder, becomes the installed one and
  // the camera keeps a sensor.
  EXPECT_EQ(Core().SensorInstall(0, 5, nullptr), 0);
  ASSERT_NE(Core().ImageSensorGet(0), nullptr);
  EXPECT_STREQ(Core().ImageSensorGet(0)->Name(), CImageSensorDummy::kName);
  // The next selector replaces it by a walk of the fake sensors, none of which answers here: the
  // camera is left without a sensor, and the install fails.
  EXPECT_EQ(Core().SensorInstall(0, 5, nullptr), 1);
  EXPECT_EQ(Core().ImageSensorGet(0), nullptr);
  // With neither an installed nor a current sensor there is nothing to replace or adopt, and the
  // install fails again; a restore still only says that it cannot.
  EXPECT_EQ(Core().SensorInstall(0, 5, nullptr), 1);
  EXPECT_EQ(Core().ImageSensorGet(0), nullptr);
  EXPECT_EQ(Core().SensorInstall(0, 0, nullptr), 0);
  // The placeholder was not deleted, and can be put back.
  EXPECT_EQ(Core().SensorInstall(0, CImageSensorPlaceholder::kAddress, nullptr), 0);
  ASSERT_NE(Core().ImageSensorGet(0), nullptr);
  EXPECT_STREQ(Core().ImageSensorGet(0)->Name(), CImageSensorDummy::kName);
}

TEST_F(Discovery, TheSpecialFunctionsReadCountersSetTheLimitAndSwitchTheDopplerWindow) {
  Make(&bus_);
  CImageCaptureCore& core = Core();
  EXPECT_EQ(core.SpecialFn(0, 0x20170705, 0, 0), 0u) << "no pause yet";
  EXPECT_EQ(core.SpecialFn(253, 9, 0, 0), 0u);
  EXPECT_EQ(core.FrameCountLimit(), 9);

  vrm::CNativeRig::LogTake();
  core.SpecialFn(0, 0x20171013, 0x1234, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IC0: enable doppler window"));
  EXPECT_EQ(core.DopplerWindow() & 0x70000000u, 0u) << "not without the confirmation";
  core.SpecialFn(0, 0x20180118, CImageCaptureCore::kDopplerConfirmation, 77);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IC0: disable doppler window"));
  EXPECT_EQ(core.DopplerWindow() & 0x70000000u, 0x70000000u);
  core.SpecialFn(0, 0x20171013, 0, 0);
  EXPECT_EQ(core.DopplerWindow() & 0x70000000u, 0u);

  // The agile frequencies reach the sensor as the host's command would bring them, on the
  // capture task: the PLL word's low 16 bits, then the two dividers for each of four banks.
  core.SpecialFn(5, 0x12345, 7, 9);
  EXPECT_EQ(sensor_.agileIndex, 0u);
  EXPECT_THAT(sensor_.agile, ElementsAre(0x2345u, 7u, 9u, 7u, 9u, 7u, 9u, 7u, 9u));

  // An injected receiver error is handled on the capture task like a real one.
  core.SpecialFn(0, 0x20170616, 0, 0);
  vrm::os::TaskDelay(2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Got mipiError!"));
}

}  // namespace
}  // namespace irisk
