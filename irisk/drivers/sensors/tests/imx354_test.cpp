// The IMX354 driver against the SMBus controller on the simulator's master model, with the tests'
// recording chip at the sensor's address: the probe by both identities, the start-up lists and the
// mode's writes, the flash and strobe outputs, the optical centre, and its tuning answers.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx314.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CImageSensorIMX354.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX354.h"
#include "irisk/drivers/sensors/tests/imx314_chip.h"
#include "sim/core/ram.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Fixture with one chip that carries both identities from the start, so a test that changes
// nothing gets a successful probe. A sensor made by Attach belongs to the fixture and goes in the
// destructor; a sensor returned by a direct Probe belongs to the test, which deletes it.
class Imx354 : public Imx314OnTheModel {
 protected:
  Imx354() { Identities(0x14, 0x54); }
  ~Imx354() override { delete sensor_; }

  // Each identity is a 16-bit number stored high byte first: the pair 0x14, 0x54 makes the chip
  // read 0x0314 at the first place and 0x0354 at the second.
  void Identities(uint8_t first, uint8_t second) {
    chip_.registers[imx314::kChipId] = 3;
    chip_.registers[imx314::kChipId + 1] = first;
    chip_.registers[imx314::kSecondId] = 3;
    chip_.registers[imx314::kSecondId + 1] = second;
  }
  // A `record` of 0 leaves the decision to the bus; a nonzero one is the host address of the
  // module record, which the probe consults first.
  CImageSensor* Probe(uint64_t record = 0, uint32_t channel = 0) {
    return CImageSensorIMX354::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), record, 0,
                                          channel);
  }
  /// Probes, reads the module and forgets the traffic.
  CImageSensorIMX354* Attach(uint8_t rawRevision = 0) {
    chip_.registers[imx314::kRevision] = rawRevision;
    // The result is used without a null check, so the identities must be valid when Attach runs.
    // The pointer is overwritten as well: a test that attaches twice has to delete the earlier
    // sensor itself.
    sensor_ = static_cast<CImageSensorIMX354*>(Probe());
    sensor_->ModuleInfoGet();
    chip_.Take();
    return sensor_;
  }

  CImageSensorIMX354* sensor_ = nullptr;
};

TEST_F(Imx354, TheProbeOpensTheRegistersAfterTheSettleAndTakesTheSecondIdentity) {
  vrm::CNativeRig::LogTake();
  CImageSensor* found = Probe(0, 2);
  ASSERT_NE(found, nullptr);
  // Copied before Take, which empties the log and returns the text alone; the time stamps are
  // needed below.
  const std::vector<RecordingChip::Transaction> log = chip_.log;
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0000 03 14", "W 3E00 5A", "W 3E00 A5", "W 3E02 13 14",
                                        "R D400 03 54"));
  // 4 ms after the identity read on a board that does not time its rails, to within a tick.
  ASSERT_GE(log.size(), 3u);
  EXPECT_GE(log[2].at - log[0].at, 3 * sim::kMillisecond);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX354 ES2 Sensor Found!\n"));
  EXPECT_EQ(found->IDGet(), 0x354u);
  EXPECT_EQ(found->CameraChannelGet(), 2u);
  EXPECT_EQ(found->NVMDataSizeGet(), 2176u);
  delete found;

  // The IMX314's identity twice, another chip, and no chip are no IMX354.
  Identities(0x14, 0x14);
  EXPECT_EQ(Probe(), nullptr);
  Identities(0x15, 0x54);
  EXPECT_EQ(Probe(), nullptr);
  // The traffic of both failed probes. With 0x14 twice the probe goes as far as the second
  // identity; with 0x15 it stops at the first read and leaves the 3E00 and 3E02 registers
  // unwritten.
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0000 03 14", "W 3E00 5A", "W 3E00 A5", "W 3E02 13 14",
                                        "R D400 03 14", "R 0000 03 15"));
  chip_.present = false;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Probe(), nullptr);
  // An empty address is an ordinary result of probing, so the failed read must not show in the
  // controller's error count.
  EXPECT_EQ(smb_->CounterGet(), errors);
}

TEST_F(Imx354, AModuleRecordNamingAnotherSensorEndsTheProbeBeforeTheBus) {
  // The host's sensor block, in host memory at the address of its boot argument.
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  machine_.bus.Map(host);
  auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host.data());
  record->present = 1;
  record->length = 1;
  record->sensorId = 0x314;
  EXPECT_EQ(Probe(kBlock), nullptr);
  EXPECT_TRUE(chip_.log.empty());
  // The record is still marked present, but an id of 0 names no sensor, so the identity registers
  // decide.
  record->sensorId = 0;
  CImageSensor* found = Probe(kBlock);
  EXPECT_NE(found, nullptr);
  delete found;
}

TEST_F(Imx354, ConfigurationSendsTheCommonAndModeListsTheClocksAndTheOutputWrites) {
  Attach();
  EXPECT_EQ(sensor_->SensorVersionGet(), 2);
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  const std::vector<std::string> wire = chip_.Take();
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Sensor::InitSettingsSet TS: "));
  EXPECT_THAT(log, HasSubstr("UF ES2 Sensor C0000 Config FW Ver: 1.1.1, Cfg#: 2\n"));
  // Guards the four-element slice below, which would run past the end of a shorter log.
  ASSERT_GE(wire.size(), 12u);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 4),
              ElementsAre("W 0103 01", "W 3E00 5A", "W 3E00 A5", "W 3E02 13 14"));
  // The mode list's 24 writes in runs of consecutive registers.
  const std::vector<std::string> modeList = {
      "W 015E 09 DC", "W 0166 09 E0", "W 016C 00 08 0F 07", "W 0171 58 08 CB 0F 00", "W 5856 0F 00",
      "W 0176 08 70", "W 017D 00",    "W 018A 0F 00 08 70", "W 0626 09 24"};
  // Locating the list by its first write keeps the check independent of how long the common list
  // before it is.
  const auto at = std::find(wire.begin(), wire.end(), modeList[0]);
  ASSERT_NE(at, wire.end());
  EXPECT_EQ(std::vector(at, at + static_cast<long>(modeList.size())), modeList);
  // Compared up to the end of the log, so a write added after these fails the test too.
  EXPECT_THAT(
      std::vector(at + static_cast<long>(modeList.size()), wire.end()),
      ElementsAre("W 4531 05", "W 452D 05", "W 0305 0C", "W 030C 06 13", "W 0174 0F 00",
                  "W 0176 08 70", "W 0326 B0", "W 0332 00 00", "W 0333 00 01", "W 033C 02 01"));
  // 2528 is 0x09E0, the number the mode list puts at 0x0166.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2528u);
  EXPECT_EQ(sensor_->TotalHSizeGet(), 4616);

  // Another index sends the common list but no mode list.
  EXPECT_EQ(sensor_->InitSettingsSet(7), 0);
  const std::vector<std::string> other = chip_.Take();
  EXPECT_EQ(std::find(other.begin(), other.end(), modeList[0]), other.end());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Cfg#: 7\n"));
  EXPECT_EQ(sensor_->ConfigSet(5), 1);
}

TEST_F(Imx354, TheRevisionListFollowsFromRawRevisionC0On) {
  // 0xC0 and 0xBF sit on the two sides of the limit; 0xFF shows that it has no upper end.
  for (const auto& [raw, sent] : {std::pair{0xC0, true}, {0xBF, false}, {0xFF, true}}) {
    // Attach replaces the pointer, so the previous pass's sensor goes first. On the first pass
    // this deletes null, which does nothing.
    delete sensor_;
    Attach(static_cast<uint8_t>(raw));
    EXPECT_EQ(sensor_->InitSettingsSet(0), 0);
    const std::vector<std::string> wire = chip_.Take();
    if (sent) {
      EXPECT_THAT(std::vector(wire.end() - 4, wire.end()),
                  ElementsAre("W 4D10 8A", "W 4D16 30", "W 4E8C 30 8A", "W 4E94 38 09 38 09"))
          << raw;
      // Last byte of the run that starts at 0x4E94: 38, 09, 38 and 09 land in 0x4E94 to 0x4E97.
      EXPECT_EQ(chip_.registers[0x4E97], 0x09);
    } else {
      EXPECT_EQ(wire.back(), "W 030C 06 13") << raw;
      // The pass before left 0x09 here, so 0x86 cannot be a leftover of the revision list.
      EXPECT_EQ(chip_.registers[0x4E97], 0x86);
    }
  }
}

TEST_F(Imx354, TheModuleIsAlwaysEs2WithItsOwnModes) {
  // Module memory and version register are filled before Attach, which reads the module. The
  // version register's 0 has no effect on the answer 2.
  nvm[97] = 10;
  nvm[98] = 20;
  chip_.registers[imx314::kVersion] = 0;
  Attach();
  EXPECT_EQ(sensor_->SensorVersionGet(), 2);
  const sCImageSensorConfig* mode = sensor_->ConfigGet(2);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->sensorId, 0x354u);
  EXPECT_EQ(mode->yOffset, 88);
  EXPECT_EQ(sensor_->ConfigGet(4)->width, 3856);
  EXPECT_EQ(sensor_->ConfigGet(4)->maxFrameRate, 15344);
  EXPECT_EQ(sensor_->ConfigGet(5), nullptr);
  // Makes mode 2 current, so that its yOffset of 88 enters the optical centre below.
  sensor_->ConfigUpdate(2);
  int16_t x = 0;
  int16_t y = 0;
  sensor_->OpticalCenterGet(&x, &y);
  // Memory byte 97 less 8 plus 1928 gives 1930; byte 98 less the mode's 88 plus 1170 gives 1102.
  EXPECT_EQ(x, 10 - 8 + 1928);
  EXPECT_EQ(y, 20 - 88 + 1170);
  EXPECT_EQ(sensor_->GetFrameCntRegAddr(), 0x18);
}

TEST_F(Imx354, FlashStrobeAndLaneFrequencyGoOutAsQueuedBatches) {
  Attach();
  EXPECT_EQ(sensor_->FlashOutRequest(true), 0);
  EXPECT_EQ(sensor_->StrobeOutputSelect(eImageSensorStrobeOutputType{0}), 0);
  EXPECT_EQ(sensor_->StrobeOutputSelect(eImageSensorStrobeOutputType{1}), 0);
  EXPECT_EQ(sensor_->StrobeOutputSelect(eImageSensorStrobeOutputType{2}), 0);
  EXPECT_EQ(sensor_->FlashOutTrigger(), 0);
  Drain();
  // Three strobe selections give two writes, so one type is accepted with 0 and sends nothing.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0328 01", "W 5E6E 00 E0", "W 5E6E 00 00", "W 0320 01"));

  sensor_->ConfigSet(0);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 1555000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(17), 0u);
  sensor_->StreamingStart();
  // Queued batches have to reach the chip before Take, or they would turn up among the writes of
  // the rate change.
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(5), 0);
  Drain();
  // 0x0632 is 1586. The rate of index 0 was sent as 0x0613, which is 1555 and agrees with its
  // 1555000000 Hz.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0305 0C", "W 030C 06 32", "W 0314 01"));
  EXPECT_EQ(sensor_->MipiFreqConfigSet(17), 1);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(1), 21857142u);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(2), 1);
}

TEST(Imx354Tables, TheGenericAndKq57FrontTablesHoldTheSensorBeforeTheImx248) {
  const auto rowOf = [](const sSensorProbe* table, auto probe) {
    for (uint32_t i = 0; i < SensorProbeCount(table); ++i) {
      if (table[i].IsAttached == probe) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int generic = rowOf(_sensorArray, &CImageSensorIMX354::IsAttached);
  ASSERT_GE(generic, 0);
  // Also fails when the IMX248 is absent: rowOf then gives -1, and no valid row is below that.
  EXPECT_LT(generic, rowOf(_sensorArray, &CImageSensorIMX248::IsAttached));
  const int front = rowOf(_sensorArrayKq57FCAM, &CImageSensorIMX354::IsAttached);
  ASSERT_GE(front, 0);
  for (const sSensorProbe& row : {_sensorArray[generic], _sensorArrayKq57FCAM[front]}) {
    CSensorTuningParam* tuning = row.Create("SensorTuning", vrm::CRoot::Instance());
    EXPECT_EQ(tuning->IDGet(), 0x354u);
    delete tuning;
  }
}

TEST(Imx354Tuning, LensShadingSetsAndTheNoiseLevelsByRatio) {
  CSensorTuningParamIMX354 tuning("SensorTuning", nullptr);
  const sLSCPolynomialCoeff* full = tuning.LSCPolynomialCoeffGet(0);
  const sLSCPolynomialCoeff* narrow = tuning.LSCPolynomialCoeffGet(1);
  const sLSCPolynomialCoeff* other = tuning.LSCPolynomialCoeffGet(2);
  EXPECT_NE(full, narrow);
  EXPECT_NE(narrow, other);
  // Sets 1 and 3 share one table and 2 and 4 another, so an edit to one changes its partner.
  EXPECT_EQ(tuning.LSCPolynomialCoeffGet(3), narrow);
  EXPECT_EQ(tuning.LSCPolynomialCoeffGet(4), other);
  uint32_t cap = 0;
  tuning.MaxGainCap(2, &cap);
  EXPECT_EQ(cap, 24576u);

  // k = ((ratio - 0.55) x -0.33 / 0.45 + 1) x 128: the levels at k and 1.7 k, rounded.
  struct Case {
    float ratio;
    uint8_t seven;
    uint8_t eight;
  };
  // At 0.55 k is 128 and 1.7 k is 217.6, hence 218. At 1.0 k is 85.76, giving 86 and 146. At 0.0 k
  // is 179.6, and 1.7 k would be 305, so it is held at 255.
  for (const Case& c : {Case{0.55f, 218, 128}, Case{1.0f, 146, 86}, Case{0.0f, 255, 180}}) {
    sIspNrSharpeningTuning record{};
    tuning.IspNrSharpeningGet(&record, false, false, 0, 0, c.ratio);
    EXPECT_EQ(record.mbnrLevel[7].value, c.seven) << c.ratio;
    EXPECT_EQ(record.mbnrLevel[8].value, c.eight) << c.ratio;
    EXPECT_EQ(record.mbnrLevel[9].value, c.eight) << c.ratio;
    EXPECT_EQ(record.mbnrLevel[7].valid, 1);
    EXPECT_EQ(record.lceStrength.value, 96);
    EXPECT_EQ(record.lceStrength.valid, 1);
    EXPECT_EQ(record.mbnrLevel[6].valid, 0);
  }
  // Either a true first flag or a nonzero fourth argument is enough to leave the zeroed record
  // untouched.
  for (const auto& [flag, value] : {std::pair{true, 0u}, {false, 1u}}) {
    sIspNrSharpeningTuning record{};
    tuning.IspNrSharpeningGet(&record, flag, false, value, 0, 0.55f);
    EXPECT_EQ(record.mbnrLevel[7].valid, 0);
    EXPECT_EQ(record.lceStrength.valid, 0);
  }
}

}  // namespace
}  // namespace irisk
