// Frames of several passes and steps, the results that their passes wait for, the order in which
// synchronised channels deliver, and the command path.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "irisk/algo/algo_control_meta.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/records/tone_curve.h"

namespace irisk::testing {
namespace {

/// A mode-2 multi-pass still; bit 16 asks for no statistics on the first pass.
auto Mode2Still(bool noStatsFirst) {
  return [noStatsFirst](sMetaData& m, sFrameExtraInfo& extra) {
    m.gen12.multiPass = 2u << 12 | (noStatsFirst ? 1u << 16 : 0);
    extra.flowKind = kAlgoControlFlowStill;
  };
}

std::vector<uint8_t> StillPasses(const CAlgoRig& rig, uint64_t channel) {
  std::vector<uint8_t> passes;
  for (const sFlowFrame& frame : rig.still[channel]->frames) {
    passes.push_back(frame.payload.passIndex);
  }
  return passes;
}

/// The results that the passes of a frame wait for, as the camera-control filters send them.
struct sResults {
  void Awb(CAlgoRig& rig, uint64_t channel, uint32_t frame) {
    sAWBMetaData awb = {};
    awb.frameNumber = frame;
    rig.Side(channel, CALGOCONTROL_INPUT_AWB, &awb, sizeof(awb));
  }
  void Ltm(CAlgoRig& rig, uint64_t channel, uint32_t frame, bool forMultiPass = true) {
    auto ltm = std::make_unique<sLTMMetaDataBuffer>();
    ltm->frameNumber = frame;
    ltm->tableFlags = forMultiPass ? 1 : 0;
    rig.Side(channel, CALGOCONTROL_INPUT_LTM, ltm.get(), sizeof(*ltm));
  }
  void ToneCurve(CAlgoRig& rig, uint64_t channel, uint32_t frame) {
    const uint16_t curve[257] = {};
    const sToneCurveOutputMessage words = {.sequence = 1, .frameNumber = frame};
    rig.Side(channel, CALGOCONTROL_INPUT_TONECURVE, curve, sizeof(curve), &words, sizeof(words));
  }
};

struct sMode2Case {
  bool statsCopies;
  bool noStatsFirst;
  std::vector<uint8_t> passes;
};

TEST(AlgoControlPasses, Mode2RunsItsPassesAsTheResultsArrive) {
  const sMode2Case cases[] = {
      {false, false, {2, 3, 4}},
      {true, false, {1, 2, 3, 4}},
      {false, true, {0, 2, 3, 4}},
  };
  for (const sMode2Case& c : cases) {
    SCOPED_TRACE(c.passes.size() * 10 + c.noStatsFirst);
    CAlgoRig rig(1, 8);
    rig.algo->Descriptor(0, [&](sAlgoControlChDescr& d) { d.stats0En = c.statsCopies; });
    sResults results;
    rig.Frame(0, 40, Mode2Still(c.noStatsFirst));
    const size_t early = c.passes.size() - 3;  // passes that wait for nothing
    ASSERT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(0)->mpOnGoing == 1; }));
    vrm::os::TaskDelay(5);
    EXPECT_EQ(rig.still[0]->frames.size(), early);  // pass 2 waits for the white balance
    results.Awb(rig, 0, 40);
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == early + 1; }));
    results.Ltm(rig, 0, 40);
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == early + 2; }));
    vrm::os::TaskDelay(5);
    EXPECT_EQ(rig.still[0]->frames.size(), early + 2);  // pass 4 waits for the tone curve
    results.ToneCurve(rig, 0, 40);
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == early + 3; }));
    EXPECT_EQ(StillPasses(rig, 0), c.passes);
    // Each pass had its own engine request and outgoing entry; the frame is over.
    EXPECT_EQ(rig.algo->sentRequests.size(), c.passes.size());
    EXPECT_EQ(rig.algo->DescriptorGet(0)->sentQ->Count(), c.passes.size());
    EXPECT_EQ(rig.algo->DescriptorGet(0)->mpOnGoing, 0);
    EXPECT_EQ(rig.algo->DescriptorGet(0)->heldStillEntry, nullptr);
    EXPECT_EQ(rig.algo->StillInQ(), 1u);
    for (size_t i = 0; i < c.passes.size(); ++i) {
      rig.Stat(0, rig.algo->sentRequests[i], true, c.passes[i], 0, 2, 0);
    }
    ASSERT_TRUE(WaitFor([&] { return rig.algo->returned.size() == c.passes.size(); }));
    EXPECT_EQ(rig.algo->StillInQ(), 0u);  // only the last pass's statistics close the still
  }
}

// Under the channels' ordering only the last pass of a still waits for its turn; the passes
// before it go to the flow as soon as they are programmed.
TEST(AlgoControlPasses, OnlyTheLastPassOfAnOrderedStillWaitsForItsTurn) {
  CAlgoRig rig(1, 8);
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.orderSync = 1; });
  sResults results;
  rig.Frame(0, 40, Mode2Still(false));  // channel 0, not the preview master: ordering code 1
  results.Awb(rig, 0, 40);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  results.Ltm(rig, 0, 40);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  results.ToneCurve(rig, 0, 40);
  ASSERT_TRUE(WaitFor([&] { return rig.algo->sentRequests.size() == 3; }));
  vrm::os::TaskDelay(10);
  EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{2, 3}));  // pass 4 is held
  EXPECT_EQ(rig.algo->DescriptorGet(0)->mpOnGoing, 0);
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  EXPECT_EQ(rig.BuffersOut(), 0u);
  EXPECT_EQ(rig.algo->requestsTaken(), 0u);
}

TEST(AlgoControlPasses, APassDoesNotWaitForAResultThatNoFilterOfTheChannelMakes) {
  {
    // No white balance on the channel: pass 2 runs at once; the LTM and tone-curve passes still
    // wait for theirs.
    CAlgoRig rig(1, 8);
    rig.algo->AbsentResultsSet(0, mp_data::kAwb, true);
    sResults results;
    rig.Frame(0, 40, Mode2Still(false));
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
    vrm::os::TaskDelay(5);
    EXPECT_EQ(rig.still[0]->frames.size(), 1u);
    results.Ltm(rig, 0, 40);
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
    vrm::os::TaskDelay(5);
    EXPECT_EQ(rig.still[0]->frames.size(), 2u);
    results.ToneCurve(rig, 0, 40);
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 3; }));
    EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{2, 3, 4}));
    EXPECT_EQ(rig.algo->DescriptorGet(0)->mpOnGoing, 0);
  }
  {
    // Without any of the three producers the whole still runs through without a result.
    CAlgoRig rig(1, 8);
    rig.algo->AbsentResultsSet(0, mp_data::kAwb | mp_data::kLtm | mp_data::kToneCurve, true);
    rig.Frame(0, 41, Mode2Still(true));
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 4; }));
    EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{0, 2, 3, 4}));
    EXPECT_EQ(rig.algo->DescriptorGet(0)->mpOnGoing, 0);
  }
  // A producer that comes back is waited for again; the others stay absent.
  CAlgoRig rig(1, 8);
  rig.algo->AbsentResultsSet(0, mp_data::kAwb | mp_data::kLtm | mp_data::kToneCurve, true);
  rig.algo->AbsentResultsSet(0, mp_data::kLtm, false);
  sResults results;
  rig.Frame(0, 42, Mode2Still(true));
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.still[0]->frames.size(), 2u) << "pass 3 waits for the LTM result";
  results.Ltm(rig, 0, 42);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 4; }));
  EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{0, 2, 3, 4}));
  EXPECT_EQ(rig.algo->DescriptorGet(0)->mpOnGoing, 0);
}

TEST(AlgoControlPasses, WithTheLtmToneCurvePass3IsSkippedAndPass4WaitsForLtm) {
  CAlgoRig rig(1, 8);
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.bUseLtmRgbGTC = 1; });
  sResults results;
  rig.Frame(0, 7, Mode2Still(false));
  results.Awb(rig, 0, 7);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  results.ToneCurve(rig, 0, 7);  // not what pass 4 waits for
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.still[0]->frames.size(), 1u);
  results.Ltm(rig, 0, 7);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{2, 4}));
}

TEST(AlgoControlPasses, TwoChannelsWithDifferentLtmSwitchesWaitForTheirOwnData) {
  CAlgoRig rig(2, 8);
  rig.algo->Descriptor(1, [](sAlgoControlChDescr& d) { d.bUseLtmRgbGTC = 1; });
  sResults results;
  rig.Frame(0, 5, Mode2Still(false));
  results.Awb(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  rig.Frame(1, 9, Mode2Still(false));  // its set-up must not change what channel 0 waits for
  ASSERT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(1)->mpOnGoing == 1; }));
  results.Ltm(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  results.ToneCurve(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 3; }));
  EXPECT_EQ(StillPasses(rig, 0), (std::vector<uint8_t>{2, 3, 4}));
}

TEST(AlgoControlPasses, AnLtmResultFarAheadIsTakenWithAnErrorAndANearOneIsKeptAsTheLatest) {
  CAlgoRig rig(1, 8);
  sResults results;
  rig.Frame(0, 100, Mode2Still(false));
  results.Awb(rig, 0, 100);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  results.Ltm(rig, 0, 105);  // five ahead: an ordinary update
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.still[0]->frames.size(), 1u);
  EXPECT_NE(rig.algo->DescriptorGet(0)->ltmLatest, nullptr);
  vrm::CNativeRig::LogTake();
  results.Ltm(rig, 0, 121);  // 21 ahead: the one it waited for is lost
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("expected LTM data for frame=100 (121) is missed!!"),
            std::string::npos);
}

TEST(AlgoControlPasses, AStopInTheMiddleOfAMultiPassFrameReleasesItsHeldEntry) {
  CAlgoRig rig(1, 8);
  sResults results;
  rig.Frame(0, 3, Mode2Still(false));
  results.Awb(rig, 0, 3);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  EXPECT_NE(rig.algo->DescriptorGet(0)->heldStillEntry, nullptr);
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  EXPECT_EQ(rig.BuffersOut(), 0u);
  EXPECT_EQ(rig.algo->requestsTaken(), 0u);
  EXPECT_EQ(rig.algo->EntriesFree(), 3u * kAlgoControlQueueDepth);
}

TEST(AlgoControlPasses, AMode3PassTakesItsLtmResultIntoTheFramesParameters) {
  CAlgoRig rig(1, 8);
  uint8_t* block = nullptr;
  size_t blockSize = 0;
  // Where the block's header puts the three sections; the firmware finds them only through it.
  const sLtmParamOffsets offsets = {.grid = 64, .tone = 16384, .third = 20000};
  // The third section's four codes; what follows them must stay untouched.
  const size_t thirdEnd = offsets.third + 4 * sizeof(uint16_t);
  rig.parameters = [&](uint8_t* bytes, size_t size) {
    std::memcpy(bytes, &offsets, sizeof(offsets));
    block = bytes;
    blockSize = size;
  };
  rig.Frame(0, 30, [](sMetaData& m, sFrameExtraInfo& extra) {
    m.gen12.multiPass = 3u << 12;
    extra.flowKind = kAlgoControlFlowStill;
  });
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));  // pass 1
  auto ltm = std::make_unique<sLTMMetaDataBuffer>();
  ltm->frameNumber = 30;
  ltm->tableFlags = 1;
  ltm->dataValid = 1;
  ltm->gridColumns = 8;
  ltm->gridRows = 6;
  ltm->rowPitchBytes = 1088;
  ltm->curveGain = 1.75f;
  ltm->referenceLevelCode = 0x1234;
  for (unsigned i = 0; i < kLtmLocalTableEntries; ++i) {
    ltm->localTable[i] = static_cast<uint16_t>(i);
  }
  for (unsigned i = 0; i < kLtmMeanCurvePoints; ++i) {
    ltm->meanCurveTable[i] = static_cast<uint16_t>(3 * i);
  }
  const std::vector<uint8_t> before(block + thirdEnd, block + blockSize);
  rig.Side(0, CALGOCONTROL_INPUT_LTM, ltm.get(), sizeof(*ltm));
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));  // pass 2
  sLtmGridParams grid;
  std::memcpy(&grid, block + offsets.grid, sizeof(grid));
  EXPECT_EQ(grid.valid, 1);
  EXPECT_EQ(grid.frameNumber, 30u);
  EXPECT_EQ(grid.gain256, 448u);
  EXPECT_EQ(grid.cellEntries, 65u);
  // Row by row: 8 cells of 65 entries from rows 1088 bytes apart.
  const auto* rows = reinterpret_cast<const uint16_t*>(block + offsets.grid + sizeof(grid));
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[8 * 65], 1088 / 2);
  EXPECT_EQ(rows[5 * 8 * 65 + 3], 5 * 1088 / 2 + 3);
  const auto* tone = reinterpret_cast<const sLtmToneParams*>(block + offsets.tone);
  EXPECT_EQ(tone->meanCurve[64], 192);
  uint16_t third[4];
  std::memcpy(third, block + offsets.third, sizeof(third));
  EXPECT_EQ(third[3], 0x1234);
  EXPECT_EQ(std::vector<uint8_t>(block + thirdEnd, block + blockSize), before);
}

/// A tile-GDC video frame: three steps when it asks for the hue map.
void TileGdcFrame(sMetaData& m, sFrameExtraInfo&) { m.algo.logGenHue = 1; }

TEST(AlgoControlPasses, ArmedStepsWaitForTheMultiStepGoProperty) {
  CAlgoRig rig(1, 8);
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.tileGdc[0][0] = d.tileGdc[0][1] = 1; });
  ASSERT_EQ(rig.algo->PropertyWrite(0, kAlgoPropertyMultiStepGo, 1), 0);  // arms, one go
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msGoArmed, 1);
  rig.Frame(0, 11, TileGdcFrame);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.video[0]->frames.size(), 2u);  // step 2 waits for the go
  EXPECT_EQ(rig.State(0), CALGOCONTROL_CHSTATE_IDLE);
  ASSERT_EQ(rig.algo->PropertyWrite(0, kAlgoPropertyMultiStepGo, 4), 0);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 3; }));
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msGoCount, 3);
  for (uint8_t step = 0; step < 3; ++step) {
    EXPECT_EQ(rig.video[0]->frames[step].payload.stepIndex, step);
  }
  // The first step of a tile-GDC sequence is marked for the video flow.
  EXPECT_NE(rig.video[0]->frames[0].payload.flags & flow_frame_flags::kStepOrHr, 0);
  EXPECT_EQ(rig.video[0]->frames[1].payload.flags & flow_frame_flags::kStepOrHr, 0);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msOnGoing, 0);
}

TEST(AlgoControlPasses, AFrameThatFinishesEarlyWaitsForTheOneThatArrivedFirst) {
  CAlgoRig rig(3, 8);
  for (uint64_t channel : {0, 2}) {
    rig.algo->Descriptor(channel, [](sAlgoControlChDescr& d) { d.orderSync = 1; });
  }
  // A on channel 0 (code 0 with tag 0: an arrival code of 0) holds until released; B follows.
  sMetaData* a = rig.Frame(0, 1, [](sMetaData& m, sFrameExtraInfo&) {
    m.algo.holdUntilReleased = 1;
    m.algo.previewMaster = 1;
  });
  rig.Frame(2, 1);
  ASSERT_TRUE(WaitFor([&] { return rig.algo->sentRequests.size() == 1; }));
  vrm::os::TaskDelay(5);
  EXPECT_TRUE(rig.video[2]->frames.empty());  // B waits in the outgoing queue
  a->algo.releasedFrame = 1;
  rig.Side(0, CALGOCONTROL_INPUT_RELEASE, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return rig.video[2]->frames.size() == 1; }));
  ASSERT_EQ(rig.video[0]->frames.size(), 2u);  // A's two steps
  EXPECT_LT(rig.video[0]->frames[1].sequence, rig.video[2]->frames[0].sequence);
}

TEST(AlgoControlPasses, AStopReturnsAnotherChannelsWaitingFrameToThatChannel) {
  CAlgoRig rig(3, 8);
  for (uint64_t channel : {0, 2}) {
    rig.algo->Descriptor(channel, [](sAlgoControlChDescr& d) { d.orderSync = 1; });
  }
  rig.Frame(0, 1, [](sMetaData& m, sFrameExtraInfo&) {
    m.algo.holdUntilReleased = 1;
    m.algo.previewMaster = 1;
  });
  rig.Frame(2, 1);
  ASSERT_TRUE(WaitFor([&] { return rig.algo->sentRequests.size() == 1; }));
  const uint32_t waiting = rig.algo->sentRequests[0];
  ASSERT_EQ(rig.algo->ChannelStop(0), 0);
  ASSERT_EQ(rig.algo->returned.size(), 1u);
  EXPECT_EQ(rig.algo->returned[0], waiting);
  EXPECT_EQ(rig.algo->returnedChannels[0], 2u);
  EXPECT_EQ(rig.algo->requestsTaken(), 0u);
  EXPECT_EQ(rig.BuffersOut(), 0u);
}

TEST(AlgoControlPasses, AStaleStillWaitingForOrderIsFlushedToItsOwnChannel) {
  struct sCase {
    uint32_t completedTag;  // channel 0's last completed still
    uint32_t waitingTag;
    bool flushed;
  };
  const sCase cases[] = {{100, 5, true}, {100, 95, false}, {5, 3, false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.completedTag * 1000 + c.waitingTag);
    CAlgoRig rig(2, 8);
    for (uint64_t channel : {0, 1}) {
      rig.algo->Descriptor(channel, [](sAlgoControlChDescr& d) { d.orderSync = 1; });
    }
    // Channel 0's still (ordering code 1, as it is not the preview master) waits for its turn.
    rig.Frame(0, 1, [&](sMetaData& m, sFrameExtraInfo& extra) {
      m.exposure.syncWord = c.waitingTag;
      extra.flowKind = kAlgoControlFlowStill;
    });
    ASSERT_TRUE(WaitFor([&] { return rig.algo->sentRequests.size() == 1; }));
    EXPECT_TRUE(rig.still[0]->frames.empty());
    rig.algo->Descriptor(0, [&](sAlgoControlChDescr& d) { d.lastStillSyncTag = c.completedTag; });
    rig.Frame(1, 1,
              [](sMetaData&, sFrameExtraInfo& extra) { extra.flowKind = kAlgoControlFlowStill; });
    vrm::os::TaskDelay(10);
    EXPECT_EQ(rig.still[0]->frames.size(), c.flushed ? 1u : 0u);
    EXPECT_TRUE(rig.still[1]->frames.empty());
  }
}

TEST(AlgoControlPasses, AnOrderedFrameWithNoArrivalRecordedGoesAtOnce) {
  CAlgoRig rig(1, 8);
  // Queued before the ordering began, so no arrival code was recorded for it.
  sMetaData* held =
      rig.Frame(0, 1, [](sMetaData& m, sFrameExtraInfo&) { m.algo.holdUntilReleased = 1; });
  ASSERT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(0)->inQ->Count() == 1; }));
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.orderSync = 1; });
  held->algo.releasedFrame = 1;
  rig.Side(0, CALGOCONTROL_INPUT_RELEASE, nullptr, 0);
  EXPECT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
}

TEST(AlgoControlPasses, AMode4ReflowWaitsForWhiteBalanceOnlyWhileTheKeptOneIsOlder) {
  CAlgoRig rig(1, 8);
  sResults results;
  auto reflow = [](sMetaData& m, sFrameExtraInfo& extra) {
    m.gen12.multiPass = 4u << 12;
    m.algoControl.awbReflowSelector = 1;
    extra.flowKind = kAlgoControlFlowStill;
  };
  // No result kept: pass 1 waits for one.
  rig.Frame(0, 5, reflow);
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.still[0]->frames.size(), 0u);
  results.Awb(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  results.Ltm(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return rig.algo->DescriptorGet(0)->mpOnGoing == 0; }));
  // A kept result newer than the next frame: warned about, and nothing waited for.
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.awbFrame = 100; });
  vrm::CNativeRig::LogTake();
  rig.Frame(0, 6, reflow);
  EXPECT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 3; }));
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "Reflow: ch 0 is using awb from frame 100 instead this frame 6 awb"),
            std::string::npos);
}

// An HR frame inside a mode-4 still: its two steps are cut to the first, and the frame's passes
// then go on as plain passes from the one the step belonged to.
TEST(AlgoControlPasses, AnHrFrameInsideMode4EndsItsStepsAfterTheFirst) {
  CAlgoRig rig(1, 8);
  rig.companions = true;
  sResults results;
  rig.Frame(0, 5, [](sMetaData& m, sFrameExtraInfo& extra) {
    m.gen12.multiPass = 4u << 12;
    m.sifrEnabled = 1;
    m.algo.hrOn = 1;
    extra.flowKind = kAlgoControlFlowStill;
  });
  results.Awb(rig, 0, 5);
  results.Ltm(rig, 0, 5);
  ASSERT_TRUE(WaitFor([&] {
    return rig.still[0]->frames.size() == 3 && rig.algo->DescriptorGet(0)->mpOnGoing == 0;
  }));
  vrm::os::TaskDelay(5);
  std::vector<std::pair<uint8_t, uint8_t>> sent;  // pass, step
  for (const sFlowFrame& f : rig.still[0]->frames) {
    sent.emplace_back(f.payload.passIndex, f.payload.stepIndex);
  }
  EXPECT_EQ(sent, (std::vector<std::pair<uint8_t, uint8_t>>{{1, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msOnGoing, 0);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->multiStepActive, 0);
}

TEST(AlgoControlPasses, AMode2StillOfTheKeptFrameStartsFromTheKeptWhiteBalance) {
  for (const uint8_t secondaryAwb : {0, 1}) {
    SCOPED_TRACE(secondaryAwb);
    CAlgoRig rig(1, 8);
    rig.algo->Descriptor(0, [&](sAlgoControlChDescr& d) {
      d.awbFrame = 40;
      d.awbCopy.slave[0] = {.cct = 6500, .valid = 1};
      d.secondaryAwbSwitch = secondaryAwb;
    });
    sMetaData* m = rig.Frame(0, 40, Mode2Still(false));
    // The white balance is there already: the first pass is 2 and runs at once.
    ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
    EXPECT_EQ(StillPasses(rig, 0), std::vector<uint8_t>{2});
    EXPECT_EQ(m->matchedWhitePoint.cct, secondaryAwb != 0 ? 6500u : 0u);
  }
}

TEST(AlgoControlPasses, TheLastBracketOfABracketedStillEndsTheBracketingTable) {
  CAlgoRig rig(1, 8);
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.bracketingTuning.bracketCount = 2; });
  auto bracket = [](uint8_t index) {
    return [index](sMetaData& m, sFrameExtraInfo& extra) {
      m.history.captureFrameType = 15;
      m.algoControl.bracketIndex = index;
      extra.flowKind = kAlgoControlFlowStill;
    };
  };
  rig.Frame(0, 1, bracket(0));
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 1; }));
  EXPECT_EQ(rig.algo->DescriptorGet(0)->bracketingTuning.bracketCount, 2u);
  rig.Frame(0, 2, bracket(1));
  ASSERT_TRUE(WaitFor([&] { return rig.still[0]->frames.size() == 2; }));
  EXPECT_TRUE(
      WaitFor([&] { return rig.algo->DescriptorGet(0)->bracketingTuning.bracketCount == 0; }));
}

TEST(AlgoControlCommands, ARefusedCommandChangesNothingAndReturnsMinusOne) {
  CAlgoRig rig(1, 8);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(rig.algo->PropertyWrite(1, kAlgoPropertyTraceMask, 0x13), -1);  // no channel 1
  EXPECT_EQ(rig.algo->TraceMask(), 0u);
  EXPECT_EQ(rig.algo->ReProcessingGo(6), -1);
  sAlgoControlChannelCmd unknown = {.channel = 0, .flag = 1};
  EXPECT_EQ(rig.algo->CmdCall(220, &unknown), 0);  // logged and answered
  const std::string log = vrm::CNativeRig::LogTake();
  const size_t text = log.find("unexpted command=220");
  ASSERT_NE(text, std::string::npos) << log;
  // The error carries the algorithm-control prefix on its own line.
  EXPECT_NE(log.rfind("ALGO ERR: ", text), std::string::npos) << log;
  EXPECT_EQ(log.rfind('\n', text), log.rfind('\n', log.rfind("ALGO ERR: ", text))) << log;
  EXPECT_EQ(rig.algo->CmdCall(kAlgoCmdAEPixelThresholdSet, &unknown), 0);
}

TEST(AlgoControlCommands, TheTraceProperty) {
  struct sCase {
    uint32_t value;
    uint32_t mask;
  };
  const sCase cases[] = {{101, 0}, {0x13, 1u << 3}, {0x1F, 1u << 3 | 1u << 15}, {0x03, 1u << 15}};
  CAlgoRig rig(1, 8);
  for (const sCase& c : cases) {
    ASSERT_EQ(rig.algo->PropertyWrite(0, kAlgoPropertyTraceMask, c.value), 0);
    EXPECT_EQ(rig.algo->TraceMask(), c.mask) << c.value;
  }
}

TEST(AlgoControlCommands, TheGroupCommandMakesMembersAndItsEndClearsTheMaster) {
  CAlgoRig rig(3, 8);
  ASSERT_EQ(rig.algo->MSControlEnable(0b101), 0);
  EXPECT_EQ(rig.algo->DescriptorGet(0)->msControlled, 1);
  EXPECT_EQ(rig.algo->DescriptorGet(1)->msControlled, 0);
  EXPECT_EQ(rig.algo->DescriptorGet(2)->msControlled, 1);
  ASSERT_EQ(rig.algo->MSControlEnable(0), 0);
  EXPECT_EQ(rig.algo->DescriptorGet(2)->msControlled, 0);
}

}  // namespace
}  // namespace irisk::testing
