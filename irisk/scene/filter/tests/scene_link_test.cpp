// The scene filter and the neural-engine client together over rings in host memory, the far end of
// which the test plays, beside the ISP bench that runs the filter's CV pipe passes: the link taken
// down while a frame's detector call is at tensa. The filter
// does a frame's whole work on its own task, waiting for each call in turn, so the unset waits for
// that task to finish the frame and let its networks go before it frees the link's memory. Once
// freed, the memory is poisoned, so that a touch of it stops the test under the address sanitizer.

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "irisk/engine/tests/engine_fixture.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/neural/tests/tensa_client_users.h"
#include "irisk/neural/tests/tensa_rings.h"
#include "irisk/scene/filter/CAICamProcRerove2.h"
#include "irisk/scene/filter/scene_frame_input.h"
#include "irisk/scene/filter/tests/scene_pyramid.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

constexpr uint64_t kChannel = 0;
constexpr uint32_t kFrameWidth = 1920, kFrameHeight = 1080;
constexpr uint32_t kDetector = CAICamProcRerove2::ModelIndexs[0];
constexpr uint32_t kEnableProperty = 0x1B0C;

/// Each network as tensa would describe it: one procedure with an input, an output and scratch,
/// small enough to fit whatever the filter hands it.
sTensaProgramDescription2 Network(uint32_t program) {
  const uint64_t sizes[] = {64, 64, 64};
  return TensaClientUsers::Described(program, sizes);
}

class SceneLink : public engine_test::EngineServer {
 protected:
  SceneLink() {
    client_ = new CTensaClient("TensaClient", nullptr, 50);
    filter_ = new CAICamProcRerove2("ZAZud", nullptr, 40, 96, 6);
    harness_ = new vrm::CMultiFilterHarness<CAICamProcRerove2>(*filter_, {6, 1, 1, 6, 1, 1});
    filter_->ChannelStart(kChannel);
  }
  ~SceneLink() override {
    filter_->ChannelStop(kChannel);
    delete harness_;
    delete filter_;
    client_->IpcEndpointUnset(0);
    delete client_;
  }

  /// The endpoint set with the five networks described and loaded, and the filter made ready by
  /// the host's property.
  void MakeReady() {
    ASSERT_EQ(rings_.Set(*client_), 0);
    for (const uint32_t program : CAICamProcRerove2::ModelIndexs) {
      TensaClientUsers::Loaded(*client_, program, Network(program));
    }
    ASSERT_EQ(filter_->PropertyWrite(kChannel, kEnableProperty, 1), 0);
    ASSERT_TRUE(filter_->Initialized());
  }

  /// Posts a frame of its pyramid alone: the filter takes it on its task and calls the detector.
  void Frame() {
    vrm::CBuffer* buffers[4] = {nullptr, nullptr, pyramid_.luma->Get(vrm::kNoWait),
                                pyramid_.chroma->Get(vrm::kNoWait)};
    ASSERT_NE(buffers[kAcBufPyrY], nullptr);
    ASSERT_NE(buffers[kAcBufPyrUV], nullptr);
    const uint32_t payload[] = {0, kFrameHeight << 16 | kFrameWidth};
    harness_->Post(kChannel, 0, 0, vrm::vrmMsg::Buffers(buffers, payload, sizeof payload));
    buffers[kAcBufPyrY]->Release();
    buffers[kAcBufPyrUV]->Release();
  }

  /// Whether the detector's call reached tensa within `ms`: the CV pipe pass before it has the
  /// bench's engine, which no block answers, for its time-out.
  bool DetectorCallAtTensa(int ms = 500) const {
    for (int waited = 0; waited < ms; waited += 10) {
      if (TensaClientUsers::TagAtTensa(*client_, CAICamProcRerove2::kUserId) >= 0) {
        return true;
      }
      vrm::os::TaskDelay(10);
    }
    return false;
  }

  uint32_t PyramidsHome() const {
    return pyramid_.luma->BufferInPoolGet() + pyramid_.chroma->BufferInPoolGet();
  }

  /// tensa's completion of the call that the filter waits for, as the media bus hands it over.
  void Complete() const {
    const CAICamProcRerove2::Resource& res = filter_->Res();
    vrm::sCDMediaBusManagerRecvBufMsg message{};
    sTensaSubPacket packet{};
    packet.cmd = kTensaProcedureDone;
    packet.userId = CAICamProcRerove2::kUserId;
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = res.callProgram;
    packet.callTag = res.callTag;
    CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                         CTensaClient::instance);
  }

  /// The filter's block of the link's memory.
  std::pair<void*, size_t> Block() const {
    const CAllocatorLinear& allocator = *filter_->Res().ipcAllocator;
    return {allocator.block, allocator.total};
  }
  /// Poisons memory that has been freed, the program slots among it: a touch of it stops the test.
  /// The heap that it came from needs it back whole before it lends it again.
  void Poison(std::vector<std::pair<void*, size_t>> regions) {
    for (const auto& [address, size] : regions) {
      ASAN_POISON_MEMORY_REGION(address, size);
    }
    regions_.insert(regions_.end(), regions.begin(), regions.end());
  }
  void PoisonSlots() { Poison(TensaClientUsers::SlotMemories(*client_)); }
  void Unpoison() const {
    for (const auto& [address, size] : regions_) {
      ASAN_UNPOISON_MEMORY_REGION(address, size);
    }
  }

  TensaRings rings_;
  ScenePyramidPools pyramid_{kFrameWidth, kFrameHeight, 2};
  CTensaClient* client_ = nullptr;
  CAICamProcRerove2* filter_ = nullptr;
  vrm::CMultiFilterHarness<CAICamProcRerove2>* harness_ = nullptr;
  std::vector<std::pair<void*, size_t>> regions_;
};

TEST_F(SceneLink, AnUnsetWhileAFramesCallIsAtTensaWaitsForTheFrameAndFreesNothingItTouches) {
  MakeReady();
  Frame();
  ASSERT_TRUE(DetectorCallAtTensa());
  const std::pair<void*, size_t> block = Block();

  // The host's unset, from a task of its own: past its settle, it waits for the filter's task,
  // which waits for tensa.
  vrm::CSender unset([&] { return client_->IpcEndpointUnset(0); });
  vrm::os::TaskDelay(100);
  ASSERT_FALSE(unset.done) << "the unset waits for the frame at work";
  EXPECT_TRUE(filter_->Initialized());
  // The completion comes: the frame is post-processed out of the block, which is still lent.
  ASSERT_EQ(Block(), block);
  Complete();
  while (!unset.done) {
    vrm::os::TaskDelay(10);
  }
  EXPECT_EQ(unset.result, 0);
  EXPECT_FALSE(filter_->Initialized()) << "the filter's task let its networks go first";
  EXPECT_EQ(TensaClientUsers::Lent(*client_), 0);
  PoisonSlots();
  Poison({block});

  // The next frame finds no client to make the networks ready with, and passes on.
  Frame();
  EXPECT_FALSE(filter_->Initialized());
  Unpoison();
  EXPECT_EQ(PyramidsHome(), 4u) << "both frames' buffers went back";
}

// A frame whose call tensa never answers holds the filter's task for the whole of its wait, longer
// than the unset waits for it: the unset gives up on the filter and frees the rest, but keeps the
// filter's block, which tensa may still write and the filter still reads, until the filter's task
// lets it go.
TEST_F(SceneLink, TheBlockOfAFilterStillWaitingForTensaOutlivesTheUnsetUntilTheFilterLetsGo) {
  MakeReady();
  Frame();
  ASSERT_TRUE(DetectorCallAtTensa());
  const std::pair<void*, size_t> block = Block();
  vrm::CNativeRig::LogTake();
  vrm::CSender unset([&] { return client_->IpcEndpointUnset(0); });
  while (!unset.done) {
    vrm::os::TaskDelay(10);
  }
  EXPECT_EQ(unset.result, -1) << "a block outlives the link";
  const std::string logged = vrm::CNativeRig::LogTake();
  EXPECT_NE(logged.find("did not let go"), std::string::npos) << logged;
  EXPECT_TRUE(filter_->Initialized()) << "the filter's task is still waiting";
  const bool kept = TensaClientUsers::Lent(*client_) == 1;
  EXPECT_TRUE(kept) << "its block was kept";
  PoisonSlots();
  if (!kept) {
    Poison({block});
  }

  // The wait runs out; the filter's task ends the frame and lets the networks go, and with them
  // the block, which goes back to the host.
  vrm::os::TaskDelay(CAICamProcRerove2::kNetWaitMs);
  EXPECT_FALSE(filter_->Initialized());
  EXPECT_EQ(TensaClientUsers::Lent(*client_), 0) << "the kept block went back";
  if (kept) {
    Poison({block});
  }
  Frame();
  Unpoison();
  EXPECT_EQ(PyramidsHome(), 4u);
}

}  // namespace
}  // namespace irisk
