// The frame history's host metadata, general-processing sessions and synchronised cameras.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/flow/tests/time_machine_rig.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk::testing {
namespace {

using vrm::CBuffer;

constexpr uint8_t kGuard = 0xA5;

/// Reaches the history's host-metadata copy directly.
class CHistoryProbe : public CTimeMachineTamb {
 public:
  using CTimeMachineTamb::CTimeMachineTamb;
  void Generate(const sMetaData* meta, CBuffer* target, CBuffer* source, uint64_t channel,
                bool full) {
    GenerateHostMetaData(meta, target, source, descr_[channel], full);
  }
};

uint8_t* SectionAt(CBuffer* buffer, unsigned section) {
  return CHostMetaBuffer(buffer->Data<void>(), buffer->Size())
      .Locate(section, 0, kHostMetaSectionBytes[section]);
}

class HostMetadataCopy : public ::testing::Test {
 protected:
  static constexpr uint64_t kSourceBytes = kHostBytes;
  static constexpr uint64_t kTargetBytes = 8 * 1024;  // too small for the later sections

  HostMetadataCopy() {
    const uint64_t sourceSizes[] = {kSourceBytes};
    const uint64_t targetSizes[] = {kTargetBytes};
    const uint64_t alignments[] = {64};
    source =
        std::make_unique<vrm::CBufferPoolStatic>("Source", nullptr, 1, 1, sourceSizes, alignments);
    std::memset(block, kGuard, sizeof(block));
    target = std::make_unique<vrm::CBufferPoolStatic>("Target", nullptr, block, sizeof(block), 2, 1,
                                                      targetSizes, alignments);
    from = source->Get(vrm::kNoWait);
    to = target->Get(vrm::kNoWait);
    auto* bytes = from->Data<uint8_t>();
    for (uint64_t i = 0; i < kSourceBytes; ++i) {
      bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    HostMetaLayOut(kHostSections, kHostMetaSectionBytes, kSourceBytes,
                   from->Data<sCIspMetaDataShared>());
    std::memset(to->Data<void>(), 0x11, kTargetBytes);
    meta.channel = 0;
    meta.exposure.syncWord = 0x05000123;
  }
  ~HostMetadataCopy() override {
    from->Release();
    to->Release();
  }

  vrm::CNativeRig rig;
  alignas(64) uint8_t block[2 * kTargetBytes + 64];
  std::unique_ptr<vrm::CBufferPoolStatic> source;
  std::unique_ptr<vrm::CBufferPoolStatic> target;
  CBuffer* from = nullptr;
  CBuffer* to = nullptr;
  sMetaData meta{};
  CHistoryProbe probe{"Probe", nullptr, kHistoryPriority, 4, 0};
};

// The copy takes the source's layout and writes only the sections that fit the target: what lies
// past the target's length is skipped, and the bytes after it stay as they were.
TEST_F(HostMetadataCopy, SectionsAreWrittenOnlyWithinTheTargetsLength) {
  probe.Generate(&meta, to, from, 0, true);
  const uint8_t* input = SectionAt(to, kHostMetaInput);
  const uint8_t* exposure = SectionAt(to, kHostMetaExposure);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(exposure, nullptr);
  // Whole, but for the on-the-fly mark at byte 10 that a frame without it gets.
  EXPECT_EQ(std::memcmp(exposure + 12, SectionAt(from, kHostMetaExposure) + 12,
                        kHostMetaSectionBytes[kHostMetaExposure] - 12),
            0);
  EXPECT_EQ(exposure[10], 1);
  EXPECT_EQ(SectionAt(to, kHostMetaFocus), nullptr);  // lies past 8 KB
  for (uint64_t i = kTargetBytes; i < 2 * kTargetBytes; ++i) {
    ASSERT_EQ(block[i], kGuard) << "byte " << i << " past the target";
  }
  // The channel's count tag replaces the sync word's count on its way.
  const auto* description = reinterpret_cast<const sCIspMetaDataSharedInput*>(input);
  EXPECT_EQ(description->syncWord, 0x01000123u);
  EXPECT_EQ(description->wholeSensor, 1);
}

// A selective copy keeps the target's own bytes 420-431 and takes those before them; a local
// histogram section whose first value is 0 is not copied.
TEST_F(HostMetadataCopy, ASelectiveCopyKeepsTheTargetsOwnFields) {
  const uint64_t sourceSizes[] = {kSourceBytes};
  const uint64_t alignments[] = {64};
  vrm::CBufferPoolStatic large("Large", nullptr, 1, 1, sourceSizes, alignments);
  CBuffer* wide = large.Get(vrm::kNoWait);
  std::memset(wide->Data<void>(), 0x22, kSourceBytes);
  uint8_t* histogram = SectionAt(from, kHostMetaLocalHistogram);
  ASSERT_NE(histogram, nullptr);
  histogram[0] = histogram[1] = 0;
  probe.Generate(&meta, wide, from, 3, false);
  const uint8_t* to = SectionAt(wide, kHostMetaInput);
  const uint8_t* src = SectionAt(from, kHostMetaInput);
  EXPECT_EQ(std::memcmp(to, src, 43), 0);
  EXPECT_EQ(std::memcmp(to + 44, src + 44, 404 - 44), 0);
  for (unsigned i = 420; i < 432; ++i) {
    EXPECT_EQ(to[i], 0x22) << "byte " << i;
  }
  const uint8_t* copied = SectionAt(wide, kHostMetaLocalHistogram);
  EXPECT_EQ(copied[2], 0x22);
  wide->Release();
}

class GeneralProcessing : public TimeMachineRig {
 protected:
  static constexpr uint16_t kRawValues[2] = {0x1234, 0x5678};  // the raw input's bytes 28-31
  void SetUp() override { history->ChannelStart(0); }

  /// Posts a request of `session`: a raw image, a description with a raw-input section, and the
  /// request record.
  void Request(uint16_t session, uint16_t blackLevel, uint16_t bitDepth, uint32_t sensorId = 0,
               uint16_t tuningIndex = 0, uint16_t rangeWhiteLevel = 0, CBuffer* stage = nullptr) {
    CBuffer* raw = images->Get(vrm::kNoWait);
    CBuffer* description = hosts->Get(vrm::kNoWait);
    CBuffer* record = hosts->Get(vrm::kNoWait);
    std::memset(description->Data<void>(), 0, description->Size());
    std::memset(record->Data<void>(), 0, record->Size());
    auto* words = description->Data<uint32_t>();
    words[2] = 64;  // the raw-input section
    auto* input = description->Data<uint8_t>() + 64;
    std::memcpy(input + 22, &blackLevel, 2);
    std::memcpy(input + 24, &bitDepth, 2);
    std::memcpy(input, &sensorId, 4);
    std::memcpy(input + 36, &tuningIndex, 2);
    std::memcpy(input + 28, kRawValues, sizeof(kRawValues));
    if (rangeWhiteLevel != 0) {
      std::memcpy(input + 26, &rangeWhiteLevel, 2);
      input[32] = 1;  // range expansion
    }
    auto* request = record->Data<uint8_t>();
    std::memcpy(request, &session, 2);
    const uint16_t size[2] = {640, 480};
    std::memcpy(request + 24, size, sizeof(size));
    if (stage != nullptr) {
      // One stage entry of type 0, which goes to stage slot 2.
      const uint32_t count = 1;
      const auto ref = reinterpret_cast<uintptr_t>(stage);
      std::memcpy(request + 48, &count, sizeof(count));
      std::memcpy(request + 56 + 32, &ref, sizeof(ref));
    }
    CBuffer* const list[] = {raw, description, nullptr, record};
    ASSERT_EQ(harness->Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
    for (CBuffer* buffer : list) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }
};

// Ten sessions at most; a stop names any of the ten and answers how many stay open.
TEST_F(GeneralProcessing, SessionsAreCountedAndBounded) {
  uint16_t session = 0;
  for (uint16_t i = 0; i < CTimeMachine::kSessions; ++i) {
    EXPECT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
    EXPECT_EQ(session, i);
  }
  EXPECT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), -1);
  EXPECT_EQ(session, CTimeMachine::kNoSession);
  uint16_t active = 0;
  EXPECT_EQ(history->GeneralProcessSessionStop(9, &active), 0);
  EXPECT_EQ(active, 9);
  EXPECT_EQ(history->GeneralProcessSessionStop(9, &active), 0);
  EXPECT_EQ(active, 9);
  EXPECT_EQ(history->GeneralProcessSessionStop(10, &active), -1);
  EXPECT_EQ(active, 9);
}

// A request of a type-0 session leaves on output 0 with a metadata record built from its
// description; one of a session that is not open posts nothing.
TEST_F(GeneralProcessing, ARequestIsOutputWithMetadataBuiltFromItsDescription) {
  Request(3, 64, 10);
  EXPECT_TRUE(Next(0, CTIMEMACHINE_OUTPUT_FRAME, nullptr).empty());
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
  Request(session, 64, 10);
  sFramePayload payload{};
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, &payload);
  ASSERT_EQ(message.size(), CTimeMachine::kFrameSlots);
  EXPECT_EQ(payload.origin, kFrameOriginGeneralProcess);
  EXPECT_EQ(payload.width, 640);
  const sMetaData& meta = *Meta(message[1]);
  EXPECT_EQ(meta.blackLevel16, 64u << 6);
  EXPECT_EQ(meta.pedestalGain, 1024 * 256 / (1024 - 64));  // 273
  EXPECT_EQ(meta.history.whiteCompensation, 0xDEFF00 / (0xFFFF - (64 << 6)));
  EXPECT_EQ(meta.matchedWhitePoint.cct, 4000u);
  EXPECT_EQ(meta.wbGain[0], 4096);
  EXPECT_EQ(meta.history.largestCalibrationGain, 0x4000);
  EXPECT_EQ(meta.history.frameMode, 1);
  // The description travels with the metadata: the consumer lets go of it.
  reinterpret_cast<CBuffer*>(meta.history.requestDescription)->Release();
  Release(message);
}

// With range expansion the metadata takes the capture core's curve from the black level at 16
// bits with the gain 2^depth / (white - black), and that gain in Q8; the raw input's white level
// and its two further values come along.
TEST_F(GeneralProcessing, RangeExpansionTakesTheCaptureCoresCurve) {
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
  Request(session, 64, 10, 0, 0, 1023);
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, nullptr);
  ASSERT_EQ(message.size(), CTimeMachine::kFrameSlots);
  const sMetaData& meta = *Meta(message[1]);
  EXPECT_EQ(meta.history.rangeExpansion, 1);
  EXPECT_EQ(meta.history.rawWhiteLevel, 1023);
  EXPECT_EQ(meta.history.rawValue[0], kRawValues[0]);
  EXPECT_EQ(meta.history.rawValue[1], kRawValues[1]);
  const float gain = 1024.0f / (1023 - 64);
  EXPECT_EQ(meta.history.rangeGain, static_cast<uint16_t>(gain * 256.0f));  // 273
  const uint16_t* curve = meta.stats.linearisation[0];
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[16], 0);  // 16 x 256 is the black level at 16 bits
  EXPECT_EQ(curve[32], static_cast<uint16_t>(4096 * gain));
  EXPECT_EQ(curve[256], 0xFFFF);
  reinterpret_cast<CBuffer*>(meta.history.requestDescription)->Release();
  Release(message);
}

// A bit depth that would shift by a negative count is taken as no raw input.
TEST_F(GeneralProcessing, AnImpossibleBitDepthTakesTheDefaults) {
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
  Request(session, 64, 17);
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, nullptr);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(Meta(message[1])->pedestalGain, 256);
  EXPECT_EQ(Meta(message[1])->blackLevel16, 0);
  reinterpret_cast<CBuffer*>(Meta(message[1])->history.requestDescription)->Release();
  Release(message);
}

// A raw-input section that the description's offset puts partly past the host's buffer is not
// read: the request takes the defaults of a request without raw input, although the section's
// black level and depth lie inside.
TEST_F(GeneralProcessing, ARawInputSectionPastItsDescriptionIsNotRead) {
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
  constexpr uint64_t kBytes = 96;
  constexpr uint64_t kSizes[1] = {kBytes}, kAlignments[1] = {64};
  vrm::CBufferPoolStatic shortDescriptions("Short", nullptr, 1, 1, kSizes, kAlignments);
  CBuffer* raw = images->Get(vrm::kNoWait);
  CBuffer* description = shortDescriptions.Get(vrm::kNoWait);
  CBuffer* record = hosts->Get(vrm::kNoWait);
  ASSERT_NE(description, nullptr);
  std::memset(description->Data<void>(), 0, kBytes);
  std::memset(record->Data<void>(), 0, record->Size());
  constexpr uint32_t kRawAt = kBytes - 28;  // its last fields would lie past the buffer
  const uint16_t blackLevel = 64, bitDepth = 10;
  description->Data<uint32_t>()[2] = kRawAt;
  std::memcpy(description->Data<uint8_t>() + kRawAt + 22, &blackLevel, 2);
  std::memcpy(description->Data<uint8_t>() + kRawAt + 24, &bitDepth, 2);
  auto* request = record->Data<uint8_t>();
  std::memcpy(request, &session, 2);
  CBuffer* const list[] = {raw, description, nullptr, record};
  ASSERT_EQ(harness->Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
  for (CBuffer* buffer : list) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, nullptr);
  ASSERT_FALSE(message.empty());
  const sMetaData& meta = *Meta(message[1]);
  EXPECT_EQ(meta.blackLevel16, 0u);
  EXPECT_EQ(meta.pedestalGain, 256);
  reinterpret_cast<CBuffer*>(meta.history.requestDescription)->Release();
  Release(message);
  EXPECT_EQ(shortDescriptions.BufferInPoolGet(), 1u);
}

/// A sensor's tuning that wants static defect correction for its odd tunings only.
class COddTuningsCorrected : public CSensorTuningParam {
 public:
  explicit COddTuningsCorrected(uint32_t sensorId)
      : CSensorTuningParam("Tuning", nullptr), sensorId_(sensorId) {}
  uint32_t IDGet() const override { return sensorId_; }
  int IsStaticDPCRequireForGeneralProcessing(uint16_t tuning) override { return tuning & 1; }

 private:
  uint32_t sensorId_;
};

// The tuning byte is the answer of the request's sensor's tuning for the request's tuning
// index: the default set answers for a sensor that no channel holds, and with no set it stays 0.
TEST_F(GeneralProcessing, TheTuningByteIsTheSensorsAnswerForTheTuningIndex) {
  CTuningParamService service("Tuning", nullptr);
  COddTuningsCorrected channelSet(0x248);
  COddTuningsCorrected defaultSet(0);
  service.TuningParamRegister(0, &channelSet);
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessFrame, &session), 0);
  struct sCase {
    bool withDefault;
    uint32_t sensor;
    uint16_t tuning;
    uint8_t byte;
  };
  const sCase cases[] = {
      {false, 0x248, 7, 1}, {false, 0x248, 6, 0}, {false, 0x111, 7, 0}, {true, 0x111, 9, 1}};
  for (const sCase& c : cases) {
    service.DefaultTuningParamRegister(c.withDefault ? &defaultSet : nullptr);
    Request(session, 64, 10, c.sensor, c.tuning);
    const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, nullptr);
    ASSERT_EQ(message.size(), CTimeMachine::kFrameSlots);
    const sMetaData& meta = *Meta(message[1]);
    EXPECT_EQ(meta.history.tuningByte, c.byte) << "sensor " << c.sensor << " tuning " << c.tuning;
    EXPECT_EQ(meta.sensorId, c.sensor);
    EXPECT_EQ(meta.tuningId, c.tuning);
    reinterpret_cast<CBuffer*>(meta.history.requestDescription)->Release();
    Release(message);
  }
}

// A strip job's metadata names the request description and the stage buffers, each with a
// reference of its own that the warp agent lets go of after the picture's last job: once the job
// and those references are released, every buffer is back in its pool.
TEST_F(GeneralProcessing, AStripJobsMetadataOwnsTheBuffersItNames) {
  const uint64_t free = FreeBuffers();
  CBuffer* stage = images->Get(vrm::kNoWait);
  ASSERT_NE(stage, nullptr);
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(kGeneralProcessStrip, &session), 0);
  Request(session, 64, 10, 0, 0, 0, stage);
  sFramePayload payload{};
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, &payload);
  ASSERT_EQ(message.size(), 5u);
  EXPECT_EQ(payload.origin, 3);  // the warp agent's pass-on job
  EXPECT_EQ(message[1], stage);
  const sMetaData& meta = *Meta(message[3]);
  auto* description = reinterpret_cast<CBuffer*>(meta.history.requestDescription);
  ASSERT_EQ(description, message[2]);
  ASSERT_EQ(reinterpret_cast<CBuffer*>(meta.history.stage[2].bufferRef), stage);
  EXPECT_EQ(stage->GetRetain(), 3);  // ours, the job's and the metadata's
  EXPECT_EQ(description->GetRetain(), 2);
  // What the warp agent does with the metadata's references at the picture's end.
  description->Release();
  stage->Release();
  Release(message);
  stage->Release();
  EXPECT_EQ(FreeBuffers(), free);
}

// A request that nothing takes on, for a session type without an output or for an output that
// is not there, keeps no reference to its description: every buffer goes back to its pool.
TEST_F(GeneralProcessing, ARequestThatIsNotPostedKeepsNoBuffer) {
  const uint64_t free = FreeBuffers();
  uint16_t session = 0;
  ASSERT_EQ(history->GeneralProcessSessionStart(static_cast<eGeneralProcessingType>(5), &session),
            0);
  Request(session, 64, 10);
  uint32_t value = 0;
  history->PropertyRead(0, kTMPropertyDelayedFrame, &value);  // the request has been handled
  EXPECT_EQ(FreeBuffers(), free);
}

class SyncedCameras : public TimeMachineRig {
 protected:
  void SetUp() override {
    history->MSControlEnable(0b11);
    uint32_t value = 0;
    history->PropertyWrite(0, kTMPropertyMultiCamActive, 1);
    history->PropertyRead(0, kTMPropertyMultiCamActive, &value);
    ASSERT_EQ(value, 1u);
    history->ChannelStart(0);
    history->ChannelStart(1);
  }
  static uint32_t Sync(uint32_t tag) { return 2u << sync_word::kCountShift | tag; }
  std::vector<uint32_t> FramesOf(uint64_t channel) {
    std::vector<uint32_t> numbers;
    for (auto message = Next(channel, CTIMEMACHINE_OUTPUT_FRAME, nullptr); !message.empty();
         message = Next(channel, CTIMEMACHINE_OUTPUT_FRAME, nullptr)) {
      numbers.push_back(FrameOf(message));
      Release(message);
    }
    return numbers;
  }
};

// Frames of one tag make a set, which leaves in order on the master camera's output; a frame
// without its partner waits, and the next unpaired one of its channel drops it.
TEST_F(SyncedCameras, FramesPairByTagAndAnUnpairedOneIsDropped) {
  EXPECT_EQ(history->Group(0).activeMask, 0b11u);
  PostFrame(0, {.number = 100, .syncWord = Sync(5), .stillMaster = true});
  PostFrame(1, {.number = 200, .syncWord = Sync(5)});
  EXPECT_EQ(FramesOf(0), (std::vector<uint32_t>{100, 200}));
  EXPECT_TRUE(FramesOf(1).empty());

  PostFrame(0, {.number = 101, .syncWord = Sync(6), .stillMaster = true});
  PostFrame(1, {.number = 201, .syncWord = Sync(7)});
  PostFrame(1, {.number = 202, .syncWord = Sync(8)});
  EXPECT_TRUE(FramesOf(0).empty());
  EXPECT_EQ(history->WaitingFrames(0), 1u);
  EXPECT_EQ(history->WaitingFrames(1), 1u);  // 202; 201 was dropped
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Frame drops without pairing!"), std::string::npos);

  PostFrame(0, {.number = 102, .syncWord = Sync(8), .stillMaster = true});
  EXPECT_EQ(FramesOf(0), (std::vector<uint32_t>{102, 202}));
  EXPECT_EQ(history->WaitingFrames(1), 0u);
}

// Group numbers beyond the groups configured put a channel in no group: its frames pass on as
// those of a single camera, on its own output.
TEST_F(SyncedCameras, AChannelOfAGroupBeyondTheConfiguredOnesIsInNone) {
  const uint32_t masks[3] = {0xFFFFFFFF, 0b10, 0};
  const uint8_t groups[6] = {0, 200, 1, 255, 3, 0};
  ASSERT_EQ(history->MultiCamSessionsCreate(true, 1, masks, groups), 0);
  EXPECT_EQ(history->Group(0).configuredMask, 0b111111u);
  PostFrame(1, {.number = 200, .syncWord = Sync(5)});
  EXPECT_EQ(FramesOf(1), (std::vector<uint32_t>{200}));
  EXPECT_EQ(history->WaitingFrames(1), 0u);
  PostFrame(0, {.number = 100, .syncWord = Sync(5), .stillMaster = true});
  EXPECT_EQ(FramesOf(0), (std::vector<uint32_t>{}));  // waits for a partner in its group
  EXPECT_EQ(history->WaitingFrames(0), 1u);
}

// A group snapshot while only one camera of the group streams is refused, and is taken from that
// camera alone.
TEST_F(SyncedCameras, AGroupSnapshotWithOneCameraLeftIsTakenAlone) {
  history->DepthSet(0, 3, kSelectNewest);
  history->EnqueueFrameEnable(0, true, false);
  PostFrame(0, {.number = 100, .syncWord = Sync(5), .stillMaster = true});
  PostFrame(1, {.number = 200, .syncWord = Sync(5)});
  FramesOf(0);
  Drain(0);
  EXPECT_EQ(history->Group(0).master, 0);
  EXPECT_EQ(history->HeldFrames(0), 1u);
  history->ChannelStop(1, 100);
  sTimeMachineSnapShot request{.count = 1, .bracketingMode = kAEBracketingNone};
  EXPECT_EQ(history->SnapShot(0 | CTimeMachineTamb::kMultiCameraBit, &request), 1);
  sFramePayload payload{};
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, &payload);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(FrameOf(message), 100u);
  EXPECT_EQ(payload.origin, kFrameOriginStill);
  Release(message);
}

// In a still set, a slave outside the still mask is dropped, and the frames sent say how many
// were sent.
TEST_F(SyncedCameras, AStillSetDropsASlaveOutsideTheStillMask) {
  history->PropertyWrite(0, kTMPropertyStillMask, 0b01);
  const uint64_t free = FreeBuffers();
  PostFrame(0, {.number = 100, .syncWord = Sync(9), .still = true, .stillMaster = true});
  PostFrame(1, {.number = 200, .syncWord = Sync(9), .multiCamera = true});
  sFramePayload payload{};
  const auto message = Next(0, CTIMEMACHINE_OUTPUT_FRAME, &payload);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(FrameOf(message), 100u);
  EXPECT_EQ(payload.origin, kFrameOriginStill);
  EXPECT_EQ(sync_word::Count(Meta(message[1])->exposure.syncWord), 1u);
  Release(message);
  EXPECT_TRUE(FramesOf(0).empty());
  EXPECT_TRUE(FramesOf(1).empty());
  Drain(0);
  Drain(1);
  EXPECT_EQ(FreeBuffers(), free);
}

// A channel's stop lets go of every frame that waits for a partner in its group.
TEST_F(SyncedCameras, AStopReleasesTheFramesWaitingForPartners) {
  const uint64_t free = FreeBuffers();
  PostFrame(0, {.number = 100, .syncWord = Sync(5)});
  PostFrame(1, {.number = 200, .syncWord = Sync(6)});
  FramesOf(0);
  EXPECT_EQ(history->WaitingFrames(0) + history->WaitingFrames(1), 2u);
  EXPECT_EQ(history->ChannelStop(1, 100), 0);
  EXPECT_EQ(history->WaitingFrames(0) + history->WaitingFrames(1), 0u);
  Drain(0);
  Drain(1);
  EXPECT_EQ(FreeBuffers(), free);
}

}  // namespace
}  // namespace irisk::testing
