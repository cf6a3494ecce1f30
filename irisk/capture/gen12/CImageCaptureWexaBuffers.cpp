// The generation-12 capture filter's buffers of a frame: the raw frame and the output DMA that
// writes it, the SIFR frame through the DMA's second register bank, the thumbnail with its
// parameters, and the sideband data. Every buffer that is programmed adds its completion to the
// set that the frame waits for. All of it runs on the task, before the interface is armed.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/thumbnail_parameters.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The filter's pools of this path, by their index in its pool list.
constexpr uint64_t kPoolRaw = 0;
constexpr uint64_t kPoolRawAlternative = 1;
constexpr uint64_t kPoolNonImageFallback = 2;
constexpr uint64_t kPoolRawBracketSifr = 3;
constexpr uint64_t kPoolThumbnail = 8;
constexpr uint64_t kPoolNonImage = 9;
constexpr uint64_t kPoolSifr = 12;

constexpr unsigned kCompressedBit = 48;
constexpr uint32_t kCompressionKind = 1;
constexpr uint32_t kDestinationFep = 540;        // + the FEP index
constexpr uint32_t kDestinationInterface = 535;  // + the interface's index
// Indexed by the sensor interface's index, which RawBufferRequest first forces into 0 to 4.
// Interfaces 0 to 3 select their own number and interface 4 selects 48, so the index cannot be
// passed on directly.
constexpr uint32_t kInSel[CImageCaptureWexa::kInterfaces] = {0, 1, 2, 3, 48};
constexpr uint8_t kBracketSifrMode = 2;
constexpr uint32_t kDebugSideband = 1u << 0;  // of the debug option word
constexpr uint16_t kSidebandKinds = 0x7;
constexpr uint16_t kSidebandNonImageKind = 0x4;

eRegisterBankSelection Bank(int bank) { return static_cast<eRegisterBankSelection>(bank); }

}  // namespace

// Compression changes how a frame finds its buffer: RawBufferRequest then skips the raw pool,
// takes a buffer only if the alternative pool is allowed, and leaves out the size checks that drop
// a short buffer.
bool CImageCaptureWexa::RawCompressed() const { return ((formatWord_ >> kCompressedBit) & 1) != 0; }

// Without a configurator the answer is false, so the SIFR frame then shares the raw buffer.
bool CImageCaptureWexa::SeparatePoolMode() const {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && configurator->SifrSeparatePoolMode();
}

// Bytes of one line, used to check buffer sizes; the DMA itself is programmed with the buffer's
// own stride. A packed width of 4032 gives 252 groups of 16 pixels, so 5040 bytes. A width of 4033
// starts another group and gives 5060.
uint32_t CImageCaptureWexa::LineBytes() const {
  const auto format = static_cast<uint8_t>(formatWord_ >> format_word::kPixelFormatShift);
  const auto packing = static_cast<uint8_t>(formatWord_ & 0xF);
  if (format == 1 && packing == 0) {
    // Ten-bit pixels packed 16 to 20 bytes.
    return (outputWidth_ + 15u) / 16u * 20u;
  }
  return outputWidth_ * (format != 0 ? 2u : 1u);
}

uint64_t CImageCaptureWexa::RawSize(uint32_t width, uint32_t height) const {
  return RawImageBufferSizeGet(
      width, height,
      static_cast<eFEPixelFormat>((formatWord_ >> format_word::kPixelFormatShift) & 0xFF),
      static_cast<eFEPixelPackType>(formatWord_ & 0xF));
}

// All three arguments are ignored. Without a sensor configuration the earlier output size stays in
// force.
void CImageCaptureWexa::SetOutputSize(const sCImageSensorConfig*, uint16_t, uint16_t) {
  // The output is what the sensor delivers, whatever the caller asked for.
  if (const sCImageSensorConfig* mode = SensorConfig()) {
    outputWidth_ = mode->width;
    outputHeight_ = mode->height;
  }
}

// The interface's thumbnail DMA lives from one attach of the front-end path to its detach: asked
// for each time, never kept from an earlier start.
CDMADrv* CImageCaptureWexa::ThumbOutputDma() {
  CDMADrv* thumbnail = Interface() != nullptr ? Interface()->ThumbOutputDMAGet() : nullptr;
  // Stored even when null, so that the device slot does not keep a DMA from a path that has been
  // detached.
  devices_[kDeviceThumbnailDma] = thumbnail;
  return thumbnail;
}

void CImageCaptureWexa::GetThumbOutputDMA(CDeviceDriver*) { static_cast<void>(ThumbOutputDma()); }

void CImageCaptureWexa::SifCompressedSizeProcess() {
  if (hostMeta_ == nullptr) {
    return;
  }
  // The compressed size word of the geometry section.
  constexpr uint32_t kCompressedSizeOffset = 0x10A8;
  // The size stays 0 for an uncompressed frame or a missing DMA and is written all the same, so
  // the host's record does not keep an earlier value.
  uint32_t size = 0;
  if (RawCompressed()) {
    if (CDMADrv* dma = OutputDma()) {
      size = dma->DMACmpTileOffsetGet();
    }
  }
  const CHostMetaBuffer host(hostMeta_->Data<sCIspMetaDataShared>(), hostMeta_->Size());
  static_cast<void>(host.Write(kHostMetaGeometry, kCompressedSizeOffset, &size, sizeof size));
}

// Prepares the proxy that SetupSifrRawBuffer later uses to make views into the raw buffer. An
// uncompressed frame needs no fixed layout here, because each view brings its own offset, size and
// stride. A compressed one takes size, stride and compression settings from the pool that its
// buffers come from.
void CImageCaptureWexa::InitSifrBuffer() {
  vrm::CBufferPool* pool = Pool(kPoolRawAlternative);
  if (pool == nullptr || !RawCompressed()) {
    rawProxy_->Configure(uint64_t{1}, static_cast<const uint64_t*>(nullptr),
                         static_cast<const uint64_t*>(nullptr),
                         static_cast<const uint64_t*>(nullptr));
    return;
  }
  // This follows the pool choice in RawBufferRequest, where a bracketed frame with a split second
  // readout may draw from the bracket pool. Without that pool the alternative pool's layout is
  // used.
  if (sifrMode_ == 1 && sifrSplit_ != 0 && Pool(kPoolRawBracketSifr) != nullptr) {
    pool = Pool(kPoolRawBracketSifr);
  }
  vrm::sCompressBufferConfig compression = {};
  const vrm::sCompressBufferConfig* source = pool->CompressConfig();
  for (int word = 0; word < 8; ++word) {
    if (source == nullptr) {
      VRM_WARNING("compressConfig didn't be initialized\n");
    } else if (source->enable != kCompressionKind) {
      VRM_ERROR("Wrong BufferPool compress type\n");
    } else {
      compression.settings[word] = source->settings[word];
    }
  }
  compression.enable = kCompressionKind;
  const uint64_t sizes[] = {pool->SizeGet(0)};
  const uint64_t alignments[] = {64};
  const uint64_t strides[] = {pool->StrideGet(0)};
  rawProxy_->Configure(uint64_t{1}, sizes, alignments, strides,
                       static_cast<const vrm::sCompressBufferConfig*>(&compression));
}

// The order matters: the proxy goes back to its plain configuration, the base class stops the
// capture, and the last raw buffer is let go only after that.
void CImageCaptureWexa::CaptureDataStop(bool keepQuadMode) {
  rawProxy_->Configure(uint64_t{1}, static_cast<const uint64_t*>(nullptr),
                       static_cast<const uint64_t*>(nullptr),
                       static_cast<const uint64_t*>(nullptr));
  CImageCaptureQuil::CaptureDataStop(keepQuadMode);
  // The output DMA is off now: the raw buffer that it was writing goes back to its pool, which the
  // channel's stop waits to see full.
  Release(inCapture_);
}

// The bank selection persists in the DMA driver, so bank 0 is selected again at the end. Other
// code relies on this: the single-bank RegionSet in RawBufferRequest selects no bank itself.
void CImageCaptureWexa::OutputDmaDisable(bool bothBanks) {
  CDMADrv* dma = OutputDma();
  if (dma == nullptr) {
    return;
  }
  dma->RegisterBankSelect(Bank(0));
  dma->Enable(false);
  if (bothBanks) {
    dma->RegisterBankSelect(Bank(1));
    dma->Enable(false);
    dma->RegisterBankSelect(Bank(0));
  }
}

// Turns off the interface's thumbnail output before the DMA that writes it. `bothBanks` is needed
// where a SIFR-active frame could have left bank 1 enabled. As with the output DMA, bank 0 is left
// selected.
void CImageCaptureWexa::ThumbnailOff(bool bothBanks) {
  if (CSensorInterface* sif = Interface()) {
    sif->ThumbConfig(false, 0, 0, 0, 0, false);
  }
  if (CDMADrv* thumbnail = ThumbOutputDma()) {
    thumbnail->RegisterBankSelect(Bank(0));
    thumbnail->Enable(false);
    if (bothBanks) {
      thumbnail->RegisterBankSelect(Bank(1));
      thumbnail->Enable(false);
      thumbnail->RegisterBankSelect(Bank(0));
    }
  }
}

// Returns 0 when a raw buffer was obtained and 1 when not, the opposite sense of
// NonImageBufferRequest. It settles the frame's SIFR flags, picks a buffer, programs the output
// DMA, routes the interface and then adds sideband and thumbnail. Routing and the later steps run
// even without a raw buffer, so that the rest of the front end is set up for this frame.
int CImageCaptureWexa::RawBufferRequest(bool alternativePool) {
  // The new frame starts with nothing collected. This has to happen before the interface is armed,
  // or completions of this frame would be lost.
  intCollectedDMA_ = 0;
  const bool sifrOn = sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0;
  const bool separate = SeparatePoolMode();
  const bool compressed = RawCompressed();
  if (meta_ != nullptr) {
    // A replayed frame keeps the SIFR flag stored in its record. A live frame gets it only if the
    // sensor's mode has SIFR on and the exposure record asks for it.
    if (!ReplayActive()) {
      meta_->sifrEnabled = sifrOn && meta_->ae.sifrActive > 0 ? 1 : 0;
    }
    if (meta_->sifrEnabled != 0) {
      meta_->sifrRawDma = sifrDmaSetting_;
      // Writing the second readout by its own DMA bank excludes the thumbnail. Clearing the
      // request here makes ThumbnailOrSifrSetup pass over its thumbnail branch.
      if (sifrDmaSetting_ != 0) {
        meta_->captureCore.thumbnail = 0;
      }
    } else {
      meta_->sifrRawDma = 0;
    }
  }
  const bool frameSifr = meta_ != nullptr && meta_->sifrEnabled != 0;

  vrm::CBuffer* buffer = nullptr;
  vrm::CBufferPool* rawPool = nullptr;
  // First choice, for uncompressed frames only. No pool request in this function waits, so an
  // empty pool costs the frame its buffer but does not stall the task.
  if (vrm::CBufferPool* pool = Pool(kPoolRaw); pool != nullptr && !compressed) {
    buffer = pool->Get(vrm::kNoWait);
    rawPool = pool;
    // The lines that the buffer must hold. With a shared buffer that is the whole output height,
    // halved when the sensor delivers an unsplit second readout: 6048 output lines then need room
    // for 3024.
    uint32_t height = height_;
    if (!separate) {
      height = outputHeight_;
      if (sifrOn && sifrMode_ == 1 && sifrSplit_ == 0) {
        height /= 2;
      }
    }
    if (buffer != nullptr && buffer->Size() < RawSize(outputWidth_, height)) {
      // The fallback below tests for null, so it relies on Release clearing the pointer of a
      // buffer that is too small.
      Release(buffer);
    }
  }
  if (buffer == nullptr && alternativePool) {
    vrm::CBufferPool* pool = Pool(kPoolRawAlternative);
    const bool bracketSifr = meta_ != nullptr && meta_->ae.bracketing != 0 &&
                             meta_->ae.bracketSifrMode == kBracketSifrMode;
    // The bracket pool is used only while it has a free buffer; otherwise the frame stays with the
    // alternative pool. Replays and separate-pool mode do not use it.
    if (!ReplayActive() && !separate && bracketSifr && sifrOn && sifrMode_ == 1 &&
        sifrSplit_ != 0) {
      if (vrm::CBufferPool* bracket = Pool(kPoolRawBracketSifr);
          bracket != nullptr && bracket->BufferInPoolGet() != 0) {
        pool = bracket;
      }
    }
    if (pool != nullptr) {
      buffer = pool->Get(vrm::kNoWait);
      rawPool = pool;
    }
    if (buffer != nullptr && !compressed) {
      // A shift count: 1 halves the lines, 0 keeps them. With 5040 bytes a line and 6048 output
      // lines, z = 1 asks for 5040 x 3024 = 15,240,960 bytes.
      const int z = separate ? (sifrOn ? 1 : 0) : IsSifrFrameDisableInDMA();
      if (buffer->Size() < uint64_t{LineBytes()} * (outputHeight_ >> z)) {
        Release(buffer);
      }
    }
    // A SIFR-active frame writes both of its halves into this buffer.
    if (buffer != nullptr && !compressed && sifrActive_ && !separate) {
      // With `height_` 3024 and 5040 bytes a line, both halves need 30,481,920 bytes. The 64-bit
      // factor keeps the product from wrapping. In separate-pool mode the second half has its own
      // buffer, so this check does not apply.
      const uint64_t frameSize = 2 * uint64_t{height_} * LineBytes();
      if (frameSize > buffer->Size()) {
        VRM_ERROR("ch %zu ht %d wd %d frameSz %d > BuffSz %zu", static_cast<size_t>(channel_),
                  static_cast<int>(height_), static_cast<int>(LineBytes()),
                  static_cast<int>(frameSize), static_cast<size_t>(buffer->Size()));
        Release(buffer);
      }
    }
  }
  const sSensorStreamInfo* streams =
      sensor_ != nullptr ? sensor_->StreamInfoGet(configuration_) : nullptr;

  CDMADrv* dma = OutputDma();
  // The second readout's window: both banks in a SIFR-active frame, else the frame, halved when
  // the SIFR frame is not written. An uncompressed buffer that cannot hold that window would be
  // written past its end, so the frame takes none.
  if (buffer != nullptr && dma != nullptr && sifrOn && sifrMode_ == 1) {
    const uint32_t h = RawHeightGet(height_);
    if (sifrActive_) {
      // Both banks get the same window at the origin, because each bank has its own base address,
      // set by the DMAConfig calls further down.
      for (int bank : {0, 1}) {
        dma->RegisterBankSelect(Bank(bank));
        dma->RegionSet(0, 0, width_, height_);
      }
      dma->RegisterBankSelect(Bank(0));
    } else {
      // If `h` is 6048 and the SIFR frame is not written, the region is 3024 lines, and the buffer
      // is checked against that smaller window.
      const uint32_t regionHeight = IsSifrFrameDisableInDMA() != 0 ? h / 2 : h;
      dma->RegionSet(0, 0, width_, static_cast<uint16_t>(regionHeight));
      const uint64_t needed = RawSize(width_, regionHeight);
      if (buffer->Size() < needed) {
        VRM_ERROR("%s: Buffer %p, sz (%zu < %zu) %d", Name(), buffer->Data<void>(),
                  static_cast<size_t>(buffer->Size()), static_cast<size_t>(needed),
                  static_cast<int>(sifrMode_));
        if (!compressed) {
          Release(buffer);
        }
      }
    }
  }
  int result = 1;
  if (buffer != nullptr) {
    Release(raw_);
    raw_ = buffer;
    // A replay may keep the raw DMA off. The address is still programmed, but no DMA completion is
    // then expected (see the expected set below).
    const bool enable = ReplayActive() ? replayDmaEnable_ : true;
    rawStride_ = static_cast<uint32_t>(buffer->Stride());
    if (dma != nullptr && SifPathOn()) {
      dma->RegisterBankSelect(Bank(0));
      dma->DMAConfig(buffer->Data<void>(), static_cast<uint16_t>(rawStride_), 0, 0);
      dma->Enable(enable);
      // The compression settings belong to the pool that supplied the buffer, which is why
      // `rawPool` is updated along with each choice of pool above.
      const vrm::sCompressBufferConfig* config =
          rawPool != nullptr ? rawPool->CompressConfig() : nullptr;
      if (compressed && config != nullptr) {
        // When both halves share one buffer, each bank gets half of settings 4 and 6: a value of
        // 0x1000 becomes 0x800. Setting 3 is passed on unchanged.
        const uint32_t halve = sifrActive_ && !separate ? 1 : 0;
        dma->DMACmpConfig(buffer->Data<void>(), config->settings[4] >> halve,
                          config->settings[6] >> halve, config->settings[3]);
        dma->CmpEnable(enable);
      }
      if (sifrActive_) {
        if (sifrRaw_ == nullptr) {
          SetupSifrRawBuffer();
        }
        // Bank 1 writes the region's lines at the raw stride: a SIFR buffer that cannot take them
        // would be written past its end.
        if (sifrRaw_ != nullptr && !compressed &&
            sifrRaw_->Size() < uint64_t{height_} * rawStride_) {
          Release(sifrRaw_);
        }
        if (sifrRaw_ != nullptr) {
          dma->RegisterBankSelect(Bank(1));
          dma->DMAConfig(sifrRaw_->Data<void>(), static_cast<uint16_t>(rawStride_), 0, 0);
          dma->Enable(enable);
          if (compressed && config != nullptr) {
            // A SIFR buffer from a pool with compression settings of its own uses those; otherwise
            // the raw buffer's settings apply. Setting 3 comes from the raw buffer's pool in both
            // cases.
            const vrm::sCompressBufferConfig* sifrConfig =
                sifrRaw_->Pool() != nullptr ? sifrRaw_->Pool()->CompressConfig() : nullptr;
            const vrm::sCompressBufferConfig* own = sifrConfig != nullptr ? sifrConfig : config;
            const uint32_t halve = separate ? 0 : 1;
            dma->DMACmpConfig(sifrRaw_->Data<void>(), own->settings[4] >> halve,
                              own->settings[6] >> halve, config->settings[3]);
            dma->CmpEnable(enable);
          }
          dma->RegisterBankSelect(Bank(0));
        } else {
          // Bank 1 must not go on writing where the last frame's SIFR buffer was.
          dma->RegisterBankSelect(Bank(1));
          dma->Enable(false);
          dma->RegisterBankSelect(Bank(0));
          VRM_WARNING("Sifr buffer is not available");
        }
      }
    }
    // The previous frame's buffer is released only now, after the DMA has been given its new
    // address. The extra reference keeps the new buffer out of its pool while it is being written,
    // even if `raw_` is released earlier.
    Release(inCapture_);
    inCapture_ = raw_;
    inCapture_->Retain();
    result = 0;
  } else {
    // With no buffer the DMA must be off, or it would go on writing at the address of an earlier
    // frame. `inCapture_` is left as it is.
    rawStride_ = 0;
    OutputDmaDisable(sifrActive_);
    VRM_ERROR("%s: Raw output buffer unavailable frame=%d.", Name(),
              static_cast<int>(outputFrames_));
  }

  // Routing of the interface's data.
  if (CConfigDrv* top = CConfigDrv::instance) {
    // An index outside 0 to 4 falls back to 0, which keeps the table access in range. Interface 4
    // with FEP index 1 selects input 48 for destination 541 and routes its data to 541 and 539.
    const int32_t s = sifIndex_ >= 0 && sifIndex_ < kInterfaces ? sifIndex_ : 0;
    const auto source = static_cast<eDataSource>(s);
    top->InSel(static_cast<eInSel>(kInSel[s]),
               static_cast<eDataDestination>(FepIndex() + kDestinationFep));
    top->DataDestinationConfig(source, static_cast<eDataDestination>(FepIndex() + kDestinationFep),
                               kRegisterBank0);
    top->DataDestinationConfig(
        source, static_cast<eDataDestination>(static_cast<uint32_t>(s) + kDestinationInterface),
        kRegisterBank0);
  }
  // Assigned, not added to, so nothing of the previous frame remains expected. It must come before
  // the sideband and thumbnail steps, which add their own bits: raw, sideband buffer and thumbnail
  // together give 0x001 | 0x008 | 0x200 = 0x209.
  intCollectDMA_ = result == 0 && !(ReplayActive() && !replayDmaEnable_) ? kCollectSifDma : 0;

  if ((sideband_ & static_cast<uint16_t>(~kSidebandSifPath)) != 0 && sidebandEnable_) {
    SidebandBufferProgram(streams);
  }
  // Called for frames without SIFR as well, so that a split set for an earlier frame is withdrawn.
  if (CSensorInterface* sif = Interface()) {
    sif->SifrSplitConfig(sifrActive_, height_);
  }
  // `frameSifr` can be true only with a record, and ThumbnailOrSifrSetup depends on that: it reads
  // `meta_` unchecked.
  if (frameSifr) {
    ThumbnailOrSifrSetup();
  } else {
    ThumbnailOff(sifrActive_);
  }
  if (meta_ != nullptr && meta_->sifrRawDma != 0 && raw_ != nullptr && sifrRaw_ == nullptr) {
    SetupSifrRawBuffer();
  }
  // A replayed frame's stored data goes into the buffer just programmed.
  if (ReplayActive()) {
    static_cast<void>(ReplayFrameRawInputSetup(meta_));
  }
  return result;
}

// Only one kind is programmed per frame, the lowest bit set: kinds 0x6 select stream entry 1 and
// the raw buffer. The result of the buffer request is not needed, since a missing non-image buffer
// shows up as a null target.
void CImageCaptureWexa::SidebandBufferProgram(const sSensorStreamInfo* streams) {
  NonImageBufferRequest(true);
  const uint16_t kinds = sideband_ & kSidebandKinds;
  int entry = -1;
  vrm::CBuffer* target = nullptr;
  if ((kinds & 0x1) != 0) {
    entry = 0;
    target = raw_;
  } else if ((kinds & 0x2) != 0) {
    entry = 1;
    target = raw_;
  } else if ((kinds & kSidebandNonImageKind) != 0) {
    entry = 2;
    target = nonImage_;
  }
  // Cleared before the early return, so that a frame without sideband data does not inherit the
  // flag of the one before.
  sideband_ = static_cast<uint16_t>(sideband_ & ~kFlagSdpPresent);
  if (entry < 0 || target == nullptr || streams == nullptr) {
    return;
  }
  // The sideband data goes at the start of its buffer, and only as much as the buffer holds.
  const uint64_t size = std::min<uint64_t>(streams[entry].bytes, target->Size());
  if (CLPDPWexa* link = Lpdp()) {
    link->SidebandDMAConfig(static_cast<uint32_t>(channel_), static_cast<int>(configuration_),
                            static_cast<eImageSensorSideBandDataType>(0), size,
                            target->Data<void>());
    link->SidebandDataGo(static_cast<uint32_t>(channel_), static_cast<int>(configuration_));
  }
  if ((debugOptions_ & kDebugSideband) != 0) {
    vrm::CLogger::Print("%s SideBand BufferReq %p %d, %x @%llu\n", Name(), target->Data<void>(),
                        static_cast<int>(size), sideband_,
                        static_cast<unsigned long long>(IspTimeCodeGet() / 6));
  }
}

// A thumbnail is made only for a flash or bracketed frame. A request on any other frame falls
// through to the SIFR buffer test, as if no thumbnail had been wanted.
void CImageCaptureWexa::ThumbnailOrSifrSetup() {
  const bool wantsThumbnail = meta_->captureCore.thumbnail != 0;
  const bool bracket = meta_->ae.bracketing != 0 || meta_->ae.bracketAux != 0;
  if (wantsThumbnail && raw_ != nullptr && (meta_->flashFrame != 0 || bracket)) {
    if (NonImageBufferRequest(false) != 0) {
      CSensorInterface::PDMParams params = {};
      const int repeats = sensor_ != nullptr && sensor_->IsSifrOnGet(configuration_) != 0 ? 2 : 1;
      PDMGetParams(&params, static_cast<uint64_t>(repeats), &controlRoi_);
      if (CSensorInterface* sif = Interface()) {
        sif->PDMSetParams(params);
      }
    } else {
      // The request failed before it configured the interface, so the previous frame's thumbnail
      // settings could still be in force. Clearing the flag keeps the record from announcing a
      // thumbnail that was not written.
      ThumbnailOff(false);
      meta_->captureCore.thumbnail = 0;
    }
  } else if (meta_->sifrInput != 0 && raw_ != nullptr && sifrMode_ != 0) {
    SetupSifrRawBuffer();
  }
}

// Returns 1 on every path, even without a buffer, so callers have to test `sifrRaw_` instead.
int CImageCaptureWexa::SetupSifrRawBuffer() {
  if (SeparatePoolMode()) {
    vrm::CBufferPool* pool = Pool(kPoolSifr);
    // A SIFR buffer that is already held is kept here, whereas the shared layout below replaces
    // its view, since that view must point into the current raw buffer.
    if (pool != nullptr && sifrRaw_ == nullptr) {
      sifrRaw_ = pool->Get(vrm::kNoWait);
    }
    if (sifrRaw_ == nullptr) {
      if (vrm::CBufferPool* fallback = Pool(kPoolRawAlternative)) {
        sifrRaw_ = fallback->Get(vrm::kNoWait);
      }
    }
    return 1;
  }
  if (raw_ == nullptr) {
    return 1;
  }
  Release(sifrRaw_);
  const uint64_t stride = rawStride_;
  const uint64_t imageHeight = meta_ != nullptr ? meta_->modeLines : height_;
  uint64_t offset = 0;
  uint64_t length = raw_->Size();
  // With 3024 lines at a stride of 5040 the view starts at byte 15,240,960. In a buffer of
  // 20,000,000 bytes it is cut to 4,759,040, and in one smaller than the offset its length is 0. A
  // compressed frame's view covers the whole buffer from byte 0.
  if (!RawCompressed()) {
    // The second readout follows the first in the same buffer; a view never reaches past it.
    offset = std::min<uint64_t>(imageHeight * stride, raw_->Size());
    length = std::min<uint64_t>(imageHeight * stride, raw_->Size() - offset);
  }
  const uint64_t offsets[] = {offset};
  const uint64_t sizes[] = {length};
  const uint64_t strides[] = {stride};
  const uint64_t payloads[] = {length};
  sifrRaw_ = rawProxy_->BufferLink(0, raw_, 1, offsets, sizes, strides, payloads);
  return 1;
}

// The geometry goes into the record first, because the inputs are then taken from that record. The
// result stays in `thumbnailParameters_`, from which NonImageBufferRequest programs the
// interface's clips.
void CImageCaptureWexa::ThumbnailParametersSet(const sMetaThumbnailGeometry& geometry) {
  if (meta_ == nullptr) {
    return;
  }
  meta_->captureCore.hrThumbnail = geometry;
  // The exposure record's SIFR blend weighs the headroom that the exposure ratio gives the clip
  // gain. A replayed frame keeps the clip gain that it was captured with.
  const sThumbnailInputs inputs = ThumbnailInputsOf(*meta_, meta_->ae.sifrBlend);
  ThumbnailParametersCompute(inputs, ReplayActive(), &thumbnailParameters_);
}

// Serves two separate requests. Both add a completion bit only once a buffer is held, so a failed
// request does not make the frame wait for an event that will not come. The caller must already
// have assigned the expected set.
int CImageCaptureWexa::NonImageBufferRequest(bool sideband) {
  if (sideband) {
    if ((sideband_ & kSidebandNonImageKind) == 0 || !sidebandEnable_ ||
        Pool(kPoolNonImage) == nullptr) {
      return 1;
    }
    Release(nonImage_);
    // The second pool helps when the first is empty, not when it is absent: without the first pool
    // the function has already returned.
    for (uint64_t index : {kPoolNonImage, kPoolNonImageFallback}) {
      if (vrm::CBufferPool* pool = Pool(index); pool != nullptr && nonImage_ == nullptr) {
        nonImage_ = pool->Get(vrm::kNoWait);
      }
    }
    if (nonImage_ == nullptr) {
      VRM_ERROR("NonImageBufferRequest %s buffer not available\n", Name());
      return 0;
    }
    intCollectDMA_ = intCollectDMA_ | kCollectSdp;
    return 1;
  }
  vrm::CBufferPool* pool = Pool(kPoolThumbnail);
  // A missing thumbnail pool counts as a failure, unlike a missing sideband pool, because the
  // caller must then withdraw the thumbnail request.
  if (pool == nullptr) {
    return 0;
  }
  Release(thumbnail_);
  thumbnail_ = pool->Get(vrm::kNoWait);
  if (thumbnail_ == nullptr) {
    VRM_ERROR("No thumbnail buffer frameCount %d\n", static_cast<int>(outputFrames_));
    return 0;
  }
  if (IsSifrFrameDisableInDMA() == 0 && sifrRaw_ == nullptr) {
    SetupSifrRawBuffer();
  }
  // The sensor's divisors; the filter works the thumbnail's size out of them and the image.
  uint32_t h = 0;
  uint32_t v = 0;
  uint64_t thumbWidth = 0;
  uint64_t thumbHeight = 0;
  // Without a sensor both divisors stay 0, and the divisions below then give a size of 0 instead
  // of faulting.
  if (sensor_ != nullptr) {
    sensor_->ThumbnailGet(configuration_, &h, &v, &thumbWidth, &thumbHeight);
  }
  const uint32_t imageHeight = meta_ != nullptr ? meta_->modeLines : height_;
  const uint32_t rawHeight = RawHeightGet(imageHeight);
  const uint32_t imageWidth = width_;
  // A SIFR-active frame's halves come one after the other, each of the image's own height.
  const uint32_t height = sifrActive_ ? imageHeight : rawHeight;
  // A thumbnail that the buffer cannot hold is not programmed: the frame goes on without one.
  const uint32_t outWidth = base::DivideOrZero(imageWidth, h);
  // Divisors of 8 turn a 4032 x 3024 image into a 504 x 378 thumbnail.
  const uint32_t outHeight = base::DivideOrZero(height, v);
  const uint64_t stride = thumbnail_->Stride();
  // A SIFR-active frame stores two thumbnails one after the other. At a stride of 1024 and 378
  // lines that takes 387,072 bytes each, 774,144 in all.
  const uint64_t banks = sifrActive_ ? 2 : 1;
  if (stride * outHeight * banks > thumbnail_->Size()) {
    VRM_ERROR("No thumbnail buffer frameCount %d\n", static_cast<int>(outputFrames_));
    Release(thumbnail_);
    return 0;
  }
  // Must run before PreClipSet below, which reads the parameters computed here.
  ThumbnailParametersSet(ThumbnailGeometry(imageWidth, rawHeight, h, v));
  if (CSensorInterface* sif = Interface()) {
    sif->ThumbConfig(true, 0, 0, imageWidth, height, true);
    sif->ThumbDownScaleSet(static_cast<uint16_t>(h), static_cast<uint16_t>(v));
    sif->PreClipSet(thumbnailParameters_.preClipFirst, thumbnailParameters_.preClipSecond,
                    kThumbnailPreClips, rawHeight / 2);
  }
  if (CDMADrv* dma = ThumbOutputDma()) {
    constexpr auto kThumbnailFormat = static_cast<eDMAPixelFormat>(4);
    const auto packing = static_cast<eFEPixelPackType>(formatWord_ & 0xF);
    dma->RegisterBankSelect(Bank(0));
    dma->Config(static_cast<uint16_t>(outWidth), static_cast<uint16_t>(outHeight), kThumbnailFormat,
                packing, static_cast<eDMACompandExpandType>(0));
    dma->DMAConfig(thumbnail_->Data<void>(), static_cast<uint16_t>(stride), 0, 0);
    dma->Enable(true);
    if (sifrActive_) {
      dma->RegisterBankSelect(Bank(1));
      dma->Config(static_cast<uint16_t>(outWidth), static_cast<uint16_t>(outHeight),
                  kThumbnailFormat, packing, static_cast<eDMACompandExpandType>(0));
      // The second thumbnail starts right behind the first, at byte 387,072 in the example above;
      // the size check has already made room for it.
      dma->DMAConfig(thumbnail_->Data<uint8_t>() + stride * outHeight,
                     static_cast<uint16_t>(stride), 0, 0);
      dma->Enable(true);
      dma->RegisterBankSelect(Bank(0));
    }
  }
  intCollectDMA_ = intCollectDMA_ | kCollectFepFirst;
  return 1;
}

}  // namespace irisk
