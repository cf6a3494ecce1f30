// The IMX403 on the Yq627 boards: its start-up lists, the combined exposure and frame-length
// update and the embedded-data line, on the SMBus master model with a recording chip; and the
// camera pair of boards 90 and 91 (master strap, broadcast path, shutter clamp, the slave's
// simulated bus) on a configurator with a GPIO map of the test's own.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Yq627.h"
#include "irisk/drivers/sensors/tests/imx403_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CMappedConfigurator;
using board_testing::CPins;
using board_testing::CRegisterFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;
using Switch = std::pair<uint32_t, bool>;

uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 0; }

/// The Yq627 driver on the bus model, with the board's channel records in place.
class Yq627 : public Imx403Bench {
 protected:
  explicit Yq627(uint32_t board = 95) : Imx403Bench(board) {
    CSystemConfigurator::ChannelMappingInit();
  }
  ~Yq627() override {
    Release();
    delete[] CSystemConfigurator::vcList;
    CSystemConfigurator::vcList = nullptr;
    CSystemConfigurator::totVCs = 0;
    delete[] CSystemConfigurator::multiChannelList;
    CSystemConfigurator::multiChannelList = nullptr;
    CSystemConfigurator::totMultiChannels = 0;
  }
  CImageSensorIMX403Yq627* Yq627Configured(uint32_t mode, uint8_t revision = 2) {
    auto* sensor = Build<CImageSensorIMX403Yq627>(standard_, revision);
    sensor->ConfigSet(mode);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
};

/// A board whose channel 0 has a sideband lane for the embedded-data line.
class Yq627WithSideband : public Yq627 {
 protected:
  Yq627WithSideband() : Yq627(175) {}
};

TEST_F(Yq627, SecondRevisionSamplesTakeTheYq627Lists) {
  CImageSensorIMX403Yq627* sensor = Build<CImageSensorIMX403Yq627>(standard_, 2, 0x40);
  EXPECT_EQ(sensor->ConfigSet(1), 0);
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX403 ES2 TN Sensor C0000 Config, Cfg#: 1\n"));
  size_t common = 0;
  for (const RecordingChip::Transaction& t : chip_.log) {
    common += !t.read && t.reg >= 0x4C00 && t.reg < 0x4C00 + 245 ? t.bytes.size() : 0;
  }
  EXPECT_EQ(common, 245u);
  const std::vector<std::string> wire = chip_.Take();
  // Mode 1: 2496 x 2496 from row 336; the lane setting, its link rate and the override.
  EXPECT_THAT(wire, IsSupersetOf({"W 0156 0E C4", "W 0160 01 50 0B 17 01 50 0B 17", "W 0511 82",
                                  "W 0528 80 E8", "W 0550 01", "W 0124 0C 00", "W 0304 01",
                                  "W 0551 02", "W 0552 02", "W 0525 01 01", "W 0528 92 AE",
                                  "W 016E 00", "W 0178 09 C0"}));
  EXPECT_EQ(sensor->TotalVSizeGet(), 3780u);
  EXPECT_EQ(sensor->FullReadoutHeightGet(), 2504u);  // rows 336-2839
  // The first sample revision has no lists here.
  sensor = Build<CImageSensorIMX403Yq627>(standard_, 1);
  sensor->DbgLevelSet(10);
  sensor->ConfigSet(0);
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX403 ES1 not supported on Yq627\n"));
  const std::vector<std::string> first = chip_.Take();
  EXPECT_THAT(first, Not(testing::Contains(testing::StartsWith("W 0380"))));
  EXPECT_THAT(first, IsSupersetOf({"W 0124 0C 00", "W 0304 01", "W 0550 01"}));
}

TEST_F(Yq627, EveryUpdateIsTheCombinedOne) {
  CImageSensorIMX403Yq627* sensor = Yq627Configured(1);  // 3000 clocks a line, 3780 lines
  // The exposure alone: no frame length to stay inside.
  EXPECT_EQ(sensor->ExposureUpdate(6496 + 3000 * 5000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 13 88"));
  // A new frame length, in groups of four lines.
  EXPECT_EQ(sensor->TotalVSizeSet(4003), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0155 00 0F A0"));
  EXPECT_EQ(sensor->TotalVSizeGet(), 4000u);
  // The same frame length is not written again, but it still limits the exposure.
  EXPECT_EQ(sensor->ExposureWithTotalVUpdate(4000, 6496 + 3000 * 5000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 0F 60"));
  // The SIFR offset and second exposure, with the quiet time to rewrite.
  sensor->UpdateQuietTime();
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor->ExposureWithTotalVUpdate(0, 0x123456, 0, 1000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 018D 12 34 56", "W 0195 00 00 02"));
  EXPECT_TRUE(sensor->QuietTimeDirty());
  EXPECT_EQ(sensor->ExposureWithTotalVUpdate(0, 0, 0, 0), 0);  // nothing to send
  // A refused batch changes no field.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_NE(sensor->TotalVSizeSet(5000), 0);
  EXPECT_EQ(sensor->TotalVSizeGet(), 4000u);
}

TEST_F(Yq627, TheRawDecoderWalksTheTags) {
  uint16_t table[2 * 200] = {};
  const uint8_t line[] = {0x0A, 0xAA, 0x01, 0xA5, 0x2A, 0x5A, 0x10, 0x5A, 0x20, 0x07};
  EXPECT_EQ(CImageSensorIMX403Yq627::ParseEmbeddedData(line, sizeof line, table), 1);
  EXPECT_THAT(std::vector<uint16_t>(table, table + 4), ElementsAre(0x012A, 0x10, 0x012B, 0x20));
  // A skipped register moves the address on.
  const uint8_t skip[] = {0xAA, 0x01, 0xA5, 0x49, 0x55, 0x00, 0x55, 0x00, 0x5A, 0x33, 0x07};
  EXPECT_EQ(CImageSensorIMX403Yq627::ParseEmbeddedData(skip, sizeof skip, table), 1);
  EXPECT_EQ(table[0], 0x014B);
  EXPECT_EQ(table[1], 0x33);
  const uint8_t unknown[] = {0x0A, 0x12, 0x00, 0x07};
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(CImageSensorIMX403Yq627::ParseEmbeddedData(unknown, sizeof unknown, table), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("ERR: unrecognized embedded data tag 12 @ offset 0x1!\n"));
  EXPECT_THAT(log, HasSubstr("emb -  0000: 0a 12 00 07 \n"));
  // A line with more registers than the table holds stops at its end.
  std::vector<uint8_t> longLine;
  for (int i = 0; i < 250; ++i) {
    longLine.push_back(0x5A);
    longLine.push_back(static_cast<uint8_t>(i));
  }
  longLine.push_back(0x07);
  uint16_t guarded[2 * 200 + 2] = {};
  guarded[400] = 0xBEEF;
  EXPECT_EQ(CImageSensorIMX403Yq627::ParseEmbeddedData(longLine.data(), longLine.size(), guarded),
            0);
  EXPECT_EQ(guarded[399], 199);
  EXPECT_EQ(guarded[400], 0xBEEF);
}

TEST_F(Yq627WithSideband, TheFramesLineGivesTheValuesTheSensorUsed) {
  CImageSensorIMX403Yq627* sensor = Yq627Configured(0);
  ASSERT_NE(sensor->EmbeddedTableGet(), nullptr);
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].dataType, 8u);
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].bytes, 672u);
  const uint8_t line[] = {0x0A, 0xAA, 0x00, 0xA5, 0x18, 0x5A, 0x2C, 0xAA, 0x01, 0xA5, 0x2A,
                          0x5A, 0x10, 0x5A, 0x20, 0xA5, 0x49, 0x5A, 0x80, 0x55, 0x00, 0x5A,
                          0x20, 0x55, 0x00, 0x5A, 0x00, 0x5A, 0x01, 0x5A, 0x2C, 0x07};
  EXPECT_EQ(sensor->ParseEmbeddedData(const_cast<uint8_t*>(line), sizeof line), 1);
  EXPECT_TRUE(sensor->EmbeddedValid());
  EXPECT_EQ(sensor->EmbeddedTemperatureGet(), 0x1020);
  sensor->StreamingStart();
  // StreamingStart forgets the last line's values; the next frame's line brings them back.
  EXPECT_FALSE(sensor->EmbeddedValid());
  sensor->ParseEmbeddedData(const_cast<uint8_t*>(line), sizeof line);
  chip_.Take();
  EXPECT_EQ(sensor->GetFrameCount(), 0x2Cu);
  EXPECT_NEAR(sensor->SensorTemperatureReadGet(), 0x1020 * 105 / 2047.0 - 10, 0.001);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0129 01"));  // no reading over the bus
  // Boards 90 and 91 only.
  uBTColorEntry16 analog{};
  uBTColorEntry16 digital{};
  uint32_t exposure = 0;
  EXPECT_EQ(sensor->GetExpoSettingFromEmbeddedData(&analog, &digital, &exposure), 0);
  // A line with an unknown tag keeps the values of the last good one.
  const uint8_t bad[] = {0xAA, 0x00, 0xA5, 0x18, 0x5A, 0x01, 0x33, 0x00};
  EXPECT_EQ(sensor->ParseEmbeddedData(const_cast<uint8_t*>(bad), sizeof bad), 0);
  EXPECT_EQ(sensor->GetFrameCount(), 0x2Cu);
}

TEST_F(Yq627, WithoutASidebandLaneThereIsNoEmbeddedLine) {
  CImageSensorIMX403Yq627* sensor = Yq627Configured(0);
  EXPECT_EQ(sensor->EmbeddedTableGet(), nullptr);
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].enabled, 0);
  const uint8_t line[] = {0xAA, 0x01, 0xA5, 0x2B, 0x5A, 0x20, 0x07};
  EXPECT_EQ(sensor->ParseEmbeddedData(const_cast<uint8_t*>(line), sizeof line), 0);
  EXPECT_EQ(sensor->GetExpoSettingFromEmbeddedData(nullptr, nullptr, nullptr), 0);
  // Thumbnails: the second stream's sizes only, no register, no factors kept.
  sensor->ThumbnailSet(4, 4);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor->StreamInfoGet(0)[2].width, 528u);
  uint32_t h = 0;
  uint32_t v = 0;
  sensor->ThumbnailGet(0, &h, &v, nullptr, nullptr);
  EXPECT_EQ(h, 8u);
  PDAF::Sensor pdaf{};
  pdaf.binX = 7;
  sensor->PDAFInfoGet(0, &pdaf);
  EXPECT_EQ(pdaf.binX, 0);  // no calibration parser names a build with focus pixels
  bool a = true;
  bool b = false;
  bool c = true;
  eSensorType type{};
  sensor->GetBasicModuleInfo(&a, &b, &type, &c);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(c);
}

// The pair of boards 90 and 91.

class Yq627Pair : public ::testing::Test {
 protected:
  Yq627Pair() {
    rows_[CImageSensorIMX403Yq627::kGpioPairReset] = {CPins::Instance, 0, "pairReset"};
    rows_[CImageSensorIMX403Yq627::kGpioBroadcastA] = {CPins::Instance, 1, "broadcastA"};
    rows_[CImageSensorIMX403Yq627::kGpioBroadcastB] = {CPins::Instance, 2, "broadcastB"};
    configurator_.MapSet(rows_, kRows, nullptr, 0);
  }
  ~Yq627Pair() override {
    delete sensor_;
    CSystemConfigurator::instance = nullptr;
  }

  CImageSensorIMX403Yq627* Sensor(bool strap) {
    pins_.level[1] = strap;
    sensor_ = new CImageSensorIMX403Yq627("Sensor", vrm::CRoot::Instance(), &own_, nullptr);
    sensor_->CameraChannelSet(0);
    sensor_->PowerOn();
    sensor_->ConfigSet(0);
    pins_.switches.clear();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }

  static constexpr uint16_t kRows = 37;
  vrm::CNativeRig rig_{{.platformId = 90}};
  CRegisterFile registers_;
  CPins pins_{CPins::kPins};
  sGPIOMapEntry rows_[kRows] = {};
  CMappedConfigurator configurator_{"SysConfigurator", nullptr, false};
  CSMBusControllerDummy own_{"OwnBus", nullptr};
  CImageSensorIMX403Yq627* sensor_ = nullptr;
};

TEST_F(Yq627Pair, TheMasterSwitchesTheBroadcastPathAndClampsTheShutter) {
  CImageSensorIMX403Yq627* sensor = Sensor(true);
  EXPECT_TRUE(sensor->IsMaster());
  sensor->SpecialFn(0, 1, 64, 0);  // 64 lines are no more than the margin: no clamp
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{1, true}, Switch{2, true}));
  EXPECT_EQ(sensor->ShutterClampGet(), 0xFFFFFFFFu);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("enabling i2c broadcast...\n"));
  sensor->SpecialFn(0, 1, 1064, 0);
  EXPECT_EQ(sensor->ShutterClampGet(), 1000u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: shutter clamped to 1000 - "));
  // With the broadcast on, the pair's frame length is not this sensor's to write.
  const uint32_t before = sensor->TotalVSizeGet();
  EXPECT_EQ(sensor->TotalVSizeSet(before + 400), 0);
  EXPECT_EQ(sensor->TotalVSizeGet(), before);
  pins_.switches.clear();
  sensor->SpecialFn(0, 0, 0, 0);
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{1, false}, Switch{2, false}));
  EXPECT_EQ(sensor->ShutterClampGet(), 0xFFFFFFFFu);
  pins_.level[1] = false;
  EXPECT_EQ(sensor->TotalVSizeSet(before + 400), 0);
  EXPECT_EQ(sensor->TotalVSizeGet(), before + 400);
  // At a stop in sync mode 1 the master turns the path off.
  sensor->SetSyncMode(static_cast<eImageSensorMultiSync>(1));
  sensor->StreamingStart();
  pins_.switches.clear();
  sensor->StreamingStop();
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{1, false}, Switch{2, false}));
  // The slave's entries do nothing on a master.
  pins_.switches.clear();
  sensor->SpecialFn(2, 0, 0, 0);
  EXPECT_THAT(pins_.switches, IsEmpty());
}

TEST_F(Yq627Pair, TheSlaveStreamsOnTheSimulatedBusInASlaveSyncMode) {
  CImageSensorIMX403Yq627* sensor = Sensor(false);
  EXPECT_FALSE(sensor->IsMaster());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), IsEmpty());
  sensor->PowerOn();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor Sovik slave\n"));
  sensor->SpecialFn(0, 1, 2000, 0);  // the broadcast is the master's
  EXPECT_THAT(pins_.switches, IsEmpty());
  sensor->SetSyncMode(static_cast<eImageSensorMultiSync>(2));
  EXPECT_EQ(sensor->SensorTemperatureReadGet(), 0.0f);  // the pair's sensors are not read alone
  EXPECT_EQ(sensor->StreamingStart(), 0);
  EXPECT_EQ(sensor->Bus(), configurator_.DummyInstanceGet());
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Sensor IMX403: StreamingStart pID 5a, syncMode 2\n"));
  EXPECT_THAT(log, HasSubstr("switch from OwnBus to dummy i2c\n"));
  EXPECT_THAT(log, HasSubstr("Sensor: CPLD reset\n"));
  // The pair's logic is reset by a low pulse.
  EXPECT_THAT(pins_.switches, ElementsAre(Switch{0, false}, Switch{0, true}));
  sensor->StreamingStop();
  EXPECT_EQ(sensor->Bus(), &own_);
  uBTColorEntry16 analog{};
  EXPECT_EQ(sensor->GetExpoSettingFromEmbeddedData(&analog, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace irisk
