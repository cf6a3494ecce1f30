#include <gtest/gtest.h>

#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/tests/bracketing_tuning_message.h"
#include "irisk/flow/tests/time_machine_rig.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/port/kernel.h"

namespace irisk::testing {
namespace {

using vrm::CBuffer;

constexpr uint64_t kFrameOut = CTIMEMACHINE_OUTPUT_FRAME;

class TimeMachine : public TimeMachineRig {
 protected:
  void SetUp() override {
    history->ChannelStart(0);
    history->EnqueueFrameEnable(0, true, false);
  }

  /// The frames of output 0 that come at once, by number, each released after reading.
  std::vector<uint32_t> Frames(uint64_t channel, std::vector<sFramePayload>* payloads = nullptr) {
    std::vector<uint32_t> numbers;
    for (;;) {
      sFramePayload payload{};
      const auto message = Next(channel, kFrameOut, &payload);
      if (message.empty()) {
        return numbers;
      }
      numbers.push_back(FrameOf(message));
      if (payloads != nullptr) {
        payloads->push_back(payload);
      }
      Release(message);
    }
  }
  /// Channel 0 in two-pass captures with the pass pause set, holding frames 1 to 3.
  void PausedTwoPassHistory(uint32_t selection) {
    ASSERT_EQ(history->CaptureConfig(0, kTimeMachineCaptureTwoPass), 0);
    ASSERT_EQ(history->PropertyWrite(0, kTMPropertyPassPause, 1), 0);
    history->DepthSet(0, 3, selection);
    Fill(0, 1, 3);
  }
  void Fill(uint64_t channel, uint32_t first, uint32_t count) {
    for (uint32_t n = first; n < first + count; ++n) {
      PostFrame(channel, {.number = n, .timestamp = 1000ull * n});
    }
    Frames(channel);
    Drain(channel);
  }
};

// With no history every frame goes straight on, in order, as a live frame with its own buffers,
// and nothing is held afterwards.
TEST_F(TimeMachine, FramesPassOnInOrderAndNothingIsHeldWithoutHistory) {
  const uint64_t free = FreeBuffers();
  for (uint32_t n = 1; n <= 5; ++n) {
    PostFrame(0, {.number = n});
  }
  std::vector<sFramePayload> payloads;
  EXPECT_EQ(Frames(0, &payloads), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  for (const sFramePayload& payload : payloads) {
    EXPECT_EQ(payload.origin, kFrameOriginLive);
    EXPECT_EQ(payload.flags & frame_flags::kRetain, 0);
  }
  Drain(0);
  EXPECT_EQ(history->HeldFrames(0), 0u);
  EXPECT_EQ(FreeBuffers(), free);
}

// A depth above one with the oldest-frame pick is not offered: it becomes one. A depth above the
// descriptors that all channels share is held to them.
TEST_F(TimeMachine, DepthIsHeldToWhatTheHistoryCanKeep) {
  EXPECT_EQ(history->DepthSet(0, 3, kSelectOldest), 0);
  EXPECT_EQ(history->Descriptor(0).depth, 1u);
  EXPECT_EQ(history->DepthSet(0, 40, kSelectNewest), 0);
  EXPECT_EQ(history->Descriptor(0).depth, 16u);
  Fill(0, 0, 20);
  EXPECT_EQ(history->HeldFrames(0), 16u);
}

// The history keeps the newest N frames; the frame that the next one evicts comes out with that
// output as its delayed frame once the host asks for it.
TEST_F(TimeMachine, TheEvictedFrameBecomesTheDelayedFrame) {
  history->DepthSet(0, 3, kSelectNewest);
  history->PropertyWrite(0, kTMPropertyDelayedFrame, 1);
  uint32_t value = 0;
  EXPECT_EQ(history->PropertyRead(0, kTMPropertyDelayedFrame, &value), 0);
  EXPECT_EQ(value, 1u);
  for (uint32_t n = 1; n <= 4; ++n) {
    PostFrame(0, {.number = n});
  }
  for (uint32_t n = 1; n <= 4; ++n) {
    sFramePayload payload{};
    const auto message = Next(0, kFrameOut, &payload);
    ASSERT_EQ(message.size(), 11u);
    EXPECT_EQ(FrameOf(message), n);
    EXPECT_EQ(payload.origin, kFrameOriginLiveCapture);
    EXPECT_NE(payload.flags & frame_flags::kRetain, 0);
    // Frame 4 evicts frame 1, whose image rides along in slot 5.
    if (n == 4) {
      ASSERT_NE(message[5], nullptr);
      EXPECT_EQ(message[5]->Data<uint32_t>()[0], 1u);
    } else {
      EXPECT_EQ(message[5], nullptr);
    }
    Release(message);
  }
  EXPECT_EQ(history->HeldFrames(0), 3u);
}

// With a history of one frame the better-focused frame stays; a newest frame with a short
// exposure is taken without scoring; with equal scores the older frame stays.
TEST_F(TimeMachine, ADepthOfOneKeepsTheBestFrame) {
  history->DepthSet(0, 1, kSelectNewest);
  struct {
    sFrameSpec second;
    uint32_t kept;
  } const cases[] = {
      {{.number = 2, .focus = 10}, 1},
      {{.number = 2, .focus = 1000}, 2},
      {{.number = 2, .exposureUs = 9999, .focus = 10}, 2},
      {{.number = 2, .focus = 95}, 1},  // 100 x 0.95 against 95 x 1.0: the older stays
  };
  for (const auto& c : cases) {
    history->FlushCapturedFrames(0);
    PostFrame(0, {.number = 1, .focus = 100});
    PostFrame(0, c.second);
    Frames(0);
    Drain(0);
    ASSERT_EQ(history->HeldFrames(0), 1u);
    sTimeMachineSnapShot request{.count = 1, .bracketingMode = 0xFFFFFFFF};
    EXPECT_EQ(history->SnapShot(0, &request), 0);
    const auto frames = Frames(0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], c.kept) << "second frame " << c.second.number << " focus "
                                 << c.second.focus << " exposure " << c.second.exposureUs;
    Drain(0);
  }
}

// A list of queue indices is rebased as each entry takes its frame away: [3, 4, 5] takes the
// frames at 3, then the oldest twice; [2, 2, 0] keeps frame 2 for its second asking.
TEST_F(TimeMachine, ListModeSnapshotsTakeTheRebasedFrames) {
  struct {
    std::vector<int8_t> indices;
    std::vector<uint32_t> frames;
  } const cases[] = {
      {{3, 4, 5}, {13, 14, 15}},
      {{2, 2, 0}, {12, 10, 11}},
  };
  for (const auto& c : cases) {
    history->DepthSet(0, 7, kSelectNewest);
    Fill(0, 10, 7);
    sTimeMachineSnapShot request{.count = static_cast<uint16_t>(c.indices.size()),
                                 .bracketingMode = 0xFFFFFFFF,
                                 .listMode = 1};
    std::copy(c.indices.begin(), c.indices.end(), request.queueIndices);
    EXPECT_EQ(history->SnapShot(0, &request), 0);
    std::vector<sFramePayload> payloads;
    EXPECT_EQ(Frames(0, &payloads), c.frames);
    for (const sFramePayload& payload : payloads) {
      EXPECT_EQ(payload.origin, kFrameOriginStill);
    }
    Drain(0);
  }
}

// A still output carries a metadata record of its own, marked as an output of the history, and
// host metadata copied into a buffer of the history's pool; the held frame's records are left.
TEST_F(TimeMachine, AStillOutputHasItsOwnMetadata) {
  history->DepthSet(0, 2, kSelectNearestTime);
  PostFrame(0, {.number = 1, .timestamp = 1000});
  PostFrame(0, {.number = 2, .timestamp = 2000});
  Frames(0);
  Drain(0);
  sTimeMachineSnapShot request{.retain = 1,
                               .count = 1,
                               .selectionType = kSelectNearestTime,
                               .presentationTime = 1400,
                               .bracketingMode = 0xFFFFFFFF};
  EXPECT_EQ(history->SnapShot(0, &request), 0);
  const auto message = Next(0, kFrameOut, nullptr);
  ASSERT_EQ(message.size(), 11u);
  EXPECT_EQ(FrameOf(message), 1u);  // 1000 lies nearer to 1400 than 2000
  EXPECT_EQ(Meta(message[1])->history.frameMode, 1);
  EXPECT_EQ(message[1]->Pool(), historyMetas[0].get());
  ASSERT_NE(message[2], nullptr);
  EXPECT_EQ(message[2]->Pool(), historyHosts[0].get());
  EXPECT_EQ(message[2]->Data<sCIspMetaDataShared>()->frameCount, 1u);
  Release(message);
  EXPECT_EQ(history->HeldFrames(0), 2u);  // retained
}

// The capture mode marks every still output's processing word: mode 1 has the pipeline take the
// frame in two passes (pass kind 1 and the mode bit), modes 0 and 2 in one plain pass. Each
// output is a one-pass word, so the frame it takes is let go of after it.
TEST_F(TimeMachine, TheCaptureModeMarksEachStillOutput) {
  using namespace multi_pass;
  struct sCase {
    eTimeMachineCaptureMode mode;
    uint32_t kind;
    uint32_t modeBit;
  };
  const sCase cases[] = {{kTimeMachineCaptureSingle, 0, 0},
                         {kTimeMachineCaptureTwoPass, 1, kCaptureModeTwoPass},
                         {kTimeMachineCaptureSingleAlt, 0, 0}};
  for (const sCase& c : cases) {
    ASSERT_EQ(history->CaptureConfig(0, c.mode), 0);
    history->DepthSet(0, 2, kSelectNewest);
    Fill(0, 1, 2);
    sTimeMachineSnapShot request{
        .count = 1, .selectionType = kSelectNewest, .bracketingMode = 0xFFFFFFFF};
    ASSERT_EQ(history->SnapShot(0, &request), 0);
    sFramePayload payload{};
    const auto message = Next(0, kFrameOut, &payload);
    ASSERT_EQ(message.size(), 11u);
    EXPECT_EQ(FrameOf(message), 2u);
    const uint32_t word = Meta(message[1])->gen12.multiPass;
    EXPECT_EQ(word & kPassesMask, 1u) << "mode " << c.mode;
    EXPECT_EQ((word >> kIndexShift) & 0xF, 0u) << "mode " << c.mode;
    EXPECT_EQ((word & kKindMask) >> kKindShift, c.kind) << "mode " << c.mode;
    EXPECT_EQ(word & kCaptureModeTwoPass, c.modeBit) << "mode " << c.mode;
    EXPECT_EQ(payload.captureMode, c.mode);
    Release(message);
    EXPECT_EQ(history->HeldFrames(0), 0u);  // the output took the only frame it asked for
    Drain(0);
  }
}

// A two-pass capture with the pass pause set: the snapshot picks a past frame by its time, the
// history outputs its first pass and waits, refusing another capture meanwhile; the host's next
// write of the pause releases the second pass. Each pass is an output of its own, in order, with
// its own metadata and the frame's image, marked with its place among the passes; the frame is
// let go of after the last, and nothing is held once the consumer gives the passes back.
TEST_F(TimeMachine, APausedTwoPassCaptureOutputsItsPassesOneByOne) {
  using namespace multi_pass;
  const uint64_t free = FreeBuffers();
  PausedTwoPassHistory(kSelectNearestTime);
  sTimeMachineSnapShot request{.count = 1,
                               .selectionType = kSelectNearestTime,
                               .presentationTime = 2100,
                               .bracketingMode = 0xFFFFFFFF};
  ASSERT_EQ(history->SnapShot(0, &request), 0);

  // The pass's index and first-pass mark, and the image that both passes carry.
  const auto pass = [&](uint32_t index, CBuffer** image) {
    sFramePayload payload{};
    const auto message = Next(0, kFrameOut, &payload);
    ASSERT_EQ(message.size(), 11u) << "pass " << index;
    EXPECT_EQ(FrameOf(message), 2u);
    EXPECT_EQ(payload.origin, kFrameOriginStill);
    EXPECT_EQ(message[1]->Pool(), historyMetas[0].get());
    const uint32_t word = Meta(message[1])->gen12.multiPass;
    EXPECT_EQ(word & kPassesMask, 2u);
    EXPECT_EQ((word >> kIndexShift) & 0xF, index);
    // A plain kind: the consumer runs this output as the one pass it is.
    EXPECT_EQ((word & kKindMask) >> kKindShift, 0u);
    EXPECT_EQ((word & kFirstOfTwo) != 0, index == 0);
    if (*image == nullptr) {
      *image = message[0];
    }
    EXPECT_EQ(message[0], *image) << "pass " << index;
    Release(message);
  };
  CBuffer* image = nullptr;
  pass(0, &image);
  EXPECT_TRUE(Next(0, kFrameOut, nullptr).empty()) << "the second pass did not wait";
  EXPECT_EQ(history->SnapShot(0, &request), 1) << "a capture while another waits";
  EXPECT_TRUE(Next(0, kFrameOut, nullptr).empty());
  EXPECT_EQ(history->HeldFrames(0), 1u);  // frame 3; frame 1 went before the one taken
  EXPECT_LT(FreeBuffers(), free);         // the waiting frame is held

  ASSERT_EQ(history->PropertyWrite(0, kTMPropertyPassPause, 0), 0);
  pass(1, &image);
  EXPECT_TRUE(Next(0, kFrameOut, nullptr).empty());
  EXPECT_EQ(history->FlushCapturedFrames(0), 0);
  Drain(0);
  EXPECT_EQ(FreeBuffers(), free);
  EXPECT_EQ(history->FreeDescriptors(), 16u);

  // Done, the history takes the next capture, which goes out whole without the pause.
  Fill(0, 4, 2);
  request.presentationTime = 4000;
  ASSERT_EQ(history->SnapShot(0, &request), 0);
  EXPECT_EQ(Frames(0), std::vector<uint32_t>{4});
  Drain(0);
}

// A channel stop while a capture waits between its passes sends the passes that are left at once
// and lets go of the frame; a capture of bracket kind or of several frames is not paused.
TEST_F(TimeMachine, AStopDuringAPausedCaptureSendsTheRestAndLetsGoOfTheFrame) {
  using namespace multi_pass;
  const uint64_t free = FreeBuffers();
  PausedTwoPassHistory(kSelectNewest);
  sTimeMachineSnapShot two{
      .count = 2, .selectionType = kSelectNewest, .bracketingMode = 0xFFFFFFFF};
  ASSERT_EQ(history->SnapShot(0, &two), 0);
  std::vector<uint32_t> words;
  for (auto message = Next(0, kFrameOut, nullptr); !message.empty();
       message = Next(0, kFrameOut, nullptr)) {
    words.push_back(Meta(message[1])->gen12.multiPass);
    Release(message);
  }
  ASSERT_EQ(words.size(), 2u) << "two frames, one output each";
  for (const uint32_t word : words) {
    EXPECT_EQ(word & kPassesMask, 1u);
  }
  Drain(0);

  Fill(0, 4, 2);
  sTimeMachineSnapShot one{
      .count = 1, .selectionType = kSelectNewest, .bracketingMode = 0xFFFFFFFF};
  ASSERT_EQ(history->SnapShot(0, &one), 0);
  auto first = Next(0, kFrameOut, nullptr);
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ((Meta(first[1])->gen12.multiPass >> kIndexShift) & 0xF, 0u);
  Release(first);
  EXPECT_TRUE(Next(0, kFrameOut, nullptr).empty());
  constexpr int kStopTicks = 100;
  EXPECT_EQ(history->ChannelStop(0, kStopTicks), 0);
  const auto rest = Next(0, kFrameOut, nullptr);
  ASSERT_EQ(rest.size(), 11u) << "the second pass at the stop";
  EXPECT_EQ(FrameOf(rest), 5u);
  EXPECT_EQ((Meta(rest[1])->gen12.multiPass >> kIndexShift) & 0xF, 1u);
  Release(rest);
  Drain(0);
  EXPECT_EQ(FreeBuffers(), free);
  EXPECT_EQ(history->FreeDescriptors(), 16u);
}

// A list entry's negative index names no held frame: that capture has no LTM reference frame,
// where indices of 0 or more make the oldest frame the reference.
TEST_F(TimeMachine, ANegativeListIndexLeavesTheCaptureWithoutAnLtmReference) {
  struct sCase {
    int8_t index;
    bool reference;
  };
  for (const sCase& c : {sCase{1, true}, sCase{-1, false}}) {
    CBuffer* ltm = images->Get(vrm::kNoWait);
    CBuffer* const one[] = {ltm};
    ASSERT_EQ(harness->Post(0, 0, 2, vrm::vrmMsg::Buffers(one)), 0);
    ltm->Release();
    history->DepthSet(0, 3, kSelectNewest);
    Fill(0, 1, 3);
    sTimeMachineSnapShot request{.count = 1, .bracketingMode = 0, .listMode = 1};
    request.queueIndices[0] = c.index;
    ASSERT_EQ(history->SnapShot(0, &request), 0);
    const auto message = Next(0, kFrameOut, nullptr);
    ASSERT_EQ(message.size(), 11u);
    EXPECT_EQ(message[8] == ltm, c.reference) << "index " << int{c.index};
    Release(message);
    Drain(0);
  }
}

// More frames than a request holds, or a request on an empty history, is refused.
TEST_F(TimeMachine, ImpossibleSnapshotsAreRefused) {
  sTimeMachineSnapShot request{.count = 1, .bracketingMode = 0xFFFFFFFF};
  EXPECT_EQ(history->SnapShot(0, &request), 1);
  history->DepthSet(0, 2, kSelectNewest);
  Fill(0, 1, 2);
  request.count = kSnapShotFrames + 1;
  request.listMode = 1;
  EXPECT_EQ(history->SnapShot(0, &request), 1);
  EXPECT_EQ(history->HeldFrames(0), 2u);
  EXPECT_EQ(history->SnapShot(7, &request), 1);  // no such channel
}

// A flush, a depth change and a channel stop each let go of every held frame: every buffer is
// back in its pool, and the stop returns within its bound.
TEST_F(TimeMachine, StopAndFlushReleaseEveryHeldFrame) {
  const uint64_t free = FreeBuffers();
  history->DepthSet(0, 5, kSelectNewest);
  Fill(0, 1, 5);
  EXPECT_EQ(history->HeldFrames(0), 5u);
  EXPECT_LT(FreeBuffers(), free);
  EXPECT_EQ(history->FlushCapturedFrames(0), 0);
  EXPECT_EQ(history->HeldFrames(0), 0u);
  EXPECT_EQ(FreeBuffers(), free);

  history->DepthSet(0, 5, kSelectNewest);
  Fill(0, 1, 4);
  EXPECT_EQ(history->DepthSet(0, 2, kSelectNewest), 0);
  EXPECT_EQ(FreeBuffers(), free);

  history->DepthSet(0, 5, kSelectNewest);
  Fill(0, 1, 4);
  constexpr int kStopTicks = 100;
  EXPECT_EQ(history->ChannelStop(0, kStopTicks), 0);
  EXPECT_EQ(history->HeldFrames(0), 0u);
  EXPECT_EQ(history->Descriptor(0).depth, 0u);
  EXPECT_EQ(FreeBuffers(), free);
  EXPECT_EQ(history->FreeDescriptors(), 16u);
}

// Suspending the queue stops enqueueing; lifting it with the capture tag's keep bit set empties
// the history instead.
TEST_F(TimeMachine, SuspendingTheQueueStopsEnqueueing) {
  history->DepthSet(0, 4, kSelectNewest);
  Fill(0, 1, 2);
  history->SuspendQueue(0, 1);
  Fill(0, 3, 2);
  EXPECT_EQ(history->HeldFrames(0), 2u);
  history->SuspendQueue(0, 0);
  Fill(0, 5, 1);
  EXPECT_EQ(history->HeldFrames(0), 3u);
}

// A capture of type 2 gives the main frame and then its secondary exposure, after which the frame
// leaves the history; with the secondary exposure off both outputs are the main frame.
TEST_F(TimeMachine, AMainThenSifrCaptureOutputsBothImages) {
  for (const bool sifr : {true, false}) {
    history->DepthSet(0, 2, kSelectNewest);
    PostFrame(0, {.number = 1, .sifr = sifr});
    PostFrame(0, {.number = 2, .sifr = sifr});
    Frames(0);
    Drain(0);
    sTimeMachineSnapShot request{.count = 1, .bracketingMode = kAEBracketingNone, .listMode = 1};
    request.queueIndices[0] = 0;
    request.frameTypes[0] = kCaptureFrameMainThenSifr;
    EXPECT_EQ(history->SnapShot(0, &request), 0);
    std::vector<uint32_t> images;
    for (auto message = Next(0, kFrameOut, nullptr); !message.empty();
         message = Next(0, kFrameOut, nullptr)) {
      images.push_back(message[0]->Data<uint32_t>()[0]);
      Release(message);
    }
    const std::vector<uint32_t> expected = {1, sifr ? 1001u : 1u};
    EXPECT_EQ(images, expected);
    EXPECT_EQ(history->HeldFrames(0), 1u);
    Drain(0);
  }
}

// A bracketing tuning of three brackets numbers a capture's outputs 0, 1, 2, gives each the pass
// kind that its entry asks for, and is used up by the third.
TEST_F(TimeMachine, ABracketingTuningAppliesToOneSequence) {
  // Bracket 1 of the message asks for pass kind 4.
  const sCIspBracketingTuningInfo host = irisk::testing::sBracketingTuningMessage().Record();
  history->BracketingTuningSet(0, &host);
  EXPECT_EQ(history->Descriptor(0).bracketingTuning.bracketCount, 3);
  history->DepthSet(0, 4, kSelectNewest);
  Fill(0, 1, 4);
  constexpr uint32_t kBracketingMode = 15;
  sTimeMachineSnapShot request{.retain = 1,
                               .count = 3,
                               .bracketingMode = kBracketingMode,
                               .captureTag = kCaptureTagLtmReference,
                               .listMode = 1,
                               .queueIndices = {0, 1, 2}};
  EXPECT_EQ(history->SnapShot(0, &request), 0);
  for (uint8_t bracket = 0; bracket < 3; ++bracket) {
    const auto message = Next(0, kFrameOut, nullptr);
    ASSERT_FALSE(message.empty());
    const sMetaData& out = *Meta(message[1]);
    EXPECT_EQ(out.ae.bracketIndex, bracket);
    EXPECT_EQ((out.gen12.multiPass & multi_pass::kKindMask) >> multi_pass::kKindShift,
              bracket == 1 ? 4u : 0u);
    Release(message);
  }
  EXPECT_EQ(history->Descriptor(0).bracketingTuning.bracketCount, 0);
}

// A still of two outputs waits for the focus record before its final host metadata: a ready
// signal that never comes marks the record as focus-late, one that came or none at all does not.
TEST_F(TimeMachine, TheFinalStillWaitsOnlyForASetFocusSignal) {
  struct sCase {
    bool signal;
    bool signalled;
    uint8_t late;
  };
  for (const sCase& c : {sCase{false, false, 0}, sCase{true, true, 0}, sCase{true, false, 1}}) {
    history->DepthSet(0, 2, kSelectNewest);
    const vrm::Semaphore ready = c.signal ? vrm::SignalAcquire() : 0;
    if (c.signalled) {
      vrm::os::SemaphoreSignal(ready);
    }
    PostFrame(0, {.number = 7, .still = true, .stillType = 1, .afReady = ready});
    const auto first = Next(0, kFrameOut, nullptr);
    const auto final = Next(0, kFrameOut, nullptr);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(final.size(), 11u);
    EXPECT_EQ(Meta(final[1])->history.finalStill, 1u);
    ASSERT_NE(final[2], nullptr);
    EXPECT_EQ(final[2]->Pool(), historyHosts[0].get());
    const auto* input = CHostMetaBuffer(final[2]->Data<void>(), final[2]->Size())
                            .SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->pinholeValid, c.late) << "signal " << c.signal << " came " << c.signalled;
    Release(first);
    Release(final);
    Drain(0);
    if (ready != 0) {
      vrm::SignalReturn(ready);
    }
  }
}

// With the history's host-metadata pool empty a frame is still kept, only without a record of
// its own; once the pool has buffers again, the next frame has one.
TEST_F(TimeMachine, AFrameIsKeptWithoutHostMetadataWhenThePoolIsEmpty) {
  history->DepthSet(0, 3, kSelectNewest);
  std::vector<CBuffer*> taken;
  while (CBuffer* buffer = historyHosts[0]->Get(vrm::kNoWait)) {
    taken.push_back(buffer);
  }
  Fill(0, 1, 2);
  EXPECT_EQ(history->HeldFrames(0), 2u);
  uint64_t first = 1;
  uint64_t last = 1;
  EXPECT_EQ(history->PTSRangeGet(0, &first, &last), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 0u);
  Release(taken);
  Fill(0, 3, 1);
  EXPECT_EQ(history->PTSRangeGet(0, &first, &last), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 3000u);
}

// The frame descriptors are shared by all channels: once one channel holds every one of them,
// another channel's frames pass on live, and nothing of them is held.
TEST_F(TimeMachine, WithEveryDescriptorHeldAFramePassesOnLive) {
  history->DepthSet(0, 16, kSelectNewest);
  Fill(0, 1, 16);
  ASSERT_EQ(history->FreeDescriptors(), 0u);
  history->ChannelStart(1);
  history->EnqueueFrameEnable(1, true, false);
  history->DepthSet(1, 2, kSelectNewest);
  vrm::CNativeRig::LogTake();
  PostFrame(1, {.number = 50});
  std::vector<sFramePayload> payloads;
  EXPECT_EQ(Frames(1, &payloads), (std::vector<uint32_t>{50}));
  EXPECT_EQ(history->HeldFrames(1), 0u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no frame descriptor free"), std::string::npos);
  EXPECT_EQ(history->HeldFrames(0), 16u);
  Drain(1);
}

// The frames of a bracketed still are numbered on until the last of them; those beyond the
// tuning's 21 entries have no entry to take a kind from and keep theirs, with the error, while
// the entries that exist still apply.
TEST_F(TimeMachine, BracketsBeyondTheTuningsEntriesTakeNoKind) {
  sCIspBracketingTuningInfo tuning{};
  tuning.bracketCount = 30;
  tuning.bracket[20].apply = 1;
  tuning.bracket[20].kind = 1;  // pass kind 4
  history->BracketingTuningSet(0, &tuning);
  history->DepthSet(0, 2, kSelectNewest);
  vrm::CNativeRig::LogTake();
  std::vector<uint32_t> kinds;
  for (uint32_t n = 0; n < 24; ++n) {
    PostFrame(0, {.number = n, .bracketStill = true});
    const auto message = Next(0, kFrameOut, nullptr);
    ASSERT_EQ(message.size(), 11u);
    const sMetaData& out = *Meta(message[1]);
    EXPECT_EQ(out.ae.bracketIndex, n);
    kinds.push_back((out.gen12.multiPass & multi_pass::kKindMask) >> multi_pass::kKindShift);
    Release(message);
    Drain(0);
  }
  for (size_t n = 0; n < kinds.size(); ++n) {
    EXPECT_EQ(kinds[n], n == 20 ? 4u : 0u) << "bracket " << n;
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("uBracketingCount[21] smaller total tuning"),
            std::string::npos);
  EXPECT_EQ(history->Descriptor(0).bracketingTuning.bracketCount, 30);
}

// A command number beyond the front's is answered with no effect.
TEST_F(TimeMachine, AnUnknownCommandIsAnsweredWithoutEffect) {
  struct sCmd {
    uint32_t channel;
    int32_t status;
    uint8_t arguments[168];
  } record{};
  vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(21, &record, sizeof(record));
  EXPECT_EQ(history->Cmd(&command, 100), 0);
  EXPECT_EQ(command.Arguments<sCmd>().status, 0);
}

}  // namespace
}  // namespace irisk::testing
