// The face-detection filter and the neural-engine client together over rings in host memory, the
// far end of which the test plays: the link taken down while a frame's call is at tensa, with its
// completion arriving afterwards. Once the endpoint is unset, the memory that it freed is poisoned,
// so that any touch of it by the filter or the client stops the test under the address sanitizer.

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/faces/CFDDcnProcVorn.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/neural/tests/tensa_client_users.h"
#include "irisk/neural/tests/tensa_rings.h"
#include "irisk/records/frame_metadata.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

// The address sanitizer's hooks on every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace irisk {
namespace {

constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kRawSizes[] = {4096};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {32 * 1024};
constexpr uint64_t kReferenceSizes[] = {CFDDcnProcVorn::kMaxReferenceBytes};
// Where the sections that the filter reads and writes lie in the host metadata.
constexpr uint32_t kInput = kHostMetaHeaderBytes;
constexpr uint32_t kFd = 1040;
constexpr uint32_t kCrc = kFd + 10032;
constexpr uint32_t kExposure = 12288;
constexpr uint32_t kDepth = 17536;
constexpr uint32_t kRequestWord = 5204;

/// Procedure 0 of the face network as tensa would describe it: input, output and scratch.
sTensaProgramDescription2 FaceNetwork() {
  const uint64_t sizes[] = {CFDDcnProcVorn::kNetBytes, CFDDcnProcVorn::kNetBytes, 4096};
  return TensaClientUsers::Described(0, sizes);
}

/// The memory that an unset frees: the program slots and the filter's block. Poisoned, a touch of
/// it stops the test under the address sanitizer; the heap that it came from needs it back whole
/// before it lends it again.
class Poisoned {
 public:
  Poisoned(const CTensaClient& client, const CFDDcnProcVorn::Resource& resource)
      : regions_(TensaClientUsers::SlotMemories(client)) {
    regions_.emplace_back(resource.blockBase, resource.blockSize);
  }
  void Poison() const {
    for (const auto& [address, size] : regions_) {
      ASAN_POISON_MEMORY_REGION(address, size);
    }
  }
  void Unpoison() const {
    for (const auto& [address, size] : regions_) {
      ASAN_UNPOISON_MEMORY_REGION(address, size);
    }
  }

 private:
  std::vector<std::pair<void*, size_t>> regions_;
};

class FdLink : public ::testing::Test {
 protected:
  FdLink() {
    client_ = new CTensaClient("TensaClient", nullptr, 50);
    filter_ = new CFDDcnProcVorn("FDDcn", nullptr, 40, 96, 6);
    harness_ = new vrm::CMultiFilterHarness<CFDDcnProcVorn>(*filter_, {6, 1, 3, 6, 1, 2});
    filter_->Control().outputDisconnected = true;
    filter_->ChannelStart(CFDDcnProcVorn::kChannel);
  }
  ~FdLink() override {
    if (filter_ != nullptr) {
      filter_->ChannelStop(CFDDcnProcVorn::kChannel);
    }
    delete harness_;
    delete filter_;
    client_->IpcEndpointUnset(0);
    delete client_;
  }

  /// The endpoint set, with program 0 described and loaded as tensa's answers would leave it, or
  /// with tensa yet to answer.
  void LinkUp(bool loaded = true) {
    ASSERT_EQ(rings_.Set(*client_), 0);
    if (loaded) {
      TensaClientUsers::Loaded(*client_, 0, FaceNetwork());
    }
  }

  /// Posts an infrared frame that asks for face detection on channel 3.
  void Frame(uint32_t number) {
    vrm::CBuffer* buffers[] = {raws_.Get(vrm::kNoWait), metas_.Get(vrm::kNoWait),
                               hosts_.Get(vrm::kNoWait), references_.Get(vrm::kNoWait)};
    for (vrm::CBuffer* buffer : buffers) {
      ASSERT_NE(buffer, nullptr);
      std::memset(buffer->Data(), 0, buffer->Size());
    }
    auto* host = buffers[2]->Data<sCIspMetaDataShared>();
    host->frameCount = number;
    host->sectionCount = kHostMetaSections;
    host->sectionOffset[kHostMetaInput] = kInput;
    host->sectionOffset[kHostMetaFaceDetection] = kFd;
    host->sectionOffset[kHostMetaCheckValues] = kCrc;
    host->sectionOffset[kHostMetaExposure] = kExposure;
    host->sectionOffset[kHostMetaDepth] = kDepth;
    const uint32_t request = 1;
    std::memcpy(buffers[2]->Data<uint8_t>() + kExposure + kRequestWord, &request, sizeof request);
    harness_->Post(CFDDcnProcVorn::kChannel, 0, 0, vrm::vrmMsg::Buffers(buffers));
    for (vrm::CBuffer* buffer : buffers) {
      buffer->Release();
    }
  }

  /// tensa's completion of context 0's call for that frame, as the media bus hands it over.
  static void Complete(uint32_t frame) {
    vrm::sCDMediaBusManagerRecvBufMsg message{};
    sTensaSubPacket packet{};
    packet.cmd = kTensaProcedureDone;
    packet.userId = CFDDcnProcVorn::kUserId;
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = 0;
    packet.callTag = frame & 0xFFFF;
    CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                         CTensaClient::instance);
  }

  /// The filter made ready by the host's property, with the face network loaded.
  void MakeReady() {
    LinkUp();
    ASSERT_EQ(filter_->PropertyWrite(CFDDcnProcVorn::kChannel, kFdPropEnableModels, 1), 0);
    ASSERT_TRUE(filter_->Initialized());
  }
  /// Another user's network, loaded, whose four calls take tensa's room (tags 0x100 to 0x103).
  static constexpr uint32_t kOther = 1;
  static constexpr uint32_t kOtherUser = 7;
  void OtherNetwork() {
    TensaClientUsers::Loaded(*client_, kOther, {});
    ASSERT_EQ(client_->RegIpcSapCallBack(kOtherUser, 0, &OtherDone, this, nullptr), 0);
  }
  void OtherCallsTakeTheRoom() {
    for (uint32_t i = 0; i < 4; ++i) {
      others_[i] = {};
      auto& packet = *reinterpret_cast<sTensaSubPacket*>(others_[i].subPacket);
      packet.size = sTensaSubPacket::kCallSize;
      packet.builtinProgramId = kOther;
      packet.callTag = 0x100 + i;
      others_[i].bufNbr = 1;
      ASSERT_EQ(client_->CallProcedure(kOtherUser, 0, kOther, &others_[i]), 0);
    }
  }
  static void OtherDone(sTensaIpcProgramCallParam*, uint32_t, void*) {}
  static void CompleteOther(uint32_t tag) {
    vrm::sCDMediaBusManagerRecvBufMsg message{};
    sTensaSubPacket packet{};
    packet.cmd = kTensaProcedureDone;
    packet.userId = kOtherUser;
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = kOther;
    packet.callTag = tag;
    CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                         CTensaClient::instance);
  }

  vrm::CPipe* PostProcPipe() const {
    for (int i = 0; i < filter_->ChildTot(); ++i) {
      if (std::strcmp(filter_->Child(i)->Name(), "PostProcPipe") == 0) {
        return static_cast<vrm::CPipe*>(filter_->Child(i));
      }
    }
    return nullptr;
  }

  uint32_t BuffersHome() const {
    return raws_.BufferInPoolGet() + metas_.BufferInPoolGet() + hosts_.BufferInPoolGet() +
           references_.BufferInPoolGet();
  }

  vrm::CNativeRig rig_{{.channels = true}};
  TensaRings rings_;
  vrm::CBufferPoolStatic raws_{"Raw", nullptr, 2, 1, kRawSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"Meta", nullptr, 2, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic hosts_{"Host", nullptr, 2, 1, kHostSizes, kAlignments};
  vrm::CBufferPoolStatic references_{"Ref", nullptr, 2, 1, kReferenceSizes, kAlignments};
  CTensaClient* client_ = nullptr;
  CFDDcnProcVorn* filter_ = nullptr;
  vrm::CMultiFilterHarness<CFDDcnProcVorn>* harness_ = nullptr;
  sTensaIpcProgramCallParam others_[4] = {};
};

TEST_F(FdLink, AnUnsetWhileAFramesCallIsAtTensaTouchesNothingThatItFreed) {
  LinkUp();
  Frame(40);
  CFDDcnProcVorn::Resource& res = filter_->Res();
  ASSERT_TRUE(filter_->Initialized());
  ASSERT_TRUE(res.contexts[0].inUse) << "the frame's call is at tensa";
  Poisoned freed(*client_, res);

  ASSERT_EQ(client_->IpcEndpointUnset(0), 0);
  EXPECT_FALSE(res.contexts[0].inUse) << "the filter's task let go before the memory went";
  EXPECT_FALSE(filter_->Initialized());
  freed.Poison();

  // The completion that was on its way, then the next frame, which passes on unprocessed while
  // the link is down.
  const uint32_t completions = filter_->Control().profile.completions;
  Complete(40);
  EXPECT_EQ(filter_->Control().profile.completions, completions) << "it reached no user";
  Frame(41);
  EXPECT_FALSE(res.contexts[0].inUse);
  EXPECT_FALSE(filter_->Initialized());
  freed.Unpoison();
  EXPECT_EQ(BuffersHome(), 8u) << "both frames' buffers went back";
}

TEST_F(FdLink, ACompletionWhileTheUnsetSettlesIsPostProcessedBeforeTheMemoryGoes) {
  LinkUp();
  Frame(40);
  CFDDcnProcVorn::Resource& res = filter_->Res();
  ASSERT_TRUE(res.contexts[0].inUse);
  Poisoned freed(*client_, res);

  // The host's unset, from a task of its own; tensa's completion comes while it waits to begin.
  vrm::CSender unset([&] { return client_->IpcEndpointUnset(0); });
  ASSERT_FALSE(unset.done);
  const uint32_t completions = filter_->Control().profile.completions;
  Complete(40);
  EXPECT_EQ(filter_->Control().profile.completions, completions + 1);
  EXPECT_FALSE(res.contexts[0].inUse) << "post-processed and handed on";
  while (!unset.done) {
    vrm::os::TaskDelay(10);
  }
  EXPECT_EQ(unset.result, 0);
  freed.Poison();
  Frame(41);
  EXPECT_FALSE(filter_->Initialized());
  freed.Unpoison();
  EXPECT_EQ(BuffersHome(), 8u);
}

TEST_F(FdLink, ABlockLentBeforeAnUnsetIsNotReturnedOverWhatTheLinkLendsAfterIt) {
  LinkUp();
  Frame(40);
  CFDDcnProcVorn::Resource& res = filter_->Res();
  ASSERT_TRUE(res.contexts[0].inUse);
  void* const old = res.blockBase;
  const uint32_t oldHandle = res.sharedMemoryHandle;
  const uint64_t size = res.blockSize;

  // The link goes down and comes back before the filter's next frame; another user of the client
  // borrows a block of the same size and is given the same memory under the same handle. tensa
  // does not answer the filter this time, so that it cannot take the memory back itself.
  ASSERT_EQ(client_->IpcEndpointUnset(0), 0);
  LinkUp(false);
  uint32_t handle = 0;
  void* const lent = client_->GetIpcSharedBuffer(size, handle);
  ASSERT_EQ(lent, old);
  ASSERT_EQ(handle, oldHandle);

  // The filter's next frame lets its resource go, and with it the block of the old link.
  Frame(41);
  EXPECT_EQ(client_->ReturnIpcSharedBuffer(lent, handle, client_->UnsetCount()), 0)
      << "the borrower's block was freed";
}

// Made ready, the filter holds one block of the link's memory for its network buffers, and its
// post-processor's working memory on the heap; taken down, it gives both back (the leak check at
// the end of the run finds what is left on the heap).
TEST_F(FdLink, ATakenDownFilterGivesBackItsMemory) {
  MakeReady();
  EXPECT_EQ(TensaClientUsers::Lent(*client_), 1);
  ASSERT_NE(filter_->Res().postProcessorState, nullptr);
  filter_->ChannelStop(CFDDcnProcVorn::kChannel);
  delete std::exchange(harness_, nullptr);
  delete std::exchange(filter_, nullptr);
  EXPECT_EQ(TensaClientUsers::Lent(*client_), 0);
}

TEST_F(FdLink, ItsChannelsStopPrintsTheFrameLogWhenAsked) {
  MakeReady();
  for (const bool asked : {false, true}) {
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropFrameLogsAtStop, asked ? 1 : 0), 0);
    CFDDcnProcVorn::Resource& resource = filter_->Res();
    const uint16_t frames[] = {0, 2, 9};
    for (uint32_t i = 0; i < 3; ++i) {
      resource.frameLog[i].frameNumber = frames[i];
      resource.frameLog[i].flags = kFdLogDone | kFdLogInfrared;
    }
    resource.frameLogIndex = 2;
    vrm::CNativeRig::LogTake();
    filter_->ChannelStop(3);
    const std::string printed = vrm::CNativeRig::LogTake();
    EXPECT_NE(printed.find("FD ChannelStopped 3"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("FD frameLogs 2") != std::string::npos, asked) << printed;
    EXPECT_EQ(printed.find("Fr 2 Done") != std::string::npos, asked) << printed;
    EXPECT_EQ(printed.find("Missing frame 1") != std::string::npos, asked) << printed;
    filter_->ChannelStart(3);
  }
}

// Allocations as large as a post-processor's working memory, counted while `countingBlocks` is
// set, through the address sanitizer's hooks.
std::atomic<bool> countingBlocks{false};
std::atomic<int> stateSizedBlocks{0};
void CountStateSized(const volatile void*, size_t size) {
  if (countingBlocks && size >= sizeof(FwDetectorFdPostProcState)) {
    ++stateSizedBlocks;
  }
}
void IgnoreFree(const volatile void*) {}

// With the repeated post-processing test asked for, every post-processed frame runs it three
// times on a post-processor of its own, made in a block of its own with its own working memory,
// and the frame goes on as before.
TEST_F(FdLink, TheRepeatedPostProcessingTestRunsAfterEveryFrameWhenAsked) {
  static const int installed =
      __sanitizer_install_malloc_and_free_hooks(&CountStateSized, &IgnoreFree);
  ASSERT_NE(installed, 0);
  MakeReady();
  vrm::CPipe* pipe = PostProcPipe();
  ASSERT_NE(pipe, nullptr);
  CFDDcnProcVorn::Resource& res = filter_->Res();
  for (const bool asked : {false, true}) {
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropTestRepeatedPostProc, asked ? 1 : 0), 0);
    const uint32_t index = static_cast<uint32_t>(res.contextPool->Get());
    ASSERT_LT(index, CFDDcnProcVorn::kContexts);
    CFDDcnProcVorn::FdNetContext& context = res.contexts[index];
    context.inUse = true;
    context.frameNumber = asked ? 8 : 7;
    stateSizedBlocks = 0;
    countingBlocks = true;
    const uint32_t done[] = {index, context.frameNumber};
    ASSERT_EQ(pipe->Post(vrm::vrmMsg::Data(done)), 0);
    countingBlocks = false;
    EXPECT_FALSE(context.inUse) << "post-processed and given back";
    EXPECT_EQ(stateSizedBlocks, asked ? 1 : 0);
  }
}

// A call that finds tensa's room taken waits in the client, which keeps only a pointer to its
// parameters: they must be the frame's own, not a copy that is gone once the call is made.
TEST_F(FdLink, ACallThatWaitsForRoomAtTensaGoesOutAsTheFrameMadeIt) {
  MakeReady();
  OtherNetwork();
  OtherCallsTakeTheRoom();
  Frame(41);

  // The frame's context took the first index; its call waits behind the four.
  CFDDcnProcVorn::FdNetContext& context = filter_->Res().contexts[0];
  ASSERT_TRUE(context.inUse);
  const auto* queued = TensaClientUsers::FirstQueued(*client_);
  ASSERT_NE(queued, nullptr);
  const auto* begin = reinterpret_cast<const uint8_t*>(&context);
  const auto* at = reinterpret_cast<const uint8_t*>(queued);
  EXPECT_TRUE(at >= begin && at < begin + sizeof context) << "the parameters lie outside the frame";
  // Other work of the filter's task between the call and its sending.
  ASSERT_EQ(filter_->PropertyWrite(3, kFdPropFloatPrintTest, 0), 0);
  CompleteOther(0x100);
  EXPECT_EQ(TensaClientUsers::TagAtTensa(*client_, CFDDcnProcVorn::kUserId), 41);
  Complete(41);
  EXPECT_FALSE(context.inUse) << "post-processed and given back";
  for (uint32_t tag : {0x101u, 0x102u, 0x103u}) {
    CompleteOther(tag);
  }
  EXPECT_EQ(BuffersHome(), 8u);
  client_->UnRegIpcSapCallBack(this);
}

// The host's release while a frame's call is out: a call still waiting for room at tensa goes no
// further and the block goes back; one that reached tensa may still write the block, which then
// stays lent until the link's unset frees it, and its late completion finds nothing to do.
TEST_F(FdLink, AReleaseKeepsTheBlockThatACallAtTensaMayStillWrite) {
  MakeReady();
  OtherNetwork();
  for (const bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "the call waits for room" : "the call is at tensa");
    if (!filter_->Initialized()) {
      ASSERT_EQ(filter_->PropertyWrite(3, kFdPropEnableModels, 1), 0);
    }
    ASSERT_EQ(TensaClientUsers::Lent(*client_), 1);
    if (queued) {
      OtherCallsTakeTheRoom();
    }
    Frame(40);
    ASSERT_TRUE(filter_->Res().contexts[0].inUse);
    ASSERT_EQ(TensaClientUsers::FirstQueued(*client_) != nullptr, queued);
    ASSERT_EQ(filter_->PropertyWrite(3, kFdPropRelease, 0), 0);
    EXPECT_FALSE(filter_->Initialized());
    EXPECT_EQ(TensaClientUsers::Lent(*client_), queued ? 0 : 1);
    if (queued) {
      EXPECT_EQ(TensaClientUsers::FirstQueued(*client_), nullptr) << "the waiting call withdrawn";
      for (uint32_t tag : {0x100u, 0x101u, 0x102u, 0x103u}) {
        CompleteOther(tag);
      }
      EXPECT_EQ(TensaClientUsers::TagAtTensa(*client_, CFDDcnProcVorn::kUserId), -1);
    } else {
      const uint32_t released = filter_->Control().profile.contextsReleased;
      Complete(40);
      EXPECT_EQ(filter_->Control().profile.contextsReleased, released) << "nothing to do";
    }
    EXPECT_EQ(BuffersHome(), 8u);
  }
  client_->UnRegIpcSapCallBack(this);
}

}  // namespace
}  // namespace irisk
