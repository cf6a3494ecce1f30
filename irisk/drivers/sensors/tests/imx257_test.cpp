// The IMX257 driver against the SMBus controller on the simulator's master model, with the tests'
// recording chip at the sensor's address: the probe, the one mode and its stubs, streaming, the
// AUX transactions through the sensor's bridge, and the link bring-up as it reaches the wire.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx229.h"
#include "irisk/abi/sensor_imx257.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX257.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "sim/core/ram.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Imx257 : public SmbOnTheModel {
 protected:
  Imx257() {
    master_.Attach(imx257::kBusAddress, chip_);
    // The two identity bytes give 0x257 once the high nibble of the first is dropped; without them
    // the probe finds no sensor and Attach() has nothing to return.
    chip_.registers[imx257::kChipId] = 0x02;
    chip_.registers[imx257::kChipId + 1] = 0x57;
    // An idle bridge whose transactions succeed, and a controller ready for its firmware.
    chip_.registers[imx257::kAuxReady] = 1;
    // Status 1 is the success value; the tests below use 0, 2 and 0x10 as failures.
    chip_.registers[imx257::kAuxStatus] = 1;
    chip_.registers[imx257::kFirmwareReady] = 1;
  }
  // Frees the driver that Attach() stored. Tests that call Probe() directly delete their own
  // result, and sensor_ then stays null, which delete accepts.
  ~Imx257() override { delete sensor_; }

  // A record of 0 leaves the decision to the chip's identity bytes; any other value is the bus
  // address of a module record that is checked first. The caller owns the returned driver.
  CImageSensor* Probe(uint64_t record = 0) {
    return CImageSensorIMX257::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), record, 0, 0);
  }
  // Drops the probe's own transaction, so later expectations see just the traffic the test causes.
  // The log is not drained here, which is why tests that check it call LogTake() first. Call it
  // once per test, as the destructor frees only the last pointer.
  CImageSensorIMX257* Attach() {
    sensor_ = static_cast<CImageSensorIMX257*>(Probe());
    chip_.Take();
    return sensor_;
  }
  /// Where `line` first stands in `wire`, or -1.
  static long Find(const std::vector<std::string>& wire, const std::string& line) {
    const auto at = std::find(wire.begin(), wire.end(), line);
    return at == wire.end() ? -1 : at - wire.begin();
  }

  // machine_ comes from the base class, which is constructed first, so its clock exists by the
  // time the chip takes it.
  RecordingChip chip_{machine_.clock};
  CImageSensorIMX257* sensor_ = nullptr;
};

TEST_F(Imx257, TheProbeTakesTheLowNibbleOfTheFirstIdentityByte) {
  struct Case {
    uint8_t high;
    uint8_t low;
    bool found;
  };
  // 0x52 and 0x57 still match, because 0x52 keeps only its low nibble 2 and gives 0x257; the last
  // two cases give 0x258 and 0x248 and are refused.
  for (const Case& c : {Case{0x02, 0x57, true}, Case{0x52, 0x57, true}, Case{0x02, 0x58, false},
                        Case{0x02, 0x48, false}}) {
    chip_.registers[0] = c.high;
    chip_.registers[1] = c.low;
    vrm::CNativeRig::LogTake();
    CImageSensor* found = Probe();
    EXPECT_EQ(found != nullptr, c.found) << int{c.high} << " " << int{c.low};
    // Found or refused, the probe costs one transaction: both identity bytes come from a single
    // read, and building the driver adds no traffic.
    EXPECT_EQ(chip_.Take().size(), 1u);
    if (found != nullptr) {
      const std::string log = vrm::CNativeRig::LogTake();
      EXPECT_THAT(log, HasSubstr("CImageSensorIMX257:start of constructor.\n"));
      EXPECT_THAT(log, HasSubstr("CImageSensorIMX257:end of constructor.\n"));
      EXPECT_THAT(log, HasSubstr("CImageSensorIMX257:is attached successfully.\n"));
      EXPECT_EQ(found->IDGet(), 0x257u);
      EXPECT_EQ(found->DeviceAddressGet(), 0x10);
      EXPECT_EQ(found->InterfaceType(), 1u);
      EXPECT_EQ(found->NVMDataSizeGet(), 2048u);
    }
    delete found;
  }
  // An absent chip yields null without moving the controller's counter, so probing an empty
  // address does not show up there.
  chip_.present = false;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Probe(), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
}

TEST_F(Imx257, AModuleRecordNamingAnotherSensorEndsTheProbeBeforeTheBus) {
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  // The driver reaches the record through its bus address kBlock, while the test edits the same
  // bytes through host.data().
  machine_.bus.Map(host);
  auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host.data());
  record->present = 1;
  record->length = 2;
  // A marker byte, looked for further down in the driver's NVM data to show that the record's
  // bytes reached it.
  record->bytes[1] = 0x77;
  record->sensorId = 0x229;
  EXPECT_EQ(Probe(kBlock), nullptr);
  // The mismatch of 0x229 is decided from the record alone, before any transaction.
  EXPECT_TRUE(chip_.log.empty());
  record->sensorId = 0x257;
  CImageSensor* found = Probe(kBlock);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(found->NVMDataPtrGet())[1], 0x77);
  delete found;
}

TEST_F(Imx257, OneFixedModeForEveryIndexAndControlsThatDoNothing) {
  Attach();
  vrm::CNativeRig::LogTake();
  // The index is printed but does not select anything: index 7 here and index 3 through
  // ContextSensorConfigGet yield the same pointer.
  const sCImageSensorConfig* mode = sensor_->ConfigGet(7);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("CImageSensorIMX257::config get 7 \n"));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->sensorId, 0x257u);
  EXPECT_EQ(mode->width, 1920);
  EXPECT_EQ(mode->height, 1080);
  EXPECT_EQ(mode->maxFrameRate, 1536);
  EXPECT_EQ(mode->minFrameRate, 256);
  EXPECT_EQ(mode->lineLength, 840);
  EXPECT_EQ(mode->frameLength, 2800u);
  // The numbers agree with each other: 840 x 2800 x 6 = 14112000, and the maximum frame rate 1536
  // is 6 x 256. Changing one of them means changing the others.
  EXPECT_EQ(mode->pixelRate, 14112000u);
  EXPECT_EQ(mode->clockConfig, 0x12u);
  EXPECT_EQ(sensor_->ContextSensorConfigGet(3, eContextSwitchConfiguration{4}), mode);
  EXPECT_EQ(sensor_->ConfigUpdate(3), 3);
  EXPECT_EQ(sensor_->ConfigSet(3), 0);
  // These totals are answers of their own and not the mode's frameLength 2800 and lineLength 840,
  // so neither pair can be derived from the other.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2905u);
  EXPECT_EQ(sensor_->TotalHSizeGet(), 3760);

  uBTColorEntry16 gain{};
  gain.channel.r = 1024;
  EXPECT_EQ(sensor_->AnalogGainUpdate(gain), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(gain), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(100000), 0);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(3000, 100000), 0);
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), 0);
  // Returns 1 where the neighbouring setters return 0, though it too sends nothing.
  EXPECT_EQ(sensor_->FrameRateSet(1536), 1);
  EXPECT_EQ(sensor_->TestPatternSet(1, true), 0);
  // Covers the whole test so far: Attach() dropped the probe's read, so an empty record means that
  // no mode, gain, exposure or frame-rate call touched the bus.
  EXPECT_THAT(chip_.Take(), IsEmpty());
  uint16_t value = 512;
  // The argument is both input and output: the 512 passed in is replaced by 1.
  EXPECT_EQ(sensor_->SensorAnalogGainQuery(value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(sensor_->GetEmbDataHdrSize(0), 184u);
  EXPECT_EQ(sensor_->LatchPointLineCountGet(kSensorUpdateExposure), 0u);
  // Unlike the gain and exposure setters, this one keeps its value for the getter.
  sensor_->SidebandDisable(5);
  EXPECT_EQ(sensor_->SidebandDisableGet(), 5u);

  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 16u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 1u);
  EXPECT_EQ(info.firstPixel, 1u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.timeUs, 1000000u);
  EXPECT_EQ(info.driverWords[1], 384);
  EXPECT_EQ(info.driverValue, 0u);
}

TEST_F(Imx257, StreamingKeepsTheLinksOwnFlag) {
  Attach();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_TRUE(sensor_->LinkStreamingGet());
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_FALSE(sensor_->LinkStreamingGet());
  sensor_->StreamingStart();
  EXPECT_EQ(sensor_->Standby(true), 0);
  EXPECT_FALSE(sensor_->LinkStreamingGet());
  sensor_->StreamingStart();
  // Reset clears the flag without a write of its own. The six calls from the first start leave
  // five writes, and the last of them, "W 0100 01", belongs to the start just before this reset.
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_FALSE(sensor_->LinkStreamingGet());
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0100 01", "W 0100 00", "W 0100 01", "W 0100 00", "W 0100 01"));
  // With the chip gone the write cannot succeed, and the stop passes that failure on to its
  // caller.
  chip_.present = false;
  EXPECT_NE(sensor_->StreamingStop(), 0);
}

TEST_F(Imx257, AnAuxReadSetsTheAddressAndCommandThenReadsTheStatusAndTheData) {
  Attach();
  // Sixteen bytes are prepared although twelve are requested, so a read of the wrong length would
  // show in the final transaction.
  for (int i = 0; i < 16; ++i) {
    chip_.registers[imx257::kAuxData + i] = static_cast<uint8_t>(0xA0 + i);
  }
  uint8_t buffer[12] = {};
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->imx257v_aux_read(0x12345, 12, buffer), 0);
  const std::vector<std::string> wire = chip_.Take();
  // The address 0x12345 is split over three registers as 01, 23, 45. The command's low nibble is
  // the byte count less one: 12 bytes give 0xB, hence 8B.
  EXPECT_THAT(wire, testing::IsSupersetOf(
                        {"W 6180 01", "W 6181 23", "W 6182 45", "W 6183 8B", "R 6184 01 00 00"}));
  // The data window is read last, after the status has been checked, and for exactly the length
  // requested.
  EXPECT_EQ(wire.back(), "R 6190 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB");
  EXPECT_EQ(buffer[11], 0xAB);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("    ->imx257v_is_aux_ready end\n"));
  EXPECT_THAT(log, HasSubstr("    <-imx257v_is_aux_ready end with 1\n"));
  EXPECT_THAT(log, HasSubstr("imx257v: val1[0] = 0x01.\n"));
  EXPECT_THAT(log, HasSubstr("    <-imx257v_aux_read end\n"));

  // A failed status, and a bridge that is not ready.
  chip_.registers[imx257::kAuxStatus] = 2;
  EXPECT_EQ(sensor_->imx257v_aux_read(0x202, 6, buffer), -1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("imx257v: AUX read starting at dpcd address 0x00202 failed,  status "
                        "(0x6184-0x6186) --- 0x02, 0x00, 0x00.\n"));
  chip_.registers[imx257::kAuxReady] = 0;
  // Forgets the failed read's traffic, so that the list below holds only what the unready bridge
  // causes.
  chip_.Take();
  EXPECT_EQ(sensor_->imx257v_aux_read(0x202, 6, buffer), -1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("imx257v: aux is not ready!\n"));
  // An unready bridge ends the read after the ready flag itself: no address or command is written.
  EXPECT_THAT(chip_.Take(), ElementsAre("R 6188 00"));
  EXPECT_EQ(sensor_->imx257v_aux_write(0x100, 1, buffer), -1);
}

TEST_F(Imx257, AnAuxWriteFillsTheWindowBetweenItsTwoCommands) {
  Attach();
  const uint8_t data[] = {0x06, 0x82};
  EXPECT_EQ(sensor_->imx257v_aux_write(0x100, 2, data), 0);
  const std::vector<std::string> wire = chip_.Take();
  // The same command is written twice, first as 41 and then as C1, which adds bit 7. The low
  // nibble 1 again stands for two bytes.
  const long command = Find(wire, "W 6183 41");
  const long window = Find(wire, "W 6190 06 82");
  const long start = Find(wire, "W 6183 C1");
  // Must come first: Find() gives -1 for a missing line, and the next comparison would hold
  // against -1 even if the first command had never been sent.
  ASSERT_GE(command, 0);
  EXPECT_GT(window, command);
  EXPECT_GT(start, window);
  // For address 0x00100 the middle byte is 01. It goes out two writes before the command, with the
  // low address byte between them.
  EXPECT_EQ(Find(wire, "W 6181 01"), command - 2);
  chip_.registers[imx257::kAuxStatus] = 0x10;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->imx257v_aux_write(0x102, 2, data), -1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("imx257v: AUX write 2 bytes to dpcd address 0x00102 failed, status "
                        "(0x6184-0x6186) --- 0x10, 0x00, 0x00.\n"));
}

TEST_F(Imx257, AnUnknownTrainingPatternOnlyPrints) {
  Attach();
  vrm::CNativeRig::LogTake();
  // The result is 0 even though the pattern is not known, so a caller cannot tell from it that
  // nothing was sent.
  EXPECT_EQ(sensor_->imx257v_setup_test_pattern(0x22), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "    ->imx257v_setup_test_pattern:\nimx257v: setup test pattern 0x22\n"
            "    <-imx257v_setup_test_pattern end\n");
}

TEST_F(Imx257, TheBringUpUploadsTheFirmwareSetsUpTheLinkAndTrainsIt) {
  Attach();
  // Only the first and last of the four version bytes are set, so the printed 12-00-00-34 also
  // proves their order.
  chip_.registers[imx257::kFirmwareVersion] = 0x12;
  chip_.registers[imx257::kFirmwareVersion + 3] = 0x34;
  const sim::Time start = machine_.clock.Now();
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  // Measured on the simulated clock: the waits in the bring-up must add up to at least 100 ms
  // there.
  EXPECT_GE(machine_.clock.Now() - start, 100 * sim::kMillisecond);
  const std::vector<std::string> wire = chip_.Take();
  const std::string log = vrm::CNativeRig::LogTake();

  // In order: the controller held, the firmware, the access codes, the controller's set-up, the
  // 1080p timing, the main link, the link, the receiver's capabilities, rate and patterns.
  const std::vector<std::string> milestones = {"W 6000 00",
                                               "W 6010 00",
                                               "W 9E10 01",
                                               "R 61C0 12 00 00 34",
                                               "R 5A33 01",
                                               "W 7000 00",
                                               "W 7001 01",
                                               "W 7002 00",
                                               "W 7003 00",
                                               "W 7100 00",
                                               "W 7103 00",
                                               "W 031C 01",
                                               "W 3028 96",
                                               "W 3032 5A",
                                               "W 50D7 01",
                                               "W 542F 00",
                                               "W 5430 04",
                                               "W 5431 38",
                                               "W 5432 07",
                                               "W 5433 80",
                                               "W 0165 00",
                                               "W 0166 06",
                                               "W 0167 54",
                                               "W 0304 02",
                                               "W 543F FF",
                                               "W 855C 1F",
                                               "W 856F 1F",
                                               "W 8B4B 5A",
                                               "W 5405 82",
                                               "W 5703 00",
                                               "W 6183 8B",
                                               "W 6190 06 82",
                                               "W 6190 21 00 00 00 00",
                                               "W 5543 01",
                                               "W 6190 23 01 01 01 01",
                                               "W 5543 03",
                                               "W 5307 01",
                                               "W 6190 00",
                                               "W 61A0 01",
                                               "W 5A17 80"};
  // Checks for a subsequence: each search starts just after the previous match, so other
  // transactions may lie in between, but a milestone that appears only earlier on the wire does
  // not count. Starting at -1 makes the first search begin at element 0.
  long last = -1;
  for (const std::string& line : milestones) {
    const auto at = std::find(wire.begin() + (last + 1), wire.end(), line);
    // Stops at the first milestone that is missing, before the end iterator could be turned into a
    // position.
    ASSERT_NE(at, wire.end()) << line;
    last = at - wire.begin();
  }
  EXPECT_THAT(log, HasSubstr("imx257v: updating sensor fw: 1 words\n"));
  EXPECT_THAT(log, HasSubstr("imx257v: current fw version: 12-00-00-34\n"));
  EXPECT_THAT(log, HasSubstr("imx257v: polling for fw update ready ... \n ready!\n"));
  // The printed figures match the timing writes, high byte first: 04 38 is 1080, 07 80 is 1920,
  // and 06 54 at 0166 and 0167 is 1620.
  EXPECT_THAT(log, HasSubstr(" H:1920 V:1080  L:65535  F:1620 \n "));
  EXPECT_THAT(log,
              HasSubstr("*****imx257v: Succeeded in reading dpcd 12 bytes at addr 0x00000:\t"));
  EXPECT_THAT(log, HasSubstr("    ->imx257v_setup_link_rate:\n"));
  EXPECT_THAT(log, HasSubstr("Reading rx dpcd at addr(0x00202):\t"));
  EXPECT_THAT(log, HasSubstr("imx257v: setup test pattern 0x23\n"));
  EXPECT_EQ(chip_.registers[0x6190], 0x00);  // the last pattern: training off
}

TEST_F(Imx257, ABridgeThatFailsDoesNotStopTheBringUp) {
  Attach();
  // The ready flag stays 1, so AUX transactions are still issued and then fail by their status,
  // while the firmware poll never sees its ready value.
  chip_.registers[imx257::kAuxStatus] = 0;
  chip_.registers[imx257::kFirmwareReady] = 0;
  vrm::CNativeRig::LogTake();
  // The result stays 0, so success here says nothing about whether the link works; only the log
  // shows the failures.
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr(" error!\n"));
  EXPECT_THAT(log, HasSubstr("*****imx257v: Failed in reading dpcd at addr: 0x00000 "));
  EXPECT_THAT(log, HasSubstr("Failed in reading rx dpcd at addr (0x00202)\n "));
  // The failure text has a small "r" and a space before the bracket, so this pattern matches only
  // the heading of a successful read.
  EXPECT_THAT(log, Not(HasSubstr("Reading rx dpcd at addr(")));
  // The training ran to its end all the same.
  EXPECT_THAT(chip_.Take(), testing::Contains("W 5A17 80"));
}

TEST(Imx257Table, TheGenericTableEndsWithTheSensorAndThePlainTuning) {
  const uint32_t rows = SensorProbeCount(_sensorArray);
  // Guards rows - 1 below, which would wrap around for an unsigned count of 0.
  ASSERT_GE(rows, 1u);
  // The cast gives the function the exact type of the table's field so that the two can be
  // compared. A row added after this one makes the test fail, as it pins the last position.
  EXPECT_EQ(_sensorArray[rows - 1].IsAttached,
            static_cast<decltype(sSensorProbe::IsAttached)>(&CImageSensorIMX257::IsAttached));
  EXPECT_EQ(_sensorArray[rows - 1].Create, &CSensorTuningParam::Create);
}

}  // namespace
}  // namespace irisk
