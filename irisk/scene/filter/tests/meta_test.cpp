// The scene metadata buffer, the ROI service's records, the debug area and the replay files made
// of it: what a result becomes in the output window's pixels, and recordings that are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/scene/filter/CAICamMetaRerove2.h"
#include "irisk/scene/filter/scene_frame_input.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kAlign[] = {64};
// The two buffer sizes a pool can have here: the record followed by the debug area, or the record
// alone. Which one a buffer has decides whether replay data can be written into it.
constexpr uint64_t kWithDebug[] = {kJolvekMetaBytes + 3006592};
constexpr uint64_t kPlain[] = {kJolvekMetaBytes};

// Channel 0 with an output window of 1920 x 1080 over a sensor of the same size, every crop the
// whole frame.
struct Windows {
  // The members exist before this body runs, so the static instance pointers refer to finished
  // services. With each crop and size at 1920 x 1080 the window maps to the sensor one to one,
  // which lets the tests compute normalised boxes from output pixels alone.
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
  // The pointers are cleared before the members are destroyed, so the next test does not find a
  // service that is gone.
  ~Windows() {
    CProcWindowService::instance = nullptr;
    CROIService::instance = nullptr;
  }
  vrm::CNativeRig rig;
  CProcWindowService service{"Scene", nullptr, 6, [] { return 0u; }};
  CROIService roi{"SceneROI", nullptr, 0, 0};
};

// Confidence and track status are derived from the id (id 3 gives 803 and 13), so a value read
// back tells which face it came from. All fields not set here are zero.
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
  // The middle face is the one left out, so the written records and the result faces no longer
  // share an index: result face 2 becomes record 1.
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
  // With a stride of 80, byte 81 is column 1 of row 1, which shows that the map is copied with its
  // stride and not packed to 76 bytes a row.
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
  // The larger of 1920 / 608 = 3.158 and 1080 / 448 = 2.411 applies to both axes.
  EXPECT_FLOAT_EQ(record.scale, 1920.0f / 608.0f);
  ASSERT_EQ(record.numFaces, 2u);
  const sJolvekFace& first = record.faces[0];
  // 100.5 x 3.158 = 317.4 and 50.2 x 3.158 = 158.5, both truncated; the extent 30.9 gives 97.6 and
  // so 97.
  EXPECT_EQ(first.box.x, 317);
  EXPECT_EQ(first.box.y, 158);
  EXPECT_EQ(first.box.w, 97u);
  EXPECT_EQ(first.box.h, 97u);
  EXPECT_EQ(first.eyeBox0.x, 0);  // clamped at 0 before scaling
  // The score of -1 is stored in 16 unsigned bits.
  EXPECT_EQ(first.smileScore, 0xFFFF);
  EXPECT_EQ(first.blink, 1);  // (5 - 2) / 2 toward zero
  EXPECT_EQ(first.confidence, 801u);
  // The window maps to the sensor unchanged: thousandths of 1920 x 1080.
  EXPECT_NEAR(first.boxNorm.x, 165, 1);
  EXPECT_NEAR(first.boxNorm.y, 146, 1);
  EXPECT_EQ(record.faces[1].id, 3u);
  // The validity flags belong to the whole record, not to a face: one written face with the flag
  // is enough.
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
  // 304 x 3.158 = 960, so a region half as wide as the detector input covers half the output.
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
  // An index into the reported items and not into the result: item 1 is result face 2.
  EXPECT_EQ(node.selectedItem, 1);  // the larger face
  EXPECT_EQ(node.items[0].id, 1u);
  EXPECT_EQ(node.items[0].score, 801.0f);
  EXPECT_EQ(node.items[0].secondaryColour, 2u);
  EXPECT_EQ(node.items[0].showSecondary, 1);
  // Clamped w - 1, scaled and divided by the output: 29.9 x 3.158 = 94.4 -> 94 / 1920.
  EXPECT_FLOAT_EQ(node.items[0].secondaryRect[1].width, 94.0f / 1920.0f);
  ASSERT_EQ(node.extraCount, 1u);
  // The value expected for object class 2; the generated ROI test below lists the one for each
  // class from 1 to 5.
  EXPECT_EQ(node.extras[0].colour, 21u);
  EXPECT_EQ(meta.salNode.boxCount, 1u);
  EXPECT_EQ(meta.salNode.mapValid, 1);
  EXPECT_EQ(meta.salNode.reserved3, 12u);
  meta.metaBuffer->Release();
}

// An outside reader of the output record: it knows only the byte offsets of the host's layout and
// decodes a buffer without the writer's structures.
struct Reader {
  // The bytes are borrowed, so the buffer or node read has to outlive the reader. Offsets count
  // from its start.
  const uint8_t* b;
  template <typename T>
  T At(uint32_t offset) const {
    T v;
    // Copying the bytes keeps the read valid at offsets that are not aligned for T and for memory
    // that holds another type.
    std::memcpy(&v, b + offset, sizeof v);
    return v;
  }
  uint32_t U32(uint32_t o) const { return At<uint32_t>(o); }
  int32_t I32(uint32_t o) const { return At<int32_t>(o); }
  uint16_t U16(uint32_t o) const { return At<uint16_t>(o); }
  // Covers from up to but not including to. An empty range counts as zero, which the callers rely
  // on when each record is in use and nothing is left behind the last one.
  bool Zero(uint32_t from, uint32_t to) const {
    for (uint32_t k = from; k < to; ++k) {
      if (b[k] != 0)
        return false;
    }
    return true;
  }
};

struct Box {
  int32_t x, y;
  uint32_t w, h;
};

// Only the origin is clamped; the extent is not shortened by what was cut off. With a scale of
// 3.158, x = -3 and w = 4 give 0 and 12. The extents must not be negative, since they are
// converted to unsigned.
Box Scaled(float x, float y, float w, float h, float scale) {
  return {static_cast<int32_t>((x < 0 ? 0.0f : x) * scale),
          static_cast<int32_t>((y < 0 ? 0.0f : y) * scale), static_cast<uint32_t>(w * scale),
          static_cast<uint32_t>(h * scale)};
}

void ExpectBox(const Reader& r, uint32_t o, const Box& want) {
  EXPECT_EQ(r.I32(o), want.x) << "at " << o;
  EXPECT_EQ(r.I32(o + 4), want.y) << "at " << o;
  EXPECT_EQ(r.U32(o + 8), want.w) << "at " << o;
  EXPECT_EQ(r.U32(o + 12), want.h) << "at " << o;
}

// Thousandths of the 1920 x 1080 window, which maps to the sensor unchanged. What the service makes
// of a box that leaves the window is its own affair: only boxes inside are judged.
void ExpectNormalised(const Reader& r, uint32_t o, const Box& box) {
  // The sum is taken in double because adding a signed and an unsigned 32-bit value would be done
  // in unsigned arithmetic.
  if (box.x + static_cast<double>(box.w) > 1920 || box.y + static_cast<double>(box.h) > 1080) {
    return;
  }
  // Four 16-bit values in the order x, y, w, h. The tolerance of one thousandth leaves room for
  // rounding in the service: x = 317 gives 165.1, so 164 to 166 pass.
  EXPECT_NEAR(r.U16(o), std::trunc(box.x * 1000.0 / 1920), 1) << "at " << o;
  EXPECT_NEAR(r.U16(o + 2), std::trunc(box.y * 1000.0 / 1080), 1) << "at " << o;
  EXPECT_NEAR(r.U16(o + 4), std::trunc(box.w * 1000.0 / 1920), 1) << "at " << o;
  EXPECT_NEAR(r.U16(o + 6), std::trunc(box.h * 1000.0 / 1080), 1) << "at " << o;
}

// Generated results (classes of every kind, boxes partly left of the frame, attributes, objects
// and a salient region present or not) read back through the reader.
TEST(SceneMeta, AnOutsideReaderDecodesGeneratedResults) {
  Windows windows;
  // A pool of one buffer hands each trial the same memory, so whatever a trial leaves behind is
  // what the next one starts from.
  vrm::CBufferPoolStatic pool("Meta", nullptr, 1, 1, kPlain, kAlign);
  std::mt19937 random(41);
  std::uniform_real_distribution<float> along(-20.0f, 560.0f);
  std::uniform_real_distribution<float> extent(1.0f, 120.0f);
  // The factors are 1 / 608 and 1 / 448 as floats. The record's scale is compared for exact
  // equality further down, so this has to stay a multiplication by these constants; a division by
  // 608 could differ in the last bit.
  const float scale = std::max(1920 * 0.0016447369f, 1080 * 0.002232143f);
  for (int trial = 0; trial < 200; ++trial) {
    CAICamMetaRerove2 meta;
    meta.Initialize(nullptr, nullptr, 20);
    meta.frameNumber = 100 + trial;
    ASSERT_EQ(meta.AcquireJolvekMeta(&pool, false), 0);
    auto* raw = meta.metaBuffer->Data<uint8_t>();
    AcResult result{};
    // The modulus is one above the maximum, so both an empty result and a full one can occur.
    result.numFaces = random() % (kAcMaxFaces + 1);
    for (uint32_t j = 0; j < result.numFaces; ++j) {
      AcFace& f = result.faces[j];
      f.id = 1 + random() % 50;
      f.objectClass = random() % 3 == 0 ? kAcClassUnreported : kAcClassFace;
      f.x = along(random);
      // The factor 0.8 brings the range down to -16 to 448, the height of the detector input.
      // Boxes that start near the far edges still reach beyond it, as nothing limits the sum of
      // origin and extent.
      f.y = along(random) * 0.8f;
      f.w = extent(random);
      f.h = extent(random);
      f.confidence = 1 + random() % 1000;
      f.angle0 = static_cast<int32_t>(random() % 181) - 90;
      f.angle1 = static_cast<int32_t>(random() % 181) - 90;
      // Runs from -1 to 100, so the value that becomes 0xFFFF in the record takes part.
      f.smileScore = static_cast<int32_t>(random() % 102) - 1;
      f.leftEyeBlink = static_cast<int32_t>(random() % 201) - 100;
      f.rightEyeBlink = static_cast<int32_t>(random() % 201) - 100;
      f.eyeBox0 = {f.x + 2, f.y + 3, 6, 4};
      f.eyeBox1 = {f.x + f.w - 8, f.y + 3, 6, 4};
      f.smileValid = random() % 2;
      f.leftEyeValid = random() % 2;
      f.rightEyeValid = random() % 2;
      f.isFace = random() % 2;
      f.trackStatus = random() % 2;
    }
    result.numObjects = random() % (kAcMaxObjects + 1);
    for (uint32_t k = 0; k < result.numObjects; ++k) {
      // The initialisers in braces are evaluated from left to right, so the draws from the
      // generator keep a fixed order. Classes run from 0 to 7, of which 0, 6 and 7 must be
      // dropped.
      result.objects[k] = {1 + static_cast<uint32_t>(random() % 50),
                           static_cast<uint32_t>(random() % 8),
                           along(random),
                           along(random) * 0.8f,
                           extent(random),
                           extent(random),
                           1 + static_cast<uint32_t>(random() % 1000),
                           static_cast<uint32_t>(random() % 2)};
    }
    result.numSaliencyObjects = random() % 2;
    // In about one trial in four the object has class 0, so a count of 1 alone must not make the
    // region valid.
    result.saliencyObject = {9,   random() % 4 == 0 ? 0u : kAcClassSalient, 40, 30, 200,
                             150, static_cast<uint32_t>(random() % 1001),   1};
    result.saliencyMapWidth = 76;
    result.saliencyMapHeight = 56;
    result.saliencyMapStride = kAcSaliencyMapStride;
    result.saliencyMapValid = random() % 2;
    for (uint32_t k = 0; k < kAcSaliencyMapBytes; k += 7) {
      // The value depends on the trial, so a map left over from the trial before would not compare
      // equal.
      result.saliencyMap[k] = static_cast<uint8_t>(k * 13 + trial);
    }
    std::snprintf(result.modelInfo.modelName[0], kAcModelTextBytes, "det%d", trial);
    result.modelInfo.numModels = 1;

    sCIspFDProcMsgExtraInfo extra{};
    ASSERT_EQ(meta.WriteResult(result, &extra, 0), 0);
    const Reader r{raw};
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    EXPECT_EQ(r.U32(0), 0x20080000u);
    EXPECT_EQ(r.U32(4), 100u + trial);
    EXPECT_EQ(r.U32(16), 1920u);
    EXPECT_EQ(r.U32(20), 1080u);
    EXPECT_EQ(r.U32(28), 3300u);
    EXPECT_EQ(r.I32(32), -1);
    EXPECT_EQ(r.U32(48), 0u);
    EXPECT_EQ(r.At<float>(6708), scale);

    uint32_t written = 0;
    uint32_t smile = 0, left = 0, right = 0;
    for (uint32_t j = 0; j < result.numFaces; ++j) {
      const AcFace& f = result.faces[j];
      // Checked ahead of the class test on purpose: the track states are indexed by result face,
      // so an unreported face has one too.
      EXPECT_EQ(r.U32(6712 + 4 * j), f.trackStatus);
      if (f.objectClass != kAcClassFace)
        continue;
      // Written records are packed: the third reported face lies at 52 + 104 x 2 = 260 whatever
      // its index in the result.
      const uint32_t o = 52 + 104 * written++;
      const Box box = Scaled(f.x, f.y, f.w, f.h, scale);
      const Box eye0 = Scaled(f.eyeBox0.x, f.eyeBox0.y, f.eyeBox0.w, f.eyeBox0.h, scale);
      const Box eye1 = Scaled(f.eyeBox1.x, f.eyeBox1.y, f.eyeBox1.w, f.eyeBox1.h, scale);
      ExpectBox(r, o, box);
      ExpectBox(r, o + 16, eye0);
      ExpectBox(r, o + 32, eye1);
      ExpectNormalised(r, o + 48, box);
      ExpectNormalised(r, o + 56, eye0);
      ExpectNormalised(r, o + 64, eye1);
      EXPECT_EQ(r.U16(o + 72), f.isFace);
      EXPECT_EQ(r.U16(o + 74), static_cast<uint16_t>(f.smileScore));
      // Integer division truncates toward zero: blinks of -2 and -1 average to -1.
      EXPECT_EQ(r.I32(o + 76), (f.leftEyeBlink + f.rightEyeBlink) / 2);
      EXPECT_EQ(r.I32(o + 80), f.leftEyeBlink);
      EXPECT_EQ(r.I32(o + 84), f.rightEyeBlink);
      // The record holds angle1 ahead of angle0.
      EXPECT_EQ(r.I32(o + 88), f.angle1);
      EXPECT_EQ(r.I32(o + 92), f.angle0);
      EXPECT_EQ(r.U32(o + 96), f.confidence);
      EXPECT_EQ(r.U32(o + 100), f.id);
      // Gathered only behind the class test, so the flags of unreported faces do not count.
      smile |= f.smileValid;
      left |= f.leftEyeValid;
      right |= f.rightEyeValid;
    }
    EXPECT_EQ(r.U32(24), written);
    EXPECT_EQ(r.U32(36), smile);
    EXPECT_EQ(r.U32(40), left);
    EXPECT_EQ(r.U32(44), right);
    // The 32 slots end at 3380, where the raw records begin. The buffer was filled with 0xA5 after
    // the previous trial, so zeros here show that the writer cleared the unused slots.
    EXPECT_TRUE(r.Zero(52 + 104 * written, 52 + 104 * 32));
    // Raw records: the written records copied, then each result face's boxes unscaled.
    for (uint32_t j = 0; j < 32; ++j) {
      const uint32_t o = 3380 + 104 * j;
      // The first 48 bytes of a record are its three boxes and the other 56 the rest. The rest
      // comes from written record j even when result face j is another face: with faces A, B
      // (unreported) and C, raw record 1 has the boxes of B and the id of C.
      EXPECT_EQ(std::memcmp(raw + o + 48, raw + 52 + 104 * j + 48, 56), 0) << "raw " << j;
      if (j >= result.numFaces) {
        EXPECT_EQ(std::memcmp(raw + o, raw + 52 + 104 * j, 48), 0) << "raw " << j;
        continue;
      }
      const AcFace& f = result.faces[j];
      ExpectBox(r, o, Scaled(f.x, f.y, f.w, f.h, 1.0f));
      ExpectBox(r, o + 16, Scaled(f.eyeBox0.x, f.eyeBox0.y, f.eyeBox0.w, f.eyeBox0.h, 1.0f));
      ExpectBox(r, o + 32, Scaled(f.eyeBox1.x, f.eyeBox1.y, f.eyeBox1.w, f.eyeBox1.h, 1.0f));
    }
    // The track states end at 6712 + 4 x 32 = 6840, where the model info starts; its 213 bytes end
    // at 7053, and the gap up to the object count at 7096 must be zero.
    EXPECT_EQ(std::memcmp(raw + 6840, &result.modelInfo, 213), 0);
    EXPECT_TRUE(r.Zero(7053, 7096));

    uint32_t objects = 0;
    for (uint32_t k = 0; k < result.numObjects; ++k) {
      const AcObject& a = result.objects[k];
      if (a.objectClass < 1 || a.objectClass > 5)
        continue;
      const uint32_t o = 7100 + 40 * objects++;
      const Box box = Scaled(a.x, a.y, a.w, a.h, scale);
      ExpectBox(r, o, box);
      ExpectNormalised(r, o + 16, box);
      EXPECT_EQ(r.U32(o + 24), a.confidence);
      EXPECT_EQ(r.U32(o + 28), a.id);
      EXPECT_EQ(r.U32(o + 32), a.objectClass);
      EXPECT_EQ(r.U32(o + 36), a.trackStatus);
    }
    EXPECT_EQ(r.U32(7096), objects);
    // Object records take 40 bytes each, so the space from 7100 to 7500 holds ten.
    EXPECT_TRUE(r.Zero(7100 + 40 * objects, 7500));

    const AcObject& sal = result.saliencyObject;
    // Both the count and the class have to agree. Otherwise the whole block from 7504 to 7544 must
    // be zero.
    const bool salient = result.numSaliencyObjects != 0 && sal.objectClass == kAcClassSalient;
    EXPECT_EQ(r.U32(7500), salient ? 1u : 0u);
    if (salient) {
      const Box box = Scaled(sal.x, sal.y, sal.w, sal.h, scale);
      ExpectBox(r, 7504, box);
      ExpectNormalised(r, 7520, box);
      EXPECT_EQ(r.U32(7528), sal.confidence);
      EXPECT_EQ(r.U32(7532), sal.id);
      EXPECT_EQ(r.U32(7536), 6u);
      EXPECT_EQ(r.U32(7540), sal.trackStatus);
    } else {
      EXPECT_TRUE(r.Zero(7504, 7544));
    }
    // The map's dimensions and stride are written whether or not the map is valid; only its bytes
    // depend on the flag.
    EXPECT_EQ(r.U16(7544), 76);
    EXPECT_EQ(r.U16(7546), 56);
    EXPECT_EQ(r.U16(7548), kAcSaliencyMapStride);
    EXPECT_EQ(r.At<uint8_t>(7550), result.saliencyMapValid);
    if (result.saliencyMapValid != 0) {
      EXPECT_EQ(std::memcmp(raw + 7552, result.saliencyMap, kAcSaliencyMapBytes), 0);
    } else {
      EXPECT_TRUE(r.Zero(7552, 7552 + kAcSaliencyMapBytes));
    }
    // 56 rows of 80 bytes from 7552 end at 12032, and the rest of the record stays zero.
    EXPECT_TRUE(r.Zero(12032, 12672));
    EXPECT_EQ(extra.frameNumber, 100u + trial);
    EXPECT_EQ(extra.outputWidth, 1920u);
    EXPECT_EQ(extra.outputHeight, 1080u);
    EXPECT_EQ(extra.numFaces, written);
    std::memset(raw, 0xA5, kJolvekMetaBytes);  // what the next frame must not see
    meta.metaBuffer->Release();
  }
}

// The ROI service's two records read by the same outside reader: boxes held to the detector's
// space with the width and height one short, scaled, left out when they start beyond the output
// and cut to it otherwise; the largest face with a face flag and the largest object selected.
struct RoiBox {
  bool inside;
  float x, y, w, h;
};

// At a scale of 3.158, x = 600 and w = 100 give cw = min(99, 8) = 8, then sx = 1894 and sw = 25.
// On y the output ends before the detector's space does: y = 400 scales to 1263, beyond 1080, so
// that box is left out, while y = 300 and h = 100 give sy = 947 and a height of 312 cut to 133.
RoiBox ExpectedRoi(float x, float y, float w, float h, float scale) {
  const float cx = std::min(std::max(x, 0.0f), 608.0f);
  const float cy = std::min(std::max(y, 0.0f), 448.0f);
  // An extent below 1 turns negative once 1 is taken off; the outer max holds it at 0. Such a box
  // still gets an entry, with no width or height.
  const float cw = std::max(std::min(w - 1, 608.0f - cx), 0.0f);
  const float ch = std::max(std::min(h - 1, 448.0f - cy), 0.0f);
  const auto sx = static_cast<uint32_t>(cx * scale);
  const auto sy = static_cast<uint32_t>(cy * scale);
  auto sw = static_cast<uint32_t>(cw * scale);
  auto sh = static_cast<uint32_t>(ch * scale);
  if (sx >= 1920 || sy >= 1080)
    return {false, 0, 0, 0, 0};
  // The test above guarantees sx < 1920 and sy < 1080, so these unsigned differences cannot wrap
  // around.
  sw = std::min(sw, 1920 - sx);
  sh = std::min(sh, 1080 - sy);
  return {true, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
          static_cast<float>(sh)};
}

// The report holds fractions of the output and not pixels, four floats in the order x, y, w, h.
void ExpectDivided(const Reader& r, uint32_t o, const RoiBox& box) {
  EXPECT_FLOAT_EQ(r.At<float>(o), box.x / 1920) << "at " << o;
  EXPECT_FLOAT_EQ(r.At<float>(o + 4), box.y / 1080) << "at " << o;
  EXPECT_FLOAT_EQ(r.At<float>(o + 8), box.w / 1920) << "at " << o;
  EXPECT_FLOAT_EQ(r.At<float>(o + 12), box.h / 1080) << "at " << o;
}

TEST(SceneMeta, AnOutsideReaderDecodesTheRoiRecordsOfGeneratedResults) {
  Windows windows;
  std::mt19937 random(103);
  // Reaches beyond 608 on x and, after the factor 0.75, to 525 on y, so boxes that start outside
  // the output occur on both axes.
  std::uniform_real_distribution<float> along(-30.0f, 700.0f);
  std::uniform_real_distribution<float> extent(0.5f, 200.0f);
  const float scale = std::max(1920 * 0.0016447369f, 1080 * 0.002232143f);
  // Indexed by object class. Entry 0 only fills the place, since class 0 is skipped before the
  // lookup.
  const uint32_t kTypes[6] = {0, 4, 21, 33, 41, 29};
  for (int trial = 0; trial < 300; ++trial) {
    // No metadata buffer is acquired here: the report is read from the nodes that meta itself
    // holds.
    CAICamMetaRerove2 meta;
    meta.Initialize(nullptr, nullptr, 20);
    meta.frameNumber = 500 + trial;
    AcResult result{};
    result.numFaces = random() % (kAcMaxFaces + 1);
    for (uint32_t j = 0; j < result.numFaces; ++j) {
      AcFace& f = result.faces[j];
      f = Face(along(random), along(random) * 0.75f, extent(random), extent(random),
               random() % 4 == 0 ? kAcClassUnreported : kAcClassFace, 1 + j);
      f.isFace = random() % 3 != 0;
      f.confidence = 1 + random() % 1000;
    }
    result.numObjects = random() % (kAcMaxObjects + 1);
    for (uint32_t k = 0; k < result.numObjects; ++k) {
      result.objects[k] = {20 + k,
                           static_cast<uint32_t>(random() % 8),
                           along(random),
                           along(random) * 0.75f,
                           extent(random),
                           extent(random),
                           static_cast<uint32_t>(1 + random() % 1000),
                           0};
    }
    result.numSaliencyObjects = random() % 2;
    result.saliencyObject = {7,
                             kAcClassSalient,
                             along(random),
                             along(random) * 0.75f,
                             extent(random),
                             extent(random),
                             321,
                             1};
    result.saliencyMapWidth = 76;
    result.saliencyMapHeight = 56;
    result.saliencyMapStride = kAcSaliencyMapStride;
    result.saliencyMapValid = random() % 2;
    // The marked byte moves with the trial; the map check at the end looks for it at 80 + trial in
    // the salient node.
    result.saliencyMap[trial] = 77;
    ASSERT_EQ(meta.ReportROI(result, 0), 0);
    SCOPED_TRACE(::testing::Message() << "trial " << trial);

    const Reader r{reinterpret_cast<const uint8_t*>(&meta.roiNode)};
    // The reader's offsets below go up to 2256, so the size of the node has to be settled before
    // they are used.
    ASSERT_EQ(sizeof meta.roiNode, 2256u);
    EXPECT_EQ(r.U32(4), 0u);
    EXPECT_EQ(r.U32(16), 500u + trial);
    EXPECT_EQ(r.U32(28), 0u);
    EXPECT_EQ(r.U32(32), 0u);
    EXPECT_TRUE(r.Zero(36, 52));
    uint32_t entries = 0;
    int32_t selected = -1;
    float largest = 0;
    for (uint32_t j = 0; j < result.numFaces; ++j) {
      const AcFace& f = result.faces[j];
      if (f.objectClass != kAcClassFace)
        continue;
      const RoiBox box = ExpectedRoi(f.x, f.y, f.w, f.h, scale);
      if (!box.inside)
        continue;
      // The area is that of the cut box in output pixels. The strict comparison keeps the first of
      // two equal boxes and passes over one without area. If no face with the flag qualifies, the
      // index stays -1.
      if (box.w * box.h > largest && f.isFace != 0) {
        largest = box.w * box.h;
        selected = static_cast<int32_t>(entries);
      }
      // Entries are packed, so faces left out for their class or their position leave no gap, and
      // the selected index counts entries.
      const uint32_t o = 52 + 100 * entries++;
      EXPECT_EQ(r.U32(o), f.id);
      EXPECT_TRUE(r.Zero(o + 4, o + 20));
      ExpectDivided(r, o + 36, box);
      EXPECT_TRUE(r.Zero(o + 52, o + 54));
      EXPECT_EQ(r.At<uint8_t>(o + 54), 1);
      EXPECT_EQ(r.At<float>(o + 56), static_cast<float>(f.confidence));
      EXPECT_TRUE(r.Zero(o + 60, o + 92));
      // A face without the flag is reported all the same, with another value here and with the
      // flag byte at 96 cleared; it only cannot be selected.
      EXPECT_EQ(r.U32(o + 92), f.isFace != 0 ? 2u : 13u);
      EXPECT_EQ(r.At<uint8_t>(o + 96), f.isFace);
    }
    EXPECT_EQ(r.U32(20), entries);
    EXPECT_EQ(r.I32(24), selected);
    EXPECT_TRUE(r.Zero(52 + 100 * entries, 1724));
    uint32_t objects = 0;
    // Unlike the faces' index this one starts at 0, so a report without objects has 0 here and not
    // -1.
    uint32_t selectedObject = 0;
    largest = 0;
    // The limit counts reported objects and not those looked at. Ten entries of 52 bytes from 1732
    // end at 2252, within the node's 2256 bytes.
    for (uint32_t k = 0; k < result.numObjects && objects < 10; ++k) {
      const AcObject& a = result.objects[k];
      if (a.objectClass < 1 || a.objectClass > 5)
        continue;
      const RoiBox box = ExpectedRoi(a.x, a.y, a.w, a.h, scale);
      if (!box.inside)
        continue;
      if (box.w * box.h > largest) {
        largest = box.w * box.h;
        selectedObject = objects;
      }
      const uint32_t o = 1732 + 52 * objects++;
      EXPECT_EQ(r.U32(o), a.id);
      EXPECT_EQ(r.U32(o + 4), a.objectClass);
      ExpectDivided(r, o + 24, box);
      EXPECT_EQ(r.At<uint8_t>(o + 40), 1);
      EXPECT_EQ(r.At<float>(o + 44), static_cast<float>(a.confidence));
      EXPECT_EQ(r.U32(o + 48), kTypes[a.objectClass]);
    }
    EXPECT_EQ(r.U32(1728), objects);
    EXPECT_EQ(r.U32(1724), selectedObject);
    EXPECT_TRUE(r.Zero(1732 + 52 * objects, 2256));
    // Set as soon as there is one entry of either kind; objects without a face are enough.
    EXPECT_EQ(r.At<uint8_t>(0), entries + objects != 0 ? 1 : 0);

    const Reader sal{reinterpret_cast<const uint8_t*>(&meta.salNode)};
    ASSERT_EQ(sizeof meta.salNode, 5200u);
    EXPECT_EQ(sal.U32(8), 500u + trial);
    EXPECT_EQ(sal.U32(12), 0u);
    EXPECT_EQ(sal.U32(16), 0u);
    const AcObject& s = result.saliencyObject;
    const RoiBox box = ExpectedRoi(s.x, s.y, s.w, s.h, scale);
    // The class is not tested here because this generator gives the region the salient class in
    // each trial. A region that starts outside the output counts as absent.
    const bool salient = result.numSaliencyObjects != 0 && box.inside;
    EXPECT_EQ(sal.U32(20), salient ? 1u : 0u);
    if (salient) {
      EXPECT_EQ(sal.U32(24), 7u);
      ExpectDivided(sal, 44, box);
      EXPECT_EQ(sal.At<float>(60), 321.0f);
      EXPECT_EQ(sal.U32(64), 6u);
    } else {
      EXPECT_TRUE(sal.Zero(24, 68));
    }
    EXPECT_EQ(sal.U16(68), 76);
    EXPECT_EQ(sal.U16(70), 56);
    EXPECT_EQ(sal.U16(72), kAcSaliencyMapStride);
    EXPECT_EQ(sal.At<uint8_t>(74), result.saliencyMapValid);
    EXPECT_EQ(sal.At<uint8_t>(75), 0);
    EXPECT_EQ(sal.U32(76), 12u);
    // Without the valid flag the map is not copied, although the result holds the marked byte.
    EXPECT_EQ(sal.At<uint8_t>(80 + trial), result.saliencyMapValid != 0 ? 77 : 0);
    EXPECT_TRUE(sal.Zero(80 + kAcSaliencyMapBytes, 5200));
  }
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
  // An empty report is a success: the call returns 0 and the node says that nothing was found.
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
  // The request for the debug area is not an error when the buffer is too small for it. The call
  // succeeds, and a debug offset of 0 tells a reader that the area is absent.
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
  // The sections follow each other without gaps: 256 + 1966144 = 1966400, then + 491584 = 2457984,
  // and so on up to the size of the area. The replay tests below use the first three for the
  // pyramid levels.
  const uint32_t offsets[5] = {256, 1966400, 2457984, 2588608, 2637824};
  const uint32_t sizes[5] = {1966144, 491584, 130624, 49216, 368768};
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(header.sections[k].offset, offsets[k]);
    EXPECT_EQ(header.sections[k].size, sizes[k]);
  }
  // The table has more entries than sections in use; an offset of 0 marks an unused one.
  EXPECT_EQ(header.sections[5].offset, 0u);
  EXPECT_EQ(offsets[4] + sizes[4], 3006592u);
  EXPECT_EQ(meta.metaBuffer->Data<sJolvekMeta>()->debugOffset, 12672u);

  // Snapshot 3 lands at 6 + 3 x 8192 of its section, with its flag.
  AcResult result{};
  result.numFaces = 4;
  meta.Snapshot(3, result);
  const uint8_t* snapshots = area + offsets[3];
  // The section starts with one flag byte per snapshot, and the snapshots follow from byte 6, 8192
  // bytes apart. Six of them end at 49158, within the section's 49216 bytes.
  EXPECT_EQ(snapshots[3], 1);
  EXPECT_EQ(snapshots[2], 0);
  AcResult copy;
  // Slot 3 starts at byte 24582 of the section, which is not a multiple of four, so the result is
  // copied out and not read in place.
  std::memcpy(&copy, snapshots + 6 + 3 * 8192, sizeof copy);
  EXPECT_EQ(copy.numFaces, 4u);
  meta.metaBuffer->Release();
}

// Replay round trip over generated pyramids: what the recording keeps of each level (a level whose
// images do not fit its regions is left out), read back by the replay as the rules say, with the
// reference size recomputed from the recorded frame size. The level images go into the recording
// through the second PIO DMA engine, here the bench's, and come back byte for byte: the engine
// copies nothing beyond an image, and a level left out keeps what its section held.
TEST(SceneMeta, ReplayRoundTripOfGeneratedPyramids) {
  vrm::CNativeRig rig{{.channels = true}};
  bench::CIspBench bench{rig};
  // Constructing the engine with this register base publishes it as the second instance. It has to
  // stay alive for as long as replay data is written.
  CPIODMA engine("PIO2", nullptr, pio::kSecondEngine);
  ASSERT_EQ(CPIODMA::pInstance2, &engine);
  // The engine reaches only shared memory: the recording and the frame's images lie there.
  vrm::CSharedMemory& shared = *vrm::CSharedMemory::instance;
  // The pool is laid out in memory that the test provides, so its total size, bookkeeping
  // included, is asked for first.
  const uint64_t poolBytes = vrm::CBufferPoolStatic::PoolSizeGet(1, 1, kWithDebug, kAlign);
  void* poolMemory = shared.Malloc(poolBytes, 0x4D455441);
  ASSERT_NE(poolMemory, nullptr);
  // Held by pointer so that the pool can be destroyed ahead of the shared memory under it.
  auto full = std::make_unique<vrm::CBufferPoolStatic>("Full", nullptr, poolMemory, poolBytes, 1, 1,
                                                       kWithDebug, kAlign);
  // Room for the largest level images that the trials make, each plane on its own.
  constexpr uint64_t kPlaneBytes = 2 * 1024 * 1024;
  uint8_t* planes[2][3];
  for (auto& kind : planes) {
    for (uint8_t*& plane : kind) {
      plane = static_cast<uint8_t*>(shared.Malloc(kPlaneBytes, 0x50595200));
      ASSERT_NE(plane, nullptr);
    }
  }
  constexpr uint8_t kUntouched = 0xA5;
  std::mt19937 random(102);
  // In each section the luma region comes first, then the chroma region, then a 64-byte block that
  // describes the planes. For level 0, 1310720 + 655360 = 1966080 is where the block starts, and
  // 64 more bytes complete the section's 1966144. All offsets except kStarts count from the start
  // of the section.
  const uint32_t kStarts[3] = {256, 1966400, 2457984};
  const uint32_t kChromaAt[3] = {1310720, 327680, 87040};
  const uint32_t kInfoAt[3] = {1966080, 491520, 130560};
  const uint64_t kLumaRegion[3] = {1310720, 327680, 87040};
  const uint64_t kChromaRegion[3] = {655360, 163840, 43520};
  for (int trial = 0; trial < 300; ++trial) {
    CAICamMetaRerove2 meta;
    meta.Initialize(nullptr, nullptr, 20);
    ASSERT_EQ(meta.AcquireJolvekMeta(full.get(), true), 0);
    AcFrameInput input{};
    input.pyramidInfo.numLevels = 3;
    // Both dimensions are even, so twice the size of level 0 gives back the exact frame size, as
    // the replay computes it.
    const uint32_t frameW = 2 * (64 + random() % 1200);
    const uint32_t frameH = 2 * (48 + random() % 900);
    uint32_t w = frameW / 2;
    uint32_t h = frameH / 2;
    bool written[3];
    uint64_t lumaBytes[3];
    uint64_t chromaBytes[3];
    for (uint32_t k = 0; k < 3; ++k) {
      // Rounds the width up to 64 and at times adds another 64, and chroma may be wider still: w =
      // 100 gives a luma stride of 128 or 192. Differing strides show whether each plane is
      // handled with its own.
      const uint32_t luma = (w + 63) / 64 * 64 + 64 * (random() % 2);
      const uint32_t chroma = luma + 64 * (random() % 2);
      input.pyramidInfo.width[k] = w;
      input.pyramidInfo.height[k] = h;
      input.pyramidInfo.stride[k] = {luma, chroma};
      lumaBytes[k] = uint64_t{h} * luma;
      chromaBytes[k] = uint64_t{(h + 1) / 2} * chroma;
      // One plane that does not fit is enough to drop the level. The largest level 0 drawn here
      // fits with its luma, but its chroma, 474 rows of 1408 bytes, exceeds 655360.
      written[k] = lumaBytes[k] <= kLumaRegion[k] && chromaBytes[k] <= kChromaRegion[k];
      ASSERT_LE(lumaBytes[k], kPlaneBytes);
      ASSERT_LE(chromaBytes[k], kPlaneBytes);
      // Pixels that differ from level to level, plane to plane and trial to trial.
      uint32_t state = random() | 1;
      const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
      };
      for (const auto& [plane, bytes] :
           {std::pair{planes[0][k], lumaBytes[k]}, std::pair{planes[1][k], chromaBytes[k]}}) {
        uint32_t* words = reinterpret_cast<uint32_t*>(plane);
        std::generate(words, words + (bytes + 3) / 4, next);
      }
      input.lumaPlane[k] = planes[0][k];
      input.chromaPlane[k] = planes[1][k];
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    uint8_t* base = meta.metaBuffer->Data<uint8_t>();
    uint8_t* area = base + kJolvekMetaBytes;
    for (uint32_t k = 0; k < 3; ++k) {
      // The info offset counts from the section start, so as a length it covers both image regions
      // and stops short of the info block. The fill comes after the buffer is acquired and before
      // the recording, and it leaves the header in the first 256 bytes alone.
      std::memset(area + kStarts[k], kUntouched, kInfoAt[k]);
    }
    // The bench counts commands across all trials, so only the difference belongs to this
    // recording.
    const uint32_t copies = bench.engine[1].commands;
    ASSERT_EQ(meta.WriteReplayData(input, input.pyramidInfo), 0);
    // Two copies, luma and chroma, for each level kept.
    EXPECT_EQ(bench.engine[1].commands - copies, 2u * std::count(written, written + 3, true));
    // WriteResult does not run here, so the test puts the version in itself. The replay has to
    // accept both of these values.
    const uint32_t version = trial % 2 == 0 ? 0x20080000u : 0x10080000u;
    std::memcpy(base, &version, sizeof version);
    const Reader r{base + kJolvekMetaBytes};
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << frameW << "x" << frameH);
    EXPECT_EQ(r.At<uint8_t>(0), 1);
    EXPECT_EQ(r.U32(4), 3006592u);
    for (uint32_t k = 0; k < 3; ++k) {
      // The section table starts at byte 8 with eight bytes per entry, and the offset is the
      // entry's second word. Recording a level left out as 0 is what makes the replay pass over
      // it.
      EXPECT_EQ(r.U32(8 + 8 * k + 4), written[k] ? kStarts[k] : 0u);
      if (!written[k])
        continue;
      const uint32_t block = kStarts[k] + kInfoAt[k];
      EXPECT_EQ(r.U32(block), input.pyramidInfo.width[k]);
      EXPECT_EQ(r.U32(block + 4), input.pyramidInfo.height[k]);
      EXPECT_EQ(r.U32(block + 8), input.pyramidInfo.stride[k].lumaStride);
      // The second half of the block describes chroma: the same width as luma and half the rows,
      // rounded up, so 271 luma rows give 136.
      EXPECT_EQ(r.U32(block + 16), input.pyramidInfo.width[k]);
      EXPECT_EQ(r.U32(block + 20), (input.pyramidInfo.height[k] + 1) / 2);
      EXPECT_EQ(r.U32(block + 24), input.pyramidInfo.stride[k].chromaStride);
    }

    AcFrameInput replayed{};
    replayed.frameWidth = 4032;  // the live frame's, kept when level 0 was left out
    replayed.frameHeight = 3024;
    ASSERT_EQ(AcReplayLoadInput(base, kJolvekMetaBytes + 3006592, &replayed), 0);
    for (uint32_t k = 0; k < 3; ++k) {
      if (!written[k]) {
        EXPECT_EQ(replayed.lumaPlane[k], nullptr);
        continue;
      }
      // The replayed planes point into the recording itself; nothing is copied, so the buffer must
      // stay held while the replayed input is in use.
      const uint8_t* start = base + kJolvekMetaBytes + kStarts[k];
      EXPECT_EQ(replayed.lumaPlane[k], start);
      EXPECT_EQ(replayed.chromaPlane[k], start + kChromaAt[k]);
      EXPECT_EQ(replayed.pyramidInfo.width[k], input.pyramidInfo.width[k]);
      EXPECT_EQ(replayed.pyramidInfo.height[k], input.pyramidInfo.height[k]);
      EXPECT_EQ(replayed.pyramidInfo.stride[k].lumaStride, input.pyramidInfo.stride[k].lumaStride);
      EXPECT_EQ(replayed.pyramidInfo.stride[k].chromaStride,
                input.pyramidInfo.stride[k].chromaStride);
      EXPECT_EQ(replayed.lumaSize[k],
                uint64_t{input.pyramidInfo.height[k]} * input.pyramidInfo.stride[k].lumaStride);
      EXPECT_EQ(replayed.chromaSize[k], uint64_t{(input.pyramidInfo.height[k] + 1) / 2} *
                                            input.pyramidInfo.stride[k].chromaStride);
    }
    // Every pixel of every level that was kept is the frame's, and nothing follows an image in its
    // region; a level left out has none of the frame's bytes in its section.
    for (uint32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "level " << k);
      const uint8_t* section = area + kStarts[k];
      // For a level left out both ends fall back to the start of their regions, so the checks
      // below cover the whole of each region.
      const uint8_t* lumaEnd = section + (written[k] ? lumaBytes[k] : 0);
      const uint8_t* chromaEnd = section + kChromaAt[k] + (written[k] ? chromaBytes[k] : 0);
      if (written[k]) {
        EXPECT_EQ(std::memcmp(replayed.lumaPlane[k], planes[0][k], lumaBytes[k]), 0);
        EXPECT_EQ(std::memcmp(replayed.chromaPlane[k], planes[1][k], chromaBytes[k]), 0);
      }
      EXPECT_TRUE(std::all_of(lumaEnd, section + kChromaAt[k],
                              [](uint8_t byte) { return byte == kUntouched; }));
      EXPECT_TRUE(std::all_of(chromaEnd, section + kInfoAt[k],
                              [](uint8_t byte) { return byte == kUntouched; }));
    }
    const uint32_t fw = written[0] ? 2 * input.pyramidInfo.width[0] : 4032;
    const uint32_t fh = written[0] ? 2 * input.pyramidInfo.height[0] : 3024;
    EXPECT_EQ(replayed.frameWidth, fw);
    EXPECT_EQ(replayed.frameHeight, fh);
    // The sizes are truncated, so the float operations have to be done in this order to agree.
    // With level 0 left out, the live 4032 x 3024 gives 4032 / 3024 x 448 = 597 by 448.
    if (static_cast<double>(fw) / fh >= 608.0 / 448.0) {
      EXPECT_EQ(replayed.detNetWidth, 608u);
      EXPECT_EQ(replayed.detNetHeight,
                static_cast<uint32_t>(static_cast<float>(fh) / static_cast<float>(fw) * 608.0f));
    } else {
      EXPECT_EQ(replayed.detNetWidth,
                static_cast<uint32_t>(static_cast<float>(fw) / static_cast<float>(fh) * 448.0f));
      EXPECT_EQ(replayed.detNetHeight, 448u);
    }
    // The pool has a single buffer, so the next trial can acquire one only after this release.
    meta.metaBuffer->Release();
  }
  for (auto& kind : planes) {
    for (uint8_t* plane : kind) {
      shared.Free(plane);
    }
  }
  // The pool lies in poolMemory and must be gone before that memory is returned.
  full.reset();
  shared.Free(poolMemory);
}

// A level whose copy the engine refuses is left out of the recording, so that the replay does not
// take the image its section held before for this frame's.
TEST(SceneMeta, ReplayDataLeavesOutALevelWhoseCopyTheEngineRefused) {
  vrm::CNativeRig rig{{.channels = true}};
  bench::CIspBench bench{rig};
  CPIODMA engine("PIO2", nullptr, pio::kSecondEngine);
  vrm::CSharedMemory& shared = *vrm::CSharedMemory::instance;
  const uint64_t poolBytes = vrm::CBufferPoolStatic::PoolSizeGet(1, 1, kWithDebug, kAlign);
  void* poolMemory = shared.Malloc(poolBytes, 0x4D455441);
  ASSERT_NE(poolMemory, nullptr);
  auto full = std::make_unique<vrm::CBufferPoolStatic>("Full", nullptr, poolMemory, poolBytes, 1, 1,
                                                       kWithDebug, kAlign);
  constexpr uint64_t kPlaneBytes = 64 * 1024;
  uint8_t* planes[2] = {static_cast<uint8_t*>(shared.Malloc(kPlaneBytes, 0x50595200)),
                        static_cast<uint8_t*>(shared.Malloc(kPlaneBytes, 0x50595200))};
  ASSERT_NE(planes[0], nullptr);
  ASSERT_NE(planes[1], nullptr);
  std::memset(planes[0], 0x11, kPlaneBytes);
  std::memset(planes[1], 0x22, kPlaneBytes);
  AcFrameInput input{};
  input.pyramidInfo.numLevels = 3;
  for (uint32_t k = 0; k < 3; ++k) {
    // 64 rows of 128 bytes are 8192 for luma and 4096 for chroma, which fit the regions of all
    // three levels. A level can therefore be missing only because its copy was refused.
    input.pyramidInfo.width[k] = 128;
    input.pyramidInfo.height[k] = 64;
    input.pyramidInfo.stride[k] = {128, 128};
    input.lumaPlane[k] = planes[0];
    input.chromaPlane[k] = planes[1];
  }
  const uint64_t length = kJolvekMetaBytes + 3006592;
  // The order matters. The pass that copies runs first and leaves its images in the pool's only
  // buffer, so in the second pass the sections hold old pixels that the replay must not pick up.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the engine refuses" : "the engine copies");
    CAICamMetaRerove2 meta;
    meta.Initialize(nullptr, nullptr, 20);
    ASSERT_EQ(meta.AcquireJolvekMeta(full.get(), true), 0);
    bench.engine[1].queueState = refused ? pio::kQueueFull : 2;
    // Succeeds in both passes: a refused copy costs the level and not the recording.
    ASSERT_EQ(meta.WriteReplayData(input, input.pyramidInfo), 0);
    uint8_t* base = meta.metaBuffer->Data<uint8_t>();
    std::memcpy(base, &kJolvekMetaVersion, sizeof kJolvekMetaVersion);
    sJolvekDebugHeader header;
    std::memcpy(&header, base + kJolvekMetaBytes, sizeof header);
    AcFrameInput replayed{};
    // With level 0 left out the replay cannot derive the frame size from the recording and depends
    // on this one.
    replayed.frameWidth = 256;
    replayed.frameHeight = 128;
    ASSERT_EQ(AcReplayLoadInput(base, length, &replayed), 0);
    for (uint32_t k = 0; k < 3; ++k) {
      if (refused) {
        EXPECT_EQ(header.sections[k].offset, 0u);
        EXPECT_EQ(replayed.lumaPlane[k], nullptr);
      } else {
        EXPECT_NE(header.sections[k].offset, 0u);
        ASSERT_NE(replayed.lumaPlane[k], nullptr);
        EXPECT_EQ(std::memcmp(replayed.lumaPlane[k], planes[0], 64 * 128), 0);
      }
    }
    meta.metaBuffer->Release();
  }
  shared.Free(planes[0]);
  shared.Free(planes[1]);
  full.reset();
  shared.Free(poolMemory);
}

// A recording of a 4032 x 3024 frame: its level 0 (2016 x 1512) does not fit its region and is
// left out, and the replay reads the other two back.
TEST(SceneMeta, ReplayDataLeavesOutOversizedLevelsAndReadsBackTheRest) {
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic full("Full", nullptr, 1, 1, kWithDebug, kAlign);
  CAICamMetaRerove2 meta;
  meta.Initialize(nullptr, nullptr, 20);
  ASSERT_EQ(meta.AcquireJolvekMeta(&full, true), 0);
  // The plane pointers stay null and no copy engine is constructed, so this test is about the
  // section table and the plane blocks and not about pixels.
  AcFrameInput input{};
  input.pyramidInfo.numLevels = 3;
  // Width, height and stride of each level. Level 0 needs 1512 x 2048 = 3096576 bytes for luma,
  // against a region of 1310720.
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
  // Level 1's plane block lies behind its two image regions, 491520 bytes into the section.
  uint8_t* block = base + kJolvekMetaBytes + 1966400 + 491520;
  std::memcpy(&info, block, sizeof info);
  // 4000 rows of 1008 bytes would be 4032000 bytes, far more than the luma region has.
  info.lumaRows = 4000;
  std::memcpy(block, &info, sizeof info);
  EXPECT_EQ(AcReplayLoadInput(base, length, &replayed), -1);
  // With the old row count back the same recording loads again, so the refusal came from that
  // field alone.
  info.lumaRows = 300;
  std::memcpy(block, &info, sizeof info);
  EXPECT_EQ(AcReplayLoadInput(base, length, &replayed), 0);
  // This length ends exactly where level 1's section starts. The next one, 1000 bytes, is shorter
  // than the record that precedes the debug area.
  EXPECT_EQ(AcReplayLoadInput(base, 1966400 + kJolvekMetaBytes, &replayed), -1);
  EXPECT_EQ(AcReplayLoadInput(base, 1000, &replayed), -1);
  meta.metaBuffer->Release();
}

}  // namespace
}  // namespace irisk
