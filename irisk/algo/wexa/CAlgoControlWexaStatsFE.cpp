// Statistics processing of the front-end statistics, the defective-pixel buffers, the temporal
// filter's motion table and the face-detection result.
//
// A front-end statistics buffer arrives as the hardware wrote it: the header that the frame was
// sent with goes over its start, each window's element moves from where the hardware packed it to
// its fixed slot, a colour-histogram capture that the host armed for the block takes the frame's
// histogram, and the buffer then goes to each consumer whose output the frame enables. A buffer
// too short for its own header's size is left out, since the hardware's areas and the slots are
// placed by that size.
#include <algorithm>
#include <cstring>
#include <span>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/wexa_stats_records.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPDriver.h"
#include "irisk/engine/blocks/CISPNOIProcDrv.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr unsigned kMiscSection = HostMetaSectionOfWord(6);
constexpr uint32_t kMotionTableEntries = 325;
// The engine's defect count of each raw scaler: the first of its four count registers.
constexpr uint32_t kDpcCountRegister[2] = {0x3C474, 0x40474};

void MarkForDevice(vrm::CBuffer* buffer) {
  if (buffer->IsCached()) {
    buffer->WriteBack();
    buffer->InvalidateRequest();
  }
}

// Moves the packed elements of every enabled window to its fixed slot. The packed elements end
// before the first slot, so no move overlaps another's source.
void UnpackWindows(uint8_t* stats, size_t length) {
  const CFEStatsWriter view(stats, length);
  const auto move = [&](sFEStatsPlace from, uint64_t to) {
    if (from.bytes == 0 || view.Area(from).size() != from.bytes ||
        view.Area({to, from.bytes}).size() != from.bytes) {
      return;
    }
    std::memmove(stats + to, stats + from.offset, from.bytes);
  };
  for (unsigned i = 0; i < kFEStatsAeAwbWindows; ++i) {
    move(view.PackedAeAwbPlace(i), view.AeAwbSlotPlace(i).offset);
  }
  for (unsigned j = 0; j < kFEStatsAfWindows; ++j) {
    const uint64_t slot = view.AfSlotPlace(j).offset;
    for (unsigned part = 0; part < kAfElemParts; ++part) {
      move(view.PackedAfPlace(j, static_cast<eAfElemPart>(part)),
           slot + kAfElemPartPlaces[part].offset);
    }
  }
}

// A capture armed by the host takes the colour histogram of the first frame of its block that
// brings one, and is then over; a frame without one (the histogram off, or its area not inside
// the buffer) leaves it armed for the next.
void ColorHistogramDeliver(sAlgoControlStatCfg& cfg, const uint8_t* stats, size_t length) {
  if (cfg.colorHistCaptureRequest == 0 || cfg.colorHistCaptureDest == nullptr) {
    return;
  }
  const CFEStatsReader reader(stats, length);
  const std::span<const uint8_t> histogram = reader.MainPart(eFEStatsMainPart::kColorHistogram);
  if (histogram.size() != kColorHistogramBytes) {
    return;
  }
  std::memcpy(cfg.colorHistCaptureDest, histogram.data(), histogram.size());
  cfg.colorHistCaptureRequest = 0;
}

// The header's span that the AF tile grid and the region mapping write: from the dense grid's
// place to the end of the cell tables, and the mapping flags with the cells' pixel rectangles.
constexpr size_t kAfLayoutStart = offsetof(_FE_3A_Stats_Wexa, afTileX);
constexpr size_t kAfLayoutEnd = offsetof(_FE_3A_Stats_Wexa, scaleX);
constexpr size_t kAfCellsStart = offsetof(_FE_3A_Stats_Wexa, denseAFCentre);
constexpr size_t kAfCellsEnd = offsetof(_FE_3A_Stats_Wexa, reserved17);

/// Whether the finger-occlusion detector takes the frame's statistics: a frame of one of the
/// cameras it compares (channels 0, 1 and 4), while the channel belongs to a synchronised group,
/// and that its metadata marks as one of a multi-camera set.
bool FingerOcclusionTakes(uint64_t channel, const sWexaStatFrame& s) {
  constexpr uint8_t kMultiCameraFlags = 0xE;
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return (channel == 0 || channel == 1 || channel == 4) && configurator != nullptr &&
         (configurator->SysConfigGet()->syncChannelMask >> channel & 1) != 0 && s.meta != nullptr &&
         (s.meta->algo.multiSensorStats & kMultiCameraFlags) != 0;
}

}  // namespace

CFEStatAFTileGrid* CAlgoControlWexa::AfGrid(uint64_t channel, uint64_t block) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || channel > 1 || block >= kWexaStatInstances ||
      d->statHeader[block] == nullptr) {
    return nullptr;
  }
  sWexaAfGrid& g = w->stats.afGrid[block];
  const sAlgoControlStatCfg& cfg = d->statCfg[block];
  // The statistics input that every focus region lies in: the AF tile area, in the crop.
  g.geometry.input = cfg.componentRegions[kFEStatAfTiles];
  g.geometry.crop = cfg.crop;
  g.geometry.horizontal.shift = cfg.hShift;
  g.geometry.vertical.shift = cfg.vShift;
  if (!g.grid) {
    g.grid = std::make_unique<CFEStatAFTileGrid>(
        channel, *reinterpret_cast<_FE_3A_Stats_Wexa*>(d->statHeader[block]), g.geometry, *this);
  }
  g.driver.Bind(w->feStatsDrv[block]);
  g.grid->DriverSet(&g.driver);
  return g.grid.get();
}

void CAlgoControlWexa::FEStatProcess(uint64_t channel, vrm::CBuffer** pair, sEntry* entry) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || pair == nullptr || entry == nullptr) {
    return;
  }
  const uint64_t n = entry->bufferCount;
  if (n < 2 || n > vrm::vrmMsg::kMaxBuffers) {
    // The base always adds the two header buffers; a count beyond them is not a frame of ours.
    VRM_ERROR("ch=%zu statistics entry with %llu buffers\n", static_cast<size_t>(channel),
              static_cast<unsigned long long>(n));
    return;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  for (CISPFEStatsDrv* driver : w->feStatsDrv) {
    if (driver != nullptr) {
      driver->SetReadRegConfig(s.request);
    }
  }
  sWexaStatsProcessing& p = w->stats.processing;
  for (unsigned k = 0; k < kWexaStatInstances; ++k) {
    vrm::CBuffer* stats = pair[k];
    vrm::CBuffer* header = entry->buffers[n - 2 + k];
    const bool enabled = k == 0 ? d->stats0En != 0 : d->stats1En != 0;
    if (!enabled || stats == nullptr || header == nullptr || stats->PlaneCount() == 0 ||
        header->PlaneCount() == 0 || header->Size() < kFEStatsHeaderBytes) {
      continue;
    }
    const auto* head = header->Data<const _FE_3A_Stats_Wexa>();
    const uint64_t needed = std::max<uint64_t>(head->statsTotalSize, kFEStatsDataOffset);
    if (stats->Size() < needed) {
      VRM_ERROR("ch=%zu statistics buffer %u of %u bytes is shorter than its %llu\n",
                static_cast<size_t>(channel), k, stats->Size(),
                static_cast<unsigned long long>(needed));
      continue;
    }
    uint8_t* bytes = stats->Data<uint8_t>();
    std::memcpy(bytes, head, kFEStatsHeaderBytes);
    stats->PayloadSet(stats->Size());
    UnpackWindows(bytes, stats->Size());
    ColorHistogramDeliver(d->statCfg[k], bytes, stats->Size());
    DenseAfCopy(channel, bytes, stats->Size());
    MarkForDevice(stats);
    // The frame's statistics were measured here, not by the statistics filter, so it is this
    // path that tells the exposure loop that the frame is one to run on.
    if (s.meta != nullptr) {
      s.meta->statsValid = 1;
    }
    FEStatPost(channel, k, stats, s);
  }
  (void)p;
}

void CAlgoControlWexa::DenseAfCopy(uint64_t channel, const uint8_t* stats, size_t length) {
  sWexaStatsProcessing& p = WexaChannelGet(channel)->stats.processing;
  const auto& h = *reinterpret_cast<const _FE_3A_Stats_Wexa*>(stats);
  if (p.denseAfCopyRequest == 0 || p.denseAfCopy == nullptr || h.afTileStatsBytes == 0) {
    return;
  }
  const uint64_t offset = h.afTileStatsOffset;
  if (offset >= length) {
    return;
  }
  const uint64_t bytes =
      std::min<uint64_t>({kWexaDenseAfCopyBytes, h.afTileStatsBytes, length - offset});
  std::memcpy(p.denseAfCopy, stats + offset, bytes);
  p.denseAfCopyRequest = 0;
  if (taskSignal_ != 0) {
    vrm::os::SemaphoreSignal(taskSignal_);
  }
}

void CAlgoControlWexa::FEStatPost(uint64_t channel, unsigned kind, vrm::CBuffer* stats,
                                  const sWexaStatFrame& s) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaStatsProcessing& p = w->stats.processing;
  if ((s.outputFlags & 0x01) != 0) {
    vrm::CBuffer* list[4] = {stats, s.frame, s.hostMeta, s.buffer4};
    StatPost(channel, CALGOCONTROL_OUTPUT_AE, list, s);
  }
  if ((s.outputFlags & 0x02) != 0) {
    vrm::CBuffer* list[4] = {
        stats, s.frame, stats == nullptr || p.metaForPin9 != 0 ? s.hostMeta : nullptr, s.buffer4};
    if (StatPost(channel, CALGOCONTROL_OUTPUT_AWB, list, s)) {
      p.pendingMarker = 0;
    }
  }
  if ((s.outputFlags & 0x04) != 0 &&
      Output(OutputPinIndexGet(channel, CALGOCONTROL_OUTPUT_AF_STAT0)) != nullptr) {
    if (CFEStatAFTileGrid* grid = AfGrid(channel, kind)) {
      if (grid->RebuildRequested() && p.tileGridSuppressed == 0) {
        grid->AFStatsTileGridUpdate(false);
        // The mapping wrote the channel's header; this frame's copy takes the result.
        const uint8_t* live = DescriptorGet(channel)->statHeader[kind];
        uint8_t* copy = stats->Data<uint8_t>();
        std::memcpy(copy + kAfLayoutStart, live + kAfLayoutStart, kAfLayoutEnd - kAfLayoutStart);
        std::memcpy(copy + kAfCellsStart, live + kAfCellsStart, kAfCellsEnd - kAfCellsStart);
      }
    }
    vrm::CBuffer* list[4] = {stats, s.frame, s.hostMeta, s.buffer4};
    StatPost(channel, CALGOCONTROL_OUTPUT_AF_STAT0, list, s);
  }
  if ((s.outputFlags & 0x08) != 0) {
    vrm::CBuffer* list[3] = {stats, s.frame, stats == nullptr ? s.hostMeta : nullptr};
    StatPost(channel, CALGOCONTROL_OUTPUT_LSC, list, s);
  }
  if (FingerOcclusionTakes(channel, s)) {
    vrm::CBuffer* list[2] = {stats, s.frame};
    StatPost(channel, CALGOCONTROL_OUTPUT_FOD, list, s);
  }
}

void CAlgoControlWexa::DPCStatProcess(uint64_t channel, vrm::CBuffer** pair, sEntry* entry) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || pair == nullptr || entry == nullptr) {
    return;
  }
  const sWexaStatFrame s = StatFrame(channel, entry);
  for (unsigned i = 0; i < 2; ++i) {
    vrm::CBuffer* buffer = pair[i];
    if (buffer == nullptr || buffer->PlaneCount() == 0) {
      continue;
    }
    if (buffer->Size() < kWexaDpcBufferBytes) {
      VRM_ERROR("ch=%zu DPC buffer %u of %u bytes has no room for its trailer\n",
                static_cast<size_t>(channel), i, buffer->Size());
      continue;
    }
    sWexaDpcTrailer t = {};
    t.inputWidth = static_cast<int16_t>(d->size.inputFrameSize.width);
    t.inputHeight = static_cast<int16_t>(d->size.inputFrameSize.height);
    uint32_t count = 0;
    if (s.request != nullptr) {
      s.request->ReadRegValue(kDpcCountRegister[i], count);
    }
    t.defectCount = std::min(count, w->stats.processing.dpcMaxCount);
    if (const sMetaData* m = s.meta) {
      t.frameValues[0] = static_cast<int16_t>(m->blackLevel16);
      t.frameValues[1] = static_cast<int16_t>(m->pedestalGain);
      t.frameWords[0] = m->frameExposure;
      t.frameWords[1] = m->totalGain;
      t.frameWords[2] = m->ispGain;
      t.frameHalves[0] = static_cast<int16_t>(m->frameGainA);
      t.frameHalves[1] = static_cast<int16_t>(m->frameGainB);
      t.frameHalves[2] = static_cast<int16_t>(m->frameGainC);
      t.frameHalves[3] = static_cast<int16_t>(m->sensorGain);
      std::memcpy(t.frameBytes, &m->timestamp, sizeof t.frameBytes);
      t.frameValue = m->ae.focusPosition;
      t.frameByte = m->ae.lensMoving;
      t.eitherSwitch = m->flashFrame != 0 || m->sifrEnabled != 0 ? 1 : 0;
      t.frameValue2 = static_cast<int16_t>(m->frameRate);
      t.frameWords2[0] = m->frameCount;
      t.frameWords2[1] = m->modeValue;
    }
    std::memcpy(buffer->Data<uint8_t>() + kWexaDpcDataBytes, &t, sizeof t);
    buffer->PayloadSet(kWexaDpcDataBytes);
    MarkForDevice(buffer);
  }
  vrm::CBuffer* list[2] = {pair[0], pair[1]};
  StatPost(channel, CALGOCONTROL_OUTPUT_DPC_STAT, list, s);
}

void CAlgoControlWexa::TFDoneProcess(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return;
  }
  sWexaBayerState& b = w->bayer;
  if ((b.ctfState & 2) != 0) {
    return;  // the temporal filter is bypassed
  }
  sAlgoControlCmdParams& p = d->params;
  const sWexaStatFrame s = StatFrame(channel, entry);
  if (p.tnrAvgEn != 0 && d->block325 != nullptr) {
    // Averaging: the next frame's motion table weighs the history by the frames seen so far.
    MakeAverageMotiontable(d->block325, kMotionTableEntries, p.tnrAvgCounter);
    b.averageTableReady = 1;
    w->stats.processing.motionCount = ++p.tnrAvgCounter;
    uint8_t* done = s.host.Locate(kMiscSection, wexa_misc::kMotionDoneOffset, sizeof(uint16_t));
    if (done != nullptr) {
      uint16_t flag = 0;
      std::memcpy(&flag, done, sizeof flag);
      if (flag == 0) {
        flag = p.tnrAvgCounter == p.tnrAvgFrameCount ? 1 : 0;
        std::memcpy(done, &flag, sizeof flag);
      }
    }
    return;
  }
  // The filter's statistics of the frame, when its motion tables are loaded and measured. The
  // driver takes the frame's stamp with them.
  CISPNOIProcDrv* noise = w->noiProcDrv;
  if (b.motionTableLoaded != 0 && b.motionStats != 0 && noise != nullptr && s.meta != nullptr) {
    noise->CTFStatProcess(s.meta->frameStamp);
  }
}

uint32_t CAlgoControlWexa::FDPeriod(uint64_t channel) const {
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr || w->stats.processing.fdAdaptiveRate == 0) {
    return 1;
  }
  // Four thresholds, then the divisor of each.
  for (unsigned i = 0; i < 4; ++i) {
    if (w->stats.processing.fdRateValue > fdDecimation_[i]) {
      return std::max<uint32_t>(fdDecimation_[4 + i], 1);  // a divisor of 0 would never post
    }
  }
  return 1;
}

void CAlgoControlWexa::FDProcess(uint64_t channel, vrm::CBuffer* buffer, sEntry* entry) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || entry == nullptr) {
    return;
  }
  sWexaStatsProcessing& p = w->stats.processing;
  const uint32_t period = FDPeriod(channel);
  const sWexaStatFrame s = StatFrame(channel, entry);
  if (buffer != nullptr && buffer->PlaneCount() != 0 && buffer->Size() >= sizeof(sWexaFdHeader)) {
    const uint64_t wanted = uint64_t{p.fdSize} +
                            (d->fdDrv != nullptr ? d->fdDrv->GetTMEMapSize() : 0) +
                            kWexaFdPayloadExtra;
    buffer->PayloadSet(static_cast<uint32_t>(std::min<uint64_t>(wanted, buffer->Size())));
    uint8_t* base = buffer->Data<uint8_t>();
    const auto at = [base](uint64_t offset) { return reinterpret_cast<uintptr_t>(base) + offset; };
    const sAlgoControlCmdParams& c = d->params;
    sWexaFdHeader h = {};
    std::memcpy(&h, base, sizeof h);  // bytes not listed keep what they hold
    h.flowChannel = static_cast<uint32_t>(channel);
    h.cropParameter = c.fdCropParam;
    h.fvar = d->fdDrv != nullptr ? d->fdDrv->GetFVAR() : 0;
    h.halfWidth = c.fdHalfWidth;
    h.zero = 0;
    h.zero2[0] = h.zero2[1] = 0;
    // The geometry is the frame's own, as the vision set-up left it when the frame was
    // programmed: the host may have changed the channel's since.
    if (const sMetaData* m = s.meta) {
      h.frameNumber = m->frameCount;
      h.timestamp = m->timestamp;
      h.inputSize[0] = m->fd.detectionWidth;
      h.inputSize[1] = m->fd.detectionHeight;
      h.mapSize[0] = m->fdPreOut.mapWidth;
      h.mapSize[1] = m->fdPreOut.mapHeight;
      h.secondMapSize[0] = m->fdPreOut.preOutWidth;
      h.secondMapSize[1] = m->fdPreOut.preOutHeight;
      h.preMapSize = m->fdResult.preMapSize;
      h.cropOrigin[0] = m->fd.crop[0];
      h.cropOrigin[1] = m->fd.crop[1];
      h.cropWord = uint32_t{m->fd.crop[2]} << 16 | m->fd.crop[3];
      h.scale = base::SaturatingCast<uint16_t>(m->pixelSizeMm);
      h.image[0] = at(m->gen12.fdImageOffset);
      h.result = at(m->gen12.fdResultOffset);
      h.extra = at(uint64_t{m->gen12.fdImageOffset} + m->fdResult.preMapSize);
    }
    std::memcpy(base, &h, sizeof h);
    MarkForDevice(buffer);
    if (p.fdForward != 0 && p.fdCounter == 0) {
      vrm::CBuffer* list[1] = {buffer};
      StatPost(channel, CALGOCONTROL_OUTPUT_TME, list, s);
    }
  }
  p.fdCounter = static_cast<uint8_t>((p.fdCounter + 1u) % period);
}

}  // namespace irisk
