// The white-balance filter on its own task: its command paths as a table of cases, a frame from
// the statistics and metadata buffers to the output record, the frame rate it hands the engine,
// and the flash and bracketing sequences of its state machine.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/records/frame_metadata.h"
#include "irisk/services/CClassifierService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kOutputSizes[] = {sizeof(sAWBMetaData)};
constexpr uint32_t kHostBytes = 4096;
constexpr uint64_t kHostSizes[] = {kHostBytes};

/// A use-case-1 filter: three channels created, channel 2 running, input 0 bound.
class AWBFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_.BindBufferPool(2, 0, 0, &outputs_), 0);
    ASSERT_EQ(filter_.ChannelStart(2), 0);
  }
  void TearDown() override {
    filter_.ChannelStop(2);
    EXPECT_EQ(outputs_.BufferInPoolGet(), 8u);  // the filter holds no output buffer once stopped
  }

  /// Posts one frame: a grey statistics block, the metadata and, when given, a host block.
  void Post(const sMetaData& meta, const std::vector<uint8_t>* host = nullptr) {
    CBuffer* s = stats_.Get(vrm::kNoWait);
    CBuffer* m = metas_.Get(vrm::kNoWait);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(m, nullptr);
    testing::CStatsBuffer block(16, 16);
    block.FillTiles(60.0f, 120.0f, 75.0f, 100.0f, 100);
    block.AddChroma(10, 20, 5000);
    std::memcpy(s->Data(), block.Block(), block.Length());
    std::memcpy(m->Data(), &meta, sizeof meta);
    CBuffer* h = nullptr;
    if (host != nullptr) {
      h = hosts_.Get(vrm::kNoWait);
      ASSERT_NE(h, nullptr);
      std::memcpy(h->Data(), host->data(), host->size());
    }
    CBuffer* list[] = {s, m, h};
    ASSERT_EQ(harness_.Post(2, 0, 0, vrm::vrmMsg::Buffers({list, h != nullptr ? 3u : 2u})), 0);
    s->Release();
    m->Release();
    if (h != nullptr) {
      h->Release();
    }
  }
  /// The host block as the filter left it: the last buffer taken back from the pool.
  std::vector<uint8_t> HostBlockAfter() {
    uint8_t stable = 0;
    EXPECT_EQ(filter_.StableGet(2, &stable), 0);
    CBuffer* h = hosts_.Get(vrm::kNoWait);
    std::vector<uint8_t> bytes(h->Data<uint8_t>(), h->Data<uint8_t>() + kHostBytes);
    h->Release();
    return bytes;
  }
  sAWBMetaData Take(unsigned output) {
    const vrm::vrmMsg message = harness_.Take(2, 0, output);
    CBuffer* out = message.BufferList()[0];
    sAWBMetaData record{};
    std::memcpy(&record, out->Data(), sizeof record);
    out->Release();
    return record;
  }
  /// Whether an output holds nothing, once the filter has answered a command: its task finishes
  /// the frame in hand before it takes the command.
  bool Empty(unsigned output) {
    uint8_t stable = 0;
    EXPECT_EQ(filter_.StableGet(2, &stable), 0);
    vrm::vrmMsg message;
    if (harness_.Out(2, 0, output).Pend(&message, vrm::kNoWait) != 0) {
      return true;
    }
    for (CBuffer* b : message.BufferList()) {
      if (b != nullptr) {
        b->Release();
      }
    }
    return false;
  }
  sMetaData Frame(uint32_t number, uint32_t phase = 1) {
    sMetaData meta{};
    meta.frameCount = number;
    meta.frameRate = 7680;
    meta.flash.awbPhase = phase;
    meta.wb.threeARun[0] = meta.wb.threeARun[1] = 1;
    meta.ae.luxLevel = 500;
    return meta;
  }

  vrm::CNativeRig rig_;
  vrm::CBufferPoolStatic stats_{"AWBStats", nullptr, 4, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"AWBMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic outputs_{"AWBOut", nullptr, 8, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic hosts_{"AWBHost", nullptr, 1, 1, kHostSizes, kAlignments};
  CAWBOrvak filter_{"FlowAWBFRGB02", nullptr, kPriority, kAWBUseCaseFront};
  vrm::CMultiFilterHarness<CAWBOrvak> harness_{filter_, {3, 1, 1, 3, 1, 2}};
};

TEST_F(AWBFilter, CommandsReachOnlyTheActiveChannelAndRefusalsReachTheSender) {
  uint32_t kelvin = 1;
  EXPECT_EQ(filter_.CurrentCCTGet(0, &kelvin), -1);  // channel 0 is not in this use case
  EXPECT_EQ(kelvin, 1u);                             // and the getter wrote nothing
  EXPECT_EQ(filter_.CurrentCCTGet(5, &kelvin), 0);   // clamped to channel 2
  EXPECT_EQ(kelvin, 4000u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("send to wrong channel 0, original 0"),
            std::string::npos);

  const uint16_t bias[4] = {13107, 19661, 16384, 16384};
  sCIspCmdOrvakChAWBHistogramXToCCTLutEntry lut[9] = {};
  const uint32_t xs[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry projection{};
  projection.matrices[0] = 3 << 16;
  projection.blendCCM = 1;
  const struct {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"sensor calibration bias", filter_.SensorCalBiasSet(2, bias), 0},
      {"scheme", filter_.SchemeSet(2, kAWBSchemeTapToWB), 0},
      {"nine temperature entries", filter_.HistogramXToCCTLutSet(2, 9, lut), -1},
      {"a curve of nine points", filter_.LowLightWPBlendingSet(2, 9, xs, xs), -1},
      {"colour space 2", filter_.RgbColorspaceSet(2, kAWBColorspaceBT2020), 0},
      {"colour space 7", filter_.RgbColorspaceSet(2, static_cast<eAWBColorspace>(7)), -1},
      {"a colour configuration (taken, not used)", filter_.CSC2ConfigUpdate(2, lut), 0},
      {"the processing frequency", filter_.ProcessFreqSet(2, 2, true), -1},
      {"set-file versions", filter_.SetFileVersionUpdate(2, 7, 8), 0},
      {"a flash projection without its entry", filter_.FlashProjectionConfigSet(2, nullptr), -1},
      {"a flash projection", filter_.FlashProjectionConfigSet(2, &projection), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  eAWBScheme scheme{};
  ASSERT_EQ(filter_.SchemeGet(2, &scheme), 0);
  EXPECT_EQ(scheme, kAWBSchemeTapToWB);
  eAWBColorspace cs{};
  ASSERT_EQ(filter_.RgbColorspaceGet(2, &cs), 0);
  EXPECT_EQ(cs, kAWBColorspaceBT2020);
  EXPECT_EQ(filter_.State(2)->engine->sensorCalBias[0], 20480);
  EXPECT_EQ(filter_.State(2)->config.calibrationBias[0], 13107);
  EXPECT_EQ(filter_.State(2)->config.setFileVersion[1], 8u);
  EXPECT_EQ(filter_.State(2)->engine->fileVersion[2][0], 7u);  // the channel's camera index
  EXPECT_EQ(filter_.State(2)->engine->flashProjectionConfig.camToXYZ[0], 3.0f);
  EXPECT_EQ(filter_.State(2)->engine->flashProjectionConfig.blendCCM, 1);
}

// The tuning senders through their command rows: each answers, and the channel's engine holds
// what it carried; a table the engine cannot take is refused.
TEST_F(AWBFilter, EachTuningSenderReachesTheChannelsEngine) {
  const CAWBAFEWexa& e = *filter_.State(2)->engine;
  const uint16_t three[3] = {11, 12, 13};
  const int16_t nine[9] = {1, -2, 3, -4, 5, -6, 7, -8, 9};
  const uint16_t two[2] = {21, 22};
  const uint16_t twoMore[2] = {31, 32};
  uint16_t thirteen[kAWBTrimFilterV];
  uint16_t profile[kAWBChromaSide];
  for (unsigned i = 0; i < kAWBChromaSide; ++i) {
    profile[i] = static_cast<uint16_t>(100 + i);
    if (i < kAWBTrimFilterV) {
      thirteen[i] = static_cast<uint16_t>(40 + i);
    }
  }
  const uint16_t four[4] = {4096, 4100, 4200, 4300};
  const uint16_t fourMore[4] = {5000, 5100, 5200, 5300};
  const uint32_t xs[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  sCIspCmdOrvakChAWBPostTintParamEntry tints[7] = {};
  sCIspCmdOrvakChAWBProjectionPointEntry points[31] = {};
  sCIspCmdOrvakChAWBSkinToWhiteLUTEntry skin[106] = {};
  sCIspCmdOrvakChAWBHistogramWeightEntry weights[7] = {};
  sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry fiveEntries{};
  fiveEntries.count = 5;
  sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry list[5] = {};
  const int16_t row[9] = {};
  const int16_t* const missingRow[6] = {row, row, row, nullptr, row, row};
  const struct {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"temporal coherence", filter_.TemporalCoherenceFilterSet(2, true), 0},
      {"mixed-light x", filter_.MixLightingXLocSet(2, three), 0},
      {"mixed-light matrix", filter_.MixLightingCCMSet(2, nine), 0},
      {"tile luma thresholds", filter_.TileStatsYThresholdSet(2, two), 0},
      {"second-gain thresholds", filter_.RatioSpace2ndGainThresholdSet(2, twoMore), 0},
      {"vertical trim filter", filter_.HistogramTrimFilterVSet(2, thirteen), 0},
      {"horizontal trim filter", filter_.HistogramTrimFilterHSet(2, three), 0},
      {"trim scale profile", filter_.HistogramTrimScaleProfileSet(2, profile), 0},
      {"no trim scale profile", filter_.HistogramTrimScaleProfileSet(2, nullptr), -1},
      {"sensor clock", filter_.SensorClockFreqSet(2, 24000000), 0},
      {"matrix lux clip", filter_.CCMLuxClipSet(2, 300), 0},
      {"desaturation thresholds", filter_.CCMDesatThresholdSet(2, 7, 8, 9), 0},
      {"pre-flash mix thresholds", filter_.PFMixThresholdSet(2, 5, 6), 0},
      {"face assist", filter_.FDAWBEnableSet(2, true), 0},
      {"white-point unlock", filter_.UnlockWPEnableSet(2, true), 0},
      {"spatial matrix", filter_.SpatialCCMEnableSet(2, true), 0},
      {"flicker assist", filter_.FlickerAWBEnableSet(2, true), 0},
      {"skin desaturation", filter_.CCMDesatForSkinEnableSet(2, true, 128), 0},
      {"absolute calibration", filter_.MultiSensorColorCalAbsSet(2, four), 0},
      {"ideal calibration", filter_.SensorCalIdealChannelSet(2, fourMore), 0},
      {"calibration bias of the channel", filter_.SensorCalBiasChannelSet(2, four), 0},
      {"three matrix-strength points", filter_.CCMStrengthTuningTableSet(2, 3, xs, xs), 0},
      {"nine matrix-strength points", filter_.CCMStrengthTuningTableSet(2, 9, xs, xs), -1},
      {"seven tints", filter_.PostTintParamSet(2, 7, tints), -1},
      {"seven snow points", filter_.SnowSceneProjectionPointSet(2, 7, points), -1},
      {"31 projection points", filter_.ProjectionPointSet(2, 31, points), -1},
      {"31 daylight points", filter_.DaylightProjectionPointSet(2, 31, points), -1},
      {"seven histogram weights", filter_.HistogramWeightSet(2, 7, weights), -1},
      {"a short skin table", filter_.SkinToWhiteLutSet(2, 105, skin), -1},
      {"a matching model of five", filter_.SlaveCameraColorMatchingModelSet(2, &fiveEntries), -1},
      {"no matching model", filter_.SlaveCameraColorMatchingModelSet(2, nullptr), -1},
      {"a list model of five", filter_.SlaveCameraListColorMatchingModelSet(2, 5, list), -1},
      {"a matrix basis without a row", filter_.CCM2DCoefficientSet(2, missingRow), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  EXPECT_TRUE(e.temporalFilterEnable);
  EXPECT_EQ(e.mixLightingXLoc[2], 13);
  EXPECT_EQ(e.mixLightingCCM[8], 9);
  EXPECT_EQ(e.tileStatsYThreshold[1], 22);
  EXPECT_EQ(e.ratioSpace2ndGainThreshold[0], 31);
  EXPECT_EQ(e.trimFilterV[12], 52);
  EXPECT_EQ(e.trimFilterH[2], 13);
  EXPECT_EQ(e.trimScaleProfile[31], 131);
  EXPECT_EQ(e.sensorClockFreq, 24000000u);
  EXPECT_EQ(e.ccmLuxClip, 300);
  EXPECT_EQ(e.ccmDesatThreshold[2], 9);
  EXPECT_EQ(e.pfMixThreshold[1], 6);
  EXPECT_TRUE(e.fdAWBEnable);
  EXPECT_TRUE(e.unlockWPEnable);
  EXPECT_TRUE(e.spatialCCMEnable);
  EXPECT_TRUE(e.flickerAWBEnable);
  EXPECT_TRUE(e.skinDesatEnable);
  EXPECT_EQ(e.skinDesatValue, 0.5f);
  EXPECT_EQ(e.multiSensorColorCalAbs[2][3], 4300);
  EXPECT_EQ(e.sensorCalIdeal[2][0], 5000);
}

TEST_F(AWBFilter, AFrameBecomesAnOutputRecordAndTheRateFollowsSkippedFrames) {
  Post(Frame(10));
  const sAWBMetaData first = Take(0);
  EXPECT_EQ(first.engineStamp, 5);
  EXPECT_EQ(first.frameNumber, 10u);
  EXPECT_EQ(first.resultFlag, 0);
  EXPECT_TRUE(Empty(1));                                 // no one-frame request
  EXPECT_EQ(filter_.State(2)->engine->frameRate, 7680);  // the first frame after a start

  Post(Frame(12));  // one frame missing: the engine sees 15 frames a second
  Take(0);
  EXPECT_EQ(filter_.State(2)->engine->frameRate, 3840);

  sMetaData oneFrame = Frame(13);
  oneFrame.wb.oneFrameRequest[0] = 1;
  Post(oneFrame);
  EXPECT_EQ(Take(0).oneFrameValid, 1);
  EXPECT_EQ(Take(1).oneFrameValid, 1);

  sMetaData off = Frame(14);
  off.wb.threeARun[0] = 0;  // another camera drives the loops: no result
  Post(off);
  sMetaData next = Frame(15);
  Post(next);
  EXPECT_EQ(Take(0).frameNumber, 15u);
}

TEST_F(AWBFilter, AFreshSceneClassificationBecomesTheEnginesHint) {
  CClassifierService classifier("Classifier", nullptr);
  sCIspCmdSceneClassifierSet command{};
  command.value[CClassifierService::kWhiteBalanceClassA] = 1.0f;  // the snow class, sure
  classifier.CClassifiersSet(2, &command);
  sMetaData meta = Frame(7);
  meta.channel = 2;
  Post(meta);
  Take(0);
  const CAWBAFEWexa& e = *filter_.State(2)->engine;
  EXPECT_EQ(e.sceneHintFlag, 1);
  EXPECT_EQ(e.sceneHintHistory[0], 7 * 256 + 255);  // the frame number, then the confidence
  Post(Frame(8));  // nothing new from the classifier: the hint stays
  Take(0);
  EXPECT_EQ(e.sceneHintIndex, 1);
}

TEST_F(AWBFilter, TheNewestFacesReachTheEngineInPixelsOfTheDetectorsFrame) {
  CROIService roi("ROI", nullptr, 35, 5);
  CProcWindowService windows("Windows", nullptr, 6, [] { return 0u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {2000, 1000};
  crops[0] = {100, 40, 3800, 2900};
  crops[1] = {20, 10, 3000, 2000};
  for (uint32_t frame : {7u, 8u}) {
    windows.ProcWindowSet(2, frame, crops, sizes, false, 0x3, 0x2, {}, {}, false, false, false,
                          false);
  }
  _sROIInfoNode node;
  std::memset(&node, 0, sizeof node);
  node.channel = node.ownerChannel = 2;
  node.frameNumber = 77;
  node.timeStamp = 0x500000009;
  node.itemCount = 12;
  const sFloatRect kSmall{0.2f, 0.2f, 0.12f, 0.25f};  // 240 x 250 pixels
  for (uint32_t j = 0; j < 12; ++j) {
    node.items[j] = {};
    node.items[j].isFace = 1;
    node.items[j].id = 100 + j;
    node.items[j].score = 3.7f;
    node.items[j].rect = kSmall;
  }
  node.items[0].rect = {0.5f, 0.5f, 0.2f, 0.3f};    // 400 x 300
  node.items[1].isFace = 0;                         // not a face
  node.items[2].rect = {0.1f, 0.1f, 0.1f, 0.1f};    // 200 x 100: too small
  node.items[3].rect = {0.01f, 0.02f, 0.3f, 0.4f};  // the largest, at the frame's corner
  node.items[10].rect = {0.0f, 0.0f, 1.0f, 1.0f};   // past the first ten: not read
  ASSERT_EQ(roi.AddROI(ROI_INDEX_FD, &node), 0);

  sMetaData meta = Frame(7);
  meta.channel = 2;
  Post(meta);
  Take(0);
  const sCIspFDProcDescr& d = filter_.State(2)->faceDescriptor;
  EXPECT_EQ(d.nodeValue, 77u);
  EXPECT_EQ(d.nodeStamp[0], 9u);
  EXPECT_EQ(d.nodeStamp[1], 5u);
  EXPECT_EQ(d.faceCount, 8);  // entries 0 and 3 to 9
  EXPECT_EQ(d.largest, 1);
  const fdAWBMetaData& fd = *filter_.State(2)->engine->fdMeta;
  EXPECT_EQ(fd.faceCount, 8u);
  EXPECT_EQ(fd.mainFace, 1);
  EXPECT_EQ(fd.frameWidth, 2000);
  EXPECT_EQ(fd.frameHeight, 1000);
  // Both crops are taken off: 1000 - 120, 500 - 50; the corner face stays at the origin.
  const struct {
    unsigned face;
    sFdAWBFace box;
  } kBoxes[] = {{0, {880, 450, 400, 300}}, {1, {0, 0, 600, 400}}, {7, {280, 150, 240, 250}}};
  for (const auto& c : kBoxes) {
    EXPECT_EQ(fd.face[c.face].x, c.box.x) << c.face;
    EXPECT_EQ(fd.face[c.face].y, c.box.y) << c.face;
    EXPECT_EQ(fd.face[c.face].width, c.box.width) << c.face;
    EXPECT_EQ(fd.face[c.face].height, c.box.height) << c.face;
  }
  EXPECT_EQ(filter_.State(2)->faces[0].identifier, 100u);
  EXPECT_EQ(filter_.State(2)->faces[1].identifier, 103u);
  EXPECT_EQ(filter_.State(2)->faces[0].attribute, 3u);

  // With the crop-origin flag (every streaming mode but 7) only the first window's crop is taken.
  meta = Frame(8);
  meta.channel = 2;
  meta.wb.cropOrigin = 1;
  Post(meta);
  Take(0);
  EXPECT_EQ(fd.face[0].x, 900u);
  EXPECT_EQ(fd.face[0].y, 460u);
  CProcWindowService::instance = nullptr;
}

TEST_F(AWBFilter, HostSectionsAreUsedOnlyWhereTheyLieInsideTheBlock) {
  const auto block = [](uint32_t awb, uint32_t reprocess, uint32_t stats) {
    std::vector<uint8_t> bytes(kHostBytes, 0);
    std::memcpy(bytes.data() + 36, &awb, 4);
    std::memcpy(bytes.data() + 48, &reprocess, 4);
    std::memcpy(bytes.data() + 64, &stats, 4);
    return bytes;
  };
  sMetaData meta = Frame(1);
  meta.wb.streamingMode = 5;  // reprocessing: the block's reprocessing section is filled too
  const struct {
    const char* what;
    uint32_t awb, reprocess, stats;
    bool sectionWritten, reprocessWritten;
  } cases[] = {
      {"both inside", 1024, 2048, 0, true, true},
      {"the section passes the block", kHostBytes - 100, 2048, 0, false, true},
      {"offsets beyond the block", 0x7FFFFFF0, 0xFFFFFFF0, 0xFFFFFF00, false, false},
      {"offsets of 0 name no section", 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> host = block(c.awb, c.reprocess, c.stats);
    Post(meta, &host);
    Take(0);
    const std::vector<uint8_t> after = HostBlockAfter();
    uint16_t valid = 0;
    if (c.awb + 2 <= kHostBytes) {
      std::memcpy(&valid, after.data() + c.awb, 2);
    }
    EXPECT_EQ(valid == 1, c.sectionWritten) << c.what;
    uint16_t gainR = 0;
    if (uint64_t{c.reprocess} + 90 <= kHostBytes) {
      std::memcpy(&gainR, after.data() + c.reprocess + 88, 2);
    }
    EXPECT_EQ(gainR != 0, c.reprocessWritten) << c.what;
    EXPECT_EQ(std::memcmp(after.data(), host.data(), 68), 0) << c.what;  // the header stays
    meta.frameCount++;
  }
}

TEST_F(AWBFilter, FlashPhasesWalkTheMachineAndTheEndRepostsTheLastNormalResult) {
  ASSERT_EQ(filter_.SchemeSet(2, kAWBSchemeAuto), 0);
  ASSERT_EQ(filter_.Reset(2, true), 0);  // the automatic scheme, still settling: not stable
  ASSERT_EQ(filter_.PreflashRunCntSet(2, 2, 1, true), 0);
  Post(Frame(1));
  Take(0);
  vrm::sFSM* fsm = filter_.State(2)->fsm;
  struct Step {
    uint32_t phase;
    int state;
    int outputs;  // records posted on output 0
  };
  const Step steps[] = {{2, kAWBStatePreflash1, 1},      {2, kAWBStateAfterPreflash1, 1},
                        {3, kAWBStateAfterPreflash1, 0}, {4, kAWBStateAfterPreflash2, 1},
                        {5, kAWBStateAfterPreflash2, 0}, {6, kAWBStateMainFlash, 1},
                        {1, kAWBStateRunning, 1}};
  uint32_t number = 2;
  for (const Step& step : steps) {
    Post(Frame(number++, step.phase));
    if (step.outputs == 0) {
      continue;  // a transition frame: nothing comes out to wait for
    }
    const sAWBMetaData out = Take(0);
    if (step.phase == 1) {
      EXPECT_EQ(out.frameNumber, 1u);  // the last normal frame's record, posted again
    }
    EXPECT_EQ(vrm::CFSM::Get(fsm), step.state) << step.phase;
  }
  EXPECT_EQ(Take(1).frameNumber, 7u);  // the main flash went to output 1 too
}

// The frame that ends a flash sequence is not processed: the host's white-balance section gets
// back what the last normal frame wrote, not what the flash frames left in it.
TEST_F(AWBFilter, TheEndOfAFlashGivesTheHostTheSectionOfTheLastNormalFrame) {
  constexpr uint32_t kSection = 1024;
  constexpr size_t kSectionBytes = sizeof(sCIspMetaDataSharedAWB);
  std::vector<uint8_t> host(kHostBytes, 0);
  std::memcpy(host.data() + 36, &kSection, 4);
  ASSERT_EQ(filter_.PreflashRunCntSet(2, 1, 1, true), 0);
  Post(Frame(1), &host);
  Take(0);
  const std::vector<uint8_t> normal = HostBlockAfter();
  uint16_t valid = 0;
  std::memcpy(&valid, normal.data() + kSection, 2);
  ASSERT_EQ(valid, 1);  // the normal frame filled the section

  // Pre-flash and main flash, each with a host block of its own that the flash frames rewrite.
  std::vector<uint8_t> stale(kHostBytes, 0);
  std::memcpy(stale.data() + 36, &kSection, 4);
  std::fill_n(stale.begin() + kSection, kSectionBytes, uint8_t{0xA5});
  uint32_t number = 2;
  for (const uint32_t phase : {2u, 3u, 4u, 5u, 6u}) {
    Post(Frame(number++, phase), &stale);
    HostBlockAfter();
  }
  // The return to normal frame: its section comes back as the normal frame left it.
  Post(Frame(number, 1), &stale);
  const std::vector<uint8_t> after = HostBlockAfter();
  EXPECT_EQ(std::memcmp(after.data() + kSection, normal.data() + kSection, kSectionBytes), 0);
  EXPECT_EQ(std::memcmp(after.data(), stale.data(), kSection), 0);  // nothing else is touched
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateRunning);
  // The records of the sequence are let go, so that the pool is whole again at the end.
  for (unsigned output : {0u, 1u}) {
    while (!Empty(output)) {
    }
  }
}

TEST_F(AWBFilter, BracketingHoldsItsFramesAndEnds) {
  sAWBBracketingParams none{};
  ASSERT_EQ(filter_.BracketingParamsSet(2, &none, true), 0);
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateRunning);  // a count of 0: nothing
  sAWBBracketingParams three{};
  three.count = 3;
  ASSERT_EQ(filter_.BracketingParamsSet(2, &three, true), 0);
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateBracketing);
  for (uint32_t n = 1; n <= 3; ++n) {
    Post(Frame(n));
  }
  Post(Frame(4));
  EXPECT_EQ(Take(0).frameNumber, 4u);  // the first record after the three held frames
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateRunning);
}

TEST_F(AWBFilter, AStopFromAFlashStateLetsTheNextStartResetTheChannel) {
  Post(Frame(1));
  Take(0);
  Post(Frame(2, 2));  // pre-flash 1
  Take(0);
  filter_.ChannelStop(2);
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateStopped);
  ASSERT_EQ(filter_.ChannelStart(2), 0);
  EXPECT_EQ(vrm::CFSM::Get(filter_.State(2)->fsm), kAWBStateRunning);
  EXPECT_EQ(filter_.State(2)->engine->frameCount, 0);  // the engine started afresh
}

}  // namespace
}  // namespace irisk
