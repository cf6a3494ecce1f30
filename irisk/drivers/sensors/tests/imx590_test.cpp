// The IMX590 driver on the sensor's model: probe, construction, modes and their start-up settings,
// streaming, link training, the health check, temperature, test patterns and the information.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "base/address.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX590.h"
#include "irisk/drivers/sensors/tests/imx590_fixture.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;

using Revision = sim::Imx590::Revision;
// With this sync value a start in mode 0 writes 0 to both 0x4004 and 0x01F8; with the one below it
// writes 1 to both.
constexpr auto kSyncI2c = static_cast<eImageSensorMultiSync>(2);
constexpr auto kSyncSelf = static_cast<eImageSensorMultiSync>(4);

// Fixture for the tests that run on the model at its default revision. A test builds the driver
// with Make(), drops the construction's writes by calling Writes(), acts, and then judges the
// register writes, the log or the shared driver state.
class Imx590 : public Imx590OnTheModel {
 protected:
  /// A calibration image that the start needs, with the old layout's super pixels programmed.
  void Calibrate() {
    // The buffer is a member and not a local, so the pointer given to the sensor stays valid for
    // the rest of the test even if the sensor keeps it.
    image_.assign(0x4000, 0);
    // Byte 4 decides where the super pixels are looked for: 10 leads to the block at 0x162, while
    // 64, used further down, leads to three separate blocks.
    image_[4] = 10;  // old layout
    // Eighteen consecutive values, so that a register shows which byte it came from. The first
    // two, 0x40 and 0x41, are the bitmask for 0x0060 and 0x0061; the other sixteen, 0x42 to 0x51,
    // go to 0x0050 to 0x005F.
    for (int i = 0; i < 18; ++i) {
      image_[0x162 + i] = static_cast<uint8_t>(0x40 + i);
    }
    sensor_->TofSetExternalNVM(image_.data(), static_cast<uint32_t>(image_.size()));
  }
  std::vector<uint8_t> image_;
};

// The identity on a register chip of the test's own, where it can be any value.
class Imx590Probe : public SmbOnTheModel {
 protected:
  // The chip is a member, so it exists before this body attaches it, and it takes its clock from
  // the machine in the base class, which is built earlier still. From here on, reads at the
  // driver's address come from plain registers that a test can fill freely.
  Imx590Probe() { master_.Attach(CImageSensorIMX590::kAddress, chip_); }
  RecordingChip chip_{machine_.clock};
};

// The identity is sixteen bits over two registers, high byte first: 0x0592 is 0x05 in 0x0000 and
// 0x92 in 0x0001. The refused values include the direct neighbour 0x0591, so a test on the high
// byte alone would fail here.
TEST_F(Imx590Probe, BothIdentitiesAreTakenAndOthersRefused) {
  struct Case {
    uint16_t identity;
    bool found;
  };
  for (const Case c : {Case{0x0590, true}, Case{0x0592, true}, Case{0x0591, false},
                       Case{0x0594, false}, Case{0x0248, false}}) {
    // The driver's state is static and outlives a sensor object, so it is reset to let no case
    // depend on the one before.
    CImageSensorIMX590::DriverStateReset();
    chip_.registers[0x0000] = static_cast<uint8_t>(c.identity >> 8);
    chip_.registers[0x0001] = static_cast<uint8_t>(c.identity);
    // Taking the log also empties it. Without this the line expected below could be one left by
    // the previous case.
    vrm::CNativeRig::LogTake();
    CImageSensor* found =
        CImageSensorIMX590::IsAttached(smb_, "Tof", vrm::CRoot::Instance(), 0, 0, 0);
    EXPECT_EQ(found != nullptr, c.found) << std::hex << c.identity;
    EXPECT_THAT(vrm::CNativeRig::LogTake(),
                HasSubstr(c.found ? "IMX590: DID " : "IMX590: UNRECOGNIZED DID "));
    // Deleting a null pointer does nothing, so the refused cases need no branch of their own.
    delete found;
  }
}

// Only the low three bits choose the revision: 0x0A & 7 is 2, hence ES2. The results 0 and 7 lie
// outside 1 to 4 and end as ES3, the same as the regular code 4.
TEST_F(Imx590Probe, AnUnknownRevisionIsTakenForTheNewest) {
  struct Case {
    uint8_t code;  // register 0x0008, of which the low three bits count
    uint32_t revision;
  };
  for (const Case c :
       {Case{0x01, CImageSensorIMX590::kES1}, Case{0x0A, CImageSensorIMX590::kES2},
        Case{0x03, CImageSensorIMX590::kES21}, Case{0x04, CImageSensorIMX590::kES3},
        Case{0x00, CImageSensorIMX590::kES3}, Case{0x07, CImageSensorIMX590::kES3}}) {
    chip_.registers[0x0008] = c.code;
    vrm::CNativeRig::LogTake();
    // The sensor is constructed directly, without the probe, so the identity registers need no
    // valid value here.
    CImageSensorIMX590 sensor("Tof", vrm::CRoot::Instance(), smb_, nullptr, 0);
    EXPECT_EQ(sensor.ChipRevisionGet(), c.revision) << int{c.code};
    const bool known = (c.code & 7) >= 1 && (c.code & 7) <= 4;
    // The comparison works both ways: the warning must appear for an unknown code and must be
    // absent for a known one. Codes 4 and 0 give the same revision, and only this log line tells
    // them apart.
    EXPECT_EQ(
        vrm::CNativeRig::LogTake().find("IMX590: Unrecognized chip revision") != std::string::npos,
        !known)
        << int{c.code};
  }
}

// The two halves differ in the fourth argument: 0 gives the probe no module record, so it reads
// the chip; a record that names another sensor makes it decline before it touches the bus.
TEST_F(Imx590, TheProbeFindsTheModelAndDeclinesAnotherSensorsModuleUnread) {
  CImageSensor* found =
      CImageSensorIMX590::IsAttached(smb_, "Tof", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX590: DID 0590\n"));
  EXPECT_EQ(found->IDGet(), 0x590u);
  delete found;

  // The record is zeroed, so the sensor id is the only field that can cause the refusal. The model
  // would still answer with the right identity if it were asked.
  sSensorModuleDeviceData module = {};
  module.sensorId = 0x591;
  Writes();
  // The master's words count reads as well as writes. Writes() alone could not show that the
  // identity was not read.
  const size_t words = master_.words_taken().size();
  EXPECT_EQ(CImageSensorIMX590::IsAttached(smb_, "Tof", vrm::CRoot::Instance(),
                                           base::ToAddress(&module), 0, 0),
            nullptr);
  EXPECT_EQ(master_.words_taken().size(), words) << "no bus access";
}

// An unpowered model stands for a sensor that is not there. The text searched for belongs to the
// line of an accepted identity; the refusal line has another word between the prefix and "DID", so
// this matcher does not rule it out.
TEST_F(Imx590, AnAbsentSensorEndsTheProbeCleanly) {
  model_.SetPowered(false);
  EXPECT_EQ(CImageSensorIMX590::IsAttached(smb_, "Tof", vrm::CRoot::Instance(), 0, 0, 0), nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("IMX590: DID")));
}

TEST_F(Imx590, ConstructionReadsTheRevisionAndThePllMultiplier) {
  // The multiplier is poked before Make() because the constructor reads it. High byte first, 0x01
  // and 0x2C give 0x012C, which is 300.
  model_.Poke(0x0122, 0x01);
  model_.Poke(0x0123, 0x2C);
  Make();
  EXPECT_EQ(sensor_->ChipRevisionGet(), CImageSensorIMX590::kES3);
  EXPECT_EQ(sensor_->TofPllVtMpyGet(), 0x012C);
  EXPECT_TRUE(sensor_->IsTofKind());
  // No mode has been set yet, so these stream values are the ones that construction leaves behind.
  EXPECT_EQ(sensor_->StreamInfoGet(0)[1].bytes, 133120u);
  EXPECT_EQ(sensor_->StreamInfoGet(0)[2].dataType, 15u);
}

class Imx590Es2 : public Imx590OnTheModel {
 protected:
  Imx590Es2() : Imx590OnTheModel(Revision::kEs2) {}
};

// Checks one mode change from end to end, in the order of its parts: access list, main list,
// stored multiplier, settings tail, link list and bank defaults. Afterwards the stream size,
// current mode and line time must belong to the new mode.
TEST_F(Imx590Es2, TheWideModeRunsTypeTwelveOnTheSecondRevision) {
  model_.Poke(0x0122, 0x02);
  model_.Poke(0x0123, 0x58);
  Make();
  ASSERT_EQ(sensor_->ChipRevisionGet(), CImageSensorIMX590::kES2);
  Writes();
  ASSERT_EQ(sensor_->ConfigSet(13), 0);
  const auto writes = Writes();
  // Access list C: four unlock writes, then the second form's two access values.
  ASSERT_GE(writes.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(writes[i].reg, 0x30EB);
  }
  EXPECT_EQ(writes[4].reg, 0x300A);
  EXPECT_EQ(writes[5].reg, 0x300B);
  // Count takes both ends of the range as inside it: offsets 0 to 1577 are 1578 registers, so the
  // expected number is one more than the last offset.
  EXPECT_EQ(Count(writes, 0x7400, 0x7400 + 1577), 1578u) << "main list ES2";
  // Construction read 0x02 and 0x58 from the model. They must be the last values written here too,
  // otherwise the mode change would have replaced the multiplier with a list's own.
  EXPECT_EQ(Last(writes, 0x0122), 0x02) << "the stored PLL multiplier again";
  EXPECT_EQ(Last(writes, 0x0123), 0x58);
  EXPECT_EQ(Last(writes, 0x643C), 0x01) << "the settings tail";
  EXPECT_EQ(Last(writes, 0x02ED), 0x36) << "the link list as built";
  // The bank defaults: each bank holds its number in 0x0301.
  for (unsigned bank = 0; bank < 4; ++bank) {
    EXPECT_EQ(model_.Bank(bank)[1], bank);
  }
  EXPECT_EQ(sensor_->StreamInfoGet(0)[1].bytes, 126208u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 13);
  // The expected value works out to about 306.37.
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 4696 * 1e6f / 15327744);
}

// Tells the lists apart by registers that occur in one and not in the other. Last returns -1 for a
// register that was not written, a value that no byte can have.
TEST_F(Imx590, ModeThreeTakesAccessListBAndMainListThree) {
  Make();
  Writes();
  ASSERT_EQ(sensor_->ConfigSet(3), 0);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x01CD), 0x04);
  EXPECT_EQ(Last(writes, 0x01D0), 0x01);
  EXPECT_EQ(Last(writes, 0x0131), -1) << "list B has no 0x0131";
  EXPECT_EQ(Count(writes, 0x7200, 0x7200 + 458), 459u);
  EXPECT_EQ(Count(writes, 0x7000, 0x71EA), 0u) << "no main list 0";
  EXPECT_EQ(Last(writes, 0xB901), -1) << "no type-0 tail";
  EXPECT_EQ(sensor_->StreamInfoGet(0)[1].bytes, 63088u);

  // Mode 0 is the counterpart: it ends with writes in the 0xB900 range, which must be missing
  // after mode 3.
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_EQ(Last(Writes(), 0xB903), 0x01) << "type 0 ends with its tail";
  // A mode number without a configuration is refused with 1, and the lookup for it gives null, so
  // a caller has to test the pointer.
  EXPECT_EQ(sensor_->ConfigSet(15), 1);
  EXPECT_EQ(sensor_->ConfigGet(15), nullptr);
}

// Setting the mode that is already active counts as a switch as well. It must clear the bank
// marks, otherwise a later load could skip words on the strength of an outdated cache.
TEST_F(Imx590, AModeSwitchForgetsTheBanksAndReloadsTheSingleRegisters) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  const sCIspTofBankConfig bank = ValidBank();
  const sCIspTofBankCommandParams params = Params(1);
  bool changed = false;
  ASSERT_EQ(sensor_->TofBankConfigSet(&params, &changed, &bank), 0);
  // The poke goes past the driver, so 0x5A can reach the cache only if the mode change reads the
  // register again. Cache index 134 stands for 0x01F6.
  model_.Poke(0x01F6, 0x5A);
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  EXPECT_EQ(CImageSensorIMX590::state._bankConfigSet[1], 0);
  EXPECT_EQ(CImageSensorIMX590::state.globalRegisterCache[134], 0x5A);
  EXPECT_EQ(CImageSensorIMX590::state.globalRegisterCache[0], 0xFF) << "modulation unknown";
}

// Outside the self test, a start without an image returns 1 before the first write and leaves the
// streaming flag down, so the caller can supply an image and try again.
TEST_F(Imx590, StreamingStartNeedsACalibrationImage) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  Writes();
  EXPECT_EQ(sensor_->StreamingStart(), 1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(sensor_->IsStreamingGet());
}

// 0x4004 follows the sync mode, whereas 0x01F8 also depends on the mode number: with the same sync
// value mode 0 writes it and modes 4 and 13 leave it alone.
TEST_F(Imx590, StreamingStartBySyncModeAndMode) {
  struct Case {
    uint32_t mode;
    eImageSensorMultiSync sync;
    int capture;  // 0x4004
    int trigger;  // 0x01F8, -1 for none
  };
  for (const Case c : {Case{4, kSyncSelf, 1, -1}, Case{0, kSyncSelf, 1, 1}, Case{0, kSyncI2c, 0, 0},
                       Case{13, kSyncSelf, 1, -1}}) {
    Make();
    ASSERT_EQ(sensor_->ConfigSet(c.mode), 0);
    Calibrate();
    // Mode, image and sync value are all in place before the start, which turns them into the
    // writes checked below.
    sensor_->SetSyncMode(c.sync);
    Writes();
    ASSERT_EQ(sensor_->StreamingStart(), 0);
    const auto writes = Writes();
    EXPECT_EQ(Last(writes, 0x4004), c.capture) << "mode " << c.mode;
    EXPECT_EQ(Last(writes, 0x01F8), c.trigger) << "mode " << c.mode;
    EXPECT_EQ(Last(writes, 0x0022), 0);
    // The old layout's super pixels: sixteen registers from 0x0050, the bitmask, the two X.
    EXPECT_EQ(Last(writes, 0x0050), 0x42);
    EXPECT_EQ(Last(writes, 0x005F), 0x51);
    EXPECT_EQ(Last(writes, 0x0060), 0x40);
    EXPECT_EQ(Last(writes, 0x0061), 0x41);
    EXPECT_EQ(Last(writes, 0x4124), 0x43);
    EXPECT_TRUE(sensor_->IsStreamingGet());
    // The next round makes a new sensor, so this one is freed here, and the pointer is cleared to
    // leave nothing dangling in the fixture after the last round.
    delete sensor_;
    sensor_ = nullptr;
  }
}

// Four bytes from 0xA7A, eight from 0xA8E and four from 0x3BEC fill the sixteen registers from
// 0x0050 in that order. The leading digits 1, 2 and 3 name the block, so the first and last
// register of a block show whether the joints are right.
TEST_F(Imx590, TheNewLayoutsSuperPixelsComeFromItsThreeBlocks) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  std::vector<uint8_t> image(0x4000, 0);
  image[4] = 64;
  for (int i = 0; i < 4; ++i) {
    image[0xA7A + i] = static_cast<uint8_t>(0x10 + i);
    image[0x3BEC + i] = static_cast<uint8_t>(0x30 + i);
  }
  for (int i = 0; i < 8; ++i) {
    image[0xA8E + i] = static_cast<uint8_t>(0x20 + i);
  }
  // The bitmask is stored high byte first and keeps that order in 0x0060 and 0x0061, which makes
  // it 0xBEEF in the log.
  image[0xA78] = 0xBE;
  image[0xA79] = 0xEF;
  sensor_->TofSetExternalNVM(image.data(), static_cast<uint32_t>(image.size()));
  Writes();
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x0050), 0x10);
  EXPECT_EQ(Last(writes, 0x0053), 0x13);
  EXPECT_EQ(Last(writes, 0x0054), 0x20);
  EXPECT_EQ(Last(writes, 0x005B), 0x27);
  EXPECT_EQ(Last(writes, 0x005C), 0x30);
  EXPECT_EQ(Last(writes, 0x005F), 0x33);
  EXPECT_EQ(Last(writes, 0x0060), 0xBE);
  EXPECT_EQ(Last(writes, 0x0061), 0xEF);
  // The first two super pixels are written a second time, as X positions: 0x10 and 0x11, which the
  // log prints as 16 and 17.
  EXPECT_EQ(Last(writes, 0x4121), 0x10);
  EXPECT_EQ(Last(writes, 0x4124), 0x11);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VBD-SPX SP0:X=16,SP1:X=17,BM=0xbeef"));
}

// An image of nothing but 0xFF still counts as present, so the start succeeds. Only the super
// pixels are left out, with a line in the log, and the range checked covers their sixteen
// registers and the two of the bitmask.
TEST_F(Imx590, AnUnprogrammedImageWritesNoSuperPixels) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  std::vector<uint8_t> blank(2048, 0xFF);
  sensor_->TofSetExternalNVM(blank.data(), 2048);
  Writes();
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_EQ(Count(Writes(), 0x0050, 0x0061), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VBD-SPX: NVM not programmed"));
}

// The self test is the exception to the need for a calibration image, and its start consists of a
// single register write.
TEST_F(Imx590, TheSelfTestStreamsWithoutAnImage) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(8), 0);
  ASSERT_TRUE(sensor_->BistModeGet());
  Writes();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].reg, 0x4005);
  EXPECT_TRUE(sensor_->IsStreamingGet());
}

// Streaming was never started here, yet the stop writes its registers once the sensor has power.
// Power and not the streaming flag is therefore what decides.
TEST_F(Imx590, StreamingStopOnlyWhilePowered) {
  Make();
  sensor_->PowerOff();
  Writes();
  sensor_->StreamingStop();
  EXPECT_TRUE(Writes().empty());
  sensor_->PowerOn();
  Writes();
  sensor_->StreamingStop();
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x0022), 1);
  EXPECT_EQ(Last(writes, 0x0210), 0);
  EXPECT_EQ(Last(writes, 0x0200), 0);
}

TEST_F(Imx590, TheTemperatureFollowsTheBreakpoints) {
  Make();
  // Streaming (here the self test's), the driver starts no measurement and reads the code as it
  // stands.
  ASSERT_EQ(sensor_->ConfigSet(8), 0);
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  // Reference values of the piecewise line through the breakpoints, worked out apart.
  struct Case {
    uint8_t code;
    float celsius;
  };
  // Between codes 0 and 12 the line climbs from -15 to -10, 5/12 of a degree per code, so code 1
  // gives -15 + 0.416667 = -14.583333. Codes 12 and 13 lie on and just past a breakpoint; 0 and
  // 255 are the ends.
  for (const Case c :
       {Case{0, -15.0f}, Case{1, -14.583333f}, Case{12, -10.0f}, Case{13, -9.583333f},
        Case{100, 25.909091f}, Case{200, 67.272727f}, Case{255, 90.0f}}) {
    model_.Poke(0x010C, c.code);
    EXPECT_NEAR(sensor_->SensorTemperatureReadGet(), c.celsius, 1e-4) << int{c.code};
  }
  Writes();
  sensor_->StreamingStop();
  sensor_->SensorTemperatureReadGet();
  EXPECT_EQ(Last(Writes(), 0x0108), 1) << "stopped, a measurement is started first";
}

// A request above 0x7800 comes back as 0x7800 and a smaller one unchanged. The return value is the
// only sign of the clamping, because no register is written.
TEST_F(Imx590, TheFrameRateIsClampedAndWritesNothing) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  Writes();
  EXPECT_EQ(sensor_->FrameRateSet(0x9000), 0x7800);
  EXPECT_EQ(sensor_->FrameRateSet(0x1000), 0x1000);
  EXPECT_TRUE(Writes().empty());
}

// A pattern that is not enabled writes nothing. Patterns 7 and 8 share 0xA543 but need different
// values there, so switching from one to the other must write it again.
TEST_F(Imx590, TestPatterns) {
  Make();
  Writes();
  sensor_->TestPatternSet(5, false);
  EXPECT_TRUE(Writes().empty());
  sensor_->TestPatternSet(5, true);
  EXPECT_EQ(Last(Writes(), 0xB902), 2);
  sensor_->TestPatternSet(7, true);
  auto writes = Writes();
  EXPECT_EQ(Last(writes, 0xA543), 6);
  EXPECT_EQ(Last(writes, 0xA509), 1);
  sensor_->TestPatternSet(8, true);
  writes = Writes();
  EXPECT_EQ(Last(writes, 0xA543), 1);
  EXPECT_EQ(Last(writes, 0xA50A), 0);
  vrm::CNativeRig::LogTake();
  sensor_->TestPatternSet(3, true);
  EXPECT_TRUE(Writes().empty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ERR: Unsupported TestPattern\n"));
}

// The result is a set of bits: 0x100000 for the link and 0x200000 for the VBD monitor. The cases
// change one of the four status registers at a time, so a failure points to the register that
// caused it.
TEST_F(Imx590, TheHealthCheckDecodesTheLinkAndTheVbdMonitor) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  Calibrate();
  // The sensor's own sync: the start enables the model, which then reads 3 at 0x0110 (1 when it
  // is not enabled; it keeps that register itself).
  sensor_->SetSyncMode(kSyncSelf);
  struct Case {
    uint8_t state, aux, last, error;
    bool streaming;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {'M', 0, 0, 0, true, 0, "Stat 0x2C4=0x4d 0x2C5=0x0 0x2C6=0x0 0x2C7=0x0 0x110=0x3"},
      {'A', 0, 0, 0, true, 0, "Stat 0x2C4=0x41"},
      {'R', 0, 0, 0, true, 0x100000, "State Re-Training"},
      {'L', 0, 0, 0, false, 0, "Not streaming, Skipping state checks!"},
      {'M', 0xF6, 0, 0, true, 0x100000, "AUX Write Error"},
      {'M', 0x10, 0, 0, true, 0x100000, "AUX Read Error"},
      {'M', 0, 1, 0, true, 0x100000, "Last Link Training is NG"},
      {'M', 0, 0, 0x73, true, 0x100000, "Lane Swap error in Link Training"},
      {'M', 0, 0, 0x12, true, 0x100000, "Full Link Training is NG (EQ error)"},
  };
  for (const Case& c : cases) {
    // Start and stop are called only when a case needs the other state, so consecutive streaming
    // cases share one start.
    if (c.streaming != sensor_->IsStreamingGet()) {
      if (c.streaming) {
        ASSERT_EQ(sensor_->StreamingStart(), 0);
      } else {
        sensor_->StreamingStop();
      }
    }
    // The status is poked after the start or stop, so that nothing these do to the registers can
    // replace the values of the case.
    model_.Poke(0x02C4, c.state);
    model_.Poke(0x02C5, c.aux);
    model_.Poke(0x02C6, c.last);
    model_.Poke(0x02C7, c.error);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(sensor_->ValidateConfig(), c.result) << c.line;
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.line));
  }
  model_.Poke(0x02C7, 0);
  sensor_->StreamingStop();
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->ValidateConfig(), 0);
  // State 'R' fails the link check while streaming, and the pause adds the decoded 0x0110 fault to
  // the log.
  model_.Poke(0x02C4, 'R');
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  sensor_->TofPauseStreaming(true);  // the model is no longer enabled: 0x0110 reads 1
  EXPECT_EQ(sensor_->ValidateConfig(), 0x100000);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX590 Fault Decode 0x110: Not streaming\n"));
  sensor_->TofPauseStreaming(false);
  // The link has to be good again from here on, or its bit would mix with the result of the
  // monitor.
  model_.Poke(0x02C4, 'M');

  // Thirty samples are too few; then a mean above 1020 marks the monitor.
  sensor_->SpecialFn(2, 0, 0, 0);
  for (int i = 0; i < 29; ++i) {
    sensor_->SpecialFn(2, 1, 1100, 0);
  }
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->ValidateConfig(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Not enough frames, Skipping VBDMON check!"));
  sensor_->SpecialFn(2, 1, 1100, 0);
  EXPECT_EQ(sensor_->ValidateConfig(), 0x200000);
}

// The return value is 0 even with an error in 0x02C7, so only the log tells a passed training from
// a failed one. The failure line lists the four status registers from 0x02C4 on.
TEST_F(Imx590, TheFullLinkTrainingReportsButNeverFails) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  Writes();
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x0210), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX590 Full Link Training Passed: 0x4d"));
  model_.Poke(0x02C7, 0x11);
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("0x02C4: 4d 00 00 11"));
}

// Both limits belong to the range: 200 and 450 are accepted, 199 and 451 are not. A refused level
// does not stop the training, which goes on with 0x0C in both registers.
TEST_F(Imx590, TheManualFastTrainingTakesTheOutputLevelInItsRange) {
  struct Case {
    uint16_t millivolts;
    int code;  // -1: refused, and the list's 0x0C stands
  };
  for (const Case c : {Case{199, -1}, Case{200, 4}, Case{450, 14}, Case{451, -1}}) {
    channel_.connectivity.hsOutputLevel = c.millivolts;
    Make();
    ASSERT_EQ(sensor_->ModuleInfoGet(), 0);  // takes the board's level
    Writes();
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(sensor_->ManualFastLinkTraining(0, 0), 0) << "the model's link state is 'M'";
    const auto writes = Writes();
    EXPECT_EQ(Last(writes, 0x0218), c.code < 0 ? 0x0C : c.code) << c.millivolts;
    EXPECT_EQ(Last(writes, 0x0219), c.code < 0 ? 0x0C : c.code) << c.millivolts;
    EXPECT_EQ(Last(writes, 0xA598), 0) << "the training's last step";
    EXPECT_THAT(vrm::CNativeRig::LogTake(),
                HasSubstr(c.code < 0 ? "Illegal voltage" : "HsOutputVoltage (indv) IMX590"));
    delete sensor_;
    sensor_ = nullptr;
  }
  // Unlike the full training, the manual one passes an error in 0x02C7 on as its return value.
  Make();
  model_.Poke(0x02C7, 0x36);
  EXPECT_EQ(sensor_->ManualFastLinkTraining(0, 0), 1);
}

TEST_F(Imx590, WithoutLinkTrainingTheLinkListAndTrainingAreTheManualOnes) {
  // The board's setting is changed before the sensor is made and the mode is set. It changes
  // 0x02ED from 0x36, seen in the wide mode test, to 0x3C, and sends a full training request to
  // the manual one.
  channel_.connectivity.AUX = connectivity::kNoLinkTraining;
  Make();
  Writes();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x02EC), 0x01);
  EXPECT_EQ(Last(writes, 0x02ED), 0x3C);
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  writes = Writes();
  EXPECT_EQ(Last(writes, 0xA598), 0) << "the manual fast training ran";
  EXPECT_EQ(Last(writes, 0x0200), -1) << "not the full training's list";
}

// The driver changes the board's shared connectivity record while a self test mode is active.
// Leaving that mode must put the old value, -1 here, back; otherwise later trainings would stay
// manual.
TEST_F(Imx590, TheSelfTestHoldsTheManualLinkModeAndRestoresTheBoards) {
  Make();
  ASSERT_EQ(sensor_->ConfigSet(9), 0);
  EXPECT_EQ(channel_.connectivity.AUX, connectivity::kNoLinkTraining);
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_EQ(channel_.connectivity.AUX, -1);
}

TEST_F(Imx590, TheInformationRecord) {
  Make();
  sCImageSensorInfo info;
  // The record is filled with 0x5A first, so a field that reads 0 afterwards was set by the driver
  // and not left over.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 16u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 9u);
  EXPECT_EQ(info.firstPixel, 2u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.driverWords[0], 0xFFFF);
  EXPECT_EQ(info.driverWords[1], 2);
  EXPECT_EQ(info.reserved0, 0);
}

TEST_F(Imx590, TheModuleSerialComesFromTheModuleMemory) {
  Make();
  // Eleven bytes at 0x13 of the memory at 0x51: zeros give the all-zero text and its check.
  std::vector<uint8_t>& memory = model_.module_memory().registers;
  std::fill(memory.begin() + 0x13, memory.begin() + 0x13 + 11, 0);
  memory[0x0004] = 0x12;
  memory[0x0005] = 0x34;
  ASSERT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_EQ(sensor_->ModuleInfo().moduleType, 0x10001u);
  EXPECT_EQ(sensor_->ModuleInfo().chipRevision, CImageSensorIMX590::kES3);
  EXPECT_EQ(sensor_->ModuleInfo().moduleBuild, 0x1234);
  EXPECT_STREQ(sensor_->ModuleInfo().serial, "00000000000000000");
}

TEST(Imx590Tuning, TheTuningAnswersTheDepthSensorsIspConfiguration) {
  // The rig is declared first, so it exists before the tuning object is created under the root and
  // outlives it.
  vrm::CNativeRig rig;
  CSensorTuningParam* tuning =
      CSensorTuningParamIMX590::Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x590u);
  const uint32_t* record = tuning->IspConfigurationParamGet(4);
  EXPECT_EQ(record[0], 0u);
  EXPECT_EQ(record[1], 0u);
  EXPECT_EQ(record[2], 3u);
  delete tuning;
  // Probe and tuning factory sit in the same table entry; with different indexes, a sensor found
  // by one could be paired with another's tuning.
  EXPECT_EQ(_sensorArrayKq8xIvek[0].IsAttached, &CImageSensorIMX590::IsAttached);
  EXPECT_EQ(_sensorArrayKq8xIvek[0].Create, &CSensorTuningParamIMX590::Create);
}

}  // namespace
}  // namespace irisk
