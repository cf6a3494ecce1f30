// The back-end scaler outputs of a channel: their sizes, formats, crops, chroma siting and
// switches, the scaler's sharpness, interleaving, the auxiliary pyramid and its cascade, the
// virtual-I/O pyramid output, tiled distortion correction and its strength, the virtual crop and
// YUV replay, and three geometry queries. All but the queries store values for the next frame;
// size and switch changes mark the output configuration changed, which the wait for an output
// change waits on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/gdc_config.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The GDC strength that a channel without a distortion configuration reports.
constexpr float kDefaultMaxGdcStrength = 0.6f;
// A picture wider than the wide limit is brought down to the base width. At 2304 exactly it keeps
// its width, at 2305 it becomes 1920.
constexpr uint32_t kPyramidBaseWidth = 1920;
constexpr uint32_t kPyramidWideLimit = 2304;

/// The driver's geometry record of a host query: the input image is the scaler's window with its
/// margins on both sides.
template <typename Config>
sGdcMetaInfo QueryMetaOf(const Config& c) {
  // Fields with no counterpart in the host's query, such as the valid rectangle that the driver
  // call reports through, start at zero.
  sGdcMetaInfo meta = {};
  meta.cropX = c.cropX;
  meta.cropY = c.cropY;
  meta.cropW = c.cropW;
  meta.cropH = c.cropH;
  meta.winX = c.winX;
  meta.winY = c.winY;
  meta.winW = c.winW;
  meta.winH = c.winH;
  meta.outW = c.outW;
  meta.outH = c.outH;
  meta.sensorW = c.sensorW;
  meta.sensorH = c.sensorH;
  meta.binShiftX = c.binShiftX;
  meta.binShiftY = c.binShiftY;
  // The margin is widened to 64 bits before it is doubled. A window 1920 wide at x = 16 gives an
  // input width of 1952.
  meta.inW = static_cast<uint32_t>(c.winW + 2 * static_cast<int64_t>(c.winX));
  meta.inH = static_cast<uint32_t>(c.winH + 2 * static_cast<int64_t>(c.winY));
  return meta;
}

// Maps an output number from a command block to an array index. Handlers must test for -1 before
// they touch d.bes or the per-output arrays in d.params, since the number comes from the caller.
int OutputIndex(uint32_t output) {
  return output < kBackEndOutputs ? static_cast<int>(output) : -1;
}

/// The size of the pyramid's first level for a picture of (w, h) with crop `crop`, before halving.
void PyramidBase(uint32_t& w, uint32_t& h, const sBTRect& crop) {
  // The ratio is 16.16 fixed point, so the height follows the width without floating point. For
  // 3840x2160, f is 131072 (2.0), h becomes 1080 and w is set to 1920. The height must be computed
  // before w is overwritten, and the 64-bit products keep the shifted values from overflowing.
  if (w > kPyramidWideLimit) {
    const uint32_t f = static_cast<uint32_t>(uint64_t{w} * 65536 / kPyramidBaseWidth);
    h = f == 0 ? 0 : static_cast<uint32_t>((uint64_t{h} << 16) / f) & ~1u;
    w = kPyramidBaseWidth;
  } else if (crop.height / 2 > h || crop.width / 2 > w) {
    // Reached when half the crop exceeds the picture in at least one direction. Both sides then
    // come from the crop, which keeps its shape: a 1280x720 picture with a 4000x3000 crop gives
    // 2000x1500.
    w = crop.width / 2;
    h = crop.height / 2;
  }
  // Both sides are rounded down to a multiple of 4, also when neither branch above applied; 1082
  // becomes 1080.
  w &= ~3u;
  h &= ~3u;
}

}  // namespace

// Each row ties a command number and its name to a handler and the size of the block it expects.
// Short handlers are written in place and use the descriptor they are given; the others forward to
// a member function, which finds the descriptor again from the block. A handler returns -1 only
// for an index out of range. Failures found later are reported inside the block, with a return of
// 0.
const sAlgoCmdRow CAlgoControlCmds::kBES[] = {
    {kAlgoCmdBESOutputValidRectGet, "CmdBESOutputValidRectGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdBESOutputValidRectGet(block);
     },
     BlockSize<sAlgoControlValidRectCmd>(), kTargetNone, true},
    {kAlgoCmdOutputSizeSet, "CmdOutputSizeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlOutputSizeCmd>(block);
       const int out = OutputIndex(c.output);
       if (out < 0) {
         return -1;
       }
       // The picture size and the buffer size are stored separately, as the buffer may differ from
       // the picture it holds.
       d.bes[out].outW = c.width;
       d.bes[out].outH = c.height;
       d.params.outBufW[out] = c.bufferWidth;
       d.params.outBufH[out] = c.bufferHeight;
       // Outputs 0 and 1 have a second copy of their size in the parameters. Code that changes
       // bes[0] or bes[1] has to update it too, or the two disagree.
       if (out == 0) {
         d.params.outSize0[0] = c.width;
         d.params.outSize0[1] = c.height;
       } else if (out == 1) {
         d.params.outSize1[0] = c.width;
         d.params.outSize1[1] = c.height;
       }
       // Extra lines are kept only for outputs other than 1, and only while pdeEnPreview is off.
       // The test uses the value at the time of this command, so a later change of pdeEnPreview
       // does not alter what is stored here. CmdPyrVIOOutputConfigGet adds output 0's count to its
       // height.
       d.params.outExtraLines[out] = out == 1 || d.pdeEnPreview != 0 ? 0 : c.extra;
       // Set even if the new size equals the old one.
       d.outputChanged = 1;
       return 0;
     },
     BlockSize<sAlgoControlOutputSizeCmd>(), kTargetNone, true},
    {kAlgoCmdOutputFormatSet, "CmdOutputFormatSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlOutputFormatCmd>(block);
       const int out = OutputIndex(c.output);
       if (out < 0) {
         return -1;
       }
       // Unlike a size change, a new format leaves outputChanged alone.
       d.bes[out].outFormat = c.format;
       d.params.outPackType[out] = c.pack;
       d.params.outFlag[out] = c.outFlag;
       return 0;
     },
     BlockSize<sAlgoControlOutputFormatCmd>(), kTargetNone, true},
    {kAlgoCmdScalerCropSet, "CmdScalerCropSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlRectCmd>(block);
       const int out = OutputIndex(c.index);
       if (out < 0) {
         return -1;
       }
       d.bes[out].scalerCrop = c.rect;
       return 0;
     },
     BlockSize<sAlgoControlRectCmd>(), kTargetNone, true},
    {kAlgoCmdChromaSampleOffsetSet, "CmdChromaSampleOffsetSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlBytePairCmd>(block);
       const int out = OutputIndex(c.index);
       if (out < 0) {
         return -1;
       }
       d.params.chromaOffsetH[out] = c.first;
       d.params.chromaOffsetV[out] = c.second;
       return 0;
     },
     BlockSize<sAlgoControlBytePairCmd>(), kTargetNone, true},
    {kAlgoCmdZoom1xCropSet, "CmdZoom1xCropSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlRectCmd>(block);
       // The index here selects one of two zoom crops, so the bound is 2 and not the number of
       // back-end outputs.
       if (c.index >= 2) {
         return -1;
       }
       d.params.zoom1xCrop[c.index] = c.rect;
       return 0;
     },
     BlockSize<sAlgoControlRectCmd>(), kTargetNone, true},
    {kAlgoCmdVisAlgParamSet, "CmdVisAlgParamSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       // The parameters belong to the controller and not to the channel, so a set through one
       // channel replaces what another has set. The length is that of the destination, so the
       // block's word array must be at least as large.
       std::memcpy(f.visAlgParam_, BlockOf<sAlgoControlVisAlgCmd>(block).words,
                   sizeof(f.visAlgParam_));
       return 0;
     },
     BlockSize<sAlgoControlVisAlgCmd>(), kTargetNone, true},
    {kAlgoCmdScalerSharpnessKnobSet, "CmdScalerSharpnessKnobSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       // Values above 10 are stored as 10, without an error: after setting 15, the matching get
       // returns 10.
       d.params.scalerSharpKnob = std::min<uint8_t>(BlockOf<sAlgoControlByteCmd>(block).value, 10);
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdScalerSharpnessKnobGet, "CmdScalerSharpnessKnobGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       BlockOf<sAlgoControlByteCmd>(block).value = d.params.scalerSharpKnob;
       return 0;
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    // No sender: the count goes in the block's result word.
    {kAlgoCmdStripProcessingFrameCntGet, "CmdStripProcessingFrameCntGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       // The count is kept once per controller, so the channel in the block does not affect the
       // answer.
       BlockOf<sAlgoControlWordResultCmd>(block).result = f.stripFrameCount_;
       return 0;
     },
     BlockSize<sAlgoControlWordResultCmd>(), kTargetNone, true},
    {kAlgoCmdOutputStreamEnable, "CmdOutputStreamEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlOutputEnableCmd>(block);
       const int out = OutputIndex(c.output);
       if (out < 0) {
         return -1;
       }
       sBesOutput& o = d.bes[out];
       // An enable with a non-zero frame number is only noted. With frame 120, pendingOutFrame
       // becomes 120, while outEn, out01En and outputChanged stay as they are. A disable skips
       // this branch and takes effect at once, whatever its frame.
       if (c.enable != 0 && c.frame != 0) {
         o.pendingOutEn = 1;
         o.pendingValue = 1;
         o.pendingOutFrame = c.frame;
         return 0;
       }
       o.outEn = c.enable;
       // Derived from both switches, so it must be computed after outEn is written, whichever
       // output the command names.
       d.params.out01En = d.bes[0].outEn != 0 && d.bes[1].outEn != 0 ? 1 : 0;
       d.outputChanged = 1;
       // An immediate disable also withdraws an enable that is still pending; otherwise that
       // request would stay recorded against an output just switched off. An immediate enable
       // leaves a pending one in place.
       if (c.enable == 0 && o.pendingOutEn != 0) {
         o.pendingOutEn = 0;
         o.pendingOutFrame = c.frame;
       }
       return 0;
     },
     BlockSize<sAlgoControlOutputEnableCmd>(), kTargetNone, true},
    {kAlgoCmdInterleaveSet, "CmdInterleaveSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       d.params.interleave = Flag(BlockOf<sAlgoControlWordCmd>(block).value);
       return 0;
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdAuxSclPyrConfig, "CmdAuxSclPyrConfig",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdAuxSclPyrConfig(block); },
     BlockSize<sAlgoControlAuxPyrCmd>(), kTargetNone, true},
    {kAlgoCmdPYRVIOOutputConfig, "CmdPyrVIOOutputConfigGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdPyrVIOOutputConfigGet(block);
     },
     BlockSize<sAlgoControlPyrVioCmd>(), kTargetNone, true},
    {kAlgoCmdTileGDCEnable, "CmdTileGDCEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdTileGDCEnable(block); },
     BlockSize<sAlgoControlTileGDCCmd>(), kTargetNone, true},
    {kAlgoCmdTileGDCStrengthSet, "CmdTileGDCStrengthSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdTileGDCStrengthSet(block);
     },
     BlockSize<sAlgoControlGDCStrengthCmd>(), kTargetNone, true},
    {kAlgoCmdMaxGDCStrengthGet, "CmdMaxGDCStrengthGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdMaxGDCStrengthGet(block);
     },
     BlockSize<sAlgoControlMaxGDCCmd>(), kTargetNone, true},
    {kAlgoCmdBesVirtualOutputCropSet, "CmdBesVirtualOutputCropSet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdBesVirtualOutputCropSet(block);
     },
     BlockSize<sAlgoControlVirtualCropCmd>(), kTargetNone, true},
    {kAlgoCmdAuxSclCascadeEnable, "CmdAuxSclCascadeEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdAuxSclCascadeEnable(block);
     },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdYUVReplayEnable, "CmdYUVReplayEnable",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) { return f.CmdYUVReplayEnable(block); },
     BlockSize<sAlgoControlByteCmd>(), kTargetNone, true},
    {kAlgoCmdMaxInputTileLinesGet, "CmdMaxInputTileLinesGet",
     [](CAlgoControl& f, sAlgoControlChDescr&, void* block) {
       return f.CmdMaxInputTileLinesGet(block);
     },
     BlockSize<sAlgoControlWordResultCmd>(), kTargetNone, true},
};
// Taken from the array itself, so a new row needs no second edit. It has to follow the table,
// because std::size needs the array's length.
const uint32_t CAlgoControlCmds::kBESCount = std::size(CAlgoControlCmds::kBES);

// Reports which part of the output holds valid picture after distortion correction. The host's
// geometry is turned into the driver's record, and the driver writes its answer back into that
// same record.
int CAlgoControl::CmdBESOutputValidRectGet(void* block) {
  auto& c = BlockOf<sAlgoControlValidRectCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  sGdcMetaInfo meta = QueryMetaOf(c.config);
  sGdcCfg config = {};
  // The answer comes from the back-end driver's one-pass distortion set-up.
  if (GetGDCConfig(d.channel, &config, false) == 0 || d.besDrv == nullptr) {
    VRM_WARNING("ch=%ld, no GDC config available!", static_cast<long>(d.channel));
    c.rect = {0, 0, c.config.outW, c.config.outH};
    return 0;
  }
  // The strength asked about replaces the one in the configuration, so this must come after
  // GetGDCConfig and before the driver call.
  config.strength = c.config.strength;
  GDCHeader header = {};
  GDCTable table = {};
  // Only the valid rectangle in meta is used afterwards; the header and table are filled for the
  // call and then dropped.
  d.besDrv->GetM3GDCParamters(&config, &meta, &header, &table, 1);
  c.rect = {meta.validX, meta.validY, meta.validW, meta.validH};
  return 0;
}

int CAlgoControl::CmdAuxSclPyrConfig(void* block) {
  const auto& c = BlockOf<sAlgoControlAuxPyrCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.auxPyrEn = c.enable;
  d.params.auxPyrFlag = c.pyrFlag;
  // The level count is kept in one byte, so it has to stay at or below 255.
  d.params.auxPyrLevels = static_cast<uint8_t>(c.levels);
  return 0;
}

// Works out the size of a pyramid level from the first source that applies, in this order: the
// explicit virtual-I/O size, output 1, the YCC crop, output 0. The order matters because several
// can be active at once.
int CAlgoControl::CmdPyrVIOOutputConfigGet(void* block) {
  auto& c = BlockOf<sAlgoControlPyrVioCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  // The scale is in units of 1024 and its fraction is dropped: 4096 gives 4, and 2560 gives 2.
  const uint32_t s = c.scale >> 10;
  uint32_t w = 0;
  uint32_t h = 0;
  // Stays null for the explicit size and for output 1, whose sizes are used directly and are not
  // fitted to the pyramid's base.
  const sBTRect* crop = nullptr;
  if (d.params.vioOutW != 0 && d.params.vioOutH != 0) {
    w = d.params.vioOutW;
    h = d.params.vioOutH;
  } else if (d.bes[1].outEn != 0) {
    w = d.bes[1].outW;
    h = d.bes[1].outH;
  } else if (d.YCCEn != 0) {
    crop = &d.params.clrProcCrop[0];
    w = crop->width;
    h = crop->height;
  } else if (d.bes[0].outEn != 0) {
    crop = &d.bes[0].scalerCrop;
    w = d.bes[0].outW;
    // The extra lines stored by CmdOutputSizeSet count towards the height here.
    h = d.bes[0].outH + d.params.outExtraLines[0];
  } else {
    VRM_ERROR("No output is enabled!");
    // The failure travels in status while the command itself succeeds, so the sender still copies
    // the cleared info out before it returns -1.
    c.info = {};
    c.status = -1;
    return 0;
  }
  // At a factor of 1 the size is reported as it stands, without the reduction to the base width or
  // the rounding to 4.
  if (crop != nullptr && s != 1) {
    PyramidBase(w, h, *crop);
  }
  if (s >= 2) {
    // The logarithm is cut to a whole number, so factors 4 to 7 all halve twice. Each halving
    // rounds up: 135 becomes 68. Output 0 at 3840x2160 with scale 4096 and no extra lines goes to
    // a base of 1920x1080, then to 480x270.
    for (uint32_t halvings = static_cast<uint32_t>(std::log2(s)); halvings != 0; --halvings) {
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
  }
  c.info = {w, h, 0};
  c.status = 0;
  return 0;
}

// Turning on either of the first two switches needs distortion calibration for the channel. A
// refused request returns 0 with status -1 and leaves all four stored switches as they were.
int CAlgoControl::CmdTileGDCEnable(void* block) {
  auto& c = BlockOf<sAlgoControlTileGDCCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  if ((c.enables[0] != 0 || c.enables[1] != 0) && d.params.hasDistCal == 0) {
    VRM_ERROR("%s: Ch %zu has no distortion cal - GDC disabled.\n", "CmdTileGDCEnable",
              static_cast<size_t>(d.channel));
    c.status = -1;
    return 0;
  }
  // The first two switch the correction of video and still frames, the last two their second
  // warp.
  d.tileGdc[0][0] = c.enables[0];
  d.tileGdc[1][0] = c.enables[1];
  // The second column is what CmdMaxInputTileLinesGet looks at: if either entry is on, it answers
  // with the full height.
  d.tileGdc[0][1] = c.enables[2];
  d.tileGdc[1][1] = c.enables[3];
  c.status = 0;
  return 0;
}

int CAlgoControl::CmdTileGDCStrengthSet(void* block) {
  const auto& c = BlockOf<sAlgoControlGDCStrengthCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  // Both strengths are stored as given, with no range check, and the flag records that a host has
  // set them.
  d.GDCStrength[0] = c.strength[0];
  d.GDCStrength[1] = c.strength[1];
  d.params.gdcStrengthSet = 1;
  return 0;
}

int CAlgoControl::CmdMaxGDCStrengthGet(void* block) {
  auto& c = BlockOf<sAlgoControlMaxGDCCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  sGdcMetaInfo meta = QueryMetaOf(c.config);
  sGdcCfg config = {};
  // This fallback comes before the channel test below, so channel 2 also reports 0.6 when it has
  // no configuration or driver.
  if (GetGDCConfig(d.channel, &config, false) == 0 || d.besDrv == nullptr) {
    VRM_WARNING("ch=%ld, no GDC config available!", static_cast<long>(d.channel));
    c.strength = kDefaultMaxGdcStrength;
    return 0;
  }
  // Starts at the default so that it holds a defined value before the driver is asked.
  float strength = kDefaultMaxGdcStrength;
  d.besDrv->GetMaxGDCStrength(&config, &meta, &strength);
  // The front camera takes any strength, whatever the input's shape.
  c.strength = d.channel == 2 ? 1.0f : strength;
  return 0;
}

int CAlgoControl::CmdBesVirtualOutputCropSet(void* block) {
  const auto& c = BlockOf<sAlgoControlVirtualCropCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.params.besVirtualCropEn = c.enable;
  // Switching the crop off keeps the last rectangle and ignores the one in the block.
  if (c.enable != 0) {
    d.params.besVirtualCrop = c.rect;
  }
  return 0;
}

int CAlgoControl::CmdAuxSclCascadeEnable(void* block) {
  BlockDescriptor(block).params.auxCascadeEn = BlockOf<sAlgoControlByteCmd>(block).value;
  return 0;
}

int CAlgoControl::CmdYUVReplayEnable(void* block) {
  sAlgoControlChDescr& d = BlockDescriptor(block);
  d.bVIOReplay = BlockOf<sAlgoControlByteCmd>(block).value;
  // Set on every call, even when the replay switch keeps its value.
  d.params.vioReplayChanged = 1;
  return 0;
}

// Besides answering, this stores the count in the channel's parameters, so asking also changes
// what the channel holds.
int CAlgoControl::CmdMaxInputTileLinesGet(void* block) {
  auto& c = BlockOf<sAlgoControlWordResultCmd>(block);
  sAlgoControlChDescr& d = BlockDescriptor(block);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // These fixed limits stand in when no configurator exists.
  const uint32_t width = configurator != nullptr ? configurator->HwLimitAGet() : 4224;
  const uint32_t height = configurator != nullptr ? configurator->HwLimitBGet() : 3176;
  uint32_t lines = height;
  sGdcCfg config = {};
  // The full height is the answer unless a calculator exists, both second warps and YCC are off,
  // and a distortion configuration is found. The lookup comes last, so it runs only once the
  // cheaper tests have passed.
  if (algoMisc_ != nullptr && d.tileGdc[0][1] == 0 && d.tileGdc[1][1] == 0 && d.YCCEn == 0 &&
      GetGDCConfig(d.channel, &config, false) != 0) {
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: an argument of 16 and
    // 300 calculated lines give 323, then 320. The sum is 64 bits wide and is limited before the
    // cast, so a very large argument cannot wrap to a small count.
    const uint64_t sum =
        uint64_t{c.argument} + algoMisc_->CalcMaxInputTileLines(width, height, &config) + 7;
    lines = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX) & ~uint64_t{7});
  }
  d.params.maxInputTileLines = lines;
  c.result = lines;
  return 0;
}

// Senders.

int CAlgoControl::BESOutputValidRectGet(uint64_t channel,
                                        const sAlgoCtrlBESOutputValidRectGetConfig& config,
                                        sCIspRect& rect) {
  // The block lives on the stack and carries both the request and the answer. The caller's
  // rectangle is written only if the command succeeds; on failure it keeps its old content.
  sAlgoControlValidRectCmd c = {.channel = channel, .flag = 1, .config = config};
  const int result = CmdCall(kAlgoCmdBESOutputValidRectGet, &c);
  if (result == 0) {
    rect = c.rect;
  }
  return result;
}

int CAlgoControl::OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint16_t extra,
                                uint16_t bufferWidth, uint16_t bufferHeight, uint32_t output) {
  // The fields are named because extra comes before the buffer sizes in the parameter list, and a
  // swap among these 16-bit values would compile unnoticed.
  sAlgoControlOutputSizeCmd c = {.channel = channel,
                                 .flag = 1,
                                 .width = width,
                                 .height = height,
                                 .extra = extra,
                                 .bufferWidth = bufferWidth,
                                 .bufferHeight = bufferHeight,
                                 .output = output};
  return CmdCall(kAlgoCmdOutputSizeSet, &c);
}

int CAlgoControl::OutputFormatSet(uint64_t channel, uint32_t format, uint32_t pack, uint32_t output,
                                  bool flag) {
  sAlgoControlOutputFormatCmd c = {.channel = channel,
                                   .flag = 1,
                                   .format = format,
                                   .pack = pack,
                                   .output = output,
                                   .outFlag = flag};
  return CmdCall(kAlgoCmdOutputFormatSet, &c);
}

int CAlgoControl::ScalerCropSet(uint64_t channel, const sBTRect* crop, uint32_t output) {
  sAlgoControlRectCmd c = {.channel = channel, .flag = 1, .index = output};
  // A null crop is accepted: the block's rectangle then keeps its initial value, and that is what
  // gets stored.
  if (crop != nullptr) {
    c.rect = *crop;
  }
  return CmdCall(kAlgoCmdScalerCropSet, &c);
}

int CAlgoControl::ChromaSampleOffsetSet(uint64_t channel, uint8_t h, uint8_t v, uint32_t output) {
  sAlgoControlBytePairCmd c = {
      .channel = channel, .flag = 1, .first = h, .second = v, .index = output};
  return CmdCall(kAlgoCmdChromaSampleOffsetSet, &c);
}

// Only index 0 or 1 is accepted; the handler answers -1 for others and stores nothing.
int CAlgoControl::Zoom1xCropSet(uint64_t channel, const sBTRect* crop, uint8_t index) {
  sAlgoControlRectCmd c = {.channel = channel, .flag = 1, .index = index};
  if (crop != nullptr) {
    c.rect = *crop;
  }
  return CmdCall(kAlgoCmdZoom1xCropSet, &c);
}

int CAlgoControl::ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = knob};
  return CmdCall(kAlgoCmdScalerSharpnessKnobSet, &c);
}

int CAlgoControl::ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1};
  const int result = CmdCall(kAlgoCmdScalerSharpnessKnobGet, &c);
  // A null pointer is allowed, in which case only the result code comes back.
  if (result == 0 && knob != nullptr) {
    *knob = c.value;
  }
  return result;
}

// Frame 0 means at once. A non-zero frame delays an enable but not a disable.
int CAlgoControl::OutputStreamEnable(uint64_t channel, uint32_t output, bool enable,
                                     uint32_t frame) {
  sAlgoControlOutputEnableCmd c = {
      .channel = channel, .flag = 1, .output = output, .enable = enable, .frame = frame};
  return CmdCall(kAlgoCmdOutputStreamEnable, &c);
}

// The channel comes second here, unlike in the other senders. Both are 32-bit integers, so swapped
// arguments would compile without complaint.
int CAlgoControl::InterleaveSet(uint32_t enable, uint32_t channel) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdInterleaveSet, &c);
}

int CAlgoControl::AuxSclPyrConfig(uint64_t channel, bool enable, bool flag, uint32_t levels) {
  sAlgoControlAuxPyrCmd c = {
      .channel = channel, .flag = 1, .enable = enable, .pyrFlag = flag, .levels = levels};
  return CmdCall(kAlgoCmdAuxSclPyrConfig, &c);
}

// A failed command returns its code and leaves info alone. If the command ran but no output was
// enabled, info receives zeros and the return is -1. The 16-bit scale limits the factor to 63,
// which means at most five halvings.
int CAlgoControl::PYRVIOOutputConfig(uint64_t channel, sPyrVioOutputConfigInfo* info,
                                     uint16_t scale) {
  sAlgoControlPyrVioCmd c = {.channel = channel, .flag = 1, .scale = scale, .status = 0};
  const int result = CmdCall(kAlgoCmdPYRVIOOutputConfig, &c);
  if (result != 0) {
    return result;
  }
  if (info != nullptr) {
    *info = c.info;
  }
  return c.status;
}

int CAlgoControl::TileGDCEnable(uint64_t channel, bool a, bool b, bool c3, bool d) {
  sAlgoControlTileGDCCmd c = {.channel = channel, .flag = 1, .enables = {a, b, c3, d}};
  const int result = CmdCall(kAlgoCmdTileGDCEnable, &c);
  // Joins the two ways of failing, so a channel without calibration shows up as -1 although the
  // command itself returned 0.
  return result != 0 ? result : c.status;
}

int CAlgoControl::TileGDCStrengthSet(uint64_t channel, float s0, float s1) {
  sAlgoControlGDCStrengthCmd c = {.channel = channel, .flag = 1, .strength = {s0, s1}};
  return CmdCall(kAlgoCmdTileGDCStrengthSet, &c);
}

int CAlgoControl::MaxGDCStrengthGet(uint64_t channel,
                                    const sAlgoCtrlMaxGDCStrengthGetConfig& config,
                                    float& strength) {
  sAlgoControlMaxGDCCmd c = {.channel = channel, .flag = 1, .config = config};
  const int result = CmdCall(kAlgoCmdMaxGDCStrengthGet, &c);
  // On failure the caller's strength is left as it was, so it should hold a usable value
  // beforehand.
  if (result == 0) {
    strength = c.strength;
  }
  return result;
}

int CAlgoControl::BesVirtualOutputCropSet(uint64_t channel, sCIspRect rect, bool enable) {
  sAlgoControlVirtualCropCmd c = {.channel = channel, .flag = 1, .rect = rect, .enable = enable};
  return CmdCall(kAlgoCmdBesVirtualOutputCropSet, &c);
}

int CAlgoControl::AuxSclCascadeEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdAuxSclCascadeEnable, &c);
}

int CAlgoControl::YUVReplayEnable(uint64_t channel, bool enable) {
  sAlgoControlByteCmd c = {.channel = channel, .flag = 1, .value = enable};
  return CmdCall(kAlgoCmdYUVReplayEnable, &c);
}

uint32_t CAlgoControl::MaxInputTileLinesGet(uint64_t channel, uint32_t extra) {
  sAlgoControlWordResultCmd c = {.channel = channel, .flag = 1, .argument = extra};
  // The return value is the line count itself, so a failed command shows as 0 and its error code
  // is lost.
  return CmdCall(kAlgoCmdMaxInputTileLinesGet, &c) == 0 ? c.result : 0;
}

}  // namespace irisk
