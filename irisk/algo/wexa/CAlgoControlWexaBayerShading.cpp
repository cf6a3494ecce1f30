// The lens-shading correction of the raw path and the white-balance gains of a frame, on the
// raw-processing driver's "LSC" and "WBG" sub-drivers.
//
// The lens-shading buffer is the shading filter's record (`sLSCOutput`). The raw path takes its
// adjusted table, the one made with the frame's modulation and adaptive correction, through that
// table's configuration record: cell values (a cell spans value + 1 pixels), grid offsets,
// spacings, the table's address and its line pitch.
//
// The table's input reads the table whole, line after line: the record's table size is the
// length of one line, its rows give two lines each, and the area it lies in is 0x9000 bytes.
//
// The table always holds its quads in the red-first order, and the stage picks each pixel's gain
// by the Bayer phase it is told. That phase is the sensor's own, from the frame's format word as
// the statistics path takes it; the record's first word is only its enable, 1 for every table,
// which would tell the stage "red first" whatever the sensor.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/drivers/frontend/CLSCDrvWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_output.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {

namespace {

constexpr uint32_t kLscTableBytes = 0x9000;
constexpr uint16_t kLSFullStrength = 256;  // the whole calibrated fall-off
// The host's manual-control types that these set-ups read: the white-balance source, and the
// source while the flash switch is set.
constexpr unsigned kManualWb = 0;
constexpr unsigned kManualWbFlash = 5;
// The block's channels in the order they are programmed.
constexpr unsigned kWbgOrder[4] = {1, 2, 0, 3};

// The configuration record of the table that the raw path applies, or null when the buffer
// does not hold a whole record.
const uLensShadingConfiguration* GridOf(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size() < sizeof(sLSCOutput)) {
    return nullptr;
  }
  return &buffer->Data<const sLSCOutput>()->meta.adjustedConfig;
}

// The spacings: the 16-bit words at bytes 12 and 14 of the record.
uint16_t SpacingOf(const uLensShadingConfiguration& grid, unsigned axis) {
  return static_cast<uint16_t>(grid.reserved >> (16 * axis));
}

constexpr unsigned kFlashPreflashFrames = 9;  // the pre-flash weight stops growing here
constexpr float kManualCctHeadroom = 1.1f;

}  // namespace

bool CAlgoControlWexa::LscStillTable(uint64_t channel, const sWexaBayerInputs& in,
                                     const sLSCOutput& shading, uLensShadingConfiguration* grid) {
  sAlgoControlChDescr& d = *DescriptorGet(channel);
  sWexaBayerState& b = WexaChannelGet(channel)->bayer;
  const sMetaData& m = *Frame().meta;
  const sCIspCmdOrvakChLSCConfigure* config = d.params.lsFullImageCfg;
  if (config == nullptr || d.params.lsCroppedValid == 0 || d.lensShading == nullptr ||
      d.adaptiveLS == nullptr || lscTablePool_ == nullptr) {
    return false;
  }
  vrm::CBuffer*& table = made_[channel].lscTables[in.bypassColour ? 1 : 0];
  if (table == nullptr) {
    table = lscTablePool_->Get(vrm::kNoWait);
    if (table == nullptr) {
      return false;
    }
  }
  static_assert(sizeof(d.params.lsCropped) == sizeof(sLSParamsCropped));
  sLSParamsCropped crop;
  std::memcpy(&crop, d.params.lsCropped, sizeof crop);
  CLensShadingQuil& calculator = *d.lensShading;
  sLensShadingProfile& profile = lscProfile_;
  const bool half = b.halfAls != 0;
  // The shading filter's adaptive state: its manual-CCT switch also gives the profile headroom.
  const sLSCStateSnapshot& state = shading.snapshot;
  const bool manualCct = state.alsEnabled != 0;
  calculator.GenerateLSParamFESCroppedImage(config, &crop, half);
  if (m.flashFrame != 0) {
    // A flash still blends the flash shading by the flash's share of the light; the pre-flash
    // frames before it set how much of the calibrated fall-off is kept.
    const float headroom = manualCct && !in.flashSwitch ? kManualCctHeadroom : 1.0f;
    const uint16_t count = m.flash.frameCount;
    const uint16_t preflash =
        count > 1
            ? static_cast<uint16_t>((std::min<uint16_t>(count, kFlashPreflashFrames) - 1) * 32)
            : 0;
    const sCIspCmdOrvakChFlashLSCConfigure* flash =
        d.params.flashLsCfgValid != 0 ? d.params.flashLsCfg : nullptr;
    calculator.GenerateLSProfile_flash(config, flash, &crop, half, headroom, preflash, true,
                                       LscFlashRatio(m.ae.flashTileGain), true, &profile);
  } else {
    calculator.GenerateLSProfile(config, &crop, half, manualCct ? kManualCctHeadroom : 1.0f,
                                 kLSFullStrength, true, &profile);
  }
  CAdaptiveLS2& adaptive = *d.adaptiveLS;
  adaptive.SetParamsCroppedImage(&crop, &profile);
  adaptive.SetALSManualCCT(state.alsEnabled, state.cct);
  if (state.als2.method == kALSMethodProfileSet) {
    adaptive.ApplyALS2(0, 0, state.als2.profile[0], &profile, nullptr, nullptr, nullptr, nullptr,
                       true, d.params.lsModeIs1 != 0);
  } else {
    adaptive.UpdateALS(state.cct, &profile);
  }
  calculator.NormalizeAdjustedProfile(&profile, in.bypassColour || state.splitting != 0,
                                      eLSNormSelect{state.normSelect}, half, nullptr, nullptr);
  *grid = {};
  grid->tableAddress = reinterpret_cast<uintptr_t>(table->Data());
  calculator.GetLSParamsFromProfile(&profile, grid);
  table->WriteBack();
  b.lscTable = table;
  b.lscTableOffset = 0;
  return true;
}

int CAlgoControlWexa::LSCSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPLSCDrv* lsc = w->lsc;
  if (lsc == nullptr) {
    return SetupAbsent(channel, "LSCSetup");
  }
  sWexaBayerState& b = w->bayer;
  sMetaData& m = *Frame().meta;
  b.lscApplied = 0;
  // A re-processing pass would take the table that its metadata stores; this system's frame
  // record stores none, so such a pass goes without shading. Other passes take the shading
  // filter's buffer.
  vrm::CBuffer* buffer = in.flowKind == kAlgoControlFlowOwnParameters ? nullptr : Frame().buffer4;
  const uLensShadingConfiguration* grid = GridOf(buffer);
  const bool enable = grid != nullptr && b.lscSwitch != 0;
  if (grid == nullptr) {
    lsc->Enable(false);
    w->dma[bayer_dma::kLscTable] = 0;
    b.lscTable = nullptr;
    b.lscTableHandle = 0;
    b.lscTableSize = 0;
    b.lscTableLines = 0;
    b.lscTableRoom = 0;
    b.lscTableOffset = 0;
    return 0;
  }
  lsc->Enable(enable);
  b.lscApplied = enable ? 1 : 0;
  // The block reads its gains by DMA: a block switched on without its table's input would shade
  // the frame with whatever the input last held.
  w->dma[bayer_dma::kLscTable] = b.lscApplied;

  // A still makes its own profile and table from the host's calibration, with the shading filter's
  // adaptive state; without the calibration and crop it takes the filter's table like any other
  // pass. Its gain words are the channel's.
  uLensShadingConfiguration still;
  bool own = false;
  if (in.flowKind == kAlgoControlFlowStill) {
    own = LscStillTable(channel, in, *buffer->Data<const sLSCOutput>(), &still);
    if (own) {
      grid = &still;
    }
    m.calValue[0] = b.lscGain;
    m.calValue[1] = in.hr ? 8192 : b.lscGain;
  }

  // The grid of the table, placed at the frame's crop (the raw crop and, but for stills, the
  // input window's offset).
  uint32_t x = m.algo.rawCrop.x + grid->gridOffsetX;
  uint32_t y = m.algo.rawCrop.y + grid->gridOffsetY;
  if (in.flowKind != kAlgoControlFlowStill) {
    x += m.algo.inputRect.x;
    y += m.algo.inputRect.y;
  }
  const sLscGrid g = LscCellGrid(grid->stepXMinus1, grid->stepYMinus1, x, y);
  const uint16_t spacingX = SpacingOf(*grid, 0);
  const uint16_t spacingY = SpacingOf(*grid, 1);
  lsc->GridIntervalSet(g.intervalX, g.intervalY);
  lsc->GridOffsetSet(g.offsetX, g.offsetY);
  lsc->GridSpacingSet(spacingX, spacingY);
  lsc->ConfigFirstPix(eFEFirstPixelType{in.firstPixel});
  if (!own) {
    b.lscTable = buffer;
    b.lscTableOffset = static_cast<uint32_t>(offsetof(sLSCOutput, meta.adjustedTable));
  }
  // The table's address is the handle.
  b.lscTableHandle = static_cast<uint32_t>(grid->tableAddress);
  b.lscTableSize = grid->tablePitch;
  b.lscTableLines = 2 * uint32_t{grid->tableRows};
  b.lscTableRoom = kLscTableBytes;
  uint16_t dma[4] = {};
  GetLSCDMASetting(g.intervalX, g.intervalY, spacingX, spacingY, g.offsetX, g.offsetY, 0, 0,
                   static_cast<uint16_t>(in.frameSize[0]), static_cast<uint16_t>(in.frameSize[1]),
                   &dma[0], &dma[1], &dma[2], &dma[3]);
  std::copy(dma, dma + 4, b.lscDmaSetting);
  return 0;
}

int CAlgoControlWexa::WBGSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  sWexaBayerInputs in;
  if (d == nullptr || w == nullptr || !BayerInputsGet(Frame(), *d, *w, &in)) {
    return -1;
  }
  CISPGOCDrv* wbg = w->wbg;
  if (wbg == nullptr) {
    return SetupAbsent(channel, "WBGSetup");
  }
  sWexaBayerState& b = w->bayer;
  const sMetaData& m = *Frame().meta;
  if (in.bypassColour) {
    for (unsigned c : kWbgOrder) {
      wbg->OffsetsSet(eColorChannel{c}, 0, 8448);
      wbg->ClipsSet(eColorChannel{c}, 0x1DF00, 0xFFFF);
      wbg->GainSet(eColorChannel{c}, 4096);
    }
    return 0;
  }
  for (unsigned c : kWbgOrder) {
    wbg->OffsetsSet(eColorChannel{c}, 0, 0);
    wbg->ClipsSet(eColorChannel{c}, 0x1DF00, 57087);
  }
  const sAlgoControlManual& manual = d->params.paramManual;
  const uint32_t mode = manual.mode[in.flashSwitch ? kManualWbFlash : kManualWb];
  uint16_t gains[4];
  if (mode == 2) {
    std::copy(manual.wbGain[in.flashSwitch ? 1 : 0], manual.wbGain[in.flashSwitch ? 1 : 0] + 4,
              gains);
  } else if (mode == 0) {
    // The alternative gains of a still that asks for them, or of a mode-2 multi-pass capture.
    const bool alternative =
        m.algoControl.stillAlternate != 0 || (d->mpOnGoing != 0 && d->mpMode == 2);
    const uint16_t* source = alternative ? m.ae.wbCalGain[1] : m.wbGain;
    std::copy(source, source + 4, gains);
  } else {
    std::copy(b.lastWb, b.lastWb + 4, gains);
  }
  if (mode == 0 || mode == 2) {
    std::copy(gains, gains + 4, b.lastWb);
  }
  // The second lens-shading gain word; a still's was just written by LSCSetup.
  const sWbgProgram p = WbgGainsCompute(gains, m.calValue[1]);
  for (unsigned c : kWbgOrder) {
    wbg->GainSet(eColorChannel{c}, p.gain[c]);
  }
  for (unsigned c : kWbgOrder) {
    wbg->GainShiftSet(eColorChannel{c}, p.shift);
  }
  return 0;
}

}  // namespace irisk
