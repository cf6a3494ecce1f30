// The focus filter on its own task: its command set as tables of cases, refusals of unknown codes
// and of channels outside its range, the partner rules, frames through the lens handshake, and a
// deferred focus-and-suspend that a stop answers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/lens_calibration_command.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "vrm/buffers/CBuffer.h"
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
constexpr uint64_t kChannels = 6;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kOutputSizes[] = {CAFBase::kOutputPayload};
constexpr uint64_t kHostSizes[] = {8192};
constexpr uint64_t kPdafSizes[] = {sizeof(CPDAFResult)};
constexpr uint32_t kHostFocusAt = 256;  // where the host block keeps its focus section

using vrm::CSender;

class FocusFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    // Only the frame's own input: each of its arrivals is a frame.
    ASSERT_EQ(filter_.BindInput(0, 0, 1, nullptr), 0);
    ASSERT_EQ(filter_.BindBufferPool(0, 0, 0, &outputs_), 0);
    ASSERT_EQ(filter_.Start(), 0);
    ASSERT_EQ(filter_.ChannelStart(0), 0);
  }
  void TearDown() override {
    filter_.ChannelStop(0);
    filter_.Stop();
    EXPECT_EQ(outputs_.BufferInPoolGet(), 8u);
  }

  /// One frame on channel 0 whose focus sub-record echoes `counter`; returns the result. With
  /// `host`, the frame's host block goes with it and is copied back there.
  sAFMetaData Frame(uint16_t counter, uint8_t moving = 0, uint8_t* host = nullptr) {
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
    meta->af.counter = counter;
    meta->af.focusMovingOld = moving;
    CBuffer* h = host != nullptr ? hosts_.Get(vrm::kNoWait) : nullptr;
    if (h != nullptr) {
      std::memcpy(h->Data(), host, kHostSizes[0]);
    }
    CBuffer* list[] = {s, m, h};
    EXPECT_EQ(harness_.Post(0, 0, 0, vrm::vrmMsg::Buffers({list, h != nullptr ? 3u : 2u})), 0);
    s->Release();
    m->Release();
    const sAFMetaData result = Take(0);
    if (h != nullptr) {
      std::memcpy(host, h->Data(), kHostSizes[0]);
      h->Release();
    }
    return result;
  }
  /// A phase-detection result, kept by the filter for the next frame.
  void Pdaf(uint32_t status, uint16_t lens, float target, uint8_t roiCode) {
    CBuffer* b = pdafs_.Get(vrm::kNoWait);
    ASSERT_NE(b, nullptr);
    auto* r = b->Data<CPDAFResult>();
    std::memset(static_cast<void*>(r), 0, sizeof(CPDAFResult));
    r->status = status;
    r->focusPos = lens;
    r->targetPosition = target;
    r->secondPercent = 321;
    r->reserved1[1] = roiCode;
    CBuffer* list[] = {b};
    EXPECT_EQ(harness_.Post(0, 0, 2, vrm::vrmMsg::Buffers(list)), 0);
    b->Release();
  }
  sAFMetaData Take(unsigned output) {
    const vrm::vrmMsg message = harness_.Take(0, 0, output);
    sAFMetaData record{};
    if (message.BufferList().empty() || message.BufferList()[0] == nullptr) {
      ADD_FAILURE() << "no result on output " << output;
      return record;
    }
    CBuffer* out = message.BufferList()[0];
    std::memcpy(&record, out->Data(), sizeof record);
    out->Release();
    return record;
  }
  uint32_t Property(uint64_t channel, uint32_t id) {
    uint32_t value = 0xABCD;
    EXPECT_EQ(filter_.PropertyRead(channel, id, &value), 0);
    return value;
  }

  vrm::CNativeRig rig_;
  test::FocusStats block_;
  uint32_t frame_ = 0;
  vrm::CBufferPoolStatic stats_{"AFStats", nullptr, 4, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"AFMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic outputs_{"AFOut", nullptr, 8, 1, kOutputSizes, kAlignments};
  vrm::CBufferPoolStatic hosts_{"AFHost", nullptr, 2, 1, kHostSizes, kAlignments};
  vrm::CBufferPoolStatic pdafs_{"AFPdaf", nullptr, 2, 1, kPdafSizes, kAlignments};
  // Empty until a test feeds it: every lookup fails, as with no motion service.
  CMotionService motion_{"motion", nullptr, 64, 4};
  CAFOrvak filter_{"FlowAFDualPrime", nullptr, kPriority, 0, kChannels};
  vrm::CMultiFilterHarness<CAFOrvak> harness_{filter_, {kChannels, 1, 4, kChannels, 1, 2}};
};

TEST_F(FocusFilter, SettersAndGettersRoundTrip) {
  const uint8_t weights[kAFWindows] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t back[kAFWindows] = {};
  ASSERT_EQ(filter_.WindowWeightSet(1, weights, true), 0);
  ASSERT_EQ(filter_.WindowWeightGet(1, back), 0);
  EXPECT_EQ(std::memcmp(weights, back, sizeof back), 0);

  const sAFEarlyOutParams early{{1, 0, 3, 40}};
  sAFEarlyOutParams earlyBack{};
  ASSERT_EQ(filter_.EarlyOutParamSet(1, &early, true), 0);
  ASSERT_EQ(filter_.EarlyOutParamGet(1, &earlyBack), 0);
  EXPECT_EQ(std::memcmp(&early, &earlyBack, sizeof early), 0);

  const sAFNewCBAFSearchParams search{1, 0, 1, 1, 0};
  sAFNewCBAFSearchParams searchBack{};
  ASSERT_EQ(filter_.NewCBAFSearchParamsSet(0, &search, true), 0);
  ASSERT_EQ(filter_.NewCBAFSearchParamsGet(0, &searchBack), 0);
  EXPECT_EQ(std::memcmp(&search, &searchBack, sizeof search), 0);

  const sAFFocusRangeRestrictionModeParams range{2};
  sAFFocusRangeRestrictionModeParams rangeBack{};
  ASSERT_EQ(filter_.FocusRangeRestrictionModeSet(0, &range, true), 0);
  ASSERT_EQ(filter_.FocusRangeRestrictionModeGet(0, &rangeBack), 0);
  EXPECT_EQ(rangeBack.mode, 2);

  uint16_t mode = 0;
  ASSERT_EQ(filter_.FocusModeSet(2, 3, true), 0);
  ASSERT_EQ(filter_.FocusModeGet(2, &mode, true), 0);
  EXPECT_EQ(mode, 3);

  sCIspCmdOrvakChAFMatrixModeConfigSet record{};
  const uint16_t matrix[5] = {60, 3, 50, 18, 40};
  std::memcpy(record.values, matrix, sizeof matrix);
  ASSERT_EQ(filter_.MatrixModeConfigSet(2, &record, true), 0);
  sCIspCmdOrvakChAFMatrixModeConfigGet recordBack{};
  ASSERT_EQ(filter_.MatrixModeConfigGet(2, &recordBack, true), 0);
  EXPECT_EQ(std::memcmp(record.values, recordBack.values, sizeof matrix), 0);

  // The search positions: a list while idle is taken, one of 257 is refused.
  uint8_t positions[257] = {};
  for (unsigned i = 0; i < 257; ++i) {
    positions[i] = static_cast<uint8_t>(i);
  }
  sAFSearchPos list{positions, 9};
  ASSERT_EQ(filter_.SearchPositionSet(0, &list, true), 0);
  uint8_t got[256] = {};
  sAFSearchPos out{got, 0};
  ASSERT_EQ(filter_.SearchPositionGet(0, &out), 0);
  EXPECT_EQ(out.count, 9);
  EXPECT_EQ(got[8], 8);
  sAFSearchPos tooMany{positions, 257};
  EXPECT_EQ(filter_.SearchPositionSet(0, &tooMany, true), -1);
  ASSERT_EQ(filter_.SearchPositionGet(0, &out), 0);
  EXPECT_EQ(out.count, 9);
}

TEST_F(FocusFilter, PropertiesAsTheTableGivesThem) {
  const struct {
    uint32_t id;
    uint32_t written;
    uint32_t read;  // what a read gives after the write
  } cases[] = {
      {1794, 7, 7},              // peak-tracking speed
      {1805, 4, 4},              // phase-detection step argument
      {1806, 30, 30},            // abort distance
      {1816, 5, 1},              // one-shot deferral, a flag
      {1817, 1, 1},              // keep continuous focus
      {1831, 9, 1},              // a stored flag
      {1835, 1, 1},              // multi-camera focus
      {1843, 0, 0},              // report busy
      {1844, 1, 1},              // record the focus region
      {1849, 1, 1},              // NST
      {1857, 1, 1},              // focus-now hints
      {1858, 2, 2},              // range restriction
      {1859, 1, 1},              // NSE
      {1864, 1, 1},              // BE
      {1865, 1, 1},              // hint profile
      {1866, 1, 1},              // low-light search
      {1869, 0x20005, 0x20005},  // debug word
      {1888, 1, 1},              // zarvo
  };
  for (const auto& c : cases) {
    ASSERT_EQ(filter_.PropertyWrite(1, c.id, c.written, vrm::kForever), 0) << c.id;
    EXPECT_EQ(Property(1, c.id), c.read) << c.id;
  }
  // Unknown properties change nothing and leave a read's value alone.
  ASSERT_EQ(filter_.PropertyWrite(1, 4242, 1, vrm::kForever), 0);
  EXPECT_EQ(Property(1, 4242), 0u);

  // The debug word: bit 16 is no flag, bit 17 is flag 17.
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0x10000, vrm::kForever), 0);
  EXPECT_EQ(filter_.debugFlag[16], 0);
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0x20000, vrm::kForever), 0);
  EXPECT_EQ(filter_.debugFlag[17], 1);
  // Behaviour 0 makes the cameras independent, 1 links them.
  ASSERT_EQ(filter_.PropertyWrite(0, 1842, 0, vrm::kForever), 0);
  EXPECT_EQ(Property(0, 1848), 1u);
  ASSERT_EQ(filter_.PropertyWrite(0, 1842, 1, vrm::kForever), 0);
  EXPECT_EQ(Property(0, 1848), 0u);
  // The continuous-focus modes.
  for (uint32_t m = 0; m <= 3; ++m) {
    ASSERT_EQ(filter_.PropertyWrite(0, 1793, m, vrm::kForever), 0);
    EXPECT_EQ(Property(0, 1793), m == 0 ? 0u : 1u);
    EXPECT_EQ(filter_.State(0)->cafKind, m == 0 ? 0 : m - 1);
  }
  // A reset of one channel turns the filter-wide settings off for all.
  ASSERT_EQ(filter_.Reset(1, true), 0);
  EXPECT_EQ(Property(0, 1888), 0u);
  EXPECT_EQ(Property(0, 1849), 0u);
}

TEST_F(FocusFilter, UnknownCodesAndChannelsOutsideTheRangeAreRefused) {
  uint32_t value = 5;
  EXPECT_EQ(filter_.PropertyRead(kChannels, 1794, &value), -1);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(filter_.FocusModeSet(99, 1, true), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("outside 0..5"), std::string::npos);
  // Codes above 44 run nothing.
  for (const int32_t code : {45, 0x7FFF}) {
    const sChannelCommand<sNoArguments> record{.channel = 0, .applyNow = 1};
    vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(code, &record, sizeof record);
    EXPECT_EQ(filter_.Cmd(&command, vrm::kForever), -1) << code;
  }
  // Command 27 is taken and changes nothing.
  const uint32_t speed = Property(0, 1794);
  EXPECT_EQ(filter_.PeakTrackingEnable(0, true, true), 0);
  EXPECT_EQ(filter_.PeakTrackingEnable(0, false, true), 0);
  EXPECT_EQ(Property(0, 1794), speed);
  EXPECT_FALSE(filter_.State(0)->engine->IsPeakTrackingFocusInProcess());
}

TEST_F(FocusFilter, PartnerRules) {
  // A focus hint on channel 0 also asks channel 1 under the linked behaviour.
  ASSERT_EQ(filter_.FocusHint(0), 0);
  EXPECT_EQ(filter_.State(0)->focusRequest, 1);
  EXPECT_EQ(filter_.State(1)->focusRequest, 1);
  filter_.State(0)->focusRequest = filter_.State(1)->focusRequest = 0;
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamIndependent), 0);
  ASSERT_EQ(filter_.FocusHint(0), 0);
  EXPECT_EQ(filter_.State(0)->focusRequest, 1);
  EXPECT_EQ(filter_.State(1)->focusRequest, 0);

  // A focus now on channel 2 goes to its partner, channel 0, as well.
  ASSERT_EQ(filter_.FocusMultiCamBehaviorSet(0, kCAFMultiCamLinked), 0);
  sCIspCmdOrvakChAFFocusNow now{};
  now.requestId = 77;
  now.mode = 2;
  ASSERT_EQ(filter_.FocusNow(2, &now), 0);
  EXPECT_EQ(filter_.State(2)->focusNowId, 77u);
  EXPECT_EQ(filter_.State(0)->focusNowId, 77u);
  EXPECT_EQ(filter_.State(0)->focusNowRecord.mode, 2);
  EXPECT_EQ(filter_.State(0)->focusNowPending, 1u);
  EXPECT_EQ(filter_.State(1)->focusNowId, 0xDEADBEEFu);

  // The speed table reaches the engine as a copy.
  sFocusPeakTrackingSpeedTable table{};
  table.pairs[0][0] = 4;
  table.pairs[0][1] = 6;
  ASSERT_EQ(filter_.FocusPeakTrackingSpeedTableSet(0, &table), 0);
  table.pairs[0][0] = 99;
  EXPECT_EQ(filter_.State(0)->engine->speedTable->pairs[0][0], 4u);
}

TEST_F(FocusFilter, TheMethodStepsOnlyWhenTheLensHasCarriedOutTheRequest) {
  _AF_Stat_Elem_Wexa record{};
  for (unsigned w = 0; w < 9; ++w) {
    block_.Window(w, 64, 64, record);
  }
  // The lens echoes each counter: the step runs every frame, a method or none. With none, the
  // request asks the lens to hold, so that it hands the counter back without moving.
  sAFMetaData r = Frame(0);
  EXPECT_EQ(r.counter, 1);
  EXPECT_EQ(r.updateFlag, 1);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.hold, 1);

  ASSERT_EQ(filter_.OneShot(0, true), 0);
  ASSERT_TRUE(filter_.State(0)->engine->IsOneShotFocusInProcess());
  r = Frame(1);
  EXPECT_EQ(r.counter, 2);
  EXPECT_EQ(r.updateFlag, 1);
  // A step of the one-shot asks for a move to the position it reports.
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.hold, 0);
  EXPECT_EQ(r.targetPosition, r.afLensPosition);
  // The lens has not echoed the new counter: no step, no status, and the lens is held.
  r = Frame(1);
  EXPECT_EQ(r.counter, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.hold, 1);
  EXPECT_EQ(r.updateFlag, 0);
  // A moving lens holds the step too.
  r = Frame(2, 1);
  EXPECT_EQ(r.counter, 2);
  r = Frame(2);
  EXPECT_EQ(r.counter, 3);
  // Updates suspended: the one-shot steps but the counter stays.
  ASSERT_EQ(filter_.UpdateSuspend(0, true), 0);
  r = Frame(0);
  EXPECT_EQ(r.counter, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.updateFlag, 1);
  ASSERT_EQ(filter_.UpdateResume(0, true), 0);
  // Both outputs carry the result.
  r = Frame(3);
  EXPECT_EQ(r.counter, 4);
  // Output 1 has every result too, in order.
  for (const uint16_t expected : {1, 2, 2, 2, 3, 3}) {
    EXPECT_EQ(Take(1).counter, expected);
  }
  EXPECT_EQ(Take(1).counter, 4);
}

TEST_F(FocusFilter, TheFrameDebugLineGivesTheLensServicesPosition) {
  ASSERT_EQ(filter_.AllocateAFHistoryBuffers(0, 1, true), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0x5, vrm::kForever), 0);  // debug flags 0 and 2
  const auto line = [&] {
    const std::string log = vrm::CNativeRig::LogTake();
    const size_t at = log.find("LCPOS=");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  vrm::CNativeRig::LogTake();
  Frame(0);
  Take(1);
  EXPECT_EQ(line(), "LCPOS=[0] (VLD=0)") << "no lens service";
  CLensService lens{"lens", nullptr, 64, 4};
  _sLenPositionZ z{};
  z.start = z.target = 77;
  z.valid = 1;
  ASSERT_EQ(lens.AddLenZPos(&z, 0), 0);
  Frame(1);
  Take(1);
  EXPECT_EQ(line(), "LCPOS=[77] (VLD=1)");
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0, vrm::kForever), 0);
}

// The detector judges the last ten frames: a steady pan of 77 · tan 0.01 = 0.77 pixels a frame
// reports from the tenth frame on, and only then.
TEST_F(FocusFilter, ASteadyPanIsReportedFromItsTenthFrame) {
  ASSERT_EQ(filter_.AllocateAFHistoryBuffers(0, 1, true), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0x5, vrm::kForever), 0);  // debug flags 0 and 2
  // A lens whose focal length is 77 pixels at every code.
  CLensService lens{"lens", nullptr, 64, 4};
  lens.SetSensorModuleInfo(0, 0x400, 0x10, 0x10, 0x10);
  sCIspCmdChSensorLensCalibrationDataSet calibration{};
  calibration.coefficients[3] = 77 * 65536;
  lens.SetLensCalibrationInfo(0, &calibration);
  const auto panning = [] {
    const std::string log = vrm::CNativeRig::LogTake();
    const size_t at = log.find("PANNING=[");
    return at == std::string::npos ? -1 : log[at + 9] - '0';
  };
  vrm::CNativeRig::LogTake();
  uint16_t counter = 0;
  for (int frame = 0; frame < 14; ++frame) {
    sMotionDataMeta sample{};
    sample.ispTime = 1000 + frame;
    sample.kind = kMotionSampleConverted;
    const double half = 0.01 * frame / 2;  // about the vertical axis
    sample.attitude = {std::cos(half), 0.0, std::sin(half), 0.0};
    sample.gravity = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(motion_.AddMotionData(&sample), 0);
    counter = Frame(counter).counter;
    Take(1);
    // The first frame's rotation is from the orientation at the channel start, the identity.
    EXPECT_EQ(panning(), frame >= 9 ? 1 : 0) << "frame " << frame;
  }
  ASSERT_EQ(filter_.PropertyWrite(0, 1869, 0, vrm::kForever), 0);
}

TEST_F(FocusFilter, HostSectionDefocusAndRegionType) {
  alignas(8) static uint8_t host[kHostSizes[0]];
  std::memset(host, 0, sizeof host);
  base::StoreUnaligned<uint32_t>(host + 32, kHostFocusAt);
  auto section = [&] {
    sCIspMetaDataSharedAF af;
    std::memcpy(&af, host + kHostFocusAt, sizeof af);
    return af;
  };
  const struct {
    float target;
    uint8_t code;
    int16_t defocus;
    int32_t type;
  } cases[] = {
      {101.375f, 34, 6, 3},  // 1.375 positions ahead: 5.5 quarter steps, away from zero
      {98.625f, 16, -6, 3},  // an unknown code keeps the last type
      {100.0f, 0, 0, -1},    // code 0: none
      {110.0f, 31, 40, 1},
  };
  uint16_t counter = 0;
  for (const auto& c : cases) {
    Pdaf(2, 100, c.target, c.code);
    const sAFMetaData r = Frame(counter, 0, host);
    counter = r.counter;
    const sCIspMetaDataSharedAF af = section();
    EXPECT_EQ(af.pdafDefocus, c.defocus) << c.target;
    EXPECT_EQ(af.pdafStatus, 2u);
    EXPECT_EQ(af.pdafHostValue, 321);
    EXPECT_EQ(af.singleAfRoiType, c.type) << int{c.code};
    if (c.code != 16) {
      EXPECT_EQ(r.singleAfRoiType, c.type);  // an unknown code leaves the record's field alone
    }
    EXPECT_EQ(af.updateFlag, 1);
    EXPECT_EQ(Take(1).counter, r.counter);
  }
  // Nothing beyond the section is written.
  for (size_t k = kHostFocusAt + sizeof(sCIspMetaDataSharedAF); k < sizeof host; ++k) {
    ASSERT_EQ(host[k], 0) << k;
  }
}

TEST_F(FocusFilter, AFocusAndSuspendIsAnsweredWhenTheChannelStops) {
  // A one-shot keeps the channel focusing, so the suspension cannot complete.
  ASSERT_EQ(filter_.OneShot(0, true), 0);
  CSender sender([this] { return filter_.FocusAndSuspendForBracket(0, 1); });
  vrm::os::TaskDelay(10);
  EXPECT_FALSE(sender.done);
  EXPECT_EQ(Property(0, 1809), 1u);
  filter_.ChannelStop(0);
  vrm::os::TaskDelay(10);
  EXPECT_TRUE(sender.done);
  EXPECT_EQ(sender.result, 0);
  EXPECT_EQ(Property(0, 1809), 0u);
  ASSERT_EQ(filter_.ChannelStart(0), 0);
}

TEST_F(FocusFilter, ARestartedChannelStartsFromTheHintAndSearchDefaults) {
  // What the last stream left: a trimmed fine-search list, retuned bands and full histories.
  sCAFCameraFocusState& s = *filter_.State(0);
  s.searchCount = 6;
  s.scanStart = s.scanPhase = 85;
  s.matrixCfg[1] = 10;
  s.bandLowPct = 750;
  s.shBandFloorFactor = 0.5;
  s.scoreHist[3][2] = 12345;
  s.fsBandLow[3] = 99;
  s.hintTriggerFrames = 70;
  filter_.ChannelStop(0);
  ASSERT_EQ(filter_.ChannelStart(0), 0);
  EXPECT_EQ(s.searchCount, 13u);
  EXPECT_EQ(s.scanStart, 0u);
  EXPECT_EQ(s.scanPhase, 0u);
  EXPECT_EQ(s.matrixCfg[1], 2);
  EXPECT_EQ(s.bandLowPct, 325u);
  EXPECT_EQ(s.shBandFloorFactor, 85.0);
  EXPECT_EQ(s.scoreHist[3][2], 0u);
  EXPECT_EQ(s.fsBandLow[3], 0);
  EXPECT_EQ(s.hintTriggerFrames, 5u);
}

TEST_F(FocusFilter, ChannelsAreCountedOnce) {
  EXPECT_EQ(filter_.totActiveCh, 1u);
  ASSERT_EQ(filter_.ChannelStart(0), 0);
  EXPECT_EQ(filter_.totActiveCh, 1u);
  ASSERT_EQ(filter_.ChannelStart(3), 0);
  EXPECT_EQ(filter_.totActiveCh, 2u);
  filter_.ChannelStop(3);
  EXPECT_EQ(filter_.totActiveCh, 1u);
}

}  // namespace
}  // namespace irisk
