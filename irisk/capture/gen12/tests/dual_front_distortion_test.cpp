// The front pair and the distortion registry: camera 0's primary and secondary calibrations and
// the pair's extrinsics handed over when it starts, unless channel 2's tuning turns the ultra-wide
// correction off, and the host's distortion information and data of either camera.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Put;

// Runs camera starts and host distortion commands against the front pair, with sensors whose
// calibration answers are canned and can be told to fail. A camera start pushes sensor data into
// the shared distortion driver, and the host commands then read back from that driver and the
// sensors, so each test starts camera 0 before it queries. Expected values come from the same
// driver or from the fixture's own lens numbers. The pair's entry points are called straight from
// the test, so their effects can be checked as soon as the call returns.
class CCalSensor : public CImageSensorDummy {
 public:
  CCalSensor() : CImageSensorDummy("CalSensor", nullptr) {}
  int DistCalDataGet(sDistortionCalData* out) override {
    *out = cal;
    // The record is filled even on failure, so a caller that ignored the status would still see
    // plausible data.
    return failCal ? 1 : 0;
  }
  int DistCalDataSecondaryGet(sDistortionCalData* out) override {
    *out = secondary;
    return failSecondary ? 1 : 0;
  }
  int ExtBaseCalDataGet(sExtBaseCalData* out) override {
    ++extReads;
    *out = ext;
    // The test sets how many reads fail before they succeed. With 1, the first read compares 1 > 0
    // and fails, the second compares 0 > 0 and succeeds; the count then runs on below zero, which
    // still means success.
    return extFailures-- > 0 ? 1 : 0;
  }
  sDistortionCalData cal = {};
  sDistortionCalData secondary = {};
  sExtBaseCalData ext = {};
  bool failCal = false;
  bool failSecondary = false;
  int extFailures = 0;
  // Counts failed reads too, so a retry shows as a second read.
  int extReads = 0;
};

// Stands in for a channel's tuning set, with the ultra-wide correction switched by the
// constructor's value.
class CTuning : public CSensorTuningParam {
 public:
  explicit CTuning(int enable) : CSensorTuningParam("Tuning", nullptr), enable_(enable) {}
  int EnableUltraWideGDC() override { return enable_; }

 private:
  int enable_;
};

// Makes the start hook and the command handler callable from a test. Its first channel is 2, so
// camera 0 is tuned by the set registered for channel 2.
class CPair : public CImageCaptureWexaDualFront {
 public:
  CPair() : CImageCaptureWexaDualFront("ICWrapperDualFront", vrm::CRoot::Instance(), 60, 2, 2) {}
  using CImageCaptureWexaDualFront::ChannelStarted;
  using CImageCaptureWexaDualFront::CmdProcessor;
};

class FrontDistortion : public ::testing::Test {
 protected:
  void SetUp() override {
    multi_ = CDistMultiDrv::CreateOnce(vrm::CRoot::Instance());
    pair_ = std::make_unique<CPair>();
    pair_->Run();
    testing::sLensSpec secondary;
    // Differs from the default lens's 4.25 mm, so an answer shows which of the two calibrations it
    // came from.
    secondary.focalMm = 4.0;
    for (CCalSensor& sensor : sensors_) {
      sensor.cal = testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kSingle);
      sensor.secondary = testing::Calibration(secondary, testing::eCoefficientPlace::kSingle);
      sensor.ext.version = 0xC400;
      for (uint32_t i = 0; i < 6; ++i) {
        // Six floats, 1 to 6, behind the four-byte version: distinct values make a swapped or
        // negated element show.
        Put(&sensor.ext, 4 + 4 * i, static_cast<float>(i + 1));
      }
    }
    for (uint64_t camera = 0; camera < 2; ++camera) {
      pair_->Camera(camera)->AttachDevice(kDeviceImageSensor, &sensors_[camera]);
    }
  }
  void TearDown() override {
    pair_.reset();
    // Clears the static pointer as it deletes the driver, so that the next test's SetUp does not
    // meet a dangling one. The pair goes first, while the driver still exists.
    delete std::exchange(CDistMultiDrv::ms_distMultiDrv, nullptr);
  }

  /// The host's command as the camera's proxy sends it to the pair.
  template <typename Record>
  int Command(uint64_t code, uint64_t camera, Record* record, uint32_t type) {
    // The channel field carries the camera's index within the pair, 0 or 1, not the channel number
    // 2 or 3.
    sChannelCommand<sICDistortionArgs<Record>> arguments = {
        .channel = camera, .applyNow = 1, .reserved = 0, .args = {record, eICDistCalType{type}}};
    return pair_->CmdProcessor(code, sizeof arguments, 0, &arguments);
  }

  vrm::CNativeRig rig_;
  CDistMultiDrv* multi_ = nullptr;
  // Declared before the pair, which is given their addresses, so they are destroyed after it.
  CCalSensor sensors_[2];
  std::unique_ptr<CPair> pair_;
};

TEST_F(FrontDistortion, CameraZerosStartHandsOverBothCalibrationsAndThePairsExtrinsics) {
  sensors_[0].extFailures = 1;  // one retry is allowed
  pair_->ChannelStarted(0);
  EXPECT_EQ(multi_->CalPrimary(kDistCamRgbSWide).version, kDistCalVersionC306);
  ASSERT_NE(multi_->PairDrvGet(kLensPairWideSWideFrgb), nullptr);
  EXPECT_EQ(sensors_[0].extReads, 2);
  sDistStatic stat = {};
  ASSERT_EQ(multi_->StaticByCam(kDistCamRgbSWide, &stat, false), 0u);
  EXPECT_EQ(stat.valid, 1) << "the extrinsics reached the pair through its lens-0 camera";
  multi_->SetSensorSize(kDistCamRgbSWide, 4032, 3024);
  sDistortion d = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi_, kDistCamRgbSWide, &d), 0);
  // Shows that the secondary calibration was handed over along with the primary.
  EXPECT_EQ(d.hasSecondary, 1);
  // Camera 1 hands nothing over.
  pair_->ChannelStarted(1);
  EXPECT_EQ(sensors_[1].extReads, 0);
}

TEST_F(FrontDistortion, TwoFailedExtrinsicReadsEndTheHandOverAndTuningCanTurnItOff) {
  // Uses up the first read and its retry. The lens pair is still added, but its static data stays
  // invalid.
  sensors_[0].extFailures = 2;
  pair_->ChannelStarted(0);
  ASSERT_NE(multi_->PairDrvGet(kLensPairWideSWideFrgb), nullptr);
  sDistStatic stat = {};
  multi_->StaticByCam(kDistCamRgbSWide, &stat, false);
  EXPECT_EQ(stat.valid, 0);
  // The first start left the pair behind; without removing it, the null check below could not tell
  // whether the second start had added one.
  multi_->RemoveLensPair(kLensPairWideSWideFrgb);

  CTuningParamService service("TuningParamService", nullptr);
  CTuning off(0);
  service.TuningParamRegister(2, &off);
  sensors_[0].extReads = 0;
  pair_->ChannelStarted(0);
  EXPECT_EQ(multi_->PairDrvGet(kLensPairWideSWideFrgb), nullptr);
  EXPECT_EQ(sensors_[0].extReads, 0);
  CTuning on(1);
  service.TuningParamRegister(2, &on);
  pair_->ChannelStarted(0);
  EXPECT_NE(multi_->PairDrvGet(kLensPairWideSWideFrgb), nullptr);
  // The tuning sets are locals of this test, so the registration is dropped before they go.
  service.TuningParamUnregister(2);
}

TEST_F(FrontDistortion, TheInformationOfEitherTypeOrNoneAtAll) {
  pair_->ChannelStarted(0);
  sCICCmdDistortionInfo info = {};
  EXPECT_EQ(Command(CPair::kCmdDistortionInfo, 0, &info, 0), 0);
  // The focal length in millimetres times 1,000,000: the default lens's 4.25 gives 4'250'000.
  EXPECT_EQ(info.values[0], 4'250'000);
  sDistStatic stat = {};
  ASSERT_EQ(multi_->StaticByCam(kDistCamRgbSWide, &stat, false), 0u);
  EXPECT_EQ(info.values[39], DistortionHostValue(stat.extrinsic[0][0]));
  EXPECT_EQ(Command(CPair::kCmdDistortionInfo, 0, &info, 1), 0);
  EXPECT_EQ(info.values[0], 4'000'000) << "the secondary calibration";
  // An unreadable calibration, a bad type or a camera outside the pair: all zero, extrinsics too.
  sensors_[0].failSecondary = true;
  // In turn: the secondary calibration that now fails to read, a type beyond 0 and 1, and a camera
  // index beyond the pair's two.
  for (auto [camera, type] : {std::pair{0U, 1U}, std::pair{0U, 2U}, std::pair{2U, 0U}}) {
    sCICCmdDistortionInfo none;
    // A non-zero fill, so the zeros checked below must have been written by the call.
    std::memset(&none, 0x5A, sizeof none);
    pair_->GetDistortionInfo(camera, &none, type);
    for (int32_t value : none.values) {
      ASSERT_EQ(value, 0) << camera << " " << type;
    }
  }
}

TEST_F(FrontDistortion, TheDataCarriesTheCalibrationTheHostFrameExtrinsicsAndTheParameters) {
  pair_->ChannelStarted(0);
  multi_->SetSensorSize(kDistCamRgbSWide, 4032, 3024);
  uint8_t calibration[1768] = {};
  uint8_t params[2204] = {};
  uint8_t extrinsics[384] = {};
  sCICCmdDistortionData data = {calibration, params, extrinsics};
  EXPECT_EQ(Command(CPair::kCmdDistortionData, 0, &data, 0), 0);
  EXPECT_EQ(std::memcmp(calibration, &sensors_[0].cal, sizeof calibration), 0);
  float ext[6];
  std::memcpy(ext, extrinsics + 4, sizeof ext);
  // The sensor's 1 to 6 with the x and y elements of each triple negated and z kept, which is the
  // change to the host's frame.
  const float kHost[] = {-1, -2, 3, -4, -5, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ext[i], kHost[i]) << i;
  }
  sDistortionParams expected = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi_, kDistCamRgbSWide, &expected, false), 0);
  sDistortionDataParams got;
  std::memcpy(&got, params, sizeof got);
  EXPECT_EQ(got.params.sensorWidth, 4032u);
  // The centre moves into the frame of the selected mode's binning.
  const sCImageSensorConfig* mode = sensors_[0].ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  // Scales the distance from the sensor's middle, not the coordinate itself. With a width of 4032
  // and bin value 1, x = 2116 lies 100 past 2016 and becomes 2066; other bin values leave x as it
  // is.
  auto binned = [](float x, float size, uint8_t bin) {
    return size / 2 + (x - size / 2) / (bin == 1 ? 2.0F : 1.0F);
  };
  EXPECT_EQ(got.params.centre.x, binned(expected.centre.x, 4032, mode->binH));
  EXPECT_EQ(got.params.centre.y, binned(expected.centre.y, 3024, mode->binV));
  EXPECT_EQ(got.params.centre2.x, expected.centre2.x) << "only the centre moves";
  sDistStatic stat = {};
  ASSERT_EQ(multi_->StaticByCam(kDistCamRgbSWide, &stat, false), 0u);
  float pixelSize = 0;
  std::memcpy(&pixelSize, params + 12, sizeof pixelSize);
  EXPECT_EQ(pixelSize, stat.pixelSizeMm);
  EXPECT_EQ(got.extrinsic[3], stat.extrinsic[0][3]);

  // The secondary type answers the secondary calibration and its centres.
  ASSERT_EQ(GetDistortionParamsByCam(multi_, kDistCamRgbSWide, &expected, true), 0);
  EXPECT_EQ(Command(CPair::kCmdDistortionData, 0, &data, 1), 0);
  std::memcpy(&got, params, sizeof got);
  EXPECT_EQ(std::memcmp(calibration, &sensors_[0].secondary, sizeof calibration), 0);
  EXPECT_EQ(got.params.centre.x, binned(expected.centre.x, 4032, mode->binH));
  EXPECT_EQ(got.params.centreCorr.x, expected.centreCorr.x);
}

}  // namespace
}  // namespace irisk
