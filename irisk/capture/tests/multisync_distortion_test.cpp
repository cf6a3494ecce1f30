// The rear group and the distortion registry: a started camera's calibration handed over, and
// the host's distortion information and data commands answered from the camera's sensor and the
// registry, with the calibration values in millionths and the extrinsics in the host's frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Group = CImageCaptureWexaMultiSyncCams;
using testing::Put;

/// A sensor whose calibration memory holds `cal` and `ext`; a read fails while `fail` is set.
/// With a module image's parser, the sensor answers from the parser instead, as the drivers of
/// sectioned module memories do.
class CCalSensor : public CImageSensorDummy {
 public:
  CCalSensor() : CImageSensorDummy("CalSensor", nullptr) {}
  ~CCalSensor() override { delete parser; }
  int DistCalDataGet(sDistortionCalData* out) override {
    if (parser != nullptr) {
      return parser->GetDistortionCalData(out);
    }
    if (failCal) {
      return 1;
    }
    *out = cal;
    return 0;
  }
  int ExtBaseCalDataGet(sExtBaseCalData* out) override {
    if (parser != nullptr) {
      return parser->GetExtBaseCalData(out);
    }
    if (failExt) {
      return 1;
    }
    *out = ext;
    return 0;
  }
  /// The revision at byte 12, the CRC verdict at 16 and the coefficients from 20.
  int FPDCGet(sCIspCmdChSensorFPDCGet* record) override {
    if (parser == nullptr) {
      return CImageSensorDummy::FPDCGet(record);
    }
    uint32_t revision = 0;
    uint32_t valid = 0;
    uCIspFPDCCoeff coeffs{};
    const int result = parser->GetFPDCCoeffs(&revision, &coeffs, &valid);
    std::memcpy(record->reserved + 12, &revision, sizeof revision);
    std::memcpy(record->reserved + 16, &valid, sizeof valid);
    std::memcpy(record->reserved + 20, &coeffs, sizeof coeffs);
    return result;
  }
  CNVMParserDualCamera* parser = nullptr;
  sDistortionCalData cal = {};
  sExtBaseCalData ext = {};
  bool failCal = false;
  bool failExt = false;
};

class CCalGroup : public Group {
 public:
  CCalGroup()
      : Group("ICWrapperMultiSyncCams", vrm::CRoot::Instance(), 60, 0, 4), bus_("Smb", nullptr) {}
  using Group::BufferProcessor;
  using Group::MasterSet;
  CCalSensor sensors[4];

 protected:
  void InstallDevices() override {
    Group::InstallDevices();
    for (uint64_t camera = 0; camera < 4; ++camera) {
      Core(camera)->AttachDevice(kDeviceI2CController, &bus_);
      Core(camera)->AttachDevice(kDeviceImageSensor, &sensors[camera]);
    }
  }

 private:
  CSMBusControllerDummy bus_;
};

/// A calibration of the newest family: doubles at 4-300 numbered by their offset, focal length
/// 4.25 mm, largest radius 3 mm, pixel pitch 1.22 µm and 2.7 at 1724.
sDistortionCalData NewestCalibration() {
  sDistortionCalData cal =
      testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kPairTable);
  for (uint32_t offset = 52; offset <= 300; offset += 8) {
    Put(&cal, offset, offset / 1000.0);
  }
  Put(&cal, 1724, 2.7);
  return cal;
}

double DoubleAt(const void* record, uint32_t offset) {
  double value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

/// The board number of the next group's rig.
uint32_t rigPlatform = 0;

class GroupDistortion : public ::testing::Test {
 protected:
  void SetUp() override {
    multi_ = CDistMultiDrv::CreateOnce(vrm::CRoot::Instance());
    group_ = std::make_unique<CCalGroup>();
    for (CCalSensor& sensor : group_->sensors) {
      sensor.cal = NewestCalibration();
      sensor.ext.version = 0xC400;
      for (uint32_t i = 0; i < 6; ++i) {
        Put(&sensor.ext, 4 + 4 * i, static_cast<float>(i + 1));
      }
    }
    group_->Run();
  }
  void TearDown() override {
    if (streaming_) {
      group_->Core(0)->CaptureStop(0, 2000);
    }
    group_.reset();
    delete std::exchange(CDistMultiDrv::ms_distMultiDrv, nullptr);
  }

  void Start(uint64_t camera) {
    group_->ChannelStartAsync(camera);
    EXPECT_EQ(group_->WaitForAsyncStartDone(kChannels[camera]), 0);
  }
  sCICCmdDistortionInfo InfoByCommand(uint64_t channel) {
    sCICCmdDistortionInfo info = {};
    EXPECT_EQ(group_->Core(0)->DistortionInfoGet(channel, &info, eICDistCalType{0}), 0);
    return info;
  }

  /// Camera 0 streaming into frame records, as lens 1 of the wide-only pair and of the
  /// tele-wide pair, with both pairs sized.
  void WideCameraWithRecords() {
    ASSERT_EQ(group_->Core(0)->BindBufferPool(0, 0, CImageCaptureCore::kPoolMeta, &metaPool_), 0);
    Start(0);
    ASSERT_EQ(group_->Core(0)->CaptureStart(0), 0);
    streaming_ = true;
    ASSERT_NE(group_->Core(0)->CurrentMetaData(), nullptr);
    for (eLensPair pair : {kLensPairWideOnly, kLensPairTeleWide}) {
      multi_->AddLensPair(pair);
      const sExtBaseCalData pose = testing::PairTableExtrinsics(1, {{1, 2, 3}, {0.5, -0.25, 1}});
      multi_->SetCalibrationData(pair, kDistCamNone, nullptr, &pose);
    }
    for (eDistMultiDrvCam cam : {kDistCamWide, kDistCamNone}) {
      multi_->SetCalibrationData(cam, &group_->sensors[0].cal, nullptr);
      multi_->SetSensorSize(cam, 4032, 3024);
      multi_->SetImageSize(cam, 4032, 3024);
    }
  }
  template <typename T>
  T RecordAt(uint32_t offset) const {
    T value{};
    std::memcpy(&value,
                reinterpret_cast<const uint8_t*>(group_->Core(0)->CurrentMetaData()) + offset,
                sizeof value);
    return value;
  }

  static constexpr uint64_t kChannels[4] = {0, 1, 4, 5};
  static constexpr uint64_t kMetaSizes[1] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[1] = {64};
  vrm::CNativeRig rig_{{.platformId = rigPlatform}};
  vrm::CBufferPoolStatic metaPool_{"Meta", nullptr, 4, 1, kMetaSizes, kAlignments};
  bool streaming_ = false;
  CDistMultiDrv* multi_ = nullptr;
  std::unique_ptr<CCalGroup> group_;
};

TEST(DistortionHostValue, ScalesToMillionthsTowardZeroAndSaturates) {
  struct sCase {
    double value;
    int32_t expected;
  } const kCases[] = {
      {4.25, 4'250'000},
      {-1.5e-6, -1},
      {2147.49, std::numeric_limits<int32_t>::max()},
      {-1e9, std::numeric_limits<int32_t>::min()},
      {std::nan(""), 0},
  };
  for (const sCase& test : kCases) {
    EXPECT_EQ(DistortionHostValue(test.value), test.expected) << test.value;
  }
}

TEST(ExtrinsicToHost, ChangesTheSignsOfTheXAndYTranslationsAndRotationsByVersion) {
  // The double forms: six doubles from 4, or the per-pair table of parameter k of pair p at
  // 4 + 8p + 24k.
  for (uint32_t version : {0x6550U, 0x9010U, 0x9020U, 0xC300U}) {
    sExtBaseCalData ext = {version, {}};
    for (uint32_t i = 0; i < 6; ++i) {
      Put(&ext, 4 + 8 * i, i + 1.0);
    }
    ExtrinsicToHost(&ext);
    const double kExpected[] = {-1, -2, 3, -4, -5, 6};
    for (uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(DoubleAt(&ext, 4 + 8 * i), kExpected[i]) << version << " " << i;
    }
  }
  sExtBaseCalData table = {0x9030, {}};
  for (uint32_t k = 0; k < 6; ++k) {
    for (uint32_t p = 0; p < 3; ++p) {
      Put(&table, 4 + 8 * p + 24 * k, 1.0);
    }
  }
  ExtrinsicToHost(&table);
  for (uint32_t k = 0; k < 6; ++k) {
    for (uint32_t p = 0; p < 3; ++p) {
      const bool flipped = p < 2 && (k == 0 || k == 1 || k == 3 || k == 4);
      EXPECT_EQ(DoubleAt(&table, 4 + 8 * p + 24 * k), flipped ? -1.0 : 1.0) << p << " " << k;
    }
  }
}

TEST_F(GroupDistortion, TheInformationOfTheNewestFamilyIsOneRunOfScaledDoubles) {
  const sCICCmdDistortionInfo info = InfoByCommand(0);
  EXPECT_EQ(info.values[0], 4'250'000);
  EXPECT_EQ(info.values[1], 3'000'000);
  EXPECT_EQ(info.values[2], 12'000) << "centre x 0.012 mm";
  EXPECT_EQ(info.values[6], 2) << "the double at 1724 is not scaled";
  for (uint32_t i = 7; i <= 38; ++i) {
    const uint32_t offset = 52 + 8 * (i - 7);
    EXPECT_EQ(info.values[i], static_cast<int32_t>(DoubleAt(&group_->sensors[0].cal, offset) * 1e6))
        << offset;
  }
}

TEST_F(GroupDistortion, AnotherFamilyFillsFourGroupsAndLeavesTheWordsBetween) {
  sDistortionCalData& cal = group_->sensors[1].cal;
  cal.version = kDistCalVersionFirst;
  for (uint32_t offset = 20; offset <= 292; offset += 8) {
    Put(&cal, offset, offset / 1000.0);
  }
  sCICCmdDistortionInfo info;
  for (int32_t& value : info.values) {
    value = -7;
  }
  group_->GetDistortionInfo(1, &info);
  EXPECT_EQ(info.values[0], 20'000);
  EXPECT_EQ(info.values[5], 60'000);
  EXPECT_EQ(info.values[6], 2);
  const struct {
    uint32_t first, count, from;
  } kGroups[] = {{8, 7, 68}, {16, 7, 124}, {24, 7, 180}, {32, 6, 236}, {38, 1, 284}};
  for (const auto& g : kGroups) {
    for (uint32_t i = 0; i < g.count; ++i) {
      EXPECT_EQ(info.values[g.first + i], static_cast<int32_t>((g.from + 8 * i) * 1000))
          << g.first + i;
    }
  }
  for (uint32_t untouched : {7U, 15U, 23U, 31U}) {
    EXPECT_EQ(info.values[untouched], -7) << "byte " << 4 * untouched;
  }
}

TEST_F(GroupDistortion, AnUnreadableCalibrationOrACameraOutsideTheGroupFillsNothing) {
  group_->sensors[2].failCal = true;
  const sCICCmdDistortionInfo unreadable = InfoByCommand(4);
  for (uint32_t i = 0; i <= 38; ++i) {
    EXPECT_EQ(unreadable.values[i], 0) << i;
  }
  const sCICCmdDistortionInfo outside = InfoByCommand(2);  // the front camera's channel
  for (int32_t value : outside.values) {
    EXPECT_EQ(value, 0);
  }
}

TEST_F(GroupDistortion, StartingACameraHandsItsCalibrationToTheRegistry) {
  EXPECT_EQ(multi_->CalPrimary(0).version, 0u);
  Start(0);
  EXPECT_EQ(multi_->CalPrimary(0).version, kDistCalVersionC306);
  EXPECT_EQ(DoubleAt(&multi_->CalPrimary(0), 4), 4.25);
  // Without any pair the camera's own calibration answers its parameters, but not the overlay.
  sDistortionParams params = {};
  EXPECT_EQ(GetDistortionParamsByCam(multi_, 0, &params, false), 0);
  EXPECT_EQ(GetDistortionParamsByCam(multi_, 0, &params, true), 1);
  EXPECT_EQ(GetDistortionParamsByCam(multi_, 6, &params, false), 1);
  EXPECT_EQ(GetDistortionParamsByCam(multi_, 0, static_cast<sDistortionParams*>(nullptr), false),
            1);
  // The tele camera belongs to no pair and hands nothing over.
  Start(1);
  EXPECT_EQ(multi_->CalPrimary(1).version, 0u);
}

/// The group on a board whose wide camera also forms the wide-only pair.
class GroupDistortionOnBoard7 : public GroupDistortion {
 protected:
  static void SetUpTestSuite() { rigPlatform = 7; }
  static void TearDownTestSuite() { rigPlatform = 0; }
};

TEST_F(GroupDistortionOnBoard7, StartingTheWideCameraAddsTheWideOnlyPairEvenAfterAFailedRead) {
  // A calibration that cannot be read takes the camera's pair away; on this board the started
  // wide camera adds the wide-only pair again and gives it its module's extrinsics.
  group_->sensors[0].failCal = true;
  Start(0);
  EXPECT_EQ(multi_->CalPrimary(0).version, 0u);
  EXPECT_NE(multi_->PairDrvGet(kLensPairWideOnly), nullptr);
  EXPECT_EQ(multi_->PairDrvGet(kLensPairTeleWide), nullptr);
  // Other cameras add no pair.
  Start(2);
  EXPECT_EQ(multi_->PairCount(), 1u);
}

TEST_F(GroupDistortion, TheDataCarriesTheCalibrationTheHostFrameExtrinsicsAndThePairsParameters) {
  // Camera 0 as lens 1 of the wide-only pair, whose extrinsics come from camera 0's module.
  Start(0);
  multi_->AddLensPair(kLensPairWideOnly);
  const sExtBaseCalData pose = testing::PairTableExtrinsics(1, {{1, 2, 3}, {0.5, -0.25, 1}});
  multi_->SetCalibrationData(kLensPairWideOnly, kDistCamNone, nullptr, &pose);
  ASSERT_NE(multi_->PairDrvGet(kLensPairWideOnly), nullptr);
  multi_->SetSensorSize(kDistCamWide, 4032, 3024);
  multi_->SetImageSize(kDistCamWide, 4032, 3024);

  uint8_t calibration[1768];
  uint8_t params[2204] = {};
  uint8_t extrinsics[384];
  sCICCmdDistortionData data = {calibration, params, extrinsics};
  EXPECT_EQ(group_->Core(0)->DistortionDataGet(0, &data, eICDistCalType{0}), 0);
  EXPECT_EQ(std::memcmp(calibration, &group_->sensors[0].cal, sizeof calibration), 0);
  float ext[6];
  std::memcpy(ext, extrinsics + 4, sizeof ext);
  const float kHost[] = {-1, -2, 3, -4, -5, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ext[i], kHost[i]) << i;
  }

  sDistortionParams expected = {};
  ASSERT_EQ(multi_->GetDistortionParams(kLensPairWideOnly, kDistLens1, &expected), 0);
  sDistortionDataParams got;
  std::memcpy(&got, params, sizeof got);
  EXPECT_EQ(got.params.version, expected.version);
  EXPECT_EQ(got.params.centre.x, expected.centre.x);
  EXPECT_EQ(got.params.sensorWidth, expected.sensorWidth);
  sDistStatic stat = {};
  ASSERT_EQ(multi_->StaticByCam(0, &stat, false), 0u);
  ASSERT_EQ(stat.valid, 1);
  float pixelSize = 0;
  std::memcpy(&pixelSize, params + 12, sizeof pixelSize);
  EXPECT_EQ(pixelSize, stat.pixelSizeMm);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(got.extrinsic[i], stat.extrinsic[i / 4][i % 4]) << i;
  }
  // The information reply carries the same static matrix in millionths.
  const sCICCmdDistortionInfo info = InfoByCommand(0);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(info.values[39 + i], DistortionHostValue(stat.extrinsic[i / 4][i % 4])) << i;
  }
}

/// A module's sectioned image, header revision 4 for module 0x31 variant 0: its build
/// information at 0x100, a revision-4 distortion section at 0x200, the extrinsics at 0x340 and the
/// half-precision focus-pixel coefficients at 0x3A0.
std::vector<uint8_t> SectionedModuleImage() {
  std::vector<uint8_t> m(0x400);
  const auto put16 = [&](size_t at, uint16_t v) {
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      m[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  };
  m[2] = 4;
  m[4] = 0x31;
  put16(9, 0x100);
  put16(31, 0x200);
  put16(25, 0x340);
  put16(41, 0x3A0);
  m[0x100] = 21;  // build information revision 21, camera project 0x31
  m[0x102] = 0x31;
  m[0x200] = 4;
  put32(0x200 + 0x0B, 4.25f);  // focal length
  m[0x200 + 0x19] = 0x80;      // optical centre x: 24-bit 1.5
  m[0x200 + 0x1A] = 0x3F;
  put32(0x200 + 0x1E, 0.75f);  // baseCoef[0]
  m[0x340] = 1;
  m[0x340 + 0x0B] = 1;     // model 1: the optical centre's x is mirrored
  m[0x340 + 0x0E] = 0x40;  // pair 0 translation x: 24-bit 2.0
  m[0x3A0] = 2;
  for (int i = 0; i < 20; ++i) {
    put16(0x3A0 + 2 + 2 * i, 0x3C00);  // 1.0
  }
  return m;
}

TEST_F(GroupDistortion, ASectionedModuleImageAnswersTheDistortionAndCoefficientQueries) {
  std::vector<uint8_t> image = SectionedModuleImage();
  CCalSensor& sensor = group_->sensors[0];
  sensor.parser = CNVMParserDualCamera::IsSupported("CalSensorNVMV2", &sensor, image.data(), 0x614,
                                                    0, static_cast<uint32_t>(image.size()));
  ASSERT_NE(sensor.parser, nullptr);
  Start(0);

  uint8_t calibration[1768];
  uint8_t params[2204] = {};
  uint8_t extrinsics[384];
  sCICCmdDistortionData data = {calibration, params, extrinsics};
  EXPECT_EQ(group_->Core(0)->DistortionDataGet(0, &data, eICDistCalType{0}), 0);
  sDistortionCalData cal;
  std::memcpy(&cal, calibration, sizeof cal);
  EXPECT_EQ(cal.version, 0xC306u);
  EXPECT_EQ(cal.efl, 4.25);
  EXPECT_EQ(cal.oc_X, -1.5);
  EXPECT_EQ(cal.baseCoef[0], 0.75);
  EXPECT_EQ(cal.outputWidth[1], 1152);
  EXPECT_EQ(cal.pixSize_um, static_cast<double>(1.7f));
  uint32_t extVersion = 0;
  std::memcpy(&extVersion, extrinsics, sizeof extVersion);
  EXPECT_EQ(extVersion, 0x9030u);
  // Model 1 mirrors the module's x to -2.0, and the host's frame mirrors it back.
  EXPECT_EQ(DoubleAt(extrinsics, 4), 2.0);

  sCIspCmdChSensorFPDCGet fpdc{};
  EXPECT_EQ(group_->Core(0)->SensorFPDCGet(0, &fpdc), 0);
  uint32_t revision = 0;
  uint16_t descriptor = 0;
  float first = 0;
  std::memcpy(&revision, fpdc.reserved + 12, sizeof revision);
  std::memcpy(&descriptor, fpdc.reserved + 20, sizeof descriptor);
  std::memcpy(&first, fpdc.reserved + 24, sizeof first);
  EXPECT_EQ(revision, 2u);
  EXPECT_EQ(descriptor, 0x0414);
  EXPECT_EQ(first, 1.0f);
}

TEST_F(GroupDistortion, UnreadableRecordsReachTheHostCleared) {
  Start(1);
  group_->sensors[1].failCal = true;
  group_->sensors[1].failExt = true;
  uint8_t calibration[1768];
  uint8_t params[2204] = {};
  uint8_t extrinsics[384];
  std::memset(calibration, 0x5A, sizeof calibration);
  std::memset(extrinsics, 0x5A, sizeof extrinsics);
  sCICCmdDistortionData data = {calibration, params, extrinsics};
  group_->GetDistortionData(1, &data);
  for (uint8_t byte : calibration) {
    ASSERT_EQ(byte, 0);
  }
  for (uint8_t byte : extrinsics) {
    ASSERT_EQ(byte, 0);
  }
  uint32_t version = 1;
  std::memcpy(&version, params, sizeof version);
  EXPECT_EQ(version, 0u) << "the tele camera is in no pair";
}

TEST_F(GroupDistortion, AConfigurationGivesThePairTheSensorSizeOfTheSelectedMode) {
  Start(0);
  multi_->AddLensPair(kLensPairWideOnly);
  sDistortion d = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_EQ(d.sensorWidth, 0u);
  const sCImageSensorConfig* mode = group_->sensors[0].ConfigGet(1);
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(group_->Core(0)->ConfigurationSet(0, 1, true), 0);
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_EQ(d.sensorWidth, mode->width);
  EXPECT_EQ(d.sensorHeight, mode->height);
}

TEST_F(GroupDistortion, APrincipalOffsetInputReachesTheLensOfItsChannelInItsPair) {
  Start(0);
  multi_->AddLensPair(kLensPairWideOnly);
  multi_->SetSensorSize(kDistCamWide, 4032, 3024);
  multi_->SetImageSize(kDistCamWide, 4032, 3024);
  struct sInput {
    uint8_t bytes[40];
  };
  auto input = [](double x, double y, double scale, uint16_t frame, uint32_t channel,
                  uint32_t pair) {
    sInput in = {};
    Put(&in, 0, x);
    Put(&in, 8, y);
    Put(&in, 16, scale);
    Put(&in, 24, frame);
    Put(&in, 32, channel);
    Put(&in, 36, pair);
    return in;
  };
  sInput in = input(1.5, -2.25, 1.02, 77, 0, kLensPairWideOnly);
  group_->BufferProcessor(9, 0, nullptr, sizeof in, &in);
  sDistortion d = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_EQ(d.principalOffset.x, 1.5f);
  EXPECT_EQ(d.principalOffset.y, -2.25f);
  EXPECT_EQ(d.pflScale, 1.02f);
  EXPECT_EQ(d.frameValue, 77);
  // A pair beyond the table and a short payload change nothing; input 10 is the same input.
  sInput beyond = input(9, 9, 2, 1, 0, 3);
  group_->BufferProcessor(10, 0, nullptr, sizeof beyond, &beyond);
  sInput other = input(4, 5, 1.5, 2, 0, kLensPairWideOnly);
  group_->BufferProcessor(10, 0, nullptr, 39, &other);
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_EQ(d.principalOffset.x, 1.5f);
  group_->BufferProcessor(12 + 10, 0, nullptr, sizeof other, &other);
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_EQ(d.principalOffset.x, 4.0f);
  EXPECT_EQ(d.frameValue, 2);
}

// At start of frame the wide camera's record takes its own lens model at the record's places;
// a camera without a focus device shows no posture shift, its centres carrying it instead.
TEST_F(GroupDistortion, AtStartOfFrameTheWideCamerasRecordTakesItsLensModel) {
  WideCameraWithRecords();
  struct {
    uint8_t bytes[40];
  } in = {};
  Put(&in, 0, 1.5);
  Put(&in, 8, -2.25);
  Put(&in, 16, 1.02);
  Put(&in, 24, uint16_t{77});
  Put(&in, 36, uint32_t{kLensPairWideOnly});
  group_->BufferProcessor(9, 0, nullptr, sizeof in, &in);
  group_->Core(0)->keptCrop = {10, 20, 300, 400};
  group_->DistortionMetaUpdate(0);

  sDistortion d = {};
  ASSERT_EQ(GetDistortionParamsByCam(multi_, 0, &d), 0);
  EXPECT_FLOAT_EQ(RecordAt<float>(8212), 0.00122F);                 // the pixel size in mm
  EXPECT_NEAR(RecordAt<float>(8300), 4.25 / 0.00122 * 1.02, 0.05);  // focal length, pixels
  EXPECT_EQ(RecordAt<float>(8300), d.focalPx);
  EXPECT_EQ(RecordAt<uint16_t>(8224), 77);
  EXPECT_EQ(RecordAt<float>(8288), 1.5F);
  EXPECT_EQ(RecordAt<float>(8292), -2.25F);
  EXPECT_EQ(RecordAt<float>(8296), 1.02F);
  EXPECT_EQ(RecordAt<float>(8196), d.centreCorr.x);
  EXPECT_EQ(RecordAt<float>(8200), d.centreCorr.y);
  EXPECT_EQ(RecordAt<float>(8216), d.scale);
  EXPECT_EQ(RecordAt<float>(8232), 0.0F);
  EXPECT_EQ(RecordAt<float>(8236), 0.0F);
  EXPECT_EQ(RecordAt<float>(8240), d.centreAdj.x + d.postureShift.x);
  EXPECT_EQ(RecordAt<float>(8244), d.centreAdj.y + d.postureShift.y);
  EXPECT_EQ(RecordAt<float>(8204), d.centre2Adj.x + d.postureShift.x);
  EXPECT_EQ(RecordAt<float>(8276), d.gravity[0]);
  // The kept crop window reaches the record; with master 0 the wide camera takes no pair's.
  EXPECT_EQ(RecordAt<uint32_t>(8168), 10u);
  EXPECT_EQ(RecordAt<uint32_t>(8180), 400u);
  EXPECT_EQ(RecordAt<uint16_t>(8184 + 4), 0);
  EXPECT_EQ(group_->LastCropPair(), kDistNone);
}

// With the super-wide camera as master, the wide camera's record takes lens 0 of the wide-only
// pair in full: its crop, focus distance and image distance with the rest, and no crop window is
// computed. With the tele camera as master it would take lens 1 of the tele-wide pair, which no
// camera calibrates: the record keeps what it had.
TEST_F(GroupDistortion, TheMasterChoosesThePairLensThatTheWideRecordTakes) {
  WideCameraWithRecords();
  group_->MasterSet(1);
  ASSERT_EQ(group_->Master(), 1);
  group_->DistortionMetaUpdate(4);
  EXPECT_EQ(RecordAt<uint16_t>(8184 + 4), 0);
  group_->MasterSet(2);
  ASSERT_EQ(group_->Master(), 2);
  group_->DistortionMetaUpdate(4);
  sDistortion d = {};
  ASSERT_EQ(multi_->PairDrvGet(kLensPairWideOnly)->GetDistortionParams(kDistLens0, &d), 0);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(RecordAt<uint16_t>(8184 + 2 * i), static_cast<uint16_t>(d.crop[i])) << i;
  }
  EXPECT_NE(RecordAt<uint16_t>(8184 + 4), 0) << "the pair has an output window";
  EXPECT_EQ(RecordAt<float>(8192), d.focusDistPx);
  EXPECT_EQ(RecordAt<int32_t>(8220), d.imageDistScaled);
  EXPECT_EQ(RecordAt<float>(8300), d.focalPx);
  EXPECT_EQ(group_->LastCropPair(), kDistNone);
}

// The published focal length: the lens position's focal length over the pixel size times the
// focal-length scale, else the lens's own.
TEST(DistortionRecord, ThePublishedFocalLengthAndAFixedLensesPostureShift) {
  sDistortion lens = {};
  lens.pixelSizeMm = 0.001F;
  lens.pflScale = 1.02F;
  lens.focalPx = 3333.0F;
  EXPECT_NEAR(DistortionPublishedFocalPx(4.0F, lens), 4080.0F, 0.01F);
  EXPECT_EQ(DistortionPublishedFocalPx(0.0F, lens), 3333.0F);
  lens.pixelSizeMm = 0.0F;
  EXPECT_EQ(DistortionPublishedFocalPx(4.0F, lens), 3333.0F);

  lens.postureShift = {1.5F, -2.0F};
  lens.centreAdj = {100.0F, 200.0F};
  lens.centre2Adj = {110.0F, 210.0F};
  lens.secCentreAdj = {120.0F, 220.0F};
  auto record = std::make_unique<sMetaData>();
  DistortionLensFieldsPublish(lens, 0.0F, false, kDistFieldsSecondary, record.get());
  EXPECT_EQ(record->postureShift[0], 0.0F);
  EXPECT_EQ(record->centreAdj[0], 101.5F);
  EXPECT_EQ(record->centreAdj[1], 198.0F);
  EXPECT_EQ(record->centre2Adj[0], 111.5F);
  EXPECT_EQ(record->secCentreAdj[1], 218.0F);
  DistortionLensFieldsPublish(lens, 0.0F, true, 0, record.get());
  EXPECT_EQ(record->postureShift[1], -2.0F);
  EXPECT_EQ(record->centreAdj[0], 100.0F);
}

}  // namespace
}  // namespace irisk
