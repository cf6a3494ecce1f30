// The back end's report of a frame's outputs in its host metadata, and the outputs that a replay
// of the frame reads back from that report.
//
// The frame description carries the crops of the main and the auxiliary output, the zoom
// factors, the front scaler's zoom and the output sizes; the geometry section carries the main
// output's type, format flag, size, extra lines and format bytes, its valid rectangle and the
// windows of the main, auxiliary and still outputs in output pixels. A replayed frame (kind 5 or
// 6) whose geometry section holds the back end's type takes its crops, sizes and format from them.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;

/// The type of the geometry section that the back end fills.
constexpr uint16_t kBackEndReportType = 4;
/// The oldest host-metadata version whose geometry section carries the extra lines.
constexpr uint16_t kExtraLinesVersion = 10;

uint16_t U16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF)); }

void PutRect(uint16_t (&out)[4], const sBTRect& r) {
  out[0] = U16(r.x);
  out[1] = U16(r.y);
  out[2] = U16(r.width);
  out[3] = U16(r.height);
}

void PutRect(uint32_t (&out)[4], const sBTRect& r) {
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.width;
  out[3] = r.height;
}

sBTRect RectOf(const uint16_t (&in)[4]) { return {in[0], in[1], in[2], in[3]}; }

/// The intersection of two rectangles (the first's start raised to the second's and its end
/// lowered to the second's), empty when they do not meet.
sBTRect Common(const sBTRect& a, const sBTRect& b) {
  sBTRect out = {};
  CAlgoControl::FindCommonRect(a, b, &out);
  return out;
}

/// Half of what the output buffer holds beyond the output, rounded down to even: where the
/// output lies centred in its buffer.
uint32_t CentringShift(uint32_t buffer, uint32_t output) {
  return (buffer > output ? (buffer - output) / 2 : 0) & ~1u;
}

/// The main output's format of a replay, from the output-format flag of its first pass.
bool ReplayFormat(uint16_t flag, uint32_t* format) {
  static constexpr struct {
    uint16_t flag;
    uint32_t format;
  } kFormats[] = {{0, 4}, {1, 0}, {18, 5}, {27, 1}};
  for (const auto& entry : kFormats) {
    if (entry.flag == flag) {
      *format = entry.format;
      return true;
    }
  }
  return false;
}

/// The valid rectangle of the main output `row`, in output pixels.
sBTRect ValidRect(const sWexaBackEndState& b, const sBesOutput& row, const sMetaData* m,
                  bool stillKind) {
  sBTRect valid = {0, 0, row.outW, row.outH};
  if (stillKind) {
    if (m == nullptr) {
      return valid;
    }
    const sCIspRect& crop = m->algo.frameCrop;
    const sCIspRect& sensor = m->algo.inputRect;
    if (crop.width == sensor.width && crop.height == sensor.height) {
      return valid;
    }
    auto scaled = [](uint64_t v, uint64_t out, uint64_t in) {
      return static_cast<uint32_t>(base::DivideOrZero<uint64_t>(v * out, in));
    };
    return {scaled(crop.x, row.outW, sensor.width), scaled(crop.y, row.outH, sensor.height),
            scaled(crop.width, row.outW, sensor.width),
            scaled(crop.height, row.outH, sensor.height)};
  }
  if ((b.meshMode & 2) != 0) {
    valid = {0, 0, b.validSize[0], b.validSize[1]};
  }
  return valid;
}

/// The main output's window, relative to the digital zoom's window when the frame is zoomed:
/// the zoom's share of the output, centred in it.
sBTRect ZoomRelative(const sBTRect& w, const sBesOutput& row, const sMetaData* m) {
  if (m == nullptr || m->backEnd.digitalZoom == 0) {
    return w;
  }
  const sMetaBackEndInputs& z = m->backEnd;
  const auto zw = static_cast<uint32_t>(
      base::DivideOrZero<uint64_t>(uint64_t{row.outW} * z.digitalZoomWidth, z.digitalZoomRefWidth));
  const auto zh = static_cast<uint32_t>(base::DivideOrZero<uint64_t>(
      uint64_t{row.outH} * z.digitalZoomHeight, z.digitalZoomRefHeight));
  const uint32_t zx = CentringShift(row.outW, zw);
  const uint32_t zy = CentringShift(row.outH, zh);
  const uint32_t x = w.x > zx ? w.x - zx : 0;
  const uint32_t y = w.y > zy ? w.y - zy : 0;
  return {x, y, std::min(w.width, zw > x ? zw - x : 0), std::min(w.height, zh > y ? zh - y : 0)};
}

}  // namespace

bool CAlgoControlWexaBackEnd::ReplayOutputs(CAlgoControlWexa& control, sAlgoControlChDescr& d) {
  const sWexaFrame& frame = control.Frame();
  const CHostMetaBuffer& host = frame.hostMetaSections;
  const auto* geometry = host.SectionAs<sCIspMetaDataSharedGeometry>(kHostMetaGeometry);
  if (geometry == nullptr || geometry->rawOutputType != kBackEndReportType) {
    return false;
  }
  const auto* info = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
  const uint32_t(&still)[4] = geometry->outputWindow[2];
  if (still[2] != 0 && still[3] != 0) {
    // The still's own crop, its size held to the crop.
    if (info != nullptr) {
      sBesOutput& row = d.bes[d.stillFrame != 0 ? 2 : 0];
      row.scalerCrop = RectOf(info->crop);
      row.outW = std::min<uint32_t>(info->outputSizes[0][0], row.scalerCrop.width);
      row.outH = std::min<uint32_t>(info->outputSizes[0][1], row.scalerCrop.height);
    }
  } else {
    if (info != nullptr) {
      d.bes[0].scalerCrop =
          info->outputCropSelect != 0 ? RectOf(info->outputRect) : RectOf(info->crop);
    }
    d.bes[0].outW = geometry->width;
    d.bes[0].outH = geometry->height;
  }
  if (info != nullptr) {
    d.bes[1].scalerCrop = RectOf(info->outputRect);
  }
  // The header of the buffer lies before its sections, so the buffer holds it.
  const uint16_t version = frame.hostMeta->Data<sCIspMetaDataShared>()->version;
  d.params.outExtraLines[0] = version >= kExtraLinesVersion ? geometry->extraLines : 0;
  d.params.chromaOffsetH[0] = geometry->formatBytes[0];
  d.params.chromaOffsetV[0] = geometry->formatBytes[1];
  ReplayFormat(geometry->rawOutputEnable, &d.bes[0].outFormat);
  return true;
}

void CAlgoControlWexaBackEnd::OutputReport(CAlgoControlWexa& control, uint64_t channel,
                                           const sOutputReport& r) {
  const auto [d, ch] = Channel(control, channel);
  const sWexaFrame& frame = control.Frame();
  if (d == nullptr || ch == nullptr || frame.hostMeta == nullptr) {
    return;
  }
  const sWexaBackEndState& b = ch->backEnd;
  const sMetaData* m = frame.meta;
  const CHostMetaBuffer& host = frame.hostMetaSections;
  const bool stillKind = r.kind == kAlgoControlFlowStill;
  const unsigned p = stillKind ? 2 : 0;

  // The frame description's report of the outputs.
  if (auto* info = host.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
    if (b.decimationBypass == 0 && r.kind != kAlgoControlFlowOwnParameters) {
      PutRect(info->outputRect, d->bes[1].scalerCrop);
      info->zoomFactors[0] = stillKind ? 1024 : b.mainZoom;
      info->zoomFactors[1] = stillKind ? 1024 : b.auxZoom;
      if (!stillKind) {
        info->zoomFactors[2] = b.mainZoom;
        info->zoomFactors[3] = b.auxZoom;
      }
      info->frontScalerZoom = stillKind ? 1024 : U16(r.frontScalerZoom);
      PutRect(info->crop, stillKind ? r.mainCrop : d->bes[0].scalerCrop);
      for (unsigned i = 0; i < 2; ++i) {
        info->throttledWords[i] =
            b.throttledMode != 0 && m != nullptr ? m->backEndWords.throttledWords[i] : 0;
      }
    }
    for (unsigned o = 0; o < 2; ++o) {
      const bool on = d->bes[o].outEn != 0;
      info->outputSizes[o][0] = on ? U16(d->bes[o].outW) : 0;
      info->outputSizes[o][1] = on ? U16(d->bes[o].outH) : 0;
    }
  }

  // The geometry section: the main output and its windows.
  auto* geometry = host.SectionAs<sCIspMetaDataSharedGeometry>(kHostMetaGeometry);
  if (geometry == nullptr || b.decimationBypass != 0) {
    return;
  }
  const sBesOutput& row = d->bes[p];
  if (!r.replayKind) {
    geometry->rawOutputType = kBackEndReportType;
  }
  geometry->rawOutputEnable = row.outFormat == 4 || row.outFormat == 5 ? 0 : 1;
  geometry->width = U16(row.outW);
  geometry->height = U16(row.outH);
  geometry->extraLines = d->params.outExtraLines[p];
  geometry->formatBytes[0] = d->params.chromaOffsetH[p];
  geometry->formatBytes[1] = d->params.chromaOffsetV[p];
  const sBTRect valid = ValidRect(b, row, m, stillKind);
  PutRect(geometry->crop, valid);
  std::memset(geometry->outputWindow, 0, sizeof geometry->outputWindow);
  const bool still = d->stillFrame != 0;
  const bool videoTileGdc = d->tileGdc[0][0] != 0;
  if (stillKind) {
    // The stored window, clipped to where the main output's crop lands in the capture.
    sBTRect mapped = BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                                     PROC_WINDOW_DOMAIN_CAPTURE, row.scalerCrop, m, still);
    mapped.x += b.storedWindow.x;
    mapped.y += b.storedWindow.y;
    sBTRect w = Common(b.storedWindow, mapped);
    if (b.gdcValidSet != 0) {
      w = Common(w, b.gdcValid);
    }
    PutRect(geometry->outputWindow[2], w);
    return;
  }
  if (d->bes[0].outEn != 0) {
    const uint32_t dx = CentringShift(d->params.outBufW[0], d->bes[0].outW);
    const uint32_t dy = CentringShift(d->params.outBufH[0], d->bes[0].outH);
    sBTRect w = BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                                PROC_WINDOW_DOMAIN_SCL0, d->bes[0].scalerCrop, m, still);
    w.x += dx;
    w.y += dy;
    w = Common(w, valid);
    if (b.gdcValidSet != 0 && videoTileGdc) {
      const sBTRect g = {b.gdcValid.x + dx, b.gdcValid.y + dy, b.gdcValid.width, b.gdcValid.height};
      w = Common(w, g);
    }
    PutRect(geometry->outputWindow[0], ZoomRelative(w, d->bes[0], m));
  }
  if (d->bes[1].outEn != 0) {
    const sBesOutput& aux = d->bes[1];
    sBTRect w = BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                                PROC_WINDOW_DOMAIN_SCL1, aux.scalerCrop, m, still);
    w.x += CentringShift(d->params.outBufW[1], aux.outW);
    w.y += CentringShift(d->params.outBufH[1], aux.outH);
    w.width = std::min(w.width, aux.outW);
    w.height = std::min(w.height, aux.outH);
    if (d->params.auxCascadeEn == 1 && b.gdcValidSet != 0 && videoTileGdc) {
      w = Common(w, BackEnd::Mapped(channel, PROC_WINDOW_DOMAIN_SCL0, PROC_WINDOW_DOMAIN_SCL1,
                                    b.gdcValid, m, still));
    }
    PutRect(geometry->outputWindow[1], w);
  }
}

}  // namespace irisk
