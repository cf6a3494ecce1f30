// Synchronised cameras: which channel may start a frame, and the master's faces for its slaves.
#include <gtest/gtest.h>

#include "irisk/algo/tests/algo_control_rig.h"

namespace irisk::testing {
namespace {

/// A video frame of two synchronised cameras.
void TwoInSync(sMetaData& m, sFrameExtraInfo&) { m.exposure.syncWord = 2u << 24; }

TEST(AlgoControlSync, AChannelThatStartedLastWaitsForTheOtherCamera) {
  CAlgoRig rig(2, 8);
  ASSERT_EQ(rig.algo->MSControlEnable(0b11), 0);
  rig.Frame(0, 0, TwoInSync);
  rig.Frame(0, 1, TwoInSync);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.video[0]->frames.size(), 1u);  // frame 1 waits for channel 1
  rig.Frame(1, 0, TwoInSync);
  ASSERT_TRUE(WaitFor([&] { return rig.video[1]->frames.size() == 1; }));
  rig.Stat(1, rig.algo->sentRequests[1]);  // the next statistics look for work
  EXPECT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
}

TEST(AlgoControlSync, SixQueuedFramesStartAnyway) {
  CAlgoRig rig(2, 8);
  ASSERT_EQ(rig.algo->MSControlEnable(0b11), 0);
  rig.Frame(0, 0, TwoInSync);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  vrm::CNativeRig::LogTake();
  for (uint32_t frame = 1; frame <= 5; ++frame) {
    rig.Frame(0, frame, TwoInSync);
  }
  vrm::os::TaskDelay(5);
  EXPECT_EQ(rig.video[0]->frames.size(), 1u);
  rig.Frame(0, 6, TwoInSync);
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 2; }));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("more than 5 frames are accumulated"),
            std::string::npos);
}

/// A face-detection result: the header's word 6 counts the faces that follow from byte 100.
std::vector<uint8_t> FaceResult(uint32_t frame, std::initializer_list<sCIspRectNormalized> boxes) {
  std::vector<uint8_t> bytes(kFDFacesOffset + boxes.size() * kFDFaceRecordBytes);
  uint32_t header[kFDHeaderWords] = {};
  header[1] = frame;
  header[6] = static_cast<uint32_t>(boxes.size());
  std::memcpy(bytes.data(), header, sizeof(header));
  size_t i = 0;
  for (const sCIspRectNormalized& box : boxes) {
    std::memcpy(bytes.data() + kFDFacesOffset + i++ * kFDFaceRecordBytes, &box, sizeof(box));
  }
  return bytes;
}

TEST(AlgoControlSync, TheMastersFacesReachEachSlaveOfTheGroup) {
  struct sCase {
    std::vector<uint8_t> result;
    uint32_t faces;
  };
  const sCase cases[] = {
      {FaceResult(12, {{100, 100, 200, 200}, {0, 0, 0, 0}}), 1},  // an empty box is dropped
      {FaceResult(13, {}), 0},
  };
  for (const sCase& c : cases) {
    CAlgoRig rig(2, 8);
    ASSERT_EQ(rig.algo->MSControlEnable(0b11), 0);
    rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) { d.previewMaster = 1; });
    rig.algo->Descriptor(1, [](sAlgoControlChDescr& d) { d.fovScale[1] = 1.0f; });
    const sAlgoControlFDPayload payload = {{77, 0, 0, 0}};
    rig.Side(0, CALGOCONTROL_INPUT_FD, c.result.data(), c.result.size(), &payload, sizeof(payload));
    ASSERT_TRUE(WaitFor([&] { return rig.faces[1]->frames.size() == 1; }));
    EXPECT_EQ(rig.faces[0]->frames.size(), 1u);  // the master's own result
    const auto* slave = reinterpret_cast<const uint32_t*>(&rig.faces[1]->frames[0].payload);
    EXPECT_EQ(slave[0], 77u);
    EXPECT_EQ(slave[3], c.faces);
    EXPECT_EQ(rig.algo->DescriptorGet(1)->faceCount, c.faces);
  }
}

TEST(AlgoControlSync, AFlashStillOfAFollowingCameraTakesTheMatchedWhiteBalance) {
  struct sCase {
    const char* what;
    uint64_t channel;
    bool follower;         // a synchronised master-slave frame of the master's group
    uint8_t secondaryAwb;  // the channel's switch for its own kept result
    uint32_t cct;          // what reaches the frame's matched white point
  };
  const sCase cases[] = {
      {"the master's result for a following camera", 1, true, 0, 5000},
      {"the channel's own kept result, switch on", 0, false, 1, 4000},
      {"the channel's own kept result, switch off", 0, false, 0, 0},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    CAlgoRig rig(2, 8);
    if (c.follower) {
      ASSERT_EQ(rig.algo->MSControlEnable(0b11), 0);
    }
    rig.algo->Descriptor(0, [&](sAlgoControlChDescr& d) {
      d.awbCopy.slave[1] = {.cct = 5000, .valid = 1};
      d.awbCopy.slave[0] = {.cct = 4000, .valid = 1};
      d.secondaryAwbSwitch = c.secondaryAwb;
    });
    sMetaData* m = rig.Frame(c.channel, 1, [&](sMetaData& meta, sFrameExtraInfo& extra) {
      extra.flowKind = kAlgoControlFlowStill;
      meta.flashFrame = 1;
      meta.algo.previewMaster = 0;
      meta.algo.statsMaster = 0;
      if (c.follower) {
        meta.algo.multiCameraMode = 2;
      } else {
        meta.algoControl.flashRequest = 1;
        meta.algoControl.flashRequestValue = 1;
      }
    });
    ASSERT_TRUE(WaitFor([&] { return rig.still[c.channel]->frames.size() == 1; }));
    EXPECT_EQ(m->matchedWhitePoint.cct, c.cct);
    EXPECT_EQ(m->matchedWhitePoint.matchedGain, c.cct != 0 ? 1 : 0);
  }
}

TEST(AlgoControlSync, APreviewMasterSwitchRampsMembersInStepsOf17) {
  for (const bool member : {true, false}) {
    SCOPED_TRACE(member);
    CAlgoRig rig(1, 8);
    if (member) {
      ASSERT_EQ(rig.algo->MSControlEnable(0b1), 0);
    }
    std::vector<uint32_t> ramps;
    for (uint32_t frame = 0; frame < 4; ++frame) {
      // The camera is preview master on frame 0 and hands the role over on frame 1.
      rig.Frame(0, frame,
                [&](sMetaData& m, sFrameExtraInfo&) { m.algo.previewMaster = frame == 0; });
      ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == frame + 1; }));
      ramps.push_back(rig.algo->DescriptorGet(0)->masterSwitchRamp);
    }
    const std::vector<uint32_t> expected =
        member ? std::vector<uint32_t>{1024, 17, 34, 51} : std::vector<uint32_t>(4, 1024);
    EXPECT_EQ(ramps, expected);
  }
}

}  // namespace
}  // namespace irisk::testing
