// The back-end scaler's distortion correction and warp for a frame: the mesh GDC from the
// channel's base configuration, or the M3 warp buffers of the `WarperM3Buf` pool, filled by the
// stabilisation driver, by the CPU-built radial GDC tables, or by both. The M3-ready flag (DMA
// switch 18) says whether the frame's warp has a buffer to read.
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;
using namespace wexa_dma;

constexpr uint64_t kUltraWideChannel = 4;

/// The two strips of the channel's strip geometry, as the flow takes them.
void SendStrips(const sAlgoControlChDescr& d, const sWexaStripGeometry& s, uint64_t channel) {
  CFlowControl* flow = d.stillFrame != 0 && d.stillFlow != nullptr ? d.stillFlow : d.videoFlow;
  if (flow == nullptr) {
    return;
  }
  sFlowBaseStripConfig config = {};
  config.stripCount = 2;
  config.strips[0] = {0, s.firstWidth, s.inputOverlap, 0, s.firstOutputWidth};
  config.strips[1] = {s.sourceWidth - s.secondWidth - s.inputOverlap, s.secondWidth, s.inputOverlap,
                      s.firstOutputWidth, s.firstOutputWidth + s.secondOutputWidth};
  uint8_t bytes[44];
  static_assert(sizeof(bytes) == sizeof(config));
  std::memcpy(bytes, &config, sizeof(bytes));
  flow->SetStripConfig(bytes, channel);
}

/// The frame companion of the warp, for the flow that runs the frame: group 0 of a companion
/// whose stride is the main output's width.
void SendCompanion(CAlgoControlWexa& control, const sAlgoControlChDescr& d, uint64_t channel) {
  CFlowControl* flow = d.stillFrame != 0 && d.stillFlow != nullptr ? d.stillFlow : d.videoFlow;
  if (flow == nullptr) {
    return;
  }
  const uint32_t stride = d.bes[0].outW;
  const uint32_t size = stride * (d.bes[0].outH + d.params.outExtraLines[0]);
  sFrameCompanionM$ConfigInfo info = {};
  control.ComputerFrameCmpnM$Config(size, stride, &info, eFlowBaseFrameCompanionGroupID{0}, 5, 10);
  flow->SetFrameCompanionM$Config(info.value[0] | uint32_t{info.value[1]} << 16, 0, channel);
}

/// The rectangle of the warp's output that holds picture everywhere, for the frame's report.
void GdcValidKeep(sWexaBackEndState& b, const sGdcMetaInfo& meta) {
  b.gdcValid = {meta.validX, meta.validY, meta.validW, meta.validH};
  b.gdcValidSet = meta.validW != 0 && meta.validH != 0 ? 1 : 0;
}

}  // namespace

sGdcMetaInfo CAlgoControlWexaBackEnd::DriverMetaOf(const sAlgoControlChDescr& d) {
  // The frame's geometry as the per-frame analysis recorded it: the sensor area that the back-end
  // source covers, the scaler's window in that source, and the output the window becomes.
  const sGdcMetaRecord& r = d.analysis.gdcMetaInfo;
  sGdcMetaInfo meta = {};
  meta.cropX = static_cast<int32_t>(r.mappedBesSrc.x);
  meta.cropY = static_cast<int32_t>(r.mappedBesSrc.y);
  meta.cropW = r.mappedBesSrc.width;
  meta.cropH = r.mappedBesSrc.height;
  meta.winX = static_cast<int32_t>(r.crop.x);
  meta.winY = static_cast<int32_t>(r.crop.y);
  meta.winW = r.crop.width;
  meta.winH = r.crop.height;
  meta.inW = r.besSrcWidth;
  meta.inH = r.besSrcHeight;
  meta.outW = r.callerValue[0];
  meta.outH = r.callerValue[1];
  meta.sensorW = static_cast<int32_t>(r.frameWidth);
  meta.sensorH = static_cast<int32_t>(r.frameHeight);
  return meta;
}

vrm::CBufferPool* CAlgoControlWexaBackEnd::MeshPool(CAlgoControlWexa& control, uint64_t channel) {
  return control.Pool(control.PoolIndexGet(channel, 0, CALGOCONTROL_POOL_MESH_GRID));
}

void CAlgoControlWexaBackEnd::MeshAndM3(CAlgoControlWexa& control, uint64_t channel,
                                        const sWarpFrame& f) {
  sAlgoControlChDescr* d = control.DescriptorGet(channel);
  sAlgoControlWexaCh* ch = control.WexaChannelGet(channel);
  if (d == nullptr || ch == nullptr || d->besDrv == nullptr) {
    return;
  }
  CISPBESProcDrvWexa& bes = *d->besDrv;
  sWexaBackEndState& b = ch->backEnd;
  const bool tiling = b.warpTilingOff == 0;
  const bool ultraWide = d->tuningValue[0] != 0;
  const bool regenerate = b.meshRegenerate != 0;

  bool cpuAlone = false;
  if (b.meshMode == 0) {
    if (!f.gdc) {
      ch->dma[kM3Ready] = 0;
      return;
    }
    if (!tiling && regenerate) {
      vrm::CBuffer*& mesh = MeshBuffer(*d);
      if (mesh != nullptr) {
        mesh->Release();
      }
      vrm::CBufferPool* pool = MeshPool(control, channel);
      mesh = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
      if (mesh == nullptr) {
        VRM_ERROR_AT(control.DbgLevel(), "can not get mesh buffer\n");
        ch->dma[kM3Ready] = 0;
        return;
      }
      ch->dma[kM3Ready] = 1;
      const sMetaData* m = control.Frame().meta;
      const uint32_t mode = m != nullptr ? m->algo.processingMode : 0;
      const sBTRect rect = mode == 2 || mode == 3 ? d->params.clrProcCrop[0] : d->bes[0].scalerCrop;
      uint32_t count = 0;
      bes.SetGDCMeshBuffer(mesh->Data<int32_t>(), Words(mesh), &count, &ch->gdcBase, rect);
      b.meshRegenerate = 0;
      return;
    }
    if (!regenerate) {
      // The tables made for an earlier frame still hold: the mesh of an untiled warp, or the
      // CPU-built tables in the M3 buffer of a tiled one.
      const vrm::CBuffer* held = tiling ? M3Buffer(*d, 0) : MeshBuffer(*d);
      ch->dma[kM3Ready] = held != nullptr ? 1 : 0;
      return;
    }
    if (!ultraWide) {
      return;
    }
    cpuAlone = true;
  }

  const bool m3 = b.meshMode != 0 && f.kind != kAlgoControlFlowStill && !f.replayKind;
  const bool cpuWithM3 = m3 && f.gdc && tiling && ultraWide;
  if (!m3) {
    cpuAlone = f.gdc && tiling && regenerate && ultraWide;
    if (!cpuAlone) {
      return;
    }
  }
  b.m3Active = m3 ? 1 : 0;
  vrm::CBuffer* buffer = M3BufferRenew(control, *d, *ch, 0);
  if (buffer == nullptr) {
    VRM_ERROR_AT(control.DbgLevel(), "can not get mesh buffer\n");
    ch->dma[kM3Ready] = 0;
    return;
  }

  uint32_t size = 0;
  uint32_t size2 = 0;
  const sMetaData* frameMeta = control.Frame().meta;
  const CHostMetaBuffer* host =
      control.Frame().hostMeta != nullptr ? &control.Frame().hostMetaSections : nullptr;
  const CVisCtrlDrv::_sVisProcessFrameInfo visInfo = {
      static_cast<uint16_t>(d->size.besSrcSize.width),
      static_cast<uint16_t>(d->size.besSrcSize.height),
      static_cast<uint16_t>(d->bes[0].outW),
      static_cast<uint16_t>(d->bes[0].outH),
      static_cast<uint16_t>(d->bes[0].scalerCrop.width),
      static_cast<uint16_t>(d->bes[0].scalerCrop.height)};
  if (m3 && !cpuWithM3) {
    // Stabilisation only: the vision control driver fills the warp.
    if (d->visCtrlDrv != nullptr) {
      d->visCtrlDrv->Process(host, frameMeta, &bes, &visInfo, buffer->Data(), Words(buffer), &size,
                             nullptr, nullptr, nullptr);
    }
    bes.SetupWarpConfig(0, 0, 0, 7, f.sizeClass, 0, 0, 0, 1, 0, 3, 1);
  } else {
    const bool derived = channel == kUltraWideChannel && d->stillFrame == 0 && d->pdeEnPreview != 0;
    const sGdcCfg* cfg = derived ? &ch->gdcDerived : &ch->gdcBase;
    sGdcMetaInfo meta = DriverMetaOf(*d);
    GDCHeader header = {};
    GDCTable table = {};
    bes.EnableGDC(true, 0);
    if (cpuAlone) {
      b.meshRegenerate = 0;
      const uint32_t passes = b.twoStrip != 0 ? 2 : 1;
      bes.GetM3GDCParamters(cfg, &meta, &header, &table, passes);
      GdcValidKeep(b, meta);
      bes.SetGDCCpuBuffer(&header, &table, &meta, buffer->Data(), Words(buffer), &size, 0);
      if (passes == 2) {
        if (vrm::CBuffer* second = M3BufferRenew(control, *d, *ch, 1)) {
          bes.SetGDCCpuBuffer(&header, &table, &meta, second->Data(), Words(second), &size2, 1);
        }
        SendStrips(*d, b.strip, channel);
      }
      SendCompanion(control, *d, channel);
    } else {
      const sBTRect full = {0, 0, d->size.besSrcSize.width, d->size.besSrcSize.height};
      control.UpdateGDCMetaInfo(channel, control.Frame().meta, full, full.width, full.height);
      meta = DriverMetaOf(*d);
      bes.GetM3GDCParamters(cfg, &meta, &header, &table, 1);
      GdcValidKeep(b, meta);
      // The vision control driver puts its warp after the distortion tables.
      if (d->visCtrlDrv != nullptr) {
        d->visCtrlDrv->Process(host, frameMeta, &bes, &visInfo, buffer->Data(), Words(buffer),
                               &size, &header, &table, &meta);
      }
      SendCompanion(control, *d, channel);
    }
  }
  if (size == 0) {
    VRM_ERROR_AT(control.DbgLevel(), "failed to generate buffer for M3\n");
    M3BufferRelease(*d, *ch, 0);
    M3BufferRelease(*d, *ch, 1);
    ch->dma[kM3Ready] = 0;
    return;
  }
  ch->dma[kM3Ready] = 1;
  b.m3Size[0] = size;
  b.m3Size[1] = size2;
}

}  // namespace irisk
