// Frames that no sensor produces: replay of stored raw frames and their host metadata, read from
// the host's files through the back channel (or handed over in host buffers) and fed through the
// filter's per-frame flow as if the sensor had delivered them; and raw reprocessing, one host
// raw frame with its host metadata converted and sent down the pipeline. How a stored record is
// read into the frame's own lives beside this, in CImageCaptureQuilReplayMeta.cpp.
//
// Every name, size and row count here comes from the host: names that do not fit their fields are
// refused, files are read at most into the area that holds them, and a read that fails ends the
// replay, gives its buffers back and answers a deferred command with failure.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_buffers.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/capture/host_files.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using Q = CImageCaptureQuil;
using base::DivideOrZero;
using base::SaturatingCast;
using quil::Go;

namespace {

enum eReplayState : int { kReplayIdle = 0, kReplayRunning = 1, kReplayPending = 2 };
enum eReplayEvent : int { evReplayRequest = 0, evReplayDone = 1, evReplayCancel = 2 };

constexpr uint32_t kSharedTag = 0x52504C59;  // "RPLY"
constexpr uint64_t kAlignment = 64;
constexpr uint32_t kNoSource = 255;
constexpr int kDmaInputs[6] = {2, 3, 1, 2, 3, 3};

// The replay input k feeds data source k + 5 through input selection k + 4; the source writes to
// the front-end pipe's destination and, on the sensor-interface DMA path, to the interface's.
constexpr uint32_t kReplaySourceBase = 5;
constexpr uint32_t kReplayInSelBase = 4;
constexpr uint32_t kFepDestination = 540;                         // + the channel's front-end pipe
constexpr uint32_t kSifDestination = 535;                         // + the filter's sensor interface
constexpr auto kOwnSecondBank = static_cast<eRegisterBank>(255);  // the go word's own

/// Copies a name that must fit its field whole, terminator included.
bool NameCopy(char (&field)[sReplayControl::kNameBytes], const char* name) {
  field[0] = '\0';
  if (name == nullptr) {
    return true;
  }
  const size_t length = strnlen(name, sReplayControl::kNameBytes);
  if (length >= sReplayControl::kNameBytes) {
    return false;
  }
  std::memcpy(field, name, length + 1);
  return true;
}

/// The replay input's DMA format for the record's raw pixel format index; all ones for an index
/// that has none.
eDMAPixelFormat ReplayDmaFormat(uint64_t formatWord) {
  constexpr int8_t kFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};
  const uint64_t index = (formatWord >> format_word::kPixelFormatShift) & 0xFF;
  const int32_t format = index < 16 ? kFormats[index] : -1;
  return static_cast<eDMAPixelFormat>(format >= 0 ? static_cast<uint32_t>(format) : 0xFFFFFFFFu);
}

constexpr uint16_t kUnity = 256;

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionReplay[] = {
    vrm::FSMBegin("FSMReplay"),
    vrm::FSMState(kReplayIdle, "replayIdle"),
    Go<&Q::FSMProcessReplayCmd>(evReplayRequest, kReplayRunning),
    vrm::FSMState(kReplayRunning, "replayRunning"),
    Go(evReplayDone, kReplayIdle),
    Go(evReplayRequest, kReplayPending),
    Go(evReplayCancel, kReplayIdle),
    vrm::FSMState(kReplayPending, "replayPending"),
    Go<&Q::FSMProcessReplayCmd>(evReplayDone, kReplayRunning),
    Go(evReplayCancel, kReplayIdle),
    vrm::FSMEnd(),
};
// clang-format on

uint32_t CImageCaptureQuil::ReplayGetDMAInputIndex() const {
  return channel_ < 6 ? static_cast<uint32_t>(kDmaInputs[channel_]) : 1;
}

eDataSource CImageCaptureQuil::ReplaySource() const {
  return static_cast<eDataSource>(ReplayGetDMAInputIndex() + kReplaySourceBase);
}

eRegisterBank CImageCaptureQuil::ReplayGoBank() const {
  return channel_ == 0 || channel_ == 3 ? kRegisterBank0 : kRegisterBank1;
}

uint32_t CImageCaptureQuil::InputSourceGet(int inputType) const {
  if (inputType == 1 || inputType == 3) {
    return 6;
  }
  if (inputType >= 4 && inputType <= 8) {
    return sifIndex_ != 0 ? 6 : 5;
  }
  return kNoSource;
}

int CImageCaptureQuil::ReplayFileInfo(const char* name, uint64_t* size) {
  return HostFileSize(name, size);
}

int CImageCaptureQuil::ReplayFileRead(const char* name, void* destination, uint64_t length) {
  return HostFileRead(name, destination, length);
}

uint8_t* CImageCaptureQuil::ReplayAreaGet(uint64_t size) {
  vrm::CSharedMemory* shared = vrm::CSharedMemory::instance;
  void* area = shared != nullptr ? shared->Malloc(size, kSharedTag, this) : nullptr;
  if (area != nullptr && reinterpret_cast<uintptr_t>(area) % kAlignment != 0) {
    ReplayAreaFree(static_cast<uint8_t*>(area));
    return nullptr;
  }
  return static_cast<uint8_t*>(area);
}

void CImageCaptureQuil::ReplayAreaFree(uint8_t* area) {
  if (area != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(area, 0);
  }
}

int CImageCaptureQuil::CmdReplay(const ic_cmd::Replay::Arguments& a) {
  const int state = fsmReplay_ != nullptr ? vrm::CFSM::Get(fsmReplay_) : -1;
  if (state == kReplayRunning && replay_.loop != 0) {
    VRM_ERROR_AT(DbgLevel(), "Replay loopback in progress, discard new replay request");
    return -1;
  }
  if (state == kReplayPending) {
    VRM_ERROR_AT(DbgLevel(),
                 "One replay in progress and one replay in pending, discard new replay request");
    return -1;
  }
  if (fsmReplay_ == nullptr) {
    return -1;
  }
  replayRequest_ = {.rawName = a.input,
                    .sifrRawName = a.output,
                    .frameCount = a.size,
                    .loop = static_cast<uint8_t>(a.enable ? 1 : 0),
                    .inputOption = static_cast<uint32_t>(a.option),
                    .metaName = a.metadata,
                    .rawBuffer = a.firstBuffer,
                    .hostMetaBuffer = a.secondBuffer,
                    .deferredAck = static_cast<uint8_t>(
                        replay_.replayImmediate != 0 && replay_.loop == 0 ? 1 : 0)};
  if (replayRequest_.deferredAck != 0 && replayCommand_.IsEmpty()) {
    replayCommand_ = CmdDeferringRequest();
  }
  replayFailed_ = false;
  vrm::CFSM::PostCallback(fsmReplay_, evReplayRequest);
  // The machine took the request at once unless one runs: a request it could not start fails.
  return replayFailed_ && replayCommand_.IsEmpty() ? -1 : 0;
}

int CImageCaptureQuil::FSMProcessReplayCmd() {
  const sQuilReplayRequest& r = replayRequest_;
  sReplayControl& replay = replay_;
  if (!NameCopy(replay.rawName, r.rawName) || !NameCopy(replay.sifrRawName, r.sifrRawName) ||
      !NameCopy(replay.metaName, r.metaName)) {
    vrm::CLogger::Print("%s: a replay file name does not fit its %zu bytes\n", Name(),
                        sReplayControl::kNameBytes);
    ReplayEnd(true);
    return 0;
  }
  replay.frameCount = r.frameCount;
  replay.inputOption = r.inputOption;
  replay.loop = r.loop;
  replay.rawBuffer = r.rawBuffer;
  replay.hostMetaBuffer = r.hostMetaBuffer;
  replay.deferredAck = r.deferredAck;
  replay.frameIndex = 0;
  replayFailed_ = false;
  if (replay.inputOption == kReplayHostBuffers &&
      (replay.rawBuffer == nullptr || replay.hostMetaBuffer == nullptr)) {
    // Without both buffers there is nothing to replay: the request fails.
    vrm::CLogger::Print("%s: a replay of host buffers without both buffers\n", Name());
    ReplayEnd(true);
    return 0;
  }
  if (replay.frameCount == 0) {
    ReplayEnd(false);
    return 0;
  }
  testPattern_ = -1;
  if (replay.replayImmediate != 0) {
    Post(quil::evFrameCompleteSideband);
    return 0;
  }
  if (noSifr_) {
    return 0;  // the pixel format is read before streaming only with boot argument 16 bit 2
  }
  const uint8_t* stored = nullptr;
  uint64_t storedSize = 0;
  if (replay.inputOption == kReplayHostBuffers) {
    stored = replay.hostMetaBuffer->Data<uint8_t>();
    storedSize = replay.hostMetaBuffer->Size();
  } else if (ReplayReadMetaDataFile() == 0) {
    stored = replay.hostMetaMem;
    storedSize = replay.hostMetaSize;
  } else {
    ReplayEnd(true);
    return 0;
  }
  ReplayPixelFormatTake(stored, storedSize);
  return 0;
}

void CImageCaptureQuil::ReplayPixelFormatTake(const uint8_t* stored, uint64_t size,
                                              bool withFormat) {
  if (stored == nullptr || size < sizeof(sCIspMetaDataShared)) {
    return;
  }
  auto* header = reinterpret_cast<const sCIspMetaDataShared*>(stored);
  const CHostMetaBuffer host(const_cast<uint8_t*>(stored), size);
  uint16_t format = 0;
  uint16_t pack = 0;
  uint8_t flag = 0;
  uint8_t compand = 0;
  host.Get(kHostMetaInput, 68, &format);
  host.Get(kHostMetaInput, 70, &pack);
  host.Get(kHostMetaInput, 660, &flag);
  constexpr uint16_t kCompandVersion = 2330;
  const bool companding = header->version >= kCompandVersion;
  if (companding) {
    host.Get(kHostMetaInput, 757, &compand);
  }
  if (withFormat) {
    replay_.pixelFormat = format;
  }
  replay_.packType = pack;
  replay_.pixelFlag = flag != 0 ? 1 : 0;
  if (companding || withFormat) {
    replay_.compandType = compand;
  }
}

void CImageCaptureQuil::ReplayFileName(char (&name)[sReplayControl::kNameBytes], const char* base,
                                       const char* suffix, bool single) const {
  const int written = single ? std::snprintf(name, sizeof name, "%s.%s", base, suffix)
                             : std::snprintf(name, sizeof name, "%s-%zu.%s", base,
                                             static_cast<size_t>(replay_.frameIndex), suffix);
  if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
    name[0] = '\0';  // does not fit: no file of that name is read
  }
}

int CImageCaptureQuil::ReplayRead(const char* name, uint8_t** area, uint32_t* areaSize,
                                  uint64_t wanted, bool secondary) {
  if (name[0] == '\0') {
    return -1;
  }
  if (wanted > *areaSize) {
    ReplayAreaFree(*area);
    *area = ReplayAreaGet(wanted);
    *areaSize = *area != nullptr ? static_cast<uint32_t>(wanted) : 0;
  }
  if (*area == nullptr || wanted == 0 || ReplayFileRead(name, *area, wanted) != 0) {
    vrm::CLogger::Print(secondary ? "%s: Read sifr %s (%p size %zu) failed!\n"
                                  : "%s: Read %s (%p size %zu) failed!",
                        Name(), name, static_cast<void*>(*area), static_cast<size_t>(wanted));
    return -1;
  }
  return 0;
}

int CImageCaptureQuil::ReplayReadMetaDataFile() {
  char name[sReplayControl::kNameBytes];
  if (replay_.inputOption == kReplayNamedFiles) {
    std::memcpy(name, replay_.metaName, sizeof name);
  } else {
    ReplayFileName(name, replay_.rawName, "meta", replay_.frameCount == 1);
  }
  uint64_t size = 0;
  if (name[0] == '\0' || ReplayFileInfo(name, &size) != 0 || size > UINT32_MAX) {
    vrm::CLogger::Print("%s: Read %s (%p size %zu) failed!", Name(), name,
                        static_cast<void*>(replay_.hostMetaMem), static_cast<size_t>(size));
    return -1;
  }
  return ReplayRead(name, &replay_.hostMetaMem, &replay_.hostMetaSize, size);
}

void CImageCaptureQuil::ReplayStart() {
  replay_.frameIndex = 0;
  frameTime_ = 0;
  Post(quil::evStreamingStarted);
  Post(quil::evRisingVsync);
  Post(quil::evFallingVsync);
}

void CImageCaptureQuil::ReplayStop() {
  if (CheckBusyReplaySource() != 0) {
    vrm::os::TaskDelay(30);
    if (CheckBusyReplaySource() != 0) {
      VRM_WARNING_AT(DbgLevel(), "SIF was busy handling replay.. add sleep %d, %d", 30,
                     static_cast<int>(channel_));
    }
  }
  Post(quil::evRisingVsync);
  Post(quil::evFallingVsync);
  Post(quil::evReplayStop);
  if (auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput])) {
    input->Enable(false);
  }
  if (CConfigDrv* top = CConfigDrv::instance) {
    // The replay source writes nowhere until the next replay routes it again.
    top->DataDestinationConfig(ReplaySource(), kDataDestinationNone, kRegisterBank0);
    top->SourceGo(ReplaySource(), ReplayGoBank(), kOwnSecondBank);
  }
  ReplayRelease();
  // The replay's end, which would answer a command held for it, no longer comes.
  if (!replayCommand_.IsEmpty()) {
    CmdAcknowledge(replayCommand_, -1);
    replayCommand_ = {};
  }
  replay_.deferredAck = 0;
  // The replay is over: the filter leaves raw-replay mode, and the next stream is live.
  replay_.frameCount = 0;
  replay_.frameIndex = 0;
  if (fsmReplay_ != nullptr) {
    vrm::CFSM::PostCallback(fsmReplay_, evReplayCancel);
  }
}

void CImageCaptureQuil::ReplayRelease() {
  ReplayAreaFree(replay_.hostMetaMem);
  ReplayAreaFree(replay_.rawMem);
  ReplayAreaFree(replay_.sifrRawMem);
  replay_.hostMetaMem = replay_.rawMem = replay_.sifrRawMem = nullptr;
  replay_.hostMetaSize = replay_.rawSize = replay_.sifrRawSize = 0;
  Drop(replay_.rawBuffer);
  Drop(replay_.hostMetaBuffer);
  replay_.rawBuffer = replay_.hostMetaBuffer = nullptr;
  Drop(replayHeldHostMeta_);
}

void CImageCaptureQuil::ReplayEnd(bool failed) {
  replayFailed_ = failed;
  const bool deferred = replay_.deferredAck != 0 || !replayCommand_.IsEmpty();
  ReplayRelease();
  replay_.frameCount = 0;
  replay_.frameIndex = 0;
  replay_.deferredAck = 0;
  if (deferred && !replayCommand_.IsEmpty()) {
    CmdAcknowledge(replayCommand_, failed ? -1 : 0);
    replayCommand_ = {};
  }
  // A request that ends as the machine takes it ends while the machine still reads idle: the
  // event waits for the take to finish and brings it back to idle, where the next request starts.
  if (fsmReplay_ != nullptr) {
    vrm::CFSM::PostCallback(fsmReplay_, failed ? evReplayCancel : evReplayDone);
  }
}

void CImageCaptureQuil::ReplayFrameMetaInputSetup() {
  if (replay_.frameCount == 0 || meta_ == nullptr) {
    return;
  }
  // The previous frame's outgoing host metadata goes back and this frame's is held in its place.
  // The new hold is taken first: a buffer that both frames name stays out of its pool.
  vrm::CBuffer* previous = replayHeldHostMeta_;
  replayHeldHostMeta_ = hostMeta_;
  if (replayHeldHostMeta_ != nullptr) {
    replayHeldHostMeta_->Retain();
  }
  Drop(previous);
  replay_.hostMetaHeld = 0;
  vrm::CBuffer* stored = nullptr;
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
  if (replay_.inputOption == kReplayHostBuffers) {
    stored = replay_.hostMetaBuffer;
    bytes = stored != nullptr ? stored->Data<uint8_t>() : nullptr;
    size = stored != nullptr ? stored->Size() : 0;
  } else if (ReplayReadMetaDataFile() == 0) {
    bytes = replay_.hostMetaMem;
    size = replay_.hostMetaSize;
  }
  if (bytes == nullptr || ReplayHostMetaDataConvert(bytes, size, meta_) != 0) {
    ReplayEnd(true);
    return;
  }
  if (replay_.sifDmaMode == 0) {
    // Off the sensor-interface DMA path the stream itself takes the stored frame's pixel layout.
    ReplayPixelFormatTake(bytes, size);
    constexpr uint64_t kTaken = uint64_t{0xFF} << format_word::kPixelFormatShift |
                                uint64_t{0xF} << format_word::kPackingShift |
                                uint64_t{0xF} << format_word::kCompandingShift |
                                uint64_t{1} << format_word::kRawFormatFlagShift;
    const uint64_t taken = uint64_t{replay_.pixelFormat & 0xFF} << format_word::kPixelFormatShift |
                           uint64_t{replay_.packType & 0xF} << format_word::kPackingShift |
                           uint64_t{replay_.compandType & 0xF} << format_word::kCompandingShift |
                           uint64_t{replay_.pixelFlag != 0 ? 1u : 0u}
                               << format_word::kRawFormatFlagShift;
    formatWord_ = (formatWord_ & ~kTaken) | taken;
    meta_->formatWord = (meta_->formatWord & ~kTaken) | taken;
  }
}

int CImageCaptureQuil::ReplayFrameRawInputSetup(sMetaData* meta) {
  if (replay_.frameCount == 0 || meta == nullptr) {
    return -1;
  }
  const uint8_t* data = nullptr;
  uint32_t rows = 0;
  uint32_t length = 0;
  uint64_t storedSize = 0;
  const uint8_t* stored = ReplayStoredMeta(&storedSize);
  uint16_t width = 0;
  uint16_t height = 0;
  const bool secondary = meta->sifrInput != 0;
  const uint8_t* secondaryData = nullptr;  // the secondary exposure's own file, when it has one
  if (stored != nullptr) {
    const CHostMetaBuffer host(const_cast<uint8_t*>(stored), storedSize);
    host.Get(kHostMetaInput, 24, &width);
    host.Get(kHostMetaInput, 26, &height);
  }
  rows = height;
  length = width;
  if (replay_.inputOption == kReplayHostBuffers) {
    if (replay_.rawBuffer == nullptr) {
      return -1;
    }
    data = replay_.rawBuffer->Data<uint8_t>();
    if (uint64_t{rows} * length > replay_.rawBuffer->Size()) {
      return -1;  // the host's buffer does not hold the frame
    }
    if (secondary) {
      vrm::CLogger::Print("SIFR raw input is not available\n");
    }
  } else {
    char name[sReplayControl::kNameBytes];
    if (replay_.inputOption == kReplayNamedFiles) {
      std::memcpy(name, replay_.rawName, sizeof name);
    } else {
      ReplayFileName(name, replay_.rawName, "raw",
                     replay_.frameCount == 1 || replay_.singleFile != 0);
    }
    // The file is read no further than the frame it must hold.
    if (ReplayRead(name, &replay_.rawMem, &replay_.rawSize, uint64_t{rows} * length) != 0) {
      ReplayEnd(true);
      return -1;
    }
    data = replay_.rawMem;
    if (secondary && replay_.sifrRawName[0] != '\0') {
      if (replay_.inputOption == kReplayNamedFiles) {
        std::memcpy(name, replay_.sifrRawName, sizeof name);
      } else {
        ReplayFileName(name, replay_.sifrRawName, "raw",
                       replay_.frameCount == 1 || replay_.singleFile != 0);
      }
      if (ReplayRead(name, &replay_.sifrRawMem, &replay_.sifrRawSize, uint64_t{rows} * length,
                     true) != 0) {
        ReplayEnd(true);
        return -1;
      }
      secondaryData = replay_.sifrRawMem;
    }
  }
  // The secondary exposure: its own file, or else the second half of the frame.
  const uint8_t* secondaryRows = secondaryData != nullptr ? secondaryData
                                 : data != nullptr ? data + uint64_t{length} * (rows - rows / 2)
                                                   : nullptr;
  const uint32_t secondaryLines = secondaryData != nullptr ? rows : rows / 2;
  if (replay_.sifDmaMode == 0 && data != nullptr) {
    // Row by row into a buffer, at its stride, no further than it holds.
    const uint64_t frameStride = rawStride_ != 0 ? rawStride_ : length;
    auto copy = [length](vrm::CBuffer* into, uint64_t stride, const uint8_t* from, uint32_t lines) {
      auto* out = into->Data<uint8_t>();
      const uint64_t room = into->Size();
      for (uint32_t row = 0; row < lines && stride * row + length <= room; ++row) {
        std::memcpy(out + stride * row, from + uint64_t{length} * row, length);
      }
    };
    if (raw_ != nullptr) {
      copy(raw_, frameStride, data, rows);
    }
    if (secondary && sifrRaw_ != nullptr) {
      copy(sifrRaw_, sifrRaw_->Stride() != 0 ? sifrRaw_->Stride() : frameStride, secondaryRows,
           secondaryLines);
    }
  }
  // The replay input reads the stored frame where it lies, a row of the stored length at a time.
  if (auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput]); input != nullptr && data) {
    auto program = [&](uint32_t lines, const uint8_t* address) {
      input->Config(static_cast<uint16_t>(length), static_cast<uint16_t>(lines),
                    ReplayDmaFormat(meta->formatWord),
                    static_cast<eFEPixelPackType>(replay_.packType),
                    static_cast<eDMACompandExpandType>(replay_.compandType));
      input->DMAConfig(const_cast<uint8_t*>(address), static_cast<uint16_t>(length), 0, 0);
      input->PixelScaleOffsetConfig(0, 0, false);
    };
    program(rows, data);
    if (secondary) {
      // Bank 1 reads the secondary exposure.
      input->RegisterBankSelect(kRegisterBank1);
      program(secondaryLines, secondaryRows);
      input->RegisterBankSelect(kRegisterBank0);
    }
  }
  // One period at the rate that this frame's conversion has just set.
  frameTime_ += DivideOrZero<uint64_t>(uint64_t{IspTimestampFrequency()} * kUnity, frameRate_);
  meta->inputSource = static_cast<int32_t>(ReplayGetDMAInputIndex() + 5);
  meta->captureCore.replayFrameIndex = static_cast<uint32_t>(replay_.frameIndex);
  ++replay_.frameIndex;
  if (replay_.frameIndex >= replay_.frameCount && replay_.loop != 0) {
    replay_.frameIndex = 0;
  }
  return 0;
}

uint32_t CImageCaptureQuil::ReplayFrameWaitMs() const {
  if (replay_.frameRateOverride != 0) {
    return 1000 / replay_.frameRateOverride;
  }
  // One frame of the replayed record's length, in the sensor's line time.
  const double lineUs = sensor_ != nullptr ? sensor_->LineTimeGet() : 0.0;
  const uint32_t lines = meta_ != nullptr ? meta_->ae.frameLengthLines : 0;
  return lineUs > 0.0 ? SaturatingCast<uint32_t>(lineUs * lines / 1000.0) : 0;
}

bool CImageCaptureQuil::ReplayFrameTrigger() {
  if (replay_.frameCount == 0) {
    return false;
  }
  const uint32_t waitMs = ReplayFrameWaitMs();
  if (waitMs != 0 && taskExists_) {
    vrm::os::TaskDelay(static_cast<int>(waitMs));
  }
  if (auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput])) {
    input->Enable(true);
  }
  replay_.sifrTriggered = 0;
  bool started = false;
  if (CConfigDrv* top = CConfigDrv::instance) {
    uint32_t pipe = 0;
    if (CIspRTResourceManager* resources = CIspRTResourceManager::instance) {
      pipe = resources->GetFEPIndex(static_cast<uint32_t>(channel_));
    } else {
      pipe = GetFEPIndex(channel_);
    }
    const auto selector = static_cast<eInSel>(ReplayGetDMAInputIndex() + kReplayInSelBase);
    const auto fep = static_cast<eDataDestination>(kFepDestination + pipe);
    const auto sif = static_cast<eDataDestination>(kSifDestination +
                                                   static_cast<uint32_t>(std::max(sifIndex_, 0)));
    top->InSel(selector, fep);
    top->InSel(selector, sif);
    top->DataDestinationConfig(ReplaySource(), fep, kRegisterBank0);
    if (replay_.sifDmaMode != 0) {
      top->DataDestinationConfig(ReplaySource(), sif, kRegisterBank0);
    }
    started = top->SourceGo(ReplaySource(), ReplayGoBank(), kOwnSecondBank) == 0;  // 0: started
  }
  lastSifArm_ = IspTimeCodeGet();
  if (vrm::CTimeProfiler* profiler = vrm::CTimeProfiler::instance) {
    profiler->Profiling("\tSIFGO");
  }
  WatchdogStop();
  uint64_t storedSize = 0;
  const uint8_t* stored = ReplayStoredMeta(&storedSize);
  Post(quil::evRisingVsync);
  ReplayHostMetaDataConvert(stored, storedSize, hostMeta_);
  return started;
}

void CImageCaptureQuil::ReplayTriggerSIFRFrame() {
  replay_.sifrTriggered = 1;
  // The secondary exposure's frame is programmed in the input's bank 1.
  if (auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput])) {
    input->RegisterBankSelect(kRegisterBank1);
    input->Enable(true);
    input->RegisterBankSelect(kRegisterBank0);
  }
  if (CConfigDrv* top = CConfigDrv::instance) {
    const eRegisterBank other = ReplayGoBank() == kRegisterBank0 ? kRegisterBank1 : kRegisterBank0;
    top->SourceGo(ReplaySource(), other, kOwnSecondBank);
  }
}

void CImageCaptureQuil::ReplayFrameDone() {
  if (replay_.frameCount == 0) {
    return;
  }
  if (replay_.frameIndex == replay_.frameCount) {
    Drop(replay_.rawBuffer);
    Drop(replay_.hostMetaBuffer);
    replay_.rawBuffer = replay_.hostMetaBuffer = nullptr;
    // No next frame takes over the hold of the last one's host metadata: it goes back now.
    Drop(replayHeldHostMeta_);
    if (!replayCommand_.IsEmpty()) {
      CmdAcknowledge(replayCommand_, 0);
      replayCommand_ = {};
    }
    replay_.frameCount = 0;
    // The replay is done only now: a request that came meanwhile has waited for its last frame
    // and starts here. A looping replay never gets here.
    if (fsmReplay_ != nullptr) {
      vrm::CFSM::PostCallback(fsmReplay_, evReplayDone);
    }
  }
}

// Raw reprocessing.

void CImageCaptureQuil::DummyBusesSet() {
  // The drivers must cause no bus traffic for a frame that no sensor made.
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    CSMBusController* dummy = configurator->DummyInstanceGet();
    for (CDeviceDriverPeripheral* device : {static_cast<CDeviceDriverPeripheral*>(sensor_),
                                            static_cast<CDeviceDriverPeripheral*>(focus_),
                                            static_cast<CDeviceDriverPeripheral*>(strobe_)}) {
      if (device != nullptr && dummy != nullptr) {
        device->IOControllerSet(dummy);
      }
    }
  }
  dummyBusesSet_ = true;
}

void CImageCaptureQuil::RawImageProcessSizeSetup(uint32_t configuration,
                                                 const sCIspMetaDataShared* /*shared*/,
                                                 uint64_t /*length*/) {
  const sCImageSensorConfig* mode =
      sensor_ != nullptr ? sensor_->ConfigGet(configuration) : nullptr;
  if (mode == nullptr) {
    return;
  }
  SetOutputSize(mode, mode->width, mode->height);
  // The readout window is the whole frame.
  readOutOffset_[0] = readOutOffset_[1] = 0;
  sensorCrop_[0] = sensorCrop_[1] = 0;
  sensorCrop_[2] = frameWidth_;
  sensorCrop_[3] = frameHeight_;
}

void CImageCaptureQuil::RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta,
                                               const sCIspMetaDataShared* /*hostMeta*/) {
  auto* input = static_cast<CDMADrv*>(devices_[kDeviceSifDmaInput]);
  if ((rawInputSource_ == 5 || rawInputSource_ == 6) && input != nullptr && raw != nullptr) {
    // The input reads the host's frame where it lies, a row of the buffer's stride at a time.
    const uint32_t stride = raw->Stride() != 0 ? raw->Stride() : rawStride_;
    input->Config(
        descriptorRecord_.width, descriptorRecord_.height, ReplayDmaFormat(meta->formatWord),
        static_cast<eFEPixelPackType>((meta->formatWord >> format_word::kPackingShift) & 0xF),
        static_cast<eDMACompandExpandType>(0));
    input->DMAConfig(raw->Data<void>(), static_cast<uint16_t>(stride), 0, 0);
    input->Enable(true);
  }
  meta->inputSource = static_cast<int32_t>(rawInputSource_);
}

void CImageCaptureQuil::RawImageProcess(vrm::CBuffer* raw, vrm::CBuffer* meta,
                                        vrm::CBuffer* hostMeta, vrm::CBuffer* extra) {
  if (raw == nullptr || meta == nullptr || hostMeta == nullptr) {
    Drop(raw);
    Drop(hostMeta);
    Drop(extra);
    return;
  }
  if (!dummyBusesSet_) {
    DummyBusesSet();
  }
  AEUpdateTrigger(false);
  UpdateAFDelayedList();
  sMetaData* record = meta->Data<sMetaData>();
  if (HostMetaDataConvert(hostMeta, record) != 0) {
    vrm::CLogger::Print("%s: a host buffer whose metadata cannot be read is not reprocessed\n",
                        Name());
    Drop(raw);
    Drop(hostMeta);
    Drop(extra);
    return;
  }
  const CHostMetaBuffer host(hostMeta->Data<uint8_t>(), hostMeta->Size());
  uint16_t inputType = 0;
  host.Get(kHostMetaInput, 400, &inputType);
  if (rawInputSource_ == kNoSource) {
    rawInputSource_ = InputSourceGet(inputType);
  }
  uint16_t size[2] = {};
  const bool output = rawInputSource_ == 5 || rawInputSource_ == 6 || rawInputSource_ == 9;
  host.Get(kHostMetaInput, output ? 412 : 24, &size[0]);
  host.Get(kHostMetaInput, output ? 414 : 26, &size[1]);
  descriptorRecord_.frameNumber = ++frameCounter_;
  descriptorRecord_.width = size[0];
  descriptorRecord_.height = size[1];
  record->formatWord = (record->formatWord & ~(uint64_t{0xFF} << 8)) | (uint64_t{5} << 8);
  RawImageProcessIOSetup(raw, record, hostMeta->Data<sCIspMetaDataShared>());
  ProcessAtSOF();
  UpdateZoomParam();
  if (Output(0) != nullptr) {
    MessagePost(0,
                {raw, meta, hostMeta, nullptr, nullptr, extra, nullptr, nullptr, nullptr, nullptr});
  } else {
    Drop(raw);
    Drop(hostMeta);
    Drop(extra);
  }
}

}  // namespace irisk
