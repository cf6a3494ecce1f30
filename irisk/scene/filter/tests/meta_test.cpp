// The scene metadata buffer, the ROI service's records, the debug area and the replay files made
// of it: what a result becomes in the output window's pixels, and recordings that are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/scene/filter/CAICamMetaRerove2.h"
#include "irisk/scene/filter/scene_frame_input.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kAlign[] = {64};
constexpr uint64_t kWithDebug[] = {kJolvekMetaBytes + 3006592};
constexpr uint64_t kPlain[] = {kJolvekMetaBytes};

// Channel 0 with an output window of 1920 x 1080 over a sensor of the same size, every crop the
// whole frame.
struct Windows {
  Windows() {
    CProcWindowService::instance = &service;
    CROIService::instance = &roi;
    service.SensorCfgSet(0, kLensTypeDistorting, 1920, 1080, false, false);
    service.FsclEnableSet(0, false, false);
    sProcWindowRect crops[kProcWindowCrops] = {};
    sProcWindowSize sizes[kProcWindowSizes] = {};
    for (sProcWindowRect& crop : crops) {
      crop = {0, 0, 1920, 1080};
    }
    for (sProcWindowSize& size : sizes) {
      size = {1920, 1080};
    }
    service.ProcWindowSet(0, 7, crops, sizes, false, 0xFFFF, 0x3FFF, {}, {}, false, false, false,
                          false);
  }
  ~Windows() {
    CProcWindowService::instance = nullptr;
    CROIService::instance = nullptr;
  }
  vrm::CNativeRig rig;
  CProcWindowService service{"Scene", nullptr, 6, [] { return 0u; }};
  CROIService roi{"SceneROI", nullptr, 0, 0};
};

AcFace Face(float x, float y, float w, float h, uint32_t objectClass, uint32_t id) {
  AcFace face{};
  face.x = x;
  face.y = y;
  face.w = w;
  face.h = h;
  face.objectClass = objectClass;
  face.id = id;
  face.confidence = 800 + id;
  face.isFace = 1;
  face.trackStatus = 10 + id;
  return face;
}

TEST(SceneMeta, WritesFacesObjectsAndTheSalientRegionInOutputPixels) {
  Windows windows;
  vrm::CBufferPoolStatic pool("Meta", nullptr, 1, 1, kPlain, kAlign);
  CAICamMetaRerove2 meta;
  meta.Initialize(nullptr, nullptr, 20);
  meta.frameNumber = 7;
  ASSERT_EQ(meta.AcquireJolvekMeta(&pool, false), 0);

  AcResult result{};
  result.numFaces = 3;
  result.faces[0] = Face(100.5f, 50.2f, 30.9f, 30.9f, kAcClassFace, 1);
  result.faces[0].smileScore = -1;
  result.faces[0].smileValid = 1;
  result.faces[0].leftEyeBlink = 5;
  result.faces[0].rightEyeBlink = -2;
  result.faces[0].eyeBox0 = {-3.0f, 10.0f, 4.0f, 4.0f};
  result.faces[1] = Face(200, 100, 20, 20, kAcClassUnreported, 2);
  result.faces[2] = Face(300, 200, 40, 40, kAcClassFace, 3);
  result.numObjects = 2;
  result.objects[0] = {5, 7, 10, 10, 100, 100, 900, 1};  // class 7: never reported
  result.objects[1] = {6, 2, 20, 30, 60, 60, 700, 0};
  result.numSaliencyObjects = 1;
  result.saliencyObject = {9, kAcClassSalient, 0, 0, 304, 224, 640, 1};
  result.saliencyMapWidth = 76;
  result.saliencyMapHeight = 56;
  result.saliencyMapStride = 80;
  result.saliencyMapValid = 1;
  result.saliencyMap[81] = 200;
  std::strcpy(result.modelInfo.modelName[0], "det");

  sCIspFDProcMsgExtraInfo extra{};
  ASSERT_EQ(meta.WriteResult(result, &extra, 0), 0);
  const auto& record = *meta.metaBuffer->Data<sJolvekMeta>();
  EXPECT_EQ(record.version, 0x20080000u);
  EXPECT_EQ(record.frameNumber, 7u);
  EXPECT_EQ(record.outputWidth, 1920u);
  EXPECT_EQ(record.outputHeight, 1080u);
  EXPECT_EQ(record.marker3300, 3300u);
  EXPECT_EQ(record.markerMinusOne, -1);
  EXPECT_EQ(record.debugOffset, 0u);
  EXPECT_FLOAT_EQ(record.scale, 1920.0f / 608.0f);
  ASSERT_EQ(record.numFaces, 2u);
  const sJolvekFace& first = record.faces[0];
  EXPECT_EQ(first.box.x, 317);
  EXPECT_EQ(first.box.y, 158);
  EXPECT_EQ(first.box.w, 97u);
  EXPECT_EQ(first.box.h, 97u);
  EXPECT_EQ(first.eyeBox0.x, 0);  // clamped at 0 before scaling
  EXPECT_EQ(first.smileScore, 0xFFFF);
  EXPECT_EQ(first.blink, 1);  // (5 - 2) / 2 toward zero
  EXPECT_EQ(first.confidence, 801u);
  // The window maps to the sensor unchanged: thousandths of 1920 x 1080.
  EXPECT_NEAR(first.boxNorm.x, 165, 1);
  EXPECT_NEAR(first.boxNorm.y, 146, 1);
  EXPECT_EQ(record.faces[1].id, 3u);
  EXPECT_EQ(record.smileValid, 1u);
  EXPECT_EQ(record.leftEyeValid, 0u);
  // Track states by result face, written or not; raw boxes by result face, unscaled.
  EXPECT_EQ(record.trackStatus[0], 11u);
  EXPECT_EQ(record.trackStatus[1], 12u);
  EXPECT_EQ(record.trackStatus[2], 13u);
  EXPECT_EQ(record.rawFaces[0].box.x, 100);
  EXPECT_EQ(record.rawFaces[1].box.x, 200);
  EXPECT_EQ(record.rawFaces[2].box.x, 300);
  EXPECT_EQ(record.rawFaces[1].id, 3u);  // past its head, the copy of written record 1
  EXPECT_STREQ(record.modelInfo.modelName[0], "det");
  ASSERT_EQ(record.numObjects, 1u);
  EXPECT_EQ(record.objects[0].objectClass, 2u);
  EXPECT_EQ(record.objects[0].id, 6u);
  EXPECT_EQ(record.salientValid, 1u);
  EXPECT_EQ(record.salient.w, 960u);
  EXPECT_EQ(record.salientScore, 640u);
  EXPECT_EQ(record.marker6, 6u);
  EXPECT_EQ(record.saliencyMap[81], 200);
  EXPECT_EQ(extra.numFaces, 2u);
  EXPECT_EQ(extra.outputWidth, 1920u);

  // The ROI service gets the faces with a face flag, the reportable objects and the region.
  ASSERT_EQ(meta.ReportROI(result, 0), 0);
  _sROIInfoNode node{};
  ASSERT_EQ(windows.roi.GetNewest(ROI_INDEX_FD, &node, 0), 0);
  EXPECT_EQ(node.layout, 1);
  EXPECT_EQ(node.itemCount, 2u);
  EXPECT_EQ(node.selectedItem, 1);  // the larger face
  EXPECT_EQ(node.items[0].id, 1u);
  EXPECT_EQ(node.items[0].score, 801.0f);
  EXPECT_EQ(node.items[0].secondaryColour, 2u);
  EXPECT_EQ(node.items[0].showSecondary, 1);
  // Clamped w - 1, scaled and divided by the output: 29.9 x 3.158 = 94.4 -> 94 / 1920.
  EXPECT_FLOAT_EQ(node.items[0].secondaryRect[1].width, 94.0f / 1920.0f);
  ASSERT_EQ(node.extraCount, 1u);
  EXPECT_EQ(node.extras[0].colour, 21u);
  EXPECT_EQ(meta.salNode.boxCount, 1u);
  EXPECT_EQ(meta.salNode.mapValid, 1);
  EXPECT_EQ(meta.salNode.reserved3, 12u);
  meta.metaBuffer->Release();
}

TEST(SceneMeta, LeavesBoxesOutsideTheOutputOutOfTheRoiReport) {
  Windows windows;
  CAICamMetaRerove2 meta;
  meta.Initialize(nullptr, nullptr, 20);
  meta.frameNumber = 7;
  AcResult result{};
  result.numFaces = 1;
  result.faces[0] = Face(700, 10, 20, 20, kAcClassFace, 1);  // clamped to x = 608: scaled 1920
  ASSERT_EQ(meta.ReportROI(result, 0), 0);
  EXPECT_EQ(meta.roiNode.itemCount, 0u);
  EXPECT_EQ(meta.roiNode.layout, 0);
  EXPECT_EQ(meta.roiNode.selectedItem, -1);
}

TEST(SceneMeta, KeepsTheDebugAreaToBuffersThatHoldIt) {
  vrm::CNativeRig rig;
  CAICamMetaRerove2 meta;
  meta.Initialize(nullptr, nullptr, 20);
  // A pool sized before replay output was asked for: the record, but no debug area.
  vrm::CBufferPoolStatic plain("Plain", nullptr, 1, 1, kPlain, kAlign);
  ASSERT_EQ(meta.AcquireJolvekMeta(&plain, true), 0);
  EXPECT_EQ(meta.DebugArea(), nullptr);
  EXPECT_EQ(meta.metaBuffer->Data<sJolvekMeta>()->debugOffset, 0u);
  meta.metaBuffer->Release();

  vrm::CBufferPoolStatic full("Full", nullptr, 1, 1, kWithDebug, kAlign);
  ASSERT_EQ(meta.AcquireJolvekMeta(&full, true), 0);
  const uint8_t* area = meta.DebugArea();
  ASSERT_NE(area, nullptr);
  sJolvekDebugHeader header;
  std::memcpy(&header, area, sizeof header);
  EXPECT_EQ(header.size, 3006592u);
  const uint32_t offsets[5] = {256, 1966400, 2457984, 2588608, 2637824};
  const uint32_t sizes[5] = {1966144, 491584, 130624, 49216, 368768};
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(header.sections[k].offset, offsets[k]);
    EXPECT_EQ(header.sections[k].size, sizes[k]);
  }
  EXPECT_EQ(header.sections[5].offset, 0u);
  EXPECT_EQ(offsets[4] + sizes[4], 3006592u);
  EXPECT_EQ(meta.metaBuffer->Data<sJolvekMeta>()->debugOffset, 12672u);

  // Snapshot 3 lands at 6 + 3 x 8192 of its section, with its flag.
  AcResult result{};
  result.numFaces = 4;
  meta.Snapshot(3, result);
  const uint8_t* snapshots = area + offsets[3];
  EXPECT_EQ(snapshots[3], 1);
  EXPECT_EQ(snapshots[2], 0);
  AcResult copy;
  std::memcpy(&copy, snapshots + 6 + 3 * 8192, sizeof copy);
  EXPECT_EQ(copy.numFaces, 4u);
  meta.metaBuffer->Release();
}

// A recording of a 4032 x 3024 frame: its level 0 (2016 x 1512) does not fit its region and is
// left out, and the replay reads the other two back.
TEST(SceneMeta, ReplayDataLeavesOutOversizedLevelsAndReadsBackTheRest) {
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic full("Full", nullptr, 1, 1, kWithDebug, kAlign);
  CAICamMetaRerove2 meta;
  meta.Initialize(nullptr, nullptr, 20);
  ASSERT_EQ(meta.AcquireJolvekMeta(&full, true), 0);
  AcFrameInput input{};
  input.pyramidInfo.numLevels = 3;
  const uint32_t levels[3][3] = {{2016, 1512, 2048}, {1008, 756, 1024}, {504, 378, 512}};
  for (uint32_t k = 0; k < 3; ++k) {
    input.pyramidInfo.width[k] = levels[k][0];
    input.pyramidInfo.height[k] = levels[k][1];
    input.pyramidInfo.stride[k] = {levels[k][2], levels[k][2]};
  }
  // Levels 1 and 2 cut to what their regions hold, so that they are written.
  input.pyramidInfo.height[1] = 300;
  input.pyramidInfo.stride[1] = {1008, 1008};
  input.pyramidInfo.height[2] = 150;
  input.pyramidInfo.stride[2] = {512, 512};
  ASSERT_EQ(meta.WriteReplayData(input, input.pyramidInfo), 0);
  uint8_t* base = meta.metaBuffer->Data<uint8_t>();
  std::memcpy(base, &kJolvekMetaVersion, sizeof kJolvekMetaVersion);
  sJolvekDebugHeader header;
  std::memcpy(&header, base + kJolvekMetaBytes, sizeof header);
  EXPECT_EQ(header.replayWritten, 1);
  EXPECT_EQ(header.sections[0].offset, 0u);
  EXPECT_EQ(header.sections[1].offset, 1966400u);

  AcFrameInput replayed{};
  const uint64_t length = kJolvekMetaBytes + 3006592;
  ASSERT_EQ(AcReplayLoadInput(base, length, &replayed), 0);
  EXPECT_EQ(replayed.lumaPlane[0], nullptr);
  EXPECT_EQ(replayed.pyramidInfo.width[1], 1008u);
  EXPECT_EQ(replayed.pyramidInfo.height[1], 300u);
  EXPECT_EQ(replayed.lumaPlane[1], base + kJolvekMetaBytes + 1966400);
  EXPECT_EQ(replayed.chromaPlane[2], base + kJolvekMetaBytes + 2457984 + 87040);
  EXPECT_EQ(replayed.lumaSize[2], 150u * 512u);

  // A recording whose plane block claims more rows than the region holds, or whose table points
  // past the file, is refused.
  sJolvekPlaneInfo info;
  uint8_t* block = base + kJolvekMetaBytes + 1966400 + 491520;
  std::memcpy(&info, block, sizeof info);
  info.lumaRows = 4000;
  std::memcpy(block, &info, sizeof info);
  EXPECT_EQ(AcReplayLoadInput(base, length, &replayed), -1);
  info.lumaRows = 300;
  std::memcpy(block, &info, sizeof info);
  EXPECT_EQ(AcReplayLoadInput(base, length, &replayed), 0);
  EXPECT_EQ(AcReplayLoadInput(base, 1966400 + kJolvekMetaBytes, &replayed), -1);
  EXPECT_EQ(AcReplayLoadInput(base, 1000, &replayed), -1);
  meta.metaBuffer->Release();
}

}  // namespace
}  // namespace irisk
