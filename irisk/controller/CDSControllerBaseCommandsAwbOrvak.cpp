// The generation's own white-balance commands of the base layer. Like the common white-balance
// commands they hand the filter the whole channel word. Every table that the host hands over is
// copied out of its message before the filter sees it, and is bounded by what the filter can hold
// and by what the message holds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "irisk/abi/awb_channel_commands.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/records/awb_engine.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "irisk/whitebalance/CDualLEDsWhitePointProjector.h"

namespace irisk {
namespace {

// The image flow makes every white-balance filter of this generation; the command table has
// checked that the channel has one.
CAWBOrvak& OrvakFilter(const sDSCChannelInfo* info) {
  return *static_cast<CAWBOrvak*>(info->awbFilter);
}

constexpr uint32_t kSlaveColorConfigBytes = sizeof(sSlaveCameraColorConfig);

}  // namespace

template <typename Entry>
const Entry* CDSControllerBase::AWBHostEntries(const sCommandCall& call, uint32_t offset,
                                               uint32_t count, uint32_t most) {
  static_assert(alignof(Entry) <= 8);
  if (count > most || count * sizeof(Entry) > sizeof awbHostTable_ ||
      offset + count * sizeof(Entry) > call.Extent()) {
    return nullptr;
  }
  std::memcpy(awbHostTable_, Bytes(call, offset), count * sizeof(Entry));
  return reinterpret_cast<const Entry*>(awbHostTable_);
}

template <typename Count, typename Entry>
int CDSControllerBase::AWBEntriesSet(const sCommandCall& call, uint32_t most,
                                     int (CAWBOrvak::*set)(uint64_t, Count, const Entry*)) {
  const Count count = Field<Count>(call, offsetof(sCIspCmdOrvakChAWBEntriesSet, count));
  const Entry* entries = AWBHostEntries<Entry>(call, kCIspCmdAWBEntriesAt, count, most);
  if (entries == nullptr) {
    return -1;
  }
  return (OrvakFilter(CommandRecord(call)).*set)(ChannelWordOf(call), count, entries);
}

namespace {

/// A table of fixed length from +0x0C, copied out of the message and handed to the filter's `set`.
template <typename Record, typename T>
int TableSet(const sCommandCall& call, const sDSCChannelInfo* info,
             int (CAWBOrvak::*set)(uint64_t, const T*)) {
  using Values = decltype(Record::value);
  static_assert(std::is_same_v<std::remove_extent_t<Values>, T>);
  T values[std::extent_v<Values>];
  std::memcpy(values, reinterpret_cast<const uint8_t*>(call.message) + offsetof(Record, value),
              sizeof values);
  return (OrvakFilter(info).*set)(call.Message<sCIspCmdChHeader>().channel, values);
}

}  // namespace

int CDSControllerBase::AWBSchemeSetCmd(const sCommandCall& call) {
  const auto scheme = static_cast<eAWBScheme>(Field<uint8_t>(call, 0x0C));
  return OrvakFilter(CommandRecord(call)).SchemeSet(ChannelWordOf(call), scheme);
}

int CDSControllerBase::AWBSchemeGetCmd(const sCommandCall& call) {
  eAWBScheme scheme{};
  const int result = OrvakFilter(CommandRecord(call)).SchemeGet(ChannelWordOf(call), &scheme);
  if (result == 0) {
    Reply(call, 0x0C, static_cast<uint8_t>(scheme));
  }
  return result;
}

int CDSControllerBase::AWBHistogramWeightSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBLuxZones, &CAWBOrvak::HistogramWeightSet);
}

int CDSControllerBase::AWBProjectionPointSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBProjectionPoints, &CAWBOrvak::ProjectionPointSet);
}

int CDSControllerBase::AWBDaylightProjectionPointSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBProjectionPoints, &CAWBOrvak::DaylightProjectionPointSet);
}

int CDSControllerBase::AWBSnowSceneProjectionPointSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBProjectionPoints, &CAWBOrvak::SnowSceneProjectionPointSet);
}

int CDSControllerBase::AWBHistogramXToCCTLutSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBXToCCTEntries, &CAWBOrvak::HistogramXToCCTLutSet);
}

int CDSControllerBase::AWB2DCCMSetCmd(const sCommandCall& call) {
  int16_t coef[6][9];
  std::memcpy(coef, call.Message<sCIspCmdOrvakChAWB2DCCMSet>().coef, sizeof coef);
  const int16_t* const sets[6] = {coef[0], coef[1], coef[2], coef[3], coef[4], coef[5]};
  return OrvakFilter(CommandRecord(call)).CCM2DCoefficientSet(ChannelWordOf(call), sets);
}

int CDSControllerBase::AWBPreCCMGainGetCmd(const sCommandCall& call) {
  uint32_t gains[3] = {};
  const int result = OrvakFilter(CommandRecord(call))
                         .PreCCMGainGet(ChannelWordOf(call), &gains[0], &gains[1], &gains[2]);
  if (result == 0) {
    std::memcpy(Bytes(call, offsetof(sCIspCmdOrvakChAWBPreCCMGain, r)), gains, sizeof gains);
  }
  return result;
}

int CDSControllerBase::AWBCCMGetCmd(const sCommandCall& call) {
  int32_t ccm[9] = {};
  const int result = OrvakFilter(CommandRecord(call)).CCMGet(ChannelWordOf(call), ccm);
  if (result == 0) {
    std::memcpy(Bytes(call, offsetof(sCIspCmdOrvakChAWBCCM, ccm)), ccm, sizeof ccm);
  }
  return result;
}

int CDSControllerBase::AWBTemporalCoherenceFilterSetCmd(const sCommandCall& call) {
  return OrvakFilter(CommandRecord(call))
      .TemporalCoherenceFilterSet(ChannelWordOf(call), Field<uint32_t>(call, 0x0C) != 0);
}

int CDSControllerBase::AWBSuspendUponAEStableSetCmd(const sCommandCall& call) {
  return OrvakFilter(CommandRecord(call))
      .SuspendUponAEStableSet(ChannelWordOf(call), Field<uint8_t>(call, 0x0C));
}

int CDSControllerBase::AWBSuspendUponAEStableGetCmd(const sCommandCall& call) {
  uint8_t value = 0;
  const int result =
      OrvakFilter(CommandRecord(call)).SuspendUponAEStableGet(ChannelWordOf(call), &value);
  if (result == 0) {
    Reply(call, 0x0C, value);
  }
  return result;
}

int CDSControllerBase::AWBPostTintParamSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBLuxZones, &CAWBOrvak::PostTintParamSet);
}

int CDSControllerBase::AWBMixLightingXLocSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBMixLightingXLoc>(call, CommandRecord(call),
                                                     &CAWBOrvak::MixLightingXLocSet);
}

int CDSControllerBase::AWBMixLightingCCMSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBMixLightingCCM>(call, CommandRecord(call),
                                                    &CAWBOrvak::MixLightingCCMSet);
}

int CDSControllerBase::AWBTileStatsYThresholdSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBTileStatsYThreshold>(call, CommandRecord(call),
                                                         &CAWBOrvak::TileStatsYThresholdSet);
}

int CDSControllerBase::AWBRatioSpace2ndGainThresholdSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBRatioSpace2ndGainThreshold>(
      call, CommandRecord(call), &CAWBOrvak::RatioSpace2ndGainThresholdSet);
}

int CDSControllerBase::AWBHistogramTrimFilterVSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBHistogramTrimFilterV>(call, CommandRecord(call),
                                                          &CAWBOrvak::HistogramTrimFilterVSet);
}

int CDSControllerBase::AWBHistogramTrimFilterHSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBHistogramTrimFilterH>(call, CommandRecord(call),
                                                          &CAWBOrvak::HistogramTrimFilterHSet);
}

int CDSControllerBase::AWBHistogramTrimScaleProfileSetCmd(const sCommandCall& call) {
  return TableSet<sCIspCmdOrvakChAWBHistogramTrimScaleProfile>(
      call, CommandRecord(call), &CAWBOrvak::HistogramTrimScaleProfileSet);
}

int CDSControllerBase::AWBCCMLuxClipSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  uint16_t lux = Field<uint16_t>(call, 0x0C);
  // The sensor's tuning may move the clip to suit its module.
  if (auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info)); tuning != nullptr) {
    tuning->CCMLuxClipAdjust(&lux);
  }
  return OrvakFilter(info).CCMLuxClipSet(ChannelWordOf(call), lux);
}

int CDSControllerBase::AWBSkinToWhiteLutSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBSkinToWhiteEntries, &CAWBOrvak::SkinToWhiteLutSet);
}

int CDSControllerBase::AWBCalibrationMatrixGetCmd(const sCommandCall& call) {
  sCIspCmdOrvakChAWBCalibrationMatrix reply{};
  const int result = OrvakFilter(CommandRecord(call))
                         .CalibrationMatrixGet(ChannelWordOf(call), &reply.kelvin1, &reply.kelvin2,
                                               reply.matrix1, reply.matrix2);
  if (result == 0) {
    constexpr uint32_t from = offsetof(sCIspCmdOrvakChAWBCalibrationMatrix, kelvin1);
    std::memcpy(Bytes(call, from), reinterpret_cast<const uint8_t*>(&reply) + from,
                sizeof reply - from);
  }
  return result;
}

int CDSControllerBase::AWBFlashProjectionConfigSetCmd(const sCommandCall& call) {
  using Entry = sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry;
  static_assert(sizeof(Entry) >= kCIspCmdAWBFlashProjectionConfigBytes &&
                sizeof(Entry) <= kAWBHostTableBytes);
  // The record's padding after the last field is not the host's to give.
  std::memset(awbHostTable_, 0, sizeof(Entry));
  std::memcpy(awbHostTable_, Bytes(call, kCIspCmdAWBEntryAt),
              kCIspCmdAWBFlashProjectionConfigBytes);
  return OrvakFilter(CommandRecord(call))
      .FlashProjectionConfigSet(ChannelWordOf(call), reinterpret_cast<const Entry*>(awbHostTable_));
}

int CDSControllerBase::AWBRgbColorspaceSetCmd(const sCommandCall& call) {
  const uint8_t value = Field<uint8_t>(call, 0x0C);
  const eAWBColorspace cs = value == kAWBColorspaceP3D65 || value == kAWBColorspaceBT2020
                                ? static_cast<eAWBColorspace>(value)
                                : kAWBColorspaceSRGB;
  return OrvakFilter(CommandRecord(call)).RgbColorspaceSet(ChannelWordOf(call), cs);
}

int CDSControllerBase::AWBRgbColorspaceGetCmd(const sCommandCall& call) {
  eAWBColorspace cs{};
  const int result = OrvakFilter(CommandRecord(call)).RgbColorspaceGet(ChannelWordOf(call), &cs);
  if (result == 0) {
    Reply(call, 0x0C, static_cast<uint8_t>(cs));
  }
  return result;
}

int CDSControllerBase::AWBSlaveCameraColorMatchingModelSetCmd(const sCommandCall& call) {
  const auto* entry = AWBHostEntries<sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry>(
      call, kCIspCmdAWBEntryAt, 1, 1);
  return OrvakFilter(CommandRecord(call))
      .SlaveCameraColorMatchingModelSet(ChannelWordOf(call), entry);
}

int CDSControllerBase::AWBSlaveCameraColorConfigSetCmd(const sCommandCall& call) {
  // The filter keeps no use for this entry; what the message holds of a camera's colour
  // configuration is handed over, the rest zero.
  const uint32_t held = std::min(call.Extent() - kCIspCmdAWBEntryAt, kSlaveColorConfigBytes);
  std::memset(awbHostTable_, 0, kSlaveColorConfigBytes);
  std::memcpy(awbHostTable_, Bytes(call, kCIspCmdAWBEntryAt), held);
  return OrvakFilter(CommandRecord(call))
      .SlaveCameraColorConfigSet(
          ChannelWordOf(call),
          reinterpret_cast<const sCIspCmdOrvakChAWBSlaveCameraColorConfigSetEntry*>(awbHostTable_));
}

int CDSControllerBase::AWBStableGetCmd(const sCommandCall& call) {
  uint8_t stable = 0;
  const int result = OrvakFilter(CommandRecord(call)).StableGet(ChannelWordOf(call), &stable);
  if (result == 0) {
    Reply(call, 0x0C, stable);
  }
  Print("[%s] CH = 0x%x   AWB Stable Get [%u]  %s\n", Name(), ChannelWordOf(call), stable,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::AWBSlaveCameraListColorMatchingModelSetCmd(const sCommandCall& call) {
  return AWBEntriesSet(call, kAWBColorMatchingEntries,
                       &CAWBOrvak::SlaveCameraListColorMatchingModelSet);
}

}  // namespace irisk
