// The scene filter without a neural engine: its property table, the metadata size that follows
// channel 0's replay flag, frame decimation, the saliency schedule, the procedure choice, the
// corner test faces and the tracker state that a replay saves and restores.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class SceneFilter : public ::testing::Test {
 protected:
  int Property(uint64_t channel, uint32_t code, uint32_t value) {
    return filter_.PropertyWrite(channel, code, value);
  }
  static bool Printed(const std::string& log, const char* text) {
    return log.find(text) != std::string::npos;
  }

  vrm::CNativeRig rig_;
  CAICamProcRerove2 filter_{"ZAZud", nullptr, 40, 96, 6};
  vrm::CMultiFilterHarness<CAICamProcRerove2> harness_{filter_, {6, 1, 1, 6, 1, 1}};
};

TEST_F(SceneFilter, AppliesItsPropertiesToTheChannel) {
  CAICamProcRerove2::ControlBlock& c = filter_.Control(2);
  EXPECT_EQ(c.enableTrk, 1);
  EXPECT_EQ(c.enableSaliency, 1);
  EXPECT_EQ(c.enableSaliencyHW, 1);
  EXPECT_EQ(c.enableDet, 1);
  EXPECT_EQ(c.enableAttr, 0);

  struct Case {
    uint32_t code;
    uint32_t value;
    const char* printed;
  };
  const Case cases[] = {
      {0x1B0B, 3, "frameDecimation = 3"},
      {0x1B18, 0, "enableSaliency = 0, enableSaliencyHW = 1"},
      {0x1B40, 10, "appendCornerFaces = 10"},
      {0x1B07, 1, "testBitPerfect = 1"},
      {0x1B0E, 0x155, "\t JolvekAttr MpEn 155"},
      {0x1B14, 1, "CISP_CMD_CH_FACE_DETECTION_CONFIG_SET enableAttr = 1"},
      {0x1B19, 0, "enableOd = 0"},
      {0x1B12, 0, "NOT SUPPORTED: originalImageWidth"},
  };
  for (const Case& k : cases) {
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(Property(2, k.code, k.value), 0);
    EXPECT_TRUE(Printed(vrm::CNativeRig::LogTake(), k.printed)) << k.printed;
  }
  EXPECT_EQ(c.frameDecimation, 3);
  EXPECT_EQ(c.enableSaliency, 0);
  EXPECT_EQ(c.enableSaliencyHW, 1);
  EXPECT_EQ(c.appendCornerFaces, 10);
  EXPECT_EQ(c.testBitPerfect, 1);
  EXPECT_EQ(c.trkMpEn, 0x155);
  EXPECT_EQ(c.enableAttr, 1);
  EXPECT_EQ(c.enableOd, 0);
  Property(2, 0x1B18, 255);
  EXPECT_EQ(c.enableSaliency, 0);
  EXPECT_EQ(c.enableSaliencyHW, 0);
  Property(2, 0x1B18, 1);
  EXPECT_EQ(c.enableSaliency, 1);
  EXPECT_EQ(c.enableSaliencyHW, 1);

  // The offline attribute test locks the stage off against the host's enable.
  Property(2, 0x1B08, 0x4);
  EXPECT_EQ(c.enableAttrOfflineTest, 1);
  EXPECT_EQ(c.enableAttr, 0);
  vrm::CNativeRig::LogTake();
  Property(2, 0x1B14, 1);
  EXPECT_TRUE(Printed(vrm::CNativeRig::LogTake(), "enableAttr ignored during offline testing"));
  EXPECT_EQ(c.enableAttr, 0);

  // The tracker bits, in the order 6, 5, 9.
  Property(2, 0x1B02, 1u << 6 | 1u << 9);
  EXPECT_EQ(c.enableTrk, 1);
  EXPECT_EQ(c.enableDaOnly, 1);
  EXPECT_EQ(c.restart, 1);

  // Codes the table does not list, and channels beyond six, change nothing.
  const CAICamProcRerove2::ControlBlock before = c;
  for (uint32_t code : {0x1B09u, 0x1B1Bu, 0x1B21u, 0x1B41u, 0x1B5Fu, 0x1C00u}) {
    EXPECT_EQ(Property(2, code, 0xFFFFFFFF), 0);
  }
  EXPECT_EQ(Property(6, 0x1B0B, 1), 0);
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

TEST_F(SceneFilter, MetadataSizeFollowsChannelZerosReplayFlag) {
  EXPECT_EQ(filter_.MetaDataSize(), 12672u);
  Property(4, 0x1B02, 1u << 3);
  EXPECT_EQ(filter_.Control(4).metaEnableReplay, 1);
  EXPECT_EQ(filter_.Control(0).metaEnableReplay, 1);
  EXPECT_EQ(filter_.MetaDataSize(), 3019264u);
  Property(4, 0x1B02, 0);
  EXPECT_EQ(filter_.MetaDataSize(), 12672u);
  // Debug output forces replay output on as well.
  Property(1, 0x1B02, 1u << 4);
  EXPECT_EQ(filter_.Control(1).metaEnableDebug, 1);
  EXPECT_EQ(filter_.MetaDataSize(), 3019264u);
}

TEST_F(SceneFilter, DecimationAndBypassReturnFramesUntouched) {
  constexpr uint64_t kSizes[] = {256};
  constexpr uint64_t kAlign[] = {64};
  vrm::CBufferPoolStatic pool("Frames", nullptr, 4, 1, kSizes, kAlign);
  const auto frames = [&](uint32_t n) {
    vrm::CNativeRig::LogTake();
    for (uint32_t i = 0; i < n; ++i) {
      vrm::CBuffer* list[4] = {pool.Get(vrm::kNoWait), nullptr, nullptr, nullptr};
      harness_.Post(1, 0, 0, vrm::vrmMsg::Buffers(list));
      list[0]->Release();
    }
    harness_.Post(1, 0, 0, vrm::vrmMsg::Trigger());
    const std::string log = vrm::CNativeRig::LogTake();
    uint32_t attempts = 0;
    for (size_t at = log.find("ZAZUD load models"); at != std::string::npos;
         at = log.find("ZAZUD load models", at + 1)) {
      ++attempts;
    }
    // Every frame came back to its pool, whatever became of it.
    EXPECT_EQ(pool.BufferInPoolGet(), 4u);
    return attempts;
  };
  filter_.ChannelStart(1);
  // Frames that reach the set-up try it once each (the client is absent); decimated ones do not.
  EXPECT_EQ(frames(6), 6u);
  Property(1, 0x1B0B, 3);
  EXPECT_EQ(frames(6), 4u);  // frames 9 and 12 of the channel are dropped
  Property(1, 0x1B0B, 1);
  EXPECT_EQ(frames(3), 0u);
  Property(1, 0x1B0B, 0);
  Property(1, 0x1B01, 2);
  EXPECT_EQ(frames(3), 0u);
  EXPECT_EQ(filter_.Control(1).frameCount, 18u);
  EXPECT_FALSE(filter_.Initialized());
}

// Only the completion of the call that the task waits for counts: a late one, after its wait ran
// out and the next frame's call went out, and a repeated one are dropped.
TEST_F(SceneFilter, TakesOnlyTheCompletionOfTheCallItWaitsFor) {
  CAICamProcRerove2::Resource& res = filter_.Res();
  vrm::CPooledSemaphore detDone;
  res.detDone = &detDone;
  res.callProgram = 9;
  res.callTag = 0x0000'0102;  // context 0, frame 0x102
  res.callState = CAICamProcRerove2::kCallWaiting;
  res.frameContext.net.doneTime = 12345;
  sTensaIpcProgramCallParam param{};
  auto& packet = *reinterpret_cast<sTensaSubPacket*>(param.subPacket);
  packet.builtinProgramId = 9;
  packet.callTag = 0x0000'0101;  // the previous frame's, come too late
  vrm::CNativeRig::LogTake();
  CAICamProcRerove2::NetProcDone(&param, sizeof param, &filter_);
  EXPECT_FALSE(detDone.Wait(0));
  EXPECT_TRUE(Printed(vrm::CNativeRig::LogTake(), "completion of net 9 tag 0x101 dropped"));
  packet.builtinProgramId = 13;  // the right tag, another network
  packet.callTag = 0x0000'0102;
  CAICamProcRerove2::NetProcDone(&param, sizeof param, &filter_);
  EXPECT_FALSE(detDone.Wait(0));

  packet.builtinProgramId = 9;
  CAICamProcRerove2::NetProcDone(&param, sizeof param, &filter_);
  EXPECT_TRUE(detDone.Wait(0));
  EXPECT_EQ(res.callState, CAICamProcRerove2::kCallDone);
  EXPECT_NE(res.frameContext.net.doneTime, 12345u);  // stamped with the completion
  vrm::CNativeRig::LogTake();
  CAICamProcRerove2::NetProcDone(&param, sizeof param, &filter_);
  EXPECT_FALSE(detDone.Wait(0));
  EXPECT_TRUE(Printed(vrm::CNativeRig::LogTake(), "completion of net 9 without a call"));
  res.detDone = nullptr;
}

TEST(SceneFilterProcedures, ChoosesTheProcedureForTheCropCount) {
  struct Case {
    uint32_t count;
    uint32_t mask;
    uint32_t procedure;
  };
  const Case cases[] = {
      {3, 0x3FF, 2}, {0, 0x3FF, 0}, {12, 0x3FF, 9},
      {3, 0, 9},     {3, 0x300, 8},  // none at or above bit 2 below 8: the lowest set above
      {5, 0x003, 1},                 // nothing at or above: the highest below bit 4
      {0, 0x010, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CAICamProcRerove2::ProcedureChoice(c.count, c.mask), c.procedure)
        << c.count << " " << c.mask;
  }
}

TEST(SceneFilterProcedures, CornerFacesEndEveryResultWithTen) {
  for (uint32_t faces : {0u, 3u, 10u}) {
    AcResult result{};
    result.numFaces = faces;
    CAICamProcRerove2::AppendCornerFaces(result);
    CAICamProcRerove2::AppendCornerFaces(result);
    ASSERT_EQ(result.numFaces, 10u);
    EXPECT_EQ(result.faces[6].x, 558.0f);
    EXPECT_EQ(result.faces[6].y, 0.0f);
    EXPECT_EQ(result.faces[9].x, 279.0f);
    EXPECT_EQ(result.faces[9].y, 199.0f);
    EXPECT_EQ(result.faces[9].w, 50.0f);
    EXPECT_EQ(result.faces[9].id, 9u);
    EXPECT_EQ(result.faces[9].confidence, 1000u);
  }
}

TEST(SceneContainer, SaliencyIsDueEverySecondFrameFromTheStart) {
  vrm::CNativeRig rig;
  AcAlgorithmContainer container(false);
  ASSERT_EQ(container.StartDet(), 0);
  std::string due;
  AcSalScheduleInfo info{};
  for (int frame = 0; frame < 5; ++frame) {
    container.GetSalScheduleInfo(&info);
    due += info.due != 0 ? '1' : '0';
  }
  ASSERT_EQ(container.StopDet(), 0);
  container.GetSalScheduleInfo(&info);
  due += info.due != 0 ? '1' : '0';
  EXPECT_EQ(due, "101011");

  // Whatever the schedule says, never at 91 frames a second or more, nor with the network off.
  CAICamProcRerove2::ControlBlock control{};
  control.enableSaliencyHW = 1;
  const AcSalScheduleInfo yes{1};
  const AcSalScheduleInfo no{0};
  EXPECT_TRUE(CAICamProcRerove2::SaliencyRuns(yes, control, 0x5AFF));
  EXPECT_FALSE(CAICamProcRerove2::SaliencyRuns(yes, control, 0x5B00));
  EXPECT_FALSE(CAICamProcRerove2::SaliencyRuns(yes, control, 0x7800));
  EXPECT_FALSE(CAICamProcRerove2::SaliencyRuns(no, control, 0x1E00));
  control.enableSaliencyHW = 0;
  EXPECT_FALSE(CAICamProcRerove2::SaliencyRuns(yes, control, 0x1E00));
}

// The tracker's state saved into a replay section comes back exactly, and a section whose stored
// offsets point past what the recording holds is refused.
TEST(SceneContainer, TrackerStateRoundTripsThroughItsSection) {
  vrm::CNativeRig rig;
  AcAlgorithmContainer container(false);
  ASSERT_EQ(container.StartTrk(), 0);
  AcTrkNetBufferPointers& p = container.trkBufferPointers;
  std::vector<uint8_t> exemplars(p.exemplarImages.size, 0x11);
  std::vector<uint8_t> kernels(p.kernels.size, 0x22);
  p.exemplarImages.base = reinterpret_cast<uintptr_t>(exemplars.data());
  p.kernels.base = reinterpret_cast<uintptr_t>(kernels.data());
  container.trkNodeState->trackCount = 3;
  kernels[5] = 0x5A;

  std::vector<uint8_t> section(sizeof(sCIspJolvekDebugTrkExtState) + kJolvekTrkStateBytes, 0xEE);
  auto* state = reinterpret_cast<sCIspJolvekDebugTrkExtState*>(section.data());
  ASSERT_EQ(container.TrkSaveExtState(state), 0);
  ASSERT_GE(state->count, 1u);
  EXPECT_EQ(state->regions[0].offset, 0u);

  container.trkNodeState->trackCount = 0;
  std::fill(kernels.begin(), kernels.end(), 0);
  std::fill(exemplars.begin(), exemplars.end(), 0);
  ASSERT_EQ(container.TrkRestoreExtState(state), 0);
  EXPECT_EQ(container.trkNodeState->trackCount, 3u);
  EXPECT_EQ(kernels[5], 0x5A);
  EXPECT_EQ(kernels[6], 0x22);
  EXPECT_EQ(exemplars[0], 0x11);

  state->regions[0].offset = kJolvekTrkStateBytes - 8;
  EXPECT_EQ(container.TrkRestoreExtState(state), -4);
  state->regions[0].offset = 0;
  EXPECT_EQ(container.TrkRestoreExtState(state, 16), -4);
  EXPECT_EQ(container.TrkRestoreExtState(nullptr), -4);
}

// A frame whose tracker networks did not run ends without post-processing; the tracker must still
// take the next frame, or no frame after it is tracked or detected again.
TEST(SceneContainer, AFrameAbandonedAfterItsTrackerPreProcessingLetsTheNextOneIn) {
  vrm::CNativeRig rig;
  AcAlgorithmContainer container(false);
  ASSERT_EQ(container.StartTrk(), 0);
  AcTrkNetBufferPointers& p = container.trkBufferPointers;
  std::vector<uint8_t> buffers(p.exemplarImages.size + p.kernels.size + p.instanceImages.size +
                               p.scoreMaps.size);
  uintptr_t at = reinterpret_cast<uintptr_t>(buffers.data());
  for (auto* view : {&p.exemplarImages, &p.kernels, &p.instanceImages, &p.scoreMaps}) {
    view->base = at;
    at += view->size;
  }
  AcTrkControl control{.width = 608, .height = 448};
  control.pyramidInfo = {.format = 0, .numLevels = 1, .width = {608}, .height = {448}};
  control.pyramidInfo.stride[0] = {608, 608};
  AcResult result{};
  AcTrkNetInputCropControls crops{};
  ASSERT_EQ(container.TrkPreProcess(control, &result, &crops), 0);
  vrm::CNativeRig::LogTake();
  EXPECT_NE(container.TrkPreProcess(control, &result, &crops), 0) << "still pre-processed";
  container.TrkAbandonFrame();
  EXPECT_EQ(container.TrkPreProcess(control, &result, &crops), 0);
  AcTrkDetScheduleInfo schedule{};
  container.TrkGetDetScheduleInfo(&schedule);
  EXPECT_EQ(schedule.runDetector, 1) << "the abandoned frame moved no schedule";
}

}  // namespace
}  // namespace irisk
