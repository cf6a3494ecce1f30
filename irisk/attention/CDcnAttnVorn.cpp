/*
 * Runs attention detection on four-buffer frames: BufferProcessor keeps depth maps from the depth
 * pin, and for image frames fills a context and starts either the attention and landmark networks
 * or the object-detection network. Completions reach PostProcessor later, and FrameDone ends a
 * frame: it writes the results into the host metadata, passes that metadata on and releases the
 * buffers. The contexts, the network buffers and the latest depth map live in one resource, which
 * is built on the first frames and let go after the link drops. A context owns its frame's buffers
 * from BufferProcessor until FrameDone or ContextRelease gives them back.
 */
#include "irisk/attention/CDcnAttnVorn.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/address.h"
#include "base/arithmetic.h"
#include "base/bytes.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/faces/CDcnQeltMetaManager.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr uint32_t kInputWordOffset = 648;
constexpr uint32_t kResumeFromCheckpoint = 2;
constexpr uint32_t kDepthPresentOffset = 448;
constexpr uint32_t kDepthModeOffset = 76;
constexpr uint32_t kDepthModeZeroMark = 256;
constexpr uint32_t kNotBracketed = 0xFF;
constexpr uint32_t kNoDepthFrame = 0xFFFFFFFF;
constexpr uint32_t kReleasedTag = 0xFFFFFFFF;
constexpr uint32_t kScratchGranule = 16384;
// The pitch is in bytes and wider than the 216 columns, so rows must be stepped by the pitch: 256
// rows of 448 bytes span 114,688 bytes.
constexpr uint32_t kDepthRows = 256;
constexpr uint32_t kDepthColumns = 216;
constexpr uint32_t kDepthPitch = 448;
constexpr uint32_t kDepthPixelFormat = 5;
constexpr int kDrainWaitMs = 1000;
// Boards whose frames without a face run the object-detection network.
constexpr uint32_t kOdBoards[][2] = {{80, 83}, {167, 170}};

// The multiplication comes before the division to keep the fraction of a second: at 24,000,000
// ticks a second, 36,000,000 ticks give 1500 ms. The 32-bit result wraps after about 49.7 days.
uint32_t Milliseconds32(uint64_t timeCode) {
  return static_cast<uint32_t>(
      base::DivideOrZero(timeCode * 1000, uint64_t{IspTimestampFrequency()}));
}

bool FlowTypeZeroOrThree(int64_t flowType) { return flowType == 0 || flowType == 3; }

// Both ends of a range belong to it: boards 80 and 83 match, 84 does not.
bool OdBoard(uint32_t board) {
  for (const auto& [low, high] : kOdBoards) {
    if (board >= low && board <= high) {
      return true;
    }
  }
  return false;
}

/// The attention section of a host-metadata buffer, when it lies wholly inside it.
sCIspMetaDataSharedAttention* AttentionOf(vrm::CBuffer* hostMeta) {
  // The size check asks for the whole shared structure, not only this section, because
  // BufferProcessor reads the frame count through that structure once it has an attention section.
  if (hostMeta == nullptr || hostMeta->Size() < sizeof(sCIspMetaDataShared)) {
    return nullptr;
  }
  const CHostMetaBuffer host(hostMeta->Data(), hostMeta->Size());
  return host.SectionAs<sCIspMetaDataSharedAttention>(kHostMetaAttention);
}

}  // namespace

// Construction.

CDcnAttnVorn::CDcnAttnVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                           uint64_t channels)
    : CDcnProcVorn(name, parent, priority, value, channels) {
  // Only the two plain blocks are made here. The networks, shared memory and algorithm objects
  // wait for InitializeOnce, so the filter can exist before the neural-engine client is ready.
  control_ = new ControlBlock{};
  control_->engagementGating = 1;
  resource_ = new Resource{};
  resource_->sharedMemoryType = CAllocatorLinear::kNeuralEngineBuffer;
}

CDcnAttnVorn::~CDcnAttnVorn() {
  // No frame may be at work while its memory goes.
  TaskStop();
  CDcnProcWexa::UserLeave(this);
  // Release works through the resource and may release contexts through the filter, so the
  // resource must still exist here and is deleted only afterwards.
  ReleaseResource();
  delete resource_;
  delete control_;
}

void CDcnAttnVorn::ReleaseResource() {
  vrm::CScopedLock lock(lock_);
  resource_->Release(this);
}

bool CDcnAttnVorn::IpcDownCb(void* filter) {
  // The filter's task may be between a frame's calls, or post-processing out of the block: it
  // lets the resource go itself, once the work at hand is done.
  auto* self = static_cast<CDcnAttnVorn*>(filter);
  if (self == nullptr) {
    return true;
  }
  // The flag is all that is left for the filter's own task, which acts on it in ReleaseIfLinkDown
  // at the start of a frame, of a post-processing call or of a set-up attempt.
  self->linkDown_ = true;
  return CDcnProcWexa::LetGo(*self);
}

void CDcnAttnVorn::ReleaseIfLinkDown() {
  // The exchange reads and clears the flag in one step, so one loss of the link leads to one
  // release even if several callers test it.
  if (linkDown_.exchange(false)) {
    ReleaseResource();
  }
}

int CDcnAttnVorn::InitializeOnce() {
  // The release comes before the test, so that a resource left over from a lost link is not taken
  // for a ready one.
  ReleaseIfLinkDown();
  if (Initialized()) {
    return 0;
  }
  // The client waits for the host's endpoint command, which may be long in coming: the filter
  // tries once a frame rather than holding up its task meanwhile.
  return resource_->Initialize(this, control_, DbgLevel());
}

CDcnProcVorn::FrameContext* CDcnAttnVorn::ctxs(uint32_t index) {
  return index < kContexts ? &resource_->contexts[index] : nullptr;
}

// The resource.

int CDcnAttnVorn::Resource::Initialize(CDcnAttnVorn* filter, ControlBlock* controlBlock,
                                       int debugLevel) {
  if (!CDcnProcWexa::ClientReady()) {
    VRM_WARNING_AT(debugLevel, "[TensaIpc] tensaclient not initialized");
    return -1;
  }
  tensaClient = CTensaClient::instance;
  // Each attempt sets its model descriptions up afresh, so nothing of a failed attempt carries
  // over. Only slot 0 registers IpcDownCb; the other networks pass no link-down callback, as one
  // notice is enough to release the whole resource.
  for (uint32_t slot = 0; slot < kModels; ++slot) {
    CTensaModelInfo& model = models[slot];
    model = {};
    model.builtinProgramId = static_cast<uint16_t>(kModelPrograms[slot]);
    model.userId = kUserId;
    std::memset(&model.ctx, 0xFF, sizeof(uint64_t));
    // The stage's own retries are bounded: a network that cannot be made ready fails this
    // attempt, and the next frame tries again.
    if (CDcnProcVorn::NetInitialize(model, &CDcnProcVorn::NetProcDone, filter,
                                    slot == 0 ? &CDcnAttnVorn::IpcDownCb : nullptr) != 0) {
      VRM_ERROR_AT(debugLevel, "AD: net %d not ready", static_cast<int>(kModelPrograms[slot]));
      return -1;
    }
  }
  return Prepare(controlBlock, debugLevel);
}

// Checks the network sizes, then builds the rest in order of need: sizes first, then the shared
// memory, then the objects that use it. A failure after `initialised` is set goes through Release.
int CDcnAttnVorn::Resource::Prepare(ControlBlock* controlBlock, int debugLevel) {
  // tensa reads and writes each call's buffers at the sizes its description gives: every
  // buffer that a called procedure names must fit the one the filter passes for its kind.
  const uint64_t fixed[kModels][2] = {
      {models[kAttentionModel].maxIoSize0, 0}, {kImageBytes, kLandmarkBytes}, {kOdBytes, kOdBytes}};
  // The attention slot is compared with its own sizes and so passes, because its buffers are
  // allocated at whatever that model reports. The landmark and object-detection slots must fit the
  // fixed sizes that IpcResourceAcquire requests.
  for (uint32_t slot = 0; slot < kModels; ++slot) {
    const CTensaModelInfo& model = models[slot];
    const uint64_t input = fixed[slot][0];
    const uint64_t output = slot == kAttentionModel ? model.maxIoSize1 : fixed[slot][1];
    if (model.maxIoSize0 > input || model.maxIoSize1 > output) {
      VRM_LOG_ERROR("AD: net %d buffers %llu/%llu do not fit %llu/%llu",
                    static_cast<int>(model.builtinProgramId),
                    static_cast<unsigned long long>(model.maxIoSize0),
                    static_cast<unsigned long long>(model.maxIoSize1),
                    static_cast<unsigned long long>(input),
                    static_cast<unsigned long long>(output));
      return -1;
    }
  }
  // The post-processing reads the attention output's 256 bytes.
  if (models[kAttentionModel].maxIoSize1 < kAttentionOutputBytes) {
    VRM_LOG_ERROR("AD: attention output %llu below %u",
                  static_cast<unsigned long long>(models[kAttentionModel].maxIoSize1),
                  kAttentionOutputBytes);
    return -1;
  }
  // Nothing has been allocated before this point, which is why the size checks above can return
  // without calling Release.
  profiler = new CProfileUtility();
  metaManager = new CDcnQeltMetaManager(nullptr);
  pioSize = CIspOperationVisPipeWexa::GetPIOMemroySize(nullptr, nullptr);
  // One scratch buffer serves all the networks, so it takes the largest need among them.
  uint64_t largest = 0;
  for (const CTensaModelInfo& model : models) {
    largest = std::max(largest, model.maxIoSize2);
  }
  // Rounds up to whole granules: 20,000 bytes become 32,768, while 16,384 stay 16,384 and 0 stays
  // 0.
  scratchSize = (largest + kScratchGranule - 1) / kScratchGranule * kScratchGranule;
  const uint32_t board = BoardIdentityGet().board;
  const SysPlatformId platform = SysPlatformIdFromBoard(board);
  // An unknown platform is only logged; set-up goes on and hands the value to the container below.
  if (platform == 0 && debugLevel >= 30) {
    VRM_LOG_ERROR("Fw platform %d", static_cast<int>(board));
  }
  allocator = new CAllocatorLinear(0, static_cast<CAllocatorLinear::Type>(sharedMemoryType));
  initialised = 1;  // from here on, Release takes back what was made
  if (IpcResourceAcquire() != 1) {
    VRM_LOG_ERROR("AD: no neural-engine buffers");
    Release(nullptr);
    return -1;
  }
  // The depth buffer is new memory, so no map is in it yet. The zero timestamp is what makes
  // FrameDone pass a null depth map.
  depthTimestamp = 0;
  depthFrameNumber = kNoDepthFrame;
  visResource = new CIspOperationVisPipeWexa::RunTimeResource();
  visResource->Acquire();
  // The pipe works in the memory requested as `pioMemory`, so it can be made only after
  // IpcResourceAcquire has succeeded, and Release must take both back together.
  visPipe = new CIspOperationVisPipeWexa("Attn", nullptr, nullptr,
                                         base::ToPointer<uint8_t>(pioMemory), pioSize);
  container = QeltAttnAlgoContainer::build();
  if (container == nullptr) {
    Release(nullptr);
    return -1;
  }
  // The result is dropped: set-up counts as done whatever the container's initialisation returns.
  static_cast<void>(container->initialize(platform, *controlBlock));
  return 0;
}

// Collects every request first and then allocates once, so all the buffers lie in a single block
// that one handle describes to the neural engine. A new buffer must be requested before the
// allocate call; the caller takes 1 as success.
int CDcnAttnVorn::Resource::IpcResourceAcquire() {
  const uint64_t attentionIn = models[kAttentionModel].maxIoSize0;
  const uint64_t attentionOut = models[kAttentionModel].maxIoSize1;
  for (AttnFrameContext& context : contexts) {
    context.inUse = 0;
    context.frameTag = kReleasedTag;
    // Each context has its own metadata manager, because several frames can be waiting for their
    // networks at once and each manager is bound to one frame's buffers.
    context.metaManager = new CDcnQeltMetaManager(nullptr);
    allocator->request(&context.attentionIn, attentionIn, 1);
    allocator->request(&context.attentionOut, attentionOut, 1);
    allocator->request(&context.netImage, kImageBytes, 1);
    allocator->request(&context.rotated, kImageBytes, 1);
    allocator->request(&context.cropOut, kImageBytes, 1);
    allocator->request(&context.landmarkOut, kLandmarkBytes, 1);
    allocator->request(&context.odCropOut, kImageBytes, 1);
    allocator->request(&context.odNetIn, kOdBytes, 1);
    allocator->request(&context.odNetOut, kOdBytes, 1);
  }
  allocator->request(&scratchBuffer, scratchSize, 64);
  allocator->request(&pioMemory, pioSize, 64);
  allocator->request(&depthBuffer, kDepthBytes, 64);
  const int result = allocator->allocate();
  // This description goes along with every network call, so it has to be filled before the first
  // frame and is cleared again in Release.
  sharedMemory = {base::ToAddress(allocator->block), allocator->total,
                  static_cast<uint32_t>(allocator->ipcHandle)};
  return result;
}

// Takes back whatever has been made, also after a set-up that stopped halfway, hence the null
// tests. Once `initialised` is zero a second call does nothing. Set-up passes a null filter, as no
// frame can hold a context yet.
void CDcnAttnVorn::Resource::Release(CDcnAttnVorn* filter) {
  if (initialised == 0) {
    return;
  }
  delete std::exchange(profiler, nullptr);
  // Frames still held go back with their buffers; a late completion then finds their tag gone.
  for (uint32_t index = 0; index < kContexts; ++index) {
    AttnFrameContext& context = contexts[index];
    if (context.inUse != 0 && filter != nullptr) {
      filter->ContextRelease(context, index);
    }
    context.frameTag = kReleasedTag;
  }
  if (allocator != nullptr && allocator->block != nullptr) {
    allocator->deallocate();
  }
  sharedMemory = {};
  delete std::exchange(allocator, nullptr);
  for (AttnFrameContext& context : contexts) {
    delete std::exchange(context.metaManager, nullptr);
  }
  if (visResource != nullptr) {
    visResource->Release();
    delete std::exchange(visResource, nullptr);
  }
  delete std::exchange(container, nullptr);
  delete std::exchange(visPipe, nullptr);
  delete std::exchange(metaManager, nullptr);
  initialised = 0;
}

// Gives a frame up without writing results or passing its metadata on, for a lost link or a
// stopped channel. FrameDone is the normal end; it clears the context's buffer list, so the two do
// not release the same buffer twice.
void CDcnAttnVorn::ContextRelease(AttnFrameContext& context, uint32_t index) {
  for (vrm::CBuffer*& buffer : context.buffers) {
    if (buffer != nullptr) {
      buffer->Release();
      buffer = nullptr;
    }
  }
  context.inUse = 0;
  context.frameTag = kReleasedTag;
  PostProcContextRelease(index);
}

// Frames.

void CDcnAttnVorn::Default(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                           void* payload) {
  CDcnProcVorn::BufferProcessor(input, count, buffers, length, payload);
}

void CDcnAttnVorn::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                   uint64_t length, void* payload) {
  ControlBlock& control = *control_;
  // The bypass is tested before anything else, so a bypassed frame neither triggers set-up nor has
  // its attention section touched.
  if (control.bypassTensa != 0) {
    Default(input, count, buffers, length, payload);
    return;
  }
  ReleaseIfLinkDown();
  bool ready = Initialized();
  // A failed attempt does not end the frame here. The attention section must first be cleared
  // below, or the host could read an old result from it; only then is the frame passed on.
  if (!ready) {
    const int result = InitializeOnce();
    VRM_WARNING("ADDCN: initialize at first frame %d", result);
    ready = result == 0;
  }
  const uint64_t channel = PinChannelGet(input);
  const bool depthPin = input == PinIndexGet(channel, 0, 1);
  if (buffers == nullptr || count != 4 || buffers[0] == nullptr || buffers[1] == nullptr ||
      buffers[2] == nullptr || buffers[3] == nullptr) {
    vrm::CLogger::Print("AD frSkip: invalid input buffers\n");
    vrm::CBuffer* none[4] = {};
    // The four nulls stand in when the list is missing or shorter than four, so the print does not
    // read past its end.
    vrm::CBuffer* const* b = buffers != nullptr && count >= 4 ? buffers : none;
    vrm::CLogger::Print("Raw %p sMeta %p hMeta %p Bufs %p\n", static_cast<void*>(b[0]),
                        static_cast<void*>(b[1]), static_cast<void*>(b[2]),
                        static_cast<void*>(b[3]));
    Default(input, count, buffers, length, payload);
    return;
  }
  sCIspMetaDataSharedAttention* attention = AttentionOf(buffers[2]);
  const CHostMetaBuffer host(buffers[2]->Data(), buffers[2]->Size());
  // The length covers both later reads: the byte at 448 needs 449 bytes and the 16-bit mode at 76
  // needs 78, so 449 are asked for.
  const uint8_t* depth =
      host.Locate(kHostMetaDepth, 0, std::max(kDepthPresentOffset + 1, kDepthModeOffset + 2));
  // The host may lend this metadata again as it came back with an earlier frame: whatever happens
  // to the frame from here on, its attention section no longer says that it holds a result.
  if (attention != nullptr) {
    // With the resume value in the input section, only the written flag is cleared and the other
    // fields survive. With another value, or without an input section, the whole section is
    // zeroed.
    const uint8_t* inputSection = host.Locate(kHostMetaInput, kInputWordOffset, sizeof(uint32_t));
    if (inputSection != nullptr &&
        base::LoadUnaligned<uint32_t>(inputSection) == kResumeFromCheckpoint) {
      attention->flags &= static_cast<uint16_t>(~kAttnWritten);
    } else {
      std::memset(attention, 0, sizeof *attention);
    }
    // The arrival time must follow the clearing, which would otherwise wipe it.
    HostMetaTimePut(attention->arrivalTime, IspTimeCodeGet());
  }
  // Without its attention section (or, for a depth frame, its depth section) the frame has
  // nowhere to put its results.
  if (attention == nullptr || buffers[1]->Size() < sizeof(sMetaData) ||
      (depthPin && depth == nullptr)) {
    VRM_WARNING("AD meta data missing");
    Default(input, count, buffers, length, payload);
    return;
  }
  // While the networks cannot be made ready, frames pass on unprocessed.
  if (!ready) {
    Default(input, count, buffers, length, payload);
    return;
  }
  // The tests above have shown that both structures lie wholly inside their buffers, so they can
  // be read directly from here on.
  const auto& hostMeta = *buffers[2]->Data<sCIspMetaDataShared>();
  const sMetaData& meta = *buffers[1]->Data<sMetaData>();
  const uint32_t frameNumber = hostMeta.frameCount;
  Resource& res = *resource_;
  // Frame number 0 means the count has begun again, so a depth map from the earlier run must not
  // be matched with the new frames.
  if (frameNumber == 0) {
    res.depthTimestamp = 0;
    res.depthFrameNumber = kNoDepthFrame;
    res.depthStatus = 0;
  }
  if (depthPin) {
    if (control.depthCopyEnable != 0 && FlowTypeZeroOrThree(meta.qeltFlowType) &&
        depth[kDepthPresentOffset] != 0) {
      const uint16_t mode = base::LoadUnaligned<uint16_t>(depth + kDepthModeOffset);
      const uint64_t bytes = std::min<uint64_t>(buffers[3]->Size(), kDepthBytes);
      // The cache lines are dropped before the copy; otherwise the CPU could copy old cached data
      // in place of the map that was written to memory.
      vrm::InvalidateDataCacheRange(buffers[3]->Data(), bytes);
      std::memcpy(base::ToPointer<void>(res.depthBuffer), buffers[3]->Data(), bytes);
      // The time is set after the copy, as a nonzero value is what tells FrameDone that the buffer
      // holds a map.
      res.depthTimestamp = IspTimeCodeGet();
      res.depthFrameNumber = frameNumber;
      res.depthStatus = mode == 1 ? kFpdStatusDepthMode1 : kFpdStatusOther;
      attention->depthFrameNumber = frameNumber;
      // Mode 0 already gets a written, depth-only result here. For other modes the written flag
      // stays clear on this metadata, and the map is only kept for later image frames.
      if (mode == 0) {
        attention->flags |= kAttnWritten | kAttnDepthOnly;
        attention->uxStatus = kDepthModeZeroMark;
      }
    }
    // A depth frame ends here: it takes no context and is not delivered to the output, so its
    // buffers go straight back. This holds also when its map was not copied.
    for (uint32_t i = 0; i < 4; ++i) {
      buffers[i]->Release();
    }
    return;
  }

  attention->depthFrameNumber = res.depthFrameNumber;
  // Only the low byte counts: a word of 0x12FF is not bracketed, one of 0x0003 is.
  const bool bracketed = (meta.bracketModeWord & 0xFF) != kNotBracketed;
  // Once engagement has been seen, plain frames of flow types 0 and 3 need no further attention
  // result. ChannelStarted clears `engagementSeen`, so the gate is open again for a new run.
  const bool gate = control.engagementGating != 0 && FlowTypeZeroOrThree(meta.qeltFlowType) &&
                    !bracketed && control.engagementSeen != 0;
  // The forced skip wins over the rest. In the performance test the gate is ignored and parity
  // decides: frame 6 runs, frame 7 is skipped.
  const bool skip =
      control.skipAttentionNet != 0 || (control.perfTest != 0 ? (frameNumber & 1) != 0 : gate);
  attention->flags =
      static_cast<uint16_t>((attention->flags & ~kAttnSkipped) | (skip ? kAttnSkipped : 0));
  const int taken = PostProcContextAcquire();
  if (taken < 0) {
    VRM_ERROR("AD frSkip: proc. context not avail. %zu",
              static_cast<size_t>(PostProcContextOutstanding()));
    // The frame has no slot, so FrameDone falls back on local results, still passes the metadata
    // on and releases the buffers from the caller's list.
    FrameDone(channel, 4, buffers, length, payload, kNoFace, kAttnFrameNoContext);
    return;
  }
  const auto index = static_cast<uint32_t>(taken);
  AttnFrameContext& context = res.contexts[index];
  // From here on the context owns the four buffers, and each way out must go through FrameDone or
  // ContextRelease.
  std::copy(buffers, buffers + 4, context.buffers);
  context.inUse = 1;
  // PostProcessor chooses its path by these marks, so one left from the slot's previous frame
  // would send an attention frame to the object-detection path.
  std::memset(context.netDone, 0, sizeof context.netDone);
  context.bracketed = bracketed ? 1 : 0;
  context.sourceLength = std::min<uint64_t>(length, sizeof context.source);
  std::memset(context.source, 0, sizeof context.source);
  // The message payload is copied because the networks finish after this call has returned; the
  // length was capped to the room in the context.
  if (payload != nullptr) {
    std::memcpy(context.source, payload, context.sourceLength);
  }
  context.sourcePtr = payload != nullptr ? context.source : nullptr;
  context.channel = channel;
  context.frameTag = frameNumber;
  context.attentionSkipped = skip ? 1 : 0;
  // This flag tells FrameDone that a slot has to be given back; the later stages add their own
  // flags to it.
  context.frameFlags = kAttnFrameContext;
  context.adResults = {};
  context.odResults = {};
  context.metaManager->reset();
  context.metaManager->initialize(buffers[1], buffers[2]);
  // Preset to no face, because the choice of network below reads the index whether or not a face
  // was found.
  context.faceIndex = kNoFace;
  context.face = {};
  context.metaManager->getOneFace(context.face, context.faceIndex);
  // Board 81 without a face runs object detection, and with a face runs attention. Board 90 runs
  // attention in both cases, unless object detection is forced.
  const bool od = control.forceObjectDetection != 0 ||
                  (OdBoard(BoardIdentityGet().board) && context.faceIndex == kNoFace);
  if (od) {
    OdFrameProcessor(context, index);
  } else {
    AdFrameProcessor(context, index);
  }
}

int CDcnAttnVorn::AdFrameProcessor(AttnFrameContext& context, uint32_t index) {
  const int rc = PreProcessor(context);
  if (rc != 0) {
    FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
              context.frameFlags | kAttnFramePreFailed);
    return rc;
  }
  Resource& res = *resource_;
  // The whole description is filled before the first call, as the attention network may finish
  // before the landmark call is made. Entry 0 of each list belongs to attention, entry 1 to
  // landmarks.
  context.numNets = 2;
  context.netIds[0] = kModelPrograms[kAttentionModel];
  context.netIds[1] = kModelPrograms[kLandmarkModel];
  context.kind0Buf[0] = context.attentionIn;
  context.kind0Buf[1] = context.netImage;
  context.kind1Buf[0] = context.attentionOut;
  context.kind1Buf[1] = context.landmarkOut;
  context.kind2Buf = res.scratchBuffer;
  const int first = NetProcessor(context, index, res.models[kAttentionModel], res.sharedMemory, 0);
  if (first != 0) {
    // No completion follows a call that did not go out, and the landmark call is not made.
    VRM_ERROR("AD: attention call failed %d", first);
    FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
              context.frameFlags | kAttnFramePostFailed);
    return first;
  }
  // Counted only when a call has gone out, so that ChannelStopped can compare calls issued with
  // calls done.
  ++counters_[netCallsIssued];
  const int second = NetProcessor(context, index, res.models[kLandmarkModel], res.sharedMemory, 1);
  if (second != 0) {
    // The attention call is out: the context stays held until the link's release or the
    // channel's stop gives it back.
    VRM_ERROR("AD: landmark call failed %d", second);
    // FrameDone must not be called here: it would free the slot while the attention network may
    // still be writing to its output buffer.
    return second;
  }
  ++counters_[netCallsIssued];
  return 0;
}

int CDcnAttnVorn::OdFrameProcessor(AttnFrameContext& context, uint32_t index) {
  const int rc = OdPreProcessor(context);
  if (rc != 0) {
    VRM_ERROR("OD: Pre-processing failed, Skip OD");
    context.frameFlags |= kAttnFrameOdPreFailed;
    FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
              context.frameFlags);
    return rc;
  }
  Resource& res = *resource_;
  context.numNets = 1;
  context.netIds[0] = kModelPrograms[kOdModel];
  context.kind0Buf[0] = context.odNetIn;
  context.kind1Buf[0] = context.odNetOut;
  context.kind2Buf = res.scratchBuffer;
  const int status = NetProcessor(context, index, res.models[kOdModel], res.sharedMemory, 0);
  if (status != 0) {
    // Unlike a failed landmark call, this leaves no other call of the frame running, so the frame
    // can be ended at once.
    VRM_ERROR("OD: call failed %d", status);
    context.frameFlags |= kAttnFrameOdPostFailed;
    FrameDone(context.channel, 4, context.buffers, context.sourceLength, context.sourcePtr, index,
              context.frameFlags);
    return status;
  }
  ++counters_[netCallsIssued];
  return 0;
}

int CDcnAttnVorn::PostProcessor(uint32_t index) {
  // A pending link loss is handled first. It releases the contexts, so this completion then finds
  // its slot unused and returns -1 below.
  ReleaseIfLinkDown();
  AttnFrameContext* context = index < kContexts ? &resource_->contexts[index] : nullptr;
  if (context == nullptr) {
    return -1;
  }
  control_->netTicks = context->doneTime - context->startTime;
  if (context->inUse == 0) {
    VRM_ERROR("AD: fr %d all context should be released on ChannelStop",
              static_cast<int>(context->frameTag));
    return -1;
  }
  // The mark of the object-detection network, cleared when the frame took its slot, tells which
  // path started it.
  return context->netDone[kModelPrograms[kOdModel]] != 0 ? OdPostProcessor(index)
                                                         : AdPostProcessor(index);
}

void CDcnAttnVorn::FrameDone(uint64_t channel, uint64_t count, vrm::CBuffer** buffers,
                             uint64_t sourceLength, const void* source, uint32_t index,
                             uint64_t flags) {
  static_cast<void>(sourceLength);
  static_cast<void>(source);
  // The list may be a context's own, which the context gives up below.
  vrm::CBuffer* frame[4] = {};
  // The count becomes 0 without a list and is at most 4, and the tests of `count` below rest on
  // that: with a count of 2 there is no host metadata, so nothing is delivered.
  count = buffers != nullptr ? std::min<uint64_t>(count, 4) : 0;
  std::copy(buffers, buffers + count, frame);
  buffers = frame;
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  sCIspFwDetectorADResults localResults{};
  sCIspFwDetectorOdResults localOd{};
  sCIspFwDetectorFace localFace{};
  // The index is trusted only together with a flag that ties the frame to a context, so kNoFace
  // passed as an index yields null.
  AttnFrameContext* context =
      index < kContexts && (flags & (kAttnFrameContext | kAttnFrameResults | kAttnFrameOd)) != 0
          ? &res.contexts[index]
          : nullptr;
  const sCIspFwDetectorOdResults& od =
      (flags & kAttnFrameOd) != 0 && context != nullptr ? context->odResults : localOd;
  CDcnQeltMetaManager* manager = res.metaManager;
  sCIspFwDetectorADResults* results = &localResults;
  sCIspFwDetectorFace* face = &localFace;
  uint64_t networkTime = 0;
  if ((flags & kAttnFrameResults) != 0 && context != nullptr) {
    manager = context->metaManager;
    networkTime = context->doneTime - context->startTime;
    results = &context->adResults;
    face = &context->face;
  } else if (manager != nullptr) {
    // Without network results the frame is judged from its metadata alone, using the shared
    // manager when the frame has no results in its context.
    manager->reset();
    manager->initialize(count > 1 ? buffers[1] : nullptr, count > 2 ? buffers[2] : nullptr);
    uint32_t faceIndex = kNoFace;
    if (manager->getOneFace(localFace, faceIndex) == 0) {
      flags |= kAttnFrameNoFace;
      localResults.present = 0;
      localResults.engaged = 0;
      localResults.engagementStatus = kEngageNoFace;
    } else if (res.container != nullptr && res.container->postProc != nullptr) {
      // A face without network output is taken as present, engaged and attentive, and
      // post-processing then works from the face alone, with null network data.
      localFace.isNew = 1;
      localResults.present = 1;
      localResults.engaged = 1;
      localResults.attentive = 1;
      const FwDetectorMetaBuffer noAttention{nullptr, kAttentionOutputBytes, {0, 0}, 1};
      const FwDetectorMetaBuffer noLandmarks{nullptr, kLandmarkBytes, {0, 0}, 1};
      if (!res.container->postProc->process(noAttention, noLandmarks, 0, faceIndex, localFace,
                                            localResults)) {
        flags |= kAttnFramePostFailed;
        // The assumed engagement is withdrawn when post-processing fails, so the host does not
        // read it as a measured result.
        localResults = {};
        localResults.engagementStatus = kEngageNoAttn;
        VRM_ERROR("AD Error: post-processing failed!");
      }
    }
  }

  // The feedback stage measures the face on the latest depth map.
  FwDetectorBuffer depth{};
  depth.height = kDepthRows;
  depth.width = kDepthColumns;
  depth.rowBytes = kDepthPitch;
  depth.pixelFormat = kDepthPixelFormat;
  depth.data = res.depthTimestamp != 0 ? base::ToPointer<void>(res.depthBuffer) : nullptr;
  uint64_t depthTime = res.depthTimestamp;
  // The bit-exact test replaces the live map with the container's built-in one and forgets the
  // kept map, so that the input does not depend on when a depth frame arrived.
  if (control.bitExactTest != 0) {
    res.depthTimestamp = 0;
    res.depthFrameNumber = kNoDepthFrame;
    res.depthStatus = 0;
    depthTime = 0;
    depth.data =
        res.container != nullptr ? const_cast<uint8_t*>(res.container->fddepthin_bin) : nullptr;
  }
  const uint64_t now = IspTimeCodeGet();
  if (res.container != nullptr && res.container->uxProc != nullptr) {
    // Feedback runs for frames without a face or network results too, and before the results are
    // written, since it works on the same result record.
    res.container->uxProc->process(depth, depthTime, now, res.depthStatus, *face, od, *results);
  }

  sCIspMetaDataSharedAttention* attention = count > 2 ? AttentionOf(buffers[2]) : nullptr;
  if (manager != nullptr) {
    static_cast<void>(manager->sharedMeta());
    manager->odWriteResult(od);
    manager->attnWriteResult(*results, flags);
  }
  if (attention != nullptr) {
    HostMetaTimePut(attention->writtenTime, IspTimeCodeGet());
    if ((flags & kAttnFrameResults) != 0) {
      // Written only when the networks delivered, as the time between start and completion has no
      // meaning otherwise.
      HostMetaTimePut(attention->networkTime, networkTime);
    }
  }
  if ((flags & kAttnFrameResults) != 0) {
    const int64_t flowType = manager != nullptr ? manager->flowType() : -1;
    const auto print =
        flowType == 0 || flowType == 1 || flowType == 3 ? &vrm::CLogger::Log : &vrm::CLogger::Print;
    const uint64_t arrival = attention != nullptr ? HostMetaTimeGet(attention->arrivalTime) : 0;
    const uint64_t written = attention != nullptr ? HostMetaTimeGet(attention->writtenTime) : 0;
    print("fr %d I Engage %d (%s %d) ux %d Q %zu score %.1f attn %d R %d D %d\n",
          manager != nullptr ? static_cast<int>(manager->frameId()) : -1,
          static_cast<int>(results->engaged),
          qeltEngagementStatusStrRepFirstMatch(results->engagementStatus),
          static_cast<int>(results->engagementStatus), static_cast<int>(results->uxStatus),
          static_cast<size_t>(PostProcContextOutstanding()),
          results->present == 1 ? static_cast<double>(results->attentionScore) : -1.0,
          results->present == 1 ? static_cast<int>(results->attentive) : -1,
          static_cast<int>(Milliseconds32(arrival)), static_cast<int>(Milliseconds32(written)));
  }
  if (manager != nullptr) {
    manager->roiAdd(static_cast<uint32_t>(channel));
  }

  // The host metadata goes on to the exposure filter; the pipe takes its own hold of it.
  const uint64_t output = OutputIndexGet(channel, 0, 1);
  vrm::CPipe* pipe = Output(output);
  vrm::CBuffer* hostMeta = count > 2 ? buffers[2] : nullptr;
  if (pipe != nullptr && hostMeta != nullptr) {
    vrm::CBuffer* const list[] = {hostMeta};
    // Delivery does not wait: when the pipe is full the metadata is not passed on and only an
    // error is logged. The frame's own hold is released below in either case.
    if (Deliver(output, vrm::vrmMsg::Buffers(list), vrm::kNoWait) != 0) {
      VRM_ERROR("%s: AD2AE full!", Name());
    }
  } else {
    VRM_ERROR("FD2AE: pipe/buffer not available %p %p", static_cast<void*>(pipe),
              static_cast<void*>(hostMeta));
  }

  if ((flags & kAttnFrameContext) != 0 && context != nullptr && context->inUse != 0) {
    // The context's buffers are the frame's: they go back once, below.
    std::fill(std::begin(context->buffers), std::end(context->buffers), nullptr);
    context->inUse = 0;
    context->frameTag = kReleasedTag;
    // The slot goes back last, because another frame may take it from then on; the loop below uses
    // only the local list.
    PostProcContextRelease(index);
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (frame[i] != nullptr) {
      frame[i]->Release();
    }
  }
}

// Channels.

void CDcnAttnVorn::ChannelStarted(uint64_t channel) {
  if (channel != kChannel) {
    return;
  }
  vrm::CLogger::Log("AD ChannelStarted %zu at 0x%llx\n", static_cast<size_t>(kChannel),
                    static_cast<unsigned long long>(IspTimeCodeGet()));
  // Clearing this makes the new run's first frames pass the engagement gate until engagement is
  // seen again.
  control_->engagementSeen = 0;
  resource_->depthTimestamp = 0;
  resource_->depthFrameNumber = kNoDepthFrame;
  resource_->depthStatus = 0;
  CDcnProcVorn::ChannelStarted(channel);
}

void CDcnAttnVorn::ChannelStopped(uint64_t channel) {
  if (channel != kChannel || !Initialized()) {
    return;
  }
  Resource& res = *resource_;
  vrm::CLogger::Log("AD ChannelStopped %zu at 0x%llx\n", static_cast<size_t>(kChannel),
                    static_cast<unsigned long long>(IspTimeCodeGet()));
  const int outstanding = PostProcContextOutstanding();
  if (outstanding > 0) {
    VRM_WARNING("AD Outstanding Ctx %zu", static_cast<size_t>(outstanding));
  }
  // The drain takes at most as many messages as there were contexts outstanding and stops at the
  // first timeout: three lost completions cost one wait of 1000 ms, not three.
  for (int n = 0; n < outstanding; ++n) {
    vrm::vrmMsg message{};
    // A completion that never comes ends the drain; what is still held goes back below.
    if (PostProcPipe()->Pend(&message, kDrainWaitMs) != 0) {
      break;
    }
    if (counters_[netCallsIssued] != counters_[netCallsDone]) {
      VRM_WARNING("AD tensaReq send %d rsvd %d", static_cast<int>(counters_[netCallsIssued]),
                  static_cast<int>(counters_[netCallsDone]));
    }
    // The index starts out of range, and a value that is out of range or names an unused slot is
    // ignored. Drained frames get no results; their buffers are simply released.
    uint32_t index = kContexts;
    std::memcpy(&index, message.data, sizeof index);
    if (index < kContexts && res.contexts[index].inUse != 0) {
      ContextRelease(res.contexts[index], index);
    }
  }
  // Contexts whose completion did not come: their buffers go back, and a late completion finds
  // the tag gone.
  for (uint32_t index = 0; index < kContexts; ++index) {
    if (res.contexts[index].inUse != 0) {
      ContextRelease(res.contexts[index], index);
    }
  }
  if (res.profiler != nullptr) {
    res.profiler->summary(0);
    res.profiler->clear();
  }
  // The base class is told last, when no context holds a buffer of the channel any more.
  CDcnProcVorn::ChannelStopped(channel);
}

}  // namespace irisk
