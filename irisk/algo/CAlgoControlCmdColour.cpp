// The colour-processing half of a channel: the gamma table, colour conversions, histogram and
// thumbnail statistics, local tone mapping, the square-root tone curve and the colour-processing
// output. Those that program the colour-processing driver at once need it and are refused while
// the channel has none; the others store values for the next frame.
#include <cstring>
#include <limits>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/engine/blocks/colour/CISPCLRProcDrvWexa.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"

namespace irisk {

namespace {

constexpr unsigned kFlowTypesOfCsc = 2;
constexpr unsigned kPostLtmLutEntries = 65;  // every fourth entry of a 257-entry curve

/// With SBS on, the raw block's post-LTM curve follows the gamma curve at every fourth node. Only
/// the entries that the caller's table holds are read; the rest stay 0.
void PostLtmLutFollow(sAlgoControlChDescr& d, const sAlgoControlGammaCmd& c) {
  if (d.SBS == 0 || d.rawProcDrv == nullptr) {
    return;
  }
  uint16_t values[kPostLtmLutEntries] = {};
  for (unsigned i = 0; i < kPostLtmLutEntries && i * 4 < c.count; ++i) {
    values[i] = c.table[i * 4];
  }
  d.rawProcDrv->PostLTMLutMemAccess(values, c.select != 0);
}

sBTRegion RegionOf(const sBTRect* rect) {
  if (rect == nullptr) {
    return {};
  }
  return {rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kColour[] = {
    // Goes to the driver's gamma memory (and the raw driver's LUT with SBS), and keeps a written
    // table.
    {kAlgoCmdGammaMemAccess, "CmdGammaMemAccess",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlGammaCmd>(block);
       if (uint32_t{c.start} + c.count > kCurveEntries || (c.count != 0 && c.table == nullptr)) {
         return -1;
       }
       d.clrProcDrv->GammaMemAccess(c.table, c.start, c.read, c.count, c.select != 0);
       PostLtmLutFollow(d, c);
       if (c.read == 0) {
         std::memcpy(&d.params.gammaTable[c.start], c.table, c.count * sizeof(uint16_t));
       }
       return 0;
     },
     BlockSize<sAlgoControlGammaCmd>(), kTargetClrProc, true},
    {kAlgoCmdCSCCoefficientsSet, "CmdCSCCoefficientsSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlCSCCoefficientsCmd>(block);
       if (c.flow >= kFlowTypesOfCsc || c.coefficients == nullptr) {
         return -1;
       }
       std::memcpy(d.params.cscCfg[c.flow].coefficients, c.coefficients,
                   sizeof(d.params.cscCfg[c.flow].coefficients));
       return 0;
     },
     BlockSize<sAlgoControlCSCCoefficientsCmd>(), kTargetNone, true},
    {kAlgoCmdCSCConfigSet, "CmdCSCConfigSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlCSCConfigCmd>(block);
       if (c.flow >= kFlowTypesOfCsc) {
         return -1;
       }
       std::memcpy(d.params.cscCfg[c.flow].settings, c.settings, sizeof(c.settings));
       return 0;
     },
     BlockSize<sAlgoControlCSCConfigCmd>(), kTargetNone, true},
    // Also switches and configures the thumbnail on the driver.
    {kAlgoCmdThumbnailConfigSet, "CmdThumbnailConfigSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const sCLRProcHITHThumbnailConfig& c = BlockOf<sAlgoControlThumbnailCmd>(block).config;
       if (c.index >= kThumbnails) {
         return -1;
       }
       // Compared as switches, so that a second "on" of another value counts nothing.
       const uint16_t enable = Flag(c.enable);
       uint16_t& stored = d.params.thumbEn[c.index];
       if (enable != stored) {
         d.params.thumbCount = static_cast<uint16_t>(d.params.thumbCount + (enable ? 1 : -1));
       }
       stored = enable;
       d.clrProcDrv->ThumbnailEnable(c.index, enable != 0);
       d.clrProcDrv->ThumbnailConfig(c.index, static_cast<eCLRProcHITHThumbnailGenSel>(c.generator),
                                     static_cast<eCLRProcHITHThumbnailInputSel>(c.input));
       return 0;
     },
     BlockSize<sAlgoControlThumbnailCmd>(), kTargetClrProc, true},
    {kAlgoCmdThumbnailDownsampleSet, "CmdThumbnailDownsampleSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       d.params.thumbDownsample[0] = c.first;
       d.params.thumbDownsample[1] = c.second;
       d.clrProcDrv->ThumbnailDownsampleFactorSet(c.first, c.second);
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetClrProc, true},
    {kAlgoCmdLocalHistConfigSet, "CmdLocalHistConfigSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlLocalHistCmd>(block);
       d.params.localHistSel = c.select;
       d.clrProcDrv->LocalHistogramConfig(static_cast<eCLRProcHITHLocalHistInputSel>(c.select));
       d.clrProcDrv->LocalHistogramBlockSizeSet(c.width, c.height);
       return 0;
     },
     BlockSize<sAlgoControlLocalHistCmd>(), kTargetClrProc, true},
    {kAlgoCmdLTMGridConfig, "CmdLTMGridConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlLTMGridCmd>(block);
       d.params.ltmGrid[0] = c.a;
       d.params.ltmGrid[1] = c.b;
       d.params.ltmGridSize[0] = c.c;
       d.params.ltmGridSize[1] = c.d;
       d.clrProcDrv->LTMGridConfig(c.a, c.b, c.c, c.d);
       return 0;
     },
     BlockSize<sAlgoControlLTMGridCmd>(), kTargetClrProc, true},
    {kAlgoCmdLTMRGBToneCurveEnable, "CmdLTMRGBToneCurveEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdLTMRGBToneCurveEnable(block);
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    // The driver's only; nothing is kept.
    {kAlgoCmdLTMCompGainConfig, "CmdLTMCompGainConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       d.clrProcDrv->LTMCompGainConfig(c.first, c.second);
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetClrProc, true},
    {kAlgoCmdLTMProcModeSet, "CmdLTMProcModeSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdLTMProcModeSet(block); },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdHITHBufferSizeGet, "CmdHITHBufferSizeGet",
     [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlWordResultCmd>(block).result = f.GetHITHStatSize(d.channel);
       return 0;
     },
     BlockSize<sAlgoControlWordResultCmd>(), kTargetNone, true},
    {kAlgoCmdHITHStatConfig, "CmdHITHStatConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHITHStatCmd>(block);
       d.params.thumbCount = 0;
       for (unsigned i = 0; i < kThumbnails; ++i) {
         d.params.thumbEn[i] = c.thumbEn[i];
         d.params.thumbCount = static_cast<uint16_t>(d.params.thumbCount + Flag(c.thumbEn[i]));
       }
       d.params.hithSwitchA = c.switchA;
       d.params.hithSwitchB = c.switchB;
       d.params.hithRegion = RegionOf(c.region);
       d.params.hithRegion2 = RegionOf(c.region2);
       d.params.thumbDownsample[0] = c.downsampleH;
       d.params.thumbDownsample[1] = c.downsampleV;
       d.params.localHistSel = c.localHistSelect;
       return 0;
     },
     BlockSize<sAlgoControlHITHStatCmd>(), kTargetNone, true},
    {kAlgoCmdSqrtToneCurveEnable, "CmdSqrtToneCurveEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.sqrtToneCurveEn = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdClrProcOutputFormatSet, "CmdClrProcOutputFormatSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdClrProcOutputFormatSet(block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdClrProcCropSet, "CmdClrProcCropSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdClrProcCropSet(block); },
     BlockSize<sAlgoControlRectCmd>(), kTargetNone, true},
    {kAlgoCmdClrProcOutputEnable, "CmdClrProcOutputEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdClrProcOutputEnable(block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdClrProcOutputZoomUpdate, "CmdClrProcOutputZoomUpdate",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdClrProcOutputZoomUpdate(block);
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdLTMMetaDataConfig, "CmdLTMMetaDataConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.ltmMetaDataEn = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kColourCount = std::size(CAlgoControlCmds::kColour);

int CAlgoControl::CmdLTMRGBToneCurveEnable(void* block) {
  BlockDescriptor(block).bUseLtmRgbGTC = BlockOf<sAlgoControlByteCmd>(block).value;
  return 0;
}

int CAlgoControl::CmdLTMProcModeSet(void* block) {
  const uint32_t mode = BlockOf<sAlgoControlWordCmd>(block).value;
  BlockDescriptor(block).params.ltmProcMode = mode;
  ltmModeLimit_ = mode == 3 || mode == 4 ? 1.0f : std::numeric_limits<float>::infinity();
  return 0;
}

int CAlgoControl::CmdClrProcOutputFormatSet(void* block) {
  const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.clrProcFormat = c.index;
  d.bCmp = c.value;
  return 0;
}

int CAlgoControl::CmdClrProcCropSet(void* block) {
  const auto& c = BlockOf<sAlgoControlRectCmd>(block);
  if (c.index >= kFlowTypesOfCsc) {
    return -1;
  }
  BlockDescriptor(block).params.clrProcCrop[c.index] = c.rect;
  return 0;
}

int CAlgoControl::CmdClrProcOutputEnable(void* block) {
  const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  if (c.value != 0) {
    // The frame intake turns the output on at frame `value`.
    d.yccEnValue = c.index;
    d.yccPendingValue = 1;
    d.yccEnRequest = 1;
  } else {
    d.YCCEn = 0;
    d.outputChanged = 1;
    d.yccEnRequest = 0;
  }
  return 0;
}

int CAlgoControl::CmdClrProcOutputZoomUpdate(void* block) {
  BlockDescriptor(block).params.clrZoomUpdate = BlockOf<sAlgoControlByteCmd>(block).value;
  return 0;
}

uint32_t CAlgoControl::GetHITHStatSize(uint64_t channel) {
  constexpr uint32_t kSections[3] = {9216, 6144, 4096};
  sAlgoControlChDescr& d = descriptors_[channel];
  uint32_t offset = 128;
  for (unsigned i = 0; i < 3; ++i) {
    offset = (offset + 63) & ~63u;
    d.params.hithSectionOffsets[i] = offset;
    if (i < 2) {
      d.params.hithSectionSizes[i] = kSections[i];
    }
    offset += kSections[i];
  }
  return offset;
}

// Senders.

int CAlgoControl::GammaMemAccess(uint64_t channel, uint16_t* table, uint16_t start, uint16_t read,
                                 uint16_t count, bool select, bool flag) {
  sAlgoControlGammaCmd c = {.channel = channel,
                            .flag = flag,
                            .table = table,
                            .start = start,
                            .read = read,
                            .count = count,
                            .select = select};
  return CmdCall(kAlgoCmdGammaMemAccess, &c);
}

int CAlgoControl::CSCCoefficientsSet(uint64_t channel, const int16_t* coefficients, uint32_t flow,
                                     bool flag) {
  sAlgoControlCSCCoefficientsCmd c = {
      .channel = channel, .flag = flag, .coefficients = coefficients, .flow = flow};
  return CmdCall(kAlgoCmdCSCCoefficientsSet, &c);
}

int CAlgoControl::CSCConfigSet(uint64_t channel, const void* settings, uint32_t flow, bool flag) {
  sAlgoControlCSCConfigCmd c = {.channel = channel, .flag = flag, .flow = flow};
  if (settings != nullptr) {
    std::memcpy(c.settings, settings, sizeof(c.settings));
  }
  return CmdCall(kAlgoCmdCSCConfigSet, &c);
}

int CAlgoControl::ThumbnailConfigSet(uint64_t channel, const sCLRProcHITHThumbnailConfig* config,
                                     bool flag) {
  if (config == nullptr) {
    return -1;
  }
  sAlgoControlThumbnailCmd c = {.channel = channel, .flag = flag, .config = *config};
  return CmdCall(kAlgoCmdThumbnailConfigSet, &c);
}

int CAlgoControl::LTMGridConfig(uint64_t channel, int32_t a, int32_t b, uint16_t c3, uint16_t d,
                                bool flag) {
  sAlgoControlLTMGridCmd c = {.channel = channel, .flag = flag, .a = a, .b = b, .c = c3, .d = d};
  return CmdCall(kAlgoCmdLTMGridConfig, &c);
}

int CAlgoControl::LTMRGBToneCurveEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdLTMRGBToneCurveEnable, &c);
}

int CAlgoControl::LTMCompGainConfig(uint64_t channel, uint16_t a, uint16_t b, bool flag) {
  sAlgoControlHalfPairCmd c = {.channel = channel, .flag = flag, .first = a, .second = b};
  return CmdCall(kAlgoCmdLTMCompGainConfig, &c);
}

int CAlgoControl::LTMProcModeSet(uint64_t channel, uint32_t mode) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = mode};
  return CmdCall(kAlgoCmdLTMProcModeSet, &c);
}

int CAlgoControl::HITHBufferSizeGet(uint64_t channel, uint32_t* size) {
  sAlgoControlWordResultCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdHITHBufferSizeGet, &c);
  if (result == 0 && size != nullptr) {
    *size = c.result;
  }
  return result;
}

int CAlgoControl::SqrtToneCurveEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdSqrtToneCurveEnable, &c);
}

int CAlgoControl::ClrProcOutputFormatSet(uint64_t channel, uint32_t format, bool compressed) {
  sAlgoControlIndexByteCmd c = {
      .channel = channel, .flag = 1, .index = format, .value = compressed};
  return CmdCall(kAlgoCmdClrProcOutputFormatSet, &c);
}

int CAlgoControl::ClrProcCropSet(uint64_t channel, const sBTRect* crop, uint32_t flow) {
  sAlgoControlRectCmd c = {.channel = channel, .flag = 1, .index = flow};
  if (crop != nullptr) {
    c.rect = *crop;
  }
  return CmdCall(kAlgoCmdClrProcCropSet, &c);
}

int CAlgoControl::ClrProcOutputEnable(uint64_t channel, bool enable, uint32_t value) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = value, .value = enable};
  return CmdCall(kAlgoCmdClrProcOutputEnable, &c);
}

int CAlgoControl::ClrProcOutputZoomUpdate(uint64_t channel, bool update) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = update};
  return CmdCall(kAlgoCmdClrProcOutputZoomUpdate, &c);
}

int CAlgoControl::LTMMetaDataConfig(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdLTMMetaDataConfig, &c);
}

}  // namespace irisk
