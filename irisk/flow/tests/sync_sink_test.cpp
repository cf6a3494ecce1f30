#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_payload.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
constexpr uint64_t kChannels = 2;
constexpr uint64_t kSlots = 18;
constexpr uint64_t kMetaBytes = 2048;
constexpr uint64_t kGuardBytes = 64;
constexpr uint64_t kImageBytes = 256;
constexpr uint8_t kGuard = 0xA5;
constexpr uint64_t kMetaSizes[] = {kMetaBytes};
constexpr uint64_t kImageSizes[] = {kImageBytes};
constexpr uint64_t kAlignments[] = {0};

// Where the host metadata of these tests keeps its frame description and its check values.
constexpr uint32_t kInputOffset = kHostMetaHeaderBytes;
constexpr uint32_t kCheckOffset = kInputOffset + 760;

/// What the host sees of one returned buffer.
struct sSeen {
  uint32_t pool;
  uint32_t tag;
  bool cleaned;
};

/// One record from "BUF_T2H": given with a pin, or returned unused.
struct sDelivery {
  bool given;
  uint32_t pin;
  std::vector<sSeen> buffers;
  uint32_t frameNumber;  // from the record's user data
};

vrm::CChannelManager* Manager(const char* name) {
  return vrm::CEnvironment::instance->ChannelManagerGet(name);
}
uint64_t Index(const char* name) { return vrm::CEnvironment::instance->ChannelIndexGet(name); }

class SyncSink : public ::testing::Test {
 protected:
  struct sMemory {
    uint8_t meta[kChannels][kSlots][kMetaBytes + kGuardBytes];
    uint8_t image[kChannels][kSlots][kImageBytes];
  };

  ~SyncSink() override { EXPECT_FALSE(Receive().has_value()); }

  /// Has the host lend a buffer to the pool and takes it out, as a stage of the pipeline would.
  CBuffer* Meta(uint64_t channel) {
    const uint64_t slot = metaSlot[channel]++;
    uint8_t* memory = host->meta[channel][slot];
    std::memset(memory, kGuard, kMetaBytes + kGuardBytes);
    std::memset(memory, 0, kMetaBytes);
    return Lend(metaPool[channel], memory, slot);
  }
  CBuffer* Image(uint64_t channel) {
    const uint64_t slot = imageSlot[channel]++;
    return Lend(imagePool[channel], host->image[channel][slot], slot);
  }
  CBuffer* Lend(vrm::CBufferPoolDynamic& pool, void* memory, uint64_t slot) {
    EXPECT_LT(slot, kSlots);
    const auto acknowledgement =
        h2t.Call(memory, static_cast<uint32_t>(slot), static_cast<uint32_t>(pool.PoolIndex()));
    EXPECT_TRUE(acknowledgement.has_value());
    CBuffer* buffer = pool.Get(vrm::kNoWait);
    EXPECT_NE(buffer, nullptr);
    return buffer;
  }

  /// Posts the buffers as one message, with the frame number as its payload; the sink takes over
  /// the caller's references.
  void Post(uint64_t channel, uint64_t input, std::initializer_list<CBuffer*> buffers,
            uint32_t frame) {
    sFramePayload payload{.frameNumber = frame};
    ASSERT_EQ(harness.Post(channel, 0, input,
                           vrm::vrmMsg::Buffers({buffers.begin(), buffers.size()}, &payload,
                                                sizeof(payload))),
              0);
    for (CBuffer* buffer : buffers) {
      if (buffer != nullptr) {
        buffer->Release();  // the message holds its own
      }
    }
  }

  std::optional<sDelivery> Receive() {
    const auto slot = t2h.Receive();
    if (!slot.has_value()) {
      return std::nullopt;
    }
    const vrm::sBufferRecord record = *static_cast<vrm::sBufferRecord*>(slot->address);
    t2h.Send(slot->address);
    sDelivery delivery{.given = (slot->word2 & vrm::kSlotReturned) == 0,
                       .pin = slot->word2 & vrm::kSlotPoolMask};
    for (uint32_t i = 0; i < std::min(record.message.count, vrm::kMaxMessageDescriptors); ++i) {
      const vrm::vrmInterProcBuffDescr& descriptor = record.message.descriptors[i];
      delivery.buffers.push_back({descriptor.poolIndex, descriptor.tagLow,
                                  (descriptor.length[0] & vrm::kPlaneCleaned) != 0});
    }
    sFramePayload payload{};
    std::memcpy(&payload, record.message.userData,
                std::min<size_t>(record.message.userLength, sizeof(payload)));
    delivery.frameNumber = payload.frameNumber;
    return delivery;
  }
  /// The next record, which must be a frame given on `pin`.
  sDelivery Given(uint32_t pin) {
    const auto delivery = Receive();
    EXPECT_TRUE(delivery.has_value() && delivery->given);
    EXPECT_EQ(delivery.value_or(sDelivery{}).pin, pin);
    return delivery.value_or(sDelivery{});
  }

  static uint32_t PoolOf(const CBuffer* buffer) {
    return static_cast<uint32_t>(buffer->Pool()->PoolIndex());
  }
  static std::vector<std::pair<uint32_t, uint32_t>> Names(const sDelivery& delivery) {
    std::vector<std::pair<uint32_t, uint32_t>> names;
    for (const sSeen& seen : delivery.buffers) {
      names.emplace_back(seen.pool, seen.tag);
    }
    return names;
  }

  vrm::CNativeRig rig{{.channels = true}};
  vrm::CShared<sMemory> host;
  vrm::CHostEnd h2t{"BUF_H2T"};
  vrm::CHostEnd t2h{"BUF_T2H"};
  vrm::CBufferPoolDynamicManagerSynch manager{"PoolMan",
                                              nullptr,
                                              kPriority,
                                              Manager("BUF_H2T"),
                                              Index("BUF_H2T"),
                                              Manager("BUF_T2H"),
                                              Index("BUF_T2H"),
                                              kPoolKinds* kChannels,
                                              false};
  vrm::CBufferPoolDynamic metaPool[kChannels] = {{"Meta0",
                                                  nullptr,
                                                  &manager,
                                                  false,
                                                  PoolId(0, kPoolBPMeta),
                                                  kSlots,
                                                  {.synced = true},
                                                  1,
                                                  kMetaSizes,
                                                  kAlignments},
                                                 {"Meta1",
                                                  nullptr,
                                                  &manager,
                                                  false,
                                                  PoolId(1, kPoolBPMeta),
                                                  kSlots,
                                                  {.synced = true},
                                                  1,
                                                  kMetaSizes,
                                                  kAlignments}};
  vrm::CBufferPoolDynamic imagePool[kChannels] = {{"Preview0",
                                                   nullptr,
                                                   &manager,
                                                   false,
                                                   PoolId(0, kPoolPreview),
                                                   kSlots,
                                                   {.synced = true},
                                                   1,
                                                   kImageSizes,
                                                   kAlignments},
                                                  {"Preview1",
                                                   nullptr,
                                                   &manager,
                                                   false,
                                                   PoolId(1, kPoolPreview),
                                                   kSlots,
                                                   {.synced = true},
                                                   1,
                                                   kImageSizes,
                                                   kAlignments}};
  uint64_t metaSlot[kChannels] = {};
  uint64_t imageSlot[kChannels] = {};
  CSyncSink sink{"FlowSink", nullptr, kPriority, kChannels, 1, kSyncSinkInputsPerChannel, &manager};
  vrm::CMultiFilterHarness<CSyncSink> harness{
      sink, {.inChannels = kChannels, .inPorts = 1, .inputsPerPort = kSyncSinkInputsPerChannel}};
};

// A frame whose image a later stage still holds keeps the channel's later frames back; another
// channel's frames pass meanwhile. Each frame reaches the host once, in one record, with the parts
// that its stages posted on different inputs, and with its payload.
TEST_F(SyncSink, EachChannelsFramesReachTheHostInOrderWithAllTheirBuffersTogether) {
  sink.ChannelStart(0);
  sink.ChannelStart(1);
  CBuffer* held = Image(0);
  CBuffer* heldMeta = Meta(0);
  held->Retain();  // what the stage downstream keeps
  Post(0, CSYNCSINK_INPUT_VIDEO, {held}, 1);
  held->Retain();  // the frame history's reference, which it posts too
  Post(0, CSYNCSINK_INPUT_TIMEMACHINE, {held, heldMeta}, 99);  // joins the first frame
  CBuffer* second[] = {Image(0), Meta(0)};
  Post(0, CSYNCSINK_INPUT_VIO, {second[0], second[1]}, 2);
  CBuffer* other[] = {Image(1), Meta(1)};
  Post(1, CSYNCSINK_INPUT_PDE, {other[0], other[1]}, 3);

  const sDelivery first = Given(kSyncSinkInputsPerChannel);  // channel 1's first input
  EXPECT_EQ(first.frameNumber, 3u);
  EXPECT_EQ(Names(first), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {PoolId(1, kPoolPreview), 0}, {PoolId(1, kPoolBPMeta), 0}}));
  EXPECT_FALSE(Receive().has_value());

  held->Release();
  const sDelivery a = Given(0);
  const sDelivery b = Given(0);
  EXPECT_EQ(a.frameNumber, 1u);
  EXPECT_EQ(Names(a), (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolPreview), 0},
                                                                  {PoolId(0, kPoolBPMeta), 0}}));
  EXPECT_EQ(b.frameNumber, 2u);
  EXPECT_EQ(Names(b), (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolPreview), 1},
                                                                  {PoolId(0, kPoolBPMeta), 1}}));
}

// Whatever order the stages let go of the frames in, the host sees each channel's frames in their
// order, each once and whole.
TEST_F(SyncSink, AnyReleaseOrderKeepsEachChannelsFramesInOrder) {
  constexpr uint32_t kFrames = 6;
  sink.ChannelStart(0);
  sink.ChannelStart(1);
  std::vector<CBuffer*> held;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    for (uint64_t channel = 0; channel < kChannels; ++channel) {
      held.push_back(Image(channel));
      held.back()->Retain();
      Post(channel, CSYNCSINK_INPUT_VIDEO, {held.back(), Meta(channel)}, frame);
    }
  }
  std::mt19937 random(28);
  std::shuffle(held.begin(), held.end(), random);
  for (CBuffer* buffer : held) {
    buffer->Release();
  }
  uint32_t next[kChannels] = {};
  for (uint32_t i = 0; i < kFrames * kChannels; ++i) {
    const auto delivery = Receive();
    ASSERT_TRUE(delivery.has_value() && delivery->given);
    const uint32_t channel = delivery->pin / kSyncSinkInputsPerChannel;
    ASSERT_LT(channel, kChannels);
    EXPECT_EQ(delivery->frameNumber, next[channel]);
    EXPECT_EQ(Names(*delivery), (std::vector<std::pair<uint32_t, uint32_t>>{
                                    {PoolId(channel, kPoolPreview), next[channel]},
                                    {PoolId(channel, kPoolBPMeta), next[channel]}}));
    ++next[channel];
  }
}

// The other inputs go straight to the host on their own pin; a lone host-metadata buffer is no
// frame and goes back unused; a buffer of the firmware's own pools is only let go.
TEST_F(SyncSink, OtherInputsPassStraightAndALoneHostMetadataBufferGoesBackUnused) {
  sink.ChannelStart(0);
  constexpr uint64_t kSizes[] = {64};
  vrm::CBufferPoolStatic local("Local", nullptr, 1, 1, kSizes, kAlignments);
  CBuffer* own = local.Get(vrm::kNoWait);
  CBuffer* face = Image(0);
  Post(0, CSYNCSINK_INPUT_FD, {own, nullptr, face}, 7);
  const sDelivery direct = Given(CSYNCSINK_INPUT_FD);
  EXPECT_EQ(direct.frameNumber, 7u);
  EXPECT_EQ(Names(direct), (std::vector<std::pair<uint32_t, uint32_t>>{{PoolOf(face), 0}}));
  EXPECT_EQ(local.BufferInPoolGet(), 1u);

  Post(0, CSYNCSINK_INPUT_VIDEO, {Meta(0)}, 8);
  const auto lone = Receive();
  ASSERT_TRUE(lone.has_value());
  EXPECT_FALSE(lone->given);
  EXPECT_EQ(Names(*lone),
            (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolBPMeta), 0}}));
}

// The host's record of a delivery has room for eight buffers: a frame of more keeps eight, and the
// rest go back unused rather than overrun the record; a direct input is cut the same way.
TEST_F(SyncSink, AFrameOfMoreBuffersThanAHostRecordHoldsKeepsWhatFits) {
  sink.ChannelStart(0);
  for (const uint64_t input : {CSYNCSINK_INPUT_VIDEO, CSYNCSINK_INPUT_FD}) {
    const auto last = static_cast<uint32_t>(imageSlot[0] + 8);
    std::vector<CBuffer*> nine;
    for (int i = 0; i < 9; ++i) {
      nine.push_back(Image(0));
    }
    ASSERT_EQ(harness.Post(0, 0, input, vrm::vrmMsg::Buffers(nine)), 0);
    for (CBuffer* buffer : nine) {
      buffer->Release();
    }
    const auto first = Receive();
    const auto second = Receive();
    ASSERT_TRUE(first.has_value() && second.has_value());
    const sDelivery& returned = first->given ? *second : *first;
    const sDelivery& frame = first->given ? *first : *second;
    EXPECT_FALSE(returned.given);
    EXPECT_EQ(Names(returned),
              (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolPreview), last}}))
        << input;
    EXPECT_EQ(frame.pin, input);
    EXPECT_EQ(frame.buffers.size(), vrm::kMaxMessageDescriptors);
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("one goes back unused"), std::string::npos);
}

// A fifteenth frame behind one that never completes drops the oldest, whose buffers go back
// unused; the fourteen that stay reach the host in their order once they are free.
TEST_F(SyncSink, TheFifteenthWaitingFrameDropsTheOldest) {
  sink.ChannelStart(0);
  std::vector<CBuffer*> held;
  for (uint32_t frame = 0; frame < CSyncSink::kQueueDepth + 1; ++frame) {
    held.push_back(Image(0));
    held.back()->Retain();
    Post(0, CSYNCSINK_INPUT_VIDEO, {held.back(), Meta(0)}, frame);
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("sync buffer for ch=0 is full!!"), std::string::npos) << log;
  EXPECT_NE(log.find("buffers=2 are dropped to avoid out-of-order delivery"), std::string::npos);
  EXPECT_NE(vrm::CNativeRig::InfoOf(sink).find("ch=0 SyncBufQSize=14, waterMark=14,drops=1"),
            std::string::npos);

  const auto droppedMeta = Receive();
  ASSERT_TRUE(droppedMeta.has_value());
  EXPECT_FALSE(droppedMeta->given);
  EXPECT_EQ(Names(*droppedMeta),
            (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolBPMeta), 0}}));
  held[0]->Release();
  EXPECT_FALSE(Receive()->given);

  for (size_t i = held.size() - 1; i >= 1; --i) {
    held[i]->Release();  // the newest first: none may overtake the oldest
  }
  for (uint32_t frame = 1; frame <= CSyncSink::kQueueDepth; ++frame) {
    const sDelivery delivery = Given(0);
    EXPECT_EQ(delivery.frameNumber, frame);
    EXPECT_EQ(Names(delivery),
              (std::vector<std::pair<uint32_t, uint32_t>>{{PoolId(0, kPoolPreview), frame},
                                                          {PoolId(0, kPoolBPMeta), frame}}));
  }
}

// A stop hands over every frame that the sink holds, complete or not, and the host gets each
// buffer back once.
TEST_F(SyncSink, AStopWithFramesInFlightReturnsWhatItHolds) {
  sink.ChannelStart(0);
  sink.ChannelStart(1);
  CBuffer* held = Image(0);
  held->Retain();
  Post(0, CSYNCSINK_INPUT_VIDEO, {held, Meta(0)}, 1);
  Post(0, CSYNCSINK_INPUT_VIDEO, {Image(0), Meta(0)}, 2);
  CBuffer* heldOther = Image(1);
  heldOther->Retain();
  Post(1, CSYNCSINK_INPUT_VIDEO, {heldOther, Meta(1)}, 3);

  sink.ChannelStop(0);
  const sDelivery second = Given(0);  // complete at once; the first waits for its image
  EXPECT_EQ(second.frameNumber, 2u);
  EXPECT_FALSE(Receive().has_value());
  held->Release();
  EXPECT_EQ(Given(0).frameNumber, 1u);
  EXPECT_NE(vrm::CNativeRig::InfoOf(sink).find("ch=0 SyncBufQSize=0"), std::string::npos);

  sink.Stop();  // every channel
  heldOther->Release();
  EXPECT_EQ(Given(kSyncSinkInputsPerChannel).frameNumber, 3u);
}

/// Host metadata with a frame description and a check-value record, `checkOffset` apart from the
/// buffer's start.
void MetaFill(CBuffer* buffer, uint32_t checkOffset, uint16_t storedCheck, uint16_t length) {
  auto* bytes = buffer->Data<uint8_t>();
  sCIspMetaDataShared header{.sectionCount = kHostMetaSections};
  header.sectionOffset[kHostMetaInput] = kInputOffset;
  header.sectionOffset[kHostMetaCheckValues] = checkOffset;
  std::memcpy(bytes, &header, sizeof(header));
  const uint32_t words[] = {0x12345678, 0x0000FFFF};
  std::memcpy(bytes + kInputOffset, words, sizeof(words));
  const sCIspMetaDataSharedCRC::sEntry entry{.check = storedCheck, .length = length};
  if (checkOffset + sizeof(entry) <= kMetaBytes) {
    std::memcpy(bytes + checkOffset, &entry, sizeof(entry));
  }
}

uint16_t StoredCheck(const uint8_t* bytes, uint32_t checkOffset) {
  uint16_t check;
  std::memcpy(&check, bytes + checkOffset, sizeof(check));
  return check;
}

// The frame description's check value is rewritten, and the buffer cleaned, only when it differs;
// the host's stored length is cut at 512 bytes and at the section; a check-value record that
// would pass the buffer's end is left alone, and nothing past the buffer is touched.
TEST_F(SyncSink, TheCheckValueIsRewrittenOnlyWhenItDiffersAndNeverPastTheBuffer) {
  sink.ChannelStart(0);
  struct Case {
    uint32_t checkOffset;
    uint16_t stored;
    uint16_t length;
    uint16_t expected;
    bool cleaned;
  };
  const Case cases[] = {
      {kCheckOffset, 0, 8, 0xBBB3, true},
      {kCheckOffset, 0xBBB3, 8, 0xBBB3, false},
      {kCheckOffset, 0, 7, 0x444C, true},
      {kCheckOffset, 0, 0xFFFF, 0xBBB3, true},     // 512 bytes: the rest of the section is 0
      {kMetaBytes - 2, 0x1111, 8, 0x1111, false},  // the record would pass the end
      {kMetaBytes - 4, 0, 8, 0xBBB3, true},        // the last four bytes of the buffer
  };
  uint32_t frame = 0;
  for (const Case& c : cases) {
    CBuffer* meta = Meta(0);
    MetaFill(meta, c.checkOffset, c.stored, c.length);
    const uint8_t* bytes = meta->Data<uint8_t>();
    const uint8_t* guard = bytes + kMetaBytes;
    Post(0, CSYNCSINK_INPUT_VIDEO, {Image(0), meta}, frame);
    const sDelivery delivery = Given(0);
    EXPECT_EQ(delivery.frameNumber, frame);
    ASSERT_EQ(delivery.buffers.size(), 2u);
    EXPECT_EQ(delivery.buffers[1].cleaned, c.cleaned) << c.checkOffset << " " << c.length;
    if (c.checkOffset + sizeof(sCIspMetaDataSharedCRC::sEntry) <= kMetaBytes) {
      EXPECT_EQ(StoredCheck(bytes, c.checkOffset), c.expected) << c.length;
    }
    EXPECT_TRUE(std::all_of(guard, guard + kGuardBytes, [](uint8_t b) { return b == kGuard; }));
    ++frame;
  }
}

}  // namespace
}  // namespace irisk
