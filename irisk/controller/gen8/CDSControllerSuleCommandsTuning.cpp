// The generation-8 layer's image-quality tuning commands: lens shading on and off, the sharpness,
// noise, chroma-noise and local-contrast knobs, the lux adaptation's modes, the ambient-light
// statistics, the raw noise filter's gain adaptation, the tile distortion correction and the
// tone mapping's processing mode.

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/lensshading/als2_profile_set.h"
#include "irisk/stats/CLuxAdaptiveController.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr int32_t kLensShadingComponent = 5;
constexpr int32_t kYccHistogramComponent = 18;
constexpr uint32_t kPropertyLtmMode = 0x74A;
// A message of exactly this length carries one more switch byte, at 0x0F; see TileGdcEnableCmd.
constexpr uint32_t kLongGdcMessage = 20;
constexpr uint16_t kLuxTables = 5;
constexpr uint16_t kGainAdaptationPoints = 8;  // the tables of the message hold eight points

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

// Gives a writable place inside the host's message. The getters below pass it on so that a
// one-byte answer lands in the reply directly; wider values are mostly copied in with memcpy.
uint8_t* PayloadAt(const sCommandCall& call, uint32_t offset) {
  return reinterpret_cast<uint8_t*>(call.message) + offset;
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

}  // namespace

int CDSControllerSule::CameraProcessingConfigCmd(const sCommandCall& call) {
  const uint32_t mode = At<uint32_t>(call, 0x0C);
  const int result = algoControl->CameraProcessingConfig(ChannelOf(call), mode);
  Print("[%s] CH = 0x%x Cam Processing Config [%d]\n", Name(), WordOf(call), mode);
  return result;
}

int CDSControllerSule::LensShadingSwitchCmd(const sCommandCall& call) {
  // One handler serves start and stop: the start id enables the component, and any other id that
  // is routed here disables it.
  return imageFlow->AlgoBayerProcGet()->ComponentEnable(
      ChannelOf(call), kLensShadingComponent, call.Id() == CISP_CMD_CH_COLOR_LSC_START, true);
}

int CDSControllerSule::ScalerSharpnessSetCmd(const sCommandCall& call) {
  return imageFlow->AlgoBESProcGet()->ScalerSharpnessKnobSet(ChannelOf(call),
                                                             At<uint8_t>(call, 0x0C));
}

int CDSControllerSule::ScalerSharpnessGetCmd(const sCommandCall& call) {
  return imageFlow->AlgoBESProcGet()->ScalerSharpnessKnobGet(ChannelOf(call),
                                                             PayloadAt(call, 0x0C));
}

int CDSControllerSule::SharpnessSetCmd(const sCommandCall& call) {
  // The message holds the 32-bit selector at 0x0C and the knob at 0x10, but the call takes the
  // knob first. The get command and both local-contrast commands share this layout and this
  // reversed order.
  algoControl->SHKnobSet(ChannelOf(call), At<uint8_t>(call, 0x10), At<uint32_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::SharpnessGetCmd(const sCommandCall& call) {
  algoControl->SHKnobGet(ChannelOf(call), PayloadAt(call, 0x10), At<uint32_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::NoiseReductionSetCmd(const sCommandCall& call) {
  imageFlow->AlgoNoiClrProcGet()->NFKnobSet(ChannelOf(call), At<uint8_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::NoiseReductionGetCmd(const sCommandCall& call) {
  // The knob is written to the same byte the set command reads. No result is taken from the call,
  // so the host is answered 0.
  imageFlow->AlgoNoiClrProcGet()->NFKnobGet(ChannelOf(call), PayloadAt(call, 0x0C));
  return 0;
}

int CDSControllerSule::KnobManualControlCmd(const sCommandCall& call) {
  const int32_t table = At<int32_t>(call, 0x0C);
  // Tables 0, 1, 2 and 4 can be controlled by hand; 3 is refused, as are negative numbers, which
  // the signed read keeps recognizable.
  if (table != 0 && table != 1 && table != 2 && table != 4) {
    return -1;
  }
  // The sense is easy to invert: enabling manual control passes mode 0, and the other command
  // passes 1.
  const uint32_t mode = call.Id() == CISP_CMD_CH_KNOB_MANUAL_CONTROL_ENABLE ? 0 : 1;
  return imageFlow->AlgoNoiClrProcGet()->LuxAdaptationOpModeSet(
      ChannelOf(call), static_cast<eLATableID>(table), mode);
}

int CDSControllerSule::LuxInputModeSetCmd(const sCommandCall& call) {
  // Just the value 1 selects the logarithmic scale; any other number is taken as linear and not
  // refused.
  const eLuxScale scale = At<uint16_t>(call, 0x0E) == 1 ? kLuxScaleLog2 : kLuxScaleLinear;
  return imageFlow->AlgoNoiClrProcGet()->LuxAdaptationInputModeSet(ChannelOf(call), scale);
}

int CDSControllerSule::LuxInputModeGetCmd(const sCommandCall& call) {
  eLuxScale scale = kLuxScaleLinear;
  const int result =
      imageFlow->AlgoNoiClrProcGet()->LuxAdaptationInputModeGet(ChannelOf(call), &scale);
  // The reply is written when the call succeeded and the scale is one of the two values the host
  // can be told. Otherwise the host's field keeps its old content, while the result is still
  // passed on.
  if (result == 0 && (scale == 0 || scale == 1)) {
    const auto value = static_cast<uint16_t>(scale);
    std::memcpy(PayloadAt(call, 0x0E), &value, sizeof value);
  }
  return result;
}

int CDSControllerSule::LuxSuspendResumeCmd(const sCommandCall& call) {
  CAlgoControlNoiClrProc* proc = imageFlow->AlgoNoiClrProcGet();
  const auto table = static_cast<eLATableID>(At<uint16_t>(call, 0x0C));
  // Any id other than suspend resumes the table.
  return call.Id() == CISP_CMD_CH_BE_LA_SUSPEND ? proc->LuxAdaptationSuspend(ChannelOf(call), table)
                                                : proc->LuxAdaptationResume(ChannelOf(call), table);
}

int CDSControllerSule::LuxTableSetCmd(const sCommandCall& call) {
  const uint16_t id = At<uint16_t>(call, 0x0C);
  // Five tables have a mark; another id would mark past them.
  if (id >= kLuxTables) {
    return -1;
  }
  sLATable table{};
  table.pointCount = At<uint8_t>(call, 0x0E);
  // Both tables are copied whole, whatever pointCount says, so entries past the count hold
  // whatever the message had there.
  std::memcpy(table.lightLevel, PayloadAt(call, 0x10), sizeof table.lightLevel);
  std::memcpy(table.knobLevel, PayloadAt(call, 0x20), sizeof table.knobLevel);
  const sLATableBias bias = {At<uint16_t>(call, 0x28), At<uint16_t>(call, 0x2A), 0};
  const int result = imageFlow->AlgoNoiClrProcGet()->LuxAdaptationTableSet(
      ChannelOf(call), static_cast<eLATableID>(id), &table, const_cast<sLATableBias*>(&bias));
  // The mark is set whatever the processing answered, so it records that the host sent a table and
  // not that the table was taken.
  Record(WordOf(call))->bLuxTableSet[id] = 1;
  return result;
}

int CDSControllerSule::LuxTableGetCmd(const sCommandCall& call) {
  const uint16_t id = At<uint16_t>(call, 0x0C);
  sLATable table{};
  sLATableBias bias{};
  const int result = imageFlow->AlgoNoiClrProcGet()->LuxAdaptationTableGet(
      ChannelOf(call), static_cast<eLATableID>(id), &table, &bias);
  // A failed read leaves the host's message as it was. On success the fields go to the offsets
  // from which the set command reads them.
  if (result == 0) {
    // The count is widened to 16 bits and so fills 0x0E and 0x0F, though the set command reads one
    // byte at 0x0E. On a little-endian machine that byte is the count.
    const uint16_t count = table.pointCount;
    const auto type = static_cast<uint16_t>(bias.type);
    std::memcpy(PayloadAt(call, 0x0E), &count, sizeof count);
    std::memcpy(PayloadAt(call, 0x10), table.lightLevel, sizeof table.lightLevel);
    std::memcpy(PayloadAt(call, 0x20), table.knobLevel, sizeof table.knobLevel);
    std::memcpy(PayloadAt(call, 0x28), &type, sizeof type);
    std::memcpy(PayloadAt(call, 0x2A), &bias.value, sizeof bias.value);
  }
  return result;
}

int CDSControllerSule::GainAdaptationTableCmd(const sCommandCall& call) {
  // Selector 0 is the one acted on. Any other is answered with 0 and nothing is done, and
  // GainAdaptationEnableCmd follows the same rule.
  if (At<uint16_t>(call, 0x0C) != 0) {
    return 0;
  }
  CAlgoControlBayerProc* bayer = imageFlow->AlgoBayerProcGet();
  if (call.Id() == CISP_CMD_CH_GAIN_ADAPTATION_TABLE_GET) {
    // The processing fills the message in place: the count at 0x0E, the gains at 0x10 and the
    // knobs at 0x20.
    return bayer->RNFKnobGainAdaptationTableGet(
        ChannelOf(call), reinterpret_cast<uint16_t*>(PayloadAt(call, 0x0E)),
        reinterpret_cast<uint16_t*>(PayloadAt(call, 0x10)), PayloadAt(call, 0x20));
  }
  const uint16_t count = At<uint16_t>(call, 0x0E);
  // More points than the message's tables hold would be read past them.
  if (count > kGainAdaptationPoints) {
    return -1;
  }
  uint16_t gains[kGainAdaptationPoints];
  uint8_t knobs[kGainAdaptationPoints];
  // Eight two-byte gains fill 0x10 to 0x1F, which puts the knobs at 0x20. All eight of both are
  // copied, and count tells how many matter; 8 is accepted and 9 is not.
  std::memcpy(gains, PayloadAt(call, 0x10), sizeof gains);
  std::memcpy(knobs, PayloadAt(call, 0x20), sizeof knobs);
  return bayer->RNFKnobGainAdaptationTableSet(ChannelOf(call), count, gains, knobs);
}

int CDSControllerSule::MaxGdcStrengthGetCmd(const sCommandCall& call) {
  const auto query = At<sAlgoCtrlMaxGDCStrengthGetConfig>(call, 0x0C);
  // The strength goes in with the host's value and is written back to the same place after the
  // call.
  float strength = At<float>(call, 0x50);
  algoControl->MaxGDCStrengthGet(ChannelOf(call), query, strength);
  std::memcpy(PayloadAt(call, 0x50), &strength, sizeof strength);
  return 0;
}

int CDSControllerSule::AlsCmd(const sCommandCall& call) {
  // The common layer sees the command first; what it answers is not this command's answer.
  CDSControllerBase::ChannelCommand(call.message, call.length, call.replyRoom, call.status, false);
  *call.status = kCIspCmdStatusDone;
  CAlgoControlBayerProc* bayer = imageFlow->AlgoBayerProcGet();
  const uint32_t channel = ChannelOf(call);
  switch (call.Id()) {
    case CISP_CMD_CH_ALS_ENABLE:
      return bayer->ALSEnableSet(channel, true, At<uint32_t>(call, 0x0C));
    case CISP_CMD_CH_ALS_DISABLE:
      // Disabling passes a fixed 2 where enabling passes the host's word from 0x0C.
      return bayer->ALSEnableSet(channel, false, 2);
    case CISP_CMD_CH_ALS_MODE_SET:
      return bayer->ALSCOperationModeSet(channel, At<uint8_t>(call, 0x0C));
    default: {
      // The row's coefficients follow in the host's message: as many as it counts, and no more
      // than the message holds.
      const uint8_t row = At<uint8_t>(call, 0x0C);
      const uint8_t count = At<uint8_t>(call, 0x10);
      // The coefficients start at 0x18 and take 8 bytes each, so a count of 3 needs 24 + 24 = 48
      // bytes. The sum is made in 64 bits and compared before anything is copied.
      if (0x18 + uint64_t{count} * sizeof(int64_t) > call.Extent()) {
        return -1;
      }
      // A one-byte count reaches at most 255, so 256 places are enough for any row. Just the first
      // count places are filled; the rest are uninitialized and must not be read.
      int64_t coefficients[256];
      std::memcpy(coefficients, PayloadAt(call, 0x18), count * sizeof(int64_t));
      return bayer->ALSPolynomialTableSet(channel, row, count, At<uint32_t>(call, 0x14),
                                          coefficients);
    }
  }
}

int CDSControllerSule::AlsTestPatternSetCmd(const sCommandCall& call) {
  // Here just the value 1 turns the pattern on, whereas most switches in these commands take any
  // nonzero byte. The order is also the reverse of AlsCmd: the common layer comes second, and its
  // answer is the command's.
  imageFlow->AlgoBayerProcGet()->ALSTestPatternSet(ChannelOf(call), At<uint8_t>(call, 0x0C) == 1,
                                                   true);
  return CDSControllerBase::ChannelCommand(call.message, call.length, call.replyRoom, call.status,
                                           false);
}

int CDSControllerSule::CnrSetCmd(const sCommandCall& call) {
  imageFlow->AlgoNoiClrProcGet()->CNFKnobSet(ChannelOf(call), At<uint8_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::CnrGetCmd(const sCommandCall& call) {
  imageFlow->AlgoNoiClrProcGet()->CNFKnobGet(ChannelOf(call), PayloadAt(call, 0x0C));
  return 0;
}

int CDSControllerSule::CnrSwitchCmd(const sCommandCall& call) {
  CAlgoControlNoiClrProc* proc = imageFlow->AlgoNoiClrProcGet();
  // The capture command reads on or off from its message and passes true as the last argument.
  // Start and stop carry the choice in their id and pass false.
  if (call.Id() == CISP_CMD_CH_CNR_CAPTURE_ENABLE) {
    proc->CNFEnable(ChannelOf(call), At<uint8_t>(call, 0x0C) != 0, true);
  } else {
    proc->CNFEnable(ChannelOf(call), call.Id() == CISP_CMD_CH_CNR_START, false);
  }
  return 0;
}

int CDSControllerSule::GainAdaptationEnableCmd(const sCommandCall& call) {
  if (At<uint16_t>(call, 0x0C) != 0) {
    return 0;
  }
  return imageFlow->AlgoBayerProcGet()->RNFKnobGainAdaptationEnable(ChannelOf(call),
                                                                    At<uint16_t>(call, 0x0E) != 0);
}

int CDSControllerSule::YccHistogramEnableCmd(const sCommandCall& call) {
  return imageFlow->AlgoNoiClrProcGet()->ComponentEnable(ChannelOf(call), kYccHistogramComponent,
                                                         At<uint8_t>(call, 0x0C) != 0, true);
}

int CDSControllerSule::LceKnobSetCmd(const sCommandCall& call) {
  algoControl->LCEKnobSet(ChannelOf(call), At<uint8_t>(call, 0x10), At<uint32_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::LceKnobGetCmd(const sCommandCall& call) {
  algoControl->LCEKnobGet(ChannelOf(call), PayloadAt(call, 0x10), At<uint32_t>(call, 0x0C));
  return 0;
}

int CDSControllerSule::TileGdcEnableCmd(const sCommandCall& call) {
  const uint8_t a = At<uint8_t>(call, 0x0C);
  const uint8_t c = At<uint8_t>(call, 0x0D);
  const uint8_t d = At<uint8_t>(call, 0x0E);
  // Byte 0x0F counts as a switch of its own in a 20-byte message; with any other length the first
  // switch stands in for it. A shorter message with bytes 1, 0, 0 thus gives a and b 1, c and d 0.
  const uint8_t b = call.length == kLongGdcMessage ? At<uint8_t>(call, 0x0F) : a;
  const int result = algoControl->TileGDCEnable(ChannelOf(call), a != 0, b != 0, c != 0, d != 0);
  // The record changes after success alone, so a refused request leaves the earlier state. The
  // first two switches decide it; c and d have no influence.
  if (result == 0) {
    Record(WordOf(call))->bTileGdc = a != 0 || b != 0 ? 1 : 0;
  }
  return result;
}

int CDSControllerSule::LtmProcessingModeSetCmd(const sCommandCall& call) {
  const uint32_t mode = At<uint32_t>(call, 0x0C);
  algoControl->LTMProcModeSet(ChannelOf(call), mode);
  // The focus filter is optional, and without one the mode still reaches algorithm control. Focus
  // is told 1 for mode 1 and 0 for every other mode.
  if (CAFBase* focus = Record(WordOf(call))->afFilter) {
    focus->PropertyWrite(ChannelOf(call), kPropertyLtmMode, mode == 1 ? 1 : 0, -1);
  }
  return 0;
}

int CDSControllerSule::GdcStrengthSetCmd(const sCommandCall& call) {
  algoControl->TileGDCStrengthSet(ChannelOf(call), At<float>(call, 0x0C), At<float>(call, 0x10));
  return 0;
}

// The lens-shading filter takes the setting first, then the Bayer processing, whose answer is the
// command's.
int CDSControllerSule::LensShadingSettingCmd(const sCommandCall& call) {
  // Checked before the shading filter is called, so without Bayer processing neither of the two
  // takes the setting and they stay in step.
  if (!TargetsPresent(call, {eCommandTarget::kBayerProcessing})) {
    return -1;
  }
  CLSC* shading = Record(WordOf(call))->lscFilter;
  CAlgoControlBayerProc* bayer = imageFlow->AlgoBayerProcGet();
  const uint32_t channel = ChannelOf(call);
  // Read for every id, but used by the two enable commands alone; for a profile the whole message
  // is passed on instead.
  const bool on = At<uint8_t>(call, 0x0C) != 0;
  switch (call.Id()) {
    case CISP_CMD_CH_ALS2_PROFILE_SET:
      shading->ALS2ProfileSet(&call.Message<sCIspCmdChAls2ProfileSet>());
      return bayer->ALS2ProfileSet(channel, call.message);
    case CISP_CMD_CH_ALS_FASTMODE_ENABLE:
      shading->ALSFastmodeEnable(on, true);
      return bayer->ALSFastmodeEnable(channel, on);
    // Any id other than the two above is treated as the flash shading switch, so a new command
    // routed here needs its own case.
    default:
      shading->FlashLSCEnable(on, true);
      return bayer->FlashLSCEnable(channel, on);
  }
}

}  // namespace irisk
