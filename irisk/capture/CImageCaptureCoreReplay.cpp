// Replay of stored frames: the host asks the core to run its pipeline on raw frames and their host
// metadata stored in host files (or handed in as two host buffers). A small machine takes one
// request at a time and keeps one more pending; each replayed frame is read over the back channel,
// copied into the frame's raw buffer (or fed through the sensor interface's input DMA) and
// announced as if the sensor had sent it.
//
// Everything here runs on the serving task. File names and sizes come from the host: names are
// kept terminated in their fields, and every copy is bounded by both its source and its target.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/host_files.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/host_metadata_upgrade.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using Core = CImageCaptureCore;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

enum eReplayState : int { kReplayIdle = 0, kReplayRunning = 1, kReplayPending = 2 };
enum eReplayEvent : int { kReplayRequest = 0, kReplayFrameDone = 1, kReplayStopEvent = 2 };

constexpr uint32_t kMetaDataTag = 0x52504D;
constexpr uint32_t kRawDataTag = 0x525052;
constexpr uint32_t kCaptureBootArgument = 16;
constexpr uint32_t kReadMetadataAtRequest = 1u << 2;
constexpr uint32_t kOptionHostBuffers = 2;
constexpr uint16_t kCompandingVersion = 2330;

/// Copies a host string into a field, cut to the field and terminated.
void NameCopy(char (&to)[CImageCaptureCore::kReplayNameBytes], const char* from) {
  std::memset(to, 0, sizeof to);
  if (from != nullptr) {
    std::strncpy(to, from, sizeof to - 1);
  }
}

}  // namespace

constexpr vrm::sCFSMElem CImageCaptureCore::icFSMDefinitionReplay[] = {
    vrm::FSMBegin("FSMReplay"),
    FSMState(kReplayIdle, ""),
    FSMTransition(kReplayRequest, "request", kReplayRunning, "",
                  FSMMethod<&Core::FSMProcessReplayCmd>),
    FSMState(kReplayRunning, ""),
    FSMTransition(kReplayFrameDone, "done", kReplayIdle, ""),
    FSMTransition(kReplayRequest, "request", kReplayPending, ""),
    FSMTransition(kReplayStopEvent, "stop", kReplayIdle, ""),
    FSMState(kReplayPending, ""),
    FSMTransition(kReplayFrameDone, "done", kReplayRunning, "",
                  FSMMethod<&Core::FSMProcessReplayCmd>),
    FSMTransition(kReplayStopEvent, "stop", kReplayIdle, ""),
    vrm::FSMEnd(),
};

void CImageCaptureCore::ReplayMachineCreate() {
  if (replayFsm_ == nullptr) {
    replayFsm_ = MachineCreate(icFSMDefinitionReplay, replayFsmName_, "FSMReplay", kReplayIdle);
  }
}

void CImageCaptureCore::ReplayMachineDelete() {
  ReplayBuffersRelease();
  ReplayBlocksFree(&replay);
  MachineDelete(&replayFsm_);
}

int CImageCaptureCore::ReplayState() const { return MachineState(replayFsm_); }

void CImageCaptureCore::ReplayEvent(int event) { MachineEvent(replayFsm_, event); }

int CImageCaptureCore::ReplayRequestTake(const sICReplayArgs& args, bool* defer, bool atEnd) {
  *defer = false;
  const int state = ReplayState();
  if (state < 0 || ReplayGetDMAInputIndex() < 0) {
    // This camera has no input to replay through.
    return 1;
  }
  if (state == kReplayRunning && replay.loopback != 0) {
    VRM_ERROR("Replay loopback in progress, discard new replay request");
    return 1;
  }
  if (state == kReplayPending) {
    VRM_ERROR("One replay in progress and one replay in pending, discard new replay request");
    return 1;
  }
  if (args.option == kOptionHostBuffers &&
      (args.firstBuffer == nullptr || args.secondBuffer == nullptr)) {
    return 1;  // a replay from memory needs both of its buffers
  }
  replayRequest_.loopback = args.enable ? 1 : 0;
  NameCopy(replayRequest_.rawName, args.input);
  NameCopy(replayRequest_.sifrName, args.output);
  NameCopy(replayRequest_.metaName, args.metadata);
  replayRequest_.frameCount = args.size;
  replayRequest_.inputOption = static_cast<int32_t>(args.option);
  replayRequest_.rawBuffer = args.firstBuffer;
  replayRequest_.metaBuffer = args.secondBuffer;
  // While streaming, the host hears of the replay when its last frame is done; a looping replay
  // never ends, so it is answered at once.
  *defer = atEnd || (streaming_ && !(replay.frameCount != 0 && replay.loopback != 0));
  replayRequest_.deferredAck = *defer ? 1 : 0;
  if (*defer) {
    // Taken before the machine runs, which may take the request at once.
    replayRequestCommand_ = DeferCurrent();
  }
  ReplayEvent(kReplayRequest);
  return 0;
}

int CImageCaptureCore::FSMProcessReplayCmd() {
  ReplayBuffersRelease();
  const sReplayRequest& request = replayRequest_;
  replay.loopback = request.loopback;
  std::memcpy(replay.rawName, request.rawName, sizeof replay.rawName);
  std::memcpy(replay.sifrName, request.sifrName, sizeof replay.sifrName);
  std::memcpy(replay.metaName, request.metaName, sizeof replay.metaName);
  replay.frameCount = request.frameCount;
  replay.frameIndex = 0;
  replay.inputOption = request.inputOption;
  replay.pInputRawBuffer = request.rawBuffer;
  replay.pInputHostMetaBuffer = request.metaBuffer;
  replay.deferredAck = request.deferredAck;
  if (request.deferredAck != 0) {
    replayCommand_ = replayRequestCommand_;
  }
  replayRequest_ = {};
  replayRequestCommand_ = {};
  if (replay.frameCount == 0) {
    // Nothing to replay: the request is done, and the machine free for the next one.
    ReplayEnd(0);
    ReplayEvent(kReplayFrameDone);
    return 0;
  }
  receiverControl_ = 0;
  if (streaming_) {
    NewFrameProcessing(captureMode_);
    return 0;
  }
  uint32_t argument = 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  if (environment != nullptr && environment->BootArg(kCaptureBootArgument, &argument) == 0 &&
      (argument & kReadMetadataAtRequest) != 0 && ReplayMetaDataLoad() == 0) {
    ReplayPixelFormatRead(ReplayMetaData(), ReplayMetaDataLength());
  }
  return 0;
}

void CImageCaptureCore::ReplayPixelFormatRead(const sCIspMetaDataShared* shared, uint64_t length) {
  if (!HostMetaHeaderValid(shared, length)) {
    return;
  }
  const CHostMetaReader in(shared, length);
  replay.format.format = in.Get<uint16_t>(kHostMetaInput, 0x44);
  replay.format.packing = in.Get<uint16_t>(kHostMetaInput, 0x46);
  replay.format.flag = in.Get<uint8_t>(kHostMetaInput, 0x294);
  replay.format.companding =
      shared->version >= kCompandingVersion ? in.Get<uint8_t>(kHostMetaInput, 0x2F5) : 0;
}

const sCIspMetaDataShared* CImageCaptureCore::ReplayMetaData() const {
  if (replay.inputOption == static_cast<int32_t>(kOptionHostBuffers)) {
    return replay.pInputHostMetaBuffer != nullptr
               ? replay.pInputHostMetaBuffer->Data<sCIspMetaDataShared>()
               : nullptr;
  }
  return reinterpret_cast<const sCIspMetaDataShared*>(replay.pInputHostMetaData);
}

uint64_t CImageCaptureCore::ReplayMetaDataLength() const {
  if (replay.inputOption == static_cast<int32_t>(kOptionHostBuffers)) {
    return replay.pInputHostMetaBuffer != nullptr ? replay.pInputHostMetaBuffer->Size() : 0;
  }
  return replay.metaLength;
}

int CImageCaptureCore::ReplayMetaDataLoad() {
  if (replay.inputOption == static_cast<int32_t>(kOptionHostBuffers)) {
    return ReplayMetaData() != nullptr ? 0 : -1;
  }
  return ReplayReadMetaDataFile();
}

void CImageCaptureCore::ReplayFileName(char (&name)[kReplayNameBytes], const char* base,
                                       const char* extension) const {
  if (replay.inputOption != 0) {
    std::memcpy(name, base, kReplayNameBytes);
  } else if (replay.frameCount == 1 || replay.singleFile != 0) {
    std::snprintf(name, kReplayNameBytes, "%s.%s", base, extension);
  } else {
    std::snprintf(name, kReplayNameBytes, "%s-%" PRIu64 ".%s", base, replay.frameIndex, extension);
  }
}

int CImageCaptureCore::ReplayFileLoad(const char* name, uint8_t** block, uint64_t* allocation,
                                      uint64_t size, uint32_t tag, bool sifr) {
  if (size > *allocation) {
    ReplayBlockDrop(block, allocation);
    *block = static_cast<uint8_t*>(ReplayBlockGet(size, tag));
    *allocation = *block != nullptr ? size : 0;
  }
  if (*block != nullptr && ReplayFileRead(name, *block, size) == 0) {
    return 0;
  }
  if (sifr) {
    VRM_ERROR("%s: Read sifr %s (%p size %zu) failed!\n", Name(), name, static_cast<void*>(*block),
              static_cast<size_t>(size));
  } else {
    VRM_ERROR("%s: Read %s (%p size %zu) failed!", Name(), name, static_cast<void*>(*block),
              static_cast<size_t>(size));
  }
  return -1;
}

void CImageCaptureCore::ReplayBlockDrop(uint8_t** block, uint64_t* allocation) {
  if (*block != nullptr) {
    ReplayBlockFree(*block);
  }
  *block = nullptr;
  *allocation = 0;
}

void CImageCaptureCore::ReplayBlocksFree(sReplayControl* control) {
  ReplayBlockDrop(&control->pInputHostMetaData, &control->metaAllocation);
  ReplayBlockDrop(&control->pInputRawData, &control->rawAllocation);
  ReplayBlockDrop(&control->pInputSifrRawData, &control->sifrAllocation);
  control->metaLength = 0;
  control->rawLength = 0;
}

int CImageCaptureCore::ReplayReadMetaDataFile() {
  char name[kReplayNameBytes];
  ReplayFileName(name, replay.inputOption != 0 ? replay.metaName : replay.rawName, "meta");
  uint64_t size = 0;
  if (ReplayFileInfo(name, &size) != 0 || size < kHostMetaHeaderBytes) {
    VRM_ERROR("%s: Read %s (%p size %zu) failed!", Name(), name,
              static_cast<void*>(replay.pInputHostMetaData), static_cast<size_t>(size));
    return -1;
  }
  const int result = ReplayFileLoad(name, &replay.pInputHostMetaData, &replay.metaAllocation, size,
                                    kMetaDataTag, false);
  replay.metaLength = result == 0 ? size : 0;
  return result;
}

void CImageCaptureCore::ReplayStart(sReplayControl* control) {
  control->frameIndex = 0;
  rvsyncTime_ = 0;
  NewFrameProcessing(captureMode_);
}

void CImageCaptureCore::ReplayStop(sReplayControl* control) {
  if (control->loopback == 0) {
    ++frameNumber_;
  }
  vrm::os::SemaphoreSignal(Signal(kSignalRVSync));
  vrm::os::SemaphoreSignal(Signal(kSignalFrameDone));
  ReplaySourceStop();
  ReplayBlocksFree(control);
  ReplayEnd(0);
  ReplayPendingDrop();
  ReplayEvent(kReplayStopEvent);
}

void CImageCaptureCore::ReplayPendingDrop() {
  // A request that was waiting its turn will not run: its host is told so.
  Answer(replayRequestCommand_, 1);
  if (replayRequest_.rawBuffer != nullptr) {
    replayRequest_.rawBuffer->Release();
  }
  if (replayRequest_.metaBuffer != nullptr) {
    replayRequest_.metaBuffer->Release();
  }
  replayRequest_ = {};
}

void CImageCaptureCore::ReplayEnd(int status) {
  ReplayBuffersRelease();
  replay.frameCount = 0;
  replay.frameIndex = 0;
  replay.deferredAck = 0;
  Answer(replayCommand_, status);
}

void CImageCaptureCore::ReplayBuffersRelease() {
  for (vrm::CBuffer** buffer : {&replay.pInputRawBuffer, &replay.pInputHostMetaBuffer}) {
    if (*buffer != nullptr) {
      (*buffer)->Release();
      *buffer = nullptr;
    }
  }
}

void CImageCaptureCore::ReplayFailed() {
  // A frame that cannot be read ends the replay: the host hears of it once.
  ReplayEnd(1);
  ReplayPendingDrop();
  ReplayEvent(kReplayStopEvent);
}

void CImageCaptureCore::ReplayFrameMetaInputSetup(sReplayControl* control, sMetaData* meta) {
  if (hostMeta_ != nullptr) {
    if (replayHostMeta_ != nullptr) {
      replayHostMeta_->Release();
    }
    hostMeta_->Retain();
    replayHostMeta_ = hostMeta_;
  }
  if (ReplayMetaDataLoad() != 0) {
    ReplayFailed();
    return;
  }
  auto* stored = const_cast<sCIspMetaDataShared*>(ReplayMetaData());
  const uint64_t length = ReplayMetaDataLength();
  ReplayHostMetaDataConvert(stored, length, meta);
  control->frameFlag = 0;
  if (replayOfSof_ == 0) {
    const CHostMetaReader in(stored, length);
    const uint64_t format = (uint64_t{in.Get<uint8_t>(kHostMetaInput, 0x44)} << 16) |
                            (uint64_t{in.Get<uint16_t>(kHostMetaInput, 0x46) & 0xFu} << 32) |
                            (uint64_t{in.Get<uint8_t>(kHostMetaInput, 0x294) != 0} << 48) |
                            (uint64_t{control->format.companding & 0xFu} << 36);
    replayRawFormat_ = format;
    const uint64_t kept = (0xFFull << 16) | (0xFull << 32) | (1ull << 48) | (0xFull << 36);
    meta->formatWord = (meta->formatWord & ~kept) | format;
  }
  if (meta->sifrEnabled == 0) {
    dualBank_ = false;
  }
}

bool CImageCaptureCore::ReplayRawLoad(sReplayControl* control, const sMetaData& meta) {
  const CHostMetaReader in(ReplayMetaData(), ReplayMetaDataLength());
  const uint32_t lineBytes = in.Get<uint16_t>(kHostMetaInput, 0x5E);
  const uint32_t lines = in.Get<uint16_t>(kHostMetaInput, 0x1A);
  replayLineBytes_ = lineBytes;
  replayLines_ = lines;
  if (control->inputOption == static_cast<int32_t>(kOptionHostBuffers)) {
    if (meta.sifrEnabled != 0 && SifrForced()) {
      VRM_ERROR("SIFR raw input is not available");
    }
    return control->pInputRawBuffer != nullptr;
  }
  char name[kReplayNameBytes];
  ReplayFileName(name, control->rawName, "raw");
  const bool sifrSplit = SifrForced() && meta.sifrEnabled != 0;
  const uint64_t size = uint64_t{lineBytes} * (sifrSplit ? lines >> 1 : lines);
  if (ReplayFileLoad(name, &control->pInputRawData, &control->rawAllocation, size, kRawDataTag,
                     false) != 0) {
    return false;
  }
  control->rawLength = size;
  if (sifrSplit) {
    ReplayFileName(name, control->sifrName, "raw");
    if (ReplayFileLoad(name, &control->pInputSifrRawData, &control->sifrAllocation, size,
                       kRawDataTag, true) != 0) {
      return false;
    }
  }
  return true;
}

void CImageCaptureCore::ReplayRawCopy(const sReplayControl& control, vrm::CBuffer* raw) {
  const uint8_t* source = control.pInputRawData;
  uint64_t sourceBytes = control.rawLength;
  if (control.inputOption == static_cast<int32_t>(kOptionHostBuffers) &&
      control.pInputRawBuffer != nullptr) {
    source = control.pInputRawBuffer->Data<uint8_t>();
    sourceBytes = control.pInputRawBuffer->Size();
  }
  if (source == nullptr || raw == nullptr || replayLineBytes_ == 0) {
    return;
  }
  // Line by line from the stored line length to the buffer's stride, as far as both reach.
  const uint64_t stride = raw->Stride() != 0 ? raw->Stride() : replayLineBytes_;
  const uint64_t width = std::min<uint64_t>(replayLineBytes_, stride);
  auto* target = raw->Data<uint8_t>();
  const uint64_t targetBytes = raw->Size();
  for (uint64_t line = 0; line < replayLines_; ++line) {
    const uint64_t from = line * replayLineBytes_;
    const uint64_t to = line * stride;
    if (from + width > sourceBytes || to + width > targetBytes) {
      break;
    }
    std::memcpy(target + to, source + from, width);
  }
}

void CImageCaptureCore::ReplayFrameRawInputSetup(sReplayControl* control, sMetaData* meta) {
  if (control->frameCount == 0) {
    return;
  }
  if (!ReplayRawLoad(control, *meta)) {
    ReplayFailed();
    return;
  }
  if (replayOfSof_ == 0) {
    ReplayRawCopy(*control, raw_);
  }
  ++frameNumber_;
  const uint64_t period =
      base::DivideOrZero(uint64_t{IspTimestampFrequency()} * 256, uint64_t{frameRate_});
  rvsyncTime_ += period;
  ReplayInputProgram(*control, *meta);
  meta->inputSource = ReplayGetDMAInputIndex() + 5;
  if (control->frameIndex == 0) {
    UpdateZoomParamOf(meta);  // a replay starts from the zoom in force
  }
  meta->captureCore.replayFrameIndex = static_cast<uint32_t>(control->frameIndex);
  ++control->frameIndex;
  if (control->loopback != 0 && control->frameIndex >= control->frameCount) {
    control->frameIndex = 0;
  }
}

void CImageCaptureCore::ReplayFrameDone() {
  if (replay.frameCount == 0) {
    return;
  }
  if (replay.loopback == 0 && replay.frameIndex >= replay.frameCount) {
    ReplayEnd(0);
    ReplayEvent(kReplayFrameDone);
    return;
  }
  if (captureState_ != kCaptureStopping) {
    NewFrameProcessing(captureMode_);
  }
}

bool CImageCaptureCore::ReplayCommand(uint64_t type, uint64_t length, uint8_t* record) {
  switch (type) {
    case ic_cmd::Replay::code: {
      if (length < sizeof(tChannelRecord<ic_cmd::Replay>)) {
        Refuse(1);
        return true;
      }
      const auto& args = reinterpret_cast<tChannelRecord<ic_cmd::Replay>*>(record)->args;
      bool defer = false;
      if (ReplayRequestTake(args, &defer) != 0) {
        Refuse(1);
      }
      return true;
    }
    case ic_cmd::ReplayPixelFormatGet::code: {
      if (length < sizeof(tChannelRecord<ic_cmd::ReplayPixelFormatGet>)) {
        Refuse(1);
        return true;
      }
      const auto& args =
          reinterpret_cast<tChannelRecord<ic_cmd::ReplayPixelFormatGet>*>(record)->args;
      if (args.pixelFormat != nullptr) {
        *args.pixelFormat = static_cast<eFEPixelFormat>(replay.format.format);
      }
      if (args.packType != nullptr) {
        *args.packType = static_cast<eFEPixelPackType>(replay.format.packing);
      }
      if (args.compression != nullptr) {
        *args.compression = replay.format.flag != 0;
      }
      if (args.companding != nullptr) {
        *args.companding = static_cast<eDMACompandExpandType>(replay.format.companding);
      }
      return true;
    }
    case ic_cmd::PostStreamingStart::code:
      if (replay.frameCount != 0) {
        ReplayStart(&replay);
      }
      return true;
    default:
      return false;
  }
}

void* CImageCaptureCore::ReplayBlockGet(uint64_t size, uint32_t tag) {
  vrm::CSharedMemory* shared = vrm::CSharedMemory::instance;
  return shared != nullptr ? shared->Malloc(size, tag, this) : nullptr;
}

void CImageCaptureCore::ReplayBlockFree(void* block) {
  if (vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(block, 0);
  }
}

bool CImageCaptureCore::SifrForced() {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && configurator->SifrForced();
}

int CImageCaptureCore::ReplayFileInfo(const char* name, uint64_t* size) {
  return HostFileSize(name, size);
}

int CImageCaptureCore::ReplayFileRead(const char* name, void* destination, uint64_t length) {
  return HostFileRead(name, destination, length);
}

}  // namespace irisk
