/*
 * Drives a frame history from a test: buffers come from fixed pools, go in as frames through a
 * harness and come back as lists of buffer pointers. PostFrame fills one frame and posts it on
 * input 0 of its channel; Next and Drain take messages off the outputs. Whoever calls Next owes a
 * Release for the list, since a buffer returns to its pool only when its references are gone.
 * FreeBuffers makes that balance visible, as tests compare the sum before and after.
 */
#include "irisk/flow/tests/time_machine_rig.h"

#include <algorithm>

namespace irisk::testing {
namespace {

std::unique_ptr<vrm::CBufferPoolStatic> PoolOf(const char* name, uint64_t count, uint64_t bytes) {
  const uint64_t sizes[1] = {bytes};
  const uint64_t alignments[1] = {64};
  return std::make_unique<vrm::CBufferPoolStatic>(name, nullptr, count, 1, sizes, alignments);
}

// Pool buffers are used again from frame to frame, so the contents are zeroed; otherwise fields
// that PostFrame leaves unset would show an earlier frame's values.
vrm::CBuffer* Fresh(vrm::CBufferPoolStatic& pool) {
  vrm::CBuffer* buffer = pool.Get(vrm::kNoWait);
  EXPECT_NE(buffer, nullptr);
  std::memset(buffer->Data<void>(), 0, buffer->Size());
  return buffer;
}

}  // namespace

TimeMachineRig::TimeMachineRig() {
  images = PoolOf("Images", kPoolBuffers, kImageBytes);
  metas = PoolOf("Metas", kPoolBuffers, sizeof(sMetaData));
  hosts = PoolOf("Hosts", kPoolBuffers, kHostBytes);
  history =
      std::make_unique<CTimeMachineTamb>("FlowTimeMachine", nullptr, kHistoryPriority, 16, 16);
  for (uint64_t c = 0; c < kRigChannels; ++c) {
    historyMetas[c] = PoolOf("TMMeta", 8, sizeof(sMetaData));
    historyHosts[c] = PoolOf("TMHost", 8, kHostBytes);
    // Only raw pointers are passed here: the rig goes on owning the pools, which therefore have to
    // outlive the history.
    history->BindBufferPool(c, 0, CTIMEMACHINE_POOL_META, historyMetas[c].get());
    history->BindBufferPool(c, 0, CTIMEMACHINE_POOL_FULL_RES_META, historyHosts[c].get());
  }
  harness = std::make_unique<vrm::CMultiFilterHarness<CTimeMachineTamb>>(
      *history, vrm::sMultiPins{.inChannels = kRigChannels,
                                .inPorts = 1,
                                .inputsPerPort = CTimeMachine::kInputs,
                                .outChannels = kRigChannels,
                                .outPorts = 1,
                                .outputsPerPort = CTimeMachine::kOutputs});
}

TimeMachineRig::~TimeMachineRig() {
  // Messages still queued hold pool buffers, and the outputs can be reached only through the
  // harness, so they are emptied before it goes. The harness was built on a reference to the
  // history and is therefore destroyed first.
  for (uint64_t c = 0; c < kRigChannels; ++c) {
    Drain(c);
  }
  harness.reset();
  history.reset();
}

void TimeMachineRig::PostFrame(uint64_t channel, const sFrameSpec& spec) {
  vrm::CBuffer* image = Fresh(*images);
  vrm::CBuffer* meta = Fresh(*metas);
  vrm::CBuffer* host = Fresh(*hosts);
  image->Data<uint32_t>()[0] = spec.number;
  sMetaData& m = *Meta(meta);
  m.channel = static_cast<uint8_t>(channel);
  m.frameCount = spec.number;
  m.timestamp = spec.timestamp;
  m.exposure.syncWord = spec.syncWord;
  m.ae.exposureTimeUs = spec.exposureUs;
  m.history.fullResolution = 1;
  m.history.ageScale = 3840;
  std::fill_n(m.history.focusSum, 16, spec.focus);
  m.history.stillCapture = spec.still;
  m.history.stillType = spec.stillType;
  m.history.bracketStill = spec.bracketStill;
  m.history.bracketingMode = spec.bracketStill ? 15 : 0;
  m.history.afReady = spec.afReady;
  m.history.stillMaster = spec.stillMaster;
  m.algo.previewMaster = spec.previewMaster;
  auto* header = host->Data<sCIspMetaDataShared>();
  HostMetaLayOut(kHostSections, kHostMetaSectionBytes, host->Size(), header);
  // The 64-bit time is split into two words: 0x100000005 gives low 5 and high 1.
  header->frameTimeLow = static_cast<uint32_t>(spec.timestamp);
  header->frameTimeHigh = static_cast<uint32_t>(spec.timestamp >> 32);
  header->frameCount = spec.number;
  m.history.exposureMultiCamera = spec.multiCamera;
  m.sifrEnabled = spec.sifr;
  // A secondary exposure takes a second buffer from the image pool; without one, slot 8 stays
  // null.
  vrm::CBuffer* sifr = spec.sifr ? Fresh(*images) : nullptr;
  if (sifr != nullptr) {
    sifr->Data<uint32_t>()[0] = spec.number + 1000;
  }
  sFramePayload payload{.frameNumber = spec.number};
  vrm::CBuffer* const list[CTimeMachine::kFrameSlots] = {image, meta,    host,    nullptr, nullptr,
                                                         image, nullptr, nullptr, sifr};
  ASSERT_EQ(harness->Post(channel, 0, 0, vrm::vrmMsg::Buffers(list, &payload, sizeof(payload))), 0);
  // The image fills slots 0 and 5 but was taken from the pool once, so the rig has one reference
  // to drop.
  image->Release();
  meta->Release();
  host->Release();
  if (sifr != nullptr) {
    sifr->Release();
  }
}

// An empty list means that nothing came within the wait of 50, and `payload` is then left
// untouched. Empty slots stay in the list as nulls, so slot numbers remain valid as indices.
std::vector<vrm::CBuffer*> TimeMachineRig::Next(uint64_t channel, uint64_t output,
                                                sFramePayload* payload) {
  vrm::vrmMsg message{};
  if (harness->Out(channel, 0, output).Pend(&message, 50) != 0) {
    return {};
  }
  if (payload != nullptr) {
    std::memcpy(payload, message.buffers.payload, sizeof(*payload));
  }
  const auto list = message.BufferList();
  return {list.begin(), list.end()};
}

void TimeMachineRig::Drain(uint64_t channel) {
  for (uint64_t output = 0; output < CTimeMachine::kOutputs; ++output) {
    vrm::vrmMsg message{};
    // A zero wait takes only what is already queued. Fill therefore calls Frames first, whose
    // waiting reads give the history's task time to finish.
    while (harness->Out(channel, 0, output).Pend(&message, 0) == 0) {
      const auto list = message.BufferList();
      Release({list.begin(), list.end()});
    }
  }
}

void TimeMachineRig::Release(const std::vector<vrm::CBuffer*>& buffers) {
  for (vrm::CBuffer* buffer : buffers) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
}

uint32_t TimeMachineRig::FrameOf(const std::vector<vrm::CBuffer*>& buffers) {
  // A list without metadata, such as the empty one from a timed-out Next, gives 0xFFFFFFFF, which
  // matches no frame number that the tests post.
  return buffers.size() > 1 && buffers[1] != nullptr ? Meta(buffers[1])->frameCount : ~0u;
}

uint64_t TimeMachineRig::FreeBuffers() const {
  // With every buffer back, the sum is 3 x 24 plus 2 x 8 for each channel.
  uint64_t free = images->BufferInPoolGet() + metas->BufferInPoolGet() + hosts->BufferInPoolGet();
  for (uint64_t c = 0; c < kRigChannels; ++c) {
    free += historyMetas[c]->BufferInPoolGet() + historyHosts[c]->BufferInPoolGet();
  }
  return free;
}

}  // namespace irisk::testing
