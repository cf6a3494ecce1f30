// The generation-12 capture core's raw buffers: each frame's raw buffer and the output DMA that
// writes it, the second readout (SIFR) through bank 1 of that DMA, the interface's routing to the
// front end, the buffers that a stop gives back, and the small queries of the raw layout.

#include <algorithm>
#include <cstdint>

#include "arch/cpu.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/capture_wexa_raw_path.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace wexa_raw;  // NOLINT: the raw path's words read as this file's own

namespace {

// The core's pools of this path.
constexpr uint64_t kPoolRawSecond = 1;
constexpr uint64_t kPoolRawBracketSifr = 3;
constexpr uint64_t kPoolRawSifrActive = 11;
constexpr uint64_t kPoolSifrForced = 12;

constexpr uint64_t kPacked10Mask = 0xF00FF0000;
constexpr uint64_t kPacked10 = 0x10000;
constexpr uint32_t kDestinationFep = 540;        // + the front-end DMA index
constexpr uint32_t kDestinationInterface = 535;  // + the interface's index
constexpr uint32_t kInSelFifthInterface = 48;
constexpr uint8_t kBracketSifrMode = 2;
constexpr uint32_t kNotBracketed = 0xFF;
constexpr uint32_t kCompressionKind = 1;

/// The DMA's stride register holds whole multiples of these bytes only.
constexpr uint32_t kDmaStrideUnit = 64;

/// Bytes from one line of the raw layout to the next: 16 packed 10-bit pixels in 20 bytes, else
/// one or two bytes a pixel, rounded up to the DMA's unit; a shorter stride would lose its low
/// bits and the lines overlap.
uint32_t RawStride(uint32_t width, uint64_t format) {
  uint32_t bytes = 0;
  if ((format & kPacked10Mask) == kPacked10) {
    bytes = (width + 15) / 16 * 20;
  } else {
    const uint32_t pixel = static_cast<uint32_t>(format >> 16) & 0xFF;
    bytes = width * (pixel != kFEPixelFormatRaw8 ? 2 : 1);
  }
  return (bytes + kDmaStrideUnit - 1) / kDmaStrideUnit * kDmaStrideUnit;
}

/// The header bytes that a compressed line adds.
uint32_t CompressedLineHeader(uint32_t width) {
  return ((((width + 127) / 32) & 0xFFC) + 127) & 0x1F80;
}

}  // namespace

uint64_t CImageCaptureCoreWexa::RawFormat() const {
  if (IsReplaying() && replayOfSof_ == 0) {
    return ReplayRawFormat();  // the stored frame's
  }
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  const uint64_t pixel = mode != nullptr ? (mode->pixelFormat & 0xFF) : kFEPixelFormatRaw10;
  uint64_t format = pixel << 16;
  if (const vrm::CBufferPool* pool = Pool(kPoolRaw); pool != nullptr) {
    const vrm::sCompressBufferConfig* compression = pool->CompressConfig();
    if (compression != nullptr && compression->enable != 0) {
      format |= kCompressedBit;
    }
  }
  return format;
}

uint32_t CImageCaptureCoreWexa::InputSourceGet(int kind) {
  constexpr uint32_t kRawInput = 33;
  constexpr uint32_t kNone = 255;
  if (kind == 1 || kind == 3) {
    return kRawInput;
  }
  if (kind >= 4 && kind <= 8) {
    return 0;
  }
  return kNone;
}

uint32_t CImageCaptureCoreWexa::RawHeightGet(uint32_t height) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return height;
  }
  // A sensor whose second readout needs no skip keeps the height while it does not skip.
  if (sensor->SifrSkipRatioGet() < 1 && sensor->SifrWithoutSkipGet()) {
    return height;
  }
  return sensor->IsSifrOnGet(configuration_) != 0 ? height << 1 : height;
}

bool CImageCaptureCoreWexa::IsSifrFrameDisableInDMA() {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr || sensor->IsSifrOnGet(configuration_) == 0) {
    return false;
  }
  if (sifrControl_ != 1 && !sifrActive_) {
    return false;
  }
  if (meta_ != nullptr && meta_->ae.sifrActive < 1 && sensor->SifrWithoutSkipGet()) {
    return false;
  }
  if (sifrActive_) {
    return true;
  }
  const bool bracketed = meta_ != nullptr && (meta_->bracketModeWord & 0xFF) != kNotBracketed;
  return !(bracketed && meta_->ae.bracketSifrMode == kBracketSifrMode);
}

uint32_t CImageCaptureCoreWexa::SifBinParamGet(uint32_t* horizontal, uint32_t* vertical) {
  if (captureMode_ == kStreamingSifDma) {
    return CImageCaptureCore::SifBinParamGet(horizontal, vertical);
  }
  *horizontal = 0;
  *vertical = 0;
  CSensorTuningParam* tuning = nullptr;
  if (CTuningParamService* service = CTuningParamService::instance) {
    tuning = service->TuningParamsOfChannel(static_cast<uint32_t>(channel_));
  }
  if (tuning == nullptr) {
    tuning = tuning_;
  }
  if (tuning == nullptr) {
    return 0;
  }
  const uint32_t* words = tuning->IspConfigurationParamGet(static_cast<uint16_t>(configuration_));
  if (words == nullptr) {
    return 0;
  }
  *horizontal = words[0];
  *vertical = words[1];
  sifBinning_ = words[2];
  return sifBinning_;
}

void CImageCaptureCoreWexa::SetOutputSize(const sCImageSensorConfig*, uint16_t, uint16_t) {
  // The output is the size that the core was configured with; the configuration's is not used.
}

void CImageCaptureCoreWexa::OutputDmaProgram(CDMADrv* dma, vrm::CBuffer* buffer, uint32_t stride,
                                             bool compressed, bool halfHeader) {
  dma->DMAConfig(buffer->Data(), static_cast<uint16_t>(stride), 0, 0);
  if (!compressed) {
    return;
  }
  const vrm::sCompressBufferConfig* compression =
      buffer->Pool() != nullptr ? buffer->Pool()->CompressConfig() : nullptr;
  if (compression == nullptr) {
    return;
  }
  // The pool's settings: header bytes, payload bytes and the offset of the metadata.
  uint32_t header = compression->settings[0];
  if (halfHeader) {
    header /= 2;
  }
  auto* metadata = buffer->Data<uint8_t>() + compression->settings[2];
  dma->DMACmpConfig(metadata, header, compression->settings[1], compression->settings[2]);
  dma->CmpEnable(true);
}

void CImageCaptureCoreWexa::OutputDmaDisable() {
  CDMADrv* dma = OutputDma();
  if (dma == nullptr) {
    return;
  }
  if (dualBank_) {
    dma->RegisterBankSelect(Bank(1));
    dma->Enable(false);
    dma->RegisterBankSelect(Bank(0));
  }
  dma->Enable(false);
}

bool CImageCaptureCoreWexa::ValidateSifDMAConfig(CDMADrv* dma, const vrm::CBuffer* buffer) {
  // The channel keeps its region as an origin and a size.
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  dma->RegionGet(&x, &y, &width, &height);
  if (width == 0 || height == 0) {
    return true;
  }
  uint8_t compressed = 0;
  dma->CmpEnableGet(&compressed);
  const uint64_t format = RawFormat();
  const uint32_t stride = RawStride(width, format);
  const uint64_t size =
      compressed != 0 ? (uint64_t{256} + stride) * height : uint64_t{stride} * height;
  if (buffer->Size() >= size) {
    return true;
  }
  VRM_LOG_WARNING("SIFR en %d ctrl %d, crop %d x %d", sifrActive_ ? 1 : 0,
                  static_cast<int>(sifrControl_), outputWidth_, outputHeight_);
  VRM_LOG_WARNING("ch %zu cmp %d %d startXY %d %d, endXY %d %d", static_cast<size_t>(channel_),
                  compressed, (format & kCompressedBit) != 0 ? 1 : 0, x, y, x + width, y + height);
  VRM_LOG_WARNING("%zu:Buf %p,sz (%zu < %zu) %d", static_cast<size_t>(channel_), buffer->Data(),
                  static_cast<size_t>(buffer->Size()), static_cast<size_t>(size), frameNumber_);
  return false;
}

// The handlers change both sets too: the task changes them with interrupts masked, so that a
// handler's clear cannot fall between the task's read and its write.

void CImageCaptureCoreWexa::CollectedClear() {
  const arch::IrqMask masked;
  intCollectedDMA_ = 0;
}

void CImageCaptureCoreWexa::CollectExpect(uint32_t bits, bool replace) {
  const arch::IrqMask masked;
  intCollectDMA_ = replace ? bits : intCollectDMA_ | bits;
}

/// What a frame's raw-buffer request knows of the frame: its raw layout, its second readout and
/// the bytes that its buffer must hold.
struct CImageCaptureCoreWexa::sRawFrame {
  uint64_t format;
  bool compressed;
  eFEPixelFormat pixel;
  eFEPixelPackType packing;
  bool configurationSifr;  // the configuration has a second readout
  bool frameSifr;          // the frame takes it
  bool forced;             // the configurator's forced-SIFR mode
  uint32_t stride;
  uint32_t lines;
  uint64_t needed;
};

bool CImageCaptureCoreWexa::RawBufferRequest(bool request) {
  CollectedClear();
  const sRawFrame frame = RawFrameBegin();
  vrm::CBuffer* buffer = RawBufferTake(frame, request);
  if (buffer != nullptr && buffer->Size() < frame.needed) {
    RawBufferTooSmall(frame, buffer->Size());
    Drop(buffer);
  }
  CDMADrv* dma = OutputDma();
  CSensorInterface* sif = Interface();
  const uint32_t lineStride = RawLineStride(frame, buffer);
  if (buffer != nullptr) {
    rawStride_ = lineStride;
    if (((frame.configurationSifr && sifrControl_ == 1) || sifrActive_) && sif != nullptr &&
        dma != nullptr) {
      RawSifrRegionSet(frame, dma, buffer);
    }
  }
  bool enabled = false;
  if (buffer != nullptr && Streams() && dma != nullptr) {
    enabled = RawDmaProgram(frame, dma, buffer, lineStride);
  }
  const bool dropped = RawBufferInstall(frame, dma, buffer, enabled);
  RawRoutingSet(sif);
  if ((sidebandFlags_ & kSidebandPaths) != 0) {
    SidebandDataRequest();
  }
  if (sif != nullptr) {
    RawSecondReadoutSetup(frame, sif);
  }
  if (IsReplaying() && meta_ != nullptr) {
    ReplayFrameRawInputSetup(&replay, meta_);
  }
  return dropped;
}

CImageCaptureCoreWexa::sRawFrame CImageCaptureCoreWexa::RawFrameBegin() {
  sRawFrame frame{};
  CImageSensor* sensor = Sensor();
  sMetaData* record = meta_;
  frame.configurationSifr = sensor != nullptr && sensor->IsSifrOnGet(configuration_) != 0;
  if (record != nullptr && !IsReplaying()) {
    record->sifrEnabled = frame.configurationSifr && record->ae.sifrActive >= 1 ? 1 : 0;
  }
  frame.frameSifr = record != nullptr && record->sifrEnabled != 0;
  if (record != nullptr) {
    record->sifrRawDma = frame.frameSifr ? sifrRawOption_ : 0;
    if (frame.frameSifr && sifrRawOption_ != 0) {
      record->captureCore.thumbnail = 0;
    }
  }
  frame.format = RawFormat();
  frame.compressed = (frame.format & kCompressedBit) != 0;
  frame.pixel = static_cast<eFEPixelFormat>((frame.format >> 16) & 0xFF);
  frame.packing = static_cast<eFEPixelPackType>((frame.format >> 32) & 0xF);
  frame.forced = SifrForced();
  // Whichever pool gives it, the buffer must hold the interface's whole output.
  frame.stride = RawStride(outputWidth_, frame.format);
  frame.lines = outputHeight_ >> (IsSifrFrameDisableInDMA() ? 1 : 0);
  const uint64_t lineBytes =
      uint64_t{frame.stride} + (frame.compressed ? CompressedLineHeader(outputWidth_) : 0);
  frame.needed = lineBytes * frame.lines;
  return frame;
}

vrm::CBuffer* CImageCaptureCoreWexa::RawBufferTake(const sRawFrame& frame, bool request) {
  // In the configurator's forced-SIFR mode the second readout has buffers of its own: the main
  // one holds the whole crop and comes from the first pools only.
  const bool forced = frame.forced;
  const sMetaData* record = meta_;
  vrm::CBuffer* buffer = nullptr;
  if (vrm::CBufferPool* first = Pool(kPoolRaw); first != nullptr && !frame.compressed) {
    uint32_t height = outputHeight_;
    if (!forced && frame.configurationSifr && sifrControl_ == 1 && sifrSplitControl_ == 0) {
      height /= 2;
    }
    const uint64_t needed = RawImageBufferSizeGet(outputWidth_, height, frame.pixel, frame.packing);
    buffer = first->Get(vrm::kNoWait);
    if (buffer != nullptr && buffer->Size() < needed) {
      Drop(buffer);
    }
  }
  if (buffer != nullptr || !request) {
    return buffer;
  }
  const bool bracketed = record != nullptr && (record->bracketModeWord & 0xFF) != kNotBracketed;
  if (!forced && bracketed && record->ae.bracketSifrMode == kBracketSifrMode &&
      frame.configurationSifr && sifrControl_ == 1 && sifrSplitControl_ != 0) {
    if (vrm::CBufferPool* pool = Pool(kPoolRawBracketSifr)) {
      buffer = pool->Get(vrm::kNoWait);
    }
  }
  if (buffer == nullptr && !forced && sifrActive_) {
    if (vrm::CBufferPool* pool = Pool(kPoolRawSifrActive)) {
      buffer = pool->Get(vrm::kNoWait);
    }
  }
  if (buffer == nullptr) {
    if (vrm::CBufferPool* pool = Pool(kPoolRawSecond)) {
      buffer = pool->Get(vrm::kNoWait);
    }
  }
  return buffer;
}

void CImageCaptureCoreWexa::RawBufferTooSmall(const sRawFrame& frame, uint64_t size) const {
  VRM_LOG_WARNING("ch %zu Buffer too small %zu < %zu cmp %d Drop %d", static_cast<size_t>(channel_),
                  static_cast<size_t>(size), static_cast<size_t>(frame.needed),
                  frame.compressed ? 1 : 0, 1);
  VRM_LOG_WARNING("SIFR en %d ctrl %d, crop %d x %d", sifrActive_ ? 1 : 0,
                  static_cast<int>(sifrControl_), outputWidth_, outputHeight_);
  VRM_LOG_WARNING("stride %d ht %d, %d %d %d %d %d %d", static_cast<int>(frame.stride),
                  static_cast<int>(frame.lines), frame.configurationSifr ? 1 : 0,
                  frame.frameSifr ? 1 : 0, dualBank_ ? 1 : 0, static_cast<int>(sifrMode_),
                  static_cast<int>(sifrSplitControl_), static_cast<int>(frame.pixel));
}

uint32_t CImageCaptureCoreWexa::RawLineStride(const sRawFrame& frame,
                                              const vrm::CBuffer* buffer) const {
  // The lines go at the buffer's own stride, which the buffer's readers take too; a buffer that
  // gives none, or one too short for a line or too large for its length, gets the layout's.
  if (buffer == nullptr || frame.compressed) {
    return frame.stride;
  }
  const uint32_t own = buffer->Stride();
  if (own > frame.stride && own <= UINT16_MAX && own % kDmaStrideUnit == 0 &&
      uint64_t{own} * frame.lines <= buffer->Size()) {
    return own;
  }
  return frame.stride;
}

void CImageCaptureCoreWexa::RawSifrRegionSet(const sRawFrame& frame, CDMADrv* dma,
                                             vrm::CBuffer*& buffer) {
  if (frame.frameSifr) {
    dma->RegisterBankSelect(Bank(1));
    dma->RegionSet(0, 0, outputWidth_, outputHeight_);
    dma->RegisterBankSelect(Bank(0));
    dma->RegionSet(0, 0, outputWidth_, outputHeight_);
    return;
  }
  uint32_t height = RawHeightGet(outputHeight_);
  if (IsSifrFrameDisableInDMA()) {
    height >>= 1;
  }
  dma->RegionSet(0, 0, outputWidth_, static_cast<uint16_t>(height));
  const uint64_t size = RawImageBufferSizeGet(outputWidth_, height, frame.pixel, frame.packing);
  if (Streams() && buffer->Size() < size) {
    // The DMA would write past the buffer: the frame goes uncaptured, as a buffer too small for
    // the main readout does.
    VRM_LOG_ERROR("SIFR en %d ctrl %d, crop %d x %d", sifrActive_ ? 1 : 0,
                  static_cast<int>(sifrControl_), outputWidth_, outputHeight_);
    VRM_LOG_ERROR("%s: Buffer %p, sz (%zu < %zu) %d", Name(), buffer->Data(),
                  static_cast<size_t>(buffer->Size()), static_cast<size_t>(size), frameNumber_);
    Drop(buffer);
  }
}

bool CImageCaptureCoreWexa::RawDmaProgram(const sRawFrame& frame, CDMADrv* dma,
                                          vrm::CBuffer* buffer, uint32_t lineStride) {
  // A replayed frame goes through the DMA only with the replay-of-SOF switch; without it the
  // processor copies the stored frame.
  const bool enabled = !IsReplaying() || replayOfSof_ != 0;
  OutputDmaProgram(dma, buffer, lineStride, frame.compressed, dualBank_ && !frame.forced);
  dma->Enable(enabled);
  if (dualBank_) {
    if (sifrRaw_ == nullptr) {
      SetupSifrRawBuffer();
    }
    if (sifrRaw_ != nullptr) {
      dma->RegisterBankSelect(Bank(1));
      OutputDmaProgram(dma, sifrRaw_, lineStride, frame.compressed, !frame.forced);
      dma->Enable(enabled);
      dma->RegisterBankSelect(Bank(0));
    } else {
      VRM_LOG_WARNING("sifr buffer is not available");
    }
  }
  return enabled;
}

bool CImageCaptureCoreWexa::RawBufferInstall(const sRawFrame& frame, CDMADrv* dma,
                                             vrm::CBuffer* buffer, bool enabled) {
  bool dropped = false;
  if (buffer != nullptr) {
    buffer->PayloadSet(static_cast<uint32_t>(std::min<uint64_t>(frame.needed, buffer->Size())));
    Drop(raw_);
    raw_ = buffer;
    if (enabled && dma != nullptr && !ValidateSifDMAConfig(dma, buffer)) {
      OutputDmaDisable();
      Drop(raw_);
      dropped = true;
    }
  } else {
    dropped = true;
  }
  if (dropped) {
    OutputDmaDisable();
    VRM_LOG_ERROR("%s: Raw output buffer unavailable frame=%d.", Name(), frameNumber_);
  }
  return dropped;
}

void CImageCaptureCoreWexa::RawRoutingSet(CSensorInterface* sif) {
  if (sif != nullptr) {
    if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
      uint32_t read = 0;
      uint32_t write = 0;
      configurator->RTBandWidthGet(static_cast<uint32_t>(channel_), &read, &write);
      sif->UpdateBandwidth(read, write);
    }
  }
  if (!Streams() || sifIndex_ < 0 || sifIndex_ >= kInterfaces) {
    return;
  }
  CollectExpect(raw_ != nullptr ? kCollectSifDma : 0, true);
  if (CConfigDrv* top = CConfigDrv::instance) {
    const auto index = static_cast<uint32_t>(sifIndex_);
    const auto fep = static_cast<eDataDestination>(kDestinationFep + FepDmaIndex());
    const uint32_t input = index < 4 ? index : kInSelFifthInterface;
    top->InSel(static_cast<eInSel>(input), fep);
    top->DataDestinationConfig(static_cast<eDataSource>(index), fep, kRegisterBank0);
    top->DataDestinationConfig(static_cast<eDataSource>(index),
                               static_cast<eDataDestination>(kDestinationInterface + index),
                               kRegisterBank0);
  }
  if (IsReplaying() && replayOfSof_ == 0) {
    CollectExpect(0, true);
  }
}

void CImageCaptureCoreWexa::RawSecondReadoutSetup(const sRawFrame& frame, CSensorInterface* sif) {
  sMetaData* record = meta_;
  sif->SifrSplitConfig(dualBank_, outputHeight_);
  if (frame.frameSifr) {
    const bool bracketSifr = record != nullptr &&
                             (record->bracketModeWord & 0xFF) != kNotBracketed &&
                             record->ae.bracketSifrMode != 0;
    if (record->captureCore.thumbnail != 0 && raw_ != nullptr) {
      if (!NonImageBufferRequest(false)) {
        ThumbnailOff();
        record->captureCore.thumbnail = 0;
      }
    } else if (bracketSifr && raw_ != nullptr) {
      SetupSifrRawBuffer();
    } else {
      ThumbnailOff();
    }
  } else {
    ThumbnailOff();
  }
  if (record != nullptr && record->sifrRawDma != 0 && raw_ != nullptr && sifrRaw_ == nullptr) {
    SetupSifrRawBuffer();
  }
}

void CImageCaptureCoreWexa::InitSifrBuffer() {
  vrm::CBufferPool* pool = Pool(kPoolRawSecond);
  if (pool == nullptr || (RawFormat() & kCompressedBit) == 0) {
    rawProxy_->Configure(uint64_t{1}, static_cast<const uint64_t*>(nullptr),
                         static_cast<const uint64_t*>(nullptr),
                         static_cast<const uint64_t*>(nullptr));
    return;
  }
  if (sifrControl_ == 1 && sifrSplitControl_ != 0 && Pool(kPoolRawBracketSifr) != nullptr) {
    pool = Pool(kPoolRawBracketSifr);
  }
  vrm::sCompressBufferConfig compression = {};
  const vrm::sCompressBufferConfig* source = pool->CompressConfig();
  if (source == nullptr) {
    VRM_WARNING("compressConfig didn't be initialized\n");
  } else if (source->enable != kCompressionKind) {
    VRM_ERROR("Wrong BufferPool compress type\n");
  } else {
    std::copy(source->settings, source->settings + 8, compression.settings);
    compression.enable = source->enable;
  }
  const uint64_t sizes[] = {pool->SizeGet(0)};
  const uint64_t alignments[] = {64};
  const uint64_t strides[] = {pool->StrideGet(0)};
  rawProxy_->Configure(uint64_t{1}, sizes, alignments, strides,
                       static_cast<const vrm::sCompressBufferConfig*>(&compression));
}

int CImageCaptureCoreWexa::SetupSifrRawBuffer() {
  if (raw_ == nullptr) {
    return 1;
  }
  Drop(sifrRaw_);
  if (SifrForced()) {
    for (uint64_t index : {kPoolSifrForced, kPoolRawSecond}) {
      if (vrm::CBufferPool* pool = Pool(index); pool != nullptr && sifrRaw_ == nullptr) {
        sifrRaw_ = pool->Get(vrm::kNoWait);
      }
    }
    return 1;
  }
  const bool compressed = (RawFormat() & kCompressedBit) != 0;
  const uint64_t stride = rawStride_;
  // The second readout follows the main one in the same buffer.
  const uint64_t offset = compressed ? 0 : std::min<uint64_t>(stride * outputHeight_, raw_->Size());
  const uint64_t length =
      compressed ? raw_->Size() : std::min<uint64_t>(offset, raw_->Size() - offset);
  const uint64_t offsets[] = {offset};
  const uint64_t sizes[] = {length};
  const uint64_t strides[] = {stride};
  const uint64_t payloads[] = {length};
  sifrRaw_ = rawProxy_->BufferLink(0, raw_, 1, offsets, sizes, strides, payloads);
  return 1;
}

void CImageCaptureCoreWexa::CaptureDataStop(bool flag) {
  Drop(sifrRaw_);
  Drop(thumbnail_);
  Drop(splitPd_);
  rawProxy_->Configure(uint64_t{1}, static_cast<const uint64_t*>(nullptr),
                       static_cast<const uint64_t*>(nullptr),
                       static_cast<const uint64_t*>(nullptr));
  CollectExpect(0, true);
  {
    // A frame that the stop cut short leaves nothing pending for the next capture.
    const arch::IrqMask masked;
    completionPending_ = 0;
  }
  CImageCaptureCore::CaptureDataStop(flag);
}

}  // namespace irisk
