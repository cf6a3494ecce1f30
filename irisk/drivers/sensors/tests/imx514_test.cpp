// The IMX514 driver against the SMBus controller on the simulator's model of its master block, with
// a small register-file chip of the test's own at the sensor's address.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/CImageSensorIMX514.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX514.h"
#include "irisk/drivers/sensors/tests/imx414_chip.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_imx414::Chip;

constexpr uint8_t kAddress = 0x10;

class Imx514 : public SmbOnTheModel {
 protected:
  Imx514() {
    master_.Attach(kAddress, chip_.wire);
    lpdp_.Map(machine_.bus);  // the fast link training programs the receiver directly
    vrm::CNativeRig::LogTake();
  }
  ~Imx514() override { delete sensor_; }

  CImageSensorIMX514* Attach() {
    sensor_ = static_cast<CImageSensorIMX514*>(
        CImageSensorIMX514::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.wire.Take();
    return sensor_;
  }
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  sim::LpdpReceiver lpdp_{machine_.clock};
  Chip chip_{machine_.clock, imx414::kChipIdHigh514};
  CImageSensorIMX514* sensor_ = nullptr;
};

TEST_F(Imx514, TheModeListsGiveTheConfigurationTable) {
  ASSERT_NE(Attach(), nullptr);
  struct Row {
    uint16_t width, height;
    uint8_t bin;
    uint16_t line;
    uint32_t frame;
    uint16_t maxRate, minRate, x, y;
    bool sifr;
  };
  const Row rows[8] = {
      {4032, 3024, 0, 4712, 3608, 15359, 212, 0, 0, false},
      {3136, 2352, 0, 4712, 3608, 15359, 212, 448, 336, false},
      {4032, 2272, 0, 4712, 3608, 15359, 212, 0, 376, false},
      {2016, 1136, 1, 4944, 1720, 30706, 202, 0, 376, false},
      {4032, 6048, 0, 4712, 7216, 7679, 212, 0, 0, true},
      {3136, 4704, 0, 4712, 7216, 7679, 212, 448, 336, true},
      {4032, 4544, 0, 4712, 7216, 7679, 212, 0, 376, true},
      {2016, 1512, 1, 4944, 3440, 15353, 202, 0, 0, false},
  };
  for (uint32_t k = 0; k < 8; ++k) {
    const sCImageSensorConfig& c = *sensor_->ConfigGet(k);
    const Row& r = rows[k];
    EXPECT_EQ(c.sensorId, 0x514u) << k;
    EXPECT_EQ(c.width, r.width) << k;
    EXPECT_EQ(c.height, r.height) << k;
    EXPECT_EQ(c.binH, r.bin) << k;
    EXPECT_EQ(c.binV, r.bin) << k;
    EXPECT_EQ(c.lineLength, r.line) << k;
    EXPECT_EQ(c.frameLength, r.frame) << k;
    EXPECT_EQ(c.maxFrameRate, r.maxRate) << k;
    EXPECT_EQ(c.minFrameRate, r.minRate) << k;
    EXPECT_EQ(c.xOffset, r.x) << k;
    EXPECT_EQ(c.yOffset, r.y) << k;
    EXPECT_EQ(sensor_->IsSifrOnGet(k) != 0, r.sifr) << k;
    EXPECT_EQ(c.pixelRate, 1020000000u);
    EXPECT_EQ(c.blackLevel, 16);
    EXPECT_EQ(c.clockConfig, 0x0100041Eu);
    EXPECT_EQ(c.settingsIndex, k);
  }
  EXPECT_EQ(sensor_->ConfigGet(8), nullptr);
}

TEST_F(Imx514, AnEmptyListGivesDefaultsAndASecondReadoutDoublesTheHeight) {
  ASSERT_NE(Attach(), nullptr);
  const sRegPair sifr[] = {{0x017A, 0x01}, {0x017B, 0x00}, {0x018A, 0x04}};
  const imx414::sList lists[2] = {{nullptr, 0}, {&sifr[0].address, 3}};
  sensor_->ParseSensorConfig(lists, 2);
  const sCImageSensorConfig& empty = *sensor_->ConfigGet(0);
  EXPECT_EQ(empty.sensorId, 0x514u);
  EXPECT_EQ(empty.pixelRate, 1020000000u);
  EXPECT_EQ(empty.gain, 256);
  EXPECT_EQ(empty.lanes, 1u);
  EXPECT_EQ(empty.maxFrameRate, 0);
  EXPECT_EQ(empty.minFrameRate, 0);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(sensor_->ConfigGet(1)->height, 512);
  EXPECT_TRUE(sensor_->IsSifrOnGet(1));
  EXPECT_FALSE(sensor_->IsSifrOnGet(0));
}

TEST_F(Imx514, TheProbeClaimsOnly0514AndReadsTheFuseClass) {
  chip_.wire.registers[imx414::kIdentity] = 0x04;
  EXPECT_EQ(CImageSensorIMX514::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  chip_.wire.registers[imx414::kIdentity] = 0x05;
  chip_.wire.registers[imx414::kRevision0] = 0xC9;
  chip_.wire.registers[imx414::kIdentity + 2] = 0xC9;
  chip_.wire.registers[imx414::kUniqueId + 15] = 1;
  ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(sensor_->IDGet(), 0x514u);
  EXPECT_FALSE(sensor_->IsTN());
  EXPECT_TRUE(sensor_->IsProvisioned());
  EXPECT_EQ(sensor_->IsBootRequired(), 1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX514 IDs: 05 14 c9 00"));
  EXPECT_THAT(log, HasSubstr("IMX514: fref c900 TY fuse 00 Provisioned"));
}

TEST_F(Imx514, APlainPartBootsFromTheBuiltInPatchAndAProvisionedOneNeedsAnUpload) {
  ASSERT_NE(Attach(), nullptr);
  ASSERT_FALSE(sensor_->IsProvisioned());
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_EQ(chip_.LastWritten(0x1180), 0x09) << "the project-0 patch";
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX514 bootseq syscfg"));
  chip_.State(0, 0, 0, 0x210);
  chip_.wire.Take();
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_EQ(chip_.Writes(0x1180), 0) << "booted: nothing is written again";

  delete sensor_;
  chip_.State(0, 0, 0, 0);
  chip_.wire.registers[imx414::kUniqueId] = 7;
  ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX514: no boot sequence available!"));
  uint8_t key[64] = {9};
  sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0);
  std::vector<uint8_t> blob(32);
  const uint32_t lengths[3] = {0, 6, 0};
  std::memcpy(&blob[4], lengths, sizeof lengths);
  blob.insert(blob.end(), {0x31, 0x00, 0x07, 0x31, 0x01, 0x08});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  chip_.wire.Take();
  EXPECT_EQ(sensor_->Boot(), 1);
  EXPECT_EQ(chip_.LastWritten(imx414::kHostKey), 9);
  EXPECT_EQ(chip_.Writes(0x1180), 0) << "the upload replaces the built-in patch";
  uint8_t out[128];
  EXPECT_EQ(sensor_->PublicKeyGet(out, sizeof out, nullptr, 0), 128) << "Boot reads the key";
}

TEST_F(Imx514, BlackLevelsAreClampedOrDropped) {
  ASSERT_NE(Attach(), nullptr);
  std::vector<uint8_t>& r = chip_.wire.registers;
  r[0x0400] = 0x00;
  r[0x0401] = 65;  // EV0 colour 4
  r[0x0404] = 0xFF;
  r[0x0405] = 0xBF;  // EV0 colour 1: -65
  r[0x0402] = 0x00;
  r[0x0403] = 65;  // EVM colour 4
  r[0x040C] = 0x00;
  r[0x040D] = 64;  // EVM colour 1
  int ev0[5];
  int evm[5];
  sensor_->ReadBlackLevel(ev0, evm, true, true, false);
  EXPECT_EQ(ev0[4], 64);
  EXPECT_EQ(ev0[1], -64);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("BlkAvg EV0 data clamped to +/-64 (color=4 read=65)"));
  sensor_->ReadEVMBlackLevel(evm, true, true);
  EXPECT_EQ(evm[4], 0);
  EXPECT_EQ(evm[1], 64);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("BlkAvg EVM data dropped (color=4 read=65)"));
}

TEST_F(Imx514, PerFrameWritesGoToTheEventLogAndTheMarginIsThirtyTwoLines) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);  // 4712 clocks a line, 3608 lines
  const uint32_t before = sensor_->EventCounterGet();
  ASSERT_EQ(sensor_->ExposureUpdate(5000u * 4712), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 0D F8"));  // 3576 = 3608 - 32
  ASSERT_EQ(sensor_->EventCounterGet(), before + 1);
  const CImageSensor::sEvent& e = sensor_->EventGet(static_cast<int>(before));
  EXPECT_EQ(e.type, kEvtI2CWrite);
  EXPECT_EQ(e.words.first, 0x014Du);
  EXPECT_EQ(e.words.second, 3576u);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 1);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(0), 31873976u);
  EXPECT_EQ(sensor_->MaxIntegrationTimeGet(0),
            static_cast<uint32_t>(4712ull * 262142000000ull / 1020000000ull));
}

TEST_F(Imx514, TheReadoutWindowIsWrittenOnlyWhenItChanges) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(2);  // y from 376, 2272 rows
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  // 376 & ~7 = 376 and 376 + 2272 - 1 = 2647, | 7 = 2647.
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0176 00 00", "W 017A 08 E0", "W 0164 01 78 0A 57"));
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << "the row phase waits for the next batch";
  sensor_->ConfigUpdate(3);  // binned: manual windows are refused
  sensor_->ReadOutSizeSet(true, 0, 0, 100, 200, 50, false);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());
}

// The calibration memory.

/// A module image: the header's pointers, a base block with a serial, a defect, an LSC block.
void FillNvm(std::vector<uint8_t>& m, uint16_t lsc = 0x400) {
  m[0x302] = 0;
  auto put = [&m](uint32_t at, uint16_t v) {
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(0x306, 0x320);  // base
  put(0x308, 0x370);  // block A
  put(0x30A, 0x380);  // selector
  put(0x30C, lsc);
  m[0x320 + 4] = 3;  // project version
  m[0x320 + 5] = 4 << 3;
  m[0x320 + 6] = 0x51;
  m[0x320 + 7] = 0x40;
}

TEST_F(Imx514, TheMapComesFromTheHeaderAndIsRefusedWhenItPointsOutside) {
  FillNvm(chip_.nvm);
  ASSERT_NE(Attach(), nullptr);
  ASSERT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_TRUE(sensor_->NvmMapGet().valid);
  EXPECT_EQ(sensor_->NvmMapGet().base, 0x320u);
  EXPECT_EQ(sensor_->ModuleInfo().moduleId, 0x5140u);
  EXPECT_EQ(sensor_->ModuleInfo().integrator, 4);
  EXPECT_EQ(sensor_->ProjectVersionGet(), 3);
  EXPECT_EQ(std::strlen(sensor_->SerialText()), 17u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("load IMX514_ES1_dev_fwp_1210_"));

  delete sensor_;
  FillNvm(chip_.nvm, 5000);  // the LSC grid would run past the memory
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  EXPECT_FALSE(sensor_->NvmMapGet().valid);
  uint8_t valid = 1;
  uint8_t grid[660];
  sensor_->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
  EXPECT_EQ(valid, 0);

  delete sensor_;
  chip_.nvm[0x302] = 1;  // an unknown revision: the map stays as it was
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  EXPECT_FALSE(sensor_->NvmMapGet().valid);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX514 NVM0: ecc 0x00, type 0x00, rev 0x01"));
}

TEST_F(Imx514, DefectsAreMirroredAndTheEdgesDropped) {
  std::vector<uint8_t>& m = chip_.nvm;
  m[0xF04] = 3;  // class 4: one position each
  uint32_t at = 0xF0B;
  for (auto [column, row] : {std::pair{0, 100}, std::pair{4031, 100}, std::pair{10, 20}}) {
    const uint32_t entry =
        static_cast<uint32_t>(column + 8) << 12 | static_cast<uint32_t>(row + 16);
    m[at++] = static_cast<uint8_t>(entry >> 16);
    m[at++] = static_cast<uint8_t>(entry >> 8);
    m[at++] = static_cast<uint8_t>(entry);
  }
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  const imx414::CDefectList& list = sensor_->Defects();
  ASSERT_EQ(list.Count(), 2u) << "column 0 mirrors to 4031, outside the sensor";
  EXPECT_EQ(list[0].column, 0);
  EXPECT_EQ(list[0].row, 2923);
  EXPECT_EQ(list[1].column, 4021);
  EXPECT_EQ(list[1].row, 3003);
}

TEST_F(Imx514, LensShadingIsValidWhenItsCrcMatches) {
  FillNvm(chip_.nvm);
  std::vector<uint8_t>& m = chip_.nvm;
  m[0x400] = 0x07;
  for (int i = 0; i < 662; ++i) {
    m[0x402 + i] = static_cast<uint8_t>(i * 7);
  }
  m[0x401] = CImageSensor::ComputeCRC8(&m[0x402], 662, 234);
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  uint8_t valid = 0;
  uint8_t grid[660];
  sensor_->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(grid[0], static_cast<uint8_t>(2 * 7));
  delete sensor_;
  m[0x401] ^= 0x55;
  ASSERT_NE(Attach(), nullptr);
  sensor_->ModuleInfoGet();
  sensor_->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Imx514, FullLinkTrainingWantsBothLanesLocked) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  chip_.dpcd[0x202] = {0x17, 0, 0, 0, 0, 0};
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x17"));
  chip_.dpcd[0x202] = {0x77, 0, 0, 0, 0, 0};
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training done. 77"));
}

TEST_F(Imx514, TheShortExposureOfTheFourArgumentUpdateNeedsBothValuesAndLosesTheFineTime) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(4);  // 4712 clocks a line, fine integration 3052
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(7216, 0, 100 * 4712 + 3052, 50 * 4712), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 64", "W 0155 00 1C 30"));
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(7216, 3601, 100 * 4712 + 3052, 51 * 4712 + 3052), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 64", "W 0195 00 00 32",
                                             "W 018D 00 0E 10", "W 0155 00 1C 30"));
}

TEST_F(Imx514, FastLinkTrainingStepsTheSensorAndTheLinkAndJudgesTheFinalState) {
  ASSERT_NE(Attach(), nullptr);
  sensor_->ConfigUpdate(0);
  std::vector<uint8_t>& r = chip_.wire.registers;
  r[imx414::kTrainingState] = 'M';
  r[imx414::kTrainingPhase] = 0;
  EXPECT_EQ(sensor_->FastLinkTraining(), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Using aux during fast link training."));
  EXPECT_THAT(log, HasSubstr("IMX514 Man Fast Link Training Passed: 0x4d"));
  std::vector<int> steps;
  for (const RecordingChip::Transaction& t : chip_.wire.log) {
    if (!t.read && t.reg == imx414::kTrainingStep && !t.bytes.empty()) {
      steps.push_back(t.bytes[0]);
    }
  }
  EXPECT_THAT(steps, ElementsAre(3, 2, 0));
  ASSERT_EQ(chip_.dpcdWrites.size(), 4u);
  EXPECT_EQ(chip_.dpcdWrites[0].first, 0x100u);
  EXPECT_THAT(chip_.dpcdWrites[0].second, ElementsAre(0x14, 0x83));
  EXPECT_THAT(chip_.dpcdWrites[1].second, ElementsAre(0x21, 3, 3, 3));
  EXPECT_THAT(chip_.dpcdWrites[2].second, ElementsAre(0x22, 3, 3, 3));
  EXPECT_THAT(chip_.dpcdWrites[3].second, ElementsAre(0, 3, 3, 3));
  for (uint8_t state : {uint8_t{'L'}, uint8_t{'D'}}) {
    r[imx414::kTrainingState] = state;
    EXPECT_EQ(sensor_->FastLinkTraining(), 0) << state;
  }
  r[imx414::kTrainingState] = 'X';
  EXPECT_EQ(sensor_->FastLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX514 LPDP fast link training has failed"));
  r[imx414::kTrainingState] = 'M';
  r[imx414::kTrainingPhase] = 2;
  EXPECT_EQ(sensor_->FastLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX514 LPDP Man fast link training has failed: 0x02"));
}

TEST_F(Imx514, TheTuningObjectAndTheTableRows) {
  CSensorTuningParam* tuning =
      CSensorTuningParamIMX514::Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x514u);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[2][2][2], 12);
  delete tuning;
  auto position = [](const sSensorProbe* table,
                     CImageSensor* (*probe)(CSMBusController*, const char*, vrm::CObject*, uint64_t,
                                            uint8_t, uint32_t)) {
    for (uint32_t i = 0; i < SensorProbeCount(table); ++i) {
      if (table[i].IsAttached == probe) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  EXPECT_EQ(position(_sensorArray, CImageSensorIMX514::IsAttached),
            position(_sensorArray, CImageSensorIMX414::IsAttached) + 1);
  EXPECT_EQ(position(_sensorArrayWq218Front, CImageSensorIMX514::IsAttached), 0);
  EXPECT_EQ(position(_sensorArrayWq218Front, CImageSensorIMX414::IsAttached), 1);
  EXPECT_EQ(position(_sensorArrayKq8xFront, CImageSensorIMX514::IsAttached), 0);
}

}  // namespace
}  // namespace irisk
