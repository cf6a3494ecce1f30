// The sequences the sequencer builds for itself and the compliance mode, judged by the records
// they take from the pools, the frames the laser sees and the sensor's sync mode; and the SPAD
// bias loop, judged by the millivolts that reach the board's negative DAC output.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/capture/tof/tests/tof_fixture.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;
using TofBuiltin = testing::TofTest;

// Builds sequences and compliance modes through the fixture's sequencer, then exercises the bias
// loop on its own. A test asks for a sequence, walks the record list from PreviousFrame, and
// compares ids, banks and free pool counts. Tests that run frames push them through FrameDone and
// read the laser and sensor models. The bias tests feed temperature codes or a hand-set voltage
// and read the last supply output. kKeep fills the arguments a test does not choose.
constexpr unsigned kKeep = 0xFFFFFFFF;

// Flattens the linked records so a test can count and index them. The pointers still belong to the
// sequencer's pools and go stale once the sequence is replaced. A null head gives an empty vector.
std::vector<const sCIspTofFrameSeqHeader*> Pattern(const sCIspTofFrameSeqHeader* head) {
  std::vector<const sCIspTofFrameSeqHeader*> records;
  for (; head != nullptr; head = head->next) {
    records.push_back(head);
  }
  return records;
}

TEST_F(TofBuiltin, ScanWalksTakeOneOffsetFramePerStepAndBank) {
  struct sCase {
    unsigned type;
    unsigned d;
    uint32_t records;
    uint32_t first;
  };
  // With d = 4 the walk covers four banks, so 201 takes 4 * 45 = 180 records, while d = 2 takes
  // the 45 of one bank. Type 202 runs from id 11264 to 11264 + 720 - 1 = 11983.
  const sCase cases[] = {
      {201, 4, 180, 0},     {201, 2, 45, 0},     {202, 4, 720, 11264},
      {203, 4, 280, 50176}, {203, 1, 70, 50176},
  };
  for (const sCase& c : cases) {
    // Init before each case lets the free count be compared with the whole pool.
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
    ASSERT_EQ(tof_->TofConfigureBuiltinSequence(c.type, kKeep, kKeep, kKeep, c.d), 0) << c.type;
    EXPECT_EQ(tof_->FreeOffsetFrames(), CTofSequencer::kOffsetFramePool - c.records) << c.type;
    const auto records = Pattern(tof_->PreviousFrame());
    ASSERT_EQ(records.size(), c.records) << c.type;
    EXPECT_EQ(records.front()->frameId, c.first);
    EXPECT_EQ(records.back()->frameId, c.first + c.records - 1);
    for (size_t i = 0; i < records.size(); ++i) {
      const unsigned bank = c.d < 4 ? c.d : i % 4;
      ASSERT_EQ(records[i]->params.bank, bank) << c.type << " record " << i;
    }
  }
}

TEST_F(TofBuiltin, AScanWalkReturnsEveryBankToWhereItBegan) {
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(201, kKeep, kKeep, kKeep, 4), 0);
  int x[4] = {};
  int y[4] = {};
  for (const sCIspTofFrameSeqHeader* r : Pattern(tof_->PreviousFrame())) {
    const auto* offset = reinterpret_cast<const sCIspTofFrameSeqOffsetFrame*>(r);
    // Shifts are relative steps, so a bank's sum is its net displacement; a remainder would move
    // the bank further on each pass.
    x[r->params.bank] += offset->shift.deltaX;
    y[r->params.bank] += offset->shift.deltaY;
  }
  for (int bank = 0; bank < 4; ++bank) {
    EXPECT_EQ(x[bank], 0);
    EXPECT_EQ(y[bank], 0);
  }
}

TEST_F(TofBuiltin, ConsecutiveBuiltinSequencesNeverShareIds) {
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(101, kKeep, kKeep, kKeep, 4), 0);
  const uint32_t first = tof_->PreviousFrame()->frameId;
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(101, kKeep, kKeep, kKeep, 4), 0);
  const uint32_t second = tof_->PreviousFrame()->frameId;
  EXPECT_NE(first, second);
  // The two sets use id bases that add up to 30000, so the sum holds whichever comes first.
  EXPECT_EQ(first + second, 30000u);
  EXPECT_EQ(Pattern(tof_->PreviousFrame()).size(), 4u);
  EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool - 4) << "the first set went back";
}

TEST_F(TofBuiltin, ASingleBankSequenceAgreesWithItsFrameId) {
  for (unsigned type : {101u, 204u}) {
    ASSERT_EQ(tof_->TofConfigureBuiltinSequence(type, kKeep, kKeep, kKeep, 2), 0) << type;
    ASSERT_EQ(tof_->SequenceCount(), 1u);
    EXPECT_EQ(tof_->PreviousFrame()->params.bank, 2);
    EXPECT_EQ(tof_->PreviousFrame()->next, nullptr);
  }
}

TEST_F(TofBuiltin, UnknownTypesAndTemplatesAreRefusedAndChangeNothing) {
  // Type 103 is known but template 4 is not, and 205 is an unknown type; both return 1 and leave
  // the pool full. Template 3 is accepted below, and puts its records in bank 3 although the last
  // argument is 4.
  EXPECT_EQ(tof_->TofConfigureBuiltinSequence(103, 4, kKeep, kKeep, 4), 1);
  EXPECT_EQ(tof_->TofConfigureBuiltinSequence(205, 0, kKeep, kKeep, 4), 1);
  EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool);
  EXPECT_EQ(tof_->SequenceCount(), 0u);
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(103, 3, kKeep, kKeep, 4), 0);
  for (const sCIspTofFrameSeqHeader* r : Pattern(tof_->PreviousFrame())) {
    EXPECT_EQ(r->params.bank, 3);
  }
}

TEST_F(TofBuiltin, SensorVariantAndMasksShapeTheSpotSequence) {
  // The model reports this through SpecialFn code 11, so it has to be in place before the sequence
  // is built.
  sensor_.variant = 7;
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(204, kKeep, kKeep, kKeep, 4), 0);
  for (const sCIspTofFrameSeqHeader* r : Pattern(tof_->PreviousFrame())) {
    const auto& config = reinterpret_cast<const sCIspTofFrameSeqFrame*>(r)->config;
    const unsigned bank = r->params.bank;
    EXPECT_EQ(config.bank.periodCount, 900360u);
    EXPECT_EQ(config.bank.sensorType, 209);
    EXPECT_EQ(config.global.modulation.entries[0].multiplier, 44);
    // The mode follows the bank's parity: banks 0 and 2 give 1, banks 1 and 3 give 2.
    EXPECT_EQ(config.bank.maskMode[0], bank % 2 + 1);
    for (unsigned t = 0; t < 4; ++t) {
      EXPECT_EQ(config.bank.masks[t][77], t == bank ? 0x0FFF : 0) << bank << " " << t;
    }
  }
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncInternal);
  ASSERT_EQ(tof_->TofConfigureBuiltinSequence(102, kKeep, kKeep, kKeep, 4), 0);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncExternal) << "102 runs on the external sync";
  EXPECT_FLOAT_EQ(tof_->CountScale(), 1.0f / 1.02f);
}

TEST_F(TofBuiltin, ABuiltinSentToAStreamThatRunsNoSequenceRunsInTheSyncItsRateAndTypeGive) {
  struct sCase {
    unsigned type;
    uint32_t rate;
    unsigned fsyncMode;
    uint32_t syncMode;
    bool freeRun;
  };
  // Rates count 256 per frame per second: 30720 / 256 = 120 and 7680 / 256 = 30. The fsync mode is
  // 2 for free run, 1 for the burst timer and 0 for the external sync.
  const sCase cases[] = {
      {101, 30720, 2, kTofSyncInternal, true},   // 120 fps: the sensor runs on its own
      {101, 7680, 1, kTofSyncInternal, false},   // slower: the burst timer paces it
      {102, 30720, 0, kTofSyncExternal, false},  // the external sync drives it
  };
  for (const sCase& c : cases) {
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
    // The model's lists grow across cases, so they are emptied after init and then hold just what
    // this case causes.
    sensor_.freeRuns.clear();
    sensor_.pauses.clear();
    tof_->tofFrameRate = c.rate;
    sensor_.streaming = 1;
    sensor_.powered = 1;
    ASSERT_EQ(tof_->TofConfigureBuiltinSequence(c.type, kKeep, kKeep, kKeep, 4), 0) << c.type;
    ASSERT_TRUE(tof_->sequencerActive) << c.type;
    EXPECT_EQ(tof_->TofGetInternalFSync(), c.fsyncMode) << c.type << " at " << c.rate;
    EXPECT_EQ(sensor_.SyncModeGet(), c.syncMode) << c.type << " at " << c.rate;
    // The last call decides, and no call counts as not running free. The empty check must come
    // first, since back() on an empty vector is undefined.
    EXPECT_EQ(!sensor_.freeRuns.empty() && sensor_.freeRuns.back(), c.freeRun) << c.type;
    // An externally synchronised stream is let go on its sync.
    EXPECT_EQ(sensor_.pauses, c.fsyncMode == 0 ? std::vector<bool>{false} : std::vector<bool>{})
        << c.type;
  }
}

TEST_F(TofBuiltin, ComplianceFourteenAlternatesLongAndShortExposures) {
  ASSERT_EQ(tof_->TofStartComplianceMode(14, true), 0);
  EXPECT_TRUE(tof_->IsTofComplianceModeEnabled());
  const auto records = Pattern(tof_->PreviousFrame());
  ASSERT_EQ(records.size(), 4u);
  // In 40 ns units 100 ms is 2,500,000 and 70 ms is 1,750,000; the tolerance of one microsecond
  // allows 25 units of rounding.
  for (size_t i = 0; i < records.size(); ++i) {
    const auto* frame = reinterpret_cast<const sCIspTofFrameSeqFrame*>(records[i]);
    EXPECT_EQ(records[i]->frameId, 100 + i);
    EXPECT_EQ(records[i]->params.bank, 0);
    // 40 ns units: 100 ms at intensity 141, then 70 ms dark.
    EXPECT_NEAR(frame->exposureSeconds, i % 2 == 0 ? 0.100 : 0.070, 1e-6);
    EXPECT_EQ(frame->config.global.intensity, i % 2 == 0 ? 141 : 0);
  }
  EXPECT_EQ(tof_->Compliance().oneShotEndId, 100);
  EXPECT_EQ(tof_->TofGetInternalFSync(), 2u);
}

TEST_F(TofBuiltin, OneShotComplianceDarkensTheLaserAfterItsLastFrame) {
  ASSERT_EQ(tof_->TofStartComplianceMode(3, true), 0);  // bank 1, ends with frame 101
  // Nothing streams yet, so the test loads the hardware itself before it marks the sensor as
  // running.
  ASSERT_EQ(tof_->TofFrameSeqConfigureHW(), 0);
  sensor_.streaming = 1;
  sensor_.powered = 1;
  FrameDone();  // 100
  EXPECT_FALSE(laser_.standby);
  FrameDone();  // 101
  EXPECT_TRUE(laser_.standby);
}

TEST_F(TofBuiltin, ComplianceSentWhileStreamingIsOnWhenItsSequenceStarts) {
  AddFrames(0, 3);
  Stream(TofSequences({{0, 3, 1}}));
  FrameDone();
  ASSERT_EQ(tof_->TofStartComplianceMode(3, true), 0);  // bank 1, ends with frame 101
  // State 1 means the new sequence waits behind the running one; with no sequence running it loads
  // at once and the state is 0.
  EXPECT_EQ(tof_->configureNewSequenceState, 1u);
  // The number of frames before the switch is left open, but the limit of 8 lets a missing switch
  // fail the assert below instead of hanging.
  for (int n = 0; n < 8 && tof_->PreviousFrame()->frameId != 100; ++n) {
    FrameDone();
  }
  ASSERT_EQ(tof_->PreviousFrame()->frameId, 100u) << "the compliance frames run";
  EXPECT_TRUE(tof_->IsTofComplianceModeEnabled());
  FrameDone();  // 100
  EXPECT_FALSE(laser_.standby);
  FrameDone();  // 101
  EXPECT_TRUE(laser_.standby);
}

TEST_F(TofBuiltin, ComplianceSentToAStreamThatRunsNoSequenceLetsTheSensorRunFree) {
  // At 30 fps a sequence of its own is paced by timed bursts, or by the external sync; compliance
  // frames are neither, so the sensor must run on its own from the moment they are loaded.
  for (const bool external : {false, true}) {
    ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
    sensor_.freeRuns.clear();
    tof_->tofFrameRate = 7680;
    tof_->TofSetInternalFSync(external ? 0 : 1);
    sensor_.streaming = 1;
    sensor_.powered = 1;
    ASSERT_EQ(tof_->TofStartComplianceMode(0, false), 0);
    ASSERT_TRUE(tof_->sequencerActive);
    EXPECT_EQ(tof_->configureNewSequenceState, 0u);
    EXPECT_TRUE(tof_->IsTofComplianceModeEnabled());
    EXPECT_EQ(sensor_.freeRuns, std::vector<bool>{true}) << "external " << external;
    EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncInternal);
    EXPECT_NE(tof_->TofGetInternalFSync(), 0u);
    uint16_t id = FrameDone();
    // Eight more frames make two laps of the four ids, with 100 following 103. The first id is
    // taken as found, so the order is checked and not the starting point.
    for (int n = 0; n < 8; ++n) {
      const uint16_t next = FrameDone();
      EXPECT_EQ(next, id == 103 ? 100 : id + 1) << "frames in their order, none skipped";
      id = next;
    }
  }
}

TEST_F(TofBuiltin, ComplianceBeyondTheTableRunsNoFrameButStaysOn) {
  // A mode past the table still returns 0 and is flagged as on, yet it adds no sequence and takes
  // no frame.
  ASSERT_EQ(tof_->TofStartComplianceMode(40, false), 0);
  EXPECT_TRUE(tof_->IsTofComplianceModeEnabled());
  EXPECT_EQ(tof_->SequenceCount(), 0u);
  EXPECT_EQ(tof_->FreeFrames(), CTofSequencer::kFramePool);
}

TEST(TofBias, TemperatureCodesFollowTheBreakpoints) {
  struct sCase {
    uint8_t code;
    float degrees;
  };
  // Codes are interpolated between breakpoints: 0 gives -15 and 12 gives -10, so one code is 5 /
  // 12 of a degree there. That slope carried on to 255 would give 91.25 and not 90, so it changes
  // along the way.
  const sCase cases[] = {
      {0, -15}, {12, -10}, {13, -10 + 5.0f / 12}, {255, 90}, {1, -15 + 5.0f / 12}};
  for (const sCase& c : cases) {
    EXPECT_NEAR(CTofVbdCtrlLoop::TemperatureOfCode(c.code), c.degrees, 1e-4) << int{c.code};
  }
}

// Runs the bias loop without a sequencer. loop_ is declared last and so destroyed first, which
// keeps the supply it points to alive for as long as the loop exists.
class TofBiasLoop : public ::testing::Test {
 protected:
  float LastMillivolts() const {
    EXPECT_FALSE(supply_.outputs.empty());
    EXPECT_EQ(supply_.outputs.back().source, kOutputDacNegative);
    return supply_.outputs.back().value;
  }
  vrm::CNativeRig rig_;
  testing::CSupplyModel supply_;
  CTofVbdCtrlLoop loop_;
};

TEST_F(TofBiasLoop, AHandSetBiasIsHeldToTheDac) {
  loop_.supply = &supply_;
  loop_.SetVSPAD(-20.0f);
  // The drive is in volts above 17074 mV: 17074 + 2926.74 = 20000.74. This fits step 1598 of 4095
  // on a 7500 mV span.
  EXPECT_NEAR(loop_.drive, 2.92674f, 1e-4);
  EXPECT_NEAR(LastMillivolts(), -20000.7f, 0.2f);
  // -10 V falls short of the DAC's range and is held at its weak end; -40 V goes past the other
  // end.
  loop_.SetVSPAD(-10.0f);
  EXPECT_NEAR(LastMillivolts(), -17074.0f, 0.1f);
  loop_.SetVSPAD(-40.0f);
  EXPECT_NEAR(LastMillivolts(), -24574.0f, 0.1f);
}

TEST_F(TofBiasLoop, TheBiasFollowsTheThirtyFrameMeanTemperature) {
  loop_.supply = &supply_;
  EXPECT_EQ(loop_.ProcessNewFrameTemp(0, 0, 12, 0), 1) << "no calibration yet";
  // The first two coefficients give a magnitude of 18 + 0.02 * T volts when hot and a flat 19 when
  // cold.
  const float hot[3] = {18.0f, 0.02f, 0.0f};
  const float cold[3] = {19.0f, 0.0f, 0.0f};
  loop_.Initialise(hot, cold, 0);
  EXPECT_EQ(loop_.ProcessNewFrameTemp(0, 0, 0, 0), 0);  // -15 degrees: at or below 0, cold
  EXPECT_NEAR(LastMillivolts(), -19000.0f, 0.1f);
  // With the cold sample these fill the window of 30: the mean is (-15 + 2610) / 30 = 86.5, and 18
  // + 0.02 * 86.5 = 19.73 V goes out as -19730 mV.
  for (int n = 0; n < 29; ++n) {
    loop_.ProcessNewFrameTemp(0, 0, 255, 0);  // 90 degrees
  }
  const float mean = (-15.0f + 29 * 90.0f) / 30;
  EXPECT_NEAR(LastMillivolts(), -(18.0f + 0.02f * mean) * 1000, 0.5f);
  loop_.ProcessNewFrameTemp(0, 0, 255, 0);  // the cold sample leaves the average
  EXPECT_NEAR(LastMillivolts(), -(18.0f + 0.02f * 90) * 1000, 0.5f);
  const size_t before = supply_.outputs.size();
  // A last argument of 1 leaves the bias to the hand setting; counting outputs catches a repeated
  // write of the same value.
  loop_.ProcessNewFrameTemp(0, 0, 255, 1);
  EXPECT_EQ(supply_.outputs.size(), before) << "held by hand";
}

TEST_F(TofBiasLoop, ABiasBeyondTheDacFromTheCalibrationIsHeldToIt) {
  loop_.supply = &supply_;
  const float wild[3] = {100.0f, 0.0f, 0.0f};
  loop_.Initialise(wild, wild, 0);
  loop_.ProcessNewFrameTemp(0, 0, 48, 0);
  EXPECT_NEAR(LastMillivolts(), -24574.0f, 0.1f);
  // A magnitude of -5 V would come out as +5000 mV, so it is held at the -17074 mV end.
  const float low[3] = {-5.0f, 0.0f, 0.0f};
  loop_.Initialise(low, low, 0);
  loop_.ProcessNewFrameTemp(0, 0, 48, 0);
  EXPECT_NEAR(LastMillivolts(), -17074.0f, 0.1f);
}

TEST_F(TofBuiltin, StartUpReadsTheCalibrationAndSetsTheBias) {
  std::vector<uint8_t> memory(256, 0x5A);
  nvm_ = std::make_unique<testing::CMemoryModel>(memory);
  sensor_.calibration.version = 64;
  sensor_.calibration.vsetCode = 0x200;
  // The step sits above four low bits. 1598 is the step of the hand-set test, hence the same
  // -20000.7 mV below.
  sensor_.calibration.vspadCode = 1598 << 4;
  sensor_.calibration.intensityScale = 0.5f;
  // The links are copied out because assigning tof_ destroys the old sequencer; the new one must
  // have the memory linked before its init reads it.
  sTofLinks links = tof_->links;
  links.nvm = nvm_.get();
  tof_ = std::make_unique<CTofSequencer>(links);
  ASSERT_EQ(tof_->TofFrameSeqInit(), 0);
  ASSERT_NE(sensor_.nvm, nullptr);
  EXPECT_EQ(std::memcmp(sensor_.nvm, memory.data(), memory.size()), 0);
  EXPECT_FLOAT_EQ(laser_.scale, 0.5f);
  tof_->TofInitCtrlLoop();
  // 0x200 is 512, so vset is 512 * 0.00273 - 1.4 = -0.00224.
  EXPECT_NEAR(tof_->bias.vset, 0x200 * 0.00273f - 1.4f, 1e-5);
  EXPECT_NEAR(supply_.outputs.back().value, -20000.7f, 0.3f);
  EXPECT_EQ(tof_->bias.ProcessNewFrameTemp(0, 0, 48, 0), 0) << "initialised";
}

}  // namespace
}  // namespace irisk
