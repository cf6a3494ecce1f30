// Two cameras focusing together through one focus filter: the following camera's search list, the
// master's hand-over to it, the flash focus that both must finish, the bracketing suspension that
// waits for both, and which camera reports itself busy.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/tests/focus_lens_model.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
constexpr uint64_t kChannels = 2;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kOutputSizes[] = {CAFBase::kOutputPayload};
constexpr uint64_t kPdafSizes[] = {sizeof(CPDAFResult)};
constexpr int32_t kQ8 = 256;  // the capture side's 24.8 values

TEST(FocusSlaveList, ReachesTowardTheBoundsWithinTheLensRange) {
  struct Case {
    const char* name;
    int32_t position, upper, lower;  // lens positions; the range is 0 to 255
    std::vector<uint8_t> list;
  };
  const Case cases[] = {
      {"near the low end: centre 16, one step below", 10, 60, 0, {0, 16, 32, 48, 64}},
      {"near the high end: centre 239, one step above", 250, 255, 200, {191, 207, 223, 239, 255}},
      {"wide bounds: six steps each way",
       128,
       255,
       0,
       {32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224}},
      {"tight bounds: one step each way", 100, 110, 95, {84, 100, 116}},
      {"steps below the lens range are held at 0", 20, 40, 0, {0, 4, 20, 36, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t list[13] = {};
    const uint16_t n = CAFOrvak::BuildSlaveSearchList(c.position, c.upper * kQ8, c.lower * kQ8, 0,
                                                      255 * kQ8, list);
    EXPECT_EQ(std::vector<uint8_t>(list, list + n), c.list);
  }
  // A range of no width implies no position at all.
  uint8_t list[13] = {};
  EXPECT_EQ(CAFOrvak::BuildSlaveSearchList(100, 0, 0, 5 * kQ8, 5 * kQ8, list), 0);
  EXPECT_EQ(CAFOrvak::BuildSlaveSearchList(100, 0, 0, 9 * kQ8, 5 * kQ8, list), 0);
}

class FocusMultiCam : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_.BindBufferPool(0, 0, 0, &outputs_), 0);
    for (uint64_t c = 0; c < kChannels; ++c) {
      ASSERT_EQ(filter_.BindInput(c, 0, 1, nullptr), 0);  // only the frame's own input
    }
    ASSERT_EQ(filter_.Start(), 0);
    _AF_Stat_Elem_Wexa record{};
    for (unsigned w = 0; w < 9; ++w) {
      record.secondSum[2] = record.secondSum[3] = 1000u + 300u * w;  // the windows score apart
      block_.Window(w, 64, 64, record);
    }
    for (uint64_t c = 0; c < kChannels; ++c) {
      ASSERT_EQ(filter_.ChannelStart(c), 0);
    }
    filter_.multiCamFocusEnable = 1;
  }
  void TearDown() override {
    for (uint64_t c = 0; c < kChannels; ++c) {
      filter_.ChannelStop(c);
    }
    filter_.Stop();
    EXPECT_EQ(outputs_.BufferInPoolGet(), 8u);
  }

  /// One frame on `channel`, its focus sub-record echoing the channel's last counter; `edit`
  /// fills in the frame's own values. Returns the channel's result.
  sAFMetaData Frame(uint64_t channel, const std::function<void(sMetaData&)>& edit = {}) {
    CBuffer* s = stats_.Get(vrm::kNoWait);
    CBuffer* m = metas_.Get(vrm::kNoWait);
    EXPECT_NE(s, nullptr);
    EXPECT_NE(m, nullptr);
    std::memset(s->Data(), 0, s->Size());
    std::memcpy(s->Data(), block_.Block(), block_.Length());
    auto* meta = m->Data<sMetaData>();
    std::memset(static_cast<void*>(meta), 0, sizeof(sMetaData));
    meta->frameCount = frame_++;
    meta->frameRate = 30 * 256;
    meta->focus.initialLensPosition = -1;
    meta->focus.masterCamera = channel == 0 ? 1 : 0;
    meta->focus.masterPreviewCamera = channel == 0 ? 1 : 0;
    meta->af.counter = counter_[channel];
    if (edit) {
      edit(*meta);
    }
    CBuffer* list[] = {s, m};
    EXPECT_EQ(harness_.Post(channel, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
    s->Release();
    m->Release();
    const sAFMetaData r = Take(channel, 0);
    Take(channel, 1);
    counter_[channel] = r.counter;
    return r;
  }
  void Pdaf(uint64_t channel, uint32_t status, uint16_t goal = 0, uint8_t slaveSync = 0) {
    CBuffer* b = pdafs_.Get(vrm::kNoWait);
    ASSERT_NE(b, nullptr);
    auto* r = b->Data<CPDAFResult>();
    std::memset(static_cast<void*>(r), 0, sizeof(CPDAFResult));
    r->status = status;
    r->focusPosGoal = goal;
    r->reserved1[0] = slaveSync;
    CBuffer* list[] = {b};
    EXPECT_EQ(harness_.Post(channel, 0, 2, vrm::vrmMsg::Buffers(list)), 0);
    b->Release();
  }
  sAFMetaData Take(uint64_t channel, unsigned output) {
    const vrm::vrmMsg message = harness_.Take(channel, 0, output);
    sAFMetaData record{};
    if (message.BufferList().empty() || message.BufferList()[0] == nullptr) {
      ADD_FAILURE() << "no result on channel " << channel << " output " << output;
      return record;
    }
    CBuffer* out = message.BufferList()[0];
    std::memcpy(&record, out->Data(), sizeof record);
    out->Release();
    return record;
  }
  bool Searching(uint64_t channel) {
    return filter_.State(channel)->engine->IsOneShotFocusInProcess();
  }

  vrm::CNativeRig rig_;
  test::FocusStats block_;
  uint32_t frame_ = 0;
  uint16_t counter_[kChannels] = {};
  vrm::CBufferPoolStatic stats_{"AFStats", nullptr, 4, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"AFMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic outputs_{"AFOut", nullptr, 8, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic pdafs_{"AFPdaf", nullptr, 2, 1, kPdafSizes, kAlignments};
  CAFOrvak filter_{"FlowAFDualPrime", nullptr, kPriority, 0, kChannels};
  vrm::CMultiFilterHarness<CAFOrvak> harness_{filter_, {kChannels, 1, 4, kChannels, 1, 2}};
};

TEST_F(FocusMultiCam, TheSlaveSearchesAroundTheMastersPositionAFrameAfterTheMasterIsDone) {
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamIndependent), 0);
  filter_.State(1)->apsRunMode = 6;  // the slave's lens has a position sensor
  Pdaf(1, 1);                        // and its phase detection has no data: it follows
  uint8_t ownList[256] = {};
  uint16_t ownCount = 0;
  filter_.State(1)->engine->GetSearchPosition(ownList, ownCount);

  ASSERT_EQ(filter_.OneShot(0, true), 0);
  for (int n = 0; n < 40 && Searching(0); ++n) {
    Frame(0);
  }
  ASSERT_FALSE(Searching(0));
  EXPECT_EQ(filter_.masterDoneForSlave, 1);

  auto slave = [](sMetaData& m) {
    m.focus.rangeMin = 0;
    m.focus.rangeMax = 255 * kQ8;
    m.focus.slaveFocusPosition = 100 * kQ8;
    m.focus.searchUpper = 140 * kQ8;
    m.focus.searchLower = 70 * kQ8;
    m.focus.slaveObjectDistance = 50 * kQ8;
  };
  // One frame of grace, then the search.
  Frame(1, slave);
  EXPECT_FALSE(Searching(1));
  EXPECT_EQ(filter_.slaveSearchActive, 0);
  sAFMetaData r = Frame(1, slave);
  ASSERT_TRUE(Searching(1));
  EXPECT_EQ(filter_.slaveSearchActive, 1);
  EXPECT_EQ(filter_.masterDoneForSlave, 0);
  EXPECT_EQ(r.updateFlag, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(filter_.State(1)->slavePosition, 100);
  int32_t distance = 0;
  ASSERT_EQ(filter_.FocusSlaveDistGet(1, &distance), 0);
  EXPECT_EQ(distance, 50 * kQ8);
  uint8_t list[256] = {};
  uint16_t count = 0;
  filter_.State(1)->engine->GetSearchPosition(list, count);
  EXPECT_EQ(std::vector<uint8_t>(list, list + count),
            (std::vector<uint8_t>{68, 84, 100, 116, 132, 148}));

  // While the slave searches, the master's frames say that a camera is busy, the slave's that it
  // is the one.
  const sAFMetaData master = Frame(0);
  EXPECT_EQ(master.anyChannelBusy, 1);
  EXPECT_EQ(master.channelBusy, 0);
  int frames = 0;
  while (Searching(1) && frames++ < 40) {
    r = Frame(1, slave);
    EXPECT_EQ(r.channelBusy, Searching(1) ? 1 : 0);
  }
  ASSERT_FALSE(Searching(1));
  EXPECT_LE(frames, 2 * 6 + 4);
  EXPECT_EQ(filter_.slaveSearchActive, 0);
  EXPECT_EQ(filter_.State(1)->focusDone, 1);
  EXPECT_EQ(filter_.State(1)->slaveWindowId, -1);
  // Its own list is given back.
  filter_.State(1)->engine->GetSearchPosition(list, count);
  EXPECT_EQ(std::vector<uint8_t>(list, list + count),
            std::vector<uint8_t>(ownList, ownList + ownCount));
  EXPECT_EQ(r.searchFlags[9],
            filter_.State(1)->engine->MatrixModeUsedOverrideDefaultPosition() ? 0 : 1);
}

// The slave's lens blurs as the lens model says, in focus at 104. The capture side says that the
// master's focus puts the slave near 100, between 70 and 140: the slave searches only the list
// around that position and settles by its own statistics near its true focus.
TEST_F(FocusMultiCam, TheSlaveFindsItsOwnFocusAmongThePositionsTheMasterImplies) {
  constexpr int kSlaveInFocus = 104;
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamIndependent), 0);
  filter_.State(1)->apsRunMode = 1;
  Pdaf(1, 1);
  filter_.masterDoneForSlave = 1;  // the master has just finished its own search
  const std::vector<double> scene = test::Scene();
  int lens = 30;
  std::vector<int> visited;
  bool started = false;
  for (int n = 0; n < 30; ++n) {
    test::Measure(test::Blur(scene, test::SigmaAt(lens, kSlaveInFocus)), &block_);
    const sAFMetaData r = Frame(1, [&](sMetaData& m) {
      m.focus.rangeMin = 0;
      m.focus.rangeMax = 255 * kQ8;
      m.focus.slaveFocusPosition = 100 * kQ8;
      m.focus.searchUpper = 140 * kQ8;
      m.focus.searchLower = 70 * kQ8;
      m.ae.focusPosition = static_cast<int16_t>(lens);
    });
    if (started) {
      visited.push_back(lens);
    }
    started = started || Searching(1);
    lens = r.afLensPosition;  // the lens is there by the next frame
    if (started && !Searching(1)) {
      break;
    }
  }
  ASSERT_TRUE(started);
  ASSERT_FALSE(Searching(1)) << "the slave's search never finished";
  EXPECT_LE(std::abs(lens - kSlaveInFocus), 8);  // the nearest of positions 16 apart
  // The frame that starts the search reports the engine's own lens position, which it has not
  // moved yet; from then on every measured position but the last, where the lens came to rest, is
  // one of the list's, each once.
  const std::vector<int> list = {68, 84, 100, 116, 132, 148};
  ASSERT_GE(visited.size(), 3u);
  EXPECT_EQ(std::vector<int>(visited.begin() + 1, visited.end() - 1), list);
}

TEST_F(FocusMultiCam, APhaseDetectionMasterRestartsTheSlaveOnlyWhenItsTargetMoved) {
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamIndependent), 0);
  Pdaf(1, 1);  // the partner has no phase-detection data
  Frame(1);
  filter_.State(0)->cafEnabled = 1;
  struct Step {
    uint16_t target;
    bool restarts;
    uint16_t handedOver;  // the target the slave was last started for
  };
  const Step steps[] = {{100, true, 100}, {103, false, 100}, {105, true, 105}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    filter_.masterDoneForSlave = 0;
    filter_.State(1)->focusNowMarkerB = 0;
    Pdaf(0, 4, step.target, 0);
    Frame(0);
    Pdaf(0, 4, step.target, 1);  // the master's phase detection says the slave may sync
    Frame(0);
    EXPECT_EQ(filter_.State(0)->focusDone, 1);
    EXPECT_EQ(filter_.masterDoneForSlave, step.restarts ? 1 : 0);
    EXPECT_EQ(filter_.State(1)->focusNowMarkerB, step.restarts ? 0 : 1);
    EXPECT_EQ(filter_.State(0)->lastSlaveTarget, step.handedOver);
  }
}

TEST_F(FocusMultiCam, AFlashRequestStartsAFlashSearchOnCamerasWithHistoryBuffers) {
  ASSERT_EQ(filter_.AllocateAFHistoryBuffers(0, 1, true), 0);
  filter_.State(0)->cafEnabled = filter_.State(1)->cafEnabled = 1;
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamIndependent), 0);
  Frame(0, [](sMetaData& m) { m.af.flashFocusRequest[0] = 1; });
  EXPECT_TRUE(Searching(0));
  EXPECT_EQ(filter_.State(0)->cafEnabled, 0);
  EXPECT_EQ(filter_.State(0)->flashFocusStarted, 1);
  // Independent cameras: the partner's flash focus waits for this one.
  EXPECT_EQ(filter_.flashFocusPending, 1);
  EXPECT_EQ(filter_.State(1)->bInFlash, 0);
  EXPECT_FALSE(Searching(1));
}

TEST_F(FocusMultiCam, OnlyTheFirstBusyCameraReportsItself) {
  ASSERT_EQ(filter_.OneShot(0, true), 0);
  ASSERT_EQ(filter_.OneShot(1, true), 0);
  sAFMetaData r0 = Frame(0);
  sAFMetaData r1 = Frame(1, [](sMetaData& m) { m.focus.masterCamera = 1; });
  EXPECT_EQ(r0.anyChannelBusy, 1);
  EXPECT_EQ(r0.channelBusy, 1);
  EXPECT_EQ(r1.anyChannelBusy, 1);
  EXPECT_EQ(r1.channelBusy, 0);
  filter_.reportBusy = 0;
  r0 = Frame(0);
  EXPECT_EQ(r0.anyChannelBusy, 1);
  EXPECT_EQ(r0.channelBusy, 0);
}

TEST_F(FocusMultiCam, AJointFlashFocusIsDoneOnceBothCamerasAre) {
  filter_.bMultiCamFlash = 1;
  // The flash request on the master reaches its linked partner too.
  Frame(0, [](sMetaData& m) { m.af.flashFocusRequest[1] = 1; });
  EXPECT_EQ(filter_.State(0)->bInFlash, 1);
  EXPECT_EQ(filter_.State(1)->bInFlash, 1);
  ASSERT_EQ(filter_.OneShot(0, true), 0);
  ASSERT_EQ(filter_.OneShot(1, true), 0);
  // The slave starts late, so the master finishes first.
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(Frame(0).bAFDonePreflash, 0);
  }
  int done = 0;
  int doneChannel = -1;
  for (int n = 0; n < 60 && (Searching(0) || Searching(1)); ++n) {
    for (uint64_t c = 0; c < kChannels; ++c) {
      const sAFMetaData r = Frame(c);
      if (r.bAFDonePreflash != 0) {
        ++done;
        doneChannel = static_cast<int>(c);
      }
    }
  }
  EXPECT_FALSE(Searching(0) || Searching(1));
  EXPECT_EQ(done, 1);
  EXPECT_EQ(doneChannel, 1);  // the frame of the camera that completed the pair
  EXPECT_EQ(filter_.bMultiCamFlash, 0);
  EXPECT_EQ(filter_.State(0)->bInFlash, 0);
  EXPECT_EQ(filter_.State(1)->bInFlash, 0);
  EXPECT_EQ(Frame(0).bAFDonePreflash, 0);
  EXPECT_EQ(Frame(1).bAFDonePreflash, 0);
}

TEST_F(FocusMultiCam, BracketingWaitsForEveryCameraOrForTheMasterPreview) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    ASSERT_EQ(filter_.AllocateAFHistoryBuffers(c, 1, true), 0);
  }
  struct Case {
    const char* name;
    uint8_t waitForSlave;
    uint64_t first, second;  // the order the cameras' frames come in
    bool doneAfterFirst;
  };
  const Case cases[] = {
      {"wait for the slave: master first", 1, 0, 1, false},
      {"wait for the slave: slave first", 1, 1, 0, false},
      {"master preview decides: slave first", 0, 1, 0, false},
      {"master preview decides: master first", 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrm::CSender sender([&] { return filter_.FocusAndSuspendForBracket(0, c.waitForSlave); });
    vrm::os::TaskDelay(5);
    ASSERT_FALSE(sender.done);
    Frame(c.first);
    vrm::os::TaskDelay(5);
    EXPECT_EQ(sender.done, c.doneAfterFirst);
    Frame(c.second);
    vrm::os::TaskDelay(5);
    EXPECT_TRUE(sender.done);
    EXPECT_EQ(sender.result, 0);
    EXPECT_EQ(filter_.focusSuspended, 1);
    EXPECT_EQ(filter_.State(0)->focusSuspendedCh, 1);
    EXPECT_EQ(filter_.State(1)->focusSuspendedCh, 1);
    // The capture's resume flag ends the suspension on every camera.
    Frame(1, [](sMetaData& m) { m.focus.resumeFlag = 1; });
    EXPECT_EQ(filter_.focusSuspended, 0);
    EXPECT_EQ(filter_.State(0)->focusSuspendedCh, 0);
    EXPECT_EQ(filter_.State(1)->focusSuspendedCh, 0);
  }
}

TEST_F(FocusMultiCam, ABracketCaptureAndAMovingLensHoldTheSuspension) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    ASSERT_EQ(filter_.AllocateAFHistoryBuffers(c, 1, true), 0);
  }
  vrm::CSender sender([&] { return filter_.FocusAndSuspendForBracket(0, 0); });
  vrm::os::TaskDelay(5);
  // A bracketed capture that is not busy still gets its wait (no time passes here).
  Frame(0, [](sMetaData& m) { m.focus.captureModeValue = 2; });
  vrm::os::TaskDelay(5);
  EXPECT_FALSE(sender.done);
  // A lens that has not carried out its request holds the suspension too.
  Frame(0, [&](sMetaData& m) { m.af.counter = static_cast<uint16_t>(counter_[0] + 1); });
  vrm::os::TaskDelay(5);
  EXPECT_FALSE(sender.done);
  Frame(0);
  vrm::os::TaskDelay(5);
  EXPECT_TRUE(sender.done);
  EXPECT_EQ(sender.result, 0);
}

TEST_F(FocusMultiCam, ABracketThatNoFrameCompletesIsAnsweredWithFailure) {
  filter_.bracketMaxWait = 20000;  // µs: the time-out is twice that, 40 ms
  vrm::CSender sender([&] { return filter_.FocusAndSuspendForBracket(0, 1); });
  vrm::os::TaskDelay(25);
  EXPECT_FALSE(sender.done);  // no frame comes: the stream stalled
  vrm::os::TaskDelay(30);
  ASSERT_TRUE(sender.done);
  EXPECT_EQ(sender.result, -1);
  EXPECT_EQ(filter_.focusAndSuspend, 0);
  // A later frame finds nothing pending.
  Frame(0);
  EXPECT_EQ(filter_.focusSuspended, 0);
}

TEST_F(FocusMultiCam, ABracketThatTimesOutLeavesNoCameraHeld) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    ASSERT_EQ(filter_.AllocateAFHistoryBuffers(c, 1, true), 0);
  }
  filter_.bracketMaxWait = 20000;  // µs: the time-out is twice that, 40 ms
  vrm::CSender sender([&] { return filter_.FocusAndSuspendForBracket(0, 1); });
  vrm::os::TaskDelay(5);
  // The master is ready; the slave's stream stalls and never comes.
  Frame(0);
  EXPECT_EQ(filter_.State(0)->focusSuspendedCh, 1);
  vrm::os::TaskDelay(50);
  ASSERT_TRUE(sender.done);
  EXPECT_EQ(sender.result, -1);
  EXPECT_EQ(filter_.State(0)->focusSuspendedCh, 0);
  EXPECT_EQ(filter_.State(1)->focusSuspendedCh, 0);
  // The master is free again: a continuous focus starts on its next request.
  ASSERT_EQ(filter_.PropertyWrite(0, 1793, 1, vrm::kForever), 0);  // continuous, one-shot starts
  filter_.State(0)->focusRequest = 1;
  const sAFMetaData r = Frame(0);
  EXPECT_EQ(r.focusSuspended, 0);
  EXPECT_TRUE(Searching(0));
}

}  // namespace
}  // namespace irisk
