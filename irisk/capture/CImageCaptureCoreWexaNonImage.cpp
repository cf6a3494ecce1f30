// The generation-12 capture core's outputs of a frame besides its raw image: the thumbnail that
// the interface scales down into a DMA of its own, the sideband data and the split phase-detection
// buffer of the link, the compressed size in the host metadata, the vision resize, and the focus
// engine's processing input.

#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/capture_wexa_raw_path.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace wexa_raw;  // NOLINT: the raw path's words read as this file's own

namespace {

// The core's pools of this path.
constexpr uint64_t kPoolNonImage = 2;
constexpr uint64_t kPoolThumbnail = 8;
constexpr uint64_t kPoolSplitPd = 9;

constexpr uint32_t kSidebandArmWindowUs = 2999;

}  // namespace

// The interface makes a new thumbnail DMA at each attach of its front-end path and deletes it at
// each detach, so it is asked every time rather than kept from an earlier start.
CDMADrv* CImageCaptureCoreWexa::GetThumbOutputDMA() {
  CDMADrv* thumbnail = Interface() != nullptr ? Interface()->ThumbOutputDMAGet() : nullptr;
  devices_[kDeviceThumbnailDma] = thumbnail;
  return thumbnail;
}

void CImageCaptureCoreWexa::ThumbnailOff() {
  CSensorInterface* sif = Interface();
  if (sif == nullptr) {
    return;
  }
  sif->ThumbConfig(false, 0, 0, 0, 0, false);
  if (CDMADrv* thumbnail = GetThumbOutputDMA()) {
    // Bank 1 carries the second readout's half of a thumbnail as well as the dual-bank writes.
    if (dualBank_ || sifrActive_) {
      thumbnail->RegisterBankSelect(Bank(1));
      thumbnail->Enable(false);
      thumbnail->RegisterBankSelect(Bank(0));
    }
    thumbnail->Enable(false);
  }
}

void CImageCaptureCoreWexa::SidebandDataRequest() {
  CImageSensor* sensor = Sensor();
  CLPDPWexa* lpdp = Lpdp();
  const sSensorStreamInfo* info =
      sensor != nullptr ? sensor->StreamInfoGet(configuration_) : nullptr;
  void* target = nullptr;
  uint64_t size = 0;
  constexpr uint16_t kPathEmbedded = 0x1;
  constexpr uint16_t kPathSplitPdLuma = 0x4;
  if ((sidebandFlags_ & kPathSplitPdLuma) != 0 && meta_ != nullptr && meta_->ae.splitPdOn != 0) {
    if (NonImageBufferRequest(true) && splitPd_ != nullptr) {
      target = splitPd_->Data();
      size = splitPd_->Size();
    }
  } else if ((sidebandFlags_ & kPathEmbedded) != 0 && info != nullptr) {
    size = SidebandPathRecord(info, 0).bytes;
    if (Streams()) {
      if (splitPd_ == nullptr) {
        if (vrm::CBufferPool* pool = Pool(kPoolNonImage)) {
          splitPd_ = pool->Get(vrm::kNoWait);
        }
        if (splitPd_ == nullptr) {
          VRM_ERROR("NonImageBufferRequest %s buffer not available\n", "embedded");
        }
      }
      if (splitPd_ != nullptr && splitPd_->Size() >= size) {
        target = splitPd_->Data();
      }
    } else if (raw_ != nullptr && raw_->Size() >= size) {
      target = raw_->Data();
    }
  }
  const auto channel = static_cast<uint32_t>(channel_);
  if (target != nullptr && sensor != nullptr) {
    sensor->SplitPDLumiOutEnable(true);
    CollectExpect(kCollectSdp, false);
    if (lpdp != nullptr) {
      lpdp->SidebandDMAConfig(channel, static_cast<int>(configuration_), kSideBandDataType0, size,
                              target);
      lpdp->SidebandDataGo(channel, static_cast<int>(configuration_));
    }
    const uint64_t now = IspTimeCodeGet();
    const uint64_t sinceRVSyncUs = (now - rvsyncTime_) / 6;
    if (frameDoneTime_ < rvsyncTime_ && sinceRVSyncUs <= kSidebandArmWindowUs) {
      VRM_LOG_WARNING("%s: [%d] Sideband may not ARMed. fv %llu rv %llu now %llu\n", Name(),
                      frameNumber_, static_cast<unsigned long long>(frameDoneTime_ / 6),
                      static_cast<unsigned long long>(rvsyncTime_ / 6),
                      static_cast<unsigned long long>(now / 6));
    }
    if ((DebugFlags() & kDebugSideband) != 0) {
      vrm::CLogger::Print("%s SideBand BufferReq %p %d, %x @%llu\n", Name(), target,
                          static_cast<int>(size), static_cast<unsigned>(intCollectDMA_),
                          static_cast<unsigned long long>(now / 6));
    }
  } else {
    if (sensor != nullptr) {
      sensor->SplitPDLumiOutEnable(false);
    }
    if (temporaryHeap_ != nullptr && lpdp != nullptr && info != nullptr) {
      lpdp->SidebandDMAConfig(channel, static_cast<int>(configuration_), kSideBandDataType0,
                              SidebandPathRecord(info, 0).bytes, temporaryHeap_);
      lpdp->SidebandDataGo(channel, static_cast<int>(configuration_));
      vrm::CLogger::Print("%s Sideband Data sent to TOF heap\n", Name());
    }
  }
  sidebandFlags_ &= static_cast<uint16_t>(~kSidebandSdpSeen);
}

bool CImageCaptureCoreWexa::NonImageBufferRequest(bool splitPD) {
  if (splitPD) {
    constexpr uint16_t kPathSplitPdLuma = 0x4;
    if ((sidebandFlags_ & kPathSplitPdLuma) == 0 || meta_ == nullptr || meta_->ae.splitPdOn == 0) {
      return true;
    }
    Drop(splitPd_);
    for (uint64_t index : {kPoolSplitPd, kPoolNonImage}) {
      if (vrm::CBufferPool* pool = Pool(index); pool != nullptr && splitPd_ == nullptr) {
        splitPd_ = pool->Get(vrm::kNoWait);
      }
    }
    if (splitPd_ == nullptr) {
      VRM_ERROR("NonImageBufferRequest %s buffer not available\n", "splitPD");
      return false;
    }
    return true;
  }
  vrm::CBufferPool* pool = Pool(kPoolThumbnail);
  if (pool == nullptr) {
    return false;
  }
  Drop(thumbnail_);
  thumbnail_ = pool->Get(vrm::kNoWait);
  if (thumbnail_ == nullptr) {
    VRM_ERROR("No thumbnail buffer frameCount %d\n", frameNumber_);
    return false;
  }
  if (IsSifrFrameDisableInDMA() == false && sifrRaw_ == nullptr) {
    SetupSifrRawBuffer();
  }
  CImageSensor* sensor = Sensor();
  CSensorInterface* sif = Interface();
  CDMADrv* dma = GetThumbOutputDMA();
  // The sensor gives its own divisors and the thumbnail's size; the reduction is worked from that
  // size and the source, which is the configured output.
  uint32_t sensorH = 0;
  uint32_t sensorV = 0;
  uint64_t thumbWidth = 0;
  uint64_t thumbHeight = 0;
  if (sensor != nullptr) {
    sensor->ThumbnailGet(configuration_, &sensorH, &sensorV, &thumbWidth, &thumbHeight);
  }
  const uint32_t sourceWidth = outputWidth_;
  const uint32_t sourceHeight = RawHeightGet(outputHeight_);
  const auto horizontal =
      static_cast<uint32_t>(base::DivideOrZero(uint64_t{sourceWidth}, thumbWidth));
  const auto vertical =
      static_cast<uint32_t>(base::DivideOrZero(uint64_t{sourceHeight}, thumbHeight));
  // The DMA writes the source reduced by the two factors: the thumbnail's own size. With the
  // second readout each of its halves takes a bank of its own, one after the other in the buffer;
  // a buffer that cannot hold them is not programmed and the frame goes on without a thumbnail.
  const sMetaThumbnailGeometry geometry =
      ThumbnailGeometry(sourceWidth, sourceHeight, horizontal, vertical);
  const uint32_t outWidth = geometry.thumbWidth;
  const uint32_t outHeight = geometry.thumbHeight;
  const uint64_t stride = thumbnail_->Stride();
  const uint64_t banks = sifrActive_ ? 2 : 1;
  if (stride * outHeight * banks > thumbnail_->Size()) {
    VRM_ERROR("No thumbnail buffer frameCount %d\n", frameNumber_);
    Drop(thumbnail_);
    return false;
  }
  ThumbnailParametersSet(geometry);
  if (sif != nullptr) {
    sif->ThumbConfig(true, sourceWidth, sourceHeight, outWidth, outHeight, false);
    sif->ThumbDownScaleSet(static_cast<uint16_t>(horizontal), static_cast<uint16_t>(vertical));
    sif->PreClipSet(thumbnailParameters_.preClipFirst, thumbnailParameters_.preClipSecond,
                    kThumbnailPreClips, sourceHeight / 2);
  }
  if (dma != nullptr) {
    constexpr auto kThumbnailFormat = static_cast<eDMAPixelFormat>(4);
    dma->RegisterBankSelect(Bank(0));
    dma->Config(static_cast<uint16_t>(outWidth), static_cast<uint16_t>(outHeight), kThumbnailFormat,
                eFEPixelPackType{}, eDMACompandExpandType{});
    dma->DMAConfig(thumbnail_->Data(), static_cast<uint16_t>(stride), 0, 0);
    dma->Enable(true);
    if (sifrActive_) {
      dma->RegisterBankSelect(Bank(1));
      dma->Config(static_cast<uint16_t>(outWidth), static_cast<uint16_t>(outHeight),
                  kThumbnailFormat, eFEPixelPackType{}, eDMACompandExpandType{});
      dma->DMAConfig(thumbnail_->Data<uint8_t>() + stride * outHeight,
                     static_cast<uint16_t>(stride), 0, 0);
      dma->Enable(true);
      dma->RegisterBankSelect(Bank(0));
    }
  }
  CollectExpect(kCollectFepDma, false);
  return true;
}

void CImageCaptureCoreWexa::ThumbnailParametersSet(const sMetaThumbnailGeometry& geometry) {
  if (meta_ == nullptr) {
    return;
  }
  meta_->captureCore.hrThumbnail = geometry;
  // The ISP gain scales the headroom that the exposure ratio gives the clip gain. A replayed
  // frame keeps the clip gain that it was captured with.
  constexpr float kGainUnity = 256.0f;  // 8.8
  const sThumbnailInputs inputs = ThumbnailInputsOf(*meta_, meta_->ae.ispGain / kGainUnity);
  ThumbnailParametersCompute(inputs, IsReplaying(), &thumbnailParameters_);
}

void CImageCaptureCoreWexa::SifCompressedSizeProcess(vrm::CBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  constexpr unsigned kSection = 1;
  constexpr uint32_t kCompressedSizeOffset = 0x10A8;
  uint32_t size = 0;
  if ((RawFormat() & kCompressedBit) != 0) {
    if (CDMADrv* dma = OutputDma()) {
      size = dma->DMACmpTileOffsetGet();
    }
  }
  const CHostMetaBuffer host(buffer->Data<sCIspMetaDataShared>(), buffer->Size());
  static_cast<void>(host.Write(kSection, kCompressedSizeOffset, &size, sizeof size));
}

void CImageCaptureCoreWexa::VisionResizeSetup() {
  constexpr uint64_t kOutputVision = 8;
  constexpr int kReplyTicks = 3;
  if (Output(kOutputVision) == nullptr) {
    return;
  }
  const uint64_t start = IspTimeCodeGet();
  vrm::os::SemaphoreClear(Signal(kSignalAckReady));
  if (Post(kOutputVision, {metaCurrent_, hostMeta_, raw_}, vrm::kNoWait) != 0 ||
      !vrm::os::SemaphoreWait(Signal(kSignalAckReady), kReplyTicks)) {
    VRM_ERROR("%s %s vrmSemaWait timeout! %llu\n", Name(), "VisionResizeSetup",
              static_cast<unsigned long long>((IspTimeCodeGet() - start) / 6));
  }
}

void CImageCaptureCoreWexa::AFEProcSetup(const sMetaData* metadata) {
  if (metadata == nullptr || metadata->afeProc.dataSource == 0) {
    return;
  }
  CConfigDrv* top = CConfigDrv::instance;
  if (top == nullptr) {
    return;
  }
  const auto destination = static_cast<eDataDestination>(metadata->afeProc.dataSource);
  const bool on = metadata->afeProc.programmed != 0;
  if (IsReplaying()) {
    // A replayed frame enters through its DMA input.
    const int32_t input = ReplayGetDMAInputIndex();
    top->DataDestinationSet(static_cast<eDataSource>(5 + input), destination, on);
    top->InSel(static_cast<eInSel>(4 + input),
               static_cast<eDataDestination>(kAFEDataSourceUnit0 + AfeIndex()));
  } else {
    if (sifIndex_ < 0 || sifIndex_ >= kInterfaces) {
      return;
    }
    const auto index = static_cast<uint32_t>(sifIndex_);
    top->DataDestinationSet(static_cast<eDataSource>(index), destination, on);
    top->InSel(static_cast<eInSel>(index), destination);
  }
  // The two AFE units are real-time DMAs 43 and 44 of the tunable manager; their tunables apply
  // while both of the frame's AFE flags are set and it is captured through the interface.
  const uint32_t unit = metadata->afeProc.dataSource;
  if (unit != kAFEDataSourceUnit0 && unit != kAFEDataSourceUnit1) {
    return;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  TunableManager* tunables = configurator != nullptr ? configurator->TunableManagerGet() : nullptr;
  if (tunables == nullptr) {
    return;
  }
  constexpr uint32_t kAfeRealTimeDma0 = 43;
  const uint8_t type = metadata->captureCore.captureType;
  const bool active = metadata->afeProc.programmed != 0 && metadata->afeProc.outputReady != 0 &&
                      (type == 1 || type == 2 || type == 4);
  tunables->ConfigRTDma(static_cast<uint32_t>(channel_), active,
                        kAfeRealTimeDma0 + (unit - kAFEDataSourceUnit0), 0);
}

}  // namespace irisk
