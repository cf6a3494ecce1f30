// The raw end of the pipeline for one frame: the two raw scalers' fixed-pattern noise reduction,
// crop and merge, black level and linearisation, and the FHS stage.
//
// Raw scaler 1 runs beside raw scaler 0 when the channel's second-raw-scaler switch is set; every
// call named for raw scaler 0 then goes to raw scaler 1 as well. When the frame's exposure gain is
// so high that channel 3's black-level gain passes the gain register's 16 bits, the gain moves
// into the linearisation stage instead, with the black offsets ahead of it; that stage then stays
// in force for the frame, since the black level would otherwise not be removed at all.
#include <algorithm>
#include <cstring>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/raw_black_level.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPRawProcDrv.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

// The host's raw and phase-detection section, by the header word that holds its offset.
constexpr unsigned kRawSection = HostMetaSectionOfWord(12);
constexpr size_t kRawAdjustmentOffset = 80;     // 16-bit black-level adjustment
constexpr size_t kRawBlackOverrideOffset = 62;  // ours: the byte that overrides the black level
constexpr auto kAllChannels = static_cast<eColorChannel>(4);
constexpr uint32_t kRawScalerConfigDual = 50;
constexpr uint32_t kRawScalerConfigSingle = 13;

}  // namespace

unsigned CAlgoControlWexa::RawScalerCount(uint64_t channel) const {
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  return w != nullptr && w->secondRawScaler != 0 ? 2 : 1;
}

CISPGOCDrv* CAlgoControlWexa::RawBlackLevel(uint64_t channel, unsigned scaler) const {
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr || scaler >= kWexaRawScalers) {
    return nullptr;
  }
  if (w->blc[scaler] != nullptr) {
    return w->blc[scaler];
  }
  return w->rscl[scaler] != nullptr ? w->rscl[scaler]->BLCGet() : nullptr;
}

int CAlgoControlWexa::FPNRSetup(uint64_t channel, sEntry*) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr) {
    return -1;
  }
  for (unsigned i = 0; i < RawScalerCount(channel); ++i) {
    if (w->rscl[i] != nullptr) {
      w->rscl[i]->FPNRBypass(true);
    }
  }
  return 0;
}

void CAlgoControlWexa::ImageSizeSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* output,
                                      const sFrameExtraInfo* extra) {
  // The dual re-scaler switch alone does not split the frame here: without the second-raw-scaler
  // switch the crop and merge stay off and raw scaler 0 reads every column, so its black level
  // and source size must span the whole input rather than a half and the overlap.
  sAlgoControlChDescr* d = DescriptorGet(channel);
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d != nullptr && w != nullptr && w->secondRawScaler == 0) {
    d->dualRsclActive = 0;
  }
  CAlgoControl::ImageSizeSetup(channel, input, output, extra);
}

int CAlgoControlWexa::RsclCropMergeSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  sWexaRawState& raw = w->stats.raw;
  const sMetaData* m = Frame().meta;
  CISPRawProcDrv* rawProc = d->rawProcDrv;
  const sSize16 source = d->size.inputFrameSize;
  const sSize16 output = d->size.rsclSrcSize;
  if (w->secondRawScaler != 0) {
    sDualRsclCropConfigInfo crop = {source.width, source.height, {}};
    crop.crop[0] = {0, 0, output.width, output.height};
    crop.crop[1] = {static_cast<uint32_t>(std::max(source.width / 2 - 64, 0)), 0, output.width,
                    output.height};
    const bool half = raw.halfWidth != 0;
    const uint32_t width = half ? output.width / 2u : output.width;
    const uint32_t split = half ? d->size.rsclHalfSize.width / 2u : d->size.rsclHalfSize.width;
    const uint32_t overlap = half ? 32 : 64;
    sDualRsclMergeConfigInfo merge = {};
    merge.secondPair[0] = merge.secondPair[1] = {width, output.height};
    merge.firstPair[0] = {0, split};
    merge.firstPair[1] = {overlap, split + overlap};
    if (rawProc != nullptr) {
      if (m != nullptr && m->raw.cropOff != 0) {
        rawProc->DualRsclCropConfig(0, nullptr);
      } else {
        rawProc->DualRsclCropConfig(1, &crop);
      }
      rawProc->DualRsclMergeConfig(true, &merge);
    }
    for (unsigned i = 0; i < 2; ++i) {
      raw.mergeCrop[i] = {crop.crop[i].x, crop.crop[i].y, crop.crop[i].width, crop.crop[i].height};
    }
    raw.rawScalerConfig = kRawScalerConfigDual;
    return 0;
  }
  if (rawProc != nullptr) {
    rawProc->DualRsclCropConfig(0, nullptr);
    rawProc->DualRsclMergeConfig(false, nullptr);
  }
  raw.mergeCrop[0] = {0, 0, output.width, output.height};
  raw.mergeCrop[1] = m != nullptr && m->raw.pathWord == 1 ? raw.mergeCrop[0] : sCIspRect{};
  raw.rawScalerConfig = kRawScalerConfigSingle;
  return 0;
}

int CAlgoControlWexa::BLCSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  const sWexaFrame& f = Frame();
  const sMetaData* m = f.meta;
  if (m == nullptr) {
    return 0;  // nothing to take the black level from
  }
  sWexaRawState& raw = w->stats.raw;
  // The adjustment: the host's with a host-driven input, else the tuning's at the frame's gain.
  int16_t adjustment = 0;
  if (m->frameKind == kMetaFrameKindReprocess) {
    static_cast<void>(
        f.hostMetaSections.Read(kRawSection, kRawAdjustmentOffset, &adjustment, sizeof adjustment));
  } else if (f.tuning != nullptr) {
    adjustment = f.tuning->BLCOffsetAdjustmentGet(m);
  }
  raw.blcAdjustment = adjustment;

  // 2.-4. Pedestals and targets of the channel, the frame's black levels, and the gains.
  sRawBlackLevelInput in = {};
  const uint32_t* black =
      m->raw.sifrWord == 1 ? m->rawBlackSifr.black : m->statsGen12.perChannelBlackLevel;
  for (unsigned c = 0; c < kRawBayerChannels; ++c) {
    in.black[c] = static_cast<int32_t>(black[c]);
    in.pedestal[c] = d->params.blcLevel[0][c];
    in.target[c] = d->params.blcLevel[1][c];
  }
  in.adjustment = adjustment;
  in.extraGainOn = m->raw.extraGainOn != 0;
  in.extraGain = m->raw.extraGain;
  uint8_t override = 0;
  in.blackOverride = f.hostMetaSections.Read(kRawSection, kRawBlackOverrideOffset, &override,
                                             sizeof override) == eHostMetaAccess::kDone &&
                     override != 0;
  in.black16 = m->blackLevel16;
  const sRawBlackLevelPlan plan = RawBlackLevelPlan(in);

  const unsigned scalers = RawScalerCount(channel);
  for (unsigned i = 0; i < scalers; ++i) {
    if (CISPGOCDrv* blc = RawBlackLevel(channel, i)) {
      for (unsigned c = 0; c < kRawBayerChannels; ++c) {
        blc->GainSet(static_cast<eColorChannel>(c), plan.gainSet[c]);
      }
    }
  }
  // A path without raw scaler 1 takes it out; then the enables.
  if (m->raw.pathWord == 1) {
    if (CISPGOCDrv* blc = RawBlackLevel(channel, 1)) {
      blc->Enable(false);
    }
    if (w->rscl[1] != nullptr) {
      w->rscl[1]->SLINBypass(true);
    }
  }
  for (unsigned i = 0; i < scalers; ++i) {
    if (CISPGOCDrv* blc = RawBlackLevel(channel, i)) {
      blc->Enable(raw.blcEnable != 0);
    }
  }
  // Past 16 bits, channel 3's gain goes into the linearisation table, the offsets before it.
  if (plan.overflow) {
    uint32_t table[kLinearisationEntries];
    RawGainLinearisationTable(plan.gain[3], table);
    for (unsigned i = 0; i < scalers; ++i) {
      CISPRawScaleDrvWexa* rscl = w->rscl[i];
      CISPGOCDrv* blc = RawBlackLevel(channel, i);
      if (rscl != nullptr) {
        rscl->SLinMemAccess(kAllChannels, table, 0, kLinearisationEntries, true);
        rscl->SLINBypass(false);
      }
      for (unsigned c = 0; c < kRawBayerChannels; ++c) {
        const auto channelId = static_cast<eColorChannel>(c);
        if (blc != nullptr) {
          blc->OffsetsSet(channelId, 0, NegatedOffset17(plan.target[c]));
        }
        if (rscl != nullptr) {
          rscl->SLinOffsetInSet(channelId, static_cast<int32_t>(NegatedOffset17(plan.offset)));
        }
      }
    }
    return 0;
  }
  for (unsigned i = 0; i < scalers; ++i) {
    if (CISPGOCDrv* blc = RawBlackLevel(channel, i)) {
      for (unsigned c = 0; c < kRawBayerChannels; ++c) {
        blc->OffsetsSet(static_cast<eColorChannel>(c), NegatedOffset17(plan.offset),
                        NegatedOffset17(plan.target[c]));
      }
    }
    if (w->rscl[i] != nullptr) {
      w->rscl[i]->SLINBypass(true);
    }
  }
  // Without an overflow, the frame's linearisation mode decides the stage.
  const bool builtIn = m->raw.linearisationMode >= 16;
  for (unsigned i = 0; i < scalers; ++i) {
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    if (builtIn) {
      uint32_t table[kLinearisationEntries];
      std::memcpy(table, BuiltInLinearisationTable(), sizeof table);
      rscl->SLinMemAccess(kAllChannels, table, 0, kLinearisationEntries, true);
      rscl->SLINBypass(false);
      for (unsigned c = 0; c < kRawBayerChannels; ++c) {
        rscl->SLinOffsetInSet(static_cast<eColorChannel>(c), 0);
      }
    } else {
      rscl->SLINBypass(true);
    }
  }
  return 0;
}

int CAlgoControlWexa::FHSSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr) {
    return -1;
  }
  CISPRawProcDrv* rawProc = d->rawProcDrv;
  if (rawProc == nullptr) {
    return 0;
  }
  const uint16_t width = d->size.rsclSrcSize.width;
  for (uint32_t i = 0; i < 2; ++i) {
    if (w->stats.raw.halfWidth != 0) {
      rawProc->FHSConfig(width, static_cast<uint16_t>(width / 2), i);
    } else {
      rawProc->FHSBypass(true, i);
    }
  }
  return 0;
}

}  // namespace irisk
