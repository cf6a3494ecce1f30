// The exposure filter on its own task: its setter and getter pairs as a table of cases, the ids
// and the host values it refuses, the lock and the converge-and-save that keep their senders
// waiting, the frame path with its run decision, and the multi-camera and flicker commands.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/CFlickerDetection.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kOutputSizes[] = {sizeof(sAEMetaDataExt)};

/// The filter with a way to post any command id.
class CTestAE : public CAEOrvak {
 public:
  using CAEOrvak::CAEOrvak;
  using CAEOrvak::ProcessMatchingSlave;
  int Raw(int32_t type, uint64_t channel) { return post(type, channel, true); }
};

using vrm::CSender;

/// A use-case-4 filter: channels 0 and 1, each with its output pool, channel 0 running.
class AEFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_.BindBufferPool(0, 0, 0, &outputs0_), 0);
    ASSERT_EQ(filter_.BindBufferPool(1, 0, 0, &outputs1_), 0);
    ASSERT_EQ(filter_.ChannelStart(0), 0);
  }
  void TearDown() override {
    filter_.ChannelStop(0);
    filter_.ChannelStop(1);
    EXPECT_EQ(outputs0_.BufferInPoolGet(), 8u);  // the filter holds no output buffer
  }

  static sMetaData Frame(uint32_t number, uint16_t counter, uint32_t kind = 1) {
    sMetaData meta{};
    meta.frameCount = number;
    meta.statsValid = 1;
    meta.flash.aePhase = kind;
    meta.ae.aeUpdateCounter = counter;
    meta.ae.analogGain = 256;
    meta.ae.sensorDigitalGain = 256;
    meta.ae.ispGain = 256;
    meta.ae.extraGain = 256;
    meta.ae.exposureClocks = 100000;
    return meta;
  }
  /// A frame with empty statistics and, when given, a host block, which the frame then holds.
  void Post(uint64_t channel, const sMetaData& meta, CBuffer* host = nullptr) {
    CBuffer* s = stats_.Get(vrm::kNoWait);
    CBuffer* m = metas_.Get(vrm::kNoWait);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(m, nullptr);
    std::memset(s->Data(), 0, s->Size());
    std::memcpy(m->Data(), &meta, sizeof meta);
    CBuffer* list[] = {s, m, host};
    ASSERT_EQ(harness_.Post(channel, 0, 0,
                            vrm::vrmMsg::Buffers(std::span(list, host != nullptr ? 3 : 2))),
              0);
    s->Release();
    m->Release();
    if (host != nullptr) {
      host->Release();
    }
  }
  /// Channel 1 configured, and in one session with channel 0.
  void JoinChannel1() {
    sEITParams p{};
    p.pixelClock = 240'000'000;
    p.lineLength = 4000;
    p.frameLength = 2000;
    ASSERT_EQ(filter_.EITBoundariesSet(1, eContextSwitchConfiguration{0}, &p, true), 0);
    const uint8_t sessions[2] = {3, 3};
    ASSERT_EQ(filter_.MultiCamSessionSet(0, 2, sessions), 0);
  }
  /// A zero-filled host block of `pool`.
  static CBuffer* HostBlock(vrm::CBufferPoolStatic& pool) {
    CBuffer* h = pool.Get(vrm::kNoWait);
    if (h != nullptr) {
      std::memset(h->Data(), 0, h->Size());
    }
    return h;
  }
  sAEMetaDataExt Take(uint64_t channel) {
    const vrm::vrmMsg message = harness_.Take(channel, 0, 0);
    CBuffer* out = message.BufferList()[0];
    sAEMetaDataExt record{};
    EXPECT_EQ(out->Payload(), sizeof record);
    std::memcpy(static_cast<void*>(&record), out->Data(), sizeof record);
    out->Release();
    return record;
  }
  /// Whether channel 0's output holds nothing once the filter has answered a command.
  bool Empty() {
    uint8_t mask = 0;
    EXPECT_EQ(filter_.suspendMaskGet(0, &mask), 0);
    vrm::vrmMsg message;
    if (harness_.Out(0, 0, 0).Pend(&message, vrm::kNoWait) != 0) {
      return true;
    }
    for (CBuffer* b : message.BufferList()) {
      if (b != nullptr) {
        b->Release();
      }
    }
    return false;
  }

  vrm::CNativeRig rig_;
  vrm::CBufferPoolStatic stats_{"AEStats", nullptr, 4, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"AEMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic outputs0_{"AEOut0", nullptr, 8, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic outputs1_{"AEOut1", nullptr, 8, 1, kOutputSizes, kAlignments};
  CTestAE filter_{"FlowAE00", nullptr, kPriority, eAEMultiChUseCase{4}};
  vrm::CMultiFilterHarness<CTestAE> harness_{filter_, {2, 1, 4, 2, 1, 1}};
};

TEST_F(AEFilter, SettersAndGettersReadBackWhatWasStored) {
  struct Pair {
    const char* what;
    uint32_t value;
    int (CAEBase::*set)(uint64_t, uint32_t, bool);
    int (CAEBase::*get)(uint64_t, uint32_t*);
  };
  const Pair pairs[] = {
      {"stability to unstable", 7, &CAEBase::StabilityToUnstableSet,
       &CAEBase::StabilityToUnstableGet},
      {"stability to stable", 5, &CAEBase::StabilityToStableSet, &CAEBase::StabilityToStableGet},
      {"outlier clip count", 11, &CAEBase::OutlierClipCountSet, &CAEBase::OutlierClipCountGet},
      {"gain cap", 2048, &CAEBase::GainCapSet, &CAEBase::GainCapGet},
      {"minimum gain cap", 384, &CAEBase::GainCapMinSet, &CAEBase::GainCapMinGet},
      {"gain cap in integration", 1536, &CAEBase::GainCapInIntegrationSet,
       &CAEBase::GainCapInIntegrationGet},
      {"gain cap off time", 20000, &CAEBase::GainCapMinOffExpTimeSet,
       &CAEBase::GainCapMinOffExpTimeGet},
      {"target brightness", 180, &CAEBase::TargetBrightnessSet, &CAEBase::TargetBrightnessGet},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    ASSERT_EQ((filter_.*p.set)(0, p.value, true), 0);
    uint32_t back = 0;
    ASSERT_EQ((filter_.*p.get)(0, &back), 0);
    EXPECT_EQ(back, p.value);
  }

  ASSERT_EQ(filter_.ConvergenceSpeedSet(0, 200, 100, true), 0);
  uint8_t l2s = 0;
  uint8_t s2l = 0;
  ASSERT_EQ(filter_.ConvergenceSpeedGet(0, &l2s, &s2l), 0);
  EXPECT_EQ(l2s, 200);
  EXPECT_EQ(s2l, 100);
  EXPECT_EQ(filter_.Rec(0)->pEngine->savedGainConvSpeeds, 200 | 100 << 8);

  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 5, true), 0);
  uint16_t bias = 0;
  ASSERT_EQ(filter_.ExposureBiasGet(0, &bias), 0);
  EXPECT_EQ(bias, 300);
  EXPECT_EQ(filter_.Desc(0)->biasAux, 5u);

  ASSERT_EQ(filter_.EVMinusMinMaxSet(0, 100, 900, true), 0);
  uint16_t lo = 0;
  uint16_t hi = 0;
  ASSERT_EQ(filter_.EVMinusMinMaxGet(0, &lo, &hi), 0);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 900);

  ASSERT_EQ(filter_.OperationModeSet(0, eAEMode{1}, true), 0);
  eAEMode mode{};
  ASSERT_EQ(filter_.OperationModeGet(0, &mode), 0);
  EXPECT_EQ(mode, eAEMode{1});

  bool slowSync = false;
  ASSERT_EQ(filter_.SlowSyncFlashSet(0, true, true), 0);
  ASSERT_EQ(filter_.SlowSyncFlashGet(0, &slowSync), 0);
  EXPECT_TRUE(slowSync);
  uint8_t stage = 0;
  ASSERT_EQ(filter_.StageDetectEnableSet(0, 9), 0);
  ASSERT_EQ(filter_.StageDetectEnableGet(0, &stage), 0);
  EXPECT_EQ(stage, 1);

  uint32_t limit = 0;
  ASSERT_EQ(filter_.MaxFrameRateGainLimitSet(0, 1000, true), 0);
  ASSERT_EQ(filter_.MaxFrameRateGainLimitGet(0, &limit), 0);
  EXPECT_EQ(limit, 1000u);
  uint8_t normalization = 0;
  ASSERT_EQ(filter_.GainConvergenceNormalizationSet(0, 1), 0);
  ASSERT_EQ(filter_.GainConvergenceNormalizationGet(0, &normalization), 0);
  EXPECT_EQ(normalization, 1);

  // The face-weighted metering's parameters, and its multiplier in 1/16.
  sCAEFDExposureParameters face = kFdParameterDefaults;
  face.maxBlend = 600;
  face.darkTrim = 33;
  ASSERT_EQ(filter_.FDMeteringConfigSet(0, &face, true), 0);
  sCAEFDExposureParameters faceBack{};
  ASSERT_EQ(filter_.FDMeteringConfigGet(0, &faceBack), 0);
  EXPECT_EQ(std::memcmp(&faceBack, &face, sizeof face), 0);
  ASSERT_EQ(filter_.FdaeWeightMultiplierSet(0, 24, true), 0);
  EXPECT_FLOAT_EQ(filter_.Rec(0)->pEngine->fdaeWeightMultiplier, 1.5f);

  // Property 270 is the filter's own; others go to the engine.
  uint32_t property = 0;
  ASSERT_EQ(filter_.PropertyWrite(0, 270, 3, vrm::kForever), 0);
  ASSERT_EQ(filter_.PropertyRead(0, 270, &property), 0);
  EXPECT_EQ(property, 1u);

  // A setter kept for the next frame boundary: a getter right after still sees the old value.
  ASSERT_EQ(filter_.TargetBrightnessSet(0, 150, false), 0);
  uint32_t target = 0;
  ASSERT_EQ(filter_.TargetBrightnessGet(0, &target), 0);
  EXPECT_EQ(target, 180u);
  EXPECT_EQ(filter_.PendingCount(), 1u);
}

TEST_F(AEFilter, UnknownIdsAndHostValuesBeyondTheirTablesAreRefused) {
  for (int32_t id : {8, 9, 24, 62, 63, 64, 65, 72}) {
    EXPECT_EQ(filter_.Raw(id, 0), -1) << id;
  }
  EXPECT_EQ(filter_.Raw(100, 0), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unknown command (62)"), std::string::npos);

  sCAEExpGainEntry entries[17] = {};
  uint16_t count = 0;
  uint8_t source = 0;
  const uint8_t weights[64 * 16] = {};
  uint32_t none[2] = {0x320000, 0x320000};
  sAEMultiChUnifiedBracketingParams wide{};
  wide.count = 4;
  wide.channelCount = 4;
  sAEMultiChUnifiedBracketingParams unserved{};
  unserved.count = 4;
  unserved.channelCount = 1;
  unserved.blocks[0].channel = 4;
  sAEUnifiedBracketingParams thirteen{};
  thirteen.mode = kAEBracketingUnified;
  thirteen.count = 13;  // one frame more than the request's tables hold
  sAEEITBoundariesArgs boundaries{};
  const struct {
    const char* what;
    int result;
  } refused[] = {
      {"table type 15", filter_.ExpGainTableSet(0, eCAETableType{15}, 2, entries, 1, true)},
      {"17 table entries", filter_.ExpGainTableSet(0, eCAETableType{1}, 17, entries, 1, true)},
      {"table type 15 read",
       filter_.ExpGainTableGet(0, eCAETableType{15}, &count, entries, &source)},
      {"33 tile columns", filter_.TileWeightsSet(0, 33, 16, weights, true)},
      {"17 tile rows", filter_.TileWeightsSet(0, 32, 17, weights, true)},
      {"three flicker reports",
       filter_.FlickerFreqSet(0, kAEPhotometerValid, 3, none, nullptr, nullptr, true, true)},
      {"a master that is its own slave", filter_.UpdateSuspendAutoResume(0, 1, 1, true)},
      {"a slave the filter does not serve", filter_.UpdateSuspendAutoResume(0, 0, 9, true)},
      {"four bracketed cameras", filter_.MultiChUnifiedBracketingParamsSet(0, &wide, true)},
      {"a bracketed camera not served",
       filter_.MultiChUnifiedBracketingParamsSet(0, &unserved, true)},
      {"thirteen bracketed frames", filter_.UnifiedBracketingParamsSet(0, &thirteen, true)},
      {"configuration 6",
       filter_.EITBoundariesSet(0, eContextSwitchConfiguration{6}, &boundaries.params, true)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(c.result, -1) << c.what;
  }
  EXPECT_EQ(filter_.AutoSuspendMask(), 0);  // nothing of the refused hold was kept
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);

  // Wrong channel: a filter of use case 2 serves channel 2 only.
  CTestAE front{"FlowAE02", nullptr, kPriority, eAEMultiChUseCase{2}};
  front.ShowCmdSendWarnMsg(false);
  front.Setup();
  front.Start();
  uint32_t target = 1;
  EXPECT_EQ(front.TargetBrightnessGet(0, &target), -1);
  EXPECT_EQ(target, 1u);                                // the getter wrote nothing
  EXPECT_EQ(front.TargetBrightnessGet(5, &target), 0);  // clamped to channel 2
  front.Stop();
  front.TearDown();
}

TEST_F(AEFilter, APendingLockOrConvergeIsAnsweredWhenTheChannelStops) {
  Post(0, Frame(0, 0));
  Take(0);
  // An exposure-bias change in flight keeps the lock waiting for the next processed frame.
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  {
    CSender lock([&] { return filter_.UpdateSuspend(0, true); });
    EXPECT_FALSE(lock.done);
    EXPECT_EQ(filter_.Desc(0)->suspendPending, 1);
    filter_.ChannelStop(0);
    EXPECT_TRUE(lock.done);
    EXPECT_EQ(lock.result, -1);  // the lock never took effect
    EXPECT_EQ(filter_.Rec(0)->locked, 0);
  }
  ASSERT_EQ(filter_.ChannelStart(0), 0);
  CSender converge([&] { return filter_.ConvergeAndSaveAEParams(0, true, true); });
  EXPECT_FALSE(converge.done);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::ConvergeToStable);
  filter_.ChannelStop(0);
  EXPECT_TRUE(converge.done);
  EXPECT_EQ(converge.result, -1);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);  // a clean-up leaves every sequence
}

// A stream that still runs but whose frames stopped reaching the filter does not keep the sender
// of a lock waiting for ever: after two seconds it is told the lock did not take effect.
TEST_F(AEFilter, ALockThatNoFrameTakesIsAnsweredWithFailure) {
  Post(0, Frame(0, 0));
  Take(0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  CSender lock([&] { return filter_.UpdateSuspend(0, true); });
  vrm::os::TaskDelay(1900);
  EXPECT_FALSE(lock.done);
  vrm::os::TaskDelay(200);
  ASSERT_TRUE(lock.done);
  EXPECT_EQ(lock.result, -1);
  EXPECT_EQ(filter_.Desc(0)->suspendPending, 0);
  EXPECT_EQ(filter_.Rec(0)->locked, 0);
  // A later frame finds nothing to answer, and the next lock is taken by its frame as before.
  Post(0, Frame(1, filter_.Rec(0)->aeCounter));
  Take(0);
  EXPECT_EQ(filter_.Rec(0)->locked, 0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 200, 0, true), 0);
  CSender again([&] { return filter_.UpdateSuspend(0, true); });
  EXPECT_FALSE(again.done);
  Post(0, Frame(2, filter_.Rec(0)->aeCounter));
  Take(0);
  ASSERT_TRUE(again.done);
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(filter_.Rec(0)->locked, 1);
}

// While the controller has the stream parked in standby no frame comes to take a lock, so the lock
// is taken at once, on the exposure in flight too; once the stream runs again a lock waits for its
// frame as before, and a stop forgets the pause.
TEST_F(AEFilter, ALockOnAParkedStreamIsTakenAtOnce) {
  Post(0, Frame(0, 0));
  Take(0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, kAEPropertyStreamParked, 1, -1), 0);
  EXPECT_EQ(filter_.UpdateSuspend(0, true), 0);
  EXPECT_EQ(filter_.Desc(0)->suspendPending, 0);
  EXPECT_EQ(filter_.Rec(0)->locked, 1);
  ASSERT_EQ(filter_.UpdateResume(0, true), 0);

  ASSERT_EQ(filter_.PropertyWrite(0, kAEPropertyStreamParked, 0, -1), 0);
  {
    CSender lock([&] { return filter_.UpdateSuspend(0, true); });
    EXPECT_FALSE(lock.done);
    Post(0, Frame(1, filter_.Rec(0)->aeCounter));
    Take(0);
    ASSERT_TRUE(lock.done);
    EXPECT_EQ(lock.result, 0);
  }
  ASSERT_EQ(filter_.UpdateResume(0, true), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, kAEPropertyStreamParked, 1, -1), 0);
  filter_.ChannelStop(0);
  EXPECT_EQ(filter_.Rec(0)->parked, 0);
}

TEST_F(AEFilter, ALockDuringAFastFocusIsRefusedAndLocksNothing) {
  // The last frame came while a fast focus ran: nothing is locked, and the sender hears so.
  sMetaData frame = Frame(0, 0);
  frame.ae.fastFocus = 2;
  Post(0, frame);
  Take(0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);  // a lock would wait for a frame
  {
    CSender lock([&] { return filter_.UpdateSuspend(0, true); });
    ASSERT_TRUE(lock.done) << "answered at once";
    EXPECT_EQ(lock.result, -1);
  }
  EXPECT_EQ(filter_.Rec(0)->locked, 0);
  EXPECT_EQ(filter_.Desc(0)->suspendPending, 0);
  // Once the focus is done, the lock is taken as usual.
  Post(0, Frame(1, filter_.Rec(0)->aeCounter));
  Take(0);
  {
    CSender lock([&] { return filter_.UpdateSuspend(0, true); });
    Post(0, Frame(2, filter_.Rec(0)->aeCounter));
    Take(0);
    ASSERT_TRUE(lock.done);
    EXPECT_EQ(lock.result, 0);
  }
  EXPECT_EQ(filter_.Rec(0)->locked, 1);
  ASSERT_EQ(filter_.UpdateResume(0, true), 0);
}

// The detector's boxes are fractions of the frame, but may be anything: each comes into the
// window of 2000 x 1000 pixels before it becomes pixels, and a side that is no finite number is 0.
TEST_F(AEFilter, FaceBoxesThatAreNoNumbersOrLeaveTheFrameComeInsideIt) {
  CROIService roi("ROI", nullptr, 35, 5);
  CProcWindowService windows("Windows", nullptr, 6, [] { return 0u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[0] = {2000, 1000};
  windows.ProcWindowSet(0, 7, crops, sizes, false, 0x3, 0x1, {}, {}, false, false, false, false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  _sROIInfoNode node;
  std::memset(&node, 0, sizeof node);
  node.frameNumber = 77;
  node.timeStamp = 1;
  node.itemCount = 4;
  const sFloatRect boxes[4] = {{nan, nan, nan, nan},
                               {-0.5f, -2.0f, 0.3f, 0.2f},
                               {0.5f, 0.5f, 1e30f, inf},
                               {0.25f, 0.5f, 0.1f, 0.2f}};
  const float scores[4] = {nan, -1.0f, 1e30f, 3.0f};
  for (unsigned i = 0; i < 4; ++i) {
    node.items[i].isFace = 1;
    node.items[i].id = 10 + i;
    node.items[i].rect = boxes[i];
    node.items[i].score = scores[i];
  }
  ASSERT_EQ(roi.AddROI(ROI_INDEX_FD, &node), 0);
  Post(0, Frame(7, 0));
  Take(0);
  const struct {
    int32_t x, y;
    uint32_t width, height, attribute;
  } expected[4] = {{0, 0, 0, 0, 0},
                   {0, 0, 600, 200, 0},
                   {1000, 500, 2000, 0, 4'000'000'000u},
                   {500, 500, 200, 200, 3}};
  const sCIspFDProcFaceDescr* faces = filter_.Rec(0)->faces;
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(faces[i].x, expected[i].x);
    EXPECT_EQ(faces[i].y, expected[i].y);
    EXPECT_EQ(faces[i].width, expected[i].width);
    EXPECT_EQ(faces[i].height, expected[i].height);
    EXPECT_EQ(faces[i].attribute, expected[i].attribute);
  }
}

TEST_F(AEFilter, ALockAndAFastConvergeAreAnsweredByTheNextProcessedFrame) {
  Post(0, Frame(0, 0));
  Take(0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  {
    CSender lock([&] { return filter_.UpdateSuspend(0, true); });
    EXPECT_FALSE(lock.done);
    Post(0, Frame(1, filter_.Rec(0)->aeCounter));
    const sAEMetaDataExt held = Take(0);
    EXPECT_TRUE(lock.done);
    EXPECT_EQ(lock.result, 0);
    EXPECT_EQ(filter_.Rec(0)->locked, 1);
    EXPECT_NE(held.ae.flags, 0);  // the held exposure, re-expressed with the new bias
  }
  Post(0, Frame(2, filter_.Rec(0)->aeCounter));
  EXPECT_EQ(Take(0).ae.flags, 0);  // then a held exposure sends no sensor update
  ASSERT_EQ(filter_.UpdateResume(0, true), 0);
  EXPECT_EQ(filter_.Desc(0)->fullUpdateNext, 1);
  CSender converge([&] { return filter_.ConvergeAndSaveAEParams(0, true, true); });
  EXPECT_FALSE(converge.done);
  Post(0, Frame(3, filter_.Rec(0)->aeCounter));
  EXPECT_EQ(Take(0).ae.flags & 0x5E, 0x5E);  // the resumed exposure as a full update
  EXPECT_TRUE(converge.done);
  EXPECT_EQ(converge.result, 0);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
}

// A converge-and-save on a stream whose frames never reach the filter (a placeholder's, which
// has no statistics) does not keep its sender, the controller, waiting for ever: two seconds
// after the last frame it counted it is told that nothing was saved. Frames slower than that
// bound still see a converge through.
TEST_F(AEFilter, AConvergeThatNoFrameGoesOnWithIsAnsweredWithFailure) {
  Post(0, Frame(0, 0));
  Take(0);
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  {
    CSender converge([&] { return filter_.ConvergeAndSaveAEParams(0, false, true); });
    vrm::os::TaskDelay(1900);
    EXPECT_FALSE(converge.done);
    vrm::os::TaskDelay(200);
    ASSERT_TRUE(converge.done);
    EXPECT_EQ(converge.result, -1);
    EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
  }
  ASSERT_EQ(filter_.ExposureBiasSet(0, 300, 0, true), 0);
  CSender converge([&] { return filter_.ConvergeAndSaveAEParams(0, false, true); });
  ASSERT_EQ(filter_.FSMState(0), CAEOrvak::ConvergeToStable);
  for (uint32_t n = 1; n <= 8 && !converge.done; ++n) {
    vrm::os::TaskDelay(1500);
    EXPECT_FALSE(converge.done) << n;
    Post(0, Frame(n, filter_.Rec(0)->aeCounter));
    Take(0);
  }
  ASSERT_TRUE(converge.done);
  EXPECT_EQ(converge.result, 0);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
}

TEST_F(AEFilter, NoLockDuringAFastFocusAndItsFramesSendNoUpdate) {
  sMetaData focusing = Frame(0, 0);
  focusing.ae.fastFocus = 2;
  Post(0, focusing);
  EXPECT_EQ(Take(0).ae.flags, 0);  // the exposure stays while the lens moves fast
  EXPECT_EQ(filter_.UpdateSuspend(0, true), -1);
  EXPECT_EQ(filter_.Rec(0)->locked, 0);
  EXPECT_EQ(filter_.Desc(0)->suspendPending, 0);
  // Once the fast focus is over, a lock with nothing in flight holds at once.
  Post(0, Frame(1, filter_.Rec(0)->aeCounter));
  Take(0);
  filter_.Desc(0)->updatePending = 0;
  EXPECT_EQ(filter_.UpdateSuspend(0, true), 0);
  EXPECT_EQ(filter_.Rec(0)->locked, 1);
}

TEST_F(AEFilter, EveryThirdFrameRunsAndTheOthersAreSkipOutputs) {
  ASSERT_EQ(filter_.ProcessFreqSet(0, 3, true), 0);
  for (uint32_t n = 0; n < 6; ++n) {
    Post(0, Frame(n, filter_.Rec(0)->aeCounter));
    const sAEMetaDataExt out = Take(0);
    const bool run = n % 3 == 0;
    EXPECT_EQ(out.ae.fastFocus == 0xFFFFFFFF, !run) << n;
    if (!run) {
      EXPECT_EQ(out.ae.flags, 0) << n;
    }
  }
  EXPECT_EQ(filter_.Desc(0)->framesSkipped, 2u);

  // An ordinary frame whose kind carries no event gives no output; nor does an invalid frame in
  // a channel that never started.
  Post(0, Frame(6, 0, 0));
  EXPECT_TRUE(Empty());
  Post(1, Frame(0, 0));
  EXPECT_EQ(filter_.FSMState(1), CAEOrvak::Idle);
}

TEST_F(AEFilter, RatiosReadoutOffsetsAndSessions) {
  ASSERT_EQ(filter_.PropertyWrite(1, 271, 448, vrm::kForever), 0);
  EXPECT_FLOAT_EQ(filter_.Rec(1)->sensor.nominalRatio, 1.75f);
  ASSERT_EQ(filter_.PropertyWrite(0, 271, 512, vrm::kForever), 0);
  EXPECT_FLOAT_EQ(filter_.Rec(0)->sensor.nominalRatio, 1.0f);
  EXPECT_FLOAT_EQ(filter_.Rec(1)->sensor.effectiveRatio, 2.0f);
  ASSERT_EQ(filter_.PropertyWrite(0, 271, 256, vrm::kForever), 0);
  EXPECT_FLOAT_EQ(filter_.Rec(1)->sensor.nominalRatio, 2.0f);  // 256 leaves channel 1 alone

  sEITParams p{};
  p.pixelClock = 240'000'000;
  p.lineLength = 4000;
  p.frameLength = 2000;
  p.readoutEnable = 1;
  p.readoutAlign = 8;
  ASSERT_EQ(filter_.EITBoundariesSet(0, eContextSwitchConfiguration{0}, &p, true), 0);
  EXPECT_EQ(filter_.Rec(0)->sensor.readoutOffset, 968u);
  EXPECT_FLOAT_EQ(filter_.Rec(0)->sensor.lineTimeUs, 4000.0f / 240.0f);

  const uint8_t sessions[2] = {0, kNoSession};
  ASSERT_EQ(filter_.MultiCamSessionSet(0, 2, sessions), 0);
  EXPECT_EQ(filter_.Rec(0)->sessionId, 0);
  EXPECT_EQ(filter_.Rec(0)->sensor.pixelClock, 240'000'000u);
  const uint8_t out[2] = {kNoSession, kNoSession};
  ASSERT_EQ(filter_.MultiCamSessionSet(0, 2, out), 0);
  EXPECT_EQ(filter_.Rec(0)->sensor.pixelClock, 0u);  // unconfigured until its next boundaries
}

TEST_F(AEFilter, PhotometerFrequenciesSnapAndAJumpInLuxHoldsThemOff) {
  CAEAFE& e = *filter_.Rec(0)->pEngine;
  // Until the channel has had an output there is no lux level to judge a report by: nothing is
  // held off, and an odd frequency keeps its status.
  const uint32_t early = 55u << 16;
  ASSERT_EQ(filter_.FlickerFreqSet(0, kAEPhotometerValid, 1, &early, nullptr, nullptr, true, true),
            0);
  EXPECT_EQ(filter_.Rec(0)->flickerHoldOff, 0u);
  EXPECT_EQ(filter_.Desc(0)->photometerFlickerFreq, early);
  Post(0, Frame(0, 0));
  Take(0);
  filter_.Rec(0)->prevLuxLevel = 500;  // no jump before the first report
  const struct {
    uint32_t lux;
    uint32_t frequency;
    uint32_t expected;  // photometerFlickerFreq afterwards
  } steps[] = {
      {500, 0x319999, 0x320000},  // 49.6 Hz snaps to 50
      {500, 0x6C3333, 0x320000},  // 108.2 Hz is ignored
      {500, 0x3C1000, 0x3C0000},  // 60.06 Hz snaps to 60
      {30, 0x3C0000, 0x3C0000},   // a jump from 500 to 30 starts the hold-off
      {30, 0x320000, 0x3C0000},   // held off
      {30, 0x320000, 0x3C0000},  {30, 0x320000, 0x3C0000},
      {30, 0x320000, 0x320000},  // the fourth command without a jump lets it through
  };
  for (const auto& s : steps) {
    e.luxLevel = s.lux;
    ASSERT_EQ(filter_.FlickerFreqSet(0, kAEPhotometerValid, 1, &s.frequency, nullptr, nullptr, true,
                                     true),
              0);
    EXPECT_EQ(filter_.Desc(0)->photometerFlickerFreq, s.expected) << std::hex << s.frequency;
  }
  // 55 Hz in dim light is no mains frequency: its status drops and nothing is stored.
  e.luxLevel = 24;
  const uint32_t odd = 55u << 16;
  ASSERT_EQ(filter_.FlickerFreqSet(0, kAEPhotometerValid, 1, &odd, nullptr, nullptr, true, true),
            0);
  EXPECT_EQ(filter_.Desc(0)->photometerFlickerFreq, 0x320000u);
  // The host's own setting goes to the detector once.
  const uint32_t host = 0x320000;
  ASSERT_EQ(filter_.FlickerFreqSet(0, kAEPhotometerValid, 1, &host, nullptr, nullptr, true, false),
            0);
  EXPECT_EQ(filter_.Desc(0)->hostFlickerFreq, 0x320000u);
}

TEST_F(AEFilter, AManualFlashCaptureWalksThePreflashMainFlashAndRestore) {
  Post(0, Frame(0, 0));
  Take(0);
  sAEFlashManualExposure manual{};
  manual.enable = 1;
  ASSERT_EQ(filter_.ManualFlashExposureSet(0, &manual, true), 0);
  const uint16_t before = filter_.Rec(0)->aeCounter;
  // A preflash frame: with a manual flash exposure the phase is done on its first frame.
  Post(0, Frame(1, before, 2));
  const sAEMetaDataExt preflash = Take(0);
  EXPECT_EQ(preflash.preflashDone, 1);
  EXPECT_EQ(preflash.ae.flags & 1, 1);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Preflash1Done);

  sMetaData main = Frame(2, filter_.Rec(0)->aeCounter, 6);
  main.flash.mainFlashFrame = 1;
  const uint16_t counter = filter_.Rec(0)->aeCounter;
  Post(0, main);
  const sAEMetaDataExt flash = Take(0);
  EXPECT_EQ(flash.ae.flags, 0x5F);
  EXPECT_EQ(flash.preflashDone, 2);
  // The manual exposure stands on the flash frame, its time capped at 300 ms.
  EXPECT_EQ(flash.ae.analogGain, manual.analogGain);
  EXPECT_EQ(flash.ae.aeUpdateCounter, counter + 1);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::MainFlash);

  // The first ordinary frame ends the capture: the flash-off exposure comes back as a full
  // update under a new number.
  Post(0, Frame(3, filter_.Rec(0)->aeCounter));
  const sAEMetaDataExt restored = Take(0);
  EXPECT_EQ(restored.ae.flags & 0x5E, 0x5E);
  EXPECT_EQ(restored.ae.aeUpdateCounter, counter + 2);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
  EXPECT_EQ(filter_.Desc(0)->waitRestore, 1);
}

TEST_F(AEFilter, AnAutomaticFlashAnalysesItsPreflashAndTheMainFlashKeepsItsExposure) {
  Post(0, Frame(0, 0));
  Take(0);
  CAEAFE& engine = *filter_.Rec(0)->pEngine;
  ASSERT_EQ(filter_.ConvergeAndSaveAEParams(0, false, true), 0);  // the flash-off exposure, at once
  EXPECT_EQ(engine.flashOffParamsStored, 1);
  // Preflash frames until the phase has lasted its least frames and settled, at most six.
  int frames = 0;
  sAEMetaDataExt out{};
  for (uint32_t n = 1; n < 8 && out.preflashDone == 0; ++n, ++frames) {
    Post(0, Frame(n, filter_.Rec(0)->aeCounter, 2));
    out = Take(0);
  }
  EXPECT_EQ(out.preflashDone, 1);
  EXPECT_GE(frames, 2);
  EXPECT_LE(frames, 6);
  EXPECT_EQ(engine.preflashParams.eit, engine.currentUpdate.eit);
  EXPECT_EQ(out.mainFlashBrightness[0], static_cast<uint32_t>(engine.flashPredicted));

  while (filter_.FSMState(0) != CAEOrvak::Preflash1Done) {
    Post(0, Frame(10, filter_.Rec(0)->aeCounter, 2));
    Take(0);
  }
  sMetaData main = Frame(20, filter_.Rec(0)->aeCounter, 6);
  main.flash.mainFlashFrame = 1;
  Post(0, main);
  const sAEMetaDataExt flash = Take(0);
  EXPECT_EQ(flash.ae.flags, 0x5F);
  EXPECT_EQ(flash.flashTiming[1], 3600u);
  // Nothing was predicted from empty statistics: the pre-flash exposure stands.
  EXPECT_EQ(flash.ae.exposureClocks, engine.preflashParams.exposure);
  EXPECT_EQ(engine.mainFlashActive, 1);
  Post(0, Frame(21, filter_.Rec(0)->aeCounter));
  Take(0);
  EXPECT_EQ(engine.mainFlashActive, 0);
}

TEST_F(AEFilter, ABracketedCaptureGoesOutOnItsFirstFrameThenTwoSkippedFrames) {
  Post(0, Frame(0, 0));
  Take(0);
  sAEBracketingParams params{};
  params.count = 13;  // beyond the request's tables
  EXPECT_EQ(filter_.BracketingParamsSet(0, &params, true), -1);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
  params.count = 5;
  params.perBracket.offsets.first[0] = -512;
  params.perBracket.offsets.first[4] = 512;
  ASSERT_EQ(filter_.BracketingParamsSet(0, &params, true), 0);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Bracketing);
  EXPECT_EQ(filter_.Desc(0)->waitBktLastCountdown, 12);  // 2n + 2 frames for the last marker

  // A frame of an older exposure is deferred.
  const uint16_t start = filter_.Rec(0)->aeCounter;
  Post(0, Frame(1, static_cast<uint16_t>(start - 1)));
  EXPECT_EQ(Take(0).ae.flags, 0);
  EXPECT_EQ(filter_.Desc(0)->bktIndex, 0);

  Post(0, Frame(2, start));
  const sAEMetaDataExt batch = Take(0);
  EXPECT_EQ(batch.ae.aeUpdateCounter, start + 1);
  EXPECT_EQ(filter_.Rec(0)->aeCounter, start + 1 + 5);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::BracketingTail1);
  for (uint32_t n = 3; n < 5; ++n) {
    Post(0, Frame(n, filter_.Rec(0)->aeCounter));
    EXPECT_EQ(Take(0).ae.fastFocus, 0xFFFFFFFFu);  // skip outputs
  }
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Running);
}

TEST_F(AEFilter, MultiChannelAndUnifiedBracketingGoOutThroughTheEngine) {
  Post(0, Frame(0, 0));
  Take(0);
  sAEMultiChUnifiedBracketingParams p{};
  p.mode = 17;
  p.channelCount = 3;
  p.count = 12;  // three cameras of twelve frames: more than the result's 24 slots
  EXPECT_EQ(filter_.MultiChUnifiedBracketingParamsSet(0, &p, true), -1);
  p.channelCount = 2;
  p.count = 2;
  p.blocks[0].channel = 0;
  p.blocks[1].channel = 1;
  p.blocks[0].frames[1].offset = 256;
  p.blocks[1].frames[0].offset = -256;
  p.multiCamera = 1;
  ASSERT_EQ(filter_.MultiChUnifiedBracketingParamsSet(0, &p, true), 0);
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::Bracketing);
  uint16_t counter = filter_.Rec(0)->aeCounter;
  Post(0, Frame(1, counter));
  sAEMetaDataExt out = Take(0);
  EXPECT_EQ(out.ae.bracketMode, 17);
  EXPECT_EQ(out.ae.eitEntryCount, 2);
  EXPECT_EQ(out.multiChannelCount, 2u);
  EXPECT_EQ(out.multiChannelIds[0], 0u);
  EXPECT_EQ(out.multiChannelIds[1], 1u);
  EXPECT_EQ(out.tag, 1);
  for (unsigned k = 0; k < 2; ++k) {
    ASSERT_GT(out.MultiChannelSlot(1, k, 2)->exposure, 0u);
    EXPECT_EQ(out.MultiChannelSlot(0, k, 2)->vFrameSize, out.MultiChannelSlot(1, k, 2)->vFrameSize);
  }
  EXPECT_EQ(filter_.FSMState(0), CAEOrvak::BracketingTail1);
  for (uint32_t n = 2; n < 4; ++n) {
    Post(0, Frame(n, filter_.Rec(0)->aeCounter));
    Take(0);
  }
  ASSERT_EQ(filter_.FSMState(0), CAEOrvak::Running);

  sAEUnifiedBracketingParams u{};
  u.mode = 15;
  u.partnerIsInfrared = 1;
  u.count = 2;
  ASSERT_EQ(filter_.UnifiedBracketingParamsSet(0, &u, true), 0);
  counter = filter_.Rec(0)->aeCounter;
  Post(0, Frame(4, counter));
  out = Take(0);
  EXPECT_EQ(out.ae.bracketMode, 15);
  EXPECT_EQ(out.ae.eitEntryCount, 2);
  EXPECT_EQ(out.secondary[1].exposure, 476280u);
  EXPECT_GT(out.primary[1].exposure, 0u);
  EXPECT_EQ(filter_.Rec(0)->aeCounter, counter + 1 + 2);
}

TEST_F(AEFilter, AnAutomaticHoldEndsWithTheSlavesStartAndSlavesAreMatched) {
  JoinChannel1();
  Post(0, Frame(0, 0));
  const sAEMetaDataExt first = Take(0);
  ASSERT_NE(first.ae.flags, 0);     // the first frame after a start always updates
  EXPECT_EQ(first.slaveCount, 1u);  // and channel 1 follows channel 0
  EXPECT_EQ(first.slaveChannel[0], 1u);

  {
    // The master's last update is still in flight: its hold waits for the next frame.
    CSender hold([&] { return filter_.UpdateSuspendAutoResume(0, 0, 1, true); });
    EXPECT_EQ(filter_.AutoSuspendMask(), 2);
    Post(0, Frame(1, filter_.Rec(0)->aeCounter));  // the slave has not started yet
    Take(0);
    EXPECT_TRUE(hold.done);
    EXPECT_EQ(hold.result, 0);
  }
  EXPECT_EQ(filter_.Rec(0)->locked, 1);
  EXPECT_EQ(filter_.AutoSuspendMask(), 2);
  sMetaData started = Frame(2, filter_.Rec(0)->aeCounter);
  started.startedSlaveMask = 2;
  Post(0, started);
  EXPECT_EQ(Take(0).ae.flags & 0x5E, 0x5E);  // the master's held exposure comes back in full
  EXPECT_EQ(filter_.AutoSuspendMask(), 0);
  EXPECT_EQ(filter_.Rec(0)->locked, 0);
}

TEST_F(AEFilter, EverySlaveGetsTheFrameLengthThatSuitsThemAll) {
  // Use case 5: channel 0's slaves are 1 and 4, with equal lines of 10 us. Slave 4 needs a
  // 20 ms frame, so the master's 10 ms frame grows to 2000 lines, and slave 1, which alone would
  // have kept 1000 lines, follows the longer frame too.
  CTestAE group{"FlowAE05", nullptr, kPriority, eAEMultiChUseCase{5}};
  const struct {
    uint64_t channel;
    float frameTimeUs;
  } cameras[] = {{0, 10000.0f}, {1, 5000.0f}, {4, 20000.0f}};
  for (const auto& c : cameras) {
    sCAERec& r = *group.Rec(c.channel);
    r.sessionId = 1;
    r.sensor.pixelClock = 240'000'000;
    r.sensor.lineLength = 2400;
    r.sensor.lineTimeUs = 10.0f;
    r.sensor.frameTimeUs = c.frameTimeUs;
    r.sensor.frameGranularity = 1;
  }
  sAEMetaDataExt out{};
  out.ae.flags = 0x5E;
  out.ae.frameLengthLines = 1000;
  out.ae.sifrActive = 2;  // the master's companion exposure on every second frame
  group.Rec(0)->pOutMeta = &out;
  const sMetaData meta = Frame(0, 0);
  group.ProcessMatchingSlave(0, &meta);
  group.Rec(0)->pOutMeta = nullptr;
  EXPECT_EQ(out.ae.frameLengthLines, 2000u);
  ASSERT_EQ(out.slaveCount, 2u);
  EXPECT_EQ(out.slaveChannel[0], 1u);
  EXPECT_EQ(out.slaveChannel[1], 4u);
  EXPECT_EQ(out.slaves[0].vFrameSize, 2000u);
  EXPECT_EQ(out.slaves[1].vFrameSize, 2000u);
  // Each slave keeps the skip its master's companion exposure follows, not an exposure.
  EXPECT_EQ(out.slaves[0].sifrSkip, 2u);
  EXPECT_EQ(group.Rec(1)->pEngine->masterSifrSkip, 2);
  EXPECT_EQ(group.Rec(4)->pEngine->masterSifrSkip, 2);
}

TEST_F(AEFilter, AFrameWhoseHostBlockSaysSoBringsItsOwnFlickerFrequency) {
  constexpr uint64_t kHostSizes[] = {2048};
  vrm::CBufferPoolStatic hosts{"AEHost", nullptr, 2, 1, kHostSizes, kAlignments};
  const struct {
    uint32_t frameSource;
    uint32_t expected;
  } cases[] = {{0, 60u << 16}, {1, 60u << 16}, {2, 50u << 16}};
  uint32_t n = 0;
  for (const auto& c : cases) {
    filter_.Desc(0)->flickerFreq = 60u << 16;
    CBuffer* h = HostBlock(hosts);
    ASSERT_NE(h, nullptr);
    auto* host = h->Data<sCIspMetaDataShared>();
    host->sectionOffset[kHostMetaInput] = sizeof(sCIspMetaDataShared);
    auto* control = reinterpret_cast<sCIspMetaDataSharedInput*>(h->Data<uint8_t>() +
                                                                sizeof(sCIspMetaDataShared));
    control->frameSource = c.frameSource;
    sMetaData meta = Frame(n++, filter_.Rec(0)->aeCounter);
    meta.ae.flickerFreq = 50u << 16;
    Post(0, meta, h);
    Take(0);
    EXPECT_EQ(filter_.Desc(0)->flickerFreq, c.expected) << c.frameSource;
    EXPECT_EQ(filter_.Rec(0)->pEngine->flickerFreq, c.expected) << c.frameSource;
  }
}

TEST_F(AEFilter, AReprocessedFrameStartsFromItsHostSectionAndItsHostBlockGoesBack) {
  constexpr uint64_t kHostSizes[] = {8192};
  constexpr uint32_t kSection = 512;
  vrm::CBufferPoolStatic hosts{"AEHost", nullptr, 2, 1, kHostSizes, kAlignments};
  Post(0, Frame(0, 0));
  Take(0);
  for (const uint8_t kind : {5, 6}) {
    CBuffer* h = HostBlock(hosts);
    ASSERT_NE(h, nullptr);
    h->Data<sCIspMetaDataShared>()->sectionOffset[kHostMetaExposure] = kSection;
    auto* section = reinterpret_cast<sCIspMetaDataSharedAE*>(h->Data<uint8_t>() + kSection);
    section->frameStartEIT[0] = 3'000'000;
    sMetaData meta = Frame(kind, filter_.Rec(0)->aeCounter);
    meta.captureKind = kind;
    Post(0, meta, h);
    Take(0);
    // Only a reprocessed frame takes its starting exposure from the host.
    EXPECT_EQ(filter_.Rec(0)->pEngine->frameStartEIT == 3'000'000, kind == 5) << int{kind};
    // The filter keeps no reference of its own that nothing would ever drop.
    EXPECT_EQ(hosts.BufferInPoolGet(), 2u) << int{kind};
  }
}

TEST_F(AEFilter, TheLensFocalLengthsCorrectTheExposureRatio) {
  CLensService lens{"lens", nullptr, 64, 4};
  const struct {
    float efl;
    float pfl;
    float expected;  // channel 0's nominal ratio is 1.0
  } cases[] = {
      {10.0f, 12.0f, 1.44f},                        // 1.2 squared
      {10.0f, 9.0f, 0.81f},  {10.0f, 12.6f, 1.0f},  // 1.26 is out of norm: the nominal ratio
      {10.0f, 8.9f, 1.0f},   {0.0f, 12.0f, 1.0f},
  };
  uint32_t n = 0;
  Post(0, Frame(n++, filter_.Rec(0)->aeCounter));
  Take(0);
  EXPECT_FLOAT_EQ(filter_.Rec(0)->sensor.effectiveRatio, 1.0f);  // no history yet
  for (const auto& c : cases) {
    lens.AddFocalLengths(0, c.efl, c.pfl);
    Post(0, Frame(n++, filter_.Rec(0)->aeCounter));
    Take(0);
    EXPECT_FLOAT_EQ(filter_.Rec(0)->sensor.effectiveRatio, c.expected) << c.efl << " " << c.pfl;
  }
}

TEST_F(AEFilter, AnInvalidFrameBorrowsFromACameraOfItsSessionThatHasHadAnOutput) {
  JoinChannel1();
  ASSERT_EQ(filter_.ChannelStart(1), 0);
  Post(0, Frame(0, 0));
  Take(0);
  sMetaData invalid = Frame(1, filter_.Rec(0)->aeCounter);
  invalid.statsValid = 0;
  CAEAFE& lender = *filter_.Rec(1)->pEngine;
  for (const bool lent : {false, true}) {
    if (lent) {
      Post(1, Frame(0, 0));  // channel 1's first output
      Take(1);
    }
    // Channel 1 is in a main flash: what it lends is its stability and the flash lux level.
    lender.isStable = 1;
    lender.mainFlashActive = 1;
    lender.flashLuxLevel = 500;
    Post(0, invalid);
    const sAEMetaDataExt out = Take(0);
    EXPECT_EQ(out.ae.luxLevel == 500, lent);
    EXPECT_EQ(out.ae.isStable == 1, lent);
    EXPECT_EQ(out.ae.flags, 0);
  }
}

TEST_F(AEFilter, TheFlickerProfileLeavesTheSharedStatisticsAsTheyWere) {
  // Row sums over 1024 rows: the detector takes 32 means of 8 words each.
  CStatsFrame frame(16, 16);
  frame.SetAll({100, 100, 100});
  frame.Header().lumaRowSumEnable = 1;
  frame.Header().lumaRowSumHeight = 1024;
  const CFEStatsReader reader(frame.Stats(), frame.Length());
  const std::span<const uint8_t> rows = reader.MainPart(eFEStatsMainPart::kLumaRowSums);
  ASSERT_EQ(rows.size(), 1024u);
  auto* words = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(rows.data()));
  for (unsigned k = 0; k < 256; ++k) {
    words[k] = 1000 + 37 * k;
  }
  CBuffer* s = stats_.Get(vrm::kNoWait);
  CBuffer* m = metas_.Get(vrm::kNoWait);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(m, nullptr);
  ASSERT_LE(frame.Length(), s->Size());
  std::memcpy(s->Data(), frame.Stats(), frame.Length());
  sMetaData meta = Frame(0, 0);
  meta.ae.exposureTimeUs = 8333;  // one period of 60 Hz light: the detector looks
  std::memcpy(m->Data(), &meta, sizeof meta);
  CBuffer* list[] = {s, m};
  ASSERT_EQ(harness_.Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
  EXPECT_NE(Take(0).ae.flags, 0);
  EXPECT_EQ(std::memcmp(s->Data(), frame.Stats(), frame.Length()), 0);
  const CFlickerDetection& detector = *filter_.Desc(0)->pFlicker;
  EXPECT_EQ(detector.firstFrame, 0);  // primed with this frame's profile
  EXPECT_EQ(filter_.Desc(0)->flickerFreq, 60u << 16);

  // The host's own frequency is the detector's once, on the next frame.
  const uint32_t fifty = 50u << 16;
  ASSERT_EQ(filter_.FlickerFreqSet(0, kAEPhotometerValid, 1, &fifty, nullptr, nullptr, true, false),
            0);
  meta.frameCount = 1;
  meta.ae.aeUpdateCounter = filter_.Rec(0)->aeCounter;
  std::memcpy(m->Data(), &meta, sizeof meta);
  ASSERT_EQ(harness_.Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
  Take(0);
  EXPECT_EQ(detector.m_eAntiFlickerMode, kAntiFlicker50Hz);
  EXPECT_EQ(filter_.Desc(0)->flickerFreq, fifty);
  EXPECT_EQ(filter_.Desc(0)->hostFlickerFreq, 0u);
  s->Release();
  m->Release();
}

}  // namespace
}  // namespace irisk
