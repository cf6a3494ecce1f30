// Noise reduction, the temporal filter and sharpening: the dual raw-scaler switch, multi-band noise
// reduction per use case, the temporal filter and its averaging, the sharpening, noise,
// chroma-noise and local-contrast knobs, the LTM lock and the temporal filter's parameters. All
// store values for the next frame's set-up, but the chroma-noise knob, which goes to the channel's
// lux controller.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

namespace {

/// The component number of the LTM in the noise and colour numbering.
constexpr int32_t kComponentLtm = 28;

void Bit(uint8_t& bits, unsigned bit, bool on) {
  bits = static_cast<uint8_t>(on ? (bits | 1u << bit) : (bits & ~(1u << bit)));
}

int KnobSet(uint8_t (&knobs)[kAlgoControlUseCases], void* block) {
  const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  if (c.index >= kAlgoControlUseCases) {
    return -1;
  }
  knobs[c.index] = c.value;
  return 0;
}

int KnobGet(const uint8_t (&knobs)[kAlgoControlUseCases], void* block) {
  auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
  if (c.index >= kAlgoControlUseCases) {
    return -1;
  }
  c.value = knobs[c.index];
  return 0;
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kNoise[] = {
    {kAlgoCmdDualRsclEnable, "CmdDualRsclEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdDualRsclEnable(block); },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdMBNREnable, "CmdMBNREnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdMBNREnable(block); },
     BlockSize<sAlgoControlMBNREnableCmd>(), kTargetNone, true},
    {kAlgoCmdMBNRConfig, "CmdMBNRConfig",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdMBNRConfig(block); },
     BlockSize<sAlgoControlMBNRConfigCmd>(), kTargetNone, true},
    {kAlgoCmdMBNRConfigGet, "CmdMBNRConfigGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdMBNRConfigGet(block); },
     BlockSize<sAlgoControlMBNRConfigGetCmd>(), kTargetNone, true},
    {kAlgoCmdMsMBNRM$ConfigGet, "CmdMsMBNRM$ConfigGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdMsMBNRM$ConfigGet(block);
     },
     BlockSize<sAlgoControlMsMbnrCmd>(), kTargetNone, true},
    {kAlgoCmdTFConfig, "CmdTFConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlTFConfigCmd>(block);
       Bit(d.tfConfigBits, 2, c.configSwitch != 0);
       d.params.tfSwitch = c.configSwitch;
       d.params.tfSize[0] = c.size0;
       d.params.tfSize[1] = c.size1;
       return 0;
     },
     BlockSize<sAlgoControlTFConfigCmd>(), kTargetNone, true},
    {kAlgoCmdBufConfig, "CmdTFBufConfig",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const uint32_t format = BlockOf<sAlgoControlTFBufConfigCmd>(block).format;
       d.CTFPixFmt = format < 4 ? static_cast<uint8_t>(format + 1) : 0xFF;
       return 0;
     },
     BlockSize<sAlgoControlTFBufConfigCmd>(), kTargetNone, true},
    {kAlgoCmdTFEnable, "CmdTFEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const bool enable = BlockOf<sAlgoControlByteCmd>(block).value != 0;
       if (d.tfDisabled != 0 && enable) {
         d.params.tfRestart = 0;
       }
       d.tfDisabled = enable ? 0 : 1;
       Bit(d.tfConfigBits, 0, enable);
       Bit(d.tfConfigBits, 1, !enable);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdTFTNRAverageEnable, "CmdTNRAverageEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
       if (d.params.tnrAvgEn == 0 && c.value != 0) {
         d.params.tnrAvgCounter = 0;
       }
       d.params.tnrAvgEn = c.value;
       d.params.tnrAvgMode = c.index;
       return 0;
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdTFTNRAverageFrameCountSet, "CmdTNRAverageFrameCountSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.tnrAvgFrameCount = BlockOf<sAlgoControlWordCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdSHKnobSet, "CmdSHKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return KnobSet(d.params.shKnob, block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdSHKnobGet, "CmdSHKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return KnobGet(d.params.shKnob, block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdNFKnobSet, "CmdNFKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.nfKnob = BlockOf<sAlgoControlByteCmd>(block).value;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdNFKnobGet, "CmdNFKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlByteCmd>(block).value = d.params.nfKnob;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdCNFKnobSet, "CmdCNFKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       uint32_t mode = 0;
       uint16_t manual = 0;
       if (d.luxCtrl->GetLAMode(kLATableFrame, &mode, &manual) != 0) {
         return -1;
       }
       return d.luxCtrl->SetLAMode(kLATableFrame, mode, BlockOf<sAlgoControlByteCmd>(block).value);
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetLux, true},
    {kAlgoCmdCNFKnobGet, "CmdCNFKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlByteCmd>(block).value = d.params.cnfKnob;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdCNFEnable, "CmdCNFEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       (c.second != 0 ? d.params.cnfEnAlt : d.CNFEn) = c.first;
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdSubBlockLock, "CmdSubBlockLock",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlIndexByteCmd>(block);
       if (static_cast<int32_t>(c.index) == kComponentLtm) {
         Bit(d.tfConfigBits, 3, c.value != 0);
       }
       return 0;
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdCTFParamSet, "CmdCTFParamSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlCTFParamCmd>(block);
       d.params.ctfParamValid = 1;
       for (unsigned i = 0; i < kCtfParams; ++i) {
         d.params.ctfParam[i] = static_cast<float>(c.words[i]) / 65536.0f;
       }
       return 0;
     },
     BlockSize<sAlgoControlCTFParamCmd>(), kTargetNone, true},
    {kAlgoCmdLCEKnobSet, "CmdLCEKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return KnobSet(d.params.lceKnob, block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
    {kAlgoCmdLCEKnobGet, "CmdLCEKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return KnobGet(d.params.lceKnob, block);
     },
     BlockSize<sAlgoControlIndexByteCmd>(), kTargetNone, true},
};
const uint32_t CAlgoControlCmds::kNoiseCount = std::size(CAlgoControlCmds::kNoise);

int CAlgoControl::CmdDualRsclEnable(void* block) {
  const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.params.dualRsclEnable = c.first;
  d.DualRscl = c.second;
  return 0;
}

int CAlgoControl::CmdMBNREnable(void* block) {
  const auto& c = BlockOf<sAlgoControlMBNREnableCmd>(block);
  if (c.useCase >= kAlgoControlUseCases) {
    return -1;
  }
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.mbnr[c.useCase].mbnrMode = c.mode;
  d.mbnr[c.useCase].chEn = c.chEn;
  d.mbnrHwEn[c.useCase] = c.mode != 2 ? 1 : 0;
  return 0;
}

int CAlgoControl::CmdMBNRConfig(void* block) {
  const auto& c = BlockOf<sAlgoControlMBNRConfigCmd>(block);
  if (c.useCase >= kAlgoControlUseCases || c.level >= kMbnrLevels) {
    return -1;
  }
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.params.mbnrCfgChanged = 1;
  d.mbnr[c.useCase].lumaStrength[2 * c.level] = c.luma;
  d.mbnr[c.useCase].lumaStrength[2 * c.level + 1] = c.chroma;
  return 0;
}

int CAlgoControl::CmdMBNRConfigGet(void* block) {
  auto& c = BlockOf<sAlgoControlMBNRConfigGetCmd>(block);
  if (c.useCase >= kAlgoControlUseCases) {
    return -1;
  }
  static_assert(sizeof(c.words) == sizeof(sMbnrUseCase));
  std::memcpy(c.words, &BlockDescriptor(block).mbnr[c.useCase], sizeof(c.words));
  return 0;
}

int CAlgoControl::CmdMsMBNRM$ConfigGet(void* block) {
  auto& c = BlockOf<sAlgoControlMsMbnrCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  ComputeMsMbnrM$Config(c.a, c.b, d.params.msMbnrFlags[0] != 0, d.params.msMbnrFlags[1] != 0,
                        d.params.msMbnrFlags[2] != 0, &c.result, c.levels, 200);
  return 0;
}

// Senders.

int CAlgoControl::DualRsclEnable(uint64_t channel, bool a, bool b) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = a, .second = b};
  return CmdCall(kAlgoCmdDualRsclEnable, &c);
}

int CAlgoControl::MBNREnable(uint64_t channel, uint32_t mode, bool chEn, uint32_t useCase) {
  sAlgoControlMBNREnableCmd c = {
      .channel = channel, .flag = 1, .useCase = useCase, .mode = mode, .chEn = chEn};
  return CmdCall(kAlgoCmdMBNREnable, &c);
}

int CAlgoControl::MBNRConfig(uint64_t channel, uint8_t luma, uint8_t chroma, uint8_t level,
                             uint32_t useCase) {
  sAlgoControlMBNRConfigCmd c = {.channel = channel,
                                 .flag = 1,
                                 .useCase = useCase,
                                 .luma = luma,
                                 .chroma = chroma,
                                 .level = level};
  return CmdCall(kAlgoCmdMBNRConfig, &c);
}

int CAlgoControl::MBNRConfigGet(uint64_t channel, uint32_t useCase, void* info) {
  sAlgoControlMBNRConfigGetCmd c = {.channel = channel, .flag = 1, .useCase = useCase};
  const int result = CmdCall(kAlgoCmdMBNRConfigGet, &c);
  if (result == 0 && info != nullptr) {
    std::memcpy(info, c.words, sizeof(c.words));
  }
  return result;
}

int CAlgoControl::MsMBNRM$ConfigGet(uint64_t channel, uint32_t a, uint32_t b, uint32_t levels,
                                    sMsMbnrM$ConfigInfo* info) {
  sAlgoControlMsMbnrCmd c = {.channel = channel, .flag = 1, .a = a, .b = b, .levels = levels};
  const int result = CmdCall(kAlgoCmdMsMBNRM$ConfigGet, &c);
  if (result == 0 && info != nullptr) {
    *info = c.result;
  }
  return result;
}

int CAlgoControl::TFConfig(uint64_t channel, uint16_t s0, uint16_t s1, bool configSwitch,
                           bool flag) {
  sAlgoControlTFConfigCmd c = {
      .channel = channel, .flag = flag, .size0 = s0, .size1 = s1, .configSwitch = configSwitch};
  return CmdCall(kAlgoCmdTFConfig, &c);
}

int CAlgoControl::BufConfig(uint64_t channel, void* buffer0, uint32_t size0, void* buffer1,
                            uint32_t size1, uint16_t width, uint16_t height, uint16_t stride,
                            uint32_t format, bool flag) {
  sAlgoControlTFBufConfigCmd c = {.channel = channel,
                                  .flag = flag,
                                  .buffer0 = buffer0,
                                  .size0 = size0,
                                  .buffer1 = buffer1,
                                  .size1 = size1,
                                  .width = width,
                                  .height = height,
                                  .stride = stride,
                                  .format = format};
  return CmdCall(kAlgoCmdBufConfig, &c);
}

int CAlgoControl::TFEnable(uint64_t channel, bool enable, bool flag) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = flag, .value = enable};
  return CmdCall(kAlgoCmdTFEnable, &c);
}

int CAlgoControl::TFTNRAverageEnable(uint64_t channel, uint32_t enable, uint32_t mode) {
  sAlgoControlIndexByteCmd c = {
      .channel = channel, .flag = 1, .index = mode, .value = Flag(enable)};
  return CmdCall(kAlgoCmdTFTNRAverageEnable, &c);
}

int CAlgoControl::TFTNRAverageFrameCountSet(uint64_t channel, uint32_t count) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = count};
  return CmdCall(kAlgoCmdTFTNRAverageFrameCountSet, &c);
}

int CAlgoControl::SHKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase, .value = knob};
  return CmdCall(kAlgoCmdSHKnobSet, &c);
}

int CAlgoControl::SHKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase};
  const int result = CmdCall(kAlgoCmdSHKnobGet, &c);
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

int CAlgoControl::NFKnobSet(uint64_t channel, uint8_t knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = knob};
  return CmdCall(kAlgoCmdNFKnobSet, &c);
}

int CAlgoControl::NFKnobGet(uint64_t channel, uint8_t* knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdNFKnobGet, &c);
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

int CAlgoControl::CNFKnobSet(uint64_t channel, uint8_t knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = knob};
  return CmdCall(kAlgoCmdCNFKnobSet, &c);
}

int CAlgoControl::CNFKnobGet(uint64_t channel, uint8_t* knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdCNFKnobGet, &c);
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

int CAlgoControl::CNFEnable(uint64_t channel, bool enable, bool alt) {
  sAlgoControlBytePairCmd c = {.channel = channel, .flag = 1, .first = enable, .second = alt};
  return CmdCall(kAlgoCmdCNFEnable, &c);
}

int CAlgoControl::SubBlockLock(uint64_t channel, int32_t component, bool lock, bool flag) {
  sAlgoControlIndexByteCmd c = {
      .channel = channel, .flag = flag, .index = static_cast<uint32_t>(component), .value = lock};
  return CmdCall(kAlgoCmdSubBlockLock, &c);
}

int CAlgoControl::CTFParamSet(uint64_t channel, const uint32_t* a, const uint32_t* b,
                              const uint32_t* c3, const uint32_t* d) {
  sAlgoControlCTFParamCmd c = {.channel = channel, .flag = 1};
  const struct {
    const uint32_t* words;
    unsigned count;
  } parts[] = {{a, 5}, {b, 5}, {c3, 3}, {d, 3}};
  unsigned at = 0;
  for (const auto& part : parts) {
    if (part.words != nullptr) {
      std::memcpy(&c.words[at], part.words, part.count * sizeof(uint32_t));
    }
    at += part.count;
  }
  return CmdCall(kAlgoCmdCTFParamSet, &c);
}

int CAlgoControl::LCEKnobSet(uint64_t channel, uint8_t knob, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase, .value = knob};
  return CmdCall(kAlgoCmdLCEKnobSet, &c);
}

int CAlgoControl::LCEKnobGet(uint64_t channel, uint8_t* knob, uint32_t useCase) {
  sAlgoControlIndexByteCmd c = {.channel = channel, .flag = 1, .index = useCase};
  const int result = CmdCall(kAlgoCmdLCEKnobGet, &c);
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

}  // namespace irisk
