// The IMX405's system-configuration blob from the host (boot argument 17), laid out here as its
// description gives it, in host memory on the simulator. The converted extrinsics are judged by
// a reference worked out with scipy's rotations from the same rule (Rz Ry Rx, transposed, angles
// read back by atan2), the floats by their IEEE encodings.

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "sim/core/ram.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

constexpr uint32_t kBlob = 0x8000'0000;
constexpr uint32_t kColour = 40;
constexpr uint32_t kAuxiliary = 60;
constexpr uint32_t kExtrinsics = 120;
constexpr uint32_t kDistortion = 200;
constexpr uint32_t kPayload = 480;

vrm::sRigOptions WithBlob() {
  vrm::sRigOptions options;
  options.bootArgs.assign(18, 0);
  options.bootArgs[17] = kBlob;
  return options;
}

template <typename T>
T At(const void* record, uint32_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

class Imx405SysCfg : public SmbOnTheModel {
 protected:
  Imx405SysCfg() : SmbOnTheModel(WithBlob()) {
    machine_.bus.Map(host_);
    master_.Attach(0x10, chip_);
    chip_.registers[0x0008] = 2;
    uint8_t* blob = host_.data();
    const uint32_t length = kPayload;
    std::memcpy(blob + 32, &length, sizeof length);
    payload()[2] = 3;
    Offset(18, kColour);
    Offset(20, kAuxiliary);
    Offset(22, kExtrinsics);
    Offset(26, kDistortion);
    // Colour re-calibration: gains 0x0800 and 0x0900, ratio 1.0.
    Put16(kColour + 2, 0x0800);
    Put16(kColour + 4, 0x0900);
    Put16(kColour + 10, 0x3C00);
    payload()[kAuxiliary + 48] = 0x5A;
    // Extrinsics: model 1, translation (1.5, -2, 3), rotation (10, 20, 30) degrees; the second set
    // (0.5, 0.25, -0.125) and (0, 0, 0); focal length 4.25 mm.
    payload()[kExtrinsics + 11] = 1;
    Put24(kExtrinsics + 12, {0, 128, 63});
    Put24(kExtrinsics + 15, {0, 0, 192});
    Put24(kExtrinsics + 18, {0, 128, 64});
    Put24(kExtrinsics + 21, {0, 64, 66});
    Put24(kExtrinsics + 24, {0, 64, 67});
    Put24(kExtrinsics + 27, {0, 224, 67});
    Put24(kExtrinsics + 30, {0, 0, 62});
    Put24(kExtrinsics + 33, {0, 0, 61});
    Put24(kExtrinsics + 36, {0, 0, 188});
    Put24(kExtrinsics + 51, {0, 16, 65});
    // Distortion: focal length 4.25 mm, centre (0.375, -0.125) mm, no pixel size.
    PutFloat(kDistortion + 11, 4.25f);
    Put24(kDistortion + 24, {0, 128, 61});
    Put24(kDistortion + 27, {0, 0, 188});
    PutFloat(kDistortion + 30, 0.5f);
    PutFloat(kDistortion + 242, 3.75f);
    Put16(kDistortion + 234, 0x4B00);  // 14.0
  }
  ~Imx405SysCfg() override { delete sensor_; }

  uint8_t* payload() { return host_.data() + 36; }
  void Offset(uint32_t at, uint32_t value) { Put16(at, static_cast<uint16_t>(value)); }
  void Put16(uint32_t at, uint16_t value) { std::memcpy(payload() + at, &value, 2); }
  void Put24(uint32_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), payload() + at);
  }
  void PutFloat(uint32_t at, float value) { std::memcpy(payload() + at, &value, 4); }

  CImageSensorIMX405* Read() {
    delete sensor_;
    sensor_ = new CImageSensorIMX405("Sensor", vrm::CRoot::Instance(), smb_, nullptr);
    sensor_->ModuleInfoGet();
    return sensor_;
  }

  sim::Ram host_{kBlob, 0x1000};
  RecordingChip chip_{machine_.clock};
  CImageSensorIMX405* sensor_ = nullptr;
};

TEST_F(Imx405SysCfg, TheBlobFillsTheColourExtrinsicAndDistortionRecords) {
  Read();
  ASSERT_TRUE(sensor_->SysCfgParsed());
  const sDualColorReCalData& colour = *sensor_->DualColorReCalGet();
  EXPECT_EQ(colour.mode, 1);
  EXPECT_EQ(colour.D50_R_G, 0x4000);
  EXPECT_EQ(colour.D50_B_G, 0x4800);
  EXPECT_FLOAT_EQ(colour.D50_AE_ratio, 1.0f);
  EXPECT_EQ(std::memcmp(sensor_->ModuleInfo().dualColourRecal, &colour, 20), 0);

  sExtBaseCalData ext{};
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(&ext), 0);
  EXPECT_EQ(ext.version, 0x9030u);
  // Parameter k of set s at 4 + 24 k + 8 s: model 1 turns x of the translation round, and the
  // rotation (10, 20, 30) becomes (19.00826, -11.82213, -33.75370) by the reference.
  EXPECT_DOUBLE_EQ(At<double>(&ext, 4), -1.5);
  EXPECT_DOUBLE_EQ(At<double>(&ext, 28), -2.0);
  EXPECT_DOUBLE_EQ(At<double>(&ext, 52), 3.0);
  EXPECT_NEAR(At<double>(&ext, 76), 19.008263264952667, 1e-4);
  EXPECT_NEAR(At<double>(&ext, 100), -11.822130763866339, 1e-4);
  EXPECT_NEAR(At<double>(&ext, 124), -33.75369500293538, 1e-4);
  EXPECT_DOUBLE_EQ(At<double>(&ext, 12), -0.5);
  EXPECT_EQ(At<uint8_t>(&ext, 148), 1);
  EXPECT_EQ(At<uint8_t>(&ext, 149), 1);
  // The scalars where the record keeps them: the block's 24-bit float at 51 at 0x98, and the
  // converted model byte at 0xB8.
  EXPECT_DOUBLE_EQ(At<double>(&ext, 0x98), 4.25);
  EXPECT_EQ(At<uint8_t>(&ext, 0xB8), 3);
  EXPECT_EQ(ext.pairValid[2], 0);

  sDistortionCalData dist{};
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 0);
  EXPECT_EQ(dist.version, 0xC306u);
  EXPECT_DOUBLE_EQ(dist.efl, 4.25);
  EXPECT_DOUBLE_EQ(dist.oc_X, -0.375);  // model 1: x turned round
  EXPECT_DOUBLE_EQ(dist.oc_Y, -0.125);
  EXPECT_DOUBLE_EQ(dist.pixSize_um, 0.9);
  EXPECT_DOUBLE_EQ(At<double>(&dist, 52), 0.5);
  EXPECT_EQ(At<uint8_t>(&dist, 452), 0x5A);
  EXPECT_EQ(At<uint16_t>(&dist, 1744), 1152);

  sApsCalData aps{};
  EXPECT_EQ(sensor_->ApsCalDataGet(&aps), 0);
  EXPECT_FLOAT_EQ(aps.dynamicDistortionFactor_b, 3.75f);  // the fixed pin-hole focal length
  EXPECT_EQ(aps.EFL, static_cast<uint32_t>(4.25 * 65536));
  EXPECT_FLOAT_EQ(aps.EFL_Model_Temp_COE, 4250.0f);  // the extrinsics' focal length x 1000
}

TEST(Imx405Rotation, ModelTwoWithoutRotationOnlyTurnsZ) {
  double t[3] = {1, 2, 3};
  double r[3] = {0, 0, 0};
  EXPECT_EQ(CImageSensorIMX405::CoordinateConvertByModel(2, t, r), 3);
  EXPECT_DOUBLE_EQ(t[0], 1);
  EXPECT_DOUBLE_EQ(t[2], -3);
  for (double angle : r) {
    EXPECT_EQ(angle, 0.0);
  }
  double t2[3] = {1.5, -2, 3};
  double r2[3] = {10, -20, 30};
  CImageSensorIMX405::CoordinateConvertByModel(2, t2, r2);
  EXPECT_NEAR(r2[0], 19.008263264952667, 1e-4);
  EXPECT_NEAR(r2[1], -11.822130763866339, 1e-4);
  EXPECT_NEAR(r2[2], -33.75369500293538, 1e-4);
  // Other models leave the set alone.
  double t3[3] = {1, 2, 3};
  double r3[3] = {4, 5, 6};
  CImageSensorIMX405::CoordinateConvertByModel(7, t3, r3);
  EXPECT_DOUBLE_EQ(r3[1], 5);
  EXPECT_DOUBLE_EQ(t3[2], 3);
}

TEST_F(Imx405SysCfg, ARevisionOtherThanThreeParsesNothing) {
  payload()[2] = 2;
  vrm::CNativeRig::LogTake();
  Read();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("syscfg header revision 0x2 unsupported\n"));
  sExtBaseCalData ext{};
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(&ext), 0);
  EXPECT_EQ(ext.version, 0u);
  sDistortionCalData dist{};
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 1);
}

TEST_F(Imx405SysCfg, AHugeLengthOrABlockPastThePayloadIsRefused) {
  const uint32_t huge = 0xFFFFFFF0;
  std::memcpy(host_.data() + 32, &huge, 4);
  Read();
  EXPECT_FALSE(sensor_->SysCfgParsed());
  sExtBaseCalData ext{};
  sensor_->ExtBaseCalDataGet(&ext);
  EXPECT_EQ(ext.version, 0u);
  // A distortion block that would end past the payload is skipped; the others stand.
  const uint32_t length = kPayload;
  std::memcpy(host_.data() + 32, &length, 4);
  Offset(26, kPayload - 100);
  Read();
  EXPECT_TRUE(sensor_->SysCfgParsed());
  sensor_->ExtBaseCalDataGet(&ext);
  EXPECT_EQ(ext.version, 0x9030u);
  sDistortionCalData dist{};
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 1);
}

TEST_F(Imx405SysCfg, WithoutTheBlobTheNvmCentreIsAPartialCalibration) {
  const uint32_t none = 0;
  std::memcpy(host_.data() + 32, &none, 4);
  Offset(26, 0);
  Read();
  sDistortionCalData dist{};
  // No focal length yet: nothing to give.
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 1);
  EXPECT_EQ(dist.version, 0u);
  EXPECT_EQ(sensor_->ExtBaseCalDataSet(nullptr), 1);
  sExtBaseCalData given{};
  given.version = 0x1234;
  EXPECT_EQ(sensor_->ExtBaseCalDataSet(&given), 0);
  sExtBaseCalData back{};
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(&back), 0);
  EXPECT_EQ(back.version, 0x1234u);
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(nullptr), 1);
}

}  // namespace
}  // namespace irisk
