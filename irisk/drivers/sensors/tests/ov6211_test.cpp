// The OV6211 drivers against SMBus controllers on the simulator's master models, with the tests'
// recording chip at the sensor's address on each: the plain driver's probe, module data, modes,
// per-frame updates and readings; and the Yq759 pair, whose member in the mirrored mode makes every
// access on its sibling's bus first.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "irisk/abi/sensor_ov6211.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorOV6211.h"
#include "irisk/drivers/sensors/CSensorTuningParamOV6211.h"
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

// Only the r channel carries a gain and the others stay zero; the gain tests read the same value
// back from the driver afterwards.
uBTColorEntry16 Gain(uint16_t value) {
  uBTColorEntry16 gain{};
  gain.channel.r = value;
  return gain;
}

/// Two buses, an OV6211 on each.
class Ov6211Bench : public SmbOnTheModel {
 protected:
  // The second master's registers start 4 KiB above the first's, on the same simulated bus.
  static constexpr uint64_t kSecondSmb = kSmb + 0x1000;
  // Serves both as the base of the host memory below and as the record address given to the probe,
  // where 0 stands for no record.
  static constexpr uint32_t kBlock = 0x8000'0000;

  // The base fixture supplies the first bus; this builds the second. Its registers are mapped and
  // its interrupt is routed before the controller is created on them, and both chips and the host
  // memory are in place before a derived fixture or a test probes.
  explicit Ov6211Bench(vrm::sRigOptions options) : SmbOnTheModel(std::move(options)) {
    machine_.bus.Map(kSecondSmb, sim::SmbMaster::kBytes, secondMaster_);
    Route(secondMaster_.interrupt, 1);
    secondSmb_ = new CSMBusController("Smb01", vrm::CRoot::Instance(), kSecondSmb, 1, 20);
    secondSmb_->SetSMBRegisters(1, 0);
    vrm::os::TaskDelay(2);
    master_.Attach(ov6211::kBusAddress, chip_);
    secondMaster_.Attach(ov6211::kBusAddress, sibling_);
    // Both chips carry the identity 0x6710, high byte at the lower address, so a probe succeeds on
    // either bus unless a test changes these registers.
    for (RecordingChip* chip : {&chip_, &sibling_}) {
      chip->registers[ov6211::kChipId] = 0x67;
      chip->registers[ov6211::kChipId + 1] = 0x10;
    }
    machine_.bus.Map(host_);
  }
  // The sensors go before the second controller, and the first controller belongs to the base
  // fixture, which is torn down after this body. Deleting a null pointer does nothing, so a test
  // that never probes needs no care, but one that deletes a sensor itself must set the member
  // again.
  ~Ov6211Bench() override {
    delete second_;
    delete sensor_;
    delete secondSmb_;
  }

  // The caller owns the result, which is null when the probe refuses; the cast keeps a null
  // pointer null. The record defaults to none, so the driver then loads the module data from the
  // sensor's own memory.
  CImageSensorOV6211* Probe(CSMBusController* bus, uint64_t record = 0, uint32_t channel = 0) {
    return static_cast<CImageSensorOV6211*>(
        CImageSensorOV6211::IsAttached(bus, "Sensor", vrm::CRoot::Instance(), record, 0, channel));
  }
  // Lets the accesses on both buses finish before a test looks at a chip's log. The ASSERTs return
  // from this helper alone, so after a failure the calling test still runs on.
  void Drain() {
    ASSERT_EQ(smb_->Wait(20, 0), 0u);
    ASSERT_EQ(secondSmb_->Wait(20, 0), 0u);
  }
  /// A module record in host memory whose image is `image`.
  uint64_t Record(const std::vector<uint8_t>& image) {
    // There is one record, at the start of the host memory: a second call overwrites the first,
    // and a test may edit it in place between probes. The image has to fit the record's byte
    // array, since the copy below checks nothing.
    auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host_.data());
    // An id of 0 does not stop the probe, as the lens shading test shows; a nonzero id that
    // differs from the sensor's does.
    record->sensorId = 0;
    record->present = 1;
    record->length = static_cast<uint32_t>(image.size());
    std::copy(image.begin(), image.end(), record->bytes);
    return kBlock;
  }

  sim::SmbMaster secondMaster_{machine_.clock, 1};
  CSMBusController* secondSmb_ = nullptr;
  // Room for one record, mapped by the constructor at the address that Record returns.
  sim::Ram host_{kBlock, 0x2000};
  RecordingChip chip_{machine_.clock};
  RecordingChip sibling_{machine_.clock};
  // Both are owned by the fixture and deleted by its destructor; they stay null until a probe
  // fills them.
  CImageSensorOV6211* sensor_ = nullptr;
  CImageSensorOV6211* second_ = nullptr;
};

// The plain driver: default rig options, so the probe builds a sensor without a pair member.
class Ov6211 : public Ov6211Bench {
 protected:
  Ov6211() : Ov6211Bench({}) {}
  // Drops the probe's own traffic, so that the log starts with what the test does next. An earlier
  // sensor is not deleted here; a test that attaches twice deletes the first itself.
  CImageSensorOV6211* Attach() {
    sensor_ = Probe(smb_);
    chip_.Take();
    return sensor_;
  }
};

// The paired board: one sensor on each bus, on channels 2 and 3. They do not know each other until
// a test calls SiblingSensorSet, which keeps the case without a sibling testable.
class Ov6211Pair : public Ov6211Bench {
 protected:
  Ov6211Pair() : Ov6211Bench({.platformId = CImageSensorOV6211::kPairedBoard}) {
    sensor_ = Probe(smb_, 0, 2);
    second_ = Probe(secondSmb_, 0, 3);
    chip_.Take();
    sibling_.Take();
  }
  CImageSensorOV6211Yq759* Member() { return sensor_->PairMemberGet(); }
};

// Probing is one read of the two identity bytes and then, with no module record, a load of the
// sensor's memory.
TEST_F(Ov6211, TheProbeReadsTheIdentityThenTheMemory) {
  // Byte i holds 0x30 + i, so a value on the wire or in the serial tells which offset it came
  // from: 0x31 is byte 1 and 0x3F byte 15.
  for (int i = 0; i < 16; ++i) {
    chip_.registers[ov6211::kOtpWindow + i] = static_cast<uint8_t>(0x30 + i);
  }
  CImageSensorOV6211* found = Probe(smb_, 0, 4);
  ASSERT_NE(found, nullptr);
  const std::vector<std::string> wire = chip_.Take();
  // One identity read, two writes to start the load, and 16 reads of one byte.
  ASSERT_EQ(wire.size(), 3u + 16);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 4),
              ElementsAre("R 300A 67 10", "W 3D10 01", "W 3D10 00", "R 3D00 30"));
  EXPECT_EQ(wire.back(), "R 3D0F 3F");
  EXPECT_EQ(found->IDGet(), 0x6710u);
  EXPECT_EQ(found->PairMemberGet(), nullptr);
  EXPECT_EQ(found->CameraChannelGet(), 4u);
  EXPECT_TRUE(found->IsIrKind());
  EXPECT_EQ(found->DeviceAddressGet(), 0x70);
  // The module record: bytes 1 to 8 as the serial, the rest fixed.
  const sCImageSensorModuleInfo& info = found->ModuleInfo();
  EXPECT_THAT(info.rawSerial, ElementsAre(0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38));
  EXPECT_EQ(info.year, 42);
  EXPECT_EQ(info.month, 42);
  EXPECT_EQ(info.day, 42);
  EXPECT_EQ(info.integrator, 42);
  EXPECT_EQ(info.lensPresent, 1);
  EXPECT_EQ(info.lensId, 42);
  EXPECT_EQ(info.irFilterPresent, 0);
  EXPECT_THAT(info.colourSet0, ElementsAre(400, 400, 400, 400));
  // This sensor was never stored in the fixture, so it has to be deleted here.
  delete found;

  // A wrong low byte ends the probe after the identity read, before the memory load is started.
  chip_.registers[ov6211::kChipId + 1] = 0x11;
  EXPECT_EQ(Probe(smb_), nullptr);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 300A 67 11"));
  // With no chip answering, the probe returns null and leaves the controller's counter as it was,
  // so probing an empty address does not show up there.
  chip_.present = false;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Probe(smb_), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
}

// The record is looked at before the bus: with another sensor's id in it the probe fails without a
// single access, as the empty log shows.
TEST_F(Ov6211, AModuleRecordNamingAnotherSensorEndsTheProbeAndAnImageReplacesTheMemory) {
  const uint64_t record = Record({0x01, 0x02, 0x03});
  auto* module = reinterpret_cast<sSensorModuleDeviceData*>(host_.data());
  module->sensorId = 0x6211;  // the tuning's id, not the sensor's
  EXPECT_EQ(Probe(smb_, record), nullptr);
  EXPECT_TRUE(chip_.log.empty());
  module->sensorId = 0x6710;
  sensor_ = Probe(smb_, record);
  ASSERT_NE(sensor_, nullptr);
  // The board's image stands for the memory: nothing is loaded from the sensor.
  EXPECT_THAT(chip_.Take(), ElementsAre("R 300A 67 10"));
  // Serial byte 0 is byte 1 of the image, the same mapping as for the sensor's memory.
  EXPECT_EQ(sensor_->ModuleInfo().rawSerial[0], 0x02);
}

TEST_F(Ov6211, SerialTextFromTheMemoryWithItsCheckCharacter) {
  // The registers are filled before Attach because the driver takes its copy of the memory during
  // the probe; later changes to the chip would not reach the text.
  const uint8_t good[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x11, 0x22, 0x11};
  for (int i = 0; i < 11; ++i) {
    chip_.registers[ov6211::kOtpWindow + i] = good[i];
  }
  Attach();
  // Builds the text from the copied memory, answering 0 when it could and 1 when it could not.
  // InfoGet is asked after this call and hands out the same text.
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  EXPECT_STREQ(sensor_->SerialTextGet(), "0E9NRM6RJV300UKAH");
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_STREQ(info.module.serial, "0E9NRM6RJV300UKAH");

  // A first number too large for six digits leaves the text empty.
  delete sensor_;
  // Bytes 0 to 3 alone change; the others keep their good values, so the failure comes from the
  // first number.
  for (int i = 0; i < 4; ++i) {
    chip_.registers[ov6211::kOtpWindow + i] = 0xFF;
  }
  Attach();
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 1);
  EXPECT_STREQ(sensor_->SerialTextGet(), "");
}

TEST_F(Ov6211, ConfigurationSendsTheCommonAndModeListsAndTheSyncInput) {
  Attach();
  ASSERT_EQ(sensor_->ConfigSet(1), 0);
  const std::vector<std::string> wire = chip_.Take();
  // Guards the iterators below, which step back from the end of the log.
  ASSERT_GE(wire.size(), 3u);
  EXPECT_EQ(wire.front(), "W 3005 00");
  EXPECT_THAT(std::vector(wire.end() - 2, wire.end()),
              ElementsAre("W 3808 00 C8 00 C8", "W 380E 00 DB"));
  // Mode 1 is 200 pixels wide and high: the size write above ends in 00 C8 00 C8, and 0xC8 is 200.
  EXPECT_EQ(sensor_->StreamInfoGet(0)[0].width, 200u);
  EXPECT_EQ(sensor_->TotalHSizeGet(), 572);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 409u);
  EXPECT_EQ(sensor_->PixFreqGet(0), 600000000u);
  // There are two modes here, 0 and 1. Asking for another returns 1 from ConfigSet and null from
  // ConfigGet.
  EXPECT_EQ(sensor_->ConfigSet(2), 1);
  EXPECT_EQ(sensor_->ConfigGet(2), nullptr);

  // The sync mode is chosen before the configuration, which then appends six writes for the sync
  // input after the size and frame length. Mode 0 is 400 by 400, 0x190 each way.
  sensor_->SetSyncMode(eImageSensorMultiSync{2});
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  Drain();
  const std::vector<std::string> synced = chip_.Take();
  EXPECT_THAT(std::vector(synced.end() - 8, synced.end()),
              ElementsAre("W 3808 01 90 01 90", "W 380E 06 D8", "W 3666 00", "W 3824 01",
                          "W 3825 07", "W 3826 00", "W 3827 00", "W 3823 30"));
}

TEST_F(Ov6211, ExposureIsSixteenthsOfALineWithinTheFrameLessFourteen) {
  Attach();
  sensor_->ConfigSet(0);  // 572 clocks a line, 409 lines
  chip_.Take();
  // Exposure is given in pixel clocks, 572 to a line, and written as lines times 16. Both 0 and
  // 571 hold no whole line and become one line, 0x10; 10 lines become 0xA0; 395 lines, which is
  // 409 - 14, become 0x18B0; 1000 lines are cut to the same 395.
  for (uint32_t exposure : {0u, 571u, 10u * 572, 395u * 572, 1000u * 572}) {
    EXPECT_EQ(sensor_->ExposureUpdate(exposure), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3500 00 00 10", "W 3500 00 00 10", "W 3500 00 00 A0",
                                        "W 3500 00 18 B0", "W 3500 00 18 B0"));
  // The frame length alone, even, and kept once it went out.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(1001, 0), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E 03 E8"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1000u);
  // The limit follows the new frame length, not the old: 2000 - 14 = 1986 lines, times 16 is
  // 31776, 0x7C20. The frame length is written before the exposure that depends on it.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(2000, 3000 * 572), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E 07 D0", "W 3500 00 7C 20"));  // 1986 lines
  // A frame shorter than the margin leaves the shortest exposure, and a longer frame than the
  // register holds its longest even length.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(70000, 0), 0);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(10, 5000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E FF FE", "W 380E 00 0A", "W 3500 00 00 10"));
}

// Rates are in 1/256 of a frame a second, so 0x7800 is 120 fps. The call returns the rate it
// settled on, which can differ from the one asked for.
TEST_F(Ov6211, FrameRateGivesTheFrameLengthAndALowRateTheLongestFrame) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  vrm::CNativeRig::LogTake();
  // 300 MHz x 256 / (572 x 120 fps) = 4370 lines.
  EXPECT_EQ(sensor_->FrameRateSet(0x7800), 0x7800);
  Drain();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("FrameRateSet: fps 7800 new 7800, tempV 0x1112, mclk 300000000 totalH "
                        "572\n"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 4370u);
  // Rates above 120 fps are brought down to it, and the same frame length goes out again: an
  // unchanged value is not skipped here, unlike a repeated analog gain.
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 0x7800);
  // One frame a second needs 524,475 lines, more than the register holds.
  EXPECT_EQ(sensor_->FrameRateSet(0x80), 0x100);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E 11 12", "W 380E 11 12", "W 380E FF FE"));
}

// Reports next to no time before the vertical blank whatever the type of update, so that the
// controller turns a timed batch down with kNoTime.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Ov6211, AnalogGainTakesTheMeasuredGainBelowAndLatchesIt) {
  Attach();
  // The gain goes in by reference: the return value is the register code, and the argument comes
  // back as the gain measured for that code, here 0x1F3 for a request of 0x1F8.
  uint16_t gain = 0x1F8;
  EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), 0x1F);
  EXPECT_EQ(gain, 0x1F3);
  // A gain is one code write followed by a pair of writes to 0x4003 that set and clear its top
  // bit. The log shows that sequence once for the two calls.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x205)), 0);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x205)), 0);  // the same gain: nothing
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 350B 20", "W 4003 82", "W 4003 02"));
  EXPECT_EQ(sensor_->LastAnalogGainGet(), 0x205);

  // A refused batch leaves the gain to be written again.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  // The last gain is recorded only when the batch was accepted. Had the refused 0x405 been stored,
  // the next request for it would count as a repeat and never reach the sensor.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x405)), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->LastAnalogGainGet(), 0x205);
  // Taking the margin callback away again lets later batches through.
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // Stopping forgets the gain.
  sensor_->StreamingStop();
  EXPECT_EQ(sensor_->LastAnalogGainGet(), CImageSensorOV6211::kNoGain);
}

TEST_F(Ov6211, StreamingAndTheStartWithExposureAndGain) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  vrm::CNativeRig::LogTake();
  // Frame length, exposure and gain go out before the write to 0x0100 that starts the stream, so
  // the first frames already have them.
  EXPECT_EQ(sensor_->StreamingStart(1000, 10 * 572, 0x205), 0);
  Drain();
  EXPECT_TRUE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E 03 E8", "W 3500 00 00 A0", "W 350B 20", "W 4003 82",
                                        "W 4003 02", "W 0100 01"));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("OV6211: StreamingStart: exp 5720 ag 0x205\n"));
  EXPECT_THAT(log, HasSubstr("OV6211: Standby: en: 0\n"));
  // The log is read straight after this call and after Reset, with no Drain: their writes are on
  // the wire by the time they return.
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 00"));
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0103 01"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor::Reset STRT TS: "));
}

TEST_F(Ov6211, TestPatternsAndTheFixedAnswers) {
  Attach();
  // Switching off a pattern that is not on writes nothing. The register is written when patterns
  // go from off to on; picking another index while on changes only what TestPatternGet answers.
  EXPECT_EQ(sensor_->TestPatternSet(5, false), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->TestPatternGet(), 0u);
  EXPECT_EQ(sensor_->TestPatternSet(5, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 5E00 80"));
  EXPECT_EQ(sensor_->TestPatternSet(3, true), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->TestPatternGet(), 3u);

  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  // The address in 8-bit form, 0x70 shifted left by one, while DeviceAddressGet gives the 7-bit
  // one.
  EXPECT_EQ(info.deviceAddress, 0xE0u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 9u);
  EXPECT_EQ(info.firstPixel, 1u);
  EXPECT_EQ(info.maxAnalogGain, 0x800);
  EXPECT_EQ(info.timeUs, 200000u);
  EXPECT_EQ(info.driverWords[0], 0x3804);
  EXPECT_EQ(info.driverWords[1], 0x0138);
  EXPECT_EQ(info.driverValue, 3u);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 300000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(1), 0u);
  // The shortest exposure is reported as four lines of 572 clocks.
  EXPECT_EQ(sensor_->MinEITGet(0), 4u * 572);
  EXPECT_EQ(sensor_->SIFRRatioGet(), 2048);
  EXPECT_EQ(sensor_->HdrRatioGet(), 256);  // no HDR mode
  // The outputs start at 9 here and below, so a zero afterwards proves that the call wrote it.
  uint32_t binning = 9;
  sensor_->BinningModeSupportGet(0, &binning);
  EXPECT_EQ(binning, 0u);
  uint32_t count = 9;
  sCImageSensorStaticDefecTableInfo table{};
  sensor_->StaticDefectTableGet(1, &table, &count, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(table.bytes, 0u);
  vrm::CNativeRig::LogTake();
  // Function 190 switches the sync mode to 1 and 191 back to 0.
  sensor_->SpecialFn(190, 0, 0, 0);
  EXPECT_EQ(static_cast<uint32_t>(sensor_->SyncModeGet()), 1u);
  sensor_->SpecialFn(191, 0, 0, 0);
  EXPECT_EQ(static_cast<uint32_t>(sensor_->SyncModeGet()), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: SyncMode 0\n"));
}

TEST_F(Ov6211, BlackLevelsWithinSixtyFourAndSignedOffsets) {
  Attach();
  // Levels are signed 16-bit values, high byte first, and come out with the two of each pair
  // swapped: 16, -16 is read as -16, 16. Those beyond 64 either way, here 65 and -65, are reported
  // as 0. The fifth result is the target, 0x0020.
  const uint8_t levels[8] = {0x00, 0x10, 0xFF, 0xF0, 0x00, 0x41, 0xFF, 0xBF};  // 16, -16, 65, -65
  std::copy(std::begin(levels), std::end(levels), &chip_.registers[ov6211::kBlackLevels]);
  chip_.registers[ov6211::kBlackTarget + 1] = 0x20;
  // Three bytes form an offset: a nonzero first byte takes 65536 off the 16-bit value after it, so
  // 1, 0x00, 0x05 is 5 - 65536 and 1, 0xFF, 0xFF is -1.
  const uint8_t offset[3] = {1, 0x00, 0x05};
  std::copy(std::begin(offset), std::end(offset), &chip_.registers[ov6211::kBlackOffset]);
  const uint8_t offsets[12] = {0, 0x01, 0x00, 1, 0xFF, 0xFF, 0, 0x00, 0x07, 1, 0x00, 0x02};
  std::copy(std::begin(offsets), std::end(offsets), &chip_.registers[ov6211::kBlackOffsets]);
  int read[5] = {};
  int extra[5] = {};
  sensor_->ReadBlackLevel(read, extra, true, true, true);
  EXPECT_THAT(read, ElementsAre(-16, 16, 0, 0, 32));
  EXPECT_THAT(extra, ElementsAre(-1, 256, 2 - 65536, 7, 5 - 65536));
  // With the three flags off, the results are overwritten with zeros rather than left as they
  // were.
  sensor_->ReadBlackLevel(read, extra, false, false, false);
  EXPECT_THAT(read, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(extra, ElementsAre(0, 0, 0, 0, 0));
}

TEST_F(Ov6211, LensShadingFromTheBlockWithItsChecksum) {
  std::vector<uint8_t> image(700);
  // Byte 0 of the image is the header, 0x03 for a valid block; the table fills bytes 3 to 662, and
  // byte 663 is the checksum. The 660 bytes are four for each point of the 15 by 11 grid.
  image[0] = 0x03;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 660; ++i) {
    image[3 + i] = static_cast<uint8_t>(i * 3);
    sum += image[3 + i];
  }
  // Chosen so that table and checksum add up to 0 modulo 256.
  image[663] = static_cast<uint8_t>(-sum);
  sensor_ = Probe(smb_, Record(image));
  ASSERT_NE(sensor_, nullptr);
  // Starts at a value that is neither answer, so that the call has to set it.
  uint8_t valid = 9;
  std::vector<uint8_t> table(660);
  float xs[15] = {};
  float ys[11] = {};
  sensor_->PerModuleLSCGet(&valid, table.data(), xs, ys);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(table[1], 3);
  EXPECT_EQ(table[659], static_cast<uint8_t>(659 * 3));
  EXPECT_FLOAT_EQ(xs[6], 0.43f);
  EXPECT_FLOAT_EQ(ys[10], 0.99f);
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 15);
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(bytes, 660);

  auto* module = reinterpret_cast<sSensorModuleDeviceData*>(host_.data());
  // Two ways to be invalid: a wrong header with the right checksum, then the right header with a
  // checksum one too high. The coordinate outputs may be null.
  for (const auto& [header, checksum, expected] :
       {std::tuple{0x02, image[663], 0}, {0x03, static_cast<uint8_t>(image[663] + 1), 0}}) {
    module->bytes[0] = static_cast<uint8_t>(header);
    module->bytes[663] = checksum;
    // The record is edited in place and probed afresh, because a sensor keeps the image it was
    // built with.
    CImageSensorOV6211* other = Probe(smb_, kBlock);
    other->PerModuleLSCGet(&valid, table.data(), nullptr, nullptr);
    EXPECT_EQ(valid, expected) << header;
    delete other;
  }
}

TEST(Ov6211Tables, TheEyeTableHoldsTheSensorWithATuningFoundByTheFramesId) {
  ASSERT_EQ(SensorProbeCount(_sensorArrayEcams), 1u);
  EXPECT_EQ(_sensorArrayEcams[0].IsAttached, &CImageSensorOV6211::IsAttached);
  // This test has no fixture, so it makes its own rig before asking for the root object.
  vrm::CNativeRig rig;
  CSensorTuningParam* tuning = _sensorArrayEcams[0].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x6710u);
  // Its decisions are the OV6211's: a 96x gain cap, configuration 3.
  uint32_t cap = 0;
  tuning->MaxGainCap(0, &cap);
  // The cap has 8 fractional bits: 96 x 256 = 24576.
  EXPECT_EQ(cap, 24576u);
  EXPECT_EQ(tuning->IspConfigurationParamGet(0)[2], 3u);
  delete tuning;
}

TEST_F(Ov6211Pair, WithoutASiblingTheMirroredModeProgramsOnlyTheOwnSensor) {
  ASSERT_NE(Member(), nullptr);
  vrm::CNativeRig::LogTake();
  // Mode 0 is the mirrored one. Without a sibling IsValidConfig refuses it, yet ConfigSet below
  // still accepts it and programs the own sensor alone; mode 1 needs no sibling.
  EXPECT_FALSE(Member()->IsValidConfig(0));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: no paired sensor to enable cfg 0\n"));
  EXPECT_TRUE(Member()->IsValidConfig(1));
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 380E 01 B6"));
  EXPECT_THAT(sibling_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->ConfigGet(0)->width, 800);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 800000000u);
  // On this board a line of mode 0 takes 1526 clocks, not the plain driver's 572, which changes
  // the clock counts that the exposures below are given in.
  EXPECT_EQ(sensor_->TotalHSizeGet(), 1526);
}

TEST_F(Ov6211Pair, TheMirroredModeMakesEveryAccessOnTheSiblingsBusFirst) {
  vrm::CNativeRig::LogTake();
  // The link is set on the first sensor only, which then drives the second in the mirrored mode.
  sensor_->SiblingSensorSet(second_);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("OV6211 SiblingSensorSet: 0x"));
  // Function 0 notes a register override for the configuration to send. The value is cut to its
  // low byte: 0x1AB goes out as 0xAB.
  ASSERT_EQ(sensor_->SpecialFn(0, 0x4F00, 0x1AB, 0), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("override[00]: 0x4f00, 0xab\n"));
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  Drain();
  const std::vector<std::string> own = chip_.Take();
  const std::vector<std::string> other = sibling_.Take();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("OV6211 Sensor InitSettingsSet(S): cfg3 (sibling 0x"));
  // Both get the paired common list and list 3; only the own sensor the override.
  for (const std::vector<std::string>* wire : {&own, &other}) {
    EXPECT_THAT(*wire, testing::Contains("W 3821 04"));
    EXPECT_THAT(*wire, testing::Contains("W 4802 04"));
    EXPECT_THAT(*wire, testing::Contains("W 380E 01 B6"));
  }
  EXPECT_THAT(own, testing::Contains("W 4F00 AB"));
  EXPECT_THAT(other, Not(testing::Contains("W 4F00 AB")));
  // The sibling's driver object is brought along with its registers: it reports the same mode and
  // width though nothing was called on it directly.
  EXPECT_EQ(second_->CurrentConfigGet(), 0);
  EXPECT_EQ(second_->StreamInfoGet(0)[0].width, 800u);

  // Per-frame updates and streaming reach both.
  EXPECT_EQ(sensor_->ExposureUpdate(10 * 1526), 0);
  sensor_->StreamingStart();
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3500 00 00 A0", "W 0100 01"));
  EXPECT_THAT(sibling_.Take(), ElementsAre("W 3500 00 00 A0", "W 0100 01"));
  EXPECT_TRUE(second_->IsStreamingGet());

  // The sibling streams: the mirrored mode is refused and writes nothing.
  vrm::CNativeRig::LogTake();
  // Returns 1 before anything is sent, since rewriting the lists would disturb a running sibling.
  EXPECT_EQ(sensor_->ConfigSet(0), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: paired sensor Sensor is streaming\n"));
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_THAT(sibling_.Take(), IsEmpty());
  // Stopping is mirrored too, which clears the way for the configurations that follow.
  sensor_->StreamingStop();
  EXPECT_FALSE(second_->IsStreamingGet());
  chip_.Take();
  sibling_.Take();

  // Modes 1 and 2, or mirroring off, never touch the sibling.
  ASSERT_EQ(sensor_->ConfigSet(1), 0);
  sensor_->ExposureUpdate(10 * 1525);
  Drain();
  EXPECT_THAT(sibling_.Take(), IsEmpty());
  // This configuration still reaches the sibling. Its writes are dropped below, after mirroring is
  // switched off, so the last check sees the exposure update alone.
  sensor_->ConfigSet(0);
  sensor_->SiblingUpdateEnable(false);
  Drain();
  sibling_.Take();
  sensor_->ExposureUpdate(10 * 1526);
  Drain();
  EXPECT_THAT(sibling_.Take(), IsEmpty());
}

TEST_F(Ov6211Pair, OverridesStopAtTheirRoom) {
  // 127 overrides fill the room. The next one is logged and dropped, while those already stored
  // are still sent.
  for (uint32_t i = 0; i < 127; ++i) {
    sensor_->SpecialFn(0, 0x4000 + i, i, 0);
  }
  vrm::CNativeRig::LogTake();
  sensor_->SpecialFn(0, 0x5000, 1, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("override reg buffer over flow!\n"));
  ASSERT_EQ(sensor_->ConfigSet(1), 0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Not(testing::Contains(testing::StartsWith("W 5000"))));
  // Overrides at neighbouring addresses go out as one longer write, not register by register.
  EXPECT_THAT(wire, testing::Contains(testing::StartsWith("W 4000 00 01 02")));
}

}  // namespace
}  // namespace irisk
