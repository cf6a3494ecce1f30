// The IMX505 driver: what it does apart from the IMX405 whose register protocol it shares, against
// the SMBus controller on the simulator's model, with the tests' register chip at 0x20.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/CImageSensorIMX505.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/paged_nvm_chip.h"
#include "irisk/records/distortion_records.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint8_t kAddress = 0x20;

// Puts a register chip with paged module memory on the simulated bus and finds the sensor through
// its real probe. Tests fill paged_.nvm before calling ModuleInfoGet, then read the results from
// the wire, the log or the chip's registers.
class Imx505 : public SmbOnTheModel {
 protected:
  Imx505() {
    master_.Attach(kAddress, paged_);
    chip_.registers[0x0000] = 0x05;
    chip_.registers[0x0001] = 0x05;
    chip_.registers[imx405::kNvmStatus] = 1;
  }
  ~Imx505() override { delete sensor_; }

  // sensor_ is overwritten without being deleted, so a test that attaches a second time must
  // delete the first sensor itself. The probe's own traffic and log are dropped.
  CImageSensorIMX505* Attach() {
    sensor_ = static_cast<CImageSensorIMX505*>(
        CImageSensorIMX505::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    EXPECT_NE(sensor_, nullptr);
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  // Reads the module before setting the mode, then clears the wire but not the log. Tests that
  // check the messages of ConfigSet depend on that; others must call LogTake first.
  CImageSensorIMX505* Configured(uint32_t mode) {
    Attach();
    sensor_->ModuleInfoGet();
    EXPECT_EQ(sensor_->ConfigSet(mode), 0);
    Drain();
    chip_.Take();
    return sensor_;
  }
  // A fatal assertion needs a void function and leaves only that function, so after a failed wait
  // the test itself carries on.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  // Joins registers with the highest byte at the lowest address: 0x00 followed by 0xB0 gives 176.
  uint32_t Held(uint16_t reg, int bytes) const {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | chip_.registers[reg + i];
    }
    return value;
  }

  PagedNvmChip paged_{machine_.clock};
  // Refers into paged_, so it has to be declared after it.
  RecordingChip& chip_ = paged_.chip;
  CImageSensorIMX505* sensor_ = nullptr;
};

// Both identity bytes must match: a wrong high byte and a wrong low byte are each tried alone and
// refused.
TEST_F(Imx505, TheProbeTakesOnlyItsIdentityAtItsAddress) {
  for (const auto& [high, low, found] :
       {std::tuple{0x05, 0x05, true}, {0x04, 0x05, false}, {0x05, 0x03, false}}) {
    chip_.registers[0] = static_cast<uint8_t>(high);
    chip_.registers[1] = static_cast<uint8_t>(low);
    CImageSensor* sensor =
        CImageSensorIMX505::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1);
    EXPECT_EQ(sensor != nullptr, found);
    if (sensor != nullptr) {
      EXPECT_EQ(sensor->IDGet(), 0x505u);
      EXPECT_EQ(sensor->DeviceAddressGet(), kAddress);
      EXPECT_EQ(CImageSensorIMX505::instance, sensor);
    }
    delete sensor;
  }
  // The IMX405 is not at this address.
  chip_.registers[0] = 0x04;
  EXPECT_EQ(CImageSensorIMX405::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
}

TEST_F(Imx505, ItsModesAreCentredInTheArray) {
  Configured(0);
  // Mode 0: lines 184 to 2991 of the array, as the crop table has them.
  EXPECT_EQ(Held(imx405::kWindowStart, 2), 176u);
  EXPECT_EQ(Held(imx405::kWindowEnd, 2), 2999u);
  EXPECT_EQ(Held(imx405::kWindowFineY, 2), 8u);
  uint16_t x = 0;
  uint16_t y = 0;
  // No mode has the index 0xFFFFFFFF; the answer is that of the configured mode, 0. The call with
  // 1 shows that another mode can be asked about without configuring it.
  sensor_->ReadOutOffsetGet(&x, &y, 0xFFFFFFFF);
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 184);
  sensor_->ReadOutOffsetGet(&x, &y, 1);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 184);
  // Configured attaches again and would lose this sensor, so it is deleted first. The log is
  // emptied so that the messages below can only be mode 2's.
  delete sensor_;
  vrm::CNativeRig::LogTake();
  Configured(2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              testing::AllOf(HasSubstr("Sensor: yAddSta: expected 416, actual 416\n"),
                             HasSubstr("Sensor: yAddEnd: expected 2759, actual 2759\n"),
                             HasSubstr("Sensor: digScopeYSta: expected 4, actual 4\n")));
  uint32_t binning = 0;
  sensor_->BinningModeSupportGet(3, &binning);
  EXPECT_EQ(binning, 3u);
  sensor_->BinningModeSupportGet(6, &binning);
  EXPECT_EQ(binning, 3u);
  // 7 is still a mode index without binning, while 8 has no configuration at all and gives a null
  // pointer.
  sensor_->BinningModeSupportGet(7, &binning);
  EXPECT_EQ(binning, 0u);
  EXPECT_EQ(sensor_->ConfigGet(8), nullptr);
}

// Checks the link registers left after start-up, then the order of the first three training
// writes. What follows those three is left open.
TEST_F(Imx505, StartUpSetsItsLinkAgilityAndTrainsWithItsLaneWrite) {
  Attach();
  sensor_->ModuleInfoGet();
  chip_.Take();
  vrm::CNativeRig::LogTake();
  sensor_->ConfigSet(0);
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX505 ES1 Sensor C0000 Config FW Ver: 1.0.4, Cfg#: 0\n"));
  EXPECT_EQ(Held(imx405::kLinkRateApply, 2), 0x0101u);
  EXPECT_EQ(chip_.registers[imx405::kLinkAgile], 1);
  EXPECT_EQ(chip_.registers[imx405::kLinkAgileA], 2);
  EXPECT_EQ(chip_.registers[imx405::kLinkAgileB], 2);
  EXPECT_EQ(Held(imx405::kLinkRate, 2), 31050u);
  chip_.Take();
  sensor_->FullLinkTraining();
  const std::vector<std::string> wire = chip_.Take();
  // Fatal, because the next line takes an iterator three places past the beginning.
  ASSERT_GE(wire.size(), 3u);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 3),
              ElementsAre("W 0511 82", "W D640 00", "W 0514 18"));
}

TEST_F(Imx505, ASecondExposureTooLongForItsFrameIsHeldToTheLimitItAnnounces) {
  Configured(4);
  vrm::CNativeRig::LogTake();
  // Exposures are passed as a fixed part plus whole lines. 6128 + 90 * 4712 = 430208 is what the
  // driver must turn back into 90 lines, so both numbers have to match mode 4.
  constexpr uint32_t kFine = 6128;
  constexpr uint32_t kLine = 4712;
  // A second frame of 100 lines and an exposure of 90: 90 + 32 would not fit.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(7216, 100, kFine + 10 * kLine, kFine + 90 * kLine),
            0);
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("FDTO_WRN: IMX505: SIFR Exposure too short 90, limit to 68\n"));
  // The limit is the frame less 32 lines: 100 - 32 = 68. The exposure gives way and the frame
  // stays at 100.
  EXPECT_EQ(Held(imx405::kCoarseIntegration2, 3), 68u);
  EXPECT_EQ(Held(imx405::kSifrFrameLength, 3), 100u);
  EXPECT_EQ(sensor_->SifrFrameLengthGet(), 100u);
  // One that fits is sent as it is.
  sensor_->ExposureWithTotalVUpdate(7216, 1000, kFine + 10 * kLine, kFine + 90 * kLine);
  Drain();
  EXPECT_EQ(Held(imx405::kCoarseIntegration2, 3), 90u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::Not(HasSubstr("FDTO_WRN")));
}

TEST_F(Imx505, StreamingStopsWithoutWaitingAFrame) {
  Configured(0);
  sensor_->StreamingStart();
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX505: ["));
  // Time is read from the simulated machine's clock, so the speed of the host does not affect the
  // limit of 5 ms.
  const sim::Time start = machine_.clock.Now();
  sensor_->StreamingStop();
  EXPECT_LT(machine_.clock.Now() - start, 5 * sim::kMillisecond);
  EXPECT_FALSE(sensor_->IsStreamingGet());
}

TEST_F(Imx505, WithoutItsCalibrationParserTheModuleAnswersAsADeclinedOne) {
  // Each byte holds the low eight bits of its own offset, so a value found in the module record
  // tells where it was read from. Offset 4044 is 0xFCC and holds 0xCC.
  for (uint32_t i = 0; i < PagedNvmChip::kBytes; ++i) {
    paged_.nvm[i] = static_cast<uint8_t>(i);
  }
  paged_.nvm[0] = 0xFE;  // the new layout: read without correction codes
  paged_.nvm[1] = 0x00;
  Attach();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, testing::Not(testing::Contains("W 3300 21")));
  EXPECT_EQ(sensor_->MipiFreqCountGet(), 5u);
  EXPECT_STREQ(sensor_->SerialGet(), "00000000000000000");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  // Viewed as raw bytes because the position in the record is what counts. Bytes 58 to 60 come
  // from offsets 4044, 4045 and 4047; 4046 is passed over.
  const auto* record = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_EQ(record[58], static_cast<uint8_t>(4044));
  EXPECT_EQ(record[59], static_cast<uint8_t>(4045));
  EXPECT_EQ(record[60], static_cast<uint8_t>(4047));
  EXPECT_EQ(record[48], 1);
  EXPECT_EQ(info.absColour[0], 0);
  sExtBaseCalData ext{};
  // These getters answer 1 when they have no data, although ModuleInfoGet itself succeeded with 0.
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(&ext), 1);
  EXPECT_EQ(sensor_->DistCalDataGet(nullptr), 1);
  EXPECT_EQ(sensor_->GetProjectID(), 0u);
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 19);
  EXPECT_EQ(rows, 15);
  // 19 columns by 15 rows are 285 points, and 1140 bytes make four for each.
  EXPECT_EQ(bytes, 1140);
  std::vector<float> gx(19);
  std::vector<float> gy(15);
  // Starts as 1, so the 0 below must come from the call. The grid positions are filled in even
  // though the table is not valid.
  uint8_t valid = 1;
  sensor_->PerModuleLSCGet(&valid, nullptr, gx.data(), gy.data());
  EXPECT_EQ(valid, 0);
  EXPECT_FLOAT_EQ(gx[3], 0.08f);
  EXPECT_FLOAT_EQ(gy[11], 0.9f);
  // Each flag starts as the opposite of what is expected, which proves that the call writes it.
  // The null third argument is left out.
  bool a = true;
  bool b = false;
  bool d = true;
  sensor_->GetBasicModuleInfo(&a, &b, nullptr, &d);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(d);
}

// Follows one defect from its packed bits to the stored list and then to mode 0's output.
TEST_F(Imx505, ItsDefectsCarryItsOwnOffsetsIntoTheCentredModes) {
  // One 25-bit entry of section 4 at (row field 1228, column field 1040): pixel (1000, 1000) of
  // the list; in mode 0's output (crop from line 176 and column 32 of the centred array) that is
  // row 1000 - 176 + 184 - 8 and column 1000 - 32 + 32.
  paged_.nvm[3588] = 1;
  const uint32_t entry = 1040u << 12 | 1228u;
  // Writes the entry highest bit first from byte 3595. Its 25 bits fill three bytes and end in the
  // top bit of byte 3598.
  for (int bit = 24, at = 3595 * 8; bit >= 0; --bit, ++at) {
    if ((entry >> bit & 1) != 0) {
      paged_.nvm[at / 8] = static_cast<uint8_t>(paged_.nvm[at / 8] | 0x80 >> (at % 8));
    }
  }
  Attach();
  sensor_->ModuleInfoGet();
  ASSERT_EQ(sensor_->DefectListGet()->Count(), 1u);
  EXPECT_EQ((*sensor_->DefectListGet())[0].row, 1000);
  EXPECT_EQ((*sensor_->DefectListGet())[0].column, 1000);
  std::vector<sCIspStaticDPCData> entries(4);
  uint32_t count = 0;
  sensor_->StaticDefectTableGet(0, nullptr, &count, entries.data());
  ASSERT_EQ(count, 1u);
  // The terms cancel, since 176 is 184 - 8, so the row stays 1000. They are written out to show
  // each offset that takes part.
  EXPECT_EQ(entries[0].row, 1000 - 176 + 184 - 8);
  EXPECT_EQ(entries[0].column, 1000);
}

TEST_F(Imx505, TheFixedPinHoleFocalLengthIsTheApsRecordsAndValid) {
  Attach();
  bool valid = false;
  // A length of zero is reported as valid. The flag starts false, so the true below can only come
  // from the call.
  EXPECT_FLOAT_EQ(sensor_->GetFixedPinHoleFocalLength(valid), 0.0f);
  EXPECT_TRUE(valid);
}

// Finds both sensors by their probe functions, so the test holds wherever the pair sits in the
// table, as long as they are neighbours.
TEST(Imx505Tuning, TheGenericTableTriesItRightAfterTheImx405) {
  int imx405 = -1;
  int imx505 = -1;
  for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
    if (_sensorArray[i].IsAttached == &CImageSensorIMX405::IsAttached) {
      imx405 = static_cast<int>(i);
    }
    if (_sensorArray[i].IsAttached == &CImageSensorIMX505::IsAttached) {
      imx505 = static_cast<int>(i);
      CSensorTuningParam* tuning = _sensorArray[i].Create("SensorTuning", vrm::CRoot::Instance());
      EXPECT_EQ(tuning->IDGet(), 0x505u);
      delete tuning;
    }
  }
  // Needed beside the next check: with the IMX405 missing, its index would stay -1, and an IMX505
  // in place 0 would still satisfy the sum.
  EXPECT_GE(imx405, 0);
  EXPECT_EQ(imx505, imx405 + 1);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(Imx505, ASectionedModuleMemoryGivesIdentitySerialAndProject) {
  std::vector<uint8_t>& m = paged_.nvm;
  m[0] = 0xFE;  // the new layout, whose header is a sectioned image's of revision 4
  m[1] = 0x00;
  m[2] = 4;
  m[4] = 0x31;  // module 0x31, variant 1
  m[6] = 1;
  m[9] = 0x00;
  m[10] = 0x04;  // the build information at 0x400
  // The header's bytes 9 and 10 hold this offset low byte first, 0x0400. The block repeats the
  // header's module 0x31 and variant 1, the values expected below as project and version.
  uint8_t* build = &m[0x400];
  build[0] = 0x15;
  build[2] = 0x31;
  build[4] = 1;
  build[6] = 0x40;  // camera build
  build[7] = 0x02;  // configuration
  const uint8_t serial[] = {0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x00, 0x20, 0x00, 0x0C};
  // The eleven serial bytes fill offsets 8 to 18 of the block. They have to be in place before
  // ModuleInfoGet, which reads the memory.
  std::copy(std::begin(serial), std::end(serial), build + 8);
  Attach();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  // The serial text of the build information's numbers, by an encoder of base 34 without I and O.
  EXPECT_STREQ(sensor_->SerialGet(), "08EFY301WH301KC5A");
  EXPECT_EQ(sensor_->GetProjectID(), 0x31u);
  EXPECT_EQ(sensor_->GetProjectVer(), 1u);
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  // The camera build 0x40 is the high byte and the configuration 0x02 the low one; moduleBuild is
  // the camera build alone.
  EXPECT_EQ(info.module.buildConfig, 0x4002);
  EXPECT_EQ(info.module.moduleBuild, 0x40);
}

}  // namespace
}  // namespace irisk
