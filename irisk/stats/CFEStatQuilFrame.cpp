// The statistics filter's frame road: what it programs for each frame before the block runs.

#include <algorithm>
#include <cstring>

#include "arch/cache.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/frame_payload.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/lsc_grid.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CFEStatQuil.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceStatIn = 302;
constexpr uint32_t kTraceStatDma = 303;
constexpr uint32_t kTraceStatMetaProcess = 304;
constexpr uint32_t kTraceStatProgrammed = 305;

// Where the unit's statistics and its secondary path go, and the selector of the second path.
constexpr uint32_t kStatsDestination[2] = {546, 547};
constexpr uint32_t kSecondDestination[2] = {548, 549};
constexpr uint32_t kSecondSelector[2] = {41, 42};
constexpr uint32_t kFrontEndSelectorBase = 9;

// The raw-input DMA's pixel format for each of the metadata's 16 format indices; -1 for none.
constexpr int8_t kMemoryInputFormat[16] = {0,  1,  2,  3,  9,  -1, -1, 18,
                                           -1, -1, -1, 16, -1, -1, 10, 4};

uint32_t InputMode(const sMetaData* metadata) {
  return static_cast<uint32_t>(metadata->formatWord >> format_word::kInputModeShift) & 0xFF;
}

// A live frame streams from the sensor interface that the board wires to the channel, which
// need not be the interface of the channel's own number (a front camera may sit on interface 1).
uint32_t LiveSource(uint64_t channel, uint32_t fallback) {
  if (CSystemConfigurator::vcList != nullptr) {
    if (const connectivity* record =
            CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(channel));
        record != nullptr && record->SIF >= 0) {
      return static_cast<uint32_t>(record->SIF);
    }
  }
  CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  return resources != nullptr ? resources->GetSIFIndex(static_cast<uint32_t>(channel)) : fallback;
}

const sCaptureRequest* RequestOf(const vrm::CMsgQueue::sEntry* entry) {
  return entry != nullptr && entry->length >= sizeof(sCaptureRequest)
             ? static_cast<const sCaptureRequest*>(
                   const_cast<vrm::CMsgQueue::sEntry*>(entry)->Payload())
             : nullptr;
}

}  // namespace

vrm::CBuffer* CFEStatQuil::BufferOf(const sProcessingFrameDescr* descr, unsigned slot) {
  const vrm::CMsgQueue::sEntry* entry = descr->entry;
  return entry != nullptr && slot < entry->bufferCount ? entry->buffers[slot] : nullptr;
}

sMetaData* CFEStatQuil::MetaDataOf(const sProcessingFrameDescr* descr) {
  vrm::CBuffer* buffer = BufferOf(descr, kBufferMetaData);
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size() < sizeof(sMetaData)) {
    return nullptr;
  }
  return buffer->Data<sMetaData>();
}

bool CFEStatQuil::MemoryInputRequested(const sMetaData* metadata) {
  return InputMode(metadata) == 1;
}

void CFEStatQuil::PayloadSemaphores(const sProcessingFrameDescr* descr, vrm::Semaphore* programmed,
                                    vrm::Semaphore* unprogrammed) const {
  const sCaptureRequest* request = RequestOf(descr->entry);
  *programmed = request != nullptr ? request->ackReady : 0;
  *unprogrammed = request != nullptr ? request->spareList : 0;
}

void CFEStatQuil::InputProcessCommon(sProcessingFrameDescr* descr) {
  Trace(kTraceStatIn);
  sMetaData* metadata = MetaDataOf(descr);
  const sCaptureRequest* request = RequestOf(descr->entry);
  descr->statsAddress = nullptr;
  descr->statsRoom = 0;
  descr->inputMode = metadata != nullptr ? InputMode(metadata) : 0;
  secondHalf_ = 0;
  hold_ = metadata != nullptr ? metadata->stats.twoPartFrame : 0;
  if (hold_ != 0) {
    geometry_.input.width = metadata->stats.altFrameSize[0];
    geometry_.input.height = metadata->stats.altFrameSize[1];
  } else if (request != nullptr) {
    geometry_.input.width = request->width;
    geometry_.input.height = request->height;
  }
  descr->bankFlag = request != nullptr && request->parity != 0 ? 1 : 0;
  if (metadata != nullptr) {
    constexpr uint32_t kRate59 = 59 << 8, kRate61 = 61 << 8;
    video60_ = metadata->stats.captureModeWord == 1 && metadata->frameRate >= kRate59 &&
               metadata->frameRate <= kRate61;
    const int metaSwitch = metadata->stats.frameSwitch;
    if (metaSwitch_ >= 0 && metaSwitch != metaSwitch_ && !stoppedFlag_) {
      metaSwitchChanged_ = true;
    }
    metaSwitch_ = metaSwitch;
  }
  if (statsDrv_ != nullptr) {
    statsDrv_->RegisterBankSelect(eRegisterBankSelection{descr->bankFlag});
  }
  CommandProcess();
  DecimationProcess(descr);

  HostMetaDataProcess(descr);
  if (descr->statsAddress == nullptr) {
    StatsBufferTake(descr);
  }
  RawOutputSetup(descr, metadata);

  vrm::Semaphore programmed = 0, unprogrammed = 0;
  PayloadSemaphores(descr, &programmed, &unprogrammed);
  const auto firstPixel = eFEFirstPixelType{
      metadata != nullptr
          ? static_cast<uint32_t>(metadata->formatWord >> format_word::kFirstPixelShift) & 0xFF
          : 0};
  vrm::Semaphore signal = unprogrammed;
  if (metadata != nullptr) {
    // The exposure loop runs only on frames whose statistics are measured.
    metadata->statsValid = descr->statsAddress != nullptr && statsDrv_ != nullptr ? 1 : 0;
  }
  if (descr->statsAddress != nullptr && metadata != nullptr && statsDrv_ != nullptr) {
    StatisticsProgram(descr, metadata, firstPixel);
    signal = programmed;
  } else if (statsDrv_ != nullptr) {
    statsDrv_->Config(static_cast<uint16_t>(geometry_.input.width),
                      static_cast<uint16_t>(geometry_.input.height), firstPixel);
  }
  if (signal != 0) {
    vrm::os::SemaphoreSignal(signal);
  }
  if (sCIspMetaDataShared* host = HostMetaDataOf(descr);
      host != nullptr && statsDrv_ != nullptr && host->sectionOffset[kHostMetaLensControl] != 0) {
    statsDrv_->HostMetaDataDMAConfigInfoSet(Channel(), host);
  }
  Trace(kTraceStatProgrammed);
}

sCIspMetaDataShared* CFEStatQuil::HostMetaDataOf(const sProcessingFrameDescr* descr) {
  vrm::CBuffer* buffer = BufferOf(descr, kBufferHostMetaData);
  if (buffer == nullptr || buffer->PlaneCount() == 0 ||
      buffer->Size() < sizeof(sCIspMetaDataShared)) {
    return nullptr;
  }
  return buffer->Data<sCIspMetaDataShared>();
}

void CFEStatQuil::HostMetaDataProcess(sProcessingFrameDescr* descr) {
  vrm::CBuffer* buffer = BufferOf(descr, kBufferHostMetaData);
  sCIspMetaDataShared* host = HostMetaDataOf(descr);
  descr->rawOutputType = 0;
  descr->rawOutputEnable = 0;
  if (host == nullptr) {
    return;
  }
  const CHostMetaBuffer record(host, buffer->Size());
  // The statistics go into the host's buffer when they fit after the next 64-byte boundary.
  const uint32_t listed = host->sectionOffset[kHostMetaStatistics];
  if (listed != 0) {
    const uint64_t aligned = (uint64_t{listed} + 63) & ~uint64_t{63};
    if (statsBufferBytes_ != 0 && aligned + statsBufferBytes_ <= buffer->Size()) {
      host->sectionOffset[kHostMetaStatistics] = static_cast<uint32_t>(aligned);
      descr->statsAddress = reinterpret_cast<uint8_t*>(host) + aligned;
      descr->statsRoom = statsBufferBytes_;
    }
  }
  if (host->sectionOffset[kHostMetaFocus] != 0) {
    const bool hasFace = facePerMille_.width != 0 && facePerMille_.height != 0;
    const uint32_t window = hasFace ? faceAfIndex_ : 0xFFFF;
    const uint16_t rect[4] = {facePerMille_.x, facePerMille_.y, facePerMille_.width,
                              facePerMille_.height};
    static_cast<void>(record.Write(kHostMetaFocus, offsetof(sCIspMetaDataSharedAF, faceWindow),
                                   &window, sizeof window));
    static_cast<void>(
        record.Write(kHostMetaFocus, offsetof(sCIspMetaDataSharedAF, faceRect), rect, sizeof rect));
  }
  if (host->sectionOffset[kHostMetaInput] != 0) {
    const uint8_t shifts[2] = {geometry_.horizontal.shift, geometry_.vertical.shift};
    const uint32_t scales[2] = {geometry_.horizontal.scale, geometry_.vertical.scale};
    static_cast<void>(record.Write(kHostMetaInput,
                                   offsetof(sCIspMetaDataSharedInput, decimationShiftX), shifts,
                                   sizeof shifts));
    static_cast<void>(record.Write(kHostMetaInput,
                                   offsetof(sCIspMetaDataSharedInput, decimationScaleX), scales,
                                   sizeof scales));
  }
  uint16_t raw[2] = {};
  if (record.Read(kHostMetaGeometry, 0, raw, sizeof raw) == eHostMetaAccess::kDone) {
    descr->rawOutputType = raw[0];
    descr->rawOutputEnable = raw[1];
  }
}

void CFEStatQuil::StatsBufferTake(sProcessingFrameDescr* descr) {
  vrm::CBufferPool* pool = Pool(0);
  vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (buffer == nullptr) {
    return;
  }
  // A buffer smaller than the statistics would be written past its end.
  if (buffer->PlaneCount() == 0 || buffer->Size() < statsBufferBytes_ || statsBufferBytes_ == 0) {
    VRM_WARNING("%s: statistics buffer of %u bytes, %u needed", Name(),
                static_cast<unsigned>(buffer->PlaneCount() != 0 ? buffer->Size() : 0),
                static_cast<unsigned>(statsBufferBytes_));
    buffer->Release();
    return;
  }
  descr->statsBuffer = buffer;
  descr->statsAddress = buffer->Data<uint8_t>();
  descr->statsRoom = buffer->Size();
}

bool CFEStatQuil::StatsAreaFits(const sProcessingFrameDescr* descr, uint32_t offset,
                                uint32_t bytes) {
  return uint64_t{offset} + bytes <= descr->statsRoom;
}

void CFEStatQuil::StatisticsProgram(sProcessingFrameDescr* descr, sMetaData* metadata,
                                    eFEFirstPixelType firstPixel) {
  uint8_t* stats = descr->statsAddress;
  if (!ConfigAFWindow4BracketCapture(metadata)) {
    ConfigAF4Floating(FloatingRectOfFrame(metadata));
    UpdateAFFD(metadata);
    ConfigAFWindow4FD(metadata);
    DrawAFWindows(metadata);
  }
  ConfigAWBWindow4FD();
  const auto width =
      static_cast<uint16_t>(uint64_t{geometry_.input.width} * geometry_.horizontal.scale >> 16);
  const auto height =
      static_cast<uint16_t>(uint64_t{geometry_.input.height} * geometry_.vertical.scale >> 16);
  statsDrv_->Config(width, height, firstPixel);
  statsDrv_->StatBESrcFrameSizeSet(static_cast<uint16_t>(width >> geometry_.horizontal.shift),
                                   static_cast<uint16_t>(height >> geometry_.vertical.shift));
  if (StatsAreaFits(descr, header_->tileStatsOffset, header_->tileStatsBytes)) {
    arch::InvalidateDataCache(stats + header_->tileStatsOffset, header_->tileStatsBytes);
  }
  statsDrv_->StatsHdrGet(header_);

  statsDrv_->TileMiscStatDMAOutputEnable(true);
  if (header_->thumbnailCount > 0) {
    if (descr->rawTargetThumbnails) {
      statsDrv_->ThumbnailDMATransfer(descr->rawTargetPlane, header_->thumbnailBytes);
    } else if (StatsAreaFits(descr, header_->thumbnailOffset, header_->thumbnailBytes)) {
      statsDrv_->ThumbnailDMATransfer(stats + header_->thumbnailOffset, header_->thumbnailBytes);
    }
  }
  if (header_->localHistEnable != 0) {
    if (descr->rawTargetLocalHist) {
      statsDrv_->LocalHistogramDMATransfer(descr->rawTargetPlane, header_->localHistBytes);
    } else if (StatsAreaFits(descr, header_->localHistOffset, header_->localHistBytes)) {
      statsDrv_->LocalHistogramDMATransfer(stats + header_->localHistOffset,
                                           header_->localHistBytes);
    }
  }
  fpnsBytes_ = 4 * statsDrv_->FPNSDMATransfer(stats + header_->localHistEnd);
  const bool afTiles = header_->afTileColumns != 0 && header_->afTileRows != 0 &&
                       StatsAreaFits(descr, header_->afTileStatsOffset, header_->afTileStatsBytes);
  if (afTiles) {
    statsDrv_->AFTileDMATransfer(stats + header_->afTileStatsOffset, header_->afTileStatsBytes);
  }
  statsDrv_->AFTileDMAOutputEnable(afTiles);

  Trace(kTraceStatDma);
  MetaDataProcess(descr);
  Trace(kTraceStatMetaProcess);

  statsDrv_->StatsAFHdrUpdate(header_);
  UpdateMiscStatDMASize();
  if (StatsAreaFits(descr, header_->mainStatsOffset, header_->mainStatsRoom) &&
      StatsAreaFits(descr, header_->tileStatsOffset, header_->tileStatsBytes)) {
    statsDrv_->StatsDMATransfer(stats + header_->mainStatsOffset, stats + header_->tileStatsOffset,
                                header_->mainStatsBytes, header_->tileStatsBytes,
                                header_->lumaRowSumEnable != 0 ? header_->lumaRowSumHeight : 0,
                                header_->lumaColSumEnable != 0 ? header_->lumaColSumWidth : 0);
  }
  MemoryInputSetup(descr, metadata);
  LensShadingSetup(descr);
  InputProcessPDP(metadata, descr->entry->Payload());
  ValidateFloatingWindow();
  RouteUnit(descr);
}

void CFEStatQuil::RouteUnit(const sProcessingFrameDescr* descr) {
  CConfigDrv* config = CConfigDrv::instance;
  if (config == nullptr || pipeIndex > 1) {
    return;
  }
  const sMetaData* metadata = MetaDataOf(descr);
  const bool fromMemory = metadata != nullptr && MemoryInputRequested(metadata) &&
                          BufferOf(descr, kBufferRaw) != nullptr;
  const eDataSource source{fromMemory ? 5 + pipeIndex : LiveSource(Channel(), 5 + pipeIndex)};
  const eRegisterBank bank{descr->bankFlag};
  config->DataDestinationConfig(source, eDataDestination{kStatsDestination[pipeIndex]}, bank);
  config->DataDestinationConfig(source, eDataDestination{kSecondDestination[pipeIndex]}, bank);
  const uint32_t frontEnd =
      CIspRTResourceManager::instance != nullptr
          ? CIspRTResourceManager::instance->GetFEPIndex(static_cast<uint32_t>(Channel()))
          : 0;
  config->InSel(eInSel{frontEnd + kFrontEndSelectorBase},
                eDataDestination{kStatsDestination[pipeIndex]});
  config->InSel(eInSel{kSecondSelector[pipeIndex]},
                eDataDestination{kSecondDestination[pipeIndex]});
}

void CFEStatQuil::MemoryInputSetup(sProcessingFrameDescr* descr, sMetaData* metadata) {
  vrm::CBuffer* raw = BufferOf(descr, kBufferRaw);
  if (raw == nullptr || rawDma_ == nullptr || !MemoryInputRequested(metadata) ||
      raw->PlaneCount() == 0) {
    return;
  }
  const uint32_t index =
      static_cast<uint32_t>(metadata->formatWord >> format_word::kPixelFormatShift) & 0xFF;
  const int format = index < 16 ? kMemoryInputFormat[index] : -1;
  if (format < 0) {
    return;
  }
  // The DMA reads stride x height bytes: a smaller buffer is not read from.
  const uint32_t height = geometry_.input.height;
  if (uint64_t{raw->Stride()} * height > raw->Size()) {
    VRM_WARNING("%s: raw input of %u bytes, %u x %u needed", Name(),
                static_cast<unsigned>(raw->Size()), static_cast<unsigned>(raw->Stride()),
                static_cast<unsigned>(height));
    return;
  }
  const auto packing = eFEPixelPackType{
      static_cast<uint32_t>(metadata->formatWord >> format_word::kPackingShift) & 0xF};
  rawDma_->Config(static_cast<uint16_t>(geometry_.input.width), static_cast<uint16_t>(height),
                  eDMAPixelFormat{static_cast<uint32_t>(format)}, packing, eDMACompandExpandType{});
  rawDma_->DMAConfig(raw->Data(), static_cast<uint16_t>(raw->Stride()), 0, 0);
  rawDma_->Enable(true);
  metadata->stats.dataSourceWord = 5 + pipeIndex;
}

void CFEStatQuil::LensShadingSetup(sProcessingFrameDescr* descr) {
  if (lsc_ == nullptr) {
    return;
  }
  vrm::CBuffer* shading = BufferOf(descr, kBufferShading);
  if (shading == nullptr || shading->PlaneCount() == 0 ||
      shading->Size() < sizeof(sLSCGridBuffer)) {
    VRM_WARNING("lscBuffer is null, bypass LSC in stats pipe\n");
    lsc_->Enable(false);
    return;
  }
  const auto* grid = shading->Data<sLSCGridBuffer>();
  const uint32_t words[6] = {grid->intervalX, grid->intervalY, grid->originX,
                             grid->originY,   grid->spacingX,  grid->spacingY};
  std::copy(std::begin(words), std::end(words), shadingGrid_);
  ShadingGridProgram(grid->intervalX, grid->intervalY, grid->originX, grid->originY, grid->spacingX,
                     grid->spacingY, eFEFirstPixelType{grid->firstPixel});
  // The table lies behind the header, and the block reads no further than the buffer.
  const uint32_t room = shading->Size() - static_cast<uint32_t>(sizeof(sLSCGridBuffer));
  lsc_->LSCTableSet(shading->Data<uint8_t>() + sizeof(sLSCGridBuffer),
                    std::min(grid->tableBytes, room));
  lsc_->LSCDMASizeConfig();
}

void CFEStatQuil::ShadingGridProgram(uint32_t intervalX, uint32_t intervalY, uint32_t originX,
                                     uint32_t originY, uint32_t spacingX, uint32_t spacingY,
                                     eFEFirstPixelType firstPixel) {
  const bool crop = HasPreISPCrop(geometry_);
  const uint64_t ix = StatisticsScale(intervalX, geometry_.horizontal);
  const uint64_t iy = StatisticsScale(intervalY, geometry_.vertical);
  // 2^32 / ((ix + 1)(iy + 1)) in 64 bits: the product passes 32 bits for large intervals.
  const uint64_t area = (ix + 1) * (iy + 1);
  lsc_->GridIntervalSet(
      static_cast<uint16_t>(ix), static_cast<uint16_t>(iy),
      static_cast<uint32_t>(std::min<uint64_t>((uint64_t{1} << 32) / area, UINT32_MAX)));
  const auto offset = [](uint64_t position, uint64_t interval) -> uint32_t {
    if (interval == 0) {
      return 0;
    }
    return static_cast<uint32_t>((((2 * position * 65536) / interval >> 1) + 1) >> 1);
  };
  const uint64_t px =
      StatisticsScale(uint64_t{crop ? geometry_.crop.x : 0} + originX, geometry_.horizontal);
  const uint64_t py =
      StatisticsScale(uint64_t{crop ? geometry_.crop.y : 0} + originY, geometry_.vertical);
  lsc_->GridOffsetSet(offset(px, ix), offset(py, iy));
  lsc_->GridSpacingSet(static_cast<uint16_t>(StatisticsScale(spacingX, geometry_.horizontal)),
                       static_cast<uint16_t>(StatisticsScale(spacingY, geometry_.vertical)));
  lsc_->ConfigPixelFormat(kDMAPixelFormatRaw16, eFEPixelPackType{1});
  lsc_->ConfigFirstPix(firstPixel);
}

void CFEStatQuil::RawOutputSetup(sProcessingFrameDescr* descr, sMetaData* metadata) {
  descr->rawTargetPlane = nullptr;
  descr->rawTargetRoom = 0;
  descr->rawTargetThumbnails = false;
  descr->rawTargetLocalHist = false;
  int32_t source = -1;
  vrm::CBuffer* target = nullptr;
  const auto retained = [&](unsigned slot) {
    vrm::CBuffer* buffer = BufferOf(descr, slot);
    if (buffer != nullptr) {
      buffer->Retain();
    }
    return buffer;
  };
  if (descr->inputMode == 5) {
    constexpr uint32_t kFirstSourceType = 4, kLastSourceType = 12;
    constexpr uint32_t kThumbnailType = 14, kLocalHistType = 15;
    const uint32_t type = descr->rawOutputType;
    const bool own = metadata != nullptr && metadata->channel == Channel();
    vrm::CBuffer* host = BufferOf(descr, kBufferRawTarget);
    if (descr->rawOutputEnable == 1 && type >= kFirstSourceType && type <= kLastSourceType) {
      source = static_cast<int32_t>(type - kFirstSourceType);
      target = own ? retained(kBufferRawTarget) : nullptr;
    } else if (descr->rawOutputEnable == 1 && (type == kThumbnailType || type == kLocalHistType) &&
               host != nullptr && host->PlaneCount() != 0) {
      const bool thumbnails = type == kThumbnailType;
      const uint32_t bytes = thumbnails ? header_->thumbnailBytes : header_->localHistBytes;
      const uint32_t offset = own ? 0 : bytes;  // another channel's follow the first channel's
      if (uint64_t{offset} + bytes <= host->Size()) {
        descr->rawTargetPlane = host->Data<uint8_t>() + offset;
        descr->rawTargetRoom = bytes;
        descr->rawTargetThumbnails = thumbnails;
        descr->rawTargetLocalHist = !thumbnails;
      }
    }
  } else {
    source = rawOutputSource_;
    if (source >= 0) {
      target = retained(kBufferRawOutput);
      if (target == nullptr && Pool(1) != nullptr) {
        target = Pool(1)->Get(vrm::kNoWait);
      }
    }
  }
  if (target == nullptr || source < 0 || outDma_ == nullptr) {
    if (target != nullptr) {
      target->Release();
    }
    return;
  }
  constexpr uint8_t kShift[9] = {2, 2, 2, 2, 2, 1, 1, 2, 2};
  constexpr uint32_t kFirstStatsFormat = kDMAPixelFormatStatsRgb;
  const bool known = source <= 8;
  const uint32_t format =
      known ? kFirstStatsFormat + static_cast<uint32_t>(source) : kDMAPixelFormatStatsAfBayerYf0;
  const uint32_t shift = known ? kShift[source] : 0;
  const uint32_t width = geometry_.input.width >> shift;
  const uint32_t height = geometry_.input.height >> shift;
  // The DMA writes stride x height bytes: a smaller buffer gets no raw output.
  if (target->PlaneCount() == 0 || uint64_t{target->Stride()} * height > target->Size()) {
    VRM_WARNING("%s: raw output buffer too small", Name());
    target->Release();
    return;
  }
  descr->rawOutput = target;
  const auto packing =
      eFEPixelPackType{metadata != nullptr ? metadata->stats.pixelPackingWord & 0xF : 0};
  outDma_->Config(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                  eDMAPixelFormat{format}, packing, eDMACompandExpandType{});
  outDma_->DMAConfig(target->Data(), static_cast<uint16_t>(target->Stride()), 0, 0);
  outDma_->Enable(true);
}

}  // namespace irisk
