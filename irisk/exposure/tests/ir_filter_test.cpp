// The infrared exposure filter on its own task, serving channel 3: the Qelt machine's transitions
// as a table, the projector-off waits on the kernel's clock, the match flow's lock on lit frames,
// the start and bracketing commands with what they refuse and defer, the capture-start message,
// the projector repeat sequence and the face input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/exposure/CAEOrvakIR.h"
#include "irisk/exposure/ae_ir_results.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using vrm::CBuffer;
using Q = CAEOrvakIR;

constexpr int kPriority = 40;
constexpr uint64_t kChannel = 3;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kStatsSizes[] = {64 * 1024};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {16 * 1024};
constexpr uint64_t kOutputSizes[] = {sizeof(sAEMetaDataIR)};
constexpr uint32_t kLit = 3;

class AEIRFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_.BindBufferPool(kChannel, 0, 0, &outputs_), 0);
    ASSERT_EQ(filter_.ChannelStart(kChannel), 0);
    qelt_ = vrm::CFSM::instance->FSMByNameGet("QELTFSM");
    ASSERT_NE(qelt_, nullptr);
  }
  void TearDown() override {
    filter_.QELTStop(kChannel);
    filter_.ChannelStop(kChannel);
    Messages();
    EXPECT_EQ(outputs_.BufferInPoolGet(), 8u);
  }

  CAEAFEIR& Engine() { return *filter_.Engine(); }
  int State() const { return vrm::CFSM::Get(qelt_); }
  void Events(std::initializer_list<int> events) {
    for (int e : events) {
      vrm::CFSM::PostCallback(qelt_, e);
    }
  }

  sMetaData Frame(uint32_t strobe, bool current = true) {
    sMetaData meta{};
    meta.frameCount = ++frames_;
    meta.channel = kChannel;
    meta.statsValid = 1;
    meta.flash.aePhase = 1;
    meta.strobeType = strobe;
    meta.ae.aeUpdateCounter = current ? filter_.Rec(kChannel)->aeCounter : 0xFFFF;
    meta.ae.analogGain = meta.ae.sensorDigitalGain = meta.ae.ispGain = meta.ae.extraGain = 256;
    meta.ae.exposureClocks = 100'000;
    meta.ae.exposureTimeUs = 2141;
    return meta;
  }
  void Post(const sMetaData& meta, CBuffer* host = nullptr) {
    CBuffer* s = stats_.Get(vrm::kNoWait);
    CBuffer* m = metas_.Get(vrm::kNoWait);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(m, nullptr);
    std::memset(s->Data(), 0, s->Size());
    std::memcpy(m->Data(), &meta, sizeof meta);
    CBuffer* list[] = {s, m, host};
    ASSERT_EQ(harness_.Post(kChannel, 0, 0, vrm::vrmMsg::Buffers({list, host ? 3u : 2u})), 0);
    s->Release();
    m->Release();
  }

  /// What the channel's output holds: the data words of each message, and the results, which
  /// are copied and released.
  struct sOutput {
    std::vector<std::vector<uint32_t>> data;
    std::vector<sAEMetaDataIR> results;
  };
  sOutput Messages() {
    sOutput o;
    vrm::vrmMsg message;
    while (harness_.Out(kChannel, 0, 0).Pend(&message, vrm::kNoWait) == 0) {
      if (message.header.Kind() == vrm::eMsgKind::kData) {
        const unsigned n = message.header.SizeCode() / 4;
        std::vector<uint32_t> words(n);
        std::memcpy(words.data(), message.data, n * 4);
        o.data.push_back(words);
        continue;
      }
      for (CBuffer* b : message.BufferList()) {
        if (b != nullptr) {
          o.results.emplace_back();
          std::memcpy(static_cast<void*>(&o.results.back()), b->Data(), sizeof(sAEMetaDataIR));
          b->Release();
        }
      }
    }
    return o;
  }

  vrm::CNativeRig rig_;
  vrm::CBufferPoolStatic stats_{"IRStats", nullptr, 4, 1, kStatsSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"IRMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic hosts_{"IRHost", nullptr, 2, 1, kHostSizes, kAlignments};
  vrm::CBufferPoolStatic outputs_{"IROut", nullptr, 8, 1, kOutputSizes, kAlignments};
  CAEOrvakIR filter_{"FlowAEIR3", nullptr, kPriority, kChannel, eAEMultiChUseCase{1}};
  vrm::CMultiFilterHarness<CAEOrvakIR> harness_{filter_, {4, 1, 4, 4, 1, 1}};
  vrm::sFSM* qelt_ = nullptr;
  uint32_t frames_ = 0;
};

TEST_F(AEIRFilter, TheQeltMachineMovesAsItsTableSays) {
  struct Row {
    std::initializer_list<int> events;
    int state;
  };
  const Row rows[] = {
      {{Q::EvProjectorOnOver}, Q::NonQelt},  // not listed: ignored
      {{Q::EvStartAuthentication}, Q::MatchFDAE},
      {{Q::EvStartAuthentication, Q::EvLitFrame}, Q::MatchProjectorOn},
      {{Q::EvStartAuthentication, Q::EvLitFrame, Q::EvProjectorOnLockAE}, Q::MatchProjectorOn},
      {{Q::EvStartAuthentication, Q::EvLitFrame, Q::EvProjectorOnOver}, Q::MatchProjectorOff},
      {{Q::EvStartAuthentication, Q::EvLitFrame, Q::EvProjectorOnOver, Q::EvTimer},
       Q::MatchProjectorOn},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested}, Q::MatchGMC},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCCaptureDone}, Q::MatchGMC},
      // Both GMC halves: the doublet is ready.
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCCaptureDone,
        Q::EvGMCDoneNotification},
       Q::MatchBioMetricDoublet},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletWithBio},
       Q::MatchBioMetricGMCDoublet},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone},
       Q::MatchBioMetricCaptured},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone, Q::EvTimer},
       Q::MatchBioMetricDone},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone, Q::EvBioCaptureRequested, Q::EvTimer},
       Q::MatchBioMetricDoublet},  // by the retry state
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone, Q::EvSecretCaptureRequested, Q::EvTimer},
       Q::Secret},  // by the pending secret
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone, Q::EvTimer, Q::EvSecretCaptureRequested, Q::EvSecretCaptureDone},
       Q::NonQelt},
      {{Q::EvStartAuthentication, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady,
        Q::EvBioCaptureDone, Q::EvTimer, Q::EvBioCaptureRequested},
       Q::MatchBioMetricDoublet},
      {{Q::EvStartEnrollment}, Q::EnrollFDAE},
      {{Q::EvStartEnrollment, Q::EvLitFrame, Q::EvProjectorOnOver}, Q::EnrollProjectorOff},
      {{Q::EvStartEnrollment, Q::EvLitFrame, Q::EvProjectorOnOver, Q::EvTimer},
       Q::EnrollProjectorOn},
      {{Q::EvStartEnrollment, Q::EvBioCaptureRequested}, Q::EnrollGMC},
      {{Q::EvStartEnrollment, Q::EvBioCaptureRequested, Q::EvProjectorOnOver}, Q::EnrollGMC},
      {{Q::EvStartEnrollment, Q::EvBioCaptureRequested, Q::EvGMCDoubletWithBio},
       Q::EnrollBioMetricGMCDoublet},
      {{Q::EvStartEnrollment, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady, Q::EvBioCaptureDone},
       Q::EnrollBioMetricCaptured},
      {{Q::EvStartEnrollment, Q::EvBioCaptureRequested, Q::EvGMCDoubletReady, Q::EvBioCaptureDone,
        Q::EvTimer},
       Q::EnrollFDAE},
      {{Q::EvStartAttention}, Q::AttentionFDAE},
      {{Q::EvStartAttention, Q::EvFaceFound}, Q::AttentionFDAE},
      {{Q::EvStartAttention, Q::EvLitFrame, Q::EvProjectorOnOver}, Q::AttentionProjectorOff},
      {{Q::EvStartAttention, Q::EvLitFrame, Q::EvProjectorOnOver, Q::EvTimer},
       Q::AttentionProjectorOn},
      {{Q::EvStartAttention, Q::EvLitFrame, Q::EvStop}, Q::NonQelt},
  };
  for (const Row& row : rows) {
    Events({Q::EvStop});
    ASSERT_EQ(State(), Q::NonQelt);
    Events(row.events);
    std::string trail;
    for (int e : row.events) {
      trail += std::to_string(e) + " ";
    }
    EXPECT_EQ(State(), row.state) << "after events " << trail;
  }
  // The states' strobe requests on the way: the face search lights the flood, a lock holds the
  // projector's exposure, the end of a flow asks for type 2.
  Events({Q::EvStop, Q::EvStartAuthentication});
  EXPECT_EQ(Engine().aeMode, 3u);
  EXPECT_EQ(Engine().faceDetectionStatus, kQeltFaceSearching);
  Events({Q::EvLitFrame, Q::EvProjectorOnLockAE});
  EXPECT_EQ(Engine().aeMode, 8u);
  Events({Q::EvStop});
  EXPECT_EQ(Engine().aeMode, 2u);
  Events({Q::EvStartAttention, Q::EvFaceFound});
  EXPECT_EQ(Engine().faceDetectionStatus, kQeltFaceFound);
}

TEST_F(AEIRFilter, ProjectorOffWaitsGrowFromAFreshFlow) {
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  Events({Q::EvLitFrame});
  ASSERT_EQ(State(), Q::MatchProjectorOn);
  std::vector<int> waits;
  unsigned pauses = 0;
  unsigned resumes = 0;
  const auto count = [&]() {
    for (const auto& words : Messages().data) {
      pauses += words.size() == 1 && words[0] == 0x30000000u;
      resumes += words.size() == 1 && words[0] == 0x30000001u;
    }
  };
  for (int i = 0; i < 4; ++i)
    waits.push_back(100);
  for (int i = 0; i < 6; ++i)
    waits.push_back(250);
  for (int i = 0; i < 7; ++i)
    waits.push_back(400);
  for (int i = 0; i < 8; ++i)
    waits.push_back(800);
  for (size_t k = 0; k < waits.size(); ++k) {
    Events({Q::EvProjectorOnOver});
    ASSERT_EQ(State(), Q::MatchProjectorOff);
    vrm::os::TaskDelay(waits[k] - 1);
    EXPECT_EQ(State(), Q::MatchProjectorOff) << "wait " << k << " ended early";
    vrm::os::TaskDelay(2);
    EXPECT_EQ(State(), Q::MatchProjectorOn) << "wait " << k << " of " << waits[k] << " ms";
    count();
  }
  // Each wait paused streaming and its end resumed it.
  EXPECT_EQ(pauses, waits.size());
  EXPECT_EQ(resumes, waits.size());
  // Only the state without a flow starts the steps again.
  Events({Q::EvStop});
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  EXPECT_EQ(filter_.ProjectorOffStep(), 0u);
}

// A lock that waits for the exposure in flight, on a stream whose frames stopped coming, is
// answered with failure after two seconds, as on the other exposure filters. Its time-out and the
// projector-off wait run side by side, each with its own signal.
TEST_F(AEIRFilter, ALockThatNoFrameTakesIsAnsweredWithFailure) {
  Post(Frame(0));
  Messages();
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  Events({Q::EvLitFrame, Q::EvProjectorOnOver});
  ASSERT_EQ(State(), Q::MatchProjectorOff);  // a 100 ms wait runs
  ASSERT_EQ(filter_.ExposureBiasSet(kChannel, 300, 0, true), 0);
  vrm::CSender lock([&] { return filter_.UpdateSuspend(kChannel, true); });
  EXPECT_FALSE(lock.done);
  EXPECT_EQ(filter_.Desc(kChannel)->suspendPending, 1);
  vrm::os::TaskDelay(150);
  EXPECT_EQ(State(), Q::MatchProjectorOn);  // the wait ended on its own signal
  EXPECT_FALSE(lock.done);
  Messages();
  vrm::os::TaskDelay(1800);
  EXPECT_FALSE(lock.done);
  vrm::os::TaskDelay(200);
  ASSERT_TRUE(lock.done);
  EXPECT_EQ(lock.result, -1);
  EXPECT_EQ(filter_.Desc(kChannel)->suspendPending, 0);
  EXPECT_EQ(filter_.Rec(kChannel)->locked, 0);
  // The time-out neither moved the flow nor resumed the stream.
  EXPECT_EQ(State(), Q::MatchProjectorOn);
  EXPECT_TRUE(Messages().data.empty());
  // The next lock is taken by its frame as before.
  ASSERT_EQ(filter_.ExposureBiasSet(kChannel, 200, 0, true), 0);
  vrm::CSender again([&] { return filter_.UpdateSuspend(kChannel, true); });
  EXPECT_FALSE(again.done);
  Post(Frame(0));
  ASSERT_TRUE(again.done);
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(filter_.Rec(kChannel)->locked, 1);
}

TEST_F(AEIRFilter, TheMatchFlowLocksTheProjectorExposureOnItsLitFrames) {
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  // A lit frame that does not run the exposure still counts; the next, processed, moves the flow
  // and, two lit frames being counted, locks at once.
  sMetaData skipped = Frame(kLit);
  skipped.skipMarkerA = 1;
  Post(skipped);
  EXPECT_EQ(State(), Q::MatchFDAE);
  Post(Frame(kLit));
  EXPECT_EQ(State(), Q::MatchProjectorOn);
  EXPECT_EQ(Engine().aeMode, 8u);
  // A third lit frame ends the projector-on period.
  Post(Frame(kLit));
  EXPECT_EQ(State(), Q::MatchProjectorOff);
  const sOutput o = Messages();
  EXPECT_EQ(o.results.size(), 3u);
  ASSERT_FALSE(o.data.empty());
  EXPECT_EQ(o.data.back()[0], 0x30000000u);  // streaming paused for the wait
}

// An output pool of the ordinary exposure size has no room for the infrared results: each frame
// passes without a result, and the buffer that the filter took goes straight back, so that no
// channel stop leaves one out and no later release reaches a pool that is gone.
TEST_F(AEIRFilter, AnOutputPoolTooSmallForItsResultsKeepsNoBufferPastTheFrame) {
  constexpr uint64_t kOrdinarySizes[] = {sizeof(sAEMetaDataExt)};
  {
    vrm::CBufferPoolStatic small{"IRSmallOut", nullptr, 4, 1, kOrdinarySizes, kAlignments};
    ASSERT_EQ(filter_.BindBufferPool(kChannel, 0, 0, &small), 0);
    for (int cycle = 0; cycle < 2; ++cycle) {
      for (int frame = 0; frame < 3; ++frame) {
        Post(Frame(kLit));
      }
      EXPECT_TRUE(Messages().results.empty());
      EXPECT_EQ(small.BufferInPoolGet(), 4u) << "cycle " << cycle << ", streaming";
      filter_.ChannelStop(kChannel);
      EXPECT_EQ(small.BufferInPoolGet(), 4u) << "cycle " << cycle << ", stopped";
      ASSERT_EQ(filter_.ChannelStart(kChannel), 0);
    }
    ASSERT_EQ(filter_.BindBufferPool(kChannel, 0, 0, &outputs_), 0);
  }
  // The filter goes on with a pool that fits.
  Post(Frame(kLit));
  EXPECT_EQ(Messages().results.size(), 1u);
}

TEST_F(AEIRFilter, StartsAreRefusedDuringAFlowAndForUnknownModes) {
  EXPECT_EQ(filter_.QELTStart(kChannel, 7, 0, 0, 0), -1);
  EXPECT_EQ(State(), Q::NonQelt);
  EXPECT_EQ(Engine().qeltMode, -1);
  ASSERT_EQ(filter_.QELTStart(kChannel, 1, 0, 0, 42), 0);
  EXPECT_EQ(State(), Q::EnrollFDAE);
  EXPECT_EQ(Engine().qeltMode, 1);
  EXPECT_EQ(Engine().qeltStartValue, 42u);
  EXPECT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), -1);
  EXPECT_EQ(filter_.QeltMode(), 1);
  EXPECT_EQ(State(), Q::EnrollFDAE);
  EXPECT_EQ(filter_.QELTStop(kChannel), 0);
  EXPECT_EQ(State(), Q::NonQelt);
  EXPECT_EQ(filter_.QeltMode(), -1);
}

TEST_F(AEIRFilter, ACaptureRequestedTooEarlyWaitsForTheDoubletState) {
  Post(Frame(kLit));
  Messages();
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  sAEBracketingParams params{};
  params.mode = kAEBracketingBioDoublet;
  params.count = 13;
  EXPECT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), -1);
  params.count = 0;
  EXPECT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), 0);  // ignored
  EXPECT_FALSE(filter_.CapturePending());
  // In the face search no biometric capture may run: it is kept, and asking for it takes the
  // flow through the GMC state to the doublet, which starts it.
  params.count = 4;
  ASSERT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), 0);
  EXPECT_EQ(State(), Q::MatchBioMetricDoublet);
  EXPECT_FALSE(filter_.CapturePending());
  EXPECT_EQ(filter_.FSMState(kChannel), CAEOrvak::Bracketing);
  EXPECT_EQ(filter_.Rec(kChannel)->bkt.legacy.mode, kAEBracketingBioDoublet);
  // The same kind again while it is requested, and a manual capture while one runs: refused.
  EXPECT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), -1);
  params.mode = kAEBracketingQeltManual;
  EXPECT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), -1);
}

TEST_F(AEIRFilter, WithARetryTheMatchFlowTakesTheGMCDoublet) {
  Post(Frame(kLit));
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 1, 0), 0);
  sAEBracketingParams params{};
  params.mode = kAEBracketingBioDoublet;
  params.count = 12;
  ASSERT_EQ(filter_.BracketingParamsSet(kChannel, &params, true), 0);
  EXPECT_EQ(State(), Q::MatchBioMetricGMCDoublet);
  EXPECT_EQ(filter_.Rec(kChannel)->bkt.legacy.mode, kAEBracketingGMCDoublet);
  // With its GMC frame the capture must still fit the result's twelve slots.
  EXPECT_EQ(filter_.Rec(kChannel)->bkt.legacy.count, 10);
  // Its first frame goes out with the GMC frame, the pairs and the counter past all of them.
  const uint16_t start = filter_.Rec(kChannel)->aeCounter;
  Messages();
  Post(Frame(kLit));
  const sOutput o = Messages();
  ASSERT_EQ(o.results.size(), 1u);
  const sAEMetaDataIR& r = o.results[0];
  EXPECT_EQ(r.ext.ae.eitEntryCount, 11);
  EXPECT_EQ(r.ext.primary[0].bracketKind, 13);
  EXPECT_NE(r.ext.primary[10].exposure, 0u);  // the last pair's second frame
  EXPECT_EQ(filter_.Rec(kChannel)->aeCounter, start + 1 + 10 + 1);
  // The capture's completion, as the capture side marks its last frame.
  sMetaData done = Frame(kLit);
  done.exposure.bracketCompletionCode = 11;
  done.exposure.bracketCompletionValid = 1;
  Post(done);
  EXPECT_EQ(State(), Q::MatchBioMetricCaptured);
  EXPECT_EQ(Engine().aeMode, 4u);
}

TEST_F(AEIRFilter, CaptureStartTellsTheCaptureSideTheFlowsSettings) {
  filter_.CaptureStartInit(kChannel, 10'000);
  EXPECT_TRUE(Messages().data.empty());  // no flow: nothing
  ASSERT_EQ(filter_.QELTStart(kChannel, 0, 0, 0, 0), 0);
  filter_.CaptureStartInit(kChannel, 10'000);
  sOutput o = Messages();
  ASSERT_EQ(o.data.size(), 1u);
  ASSERT_EQ(o.data[0].size(), 4u);
  EXPECT_EQ(o.data[0][0], 0x20030100u);
  EXPECT_EQ(o.data[0][1] & 0xFFFF, 5000u);  // half the projector's time
  EXPECT_EQ(o.data[0][2], 0u);
  EXPECT_EQ(o.data[0][3], 0u);
  EXPECT_EQ(Engine().irAEMetaData.nextIntegrationUs, 5000u);
  // Coaching: pattern 6 at 2940 µs, and the exposure counter starts at 1.
  filter_.QELTStop(kChannel);
  ASSERT_EQ(filter_.QELTStart(kChannel, 3, 0, 0, 0), 0);
  filter_.CaptureStartInit(kChannel, 10'000);
  o = Messages();
  ASSERT_EQ(o.data.size(), 1u);
  EXPECT_EQ(o.data[0][0], 0x20060100u);
  EXPECT_EQ(o.data[0][1] & 0xFFFF, 2940u);
  EXPECT_EQ(o.data[0][3], 1u);
  filter_.ChannelStop(kChannel);
  ASSERT_EQ(filter_.ChannelStart(kChannel), 0);
  EXPECT_EQ(filter_.Rec(kChannel)->aeCounter, 1);
}

TEST_F(AEIRFilter, ARepeatSequenceGoesOutOnALitFrameAndEndsAsItIsCleared) {
  Post(Frame(kLit));
  Messages();
  sAEProjectorRepeatSequenceParams sequence{};
  sequence.count = 13;
  EXPECT_EQ(filter_.ProjectorRepeatParamsSet(kChannel, &sequence, true), -1);
  sequence.count = 2;
  sequence.tagStep = 4;
  sequence.floodCount = 1;
  sequence.strobeTypes[0] = 3;
  sequence.strobeTypes[1] = 6;
  ASSERT_EQ(filter_.ProjectorRepeatParamsSet(kChannel, &sequence, true), 0);
  EXPECT_EQ(filter_.FSMState(kChannel), CAEOrvak::RepeatSequence);
  const uint16_t start = filter_.Rec(kChannel)->aeCounter;
  Post(Frame(kLit));
  sOutput o = Messages();
  ASSERT_EQ(o.results.size(), 1u);
  EXPECT_EQ(o.results[0].ext.ae.bracketingMarker, 1u);
  EXPECT_EQ(o.results[0].ext.ae.eitEntryCount, 2);
  EXPECT_EQ(o.results[0].ir.frames.strobeType[1], 6u);
  EXPECT_EQ(o.results[0].ext.ae.flickerFreq, 0x3C0000u);
  EXPECT_EQ(filter_.Rec(kChannel)->aeCounter, start + 4);
  EXPECT_EQ(Engine().aeMode, 5u);
  EXPECT_EQ(filter_.FSMState(kChannel), CAEOrvak::Running);
  // Cleared: the next pass gives the empty sequence and the type after a flow.
  sequence.count = 0;
  ASSERT_EQ(filter_.ProjectorRepeatParamsSet(kChannel, &sequence, true), 0);
  Post(Frame(kLit));
  o = Messages();
  ASSERT_EQ(o.results.size(), 1u);
  EXPECT_EQ(o.results[0].ext.ae.bracketingMarker, 6u);
  EXPECT_EQ(filter_.Rec(kChannel)->operationMode, 2u);
  EXPECT_EQ(Engine().aeMode, 2u);
}

/// A host metadata block with a face section and an exposure section.
CBuffer* HostBlock(vrm::CBufferPoolStatic& pool,
                   std::initializer_list<sCIspMetaDataSharedFDDCNFace> faces,
                   uint32_t faceOffset = 1024) {
  CBuffer* b = pool.Get(vrm::kNoWait);
  std::memset(b->Data(), 0, b->Size());
  auto* host = b->Data<sCIspMetaDataShared>();
  host->sectionOffset[kHostMetaFaceDetection] = faceOffset;
  host->sectionOffset[kHostMetaExposure] = 2048;
  if (faceOffset + sizeof(sCIspMetaDataSharedFDDCN) <= b->Size()) {
    auto* section = reinterpret_cast<sCIspMetaDataSharedFDDCN*>(b->Data<uint8_t>() + faceOffset);
    section->faceCount = static_cast<uint16_t>(faces.size());
    unsigned i = 0;
    for (const auto& f : faces) {
      section->faces[i++] = f;
    }
  }
  return b;
}

sCIspMetaDataSharedFDDCNFace Face(uint8_t flags, float size, float x) {
  sCIspMetaDataSharedFDDCNFace f{};
  f.flags = flags;
  f.z = size;
  f.x = x;
  f.y = 20;
  f.width = 100;
  f.height = 120;
  return f;
}

TEST_F(AEIRFilter, TheFirstValidFaceOfTheHostsSectionIsTheFlowsFace) {
  ASSERT_EQ(filter_.QELTStart(kChannel, 2, 0, 0, 0), 0);
  const auto send = [&](CBuffer* block) {
    CBuffer* list[] = {block};
    ASSERT_EQ(harness_.Post(kChannel, 0, 3, vrm::vrmMsg::Buffers(list)), 0);
  };
  // The first face is not valid; the second is large.
  CBuffer* block = HostBlock(hosts_, {Face(0, 900, 1), Face(1, 500, 10)});
  send(block);
  const sCAEFDBlock& fd = *Engine().fdAEState;
  EXPECT_EQ(fd.descriptor.faceSize, 500u);
  EXPECT_EQ(fd.faces[0].x, 10);
  EXPECT_EQ(fd.faces[0].height, 120);
  EXPECT_EQ(Engine().faceAELevel, 4u);
  const auto* hostAE =
      reinterpret_cast<const sCIspMetaDataSharedAE*>(block->Data<uint8_t>() + 2048);
  EXPECT_EQ(hostAE->faceAELevel, 4u);
  EXPECT_EQ(Engine().faceDetectionStatus, kQeltFaceFound);
  block->Release();
  // Values a detector should not give: NaN and negatives become 0, huge ones saturate.
  block = HostBlock(hosts_, {Face(1, std::numeric_limits<float>::quiet_NaN(), -1e30f)});
  send(block);
  EXPECT_EQ(fd.descriptor.faceSize, 0u);
  EXPECT_EQ(fd.faces[0].x, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Engine().faceAELevel, 2u);
  block->Release();
  // A face section that does not lie in the block, or without a valid face: nothing changes.
  block = HostBlock(hosts_, {Face(1, 700, 3)}, 16 * 1024 - 100);
  send(block);
  block->Release();
  block = HostBlock(hosts_, {Face(0, 700, 3)});
  send(block);
  block->Release();
  EXPECT_EQ(fd.descriptor.faceSize, 0u);
  EXPECT_EQ(hosts_.BufferInPoolGet(), 2u);
}

}  // namespace
}  // namespace irisk
