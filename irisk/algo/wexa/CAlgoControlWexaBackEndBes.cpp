// The back-end scaler of a frame: its two scalers and three logical outputs, the auxiliary
// pyramid, the warp configuration, the mesh or CPU-built distortion tables and the M3 warp
// buffers, the zoom factors and the chaining of the auxiliary scaler behind the main one; and the
// two passes of a frame processed in two vertical strips.
// The report of the outputs in the host metadata, and a replay's outputs read back from it, are
// in CAlgoControlWexaBackEndReport.cpp.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexaBackEnd.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using BackEnd = CAlgoControlWexaBackEnd;
using namespace wexa_dma;

// WarpWord is where these two bits are changed: it reads the block's word, sets or clears them and
// writes the other bits back as read.
constexpr uint32_t kWarpGdcBit = 1u << 2;
constexpr uint32_t kWarpBypassBit = 1u << 13;
// Limits just the pyramid made from the colour-processing crop; a wider crop is scaled down to
// this width with its height in proportion.
constexpr uint32_t kPyramidWidthLimit = 2560;

/// One frame's back-end set-up: the channel, its driver and what the frame decides once.
struct sBesFrame {
  // The references reach into the descriptor and the channel state, so what one helper writes
  // through d, ch or b is seen by the helpers after it and by later frames. b is ch.backEnd, not a
  // copy.
  CAlgoControlWexa& control;
  uint64_t channel;
  sAlgoControlChDescr& d;
  sAlgoControlWexaCh& ch;
  sWexaBackEndState& b;
  CISPBESProcDrvWexa& bes;
  const sMetaData* m;
  uint8_t kind;     // the extra info's flow kind
  bool gdc;         // the frame's tile GDC
  bool replay;      // YUV-replay mode
  bool replayKind;  // the frame kind is 5 or 6
  uint32_t W;
  uint32_t H;
  uint32_t sizeClass;
  // False until BESSetup has worked out the size class and the board case; the helpers must run
  // after that.
  bool tile;
  bool chaining;     // the auxiliary scaler reads scaler 0's output
  // Starts as output 0's scaler crop and keeps that value when MainOutput is skipped or returns
  // early.
  sBTRect mainCrop;  // the crop that the main output was programmed with
};

// Zero selects the horizontal chroma offset of the output's row, any other value the vertical one.
uint8_t FormatByte(const sAlgoControlChDescr& d, unsigned output, unsigned which) {
  return which == 0 ? d.params.chromaOffsetH[output] : d.params.chromaOffsetV[output];
}

// A replay derives the DMA format from the output format and ignores gdcTwenty. Otherwise the flag
// picks 20 or 18, and the callers base it on different things: MainOutput on whether the format is
// tiled, AuxOutput on the correction together with the chaining mode.
uint32_t DmaFormat(const sBesFrame& f, uint32_t format, bool gdcTwenty) {
  if (f.replay) {
    return static_cast<uint32_t>(wexa::OutputDmaFormat(format, true));
  }
  return gdcTwenty ? 20 : 18;
}

// Picks one of three states and records the matching code for kDestBesMain, so that the warp word
// and the code agree. A replay comes first and sets both bits whatever gdcOn says; the correction
// sets the GDC bit and clears the bypass bit; without it the two bits are the other way round.
void WarpWord(sBesFrame& f, bool gdcOn) {
  uint32_t word = f.bes.GetWarpConfig();
  if (f.replay) {
    word |= kWarpGdcBit | kWarpBypassBit;
    BackEnd::DestCodeSet(f.ch, kDestBesMain, 38);
  } else if (gdcOn) {
    word = (word | kWarpGdcBit) & ~kWarpBypassBit;
    BackEnd::DestCodeSet(f.ch, kDestBesMain, 28);
  } else {
    word = (word & ~kWarpGdcBit) | kWarpBypassBit;
    BackEnd::DestCodeSet(f.ch, kDestBesMain, 26);
  }
  f.bes.SetWarpConfig(word);
}

/// The main output on scaler 0.
void MainOutput(sBesFrame& f) {
  sAlgoControlChDescr& d = f.d;
  // A still takes its settings from row 2, other flows from row 0. Row 0 must be enabled to go on,
  // while a still is programmed whatever its enable flag says.
  const unsigned p = f.kind == kAlgoControlFlowStill ? 2 : 0;
  if (d.bes[p].outEn == 0 && f.kind != kAlgoControlFlowStill) {
    return;
  }
  const sBesOutput& row = d.bes[p];
  const uint32_t scaler = CAlgoControl::GetOuputScaler(static_cast<eBackEndOutput>(p));
  sBTRect crop = row.scalerCrop;
  uint32_t width = row.outW;
  uint32_t height = row.outH;
  // Without metadata both rectangles are empty and equal, so the frame counts as whole and a still
  // keeps its row's crop.
  const sBTRect sensorCrop = f.m != nullptr ? f.m->algo.frameCrop : sBTRect{};
  const sBTRect full = f.m != nullptr ? f.m->algo.inputRect : sBTRect{};
  const bool wholeFrame = sensorCrop.x == 0 && sensorCrop.y == 0 &&
                          sensorCrop.width == full.width && sensorCrop.height == full.height;
  if (f.kind != kAlgoControlFlowStill || wholeFrame) {
    if (f.replay) {
      // A replay crops exactly the output size from the origin, so the scaler runs one to one.
      crop = {0, 0, row.outW, row.outH};
    }
  } else {
    // For a still whose frame covers part of the input, just the area shared by the frame crop and
    // the row's crop is scaled. It is moved into the frame's own coordinates, and the output
    // shrinks in the same proportion, which keeps the scale factor.
    sBTRect common = {};
    CAlgoControl::FindCommonRect(sensorCrop, row.scalerCrop, &common);
    crop = {common.x - sensorCrop.x, common.y - sensorCrop.y, common.width, common.height};
    // The product is taken in 64 bits before the division, and the width is rounded down to a
    // multiple of 4. With a common width of 1500, outW 2000 and a row crop 4000 wide, 1500 * 2000
    // / 4000 = 750 becomes 748. The height is rounded down to an even number.
    width = static_cast<uint32_t>(base::DivideOrZero<uint64_t>(uint64_t{common.width} * row.outW,
                                                               row.scalerCrop.width)) &
            ~3u;
    height = static_cast<uint32_t>(base::DivideOrZero<uint64_t>(uint64_t{common.height} * row.outH,
                                                                row.scalerCrop.height)) &
             ~1u;
  }
  // Kept for OutputReport. The virtual crop below changes the scaler start but not this value.
  f.mainCrop = crop;
  f.bes.SetScalerCropStart(crop.x, crop.y, scaler);
  // The correction's metadata gets the crop and the adjusted output size, not the row's values,
  // which differ for a partial still.
  if (f.gdc && scaler == 0) {
    f.control.UpdateGDCMetaInfo(f.channel, f.m, crop, width, height);
  }
  const uint32_t format = row.outFormat;
  f.bes.SetOutputPictureSizeFormat(
      static_cast<uint16_t>(crop.width), static_cast<uint16_t>(crop.height),
      static_cast<uint16_t>(width), static_cast<uint16_t>(height), d.params.outExtraLines[p],
      format, FormatByte(d, p, 0), FormatByte(d, p, 1), static_cast<uint8_t>(scaler), true,
      f.b.outputOption, DmaFormat(f, format, wexa::FormatIsTiled(format)), f.tile && scaler == 0);
  // The virtual crop must come after the calls above: it replaces the crop start written for
  // scaler 0 and sets steps derived from its own size, while the output size stays as programmed.
  if (d.params.besVirtualCropEn != 0 && f.gdc && scaler == 0) {
    const sCIspRect& v = d.params.besVirtualCrop;
    f.bes.SetDDAStep(wexa::ScalerStep(v.width, width), wexa::ScalerStep(v.height, height), 0);
    f.bes.SetScalerCropStart(v.x, v.y, 0);
  }
  const bool tiled = wexa::FormatIsTiled(format);
  f.bes.SetBesProcTileConfig(static_cast<uint8_t>(scaler), tiled, tiled, f.b.tileByte[scaler]);
  WarpWord(f, f.gdc);
  if (f.gdc && !f.replay && d.YCCEn == 0) {
    // The colour-processing output follows the main output's format.
    static constexpr struct {
      uint32_t format;
      uint8_t code;
    } kClrFormats[] = {{1, 1}, {3, 25}, {4, 0}, {5, 19}};
    // A format missing from the table, such as 2, leaves clrProcFormat at its previous value;
    // format 3 gives 25.
    for (const auto& entry : kClrFormats) {
      if (entry.format == format) {
        d.clrProcFormat = entry.code;
      }
    }
  }
}

/// The auxiliary output on scaler 1.
void AuxOutput(sBesFrame& f) {
  sAlgoControlChDescr& d = f.d;
  const sBesOutput& row = d.bes[1];
  // Frame kinds 5 and 6 get no auxiliary output here, even when row 1 is enabled.
  if (row.outEn == 0 || f.replayKind) {
    return;
  }
  const sBTRect crop = f.replay ? sBTRect{0, 0, row.outW, row.outH} : row.scalerCrop;
  f.bes.SetScalerCropStart(crop.x, crop.y, 1);
  const uint32_t stepX = wexa::ScalerStep(crop.width, row.outW);
  const uint32_t stepY = wexa::ScalerStep(crop.height, row.outH);
  // The steps are compared with those stored in the channel state before they are overwritten, so
  // the flag passed on below is true just when the horizontal or vertical ratio differs from the
  // stored one.
  const bool changed = stepX != f.b.ddaStep[0] || stepY != f.b.ddaStep[1];
  f.b.ddaStep[0] = stepX;
  f.b.ddaStep[1] = stepY;
  const uint32_t chainingMode = d.params.auxCascadeEn;
  // On this scaler DMA format 20 depends on the correction and chaining mode 1 or 2, not on the
  // tiling of the output format. The last argument is false because the frame's tile flag is
  // applied to scaler 0.
  f.bes.SetOutputPictureSizeFormat(
      static_cast<uint16_t>(crop.width), static_cast<uint16_t>(crop.height),
      static_cast<uint16_t>(row.outW), static_cast<uint16_t>(row.outH), d.params.outExtraLines[1],
      row.outFormat, FormatByte(d, 1, 0), FormatByte(d, 1, 1), 1, changed, f.b.outputOption,
      DmaFormat(f, row.outFormat, f.gdc && (chainingMode == 1 || chainingMode == 2)), false);
  const bool tiled = wexa::FormatIsTiled(row.outFormat);
  f.bes.SetBesProcTileConfig(1, tiled, tiled, f.b.tileByte[1]);
}

/// With the correction on and no main output, scaler 0 passes the whole source.
void FullFrameScaler0(sBesFrame& f) {
  sAlgoControlChDescr& d = f.d;
  // MainOutput has already programmed scaler 0 when output 0 is on, and a replay does without the
  // correction's set-up.
  if (!f.gdc || f.replay || d.bes[0].outEn != 0) {
    return;
  }
  const uint32_t format = d.bes[0].outFormat;
  const bool tiled = wexa::FormatIsTiled(format);
  f.bes.SetScalerCropStart(0, 0, 0);
  // Input and output sizes are both the source size, so the picture passes unscaled. Format and
  // chroma offsets still come from row 0 although that output is off.
  f.bes.SetOutputPictureSizeFormat(static_cast<uint16_t>(f.W), static_cast<uint16_t>(f.H),
                                   static_cast<uint16_t>(f.W), static_cast<uint16_t>(f.H), 0,
                                   format, FormatByte(d, 0, 0), FormatByte(d, 0, 1), 0, true,
                                   f.b.outputOption, tiled ? 20 : 18, f.tile);
  f.bes.SetBesProcTileConfig(0, tiled, tiled, f.b.tileByte[0]);
  WarpWord(f, true);
  // MainOutput reports the correction's metadata from its own crop; on this path the whole source
  // takes the place of that crop.
  f.control.UpdateGDCMetaInfo(f.channel, f.m, {0, 0, f.W, f.H}, f.W, f.H);
}

/// When no output feeds the pyramid, scaler `c` makes it from a crop of its own.
/// The pyramid's source size, for the back-end scaler and for the video flow, which lays out the
/// levels in its pyramid buffers from it.
void PyramidSource(sBesFrame& f, uint32_t width, uint32_t height) {
  f.bes.SetAuxPyrProcSrcSize(width, height, width, height);
  // The flow's copy must hold the same size as the block was given above, because the levels are
  // laid out in the buffers from it. Width and height are narrowed to 16 bits here.
  sFlowBasePyramidConfig& pyramid = f.ch.pyramid;
  pyramid.sourceWidth = static_cast<uint16_t>(width);
  pyramid.sourceHeight = static_cast<uint16_t>(height);
  pyramid.chromaEnable = f.d.params.auxPyrFlag != 0 ? 1 : 0;
  pyramid.levelCount = f.d.params.auxPyrLevels;
}

// The last choice in Pyramid, taken when neither output 0 or 1 nor the colour processing can feed
// the levels. It takes the pyramid's own size from pyramidSize, and it may decide that there is no
// pyramid at all.
void PyramidFromScaler(sBesFrame& f) {
  sAlgoControlChDescr& d = f.d;
  const bool requested = f.m != nullptr && f.m->algo.pyramid != 0;
  const bool marked = f.m != nullptr && f.m->backEnd.captureMark != 0;
  if (!requested || marked) {
    f.bes.SetAuxPyrProcConfig(false, false, 0, true);
    // Clearing the descriptor's flag tells Pyramid, which tests it again after this call, to
    // switch the block off and to build the level table as disabled.
    d.auxPyrEn = 0;
    VRM_WARNING_AT(f.control.DbgLevel(), "disable pypramid for no BE output is enabled\n");
    return;
  }
  const bool forbid = f.m != nullptr && f.m->backEnd.pdeForbid != 0;
  // Scaler 1 is used when the PDE state asks for it and the metadata does not forbid it, otherwise
  // scaler 0. The source code recorded below must follow that choice: 63 for scaler 1, 47 for
  // scaler 0.
  const uint32_t c = !forbid && f.b.pde.fromBesScaler != 0 ? 1 : 0;
  const uint32_t pw = f.b.pyramidSize[0];
  const uint32_t ph = f.b.pyramidSize[1];
  PyramidSource(f, pw, ph);
  BackEnd::DestCodeSet(f.ch, kDestPyramidSource, c == 1 ? 63 : 47);
  sBTRect crop = {0, 0, f.W, f.H};
  uint32_t format = d.bes[0].outFormat;
  unsigned bytesOf = 0;
  if (d.bes[1].outEn != 0) {
    crop = d.bes[1].scalerCrop;
    format = d.bes[1].outFormat;
    bytesOf = 1;
  } else if (d.bes[0].outEn != 0) {
    crop = d.bes[0].scalerCrop;
  } else if (d.YCCEn != 0) {
    crop = d.params.clrProcCrop[0];
  }
  const bool tiled = wexa::FormatIsTiled(format);
  f.bes.SetScalerCropStart(crop.x, crop.y, c);
  // The scaler's output is the pyramid size passed to PyramidSource above; the two must match, or
  // the block would read a picture of another size than the scaler makes.
  f.bes.SetOutputPictureSizeFormat(static_cast<uint16_t>(crop.width),
                                   static_cast<uint16_t>(crop.height), static_cast<uint16_t>(pw),
                                   static_cast<uint16_t>(ph), 0, format, FormatByte(d, bytesOf, 0),
                                   FormatByte(d, bytesOf, 1), static_cast<uint8_t>(c), true,
                                   f.b.outputOption, f.gdc ? 20 : 18, f.tile && c == 0);
  f.bes.SetBesProcTileConfig(static_cast<uint8_t>(c), tiled, tiled, false);
  if (CFlowControl* flow = d.videoFlow) {
    flow->ConfigOutStreamSelect(2, 0, f.channel, false, false);
    flow->ConfigOutStreamSelect(0, 0, f.channel, false, false);
  }
}

/// The auxiliary pyramid and its level table.
void Pyramid(sBesFrame& f) {
  sAlgoControlChDescr& d = f.d;
  if (d.multiStepActive != 0 && d.msMode == 4) {
    // The video-HDR set-up programs the pyramid and its levels for its steps.
    if (d.auxPyrEn == 0) {
      // In this mode only the off state is written here; the level table and the kHdrOutput switch
      // are left as they are.
      f.bes.SetAuxPyrProcConfig(false, false, 0, true);
    }
    return;
  }
  f.bes.AuxPyrProcSBMEnable(false);
  f.bes.AuxPyrProcHDRMaskEnable(false);
  f.bes.AuxPyrProcInputConfig(false, false, 0);
  if (d.auxPyrEn != 0) {
    // Switched on before the source is chosen; PyramidFromScaler may still turn it off again.
    f.bes.SetAuxPyrProcConfig(true, true, d.params.auxPyrLevels, true);
    // The sources are tried in a fixed order: the auxiliary output, the main output, the
    // colour-processing crop, and last a scaler run for the pyramid alone. The recorded code names
    // the scaler that feeds it, 63 for scaler 1 and 47 for scaler 0.
    if (d.bes[1].outEn != 0) {
      const sBesOutput& row = d.bes[1];
      f.b.pyramidFormat = row.outFormat;
      f.b.pyramidDmaFormat = wexa::OutputDmaFormat(row.outFormat, f.replay);
      PyramidSource(f, row.outW, row.outH);
      BackEnd::DestCodeSet(f.ch, kDestPyramidSource, 63);
    } else if (d.bes[0].outEn != 0) {
      // The extra lines are programmed into output 0 as well, so they count as part of the
      // pyramid's source height.
      const uint32_t h = d.bes[0].outH + d.params.outExtraLines[0];
      PyramidSource(f, d.bes[0].outW, h);
      BackEnd::DestCodeSet(f.ch, kDestPyramidSource, 47);
    } else if (d.YCCEn != 0) {
      const sBTRect& clr = d.params.clrProcCrop[0];
      // Width goes down to a multiple of 4, then to the limit, and the height follows and is made
      // even. A crop of 4002x3001 gives w = 4000, then h = 3001 * 2560 / 4000 = 1920 and w = 2560.
      uint32_t w = clr.width & ~3u;
      uint32_t h = clr.height;
      if (w > kPyramidWidthLimit) {
        h = static_cast<uint32_t>(uint64_t{h} * kPyramidWidthLimit / w);
        w = kPyramidWidthLimit;
      }
      h &= ~1u;
      // Scaler 1 is free on this path because the auxiliary output is off. It reads the crop as it
      // stands, while its output has the rounded and limited size.
      f.bes.SetScalerCropStart(clr.x, clr.y, 1);
      f.bes.SetOutputPictureSizeFormat(
          static_cast<uint16_t>(clr.width), static_cast<uint16_t>(clr.height),
          static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, d.bes[0].outFormat,
          FormatByte(d, 0, 0), FormatByte(d, 0, 1), 1, true, f.b.outputOption, 16, false);
      PyramidSource(f, w, h);
      BackEnd::DestCodeSet(f.ch, kDestPyramidSource, 63);
    } else {
      PyramidFromScaler(f);
    }
  }
  // Not an else of the test above, since PyramidFromScaler can clear the flag inside that branch.
  if (d.auxPyrEn == 0) {
    f.bes.SetAuxPyrProcConfig(false, false, 0, true);
  }
  // Comes last so that the table reflects the final state of auxPyrEn.
  BackEnd::PyramidLevels(f.ch, false, d.auxPyrEn != 0, d.params.auxPyrLevels,
                         f.b.pyramidCompression, false);
  f.ch.dma[kHdrOutput] = 0;
}

/// The warp settings of both passes: bypassed without the correction or on a replay.
void WarpConfig(sBesFrame& f) {
  // The first pass has 0 as its eighth argument and the second pass 1. The second pass gets the
  // bypass values on all frames; the correction changes the first pass alone.
  if (!f.gdc || f.replay) {
    f.bes.SetupWarpConfig(0, 0, 0, 7, f.sizeClass, 0, 0, 0, 1, 0, 0, 0);
  } else {
    // The tile flag is set only when warpTilingOff is 0, so the value 2 always goes together with
    // the 3 further on.
    f.bes.SetupWarpConfig(0, 0, 0, f.tile ? 2 : 7, f.sizeClass, 0, 0, 0, 0, 0,
                          f.b.warpTilingOff == 0 ? 3 : 1, 1);
  }
  f.bes.SetupWarpConfig(0, 0, 0, 7, f.sizeClass, 0, 0, 1, 1, 0, 0, 0);
}

/// The zoom factors, in 1/1024; returns the smaller of the front scaler's two ratios.
uint32_t ZoomReport(sBesFrame& f) {
  const sAlgoControlChDescr& d = f.d;
  sWexaBackEndState& b = f.b;
  const sMetaData* m = f.m;
  // Gives 1024 for a ratio of one: 2000 over 4000 is 2000 * 1024 / 4000 = 512. The 64-bit
  // parameters keep the product from overflowing.
  auto ratio = [](uint64_t a, uint64_t c) {
    return static_cast<uint32_t>(base::DivideOrZero<uint64_t>(a * 1024, c));
  };
  // A stage that is off, or whose metadata is absent, keeps 1024 and so does not alter the
  // products below.
  uint32_t gx = 1024, gy = 1024;
  if (d.fscl != 0 && m != nullptr) {
    // The front scaler's output size word: width in the low half, height in the high one.
    gx = ratio(m->algo.frontScalerOutputSize & 0xFFFF, m->backEnd.fesCropWidth);
    gy = ratio(m->algo.frontScalerOutputSize >> 16, m->backEnd.fesCropHeight);
  }
  const unsigned p = f.kind == kAlgoControlFlowStill ? 2 : 0;
  uint32_t ex = 1024, ey = 1024;
  if (d.bes[0].outEn != 0) {
    ex = ratio(b.mainZoomRef[0], b.requestedCrop[p].width);
    ey = ratio(b.mainZoomRef[1], b.requestedCrop[p].height);
  }
  const bool zoom = m != nullptr && m->backEnd.digitalZoom != 0;
  uint32_t ax = 1024, ay = 1024;
  if (d.bes[1].outEn != 0) {
    if (!zoom) {
      ax = ratio(b.auxZoomRef[0], b.requestedCrop[1].width);
      ay = ratio(b.auxZoomRef[1], b.requestedCrop[1].height);
    } else {
      // With digital zoom, the auxiliary reference is first scaled by the zoom size over the
      // requested size of output 0.
      const uint64_t rx = base::DivideOrZero<uint64_t>(
          uint64_t{b.auxZoomRef[0]} * m->backEnd.digitalZoomWidth, b.requestedOutput0[0]);
      const uint64_t ry = base::DivideOrZero<uint64_t>(
          uint64_t{b.auxZoomRef[1]} * m->backEnd.digitalZoomHeight, b.requestedOutput0[1]);
      // Both factors are in 1/1024, so the shift by 10 takes one scale out again: 512 and 2048
      // give 1024.
      ax = static_cast<uint32_t>((uint64_t{ratio(rx, b.requestedCrop[1].width)} * ex) >> 10);
      ay = static_cast<uint32_t>((uint64_t{ratio(ry, b.requestedCrop[1].height)} * ey) >> 10);
    }
  }
  // Must stay after the auxiliary factors. They multiply by ex and ey and already contain the
  // digital zoom size, so with this step first the zoom would enter them twice.
  if (zoom && d.bes[0].outEn != 0) {
    ex = static_cast<uint32_t>(base::DivideOrZero<uint64_t>(
        uint64_t{ex} * m->backEnd.digitalZoomWidth, m->backEnd.digitalZoomRefWidth));
    ey = static_cast<uint32_t>(base::DivideOrZero<uint64_t>(
        uint64_t{ey} * m->backEnd.digitalZoomHeight, m->backEnd.digitalZoomRefHeight));
  }
  if (f.kind != kAlgoControlFlowStill) {
    // Adding 512 rounds to the nearest: 1536 and 1023 give 1534.5, stored as 1535.
    auto zoomOf = [](uint64_t g, uint64_t e) { return (g * e + 512) >> 10; };
    // The smaller of the two axes is kept. A still leaves both stored zooms untouched, but the
    // front scaler's ratio is returned for it too.
    b.mainZoom = static_cast<uint16_t>(std::min(zoomOf(gx, ex), zoomOf(gy, ey)));
    b.auxZoom = static_cast<uint16_t>(std::min(zoomOf(gx, ax), zoomOf(gy, ay)));
  }
  return std::min(gx, gy);
}

/// The auxiliary scaler behind the main one.
void Chaining(sBesFrame& f) {
  const sAlgoControlChDescr& d = f.d;
  const uint32_t mode = d.params.auxCascadeEn;
  // Mode 1 chains with or without the correction, mode 2 only with it, and other modes leave the
  // scalers separate.
  const bool on = mode == 1 || (mode == 2 && f.gdc);
  const uint32_t separate = f.replay ? 27 : 26;
  if (!on) {
    BackEnd::DestCodeSet(f.ch, kDestScaler1Input, separate);
    return;
  }
  // In a multi-pass frame only the last pass chains. With a count of 3 that is passId 2; the
  // earlier passes record the separate input. A mode outside the table counts as one pass.
  const uint32_t passes = d.mpMode < kMultiPassModes ? kMultiPassCounts[d.mpMode] : 1;
  if (d.multiPassActive != 0 && d.passId + 1u != passes) {
    BackEnd::DestCodeSet(f.ch, kDestScaler1Input, separate);
    return;
  }
  BackEnd::DestCodeSet(f.ch, kDestScaler1Input, 47);
  // Scaler 1 now reads what scaler 0 writes, so its source size has to be output 0's size instead
  // of the back-end source's.
  f.bes.SetSrcSize(d.bes[0].outW, d.bes[0].outH, 1);
}

}  // namespace

// Fixes the frame's flags first, then programs outputs, pyramid, warp and mesh, and ends with the
// reports and the chaining. The order matters, as later helpers read what earlier ones left in the
// descriptor and the channel state. A missing descriptor or channel state returns -1; a missing
// back-end driver returns 0 with nothing programmed.
int CAlgoControlWexa::BESSetup(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr || d->besDrv == nullptr) {
    return d == nullptr || ch == nullptr ? -1 : 0;
  }
  const sWexaFrame& frame = Frame();
  const sMetaData* m = frame.meta;
  const uint32_t W = d->size.besSrcSize.width;
  const uint32_t H = d->size.besSrcSize.height;
  sBesFrame f = {*this,
                 channel,
                 *d,
                 *ch,
                 ch->backEnd,
                 *d->besDrv,
                 m,
                 frame.flowKind,
                 BackEnd::FrameGdc(*d, *ch),
                 d->bVIOReplay != 0,
                 m != nullptr && (m->frameKind == 5 || m->frameKind == 6),
                 W,
                 H,
                 wexa::WarpSizeClass(W),
                 false,
                 false,
                 d->bes[0].scalerCrop};
  sWexaBackEndState& b = ch->backEnd;

  // The size class and the tile flag.
  const uint32_t board = BoardIdentityGet().board;
  // On these boards channel 2 is tiled even when its size class is not 0.
  const bool boardTile = channel == 2 && (board == 7 || board == 8 || board == 16);
  b.sizeClass = static_cast<uint8_t>(f.sizeClass);
  b.wide = f.sizeClass == 0 ? 1 : 0;
  // Tiling needs the correction, either a source of size class 0 or the board case, and the tiling
  // switch not turned off.
  f.tile = f.gdc && (b.wide != 0 || boardTile) && b.warpTilingOff == 0;
  b.tileFlag = f.tile ? 1 : 0;
  // Cleared before MeshAndM3 runs, so that values from an earlier frame cannot count for this one.
  ch->dma[kM3Ready] = 0;
  b.m3Active = 0;
  b.gdcValidSet = 0;

  // Output 1 may wait for its decimation slot.
  if (d->decimationSwitch != 0 && m != nullptr && m->algo.processingMode == 4) {
    // Written to the descriptor before the outputs are programmed, because AuxOutput, Pyramid and
    // ZoomReport all test this flag. Without a decimation service the output is on for each such
    // frame.
    d->bes[1].outEn =
        CPipelineDecimationService::instance == nullptr || CAlgoControl::SlotReady(17, channel, *m)
            ? 1
            : 0;
  }

  // Both scalers on; a replayed frame takes its outputs from its first pass's report, and then
  // runs without the auxiliary scaler.
  f.bes.EnableScaler(true, 0);
  f.bes.EnableScaler(true, 1);
  // ReplayOutputs is called for frame kinds 5 and 6 alone, and has to precede MainOutput, which
  // reads the output rows. If it returns false, scaler 1 stays enabled.
  if (f.replayKind && BackEnd::ReplayOutputs(*this, *d)) {
    f.bes.EnableScaler(false, 1);
  }

  // A flow with its own parameters leaves the main output alone, so mainCrop is still output 0's
  // crop in the report.
  if (f.kind != kAlgoControlFlowOwnParameters) {
    MainOutput(f);
  }
  AuxOutput(f);
  FullFrameScaler0(f);
  Pyramid(f);
  WarpConfig(f);
  BackEnd::MeshAndM3(*this, channel, {f.gdc, f.replayKind, f.kind, f.sizeClass});
  // Has to run after the output decisions above and before OutputReport, which takes the returned
  // front scaler ratio.
  const uint32_t frontScalerZoom = ZoomReport(f);
  BackEnd::OutputReport(*this, channel, {f.kind, f.replayKind, f.mainCrop, frontScalerZoom});
  // This combination is only reported in the log; the set-up carries on unchanged.
  if (f.gdc && d->params.auxCascadeEn == 0 && d->bes[0].outEn == 0 && d->bes[1].outEn != 0) {
    VRM_WARNING("ch %d streaming with Aux only, chaining is off but GDC is enable\n",
                static_cast<int>(channel));
  }
  Chaining(f);
  return 0;
}

// stepId selects the strip: 1 is the left one, 2 the right one, and with any other value nothing
// is programmed. Each strip is widened by the overlap on input and output so that the two share
// columns at the seam.
int CAlgoControlWexa::StripGDCSetup(uint64_t channel, sEntry* /*entry*/) {
  const auto [d, ch] = BackEnd::Channel(*this, channel);
  if (d == nullptr || ch == nullptr || d->besDrv == nullptr) {
    return d == nullptr || ch == nullptr ? -1 : 0;
  }
  CISPBESProcDrvWexa& bes = *d->besDrv;
  sWexaBackEndState& b = ch->backEnd;
  const sWexaStripGeometry& s = b.strip;
  const bool still = d->stillFrame != 0;
  const unsigned p = still ? 2 : 0;
  const sBesOutput& row = d->bes[p];
  const uint16_t srcH = d->size.besSrcSize.height;
  // Both strips use the full source height and the row's output height; only the widths differ.
  // Tiling and extra lines are off.
  auto output = [&](uint32_t inWidth, uint32_t outWidth) {
    bes.SetOutputPictureSizeFormat(static_cast<uint16_t>(inWidth), srcH,
                                   static_cast<uint16_t>(outWidth), static_cast<uint16_t>(row.outH),
                                   0, row.outFormat, d->params.chromaOffsetH[p],
                                   d->params.chromaOffsetV[p], 0, true, b.outputOption,
                                   wexa::OutputDmaFormat(row.outFormat, false), false);
  };
  if (d->stepId == 1) {
    const uint32_t in = s.firstWidth + s.inputOverlap;
    bes.SetSrcSize(in, srcH, 0);
    output(in, s.firstOutputWidth + s.outputOverlap);
    b.currentM3 = 0;
  } else if (d->stepId == 2) {
    const uint32_t in = s.secondWidth + s.inputOverlap;
    // A still without a still flow falls back to the video flow.
    CFlowControl* flow = still && d->stillFlow != nullptr ? d->stillFlow : d->videoFlow;
    if (flow != nullptr) {
      // Works on a copy, so the stored input configuration keeps its full-frame values.
      sFlowBaseInputConfig input = ch->storedInput;
      // The right strip starts early by the overlap and ends at the source's edge. With a source
      // width of 4000, a second width of 2000 and an overlap of 64, x is 1936 and the input is
      // 2064 wide, which reaches column 3999.
      input.x = static_cast<uint16_t>(s.sourceWidth - s.secondWidth - s.inputOverlap);
      input.y = 0;
      input.width = static_cast<uint16_t>(in);
      input.height = static_cast<uint16_t>(s.sourceHeight);
      input.dmaFormat = 33;
      flow->UpdateInputConfig(&input, channel);
    }
    bes.SetSrcSize(in, srcH, 0);
    output(in, s.secondOutputWidth + s.outputOverlap);
    // The first step selects M3 index 0, this one index 1. The ready switch is raised in this step
    // alone, and only if the buffer for index 1 exists.
    b.currentM3 = 1;
    ch->dma[kM3Ready] = BackEnd::M3Buffer(*d, 1) != nullptr ? 1 : 0;
  }
  return 0;
}

}  // namespace irisk
