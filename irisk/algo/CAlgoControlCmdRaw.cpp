// The raw half of a channel: defective-pixel and phase-detection correction, black level, the raw
// noise filter, highlight recovery, the front scaler and the phase-detection sensor. The commands
// that program the raw-processing driver at once need it, and are refused while the channel has
// none; the rest store values for the next frame's set-up.
#include <algorithm>
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPRawScaleDrv.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"

namespace irisk {

namespace {

/// The black-level figures of one colour channel, for a level of `bits` bits widened to 16.
struct sBlackLevel {
  uint32_t level0;  // black0 widened to 16 bits, before the 16-bit store
  uint32_t level1;
  uint32_t norm;  // 2^32 / the 16-bit range, 0 for an empty range
  uint32_t gain;  // gain x norm, wrapping
};

sBlackLevel BlackLevelOf(const sAlgoControlBLCCmd& c) {
  const uint32_t shift = 16u - c.bits;
  const uint32_t black0 = c.black0 << shift;
  const uint32_t white16 = (c.white << shift) | (c.white >> (c.bits - shift));
  const uint32_t range = white16 - black0 + 1;
  const uint32_t norm = range == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << 32) / range);
  return {black0, c.black1 << shift, norm, static_cast<uint32_t>(c.gain) * norm};
}

/// Gain and the two offsets of one colour channel on a raw scaler's black-level stage. The
/// offsets are the negated levels in 17-bit two's complement.
void ProgramBlackLevel(CISPGOCDrv* blc, const sAlgoControlBLCCmd& c, const sBlackLevel& level) {
  if (blc == nullptr) {
    return;
  }
  const auto colour = static_cast<eColorChannel>(c.colour);
  blc->GainSet(colour, static_cast<uint16_t>(level.gain >> 16));
  blc->OffsetsSet(colour, (0u - level.level0) & 0x1FFFF, (0u - level.level1) & 0x1FFFF);
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kRaw[] = {
    // Programs the PDC bypass of raw scaler 0 with the inverse of the switch.
    {kAlgoCmdDPCEnable, "CmdDPCEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.DPCEn = BlockOf<sAlgoControlByteCmd>(block).value;
       d.rawProcDrv->PDCBypass(d.DPCEn == 0, 0);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetRawProc, true},
    {kAlgoCmdDefectivePixelTableConfig, "CmdDPCTableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlDPCTableCmd>(block);
       const unsigned k = c.type == 3 ? 1 : 0;
       if (c.table != nullptr && c.size > 0 && d.dpcTable[k] != nullptr) {
         // A table larger than the channel's buffer is cut to it.
         const uint32_t size = std::min(c.size, kDpcTableBytes);
         std::memcpy(d.dpcTable[k], c.table, size);
         d.dpcTableSize[k] = size;
       } else {
         d.dpcTableSize[k] = 0;
       }
       d.dpcTableTag[k] = c.tag;
       return 0;
     },
     BlockSize<sAlgoControlDPCTableCmd>(), kTargetNone, true},
    // Also sets gain and offsets on the raw scalers' black-level sub-drivers.
    {kAlgoCmdBLCConfig, "CmdBLCConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBLCCmd>(block);
       // Bits outside 8..16 would shift by a negative or oversized count.
       if (c.colour >= 4 || c.bits < 8 || c.bits > 16) {
         return -1;
       }
       const sBlackLevel level = BlackLevelOf(c);
       d.params.blcLevel[0][c.colour] = static_cast<uint16_t>(level.level0);
       d.params.blcLevel[1][c.colour] = static_cast<uint16_t>(level.level1);
       d.params.blcGain[c.colour] = level.gain >> 12;
       ProgramBlackLevel(d.rawProcDrv->BLCGet(0), c, level);
       if (d.dualRsclActive != 0) {
         ProgramBlackLevel(d.rawProcDrv->BLCGet(1), c, level);
       }
       return 0;
     },
     BlockSize<sAlgoControlBLCCmd>(), kTargetRawProc, true},
    {kAlgoCmdZeroBiasSet, "CmdZeroBiasSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const uint16_t bias = BlockOf<sAlgoControlHalfPairCmd>(block).first;
       d.rawProcDrv->RawScaleGet(0)->ZeroBiasSet(bias);
       if (d.dualRsclActive != 0) {
         d.rawProcDrv->RawScaleGet(1)->ZeroBiasSet(bias);
       }
       d.params.zeroBias = bias;
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetRawProc, true},
    {kAlgoCmdOutputConfig, "CmdOutputConfig",
     [](CAlgoControl&, sAlgoControlChDescr&, void*) { return 0; }, 0, kTargetNone, false},
    {kAlgoCmdRNFEnable, "CmdRNFEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.rnfEn = BlockOf<sAlgoControlByteCmd>(block).value;
       d.rawProcDrv->RNFBypass(d.params.rnfEn == 0);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetRawProc, true},
    // RNF, MBNR and CCF optical centres on the driver; nothing is stored.
    {kAlgoCmdRNFOptCenterSet, "CmdRNFOptCenterSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       d.rawProcDrv->RNFOptCenterSet(c.first, c.second);
       d.rawProcDrv->MBNROptCenterSet(c.first, c.second);
       d.rawProcDrv->CCFOptCenterSet(c.first, c.second);
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetRawProc, true},
    {kAlgoCmdRNFRadiusScaleSet, "CmdRNFRadiusScaleSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const uint16_t scale = BlockOf<sAlgoControlHalfPairCmd>(block).first;
       d.params.rnfRadiusScale = static_cast<uint8_t>(scale);
       d.rawProcDrv->RNFRadiusScaleSet(scale);
       d.rawProcDrv->CCFRadiusScaleSet(scale);
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetRawProc, true},
    // The binning mode is the per-frame set-up's.
    {kAlgoCmdRNFBinningModeSet, "CmdRNFBinningModeSet",
     [](CAlgoControl&, sAlgoControlChDescr&, void*) { return 0; },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdRNFKnobGainAdaptationEnable, "CmdRNFKnobGainAdaptationEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.rnfKnobGainAdaptEn = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdRNFKnobGainAdaptationTableSet, "CmdRNFKnobGainAdaptationTableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlRNFKnobTableCmd>(block);
       d.params.rnfKnobGainCount = std::min<uint16_t>(c.count, kRnfKnobGains);
       std::memcpy(d.params.rnfKnobGains, c.gains, sizeof(c.gains));
       std::memcpy(d.params.rnfKnobValues, c.knobs, sizeof(c.knobs));
       return 0;
     },
     BlockSize<sAlgoControlRNFKnobTableCmd>(), kTargetNone, true},
    {kAlgoCmdRNFKnobGainAdaptationTableGet, "CmdRNFKnobGainAdaptationTableGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       auto& c = BlockOf<sAlgoControlRNFKnobTableCmd>(block);
       c.count = d.params.rnfKnobGainCount;
       std::memcpy(c.gains, d.params.rnfKnobGains, sizeof(c.gains));
       std::memcpy(c.knobs, d.params.rnfKnobValues, sizeof(c.knobs));
       return 0;
     },
     BlockSize<sAlgoControlRNFKnobTableCmd>(), kTargetNone, true},
    {kAlgoCmdRNFRadialGainsInit, "CmdRNFRadialGainsInit",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlPointerCmd>(block);
       if (c.pointer == nullptr) {
         return -1;
       }
       std::memcpy(d.params.rnfRadialGain, c.pointer, sizeof(d.params.rnfRadialGain));
       return 0;
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetNone, true},
    {kAlgoCmdRNFKnobSet, "CmdRNFKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.rnfKnobCmd = d.params.rnfKnob = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdRNFKnobGet, "CmdRNFKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlByteCmd>(block).value = d.params.rnfKnob;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdRNFStrengthSet, "CmdRNFStrengthSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdRNFStrengthSet(block); },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdRNFStrengthGet, "CmdRNFStrengthGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdRNFStrengthGet(block); },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdHREnable, "CmdHREnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
       if (c.index >= kAlgoControlUseCases) {
         return -1;
       }
       d.hrEn[c.index] = c.value;
       return 0;
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdFSCLCropSet, "CmdFSCLCropSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.fsclCrop = BlockOf<sAlgoControlRectCmd>(block).rect;
       return 0;
     },
     BlockSize<sAlgoControlRectCmd>(), kTargetNone, true},
    {kAlgoCmdFSCLOutputSizeSet, "CmdFSCLOutputSizeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlHalfPairCmd>(block);
       d.params.fsclOutputSize[0] = c.first;
       d.params.fsclOutputSize[1] = c.second;
       d.fscl = 1;
       return 0;
     },
     BlockSize<sAlgoControlHalfPairCmd>(), kTargetNone, true},
    {kAlgoCmdPDAFSensorSet, "CmdPDAFSensorSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       std::memcpy(d.params.pdafSensor, BlockOf<sAlgoControlPDAFSensorCmd>(block).sensor,
                   sizeof(d.params.pdafSensor));
       return 0;
     },
     BlockSize<sAlgoControlPDAFSensorCmd>(), kTargetNone, true},
    {kAlgoCmdPDCRawEnable, "CmdPDCRawEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       d.params.pdcRawEn[0] = c.first;
       d.params.pdcRawEn[1] = c.second;
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdFPCDataEnable, "CmdFPCDataEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       d.params.fpcDataEn[0] = c.first;
       d.params.fpcDataEn[1] = c.second;
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kRawCount = std::size(CAlgoControlCmds::kRaw);

int CAlgoControl::CmdRNFStrengthSet(void* block) {
  const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  if (c.index >= kAlgoControlUseCases) {
    return -1;
  }
  BlockDescriptor(block).rnfStrength[c.index] = c.value;
  return 0;
}

int CAlgoControl::CmdRNFStrengthGet(void* block) {
  auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  if (c.index >= kAlgoControlUseCases) {
    return -1;
  }
  c.value = BlockDescriptor(block).rnfStrength[c.index];
  return 0;
}

// Senders.

int CAlgoControl::DPCEnable(uint64_t channel, bool enable, bool flag) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = flag, .value = enable};
  return CmdCall(kAlgoCmdDPCEnable, &c);
}

int CAlgoControl::DefectivePixelTableConfig(uint64_t channel, const void* table, uint32_t size,
                                            uint32_t type, uint32_t tag) {
  sAlgoControlDPCTableCmd c = {
      .channel = channel, .flag = 1, .table = table, .size = size, .type = type, .tag = tag};
  return CmdCall(kAlgoCmdDefectivePixelTableConfig, &c);
}

int CAlgoControl::BLCConfig(uint64_t channel, uint32_t colour, uint16_t gain, uint32_t black0,
                            uint32_t black1, uint32_t level3, uint32_t white, uint16_t bits) {
  sAlgoControlBLCCmd c = {.channel = channel,
                          .flag = 1,
                          .colour = colour,
                          .gain = gain,
                          .black0 = black0,
                          .black1 = black1,
                          .level3 = level3,
                          .white = white,
                          .bits = bits};
  return CmdCall(kAlgoCmdBLCConfig, &c);
}

int CAlgoControl::RNFEnable(uint64_t channel, bool enable, bool flag) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = flag, .value = enable};
  return CmdCall(kAlgoCmdRNFEnable, &c);
}

int CAlgoControl::RNFOptCenterSet(uint64_t channel, uint16_t x, uint16_t y) {
  sAlgoControlHalfPairCmd c = {.channel = channel, .flag = 1, .first = x, .second = y};
  return CmdCall(kAlgoCmdRNFOptCenterSet, &c);
}

int CAlgoControl::RNFRadiusScaleSet(uint64_t channel, uint16_t scale) {
  sAlgoControlHalfPairCmd c = {.channel = channel, .flag = 1, .first = scale};
  return CmdCall(kAlgoCmdRNFRadiusScaleSet, &c);
}

int CAlgoControl::RNFBinningModeSet(uint64_t channel, uint8_t h, uint8_t v) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = h, .second = v};
  return CmdCall(kAlgoCmdRNFBinningModeSet, &c);
}

int CAlgoControl::RNFKnobGainAdaptationEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdRNFKnobGainAdaptationEnable, &c);
}

int CAlgoControl::RNFKnobGainAdaptationTableSet(uint64_t channel, uint16_t count,
                                                const uint16_t* gains, const uint8_t* knobs) {
  sAlgoControlRNFKnobTableCmd c = {.channel = channel, .flag = 1};
  c.count = std::min<uint16_t>(count, kRnfKnobGains);
  if (gains != nullptr) {
    std::memcpy(c.gains, gains, sizeof(c.gains));
  }
  if (knobs != nullptr) {
    std::memcpy(c.knobs, knobs, sizeof(c.knobs));
  }
  return CmdCall(kAlgoCmdRNFKnobGainAdaptationTableSet, &c);
}

int CAlgoControl::RNFKnobGainAdaptationTableGet(uint64_t channel, uint16_t* count, uint16_t* gains,
                                                uint8_t* knobs) {
  sAlgoControlRNFKnobTableCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdRNFKnobGainAdaptationTableGet, &c);
  if (result == 0) {
    if (count != nullptr) {
      *count = c.count;
    }
    if (gains != nullptr) {
      std::memcpy(gains, c.gains, sizeof(c.gains));
    }
    if (knobs != nullptr) {
      std::memcpy(knobs, c.knobs, sizeof(c.knobs));
    }
  }
  return result;
}

int CAlgoControl::RNFRadialGainsInit(uint64_t channel, const uint16_t* gains) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = gains};
  return CmdCall(kAlgoCmdRNFRadialGainsInit, &c);
}

int CAlgoControl::RNFKnobSet(uint64_t channel, uint8_t knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = knob};
  return CmdCall(kAlgoCmdRNFKnobSet, &c);
}

int CAlgoControl::RNFKnobGet(uint64_t channel, uint8_t* knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdRNFKnobGet, &c);
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

int CAlgoControl::RNFStrengthSet(uint64_t channel, uint8_t strength, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase, .value = strength};
  return CmdCall(kAlgoCmdRNFStrengthSet, &c);
}

int CAlgoControl::RNFStrengthGet(uint64_t channel, uint8_t& strength, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase};
  const int result = CmdCall(kAlgoCmdRNFStrengthGet, &c);
  if (result == 0) {
    strength = c.value;
  }
  return result;
}

int CAlgoControl::HREnable(uint64_t channel, bool enable, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase, .value = enable};
  return CmdCall(kAlgoCmdHREnable, &c);
}

int CAlgoControl::FSCLCropSet(uint64_t channel, const sBTRect* crop) {
  sAlgoControlRectCmd c = {.channel = channel, .flag = 1};
  if (crop != nullptr) {
    c.rect = *crop;
  }
  return CmdCall(kAlgoCmdFSCLCropSet, &c);
}

int CAlgoControl::FSCLOutputSizeSet(uint64_t channel, uint16_t width, uint16_t height) {
  sAlgoControlHalfPairCmd c = {.channel = channel, .flag = 1, .first = width, .second = height};
  return CmdCall(kAlgoCmdFSCLOutputSizeSet, &c);
}

int CAlgoControl::PDAFSensorSet(uint64_t channel, const void* sensor) {
  sAlgoControlPDAFSensorCmd c = {.channel = channel, .flag = 1};
  if (sensor != nullptr) {
    std::memcpy(c.sensor, sensor, sizeof(c.sensor));
  }
  return CmdCall(kAlgoCmdPDAFSensorSet, &c);
}

int CAlgoControl::PDCRawEnable(uint64_t channel, bool a, bool b) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = a, .second = b};
  return CmdCall(kAlgoCmdPDCRawEnable, &c);
}

int CAlgoControl::FPCDataEnable(uint64_t channel, bool a, bool b) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = a, .second = b};
  return CmdCall(kAlgoCmdFPCDataEnable, &c);
}

}  // namespace irisk
