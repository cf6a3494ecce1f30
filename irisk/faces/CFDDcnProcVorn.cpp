/*
 * Runs face detection on camera frames, with control passing from frame task to network and back.
 * BufferProcessor clears the frame's face section, passes unwanted frames on through Default,
 * answers depth frames at once with an empty result, and gives the others a context from a fixed
 * pool. NetProcess fills that context's network input and makes the call; NetProcDone posts the
 * context index and frame number to a pipe, and DataProcessor turns the output into faces, writes
 * the metadata, delivers the frame and returns the context. A context holds the frame's four
 * buffers throughout. A lost link only sets a flag, which later work turns into a release.
 */
#include "irisk/faces/CFDDcnProcVorn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/faces/CDcnQeltMetaManager.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

// Copied into modelInfo.builtinProgramId when the resource is initialised, so a change reaches the
// network only with the next initialisation.
uint32_t CFDDcnProcVorn::ModelIndexs = 0;

namespace {

constexpr uint32_t kSap = 0;
constexpr int kRetryMs = 3;
// Serves as both the row count and the byte pitch of the network input: 256 rows of 256 bytes make
// its 64 KB.
constexpr uint32_t kRows = 256;
// Pixels converted per row. The other 40 bytes of each 256-byte network row are not written by the
// conversion.
constexpr uint32_t kReferenceColumns = 216;
// Smaller than the 10032 bytes the section's check value is asked for: what lies beyond the first
// 9008 bytes survives the clearing at the start of a frame.
constexpr uint32_t kFdClearedBytes = 9008;
constexpr uint32_t kFdDebugBytes = 148024;
constexpr uint32_t kFdDebugVersion = 8;
constexpr uint32_t kResumeWordOffset = 648;
constexpr uint32_t kResumeFromCheckpoint = 2;
constexpr uint32_t kRequestWordOffset = 5204;
// The furthest depth byte that is read. MetaSectionsOf asks for 449 bytes of the section, which
// also covers the 16-bit word at offset 76.
constexpr uint32_t kDepthValidOffset = 448;
constexpr uint32_t kDepthFpdOffset = 76;
constexpr uint32_t kCheckpointInFddMeta = 20;
constexpr uint32_t kProjectorOff = 0;
// Counts as dark just as mode 0 does; InputMatchesProjector compares the whole mode word with
// these two values.
constexpr uint32_t kProjectorNoPattern = 0x1000;
constexpr uint32_t kPlainMessages = 0;
constexpr uint32_t kNoFrame = 0xFFFFFFFF;
// Marks a log with no frame in it yet. FrameLogOpen turns it into entry 0, and ChannelStarted puts
// it back.
constexpr uint16_t kNoLogEntry = 0xFFFF;
constexpr uint8_t kStandInPattern = 0xA5;
constexpr uint32_t kTraceEventFdFrame = 275;
constexpr uint32_t kRepeatedPostProcRuns = 3;  // after each frame, when the host asks for it
// The sections whose check values follow the results, with the bytes each covers.
constexpr uint32_t kCheckedSections[][2] = {
    {kHostMetaProjector, 116}, {kHostMetaInput, 760}, {kHostMetaFaceDetection, 10032}};

// Copies the bytes out, so the offset need not be aligned for T. Nothing checks the range here:
// the caller must already know that offset plus the size of T lies inside the block.
template <typename T>
T ReadAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
  return value;
}

// The system counter in microseconds, from the ISP time code.
uint64_t MicrosecondsNow() {
  // The divisor is whole ticks per microsecond: at 24 MHz it is 24, so 48 ticks give 2. A
  // frequency below 1 MHz makes it 0, which is why this is not a plain division.
  return base::DivideOrZero(IspTimeCodeGet(), uint64_t{IspTimestampFrequency()} / 1000000);
}

// The product is formed in double, so a large tick count cannot overflow it. At 24 MHz, 48000
// ticks give 2.0; an unknown frequency of 0 gives 0.0.
double Milliseconds(uint64_t ticks) {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency == 0 ? 0.0 : static_cast<double>(ticks) * 1000.0 / frequency;
}

// A missing input section reads as 0, which selects the ordinary path, since only the value 2 asks
// for a resume.
uint32_t ResumeWord(const FdMetaSections& meta) {
  return meta.input == nullptr ? 0 : ReadAt<uint32_t>(meta.input, kResumeWordOffset);
}

}  // namespace

// The built-in vectors, made once and kept for the image's life. The configuration is our own
// stand-in for trained weights; the test image alternates bytes 0x20 and 0x21, and its expected
// network output is what the stand-in network of the test package makes of it (each byte XOR
// 0xA5).
const FwDetectorFdPostProcConfig* FdConfiguration() {
  // The static's initialiser runs once. If the allocation fails, null is what every later call
  // gets too, so callers have to test the pointer.
  static FwDetectorFdPostProcConfig* configuration = [] {
    auto* made = new (std::nothrow) FwDetectorFdPostProcConfig;
    if (made != nullptr) {
      fwDetectorFdSyntheticConfig(made);
    }
    return made;
  }();
  return configuration;
}

const uint8_t* FdTestImage() {
  static uint8_t* image = [] {
    auto* made = new (std::nothrow) uint8_t[CFDDcnProcVorn::kNetBytes];
    if (made != nullptr) {
      for (uint32_t i = 0; i < CFDDcnProcVorn::kNetBytes; ++i) {
        // Row number plus byte index decides the low bit, which gives a checkerboard: byte 0 is
        // 0x20, byte 1 is 0x21, and byte 256, the first of the next row, is 0x21 again.
        made[i] = static_cast<uint8_t>(0x20 + ((i / kRows + i) & 1));
      }
    }
    return made;
  }();
  return image;
}

const uint8_t* FdExpectedNetworkOutput() {
  static uint8_t* output = [] {
    // Built from the test image, so a failed image allocation makes this null as well. An image
    // byte of 0x20 becomes 0x85 and 0x21 becomes 0x84.
    const uint8_t* image = FdTestImage();
    auto* made = image != nullptr ? new (std::nothrow) uint8_t[CFDDcnProcVorn::kNetBytes] : nullptr;
    if (made != nullptr) {
      for (uint32_t i = 0; i < CFDDcnProcVorn::kNetBytes; ++i) {
        made[i] = static_cast<uint8_t>(image[i] ^ kStandInPattern);
      }
    }
    return made;
  }();
  return output;
}

// Construction.

CFDDcnProcVorn::CFDDcnProcVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                               uint64_t channels)
    : CFDDcnProc(name, parent, priority, value, channels, 4, 2, 1), signal_(vrm::SignalAcquire()) {
  const vrm::Semaphore signals[] = {signal_};
  Spawn(kStackSize, signals);
  Setup();
  // Value-initialised, so settings not assigned below start from zero or from their declared
  // defaults.
  control_ = new ControlBlock{};
  // These three values are stamped into the face section of each processed frame, and a resumed
  // frame's recorded values are compared with them.
  control_->fovCenterX = 520.0f;
  control_->fovCenterY = 656.0f;
  control_->fovRadius = 330.0f;
  control_->skipFd3dForMatch = true;
  control_->flowType = 0xFFFFFFFF;
  resource_ = new Resource{};
  postProcPipe_ = new vrm::CPipe("PostProcPipe", this, kPipeDepth);
  BindInput(kChannel, 0, kPostProcInput, postProcPipe_);
  // Kept so that DataProcessor can tell completion messages from anything else that reaches the
  // filter's data input.
  postProcPin_ = PinIndexGet(kChannel, 0, kPostProcInput);
}

// Teardown goes from the source of work to what the work uses: the pipe is unbound and the task
// ended before the resource is released. The resource object must outlast ReleaseResource, and the
// control block outlasts the post-processor, which was started on its ocStorage.
CFDDcnProcVorn::~CFDDcnProcVorn() {
  if (BindInput(kChannel, 0, kPostProcInput, nullptr) != 0) {
    VRM_ERROR("BindInput failed");
  }
  CmdTaskDie();
  CDcnProcWexa::UserLeave(this);
  ReleaseResource();
  // The post-processor's working memory outlives a release, to be used again at the next
  // initialisation; it goes with the filter.
  delete resource_->postProcessorState;
  delete postProcPipe_;
  delete resource_;
  delete control_;
}

// A repeated call changes nothing, because Resource::Release returns at once when the resource is
// not ready. Clearing initialized_ makes the next frame that reaches ReadyForFrame try a new
// initialisation.
void CFDDcnProcVorn::ReleaseResource() {
  vrm::CScopedLock lock(lock_);
  resource_->Release();
  initialized_ = false;
}

// The resource.

int CFDDcnProcVorn::Resource::Initialize(CFDDcnProcVorn* filter, ControlBlock* control,
                                         int debugLevel) {
  // Tested before anything is touched, so a client that is not up yet leaves the resource as it
  // was and the next frame can simply try again.
  if (!CDcnProcWexa::ClientReady()) {
    VRM_WARNING_AT(debugLevel, "[TensaIpc] tensaclient not initialized");
    return -1;
  }
  client = CTensaClient::instance;
  delete contextPool;
  contextPool = new vrm::CIndexPool(kContexts);
  std::memset(contexts, 0, sizeof contexts);
  modelInfo = {};
  modelInfo.builtinProgramId = static_cast<uint16_t>(ModelIndexs);
  modelInfo.userId = kUserId;
  std::memset(&modelInfo.ctx, 0xFF, sizeof(uint64_t));
  // Has to come before IpcResourceAcquire, which sizes the buffers from the maxIoSize fields of
  // modelInfo; those were zeroed just above. The filter pointer registered here is what
  // NetProcDone and IpcDownCb get back.
  if (CDcnProcWexa::NetInitialize(modelInfo, &CFDDcnProcVorn::NetProcDone, filter,
                                  &CFDDcnProcVorn::IpcDownCb) != 0) {
    // Failure paths free their own pieces and null the pointers: Release ignores a resource that
    // never became ready, and the next attempt deletes contextPool again.
    delete std::exchange(contextPool, nullptr);
    return -1;
  }
  allocator = new CAllocatorLinear(0, CAllocatorLinear::kNeuralEngineBuffer);
  // Here 1 means success, unlike the 0 that Initialize itself returns.
  if (IpcResourceAcquire() != 1) {
    VRM_LOG_ERROR("FD: no neural-engine buffers");
    delete std::exchange(allocator, nullptr);
    delete std::exchange(contextPool, nullptr);
    return -1;
  }
  const uint32_t board = BoardIdentityGet().board;
  const SysPlatformId platform = SysPlatformIdFromBoard(board);
  if (platform == 0 && debugLevel >= 30) {
    VRM_LOG_ERROR("Fw platform %d", static_cast<int>(board));
  }
  configuration = FdConfiguration();
  // Release leaves this state in place, so it is allocated at the first initialisation and used
  // again by later ones.
  if (postProcessorState == nullptr) {
    postProcessorState = new (std::nothrow) FwDetectorFdPostProcState;
  }
  postProcessor = new FwDetectorFdPostProcFdSimple;
  const sCIspFwDetectorFdFov noFov{};
  if (postProcessorState != nullptr && configuration != nullptr) {
    // The post-processor works on storage it does not own: the shared configuration, the control
    // block's ocStorage and the kept state. All three must stay alive until stop() has been
    // called.
    static_cast<void>(postProcessor->start(configuration, &control->ocStorage, postProcessorState,
                                           control->singleFrameMode, noFov, platform));
  }
  // Set last. Release does its work, and DataProcessor accepts a context, only while this is true.
  ready = true;
  return 0;
}

int CFDDcnProcVorn::Resource::IpcResourceAcquire() {
  // One block carries the input and output of every context. A network that declares 40000 bytes
  // of input still gets 65536, because the conversion writes rows up to the full 64 KB.
  for (FdNetContext& context : contexts) {
    context.inUse = false;
    // The filter itself writes 64 KB of input and reads 64 KB of output, whatever the network
    // declares: each buffer holds both.
    allocator->request(&context.netInput, std::max<uint64_t>(modelInfo.maxIoSize0, kNetBytes), 64);
    allocator->request(&context.netOutput, std::max<uint64_t>(modelInfo.maxIoSize1, kNetBytes), 64);
  }
  // A single scratch area for all contexts: NetProcess passes this same address with each call.
  allocator->request(&scratchAddress, modelInfo.maxIoSize2, 64);
  const int result = allocator->allocate();
  // Copied out because each network call describes the whole block by base, size and handle, not
  // the single buffers in it. The values mean something only when the result is 1.
  blockBase = allocator->block;
  blockSize = allocator->total;
  sharedMemoryHandle = static_cast<uint32_t>(allocator->ipcHandle);
  return result;
}

void CFDDcnProcVorn::Resource::Release() {
  // Makes a second release harmless and keeps a failed initialisation, which has already cleaned
  // up after itself, from being undone twice.
  if (!ready) {
    return;
  }
  if (postProcessor != nullptr) {
    postProcessor->stop();
    delete postProcessor;
  }
  // A call still waiting for room at tensa goes no further. One that reached tensa may still write
  // the block, which then stays lent until the link's unset frees it. Once the link is going down,
  // the unset frees it next anyway: it goes back now.
  const bool linkUp = CDcnProcWexa::ClientReady();
  bool written = false;
  for (FdNetContext& context : contexts) {
    if (context.atTensa && linkUp) {
      // The mark stays set only when the call could not be withdrawn. With contexts 0 and 1 out, 0
      // cancelled and 1 not, written becomes true and the whole block stays lent, since both
      // contexts live in it.
      context.atTensa = !client->CallCancel(&context.net.callParams[0]);
      written = written || context.atTensa;
    }
  }
  if (blockBase != nullptr && allocator != nullptr) {
    if (written) {
      VRM_LOG_ERROR("FD: calls still at tensa: their buffers stay lent");
      // With its pointer cleared, the allocator deleted further down no longer holds the block
      // that the network may still write.
      allocator->block = nullptr;
    } else {
      allocator->deallocate();
    }
  }
  blockBase = nullptr;
  blockSize = 0;
  sharedMemoryHandle = 0;
  // A context still on tensa or in the pipe is dropped: its done message finds it not in use.
  for (FdNetContext& context : contexts) {
    if (context.inUse) {
      // Returns the buffers by hand instead of through ReleaseContext: the pool is deleted right
      // after, so there is no index to give back, and the released-context count is not moved.
      for (vrm::CBuffer* buffer : context.buffers) {
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
      context.inUse = false;
    }
  }
  delete contextPool;
  delete allocator;
  postProcessor = nullptr;
  contextPool = nullptr;
  allocator = nullptr;
  // The post-processor state and the model information are left as they are; the state is
  // deliberately carried into the next initialisation.
  ready = false;
}

int CFDDcnProcVorn::InitializeOnce() {
  // A pending link loss is dealt with first. Otherwise initialized_ could still be true for
  // buffers that belong to the lost link, and this would report success.
  ReleaseIfLinkDown();
  if (initialized_) {
    return 0;
  }
  // The client waits for the host's endpoint command, which may be long in coming: the frame task
  // tries once a frame rather than holding up every frame of its channels meanwhile.
  const int result = resource_->Initialize(this, control_, DbgLevel());
  initialized_ = result == 0;
  return result;
}

void CFDDcnProcVorn::ReleaseIfLinkDown() {
  // Reading and clearing the flag is one atomic step, so a link loss signalled while the release
  // runs sets it again and is handled at the next call.
  if (linkDown_.exchange(false)) {
    ReleaseResource();
  }
}

// Metadata.

FdMetaSections CFDDcnProcVorn::MetaSectionsOf(vrm::CBuffer* metaBuffer,
                                              vrm::CBuffer* sharedBuffer) {
  // All pointers start null, and each is filled only if its section fits. Callers test the
  // pointers; there is no separate error result. The pointers lead into the two buffers and end
  // with them.
  FdMetaSections meta{};
  meta.metaBuffer = metaBuffer;
  meta.sharedBuffer = sharedBuffer;
  if (metaBuffer != nullptr && metaBuffer->Size() >= sizeof(sMetaData)) {
    meta.meta = metaBuffer->Data<sMetaData>();
  }
  // Too short even for the header, so no section offset in it may be read; the result then carries
  // at most the frame's own metadata.
  if (sharedBuffer == nullptr || sharedBuffer->Size() < sizeof(sCIspMetaDataShared)) {
    return meta;
  }
  const CHostMetaBuffer host(sharedBuffer->Data(), sharedBuffer->Size());
  meta.shared = sharedBuffer->Data<sCIspMetaDataShared>();
  meta.input = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
  meta.fd = host.SectionAs<sCIspMetaDataSharedFDDCN>(kHostMetaFaceDetection);
  // All or nothing: the full 148024 bytes must fit, because FaceSectionsClear zeroes that many.
  meta.fdDebug = host.Locate(kHostMetaFaceDebug, 0, kFdDebugBytes);
  meta.crc = host.SectionAs<sCIspMetaDataSharedCRC>(kHostMetaCheckValues);
  // Points at the request word itself, not at the start of the exposure section, which is why
  // BufferProcessor reads it at offset 0.
  meta.request = host.Locate(kHostMetaExposure, kRequestWordOffset, sizeof(uint32_t));
  meta.depth = host.Locate(kHostMetaDepth, 0, kDepthValidOffset + 1);
  return meta;
}

// Shared by both paths: DataProcessor passes the detector's faces, DepthFrameDeliver an empty
// result with the depth flag. Without a face section nothing is written, check values included.
void CFDDcnProcVorn::FdMetaWriteResults(const FdMetaSections& meta,
                                        const sCIspFwDetectorFDResults& results, uint64_t flags) {
  sCIspMetaDataSharedFDDCN* fd = meta.fd;
  if (fd == nullptr) {
    return;
  }
  fd->resultFlags = static_cast<uint32_t>(flags);
  fd->zero = 0;
  // Bits 18 to 31 keep what the header held; the low 18 are dropped and the word is completed from
  // this frame's flags.
  uint32_t header = fd->header & 0xFFFC0000u;
  if ((flags & kFDDCNResultDepth) != 0) {
    header |= kFDDCNDepthFrame;
  }
  fd->header = header | kFDDCNResultsPresent | kFDDCNVersion;
  fd->numFaces = results.numFaces;
  fd->faceCount = static_cast<uint16_t>(results.numSelectable);
  std::memset(fd->libVersion, 0, sizeof fd->libVersion);
  // The field was zeroed first and one byte is held back, so the string stays terminated and no
  // tail of a longer earlier version remains.
  std::strncpy(fd->libVersion, fwDetectorVersion(), sizeof fd->libVersion - 1);
  std::memset(fd->procName, 0, sizeof fd->procName);
  // Takes at most seven characters; a longer name is cut.
  std::memcpy(fd->procName, results.procName, std::min(std::strlen(results.procName), size_t{7}));
  // Bounds the copies below to kFwDetectorMaxFaces, whatever count the results carry.
  const uint32_t faces = std::min(results.numFaces, kFwDetectorMaxFaces);
  for (uint32_t i = 0; i < faces; ++i) {
    const sCIspFwDetectorFace& face = results.faces[i];
    sCIspMetaDataSharedFDDCNFace& summary = fd->faces[i];
    // The three fields set below are masked out first. A resumed frame's section was not zeroed,
    // so OR-ing alone would mix an old orientation or selection with the new one. The other bits
    // are kept.
    uint32_t word =
        summary.flags & ~(kFDDCNFaceSelected | kFDDCNFaceOrientationMask | kFDDCNFaceIsNew);
    word |= face.selected != 0 ? kFDDCNFaceSelected : 0;
    word |= (face.orientation << kFDDCNFaceOrientationShift) & kFDDCNFaceOrientationMask;
    word |= face.isNew != 0 ? kFDDCNFaceIsNew : 0;
    summary.flags = word;
    std::memcpy(summary.pose, face.pose, sizeof summary.pose);
    summary.z = face.z;
    summary.x = face.x;
    summary.y = face.y;
    summary.width = face.width;
    summary.height = face.height;
    summary.score = face.score;
    // The same box is stored a second time in the face's record, with refined back at 0 so that no
    // mark from an earlier use of the metadata stays.
    sCIspMetaDataSharedFDDCNFaceRecord& record = fd->records[i];
    record.x = face.x;
    record.y = face.y;
    record.width = face.width;
    record.height = face.height;
    record.refined = 0;
  }
  // Carries the post-processor's checkpoint along: a resumed frame reads it back from offset 20 of
  // this area.
  std::memcpy(fd->fddMeta, &results.fddMeta, sizeof fd->fddMeta);
  // Comes after the writes above, so that the values are computed over the new contents.
  if (meta.crc != nullptr) {
    // The check-value helper trusts the header's offsets: it is given only sections that lie
    // wholly inside this buffer.
    const CHostMetaBuffer host(meta.sharedBuffer->Data(), meta.sharedBuffer->Size());
    for (const auto& [section, bytes] : kCheckedSections) {
      // A section that does not fit is passed over and its entry keeps the old value; the other
      // sections are still updated.
      if (host.Locate(section, 0, bytes) != nullptr) {
        UpdateCrcNode(meta.shared, meta.crc, section, bytes);
      }
    }
  }
}

// Frames.

void CFDDcnProcVorn::Default(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                             uint64_t length, void* payload) {
  // Hands the frame to the base class unprocessed. Callers return straight afterwards and release
  // nothing, whereas the paths that process a frame release its four buffers themselves.
  CFDDcnProc::BufferProcessor(input, count, buffers, length, payload);
}

FdFrameLogEntry* CFDDcnProcVorn::LogEntry(uint32_t index) {
  // Gives null for an index outside the log, so callers test the result before they write flags.
  return index < kFrameLogEntries ? &resource_->frameLog[index] : nullptr;
}

bool CFDDcnProcVorn::ReadyForFrame() {
  ControlBlock& control = *control_;
  // Applied again at each frame. The control flag serves a post-processor started later, the
  // direct call one that is already running.
  if (control.testNetworkOutput) {
    control.inputType = 1;
    control.singleFrameMode = true;
    if (resource_->postProcessor != nullptr) {
      resource_->postProcessor->setSingleFrameMode(true);
    }
  }
  // Must precede the initialized_ test, or a frame would be accepted on a resource whose link is
  // gone.
  ReleaseIfLinkDown();
  if (initialized_) {
    return true;
  }
  // Runs again, warning included, for each frame until it succeeds.
  const int result = InitializeOnce();
  VRM_WARNING("FDDCN: initialize at first frame %d", result);
  return result == 0;
}

// Checks only the two metadata buffers. The image buffers, 0 and 3, are tested later in
// BufferProcessor, after the face section has been cleared and a log entry opened to record the
// failure.
bool CFDDcnProcVorn::InputsPresent(uint64_t count, vrm::CBuffer* const* buffers) {
  if (buffers == nullptr || count != 4) {
    VRM_ERROR("FD frSkip: null input buffers %zu", static_cast<size_t>(count));
    return false;
  }
  if (buffers[2] == nullptr || buffers[1] == nullptr) {
    VRM_WARNING("FD frSkip: null meta buffer s %p h %p", static_cast<void*>(buffers[1]),
                static_cast<void*>(buffers[2]));
    return false;
  }
  return true;
}

uint32_t CFDDcnProcVorn::FaceSectionsClear(const FdMetaSections& meta) {
  // The host may lend this metadata again as it came back with an earlier frame: whatever happens
  // to the frame from here on, its face section no longer says that it holds results.
  const uint32_t resume = ResumeWord(meta);
  if (meta.fd != nullptr) {
    if (resume == kResumeFromCheckpoint) {
      // A resumed frame still needs what the section recorded: the checkpoint, the post-processing
      // time and the field of view. Only the claim to hold results is withdrawn.
      meta.fd->header &= ~kFDDCNResultsPresent;
    } else {
      std::memset(meta.fd, 0, kFdClearedBytes);
    }
    // Written on both branches, because the memset wiped the version too.
    reinterpret_cast<uint16_t*>(meta.fd)[0] = kFDDCNVersion;
  }
  if (meta.fdDebug != nullptr) {
    std::memset(meta.fdDebug, 0, kFdDebugBytes);
    const uint16_t version = kFdDebugVersion;
    std::memcpy(meta.fdDebug, &version, sizeof version);
  }
  return resume;
}

uint32_t CFDDcnProcVorn::FrameLogOpen(uint64_t input, uint32_t frame, const sMetaData& frameMeta,
                                      uint64_t arrival) {
  Resource& res = *resource_;
  FdProfile& profile = control_->profile;
  // Fills the log once and then stays on its last entry: the first frame takes 0, the next 1, and
  // when the end is reached each further frame overwrites the final one. The early entries
  // therefore keep the start of the run.
  res.frameLogIndex =
      res.frameLogIndex == kNoLogEntry
          ? 0
          : static_cast<uint16_t>(std::min<uint32_t>(res.frameLogIndex + 1u, kFrameLogEntries - 1));
  FdFrameLogEntry& entry = res.frameLog[res.frameLogIndex];
  const uint8_t bracketMode = static_cast<uint8_t>(frameMeta.bracketModeWord);
  entry = {};
  entry.frameNumber = static_cast<uint16_t>(frame);
  entry.previousFrameNumber = static_cast<uint16_t>(profile.lastFrameNumber);
  // Only the low five bits of the input index are recorded.
  entry.flags = static_cast<uint32_t>((input & 0x1F) << kFdLogInputShift);
  entry.frameTimeStamp = frameMeta.timestamp;
  entry.arrival = arrival;
  entry.bracketMode = bracketMode;
  entry.projectorMode = static_cast<uint8_t>(frameMeta.projectorModeWord);
  entry.strobe = static_cast<uint16_t>(frameMeta.strobeType);
  entry.bracketBytes[0] = frameMeta.bracketByte[0];
  entry.bracketBytes[1] = frameMeta.bracketByte[1];
  if (bracketMode == 11 || bracketMode == 12) {
    entry.flags |= kFdLogBracket;
  }
  // Taken before this frame asks for a context, so the count covers earlier frames only.
  entry.contextsInUse =
      static_cast<uint16_t>(res.contextPool != nullptr ? res.contextPool->InUse() : 0);
  // Updated after the entry has taken the old value as its previous frame number.
  profile.lastFrameNumber = frame;
  return res.frameLogIndex;
}

bool CFDDcnProcVorn::InputMatchesProjector(bool infraredInput, bool depthInput, uint32_t frame,
                                           const sMetaData& frameMeta) {
  ControlBlock& control = *control_;
  const uint32_t projectorMode = frameMeta.projectorModeWord;
  const bool projectorDark = projectorMode == kProjectorOff || projectorMode == kProjectorNoPattern;
  bool valid = true;
  if (infraredInput) {
    // Infrared needs a dark projector and no valid depth; the depth input needs the reverse of
    // both. Mode 0x1000 with validPDE 0 thus passes as infrared and fails as depth. A frame on
    // neither input is not checked.
    valid = projectorDark && frameMeta.validPDE == 0;
    if (!valid) {
      VRM_ERROR("FD: invalid IR input prj mode %d validPDE %d", static_cast<int>(projectorMode),
                frameMeta.validPDE);
    }
    // A repeated or falling frame number is only logged and does not refuse the frame. The number
    // is then remembered even if the projector check failed.
    if (control.irFrameSeen && frame <= control.lastIrFrame) {
      VRM_ERROR("FD: invalid IR input last fr %d curr. %d", static_cast<int>(control.lastIrFrame),
                static_cast<int>(frame));
    }
    control.irFrameSeen = true;
    control.lastIrFrame = frame;
  } else if (depthInput) {
    control.depthInputActive = true;
    valid = !projectorDark && frameMeta.validPDE != 0;
    if (!valid) {
      VRM_ERROR("FD: invalid depth input prj mode %d validPDE %d", static_cast<int>(projectorMode),
                frameMeta.validPDE);
    }
    if (control.depthFrameSeen && frame <= control.lastDepthFrame) {
      VRM_ERROR("FD: invalid PCE input last fr %d curr. %d",
                static_cast<int>(control.lastDepthFrame), static_cast<int>(frame));
    }
    control.depthFrameSeen = true;
    control.lastDepthFrame = frame;
  }
  if (!valid) {
    VRM_WARNING("FD frSkip: invalid input buffers (IR/Depth mismatch)");
  }
  return valid;
}

void CFDDcnProcVorn::FaceSectionStamp(sCIspMetaDataSharedFDDCN& fd, uint32_t resume, uint32_t frame,
                                      const vrm::CBuffer& reference) {
  ControlBlock& control = *control_;
  // Recorded in microseconds, while the arrival, done and post-processing times in the same
  // section are normally raw counter ticks.
  HostMetaTimePut(fd.writtenTime, MicrosecondsNow());
  // Has to run before the new field of view is stored below, which overwrites the recorded one.
  // Only a resumed frame still has recorded values, and one report is made until the channel
  // starts again.
  if (resume == kResumeFromCheckpoint && !control.fovMismatchReported) {
    const float current[3] = {control.fovCenterX, control.fovCenterY, control.fovRadius};
    bool differs = false;
    for (int i = 0; i < 3; ++i) {
      // Differences under 0.001 pass: a recorded 520.0005 against 520.0 is taken as equal.
      differs = differs || std::fabs(fd.fov[i] - current[i]) >= 0.001f;
    }
    if (differs) {
      VRM_WARNING("FD: Fov does not match with recorded value, %.2f %.2f %.2f %.2f %.2f %.2f",
                  static_cast<double>(fd.fov[0]), static_cast<double>(fd.fov[1]),
                  static_cast<double>(fd.fov[2]), static_cast<double>(current[0]),
                  static_cast<double>(current[1]), static_cast<double>(current[2]));
      control.fovMismatchReported = true;
    }
  }
  // The microsecond time at which the channel started. It is the same for all frames of a run and
  // also names the folder of the saved files.
  HostMetaTimePut(fd.outputPath, control.outputPathStamp);
  fd.fov[0] = control.fovCenterX;
  fd.fov[1] = control.fovCenterY;
  fd.fov[2] = control.fovRadius;
  if (control.saveIntermediate && CDebugUtility::instance != nullptr) {
    CDebugUtility::instance->fileWrite(
        reference.Data(), reference.Size(), "FD-%llu/fd-resout-%03d.raw",
        static_cast<unsigned long long>(control.outputPathStamp), static_cast<int>(frame));
  }
}

void CFDDcnProcVorn::FrameArrivalTrace(sCIspMetaDataSharedFDDCN& fd, FdFrameLogEntry& entry,
                                       bool depthPath, bool infraredInput) {
  ControlBlock& control = *control_;
  FdProfile& profile = control.profile;
  const char* event = GetString_eKTraceEventLog(kTraceEventFdFrame);
  // Skips the first 13 characters of the event text. A text of 13 characters or fewer would leave
  // nothing, so the fixed name is used instead.
  const char* eventName =
      event != nullptr && std::strlen(event) > 13 ? event + 13 : "UNKNOWN_EVENT";
  if (vrm::CTimeProfiler::instance != nullptr) {
    vrm::CTimeProfiler::instance->Profiling(eventName);
  }
  BoardTraceToHost(kTraceEventFdFrame);
  const uint64_t now = IspTimeCodeGet();
  HostMetaTimePut(fd.arrivalTime, now);
  // Start of the span over which FrameToNetwork works out its average when no context is free.
  if (profile.framesSeen == 0) {
    profile.firstFrameTime = now;
  }
  ++profile.framesSeen;
  // The depth and infrared marks exclude each other. Input type 3 forces depth whatever pin the
  // frame came on; input type 1 forces infrared unless the frame is on the depth path.
  if (depthPath || control.inputType == 3) {
    entry.flags = (entry.flags | kFdLogDepth) & ~kFdLogInfrared;
  } else {
    entry.flags &= ~kFdLogDepth;
    if (control.inputType == 1 || infraredInput) {
      entry.flags |= kFdLogInfrared;
    }
  }
}

void CFDDcnProcVorn::DepthFrameDeliver(const FdMetaSections& meta, uint64_t channel, uint32_t frame,
                                       vrm::CBuffer** buffers, uint32_t kept, const void* payload) {
  HostMetaTimePut(meta.fd->doneTime, IspTimeCodeGet());
  vrm::CLogger::Log("fr %d D Valid %d fpdPass %d\n", static_cast<int>(frame),
                    meta.depth[kDepthValidOffset],
                    static_cast<int>(ReadAt<uint16_t>(meta.depth, kDepthFpdOffset)));
  static const sCIspFwDetectorFDResults kEmpty{};
  // Depth frames never reach the network, so the section gets zero faces plus the depth flag and
  // is still marked as holding results.
  FdMetaWriteResults(meta, kEmpty, kFDDCNResultDepth);
  FrameOutput_D(channel, 0, buffers, kept, payload);
  // Released last: delivery takes its own references, and the metadata written above lies in these
  // buffers. BufferProcessor has already made sure that all four exist.
  for (uint32_t i = 0; i < 4; ++i) {
    buffers[i]->Release();
  }
}

void CFDDcnProcVorn::FrameToNetwork(const FdMetaSections& meta, uint64_t channel, uint32_t frame,
                                    uint32_t logIndex, uint64_t arrival, vrm::CBuffer** buffers,
                                    uint32_t kept, const void* payload) {
  Resource& res = *resource_;
  FdProfile& profile = control_->profile;
  FdFrameLogEntry& entry = res.frameLog[logIndex];
  const uint64_t taken =
      res.contextPool != nullptr ? res.contextPool->Get() : vrm::CIndexPool::invalidIndex;
  // Without a pool, or with all contexts busy, the frame is dropped: its buffers are released and
  // it is not passed on through Default.
  if (taken == vrm::CIndexPool::invalidIndex || taken >= kContexts) {
    const double average = profile.framesSeen == 0
                               ? 0.0
                               : static_cast<double>(IspTimeCodeGet() - profile.firstFrameTime) /
                                     (static_cast<double>(profile.framesSeen) * 6000.0);
    VRM_WARNING("FD frSkip no ctx: ave %.3f (ms) for %d frs", average,
                static_cast<int>(profile.framesSeen));
    entry.flags |= kFdLogNoContext;
    for (uint32_t i = 0; i < 4; ++i) {
      buffers[i]->Release();
    }
    return;
  }
  const uint32_t index = static_cast<uint32_t>(taken);
  ++profile.contextsTaken;
  profile.lastContextTime = arrival;
  FdNetContext& context = res.contexts[index];
  // The context takes over the caller's references to the four buffers; ReleaseContext or
  // Resource::Release gives them back. The separate reference pointer only aliases slot 3 and has
  // no count of its own.
  std::copy(buffers, buffers + 4, context.buffers);
  context.reference = buffers[3];
  // Zeroed first, so a short payload is not followed by bytes of the frame that used the context
  // before.
  std::memset(context.payload, 0, sizeof context.payload);
  if (payload != nullptr) {
    std::memcpy(context.payload, payload, kept);
  }
  context.payloadLength = kept;
  context.channel = channel;
  context.frameNumber = frame;
  context.logIndex = logIndex;
  // Must be set before NetProcess, since a completion that arrives early is dropped as stale when
  // the context is not in use.
  context.inUse = true;
  context.resultFlags = 0;
  const uint8_t bracketMode = static_cast<uint8_t>(meta.meta->bracketModeWord);
  context.bracket11or12 = bracketMode == 11 || bracketMode == 12;
  // These pointers lead into the buffers just taken over and are good until the context is
  // released.
  context.meta = meta;
  NetProcess(index);
}

void CFDDcnProcVorn::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                     uint64_t length, void* payload) {
  ControlBlock& control = *control_;
  // Leaves before anything is read or cleared, so a bypassed frame's metadata stays as it came.
  if (control.bypassTensa) {
    Default(input, count, buffers, length, payload);
    return;
  }
  const uint64_t channel = PinChannelGet(input);
  const bool infraredInput = input == PinIndexGet(channel, 0, 0);
  const bool depthInput = input == PinIndexGet(channel, 0, 1);
  // Picked without trusting the inputs, as their check comes only later. A missing or short buffer
  // gives frame number 0xFFFFFFFF.
  vrm::CBuffer* shared = buffers != nullptr && count == 4 ? buffers[2] : nullptr;
  const uint32_t frame = shared != nullptr && shared->Size() >= sizeof(sCIspMetaDataShared)
                             ? shared->Data<sCIspMetaDataShared>()->frameCount
                             : kNoFrame;
  // Called early although the answer is used further down: it also applies the test settings and a
  // pending link loss, and the face section must be cleared whether or not the network is ready.
  const bool ready = ReadyForFrame();
  // A decimation of 2 lets only frame numbers divisible by 3 through: 0, 3, 6. Widening to 64 bits
  // keeps the added one from wrapping to a zero divisor.
  if (control.testNetworkOutput && frame % (uint64_t{control.testDecimation} + 1) != 0) {
    if (control.testDecimation != 0) {
      VRM_WARNING("FD decimation during bit-perfect test %d",
                  static_cast<int>(uint64_t{control.testDecimation} + 1));
    }
    Default(input, count, buffers, length, payload);
    return;
  }
  if (!InputsPresent(count, buffers)) {
    Default(input, count, buffers, length, payload);
    return;
  }
  const FdMetaSections meta = MetaSectionsOf(buffers[1], buffers[2]);
  const uint32_t resume = FaceSectionsClear(meta);
  // Without these sections the frame has nowhere to take its request from or to put its faces;
  // and while the network cannot be made ready, frames pass on unprocessed.
  if (meta.fd == nullptr || meta.input == nullptr || meta.request == nullptr ||
      meta.depth == nullptr || meta.meta == nullptr) {
    VRM_WARNING("FD meta data missing");
    Default(input, count, buffers, length, payload);
    return;
  }
  if (!ready) {
    Default(input, count, buffers, length, payload);
    return;
  }
  const sMetaData& frameMeta = *meta.meta;
  const uint64_t arrival = IspTimeCodeGet();
  const uint32_t logIndex = FrameLogOpen(input, frame, frameMeta, arrival);
  if (buffers[0] == nullptr || buffers[3] == nullptr) {
    VRM_ERROR("FD frSkip: invalid inputs Raw %p Ref %p", static_cast<void*>(buffers[0]),
              static_cast<void*>(buffers[3]));
    resource_->frameLog[logIndex].flags |= kFdLogInvalidInputs;
    Default(input, count, buffers, length, payload);
    return;
  }
  if (!InputMatchesProjector(infraredInput, depthInput, frame, frameMeta)) {
    Default(input, count, buffers, length, payload);
    return;
  }
  const uint32_t request = ReadAt<uint32_t>(meta.request, 0);
  // A frame the host did not ask for goes on without results, unless all valid frames are to be
  // processed. Its section was cleared above, so no old faces go with it.
  if (request == 0 && !control.allValidFrames) {
    vrm::CLogger::Log("fr %d N bracket %d strobe %d \n", static_cast<int>(frame),
                      static_cast<uint8_t>(frameMeta.bracketModeWord),
                      static_cast<int>(frameMeta.strobeType));
    Default(input, count, buffers, length, payload);
    return;
  }
  // Only frames that passed all checks get times and a field of view written.
  FaceSectionStamp(*meta.fd, resume, frame, *buffers[3]);
  FrameArrivalTrace(*meta.fd, resource_->frameLog[logIndex], depthInput, infraredInput);
  if (frameMeta.qeltFlowType >= 4 && request != 0) {
    VRM_ERROR("Invalid qeltFlowType, qELTFlowType = %d", static_cast<int>(frameMeta.qeltFlowType));
  }
  // Clamped before narrowing and before either path copies the payload into its 40-byte room: a
  // length of 100 becomes 40.
  const uint32_t kept = static_cast<uint32_t>(std::min<uint64_t>(length, kKeptPayload));
  if (depthInput) {
    DepthFrameDeliver(meta, channel, frame, buffers, kept, payload);
    return;
  }
  FrameToNetwork(meta, channel, frame, logIndex, arrival, buffers, kept, payload);
}

void CFDDcnProcVorn::NetProcess(uint32_t index) {
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  FdNetContext& context = res.contexts[index];
  if (FdFrameLogEntry* entry = LogEntry(context.logIndex)) {
    entry->flags |= kFdLogNetStarted;
  }
  // The frame number travels with the index so that DataProcessor can tell this use of the context
  // from a later one.
  context.doneMessage = {index, context.frameNumber};
  vrm::CBuffer* reference = context.reference;
  // An oversized reference is neither converted nor sent; the frame goes straight on to
  // post-processing.
  const bool convertible = reference->Size() <= kMaxReferenceBytes;
  auto* netInput = base::ToPointer<uint8_t>(context.netInput);
  if (convertible && netInput != nullptr) {
    // Drops cached copies first, so that the reads below see what is in memory.
    vrm::InvalidateDataCacheRange(reference->Data(), reference->Size());
    vrm::InvalidateDataCacheRange(netInput, kNetBytes);
    // A buffer without a stride is taken as 256 pixels of two bytes, 512 bytes a row.
    const uint32_t stride = reference->Stride() != 0 ? reference->Stride() : kRows * 2;
    const auto* base = reference->Data<const uint8_t>();
    // Rows that would pass the end of the reference buffer stay as they are.
    for (uint32_t row = 0;
         row < kRows && uint64_t{row} * stride + kReferenceColumns * 2 <= reference->Size();
         ++row) {
      const uint8_t* source = base + uint64_t{row} * stride;
      uint8_t* target = netInput + row * kRows;
      for (uint32_t column = 0; column < kReferenceColumns; ++column) {
        const uint16_t v = ReadAt<uint16_t>(source, column * 2);
        // Scales 13 bits to 8 and saturates: 4096 gives 128, 8191 gives 255. Without the
        // comparison 8192 would shift to 256 and wrap to 0.
        target[column] = v < 8192 ? static_cast<uint8_t>(v >> 5) : 255;
      }
    }
    // Pushes the converted pixels out to memory, where the network reads them.
    vrm::WriteBackDataCacheRange(netInput, kNetBytes);
    vrm::WriteBackDataCacheRange(reference->Data(), reference->Size());
  }
  // Replaces the converted picture in any of the three test settings. It must follow the
  // conversion, and the cache has to be written back once more.
  if ((control.perfTest || control.testNetworkOutput || control.inputSource == 2) &&
      netInput != nullptr && FdTestImage() != nullptr) {
    std::memcpy(netInput, FdTestImage(), kNetBytes);
    vrm::WriteBackDataCacheRange(netInput, kNetBytes);
  }
  // Taken after the conversion, so the reported network time does not include it.
  context.netStart = IspTimeCodeGet();
  sDcnFrameContext& frameContext = context.net;
  // The call record is reused from the context's previous frame, so it is cleared before the
  // addresses go in.
  frameContext = {};
  frameContext.kind0Buf[0] = context.netInput;
  frameContext.kind1Buf[0] = context.netOutput;
  frameContext.kind2Buf = res.scratchAddress;
  frameContext.frameTag = context.frameNumber;
  if (!control.skipNetwork && convertible) {
    ++control.profile.requestsSent;
    const CTensaSharedMemoryHandle handle{base::ToAddress(res.blockBase), res.blockSize,
                                          res.sharedMemoryHandle};
    // Marked before the call, whose completion may come before the call returns.
    context.atTensa = true;
    const int status = CDcnProcWexa::NetProcessor(frameContext, index, res.modelInfo, handle, 0);
    if (status == 0) {
      // From here the frame belongs to the completion callback, which may already have run; the
      // context is not to be touched after this.
      return;
    }
    context.atTensa = false;
    // No completion follows a call that did not go out: the frame is post-processed on what the
    // output holds, as a skipped call is.
    VRM_ERROR("FD: network call failed %d", status);
  }
  ++control.profile.completions;
  context.netDone = IspTimeCodeGet();
  PostDone(context);
}

void CFDDcnProcVorn::PostDone(FdNetContext& context) {
  // Does not wait, as the caller may be the network's completion callback. If the pipe is full the
  // context stays held until ChannelStopped or a release of the resource gives its buffers back.
  if (postProcPipe_->Post(vrm::vrmMsg::Data(context.doneMessage), 0) != 0) {
    VRM_LOG_WARNING("FD: post processing pipe full");
  }
}

void CFDDcnProcVorn::NetProcDone(sTensaIpcProgramCallParam* callParameters, uint32_t,
                                 void* filter) {
  auto* self = static_cast<CFDDcnProcVorn*>(filter);
  if (self == nullptr || callParameters == nullptr) {
    return;
  }
  // Counted before the checks, so dropped completions are included in the comparison with the
  // requests sent.
  ++self->control_->profile.completions;
  const auto& packet = *reinterpret_cast<const sTensaSubPacket*>(callParameters->subPacket);
  // The upper half of the tag is the context and the lower half the frame: 0x00020015 means
  // context 2, frame 21. Only 16 bits of the frame number are compared, so 5 and 65541 look alike
  // here.
  const uint32_t index = packet.callTag >> 16;
  if (index >= kContexts) {
    VRM_LOG_ERROR("FD: completion for context %u dropped", index);
    return;
  }
  FdNetContext& context = self->resource_->contexts[index];
  // A completion for a context that was given back, or has moved on to another frame.
  if (!context.inUse || (packet.callTag & 0xFFFF) != (context.frameNumber & 0xFFFF)) {
    VRM_LOG_ERROR("FD: stale completion for context %u dropped", index);
    return;
  }
  // Cleared only once the tag has matched; a stale completion must not wipe the mark of a newer
  // call in the same context.
  context.atTensa = false;
  context.netDone = IspTimeCodeGet();
  self->PostDone(context);
}

bool CFDDcnProcVorn::IpcDownCb(void* filter) {
  // Frames may be between the network and the post-processing, or post-processing out of the
  // block, now: the filter's own task lets the resource go once that work is done.
  auto* self = static_cast<CFDDcnProcVorn*>(filter);
  if (self == nullptr) {
    return true;
  }
  // Set before LetGo, so the filter's task finds the flag when it next looks.
  self->linkDown_ = true;
  return CDcnProcWexa::LetGo(*self);
}

void CFDDcnProcVorn::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  uint32_t message[2] = {};
  if (input != postProcPin_ || payload == nullptr || length < sizeof message) {
    return;
  }
  std::memcpy(message, payload, sizeof message);
  const uint32_t index = message[0];
  // Done before the context is looked at: after a release the context is no longer in use, and the
  // check below then drops the message.
  ReleaseIfLinkDown();
  Resource& res = *resource_;
  ControlBlock& control = *control_;
  FdProfile& profile = control.profile;
  if (index >= kContexts) {
    VRM_ERROR("FD: done message for context %u dropped", index);
    return;
  }
  FdNetContext& context = res.contexts[index];
  FdFrameLogEntry* entry = LogEntry(context.logIndex);
  FdFrameLogEntry unused{};
  // Gives the rest of the method somewhere to write when the frame has no log entry.
  if (entry == nullptr) {
    entry = &unused;
  }
  entry->flags |= kFdLogPostEntered;
  entry->processorEntry = IspTimeCodeGet();
  // Nothing is released here, because whoever cleared inUse has already returned the buffers.
  if (!context.inUse || !res.ready) {
    VRM_WARNING("FD context already released ctx queued %d ctx released %d",
                static_cast<int>(profile.contextsTaken),
                static_cast<int>(profile.contextsReleased));
    entry->flags |= kFdLogReleasedUnprocessed;
    return;
  }
  // A message still queued when its context was given back, and taken again by a later frame,
  // must not post-process that frame before its own completion.
  if (message[1] != context.frameNumber) {
    VRM_ERROR("FD: done message of frame %u for context %u dropped", message[1], index);
    return;
  }
  profile.netTimeSum += context.netDone - context.netStart;
  if (context.netOutput != 0) {
    // The network wrote this memory, so cached copies from an earlier frame must go before the
    // output is read.
    vrm::InvalidateDataCacheRange(base::ToPointer<const void>(context.netOutput), kNetBytes);
  }
  context.results = {};
  const FdMetaSections& meta = context.meta;
  sCIspMetaDataSharedFDDCN* fd = meta.fd;
  uint64_t t = IspTimeCodeGet();
  // Restores the detector to the recorded checkpoint and reuses the recorded time. Both must be
  // read now, since the section is overwritten with this frame's results below.
  if (ResumeWord(meta) == kResumeFromCheckpoint && fd != nullptr && res.postProcessor != nullptr) {
    sCIspFwDetectorFdPostProcCheckpoint checkpoint;
    std::memcpy(&checkpoint, fd->fddMeta + kCheckpointInFddMeta, sizeof checkpoint);
    res.postProcessor->resumeFromCheckpoint(checkpoint);
    t = HostMetaTimeGet(fd->postProcTime);
  }
  if (meta.fdDebug != nullptr && meta.fdDebug[5] != 0) {
    VRM_WARNING("FD: override post processing input timestamp");
    t = ReadAt<uint64_t>(meta.fdDebug, 8);
  }
  if (control.testNetworkOutput) {
    // A fixed time keeps the test's result independent of when it runs.
    t = 0;
  }
  if (fd != nullptr) {
    // Stored so that a later resume of this metadata can run with the same time.
    HostMetaTimePut(fd->postProcTime, t);
  }
  entry->postStart = IspTimeCodeGet();
  if (res.postProcessor != nullptr && context.netOutput != 0) {
    FwDetectorBuffer output{};
    output.data = base::ToPointer<uint8_t>(context.netOutput);
    // 1024 rows of 64 bytes cover the whole 64 KB output.
    output.height = 1024;
    output.width = 7;
    output.rowBytes = 64;
    output.pixelFormat = 1;
    static_cast<void>(res.postProcessor->process(output, t, 0, &context.results));
  }
  entry->postEnd = IspTimeCodeGet();
  profile.postTimeSum += entry->postEnd - entry->postStart;
  sCIspFwDetectorFDResults& results = context.results;
  // Four bytes, highest first, give x, y, width and height in 256ths of 1104 by 1312. For
  // 0x40408080 the box is at 276, 328 and measures 552 by 656.
  if (control.fakeBox != 0) {
    const uint32_t box = control.fakeBox;
    results.numFaces = 1;
    results.numSelectable = 1;
    sCIspFwDetectorFace& face = results.faces[0];
    face.selected = 1;
    face.x = static_cast<float>((box >> 24) & 0xFF) / 256.0f * 1104.0f;
    face.y = static_cast<float>((box >> 16) & 0xFF) / 256.0f * 1312.0f;
    face.width = static_cast<float>((box >> 8) & 0xFF) / 256.0f * 1104.0f;
    face.height = static_cast<float>(box & 0xFF) / 256.0f * 1312.0f;
    face.score = 0.995f;
    face.orientation = 1;
    face.z = 300.0f;
    face.isNew = 1;
  }
  // Comes after the fake box and so wins when both are on, but replaces only the leading
  // kFwDetectorFaceHead bytes of the face.
  if (control.dummyResultLoaded) {
    results.numFaces = 1;
    results.numSelectable = 1;
    std::memcpy(&results.faces[0], control.dummyFace, kFwDetectorFaceHead);
  }
  if (control.saveIntermediate && CDebugUtility::instance != nullptr) {
    const auto stamp = static_cast<unsigned long long>(control.outputPathStamp);
    const int frame = static_cast<int>(context.frameNumber);
    CDebugUtility::instance->fileWrite(base::ToPointer<const void>(context.netOutput), kNetBytes,
                                       "FD-%llu/fd-netout-%03d.raw", stamp, frame);
    CDebugUtility::instance->fileWrite(base::ToPointer<const void>(context.netInput), kNetBytes,
                                       "FD-%llu/fd-netin-%03d.raw", stamp, frame);
  }
  if (control.testRepeatedPostProc) {
    FdPostProcRepeatTest(kRepeatedPostProcRuns);
  }
  entry->netStart = context.netStart;
  entry->netDone = context.netDone;
  // Keeps the flags gathered so far and puts the face count into its own bits; a count too large
  // for the mask is cut.
  entry->flags =
      (entry->flags & ~kFdLogFacesMask) | (results.numFaces & kFdLogFacesMask) | kFdLogDone;
  context.resultFlags |= kFDDCNResultDone;
  FdMetaWriteResults(meta, results, context.resultFlags);
  if (context.netOutput != 0) {
    vrm::InvalidateDataCacheRange(base::ToPointer<const void>(context.netOutput), kNetBytes);
  }
  if (fd != nullptr) {
    HostMetaTimePut(fd->doneTime, IspTimeCodeGet());
    HostMetaTimePut(fd->networkTime, context.netDone - context.netStart);
  }
  // Must precede ReleaseContext, since the report still reads the frame's metadata through the
  // context.
  Report(context, *entry);
  if (!control.outputDisconnected) {
    FrameOutput(context.channel, 0, context.buffers, context.payloadLength, context.payload);
  }
  // Runs even when the output is disconnected. After it the section pointers may no longer be
  // used; the log entry may, as it belongs to the resource.
  ReleaseContext(context, index);
  const uint64_t done = IspTimeCodeGet();
  entry->done = done;
  // Measured from the moment the done message was picked up, not from the frame's arrival.
  profile.latencySum += done - entry->processorEntry;
  profile.intervalSum += done - profile.lastDoneTime;
  profile.lastDoneTime = done;
  ++profile.framesDone;
  LogFDFrameProfile();
}

void CFDDcnProcVorn::Report(const FdNetContext& context, const FdFrameLogEntry& entry) {
  const sCIspFwDetectorFDResults& results = context.results;
  const sMetaData* frameMeta = context.meta.meta;
  const sCIspMetaDataSharedFDDCN* fd = context.meta.fd;
  const uint32_t flowType = frameMeta != nullptr ? frameMeta->qeltFlowType : 0;
  const uint32_t strobe = entry.strobe;
  // Strobe 0 prints N, 3 prints I, and any other value D.
  const char* letter = strobe == 0 ? "N" : strobe == 3 ? "I" : "D";
  const double mms = fd == nullptr
                         ? 0.0
                         : static_cast<double>(fd->report9324) *
                               static_cast<double>(HostMetaTimeGet(fd->report9332)) / 55296.0;
  const bool bracket = context.bracket11or12;
  // Flow types 2 and from 4 up go through Print, the rest through Log. Both lines of the report
  // use the same choice.
  const auto print = flowType == 2 || flowType >= 4 ? &vrm::CLogger::Print : &vrm::CLogger::Log;
  print("fr %d %s Face %d/%d, Q %zu, (%4d/%d), [%s%s%s %3d, %d:%d] Fl %d Rsv %d Done %d MMS %.1f\n",
        static_cast<int>(context.frameNumber), letter, static_cast<int>(results.numFaces),
        static_cast<int>(results.numSelectable), static_cast<size_t>(entry.contextsInUse),
        entry.projectorMode, static_cast<int>(strobe), bracket ? "\x1b[32m" : "", "BK",
        bracket ? "\x1b[39m" : "", entry.bracketMode, entry.bracketBytes[0], entry.bracketBytes[1],
        static_cast<int>(flowType), static_cast<int>(Milliseconds(entry.arrival)),
        static_cast<int>(Milliseconds(IspTimeCodeGet())), mms);
  print("fr %d FD net: %.3f ms, post: %.3f ms, total: %.3f ms, freq: %d\n",
        static_cast<int>(context.frameNumber), Milliseconds(context.netDone - context.netStart),
        Milliseconds(entry.postEnd - entry.postStart),
        Milliseconds(IspTimeCodeGet() - entry.arrival), static_cast<int>(IspTimestampFrequency()));
}

void CFDDcnProcVorn::ReleaseContext(FdNetContext& context, uint32_t index) {
  // The buffers go back only while the context is in use, but the index is returned in any case,
  // so call this once per index taken. inUse is cleared before the index can be handed out again.
  // atTensa is left alone, because Resource::Release still needs to know of a call that is out.
  if (context.inUse) {
    for (vrm::CBuffer* buffer : context.buffers) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
    context.inUse = false;
  }
  ++control_->profile.contextsReleased;
  if (resource_->contextPool != nullptr) {
    resource_->contextPool->Return(index);
  }
}

void CFDDcnProcVorn::Deliver(uint64_t output, vrm::CBuffer* const* buffers, uint32_t second,
                             uint32_t length, const void* payload) {
  // The second index only names the companion buffer that must be present; all four slots are
  // sent. When something is missing nothing is delivered, and the caller still releases its own
  // references.
  if (Output(output) == nullptr || buffers[0] == nullptr || buffers[second] == nullptr) {
    VRM_WARNING("FD2AD null %p %p", static_cast<void*>(buffers[0]),
                static_cast<void*>(buffers[second]));
    return;
  }
  // The pipe takes its own reference of each buffer. A buffers message carries 64 bytes of
  // payload after its slots; a context keeps 40.
  const size_t kept = payload == nullptr ? 0 : std::min<size_t>(length, kKeptPayload);
  if (CIOObject::Deliver(output, vrm::vrmMsg::Buffers({buffers, 4}, payload, kept)) != 0) {
    VRM_ERROR("FD: FD2AD full!");
  }
}

void CFDDcnProcVorn::FrameOutput(uint64_t channel, uint32_t, vrm::CBuffer* const* buffers,
                                 uint32_t length, const void* payload) {
  // Processed frames leave on output 0 and need the shared metadata in slot 2.
  Deliver(OutputIndexGet(channel, 0, 0), buffers, 2, length, payload);
}

void CFDDcnProcVorn::FrameOutput_D(uint64_t channel, uint32_t, vrm::CBuffer* const* buffers,
                                   uint32_t length, const void* payload) {
  // Depth frames leave on output 1 and need the reference picture in slot 3.
  Deliver(OutputIndexGet(channel, 0, 1), buffers, 3, length, payload);
}

// Channels.

void CFDDcnProcVorn::ChannelStarted(uint64_t channel) {
  // Resets the state of the previous run before the base class starts the channel. The zeroed
  // frame numbers and seen marks let a new run begin at any frame number without order errors.
  if (channel == kChannel) {
    ControlBlock& control = *control_;
    control.depthInputActive = false;
    control.reserved = 0;
    control.profile = {};
    control.fovMismatchReported = false;
    control.irFrameSeen = false;
    control.depthFrameSeen = false;
    control.lastIrFrame = 0;
    control.lastDepthFrame = 0;
    control.outputPathStamp = MicrosecondsNow();
    if (resource_->ready) {
      std::memset(resource_->frameLog, 0, sizeof resource_->frameLog);
    }
    // Reset even when the log was not zeroed; FrameLogOpen clears each entry as it opens it.
    resource_->frameLogIndex = kNoLogEntry;
  }
  CFDDcnProc::ChannelStarted(channel);
  if (channel == kChannel) {
    vrm::CLogger::Log("FD ChannelStarted %zu at 0x%llx\n", static_cast<size_t>(kChannel),
                      static_cast<unsigned long long>(control_->outputPathStamp));
  }
}

void CFDDcnProcVorn::ChannelStopped(uint64_t channel) {
  if (channel == kChannel && initialized_) {
    Resource& res = *resource_;
    FdProfile& profile = control_->profile;
    vrm::CLogger::Log("FD ChannelStopped %zu at 0x%llx\n", static_cast<size_t>(kChannel),
                      static_cast<unsigned long long>(IspTimeCodeGet()));
    // Limits the drain to one message for each context still held.
    const uint64_t outstanding = res.contextPool != nullptr ? res.contextPool->InUse() : 0;
    if (outstanding > 0) {
      VRM_WARNING("FD Outstanding Ctx %zu", static_cast<size_t>(outstanding));
    }
    for (uint64_t n = 0; n < outstanding; ++n) {
      vrm::vrmMsg message{};
      // A completion that never comes ends the drain; what is still held is given back below.
      if (postProcPipe_->Pend(&message, 1000) != 0) {
        break;
      }
      if (profile.requestsSent != profile.completions) {
        VRM_WARNING("FD tensaReq send %d rsvd %d", static_cast<int>(profile.requestsSent),
                    static_cast<int>(profile.completions));
      }
      uint32_t index = kContexts;
      std::memcpy(&index, message.data, sizeof index);
      if (index >= kContexts) {
        continue;
      }
      FdNetContext& context = res.contexts[index];
      if (FdFrameLogEntry* entry = LogEntry(context.logIndex)) {
        entry->flags |= kFdLogReleasedUnprocessed;
      }
      // A message may belong to a context that was already given back, and it still uses up one
      // turn of the loop. Contexts missed that way are caught by the pass below.
      if (context.inUse) {
        ReleaseContext(context, index);
      }
    }
    // Contexts whose completion did not come: their buffers go back and a late completion finds
    // them not in use.
    for (uint32_t index = 0; index < kContexts; ++index) {
      FdNetContext& context = res.contexts[index];
      if (context.inUse) {
        if (FdFrameLogEntry* entry = LogEntry(context.logIndex)) {
          entry->flags |= kFdLogReleasedUnprocessed;
        }
        ReleaseContext(context, index);
      }
    }
    if (control_->frameLogsAtStop) {
      showFrameLogs(control_->frameLogsPaced);
    }
  }
  // The base class stops the channel only after the contexts have been returned and the logs
  // shown.
  CFDDcnProc::ChannelStopped(channel);
}

void CFDDcnProcVorn::Info() const { showFrameLogs(true); }

}  // namespace irisk
