// The tone-curve and local tone-mapping filters on their pipes: the curve handshake with algorithm
// control, the host sections, the fixed-parameter modes and the HDR results; the tone-mapping
// buffers, the deferred one-shot reply, the driver selection and the commands that reach the
// driver.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "irisk/abi/host_metadata_processing.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CROIService.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/CLTMDrvLTM52.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/tone/CToneCurveDrv.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
// Each pool below has buffers of one plane, so these arrays hold one entry, and kHostBytes[0] can
// serve as an array bound and as the size of the host copy.
constexpr uint64_t kAlignments[] = {0};
constexpr uint64_t kStatsBytes[] = {sizeof(sRGBHistStats)};
constexpr uint64_t kMetaBytes[] = {sizeof(sMetaData)};
// The host block is laid out without gaps: header, then the geometry section, then the tone-curve
// section. The buffer ends exactly where the tone section ends, so a section offset even one byte
// higher would overrun it.
constexpr uint32_t kGeometryAt = kHostMetaHeaderBytes;
constexpr uint32_t kToneAt = kGeometryAt + kHostMetaSectionBytes[kHostMetaGeometry];
constexpr uint64_t kHostBytes[] = {kToneAt + sizeof(sCIspMetaDataSharedToneCurve)};
constexpr uint64_t kCurveBytes[] = {sizeof(sToneCurveMetaData)};
constexpr uint64_t kLtmBytes[] = {sizeof(sLTMMetaDataBuffer)};

// Pend takes a message off the pipe when there is one, and its buffers are not released here. Use
// this only where the pipe is expected to be empty.
bool Empty(vrm::CPipe& pipe) {
  vrm::vrmMsg message;
  return pipe.Pend(&message, vrm::kNoWait) != 0;
}

/// Releases what is left in a pipe, so that the pools can go.
void Drain(vrm::CPipe& pipe) {
  vrm::vrmMsg message;
  while (pipe.Pend(&message, vrm::kNoWait) == 0) {
    for (CBuffer* b : message.BufferList()) {
      if (b != nullptr) {
        b->Release();
      }
    }
  }
}

// Feeds the filter one frame at a time through input 0. Curves come back on output 0 and HDR
// results on output 1. What the filter wrote for the host is read from lastHost, a copy, because
// the host buffer itself goes back to its pool at the end of Frame. The filter is left suspended,
// so a test that wants curves has to call UpdateResume first.
class ToneCurveFilter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tone.BindBufferPool(0, &curves), 0); }
  void TearDown() override {
    Drain(harness.Out(0));
    Drain(harness.Out(1));
  }

  /// Posts one frame of histograms spread over [first, last], with its host metadata.
  void Frame(const sToneCurveFrameControl& control, unsigned first = 10, unsigned last = 240,
             uint16_t hostVersion = kHostMetaVersion) {
    CBuffer* s = stats.Get(vrm::kNoWait);
    CBuffer* h = host.Get(vrm::kNoWait);
    CBuffer* m = metas.Get(vrm::kNoWait);
    // A fatal assertion returns from this helper only; the test that called it runs on.
    ASSERT_TRUE(s != nullptr && h != nullptr && m != nullptr);
    auto* histograms = s->Data<sRGBHistStats>();
    *histograms = {};
    // Both ends are included: the default 10 to 240 fills 231 bins, which makes 231000 counts in
    // each channel.
    for (unsigned i = first; i <= last; ++i) {
      histograms->red[i] = histograms->green[i] = histograms->blue[i] = 1000;
      histograms->fourth[i] = 1000;
    }
    // The pool hands the same two buffers out again and again. Without the clearing, a status word
    // or histogram from an earlier frame could pass for a new one.
    std::memset(h->Data(), 0, kHostBytes[0]);
    auto* header = h->Data<sCIspMetaDataShared>();
    header->version = hostVersion;
    header->sectionCount = kHostMetaSections;
    header->sectionOffset[kHostMetaGeometry] = kGeometryAt;
    // Only the offset announced in the header follows toneOffset. The parameters are always copied
    // to kToneAt, so a test can announce a bad offset without this helper writing out of bounds.
    header->sectionOffset[kHostMetaToneCurve] = toneOffset;
    std::memcpy(h->Data<uint8_t>() + kToneAt, &hostTone, sizeof hostTone);
    std::memcpy(m->Data(), &meta, sizeof meta);
    CBuffer* list[] = {s, h, m};
    ASSERT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(list, &control, sizeof control)), 0);
    // The copy has to come before the release, after which the buffer may be handed out again.
    std::memcpy(&lastHost, h->Data(), kHostBytes[0]);
    for (CBuffer* b : list) {
      b->Release();
    }
    // Counted up after the copy into the buffer, so a frameCount that a test sets is the number
    // its next frame carries.
    ++meta.frameCount;
  }
  // The status word lies 12 bytes into the tone section. It is looked up at kToneAt, so the result
  // means something only while toneOffset has its default value.
  uint32_t HostStatus() const {
    uint32_t status;
    std::memcpy(&status, lastHost + kToneAt + 12, sizeof status);
    return status;
  }
  // The histogram starts 8 bytes into the geometry section. The cast relies on lastHost being
  // aligned to 8 bytes.
  const sCIspHistMetaData& HostHistogram() const {
    return *reinterpret_cast<const sCIspHistMetaData*>(lastHost + kGeometryAt + 8);
  }
  /// The next curve message, whose buffer it releases.
  sToneCurveOutputMessage Curve(uint16_t* last = nullptr, uint32_t* payload = nullptr) {
    const vrm::vrmMsg message = harness.Take(0);
    sToneCurveOutputMessage out;
    std::memcpy(&out, message.buffers.payload, sizeof out);
    // A message without a buffer leaves last and payload as the caller set them, so callers start
    // them at 0. Both are read before the release, while the buffer still belongs to this message.
    if (CBuffer* b = message.BufferList()[0]) {
      if (last != nullptr) {
        *last = b->Data<sToneCurveMetaData>()->curve[256];
      }
      if (payload != nullptr) {
        *payload = b->Payload();
      }
      b->Release();
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse. The rig therefore exists before the
  // pools and outlives them, the pools outlive the filter, and the filter outlives the harness
  // that holds its pipes.
  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic stats{"Stats", nullptr, 2, 1, kStatsBytes, kAlignments};
  vrm::CBufferPoolStatic host{"Host", nullptr, 2, 1, kHostBytes, kAlignments};
  vrm::CBufferPoolStatic metas{"Meta", nullptr, 2, 1, kMetaBytes, kAlignments};
  // Tests compare the number of free buffers with this 3 to show that the filter kept none.
  vrm::CBufferPoolStatic curves{"Curves", nullptr, 3, 1, kCurveBytes, kAlignments};
  CToneCurve tone{"ToneCurve0", nullptr, kPriority};
  vrm::CFilterHarness harness{tone, 1, 2};
  sMetaData meta{};
  sCIspMetaDataSharedToneCurve hostTone{};
  // Where the header says the tone section begins; a test changes it to announce a section that
  // does not fit.
  uint32_t toneOffset = kToneAt;
  alignas(8) uint8_t lastHost[kHostBytes[0]] = {};
};

// Nothing has resumed the filter, and that alone makes the status 1: the frame does not ask for
// it, and the same request value of 0 gives status 0 once the filter runs.
TEST_F(ToneCurveFilter, SuspendedItComputesButPostsNothing) {
  Frame({.hostStatusRequest = 0, .sequence = 7});
  EXPECT_TRUE(Empty(harness.Out(0)));
  EXPECT_EQ(HostStatus(), 1u);
  EXPECT_FALSE(tone.Engine()->FirstFrame());  // the engine moved all the same
  EXPECT_EQ(curves.BufferInPoolGet(), 3u);
}

// The manual switch by command: the curve parameters set by hand are used, whatever the lux
// tables and the frame's gain would give.
TEST_F(ToneCurveFilter, ManualControlUsesTheParametersSetByHand) {
  ASSERT_EQ(tone.UpdateResume(true), 0);
  ASSERT_EQ(tone.CurveParamSet(20, 90, 200, 300, 100), 0);
  // Both passes use the same parameters and the same kind of frame, so only the switch can decide
  // whether the black level of 20 is used. Going from true to false also shows that the manual
  // values do not linger.
  for (const bool manual : {true, false}) {
    ASSERT_EQ(tone.ManualControlSet(manual), 0);
    // Taking the number from the filter keeps the frame from being dropped as stale.
    Frame({.forceUpdateA = 1, .sequence = tone.ExpectedSequence(), .lux = 100, .gain = 2048});
    int16_t p[5];
    // The values read here are not compared; the call is made for its wait, so that the engine is
    // looked at after the frame.
    ASSERT_EQ(tone.CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]), 0);  // the frame is done
    sCIspMetaDataSharedToneCurve used{};
    tone.Engine()->GetHostMetaData(&used);
    EXPECT_EQ(used.blackLevel == 20, manual) << "manual " << manual;
    irisk::Drain(harness.Out(0));
  }
}

TEST_F(ToneCurveFilter, CurvesFollowTheControllersSequence) {
  ASSERT_EQ(tone.UpdateResume(true), 0);
  // The first curve should carry this number as its frameNumber.
  meta.frameCount = 40;
  Frame({.sequence = 7});
  uint16_t last = 0;
  uint32_t payload = 0;
  const sToneCurveOutputMessage first = Curve(&last, &payload);
  // A curve carries the number after the one its frame came with: 7 gives 8, and the frame
  // numbered 8 further down gives 9.
  EXPECT_EQ(first.sequence, 8);
  EXPECT_EQ(first.one, 1u);
  EXPECT_EQ(first.kind, 0x101u);
  EXPECT_EQ(first.frameNumber, 40u);
  EXPECT_EQ(last, 0xFFFF);
  // The curve has 257 entries, the last at index 256, of two bytes each: 257 x 2 = 514.
  EXPECT_EQ(payload, 514u);
  EXPECT_EQ(HostStatus(), 0u);

  Frame({.sequence = 7}, 10, 120);  // a stale number: no curve, however the scene moved
  EXPECT_TRUE(Empty(harness.Out(0)));
  Frame({.sequence = 8}, 10, 120);
  EXPECT_EQ(Curve().sequence, 9);
  // The number 1 is stale here, yet the host still gets the status it asked for: answering the
  // host does not depend on a curve going out.
  Frame({.hostStatusRequest = 1, .sequence = 1}, 10, 120);
  EXPECT_EQ(HostStatus(), 1u);
  const uint16_t expected = tone.ExpectedSequence();
  // The number is the expected one and the histogram has moved, so only the hold can keep the
  // curve back. The empty pipe also covers the frame before this one, whose number was stale. As
  // no curve went out, the expected number stays where it was.
  Frame({.hold = 1, .sequence = expected}, 100, 250);  // held: no new curve
  EXPECT_TRUE(Empty(harness.Out(0)));
  EXPECT_EQ(tone.ExpectedSequence(), expected);
}

TEST_F(ToneCurveFilter, FixedModesTakeTheHostsParametersOrTheDefaults) {
  ASSERT_EQ(tone.UpdateResume(true), 0);
  // The host section holds the same five values in both cases, so the version in the header alone
  // decides whether they are read: 25 gives a black level of 4, 26 gives 10.
  struct {
    uint16_t version;
    int16_t expected[5];
  } const kCases[] = {
      {25, {4, 80, 128, 260, 64}},    // a layout without the host's parameters
      {26, {10, 90, 200, 300, 100}},  // the host's
  };
  // Set in the order in which CurveParamGet returns them, which is also the order of the expected
  // arrays.
  hostTone.blackLevel = 10;
  hostTone.whiteWeight = 90;
  hostTone.linearityWhite = 200;
  hostTone.maxAdjustment = 300;
  hostTone.linearityBlack = 100;
  for (const auto& c : kCases) {
    Frame({.toneMode = 5, .sequence = tone.ExpectedSequence()}, 10, 240, c.version);
    int16_t p[5];
    ASSERT_EQ(tone.CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]), 0);
    for (unsigned i = 0; i < 5; ++i) {
      EXPECT_EQ(p[i], c.expected[i]) << c.version << " " << i;
    }
    // Gives the curve buffers back to their pool of three before the next frame.
    irisk::Drain(harness.Out(0));
  }
  // Parameters the host set by command are kept.
  ASSERT_EQ(tone.CurveParamSet(1, 2, 3, 300, 5), 0);
  // The host section still offers its own values under the current version. p[0] tells the three
  // sources apart: 1 was set by command, 10 is the host's and 4 is the default. The 300 in p[3]
  // rules out only the default of 260.
  Frame({.toneMode = 6, .sequence = tone.ExpectedSequence()});
  int16_t p[5];
  ASSERT_EQ(tone.CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]), 0);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 300);
}

TEST_F(ToneCurveFilter, HistogramReachesTheHostWhenEnabled) {
  // The filter is still suspended in this test, so the histogram output does not depend on curves
  // being posted.
  Frame({});
  EXPECT_EQ(HostHistogram().tag & 0xFF, 0u);
  ASSERT_EQ(tone.HistogramOutputEnable(true), 0);
  Frame({}, 20, 30);
  EXPECT_EQ(HostHistogram().tag, kCIspHistMetaDataTag);
  EXPECT_EQ(HostHistogram().red[25], 1000u);
  // Red, green and blue add up to 3 x 1000 = 3000; the fourth channel, filled with 1000 as well,
  // is not part of the sum. Bin 31 lies just past the filled range of 20 to 30 and stays 0.
  EXPECT_EQ(HostHistogram().sum[25], 3000u);
  EXPECT_EQ(HostHistogram().sum[31], 0u);
}

TEST_F(ToneCurveFilter, HostSectionPastTheBufferIsLeftAlone) {
  // Only 8 bytes are left from this offset, while the status word would lie at offset 12, which is
  // 4 bytes past the end. The two words read below are exactly those last 8 bytes, zero before the
  // frame was posted.
  toneOffset = kHostBytes[0] - 8;  // the section would run past the buffer
  Frame({.hostStatusRequest = 1});
  uint32_t words[2];
  std::memcpy(words, lastHost + toneOffset, sizeof words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
}

TEST_F(ToneCurveFilter, HdrResultsGoToTheExposureFilter) {
  meta.pdaf.hdrRatioFlag = 1;
  // The frame control's tag is compared with this counter. Frame does not change it, so both
  // frames below carry 3 and only the tag differs.
  meta.pdaf.hdrFrameCounter = 3;
  meta.ae.hdrRatio = 512;
  meta.ae.frameRect[2] = 100;
  meta.ae.frameRect[3] = 100;
  // The forced ratio is 768 and the frame's own is 512, so the result shows which of the two was
  // used.
  ASSERT_EQ(tone.PropertyWrite(kHdrPropertyForce, 3 * 256, vrm::kForever), 0);
  Frame({.hdrFrameTag = 2});  // another frame's tag: nothing
  EXPECT_TRUE(Empty(harness.Out(1)));
  // Written again, so that the second half does not depend on whether the refused frame used the
  // first write up.
  ASSERT_EQ(tone.PropertyWrite(kHdrPropertyForce, 3 * 256, vrm::kForever), 0);
  Frame({.hdrFrameTag = 3});
  const vrm::vrmMsg message = harness.Take(1);
  sAEHDRExposureOutputMeta result;
  std::memcpy(&result, message.buffers.payload, sizeof result);
  EXPECT_EQ(result.kind, 1u);
  EXPECT_EQ(result.value, 768);
  EXPECT_EQ(result.changed, 1);
  uint32_t ratio = 0;
  ASSERT_EQ(tone.PropertyRead(kHdrPropertyCurrentRatio, &ratio), 0);
  EXPECT_EQ(ratio, 768u);
}

TEST_F(ToneCurveFilter, CommandsOutsideTheTableAreRefused) {
  tone.ShowCmdSendWarnMsg(false);
  const sFilterCommand<sNoArguments> record{.applyNow = 1};
  // Command number 14 is not one this filter accepts. The record itself is well formed, so the
  // number is what gets it refused.
  vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(14, &record, sizeof record, 0);
  EXPECT_EQ(tone.Cmd(&command, vrm::kForever), -1);
  // A frequency of 0 is accepted but reads back as 1.
  EXPECT_EQ(tone.ProcessFreqSet(0, true), 0);
  EXPECT_EQ(tone.ProcessFrequency(), 1);
  // A table that claims 9 entries is refused. The next one has two points, 0 to 20 and 100 to 40,
  // and is read back to show that it was stored.
  sToneCurveLuxAdapationTable table{9, {}, {}};
  EXPECT_EQ(tone.LuxAdaptationTableSet(TONE_CURVE_PARAM_WHITEWEIGHT, &table, nullptr), -1);
  table = {2, {0, 100}, {20, 40}};
  EXPECT_EQ(tone.LuxAdaptationTableSet(TONE_CURVE_PARAM_WHITEWEIGHT, &table, nullptr), 0);
  sToneCurveLuxAdapationTable back{};
  EXPECT_EQ(tone.LuxAdaptationTableGet(TONE_CURVE_PARAM_WHITEWEIGHT, &back, nullptr), 0);
  EXPECT_EQ(back.value[1], 40);
  EXPECT_EQ(tone.LuxScaleSet(kLuxScaleLinear), 0);
  // Starts at the other scale, so the check passes only if LuxScaleGet wrote to it.
  eLuxScale scale = kLuxScaleLog2;
  EXPECT_EQ(tone.LuxScaleGet(&scale), 0);
  EXPECT_EQ(scale, kLuxScaleLinear);
}

// --- local tone mapping ---

class LtmFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    ltm.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(ltm.BindBufferPool(0, &records), 0);
  }
  // Posts to input 1 a list whose first slot is empty and whose second holds the metadata. That is
  // enough for the filter to send a record.
  void Frame() {
    CBuffer* m = metas.Get(vrm::kNoWait);
    ASSERT_NE(m, nullptr);
    std::memcpy(m->Data(), &meta, sizeof meta);
    CBuffer* list[] = {nullptr, m};
    ASSERT_EQ(harness.Post(1, vrm::vrmMsg::Buffers(list)), 0);
    m->Release();
    ++meta.frameCount;
  }
  // Qualified because the class's own Drain() hides the free function of that name.
  void TearDown() override { irisk::Drain(harness.Out(0)); }
  /// How many buffers came out; each is released.
  int Drain() {
    int n = 0;
    vrm::vrmMsg message;
    while (harness.Out(0).Pend(&message, vrm::kNoWait) == 0) {
      CBuffer* b = message.BufferList()[0];
      // These are EXPECT checks, so a failure does not skip the release below. The fatal ASSERT
      // kind could not be used in a function that returns a value.
      EXPECT_EQ(b->Payload(), b->Size());
      EXPECT_EQ(b->Data<sLTMMetaDataBuffer>()->sendStatus, 0u);
      b->Release();
      ++n;
    }
    return n;
  }

  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic metas{"Meta", nullptr, 2, 1, kMetaBytes, kAlignments};
  vrm::CBufferPoolStatic records{"ltmPool", nullptr, 3, 1, kLtmBytes, kAlignments};
  CLTMWexa ltm{"LTM0", nullptr, CLTMWexa::kPriority};
  vrm::CFilterHarness harness{ltm, 2, 1};
  sMetaData meta{};
};

TEST_F(LtmFilter, EachFrameGivesOneRecordUntilSuspended) {
  // Unlike the tone-curve filter, this one runs without being resumed first.
  Frame();
  Frame();
  EXPECT_EQ(Drain(), 2);
  ASSERT_EQ(ltm.UpdateSuspend(true), 0);
  Frame();
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(records.BufferInPoolGet(), 3u);
  ASSERT_EQ(ltm.UpdateResume(true), 0);
  Frame();
  EXPECT_EQ(Drain(), 1);
}

TEST_F(LtmFilter, AFrameWithoutMetadataGivesNoRecord) {
  CBuffer* list[] = {nullptr, nullptr};
  ASSERT_EQ(harness.Post(1, vrm::vrmMsg::Buffers(list)), 0);
  EXPECT_EQ(Drain(), 0);
  EXPECT_EQ(records.BufferInPoolGet(), 3u);
}

TEST_F(LtmFilter, GridWarpWriteIsAnsweredAfterTheNextBuffer) {
  ASSERT_EQ(ltm.UpdateSuspend(true), 0);
  // The reply waits for a frame, which this test sends only after its wait has run out.
  EXPECT_EQ(ltm.PropertyWrite(kLtmPropertyGridWarp, 1, 5), -1);
  // The -1 above means only that the wait ended. The write itself took effect: the engine has grid
  // warp on and the reply is still owed.
  EXPECT_TRUE(ltm.OneShotPending());
  EXPECT_TRUE(ltm.Engine()->GridWarpEnable());
  Frame();
  EXPECT_FALSE(ltm.OneShotPending());
  EXPECT_EQ(Drain(), 1);  // suspended, but the one-shot buffer goes out
  // The one-shot lets a single buffer through; the suspension then holds again.
  Frame();
  EXPECT_EQ(Drain(), 0);
}

// A stream whose frames stop reaching the filter does not keep the sender of a grid-warp write
// waiting for ever: two seconds on, the write is answered with failure, and the next one waits for
// its frame again.
TEST_F(LtmFilter, AGridWarpWriteThatNoBufferAnswersFailsAfterTwoSeconds) {
  // The wait of 1900 ends just before the two-second limit, so the reply is still pending
  // afterwards. With the delay of 200 the total is 2100, past the limit.
  EXPECT_EQ(ltm.PropertyWrite(kLtmPropertyGridWarp, 1, 1900), -1);
  EXPECT_TRUE(ltm.OneShotPending());
  vrm::os::TaskDelay(200);
  EXPECT_FALSE(ltm.OneShotPending());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no LTM buffer went out"), std::string::npos);
  // A new request starts a new limit, and this time a frame arrives in time to answer it.
  EXPECT_EQ(ltm.PropertyWrite(kLtmPropertyGridWarp, 0, 5), -1);
  EXPECT_TRUE(ltm.OneShotPending());
  Frame();
  EXPECT_FALSE(ltm.OneShotPending());
  EXPECT_EQ(Drain(), 1);
  // The bound that the frame beat runs out with nothing to answer.
  vrm::os::TaskDelay(2100);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("no LTM buffer"), std::string::npos);
}

// Only the node's first ten entries are read; of them, the faces become records.
TEST_F(LtmFilter, FacesOfTheNewestRecordReachTheDriverAsAtMostTenRecords) {
  // The service is not handed to the filter, which finds it by itself, so it has to exist and hold
  // the node before the frame is posted.
  CROIService roi("ROI", nullptr, 35, 5);
  _sROIInfoNode node;
  std::memset(&node, 0, sizeof node);
  node.channel = node.ownerChannel = 0;
  node.timeStamp = 100;
  node.itemCount = 13;
  // Twelve faces and one entry that is none; 3 and 5 are the largest, of equal area.
  for (uint32_t j = 0; j < 13; ++j) {
    _sROIItem& item = node.items[j];
    item.isFace = j == 1 ? 0 : 1;
    item.id = 100 + j;
    item.score = 2.9f;
    item.rect = {0.1f, 0.1f, 0.1f, 0.1f};
  }
  // Two equal areas test the tie: the earlier entry wins, so largest is record 2 (entry 3) and not
  // record 4 (entry 5).
  node.items[3].rect = node.items[5].rect = {0.2f, 0.2f, 0.5f, 0.4f};
  ASSERT_EQ(roi.AddROI(ROI_INDEX_FD, &node), 0);
  Frame();
  EXPECT_EQ(Drain(), 1);
  const sCIspFDProcDescr& d = ltm.FaceDescriptor();
  // Entries 0 to 9 are read and entry 1 is no face, which leaves 9. Identifiers run 100, 102, 103
  // and so on up to 109 in record 8, and the tenth record stays zero.
  EXPECT_EQ(d.faceCount, 9);
  EXPECT_EQ(d.largest, 2);  // entry 3 is the third record, the gap at entry 1 not counted
  EXPECT_EQ(d.nodeStamp[0], 100u);
  EXPECT_EQ(ltm.Face(0).identifier, 100u);
  EXPECT_EQ(ltm.Face(1).identifier, 102u);
  EXPECT_EQ(ltm.Face(8).identifier, 109u);  // entries 10-12 are not read
  EXPECT_EQ(ltm.Face(9).identifier, 0u);
  EXPECT_EQ(ltm.Face(2).attribute, 2u);
  EXPECT_EQ(ltm.Engine()->FaceData().descriptor[kFdDescriptorCountOffset], 9);
}

// There is no harness here, so the filter has neither pipes nor a pool. The wait has no limit: if
// the reply were deferred to a buffer, this test would hang.
TEST(LtmFilterAlone, GridWarpWriteWithoutAnOutputIsAnsweredAtOnce) {
  vrm::CNativeRig rig;
  CLTMWexa ltm{"LTM1", nullptr, CLTMWexa::kPriority};
  EXPECT_EQ(ltm.PropertyWrite(kLtmPropertyGridWarp, 1, vrm::kForever), 0);
  EXPECT_FALSE(ltm.OneShotPending());
}

TEST_F(LtmFilter, DriverSelectionKeepsAUsableDriver) {
  CLTMDrv* before = ltm.Engine();
  uint32_t selector = 0;
  ASSERT_EQ(ltm.PropertyRead(kLtmPropertyDriver, &selector), 0);
  EXPECT_EQ(selector, 1u);
  // Selector 0 is refused, and the engine pointer must stay the same; the frame that follows shows
  // that the driver still works.
  EXPECT_EQ(ltm.PropertyWrite(kLtmPropertyDriver, 0, vrm::kForever), -1);
  EXPECT_EQ(ltm.Engine(), before);
  Frame();
  EXPECT_EQ(Drain(), 1);
}

TEST_F(LtmFilter, CommandsReachTheDriver) {
  // Read once and used for the whole table, so the cases rely on no command replacing the driver.
  CLTMDrv* d = ltm.Engine();
  // The cases run in order on one filter and build on each other: the N shots are asked for while
  // the first case's suspension holds, resume ends it, and start undoes stop. Keep the order when
  // adding a case.
  struct {
    const char* what;
    int (*send)(CLTM&);
    bool (*check)(const CLTM&, const CLTMDrv&);
  } const kCases[] = {
      {"update suspend", [](CLTM& f) { return f.ltmUpdateSuspend(); },
       [](const CLTM&, const CLTMDrv& e) { return e.UpdateSuspended(); }},
      {"N shots while suspended", [](CLTM& f) { return f.ltmNShotUpdate(3); },
       [](const CLTM&, const CLTMDrv& e) { return e.NShotCount() == 3; }},
      {"update resume", [](CLTM& f) { return f.ltmUpdateResume(); },
       [](const CLTM&, const CLTMDrv& e) { return !e.UpdateSuspended(); }},
      {"update stop", [](CLTM& f) { return f.ltmUpdateStop(); },
       [](const CLTM&, const CLTMDrv& e) { return !e.UpdateStarted(); }},
      {"update start", [](CLTM& f) { return f.ltmUpdateStart(); },
       [](const CLTM&, const CLTMDrv& e) { return e.UpdateStarted(); }},
      {"HLG", [](CLTM& f) { return f.EnableHLGGammaCurve(true); },
       [](const CLTM&, const CLTMDrv& e) { return e.HlgGammaEnable(); }},
      {"RGB tone curve", [](CLTM& f) { return f.EnableRGBToneCurve(true); },
       [](const CLTM& f, const CLTMDrv& e) {
         // The switch is kept in the filter and in the driver, and both have to change.
         return f.RgbToneCurveEnabled() && e.genRGBToneCurve;
       }},
      {"RGB tone curve start", [](CLTM& f) { return f.StartRGBToneCurve(); },
       [](const CLTM&, const CLTMDrv& e) { return e.rgbToneCurveState == 1; }},
      {"master/slave", [](CLTM& f) { return f.MSControlEnable(true); },
       [](const CLTM& f, const CLTMDrv&) { return f.MSControl(); }},
      {"RGB tone curve stop", [](CLTM& f) { return f.StopRGBToneCurve(); },
       [](const CLTM&, const CLTMDrv& e) { return e.rgbToneCurveState == 0; }},
      {"parameters of a 12 MP frame", [](CLTM& f) { return f.ParamsReset(4032, 3024); },
       [](const CLTM&, const CLTMDrv& e) {
         // The cast is valid only while the selected driver is a CLTMDrvLTM52.
         const auto& grid = static_cast<const CLTMDrvLTM52&>(e).BlockGrid();
         // The expected grid comes from the same function, so this shows that the frame size
         // reaches the driver, not that the grid's numbers are right.
         const sLtmBlockGrid expected = CLTMComputeLTM52::GetLTMBlockSize(4032, 3024, 0, 0);
         return std::memcmp(&grid, &expected, sizeof grid) == 0 && !e.GridWarpEnable();
       }},
      {"set-up", [](CLTM& f) { return f.InitParamsSet(4032, 3024, kLTMModeDefault); },
       [](const CLTM&, const CLTMDrv& e) { return !e.GridWarpEnable(); }},
      {"mode", [](CLTM& f) { return f.ModeSet(kLTMModeDefault); },
       [](const CLTM&, const CLTMDrv&) { return true; }},
      {"configuration",
       [](CLTM& f) {
         const sLTMConfigureParams params{1, 2};
         return f.ParamsConfigure(&params);
       },
       [](const CLTM&, const CLTMDrv&) { return true; }},
      {"tear-down", [](CLTM& f) { return f.DeInit(); },
       [](const CLTM&, const CLTMDrv&) { return true; }},
  };
  // Where a check just returns true, the case shows only that the command is accepted with 0.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.send(ltm), 0) << c.what;
    EXPECT_TRUE(c.check(ltm, *d)) << c.what;
  }
  EXPECT_EQ(ltm.FilterStrengthSet(100, true), 0);
  uint32_t strength = 0;
  ASSERT_EQ(ltm.FilterStrengthGet(&strength), 0);
  EXPECT_EQ(strength, 100u);
  // The tone-curve filter takes a process frequency; this one refuses it.
  EXPECT_EQ(ltm.ProcessFreqSet(2, true), -1);
  // The RGB tone curve was switched on by the table, and it is off after the reset.
  ASSERT_EQ(ltm.Reset(true), 0);
  EXPECT_FALSE(ltm.RgbToneCurveEnabled());
}

}  // namespace
}  // namespace irisk
