// The IMX303 driver on the bus: the fake probe and its table row, modes and their register
// lists, exposure, gains and frame timing, the readout window, thumbnails, black level, flash and
// temperature, and the serial link with its aux bridge, training, rates and test patterns.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX303.h"
#include "irisk/drivers/sensors/tests/imx303_fixture.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// ---- The fake probe ----

/// The system configurator, over a plain register file of the ISP, with its dummy bus.
class Imx303Fake : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the static pointer is cleared
  // while configurator_ still exists and no later test can find it dangling.
  ~Imx303Fake() override { CSystemConfigurator::instance = nullptr; }
  vrm::CNativeRig rig_;
  board_testing::CRegisterFile registers_;
  CSystemConfigurator configurator_{"Configurator", nullptr, false};
};

// A record is accepted when its fake mark is set and its id is either the sensor's own or zero.
// Another selector, another id, a clear mark or no record at all each give null.
TEST_F(Imx303Fake, TheFakeProbeBuildsASimulatedSensorOnTheDummyBusOnlyForItsSelector) {
  struct Case {
    uint32_t selector;
    uint32_t recordId;
    uint32_t fakeMark;
    bool record;
    bool found;
  };
  for (const Case& c : {Case{0x303, 0x303, 1, true, true}, Case{0x303, 0, 1, true, true},
                        Case{0x314, 0x303, 1, true, false}, Case{0x303, 0x303, 0, true, false},
                        Case{0x303, 0x229, 1, true, false}, Case{0x303, 0, 0, false, false}}) {
    // Value initialisation zeroes the whole record, so the two fields set below are the only ones
    // that can differ between cases.
    sFakeSensorRecord probe{};
    probe.module.sensorId = c.recordId;
    probe.module.present = c.fakeMark;
    // Address 0 stands for having no record. In that case the id and mark of the row never reach
    // the probe.
    const uint64_t record = c.record ? base::ToAddress(&probe) : 0;
    CImageSensor* found = CImageSensorIMX303::IsFakeAttached(
        nullptr, "FakeSensor", vrm::CRoot::Instance(), record, 0, c.selector);
    EXPECT_EQ(found != nullptr, c.found) << std::hex << c.selector << " " << c.recordId;
    if (found == nullptr) {
      continue;
    }
    EXPECT_EQ(found->IDGet(), 0x303u);
    EXPECT_TRUE(found->IsSimulated());
    EXPECT_EQ(found->Bus(), configurator_.DummyInstanceGet());
    // The probe read the module: with the board's empty image every record is finite.
    sOisCalData ois{};
    EXPECT_EQ(found->OisCalDataGet(&ois), 0);
    EXPECT_TRUE(std::isfinite(ois.radiansFromXtoH[0]));
    // These values come from the sensor's own fallback for an empty module image, so this checks a
    // usable default and not just the success code.
    EXPECT_EQ(ois.hardStops[0], 23040);
    sDistortionCalData distortion{};
    EXPECT_EQ(found->DistCalDataGet(&distortion), 0);
    EXPECT_EQ(distortion.version, 0xC301u);
    EXPECT_EQ(found->ConfigSet(0), 0);
    EXPECT_EQ(found->StreamingStart(), 0);
    EXPECT_TRUE(found->IsStreamingGet());
    EXPECT_EQ(found->StreamingStop(), 0);
    // The probe hands over ownership of the sensor it returns, so each accepted case must free its
    // own.
    delete found;
  }
  // Without a configurator there is no dummy bus to run on.
  CSystemConfigurator::instance = nullptr;
  // This is the same record as the first accepted case, so the null below can only come from the
  // missing configurator.
  sFakeSensorRecord probe{};
  probe.module.sensorId = 0x303;
  probe.module.present = 1;
  EXPECT_EQ(CImageSensorIMX303::IsFakeAttached(nullptr, "FakeSensor", vrm::CRoot::Instance(),
                                               base::ToAddress(&probe), 0, 0x303),
            nullptr);
  // Points the global back at the fixture's configurator; the fixture's destructor clears it
  // afterwards.
  CSystemConfigurator::instance = &configurator_;
}

// The position in the table matters as well as the contents, since entry 0 is the one checked
// here.
TEST(Imx303FakeTable, TheFakeTableHoldsTheSensorFirstWithItsTuning) {
  // Fatal, because the lines below index entry 0 and must not run on an empty table.
  ASSERT_GE(SensorProbeCount(_fakeSensorArray), 1u);
  // The cast gives the function's address the exact type of the table's field, so that both sides
  // compare as the same pointer type.
  EXPECT_EQ(_fakeSensorArray[0].IsAttached,
            static_cast<decltype(sSensorProbe::IsAttached)>(&CImageSensorIMX303::IsFakeAttached));
  CSensorTuningParam* tuning = _fakeSensorArray[0].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x303u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);
  // Its decisions are the IMX303's by its id: 80x in modes 0, 1 and 7, 16x in the others; SBS in
  // modes 2, 3 and 6; exposure limits 1x to 4x.
  uint32_t cap = 0;
  // Gains carry eight fractional bits: 80x is 80 * 256 = 20480, and 16x is 16 * 256 = 4096. The
  // exposure limits below use the same scale, so 256 is 1x and 1024 is 4x.
  tuning->MaxGainCap(7, &cap);
  EXPECT_EQ(cap, 20480u);
  tuning->MaxGainCap(3, &cap);
  EXPECT_EQ(cap, 4096u);
  EXPECT_EQ(tuning->EnableSBS(6), 1);
  EXPECT_EQ(tuning->EnableSBS(1), 0);
  int low = 0;
  int high = 0;
  EXPECT_EQ(tuning->ExposureLimit(&low, &high), 0u);
  EXPECT_EQ(low, 256);
  EXPECT_EQ(high, 1024);
  delete tuning;
}

// ---- Modes, exposure and gain ----

TEST_F(Imx303, TheModeTablesFollowTheRevisionAndRefuseModeEight) {
  // Make's argument is the sensor revision. The line length, top frame rate and other table values
  // depend on it, so a number checked for one revision does not carry over to another.
  Make(1);
  const sCImageSensorConfig* mode0 = sensor_->ConfigGet(0);
  ASSERT_NE(mode0, nullptr);
  EXPECT_EQ(mode0->lineLength, 4416);
  EXPECT_EQ(mode0->pixelRate, 801600000u);
  EXPECT_EQ(sensor_->ConfigGet(5)->pixelRate, 805478400u);
  // Frame rates are in 1/256 frame per second: 0x3800 is 56 and the 0x3B00 of revision 3 below is
  // 59.
  EXPECT_EQ(sensor_->ConfigGet(6)->maxFrameRate, 0x3800);
  EXPECT_EQ(sensor_->ConfigGet(8), nullptr);
  // A refused mode must fail before the bus is touched, which the empty record on the next line
  // proves.
  EXPECT_EQ(sensor_->ConfigSet(8), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_EQ(info.testPatternCount, 8u);
  EXPECT_EQ(info.deviceAddress, 0x10u);
  delete sensor_;
  Make(3);
  EXPECT_EQ(sensor_->ConfigGet(0)->lineLength, 8376);
  EXPECT_EQ(sensor_->ConfigGet(6)->maxFrameRate, 0x3B00);
  // The tests of mode 7's doubled frame length register rely on this 3192.
  EXPECT_EQ(sensor_->ConfigGet(7)->frameLength, 3192u);
}

// Only the first ten transfers are compared in order. The rest of the lists is sampled through
// single writes and through the register values they leave behind.
TEST_F(Imx303, ConfigSetSendsTheListsAndReadsTheReadoutBack) {
  Make(1);
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  // Queued writes reach the chip only once drained. Take then returns what was recorded since the
  // last Take and empties the record.
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  // Fatal, because forming begin() + 10 on a shorter vector would be undefined.
  ASSERT_GE(wire.size(), 10u);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 10),
              ElementsAre("W 0510 00", "W 0500 00", "W 0103 01", "W 0103 00", "W 30EB 05",
                          "W 30EB 0C", "W 300A FF", "W 300B FF", "W 30EB 05", "W 30EB 0C"));
  // The window's height, as the sensor holds it after the lists: rows 384 to 2687.
  EXPECT_EQ(sensor_->ReadoutHeightGet(), 2304u);
  // The two bytes are one word, 0x6496 = 25750, which is the first link rate in the table.
  EXPECT_THAT(wire, testing::Contains("W 0528 64 96"));
  // The flash clock is 12 MHz: 4416 clocks of 801.6 MHz take 67 of its periods (rounded up).
  EXPECT_THAT(wire, testing::Contains("W 0347 43"));
  // Sixteen-bit values occupy two consecutive byte registers, high byte first, so 4096 is held as
  // 10 00.
  EXPECT_EQ(chip_.registers[0x0178] << 8 | chip_.registers[0x0179], 4096);
  EXPECT_EQ(chip_.registers[0x017A] << 8 | chip_.registers[0x017B], 2304);
  // The readout geometry as the lists set it, mode 2's words: output 4096 x 2304, rows 384 on.
  const uint16_t* geometry = sensor_->RegisterGeometryGet();
  // Mode 2's words start at index 20. Words 6 to 9 from there are width, height, first row and
  // last row, and they must agree: 2687 - 384 + 1 = 2304.
  EXPECT_EQ(geometry[20 + 6], 4096);
  EXPECT_EQ(geometry[20 + 7], 2304);
  EXPECT_EQ(geometry[20 + 8], 384);
  EXPECT_EQ(geometry[20 + 9], 2687);
}

TEST_F(Imx303, TheSyncModeChoosesTheMultiDeviceRegisters) {
  Make(3);
  // A new sensor starts in sync mode 0, the same mode that debug entry 191 brings back at the end.
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0108 00", "W 0109 00", "W 0151 00 00 00", "W 4125 00", "W 4126 0F"));
  // Debug entry 190 makes the sensor the master, with the sync delay of 40.
  const int level = sensor_->DbgLevel();
  // Entries 190 and 191 act as commands and not as levels: the call returns the current level and
  // leaves it unchanged, which is why the 191 call below still gets the same value.
  EXPECT_EQ(sensor_->DbgLevelSet(190), level);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("DbgLevelSet: SyncMode 1"));
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0108 02", "W 0109 01", "W 0151 00 00 28", "W 4125 01", "W 4126 0E"));
  // Mode 2 writes four registers, not five: 4126 keeps whatever an earlier mode put there.
  sensor_->SetSyncMode(static_cast<eImageSensorMultiSync>(2));
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0108 03", "W 0109 00", "W 0151 00 00 00", "W 4125 00"));
  EXPECT_EQ(sensor_->DbgLevelSet(191), level);
  EXPECT_EQ(sensor_->SyncModeGet(), static_cast<eImageSensorMultiSync>(0));
}

// Requests are in pixel clocks, while the register counts lines. A request is cut to whole lines,
// then to an even number, then held within 2 and the frame length less 14: 101 lines become 100
// (0x64), and 0 becomes 2.
TEST_F(Imx303, ExposureIsEvenLinesBetweenTwoAndTheFrameLessFourteen) {
  Make(1);
  // Stream leaves none of its own transfers on the record, so the lists expected below hold only
  // what follows it.
  Stream(0);
  const uint32_t line = 4416;
  // Several of these requests end at the same register value, and each one is still written.
  // Exposure has no filter for repeated values, unlike analog gain.
  for (uint32_t lines : {0u, 2u, 3u, 101u, 6034u, 6035u, 9000u}) {
    sensor_->ExposureUpdate(lines * line);
  }
  Drain();
  // 6048 - 14 = 6034 (0x1792).
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 014E 00 02", "W 014E 00 02", "W 014E 00 02", "W 014E 00 64",
                          "W 014E 17 92", "W 014E 17 92", "W 014E 17 92"));
  // The query applies the same rounding without touching the bus and answers in clocks: 7 lines
  // and 5 clocks give 6 lines, and a single line is raised to 2.
  EXPECT_EQ(sensor_->SensorShutterValueQuery(7 * line + 5), 6 * line);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(line), 2 * line);
}

// Mode 4 of this revision has 7104 clocks per line, so the factors 1000 and 3600 are the line
// counts seen in register 014E.
TEST_F(Imx303, TheSecondExposureFollowsTheHdrRatio) {
  Make(3);
  Stream(4);
  sensor_->ExposureUpdate(1000 * 7104);
  Drain();
  // 1000 lines at ratio 8: 125 lines for the second; above 408 the second is held there.
  sensor_->ExposureUpdate(3600 * 7104);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 014E 03 E8", "W 0196 00 7D", "W 014E 0E 10", "W 0196 01 98"));
  // With the second exposure held at 408 lines the real ratio is no longer 8. 3600 * 256 / 408 =
  // 2258, about 8.8 in 1/256 units, and this is the value reported.
  EXPECT_EQ(sensor_->SIFRRatioGet(), 3600 * 256 / 408);
}

// The expected pairs fit gain = 65536 / (256 - code), rounded down. For 290, code 30 gives 65536 /
// 226 = 289 while code 31 would give 291, which is too much. Requests below 1x give code 0, and
// those above 8x give code 224.
TEST_F(Imx303, AnalogGainCodesAreTheLargestGainNotAboveTheRequest) {
  Make(1);
  struct Case {
    uint16_t request;
    int code;
    uint16_t gain;
  };
  for (const Case& c : {Case{256, 0, 256}, Case{4096, 224, 2048}, Case{300, 38, 300},
                        Case{290, 30, 289}, Case{0, 0, 256}, Case{128, 0, 256}}) {
    // The query overwrites its argument with the gain it settled on, so it works on a copy and the
    // request stays available for the failure message.
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
}

TEST_F(Imx303, TheSameAnalogGainIsWrittenOnceUntilTheModeOrStreamChanges) {
  Make(1);
  Stream(0);
  sensor_->AnalogGainUpdate(Gain(512));
  // An unchanged gain is dropped, so one write is expected for the two calls.
  sensor_->AnalogGainUpdate(Gain(512));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  // Setting the same mode again still forgets the remembered gain. Without that, the next equal
  // request would be dropped although the mode change may have reset the register.
  sensor_->ConfigUpdate(0);
  sensor_->AnalogGainUpdate(Gain(512));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  // A gain too large for the one-byte register is held at FF and does not wrap.
  sensor_->DigitalGainUpdate(Gain(5000));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014B FF"));
}

TEST_F(Imx303, ModeSevenOfTheLaterRevisionsDoublesItsFrameLengthRegister) {
  Make(3);
  Stream(7);
  // The 3000 requested is below the mode's own 3192 lines, so the register gets 2 * 3192 = 6384,
  // while the getter still answers with the 3000 asked for.
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0156 18 F0"));  // 6384
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3000u);
  // Exposure and frame length go out together, with the second exposure between them. The 4000
  // lines are above the mode's minimum, so the register gets 2 * 4000 = 0x1F40.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(4000, 100 * 8376), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014E 00 64", "W 0196 00 0D", "W 0156 1F 40"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 4000u);
}

TEST_F(Imx303, FrameRateIsClampedToTheModeAndSetsTheFrameLength) {
  Make(1);
  Stream(0);
  // 0x1DF8 / 256 is 29.97 frames per second, the mode's top rate. The returned value is the rate
  // after clamping, and the write is on the wire without a Drain.
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 0x1DF8);
  // 801.6 MHz x 256 / (0x1DF8 x 4416) = 6057 lines.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0156 17 A9"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 6057u);
  // The lower limit follows from the two-byte frame length register. At 0x02C6 = 710 the frame
  // takes 65450 lines, whereas at 709 it would take 65542, more than 65535.
  EXPECT_EQ(sensor_->FrameRateSet(1), 0x02C6);
}

TEST_F(Imx303, StreamingStopWaitsOneFrameAndOneReadout) {
  Make(1);
  Stream(0);
  // Time is read from the simulated clock, so the wait can be bounded to within one tick without
  // depending on the host's speed.
  const sim::Time before = machine_.clock.Now();
  sensor_->StreamingStop();
  const sim::Time waited = machine_.clock.Now() - before;
  // 4416 x (6048 + 3072) x 1000 / 801 600 000 + 1 = 51 ticks of 1 ms; a wait of n ticks ends at
  // the n-th tick from a moment inside the first, so past 50 ms.
  EXPECT_GT(waited, 50 * sim::kMillisecond);
  EXPECT_LT(waited, 51 * sim::kMillisecond);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  // The last two writes are the same pair that begins ConfigSet's lists.
  EXPECT_THAT(chip_.Take(), ElementsAre("W D540 01", "W 0510 00", "W 0500 00"));
}

TEST_F(Imx303, TheReadoutWindowIsWrittenOnceAndNeverInABinnedMode) {
  Make(3);
  Stream(0);
  // The 1036 used below is half the rows read less half the rows kept, 1536 - 500. The second,
  // identical call must add nothing to the record.
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 1999, 0, false);
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 1999, 0, false);
  Drain();
  // Height 3072 read, 1000 rows kept: m = 3072 - 1036 = 2036, quiet time 2036 + 97.
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 03 E8", "W 0166 07 CF", "W 017A 03 E8", "W 0369 00 08 55"));
  // A window taller than the rows read moves the middle down rather than wrapping it: rows 0 to
  // 3999 of 3072 read, m = 3072 + 464 = 3536.
  sensor_->ReadOutSizeSet(true, 0, 0, 0, 3999, 0, false);
  // Here the same difference is negative, 1536 - 2000 = -464, so subtracting it raises m. With the
  // 97 added the quiet time is 3633, or 0x0E31.
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 00 00", "W 0166 0F 9F", "W 017A 0F A0", "W 0369 00 0E 31"));
  // Switching the window off ignores the rows passed and restores the full range: rows 0 to 3071,
  // height 3072 and a quiet time of 2.
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, true);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 00 00", "W 0166 0B FF", "W 017A 0C 00", "W 0369 00 00 02"));
  // Mode 3 is binned, so even a valid window is ignored without any write.
  Stream(3);
  sensor_->ReadOutSizeSet(true, 0, 0, 10, 20, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx303, BlackLevelsAreReadAtEachRevisionsRegisters) {
  Make(3);
  // The bytes are big-endian and signed: FF F0 is -16, and the 80 00 in the next array is -32768.
  const uint8_t average[2] = {0xFF, 0xF0};
  const uint8_t colours[8] = {0, 1, 0, 2, 0, 3, 0x80, 0};
  const uint8_t second[3] = {1, 0x00, 0x10};
  // Each colour takes three bytes here, a sign byte and then a 16-bit value, so 1, 0, 6 becomes
  // 0xFFFF0006.
  const uint8_t seconds[12] = {0, 0, 5, 1, 0, 6, 0, 0, 7, 0, 0, 8};
  std::memcpy(&chip_.registers[0x0400], average, sizeof average);
  std::memcpy(&chip_.registers[0x0404], colours, sizeof colours);
  std::memcpy(&chip_.registers[0x04B5], second, sizeof second);
  std::memcpy(&chip_.registers[0x04BD], seconds, sizeof seconds);
  // Filled with 9 so that an element the call leaves unwritten shows up in the comparison.
  int first[5] = {9, 9, 9, 9, 9};
  int evm[5] = {9, 9, 9, 9, 9};
  sensor_->ReadBlackLevel(first, evm, true, true, true);
  // Results are not in register order: the two colours of each pair are swapped. The registers
  // hold 1, 2, 3, -32768 and the array receives 2, 1, -32768, 3, with the average last.
  EXPECT_THAT(first, ElementsAre(2, 1, -32768, 3, -16));
  // The second triple has its sign byte set: the upper half fills with ones.
  EXPECT_THAT(evm,
              ElementsAre(static_cast<int>(0xFFFF0006u), 5, 8, 7, static_cast<int>(0xFFFF0010u)));
  // With all three flags off the arrays are cleared; the earlier readings do not stay in them.
  sensor_->ReadBlackLevel(first, evm, false, false, false);
  EXPECT_THAT(first, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(evm, ElementsAre(0, 0, 0, 0, 0));
  delete sensor_;
  Make(1);
  sensor_->ReadBlackLevel(first, evm, true, false, false);
  // The first revision is read at 0418 and not at 0400, in a single two-byte transfer.
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0418 00 00"));
}

TEST_F(Imx303, FlashOutputLastsTheFramesOfTheStrobePeriod) {
  Make(1);
  Stream(0);
  sensor_->FlashOutRequest(true);
  Drain();
  // 6048 lines x 1.2 x 2 frames = 14515.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0347 00", "W 0359 00 38 B3", "W 012F 01", "W 034F 01",
                                        "W 0360 01", "W 0348 01", "W 0340 01"));
  // Switching off is not the reverse of switching on: it clears three registers and leaves the
  // flash time as it was.
  sensor_->FlashOutRequest(false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 012F 00", "W 0340 00", "W 0348 00"));
  // A negative strobe period gives no flash time, not a wrapped one.
  const int32_t saved = std::exchange(CStrobeDriver::strobe_hi_period_frames, -1);
  sensor_->FlashOutRequest(true);
  Drain();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 0359 00 00 00"));
  // The period is static and shared with other tests, so it must be restored. The EXPECT checks do
  // not end the test, so this line is reached even when one of them fails.
  CStrobeDriver::strobe_hi_period_frames = saved;
}

TEST_F(Imx303, TheSecondExposuresWhiteClipFollowsTheGains) {
  Make(3);
  Stream(0);
  sensor_->UpdateHdrWB(4096, 8192);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());  // mode 0 has no second exposure
  Stream(4);
  // (1023 - 64) x 4096 / gain + 0.5 + 64.
  sensor_->UpdateHdrWB(4096, 8192);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01E0 03 FF", "W 01E6 02 20"));
  // A zero gain has no clip level.
  sensor_->UpdateHdrWB(0, 8192);
  // One zero gain suppresses both writes, although the other gain is valid.
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx303, ThumbnailsAreTheOutputOverTheirDivisors) {
  Make(3);
  Stream(4);  // 4032 x 3024, divisors 16 and 12: 252 x 252
  const sSensorStreamInfo* streams = sensor_->StreamInfoGet(0);
  EXPECT_EQ(streams[kSensorDataThumbnail].enabled, 1);
  // Width and height are reported as half of the 252 x 252 thumbnail, but the size covers all 252
  // rows at 504 bytes, two bytes per pixel.
  EXPECT_EQ(streams[kSensorDataThumbnail].width, 126u);
  EXPECT_EQ(streams[kSensorDataThumbnail].height, 126u);
  EXPECT_EQ(streams[kSensorDataThumbnail].bytes, 504u * 252);
  EXPECT_EQ(streams[kSensorDataEmbedded].dataType, 15u);
  // The maximum for the mode is twice the size of the one thumbnail stream checked above.
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(4), 252u * 252 * 4);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(7), 252u * 252 * 4);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(3), 0u);
  sensor_->ThumbnailSet(0, 8);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01D1 00 08", "W 01DD 00 08"));
  // The four outputs start at 9 so that the zeros expected below must have been written by the
  // call.
  uint32_t h = 9;
  uint32_t v = 9;
  uint64_t width = 9;
  uint64_t height = 9;
  sensor_->ThumbnailGet(0, &h, &v, &width, &height);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(v, 8u);
  EXPECT_EQ(width, 0u);  // a divisor of 0 gives 0
  // The halving applies here too: 3024 / 8 = 378, and half of that is 189.
  EXPECT_EQ(height, 189u);
  sensor_->ThumbnailEnable(kSensorDataThumbnail, false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01D0 00"));
  delete sensor_;
  Make(1);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(7), 0u);
}

TEST_F(Imx303, TheTemperatureIsReadWhileStreamingOrWhenAskedFor) {
  Make(3);
  chip_.registers[imx303::kTemperature] = 100;
  // Neither streaming nor forced, the call answers 0 and leaves the bus alone, although the
  // register already holds a value.
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 0.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->TemperatureForceReadSet(true);
  // The raw value is scaled by 105 / 254 and lowered by 9, so 100 gives about 32.3. The literal
  // 254.0 keeps the division from being done in integers.
  const float expected = static_cast<float>(100 * 105 / 254.0) - 9.0f;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), expected);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0129 64", "W 0128 01"));
  sensor_->TemperatureForceReadSet(false);
  // A fresh reading of 0 would give -9, so getting the earlier result proves that the register was
  // not read again.
  chip_.registers[imx303::kTemperature] = 0;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), expected);  // the last reading
}

// Versions 12 and 10 answer on stream 1. With version 0, configuration 2 uses stream 1 for build
// 0x50 and stream 0 for build 0x40, while configuration 0 uses stream 0 on revision 2 and has no
// channel on revision 1.
TEST_F(Imx303, TheReceiverChannelFollowsTheModulesVersionAndConfiguration) {
  struct Case {
    uint8_t version;
    uint8_t configuration;
    uint8_t build;
    uint8_t revision;
    int stream;
    uint32_t channel;
  };
  constexpr uint32_t kNone = 0xFFFFFFFF;
  for (const Case& c :
       {Case{12, 0, 0x40, 2, 1, 2}, Case{12, 0, 0x40, 2, 0, kNone}, Case{10, 3, 0x40, 2, 0, kNone},
        Case{10, 3, 0x40, 2, 1, 2}, Case{0, 2, 0x50, 2, 0, kNone}, Case{0, 2, 0x50, 2, 1, 2},
        Case{0, 2, 0x40, 2, 0, 2}, Case{0, 0, 0, 1, 0, kNone}, Case{0, 0, 0, 2, 0, 2}}) {
    // The module image is cleared and filled before Make, so the new sensor meets this case's
    // bytes from the start and nothing remains of the previous case.
    Fill(0);
    image()[2] = c.version;
    image()[4] = c.build;
    image()[5] = c.configuration;
    delete sensor_;
    Make(c.revision);
    EXPECT_EQ(sensor_->GetLPDPChannelAssignment(c.stream), c.channel)
        << int{c.version} << " " << int{c.configuration} << " " << c.stream;
  }
}

// ---- The link ----

TEST_F(Imx303, AuxReadsGoThroughTheBridgeWindow) {
  Make(3);
  chip_.registers[imx303::kAuxStatus] = 1;
  chip_.registers[imx303::kAuxData] = 0x77;
  uint8_t status[2] = {};
  // The address is split over three registers as 00, 02, 02, and the command follows in B183. The
  // ready register is read both before the command and after it, then the status, and the data
  // last.
  EXPECT_EQ(sensor_->LPDPAuxRead(0x00202, 2, status), 0);
  EXPECT_EQ(status[0], 0x77);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("R B188 01", "W B180 00", "W B181 02", "W B182 02", "W B183 81",
                          "R B188 01", "R B184 01 00 00", "R B190 77 00"));
  // A bridge that is not ready is not touched.
  chip_.registers[imx303::kAuxReady] = 0;
  // After the one failed ready check no address or command may be written, so the record holds a
  // single read.
  EXPECT_EQ(sensor_->LPDPAuxRead(0x00202, 2, status), -1);
  EXPECT_THAT(chip_.Take(), ElementsAre("R B188 00"));
}

TEST_F(Imx303, FullLinkTrainingAnswersWhetherTheLanesLockedAndTrainingPassed) {
  Make(3);
  Stream(0);
  chip_.registers[imx303::kAuxStatus] = 1;
  chip_.registers[imx303::kAuxData] = 0x77;
  // The log shows bytes 2 and 3 as the word 0x0200 and byte 0 as the result; 0x4D is the value
  // that counts as passed.
  const uint8_t result[4] = {0x4D, 0, 2, 0};
  std::memcpy(&chip_.registers[imx303::kTrainingResult], result, sizeof result);
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training passed!: 0x0200  0x4D"));
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.front(), "W 0511 82");
  // Locked lanes with another result from the sensor.
  chip_.registers[imx303::kTrainingResult] = 0x41;
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training error: 0x0200  0x41"));
  // Discards the second run's traffic, so that the count at the end covers the third run alone.
  chip_.Take();
  // Lanes that never lock: 102 reads, and the failure.
  chip_.registers[imx303::kAuxData] = 0x11;
  sensor_->DbgLevelSet(10);
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x11"));
  const std::vector<std::string> again = chip_.Take();
  // Each read through the bridge issues one command write to B183, so counting those writes counts
  // the reads and shows that the polling ends.
  EXPECT_EQ(std::count(again.begin(), again.end(), "W B183 85"), 102);
}

// The call only plans the change, and each trigger then sends one of its two steps. The rate word
// 26008 (0x6598) goes out first in the first step, and a third trigger has nothing left to send.
TEST_F(Imx303, AFirstRevisionRateChangeWhileStreamingTakesTwoFrames) {
  Make(1);
  Stream(0);
  // The first revision has one table rate: index 0 is the rate in force, and writes nothing.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(0), 0);
  EXPECT_EQ(sensor_->AgileStepsGet(), 0u);
  // An override 1 % above the first rate.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26008), 0);
  EXPECT_EQ(sensor_->AgileStepsGet(), 2u);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->SensorAgileMipiTrigger();
  Drain();
  const std::vector<std::string> first = chip_.Take();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "W 0528 65 98");
  EXPECT_THAT(first, testing::Contains("W 0551 02"));
  sensor_->SensorAgileMipiTrigger();
  Drain();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 0551 10"));
  sensor_->SensorAgileMipiTrigger();
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->LpdpFreqGet(0), 26008ull * 200000);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4096), 1);
}

TEST_F(Imx303, LaterRevisionOverridesMayMoveTheLinkByFivePercent) {
  Make(3);
  Stream(0);
  // Against the first table rate, 25750: 6 % below is refused, 3 % above taken.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(24205), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Narvo change > 5%, aborting change."));
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26522), 0);
  EXPECT_EQ(sensor_->LinkRateOverrideGet(), 26522u);
  // Then against that override: 6 % below it is refused.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(24930), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("New Narvo change > 5%, aborting change."));
  // A table rate ends the override; the changes go out with the queue's next trigger.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // This call is used for its trigger and adds no write of its own. Both pending changes go out in
  // order, the override 26522 (0x679A) and then table rate 3, 26350 (0x66EE), each followed by a
  // write to 0525.
  sensor_->ThumbnailEnable(kSensorDataImage, true);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 67 9A", "W 0525 01", "W 0528 66 EE", "W 0525 01"));
  // An index past the table answers 0 and is not used to read beyond it.
  EXPECT_EQ(sensor_->MipiFreqGet(9), 0u);
  EXPECT_EQ(sensor_->LpdpFreqGet(5), 26960ull * 200000);
  // Not streaming, an override stores nothing.
  delete sensor_;
  Make(3);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26000), 0);
  // The call above returns success, so this getter is the only sign that nothing was stored.
  EXPECT_EQ(sensor_->LinkRateOverrideGet(), 0u);
}

TEST_F(Imx303, TheOutputSwingTakesStepsOfTwentyFiveMillivolts) {
  Make(3);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(325), 0);
  // 410 and 210 are not multiples of 25 and are refused. The level set before them stays in force,
  // which the 50 written below confirms.
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(410), 1);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(210), 1);
  // Setting the level only stores it; the register is written when the patch is applied.
  sensor_->UpdateLpdpOutPatch();
  EXPECT_THAT(chip_.Take(), testing::Contains("W C207 50"));
  // The default depends on the module's project version.
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(0xFFFF), 0);
  sensor_->UpdateLpdpOutPatch();
  EXPECT_THAT(chip_.Take(), testing::Contains("W C207 80"));
}

TEST_F(Imx303, LinkTestPatternsNeedTheStreamButAreRecordedAnyway) {
  Make(3);
  // The call reports success although no transfer takes place, so a caller sees the missing stream
  // only in the log.
  EXPECT_EQ(sensor_->TestPatternSet(7, true), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PRBS7 Test Pattern not available unless streaming started."));
  EXPECT_EQ(sensor_->TestPatternGet(), 7u);
  sensor_->TestPatternSet(0, false);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00"));
  EXPECT_EQ(sensor_->TestPatternGet(), 0u);
  // Pattern 2 does not need the stream. Its four data words are written before 0600 selects it,
  // and the selector is 1, not the pattern's own number.
  sensor_->TestPatternSet(2, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0602 03 FF", "W 0604 00 00", "W 0606 00 00",
                                        "W 0608 00 00", "W 0600 00 01"));
}

TEST_F(Imx303, TheLinkPatternsProgramTheTransmitterWhileStreaming) {
  Make(3);
  Stream(0);
  EXPECT_EQ(sensor_->TestPatternSet(7, true), 0);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0550 00", "W 0525 01", "W 0600 01 00", "W A594 01", "W A707 00",
                          "W A71F 00", "W A0E2 07", "W A0E3 E0", "W A509 0F", "W A543 06",
                          "W A553 06", "W A703 00", "W A544 01", "W A554 01"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PRBS7 selected. Issue propertywrite (ch) 0x500 0"));
  // Switching off clears the selector first and then returns the same transmitter registers to
  // their other values.
  sensor_->TestPatternSet(7, false);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0600 00 00", "W 0550 01", "W 0525 01", "W 0600 00 00", "W A594 00",
                          "W A707 0F", "W A71F 0F", "W A0E2 00", "W A0E3 00", "W A509 00",
                          "W A543 00", "W A553 00", "W A703 0F", "W A544 00", "W A554 00"));
  // D10.2 differs in its selector and lanes; PN31 is turned off before another pattern.
  sensor_->TestPatternSet(8, true);
  const std::vector<std::string> d102 = chip_.Take();
  EXPECT_THAT(d102, testing::Contains("W A509 00"));
  EXPECT_THAT(d102, testing::Contains("W A543 01"));
  // Pattern 6 is PN31 and is programmed through the B9xx registers alone, without writing the
  // selector in 0600.
  sensor_->TestPatternSet(6, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W B910 02", "W B911 01", "W B913 01", "W B93B 01",
                                        "W B93F 01", "W B903 01"));
  // The undo of PN31 comes first and the new selector last. B93F is written as 01 in both
  // directions.
  sensor_->TestPatternSet(5, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00", "W B910 00", "W B911 00", "W B913 00",
                                        "W B93B 00", "W B93F 01", "W B903 00", "W 0600 01 00"));
  EXPECT_EQ(sensor_->TestPatternGet(), 5u);
}

}  // namespace
}  // namespace irisk
