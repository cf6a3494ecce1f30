// The generation-8 layer's projector, flash-LED and depth-capture commands: the projector's
// look-up entries, patterns and sequences, its watchdog, counters and one-time page, the
// configuration check of a channel, and the exposure series that the depth camera takes in step
// with its projector.

#include <algorithm>
#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_replies.h"
#include "rtxc/rtxc.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kHeader = 0x0C;
constexpr uint32_t kSequenceEntries = 64;
constexpr uint32_t kOldSequenceEntries = 16;
constexpr uint32_t kPulseGroups = 5;
constexpr uint32_t kHostEntryBytes = 68;  // words 1-17 of a look-up entry
constexpr uint32_t kAttributeEntry = 0x8000'0000u;
constexpr uint32_t kParameterEntry = 0x4000'0000u;
constexpr uint32_t kValidateProperty = 0x5A2;
constexpr uint32_t kValidateBit = 0x80000;
constexpr uint32_t kInfraredSelectProperty = 0xE00;
constexpr uint64_t kProximityOffFunction = 0x20171013;
constexpr uint32_t kProjectorDepthChannel = 3;
constexpr uint32_t kProjectorSeriesMode = 14;
constexpr uint32_t kQeltManualMode = 10;
constexpr uint32_t kQeltValidationMode = 12;
constexpr uint32_t kLastQeltProfile = 4;
constexpr eContextSwitchConfiguration kNoContext{~0u};
constexpr uint64_t kExposureScale = 256'000'000;  // µs x 8.8 frames per second

const char* Failed(int result) { return result != 0 ? "--- FAILED!!!" : ""; }
uint8_t MultiCameraOf(uint32_t word) { return static_cast<uint8_t>(word >> 31); }

/// A look-up entry's current, where 0 and all ones leave the step dark.
uint32_t CurrentOf(uint16_t current) { return current == 0xFFFF ? 0 : current; }

}  // namespace

uint32_t ProjectorStrobePattern(uint32_t code) {
  switch (code) {
    case 1:
      return 5;
    case 2:
      return 4;
    case 3:
      return 6;
    case 4:
      return 7;
    case 0x1000:
      return 3;  // the flood illuminator
    default:
      return 0;
  }
}

bool CDSControllerSule::ChannelStreams(const sCommandCall& call) const {
  const sDSCChannelInfo* info = Record(WordOf(call));
  return info != nullptr && info->bStarted != 0;
}

int CDSControllerSule::LedParametersSetCmd(const sCommandCall& call) {
  const auto channel = ChannelIndex(WordOf(call));
  const auto type = At<uint16_t>(call, 0x0C);
  const uint16_t sent = type == 3 ? 4 : type == 4 ? 5 : type;
  const int result =
      Record(WordOf(call))->icFilter->LEDParmsSet(channel, sent, At<uint16_t>(call, 0x0E));
  Print("[%s] CH = 0x%x   Projector Sel  [Type %u, Param %u] %s\n", Name(), WordOf(call), type,
        At<uint16_t>(call, 0x0E), Failed(result));
  return result;
}

int CDSControllerSule::ProjectorParamsSetCmd(const sCommandCall& call) {
  const auto mode = At<uint8_t>(call, 0x0C);
  const auto low = At<uint16_t>(call, 0x0E);
  const auto high = At<uint16_t>(call, 0x10);
  const auto flood = At<uint16_t>(call, 0x12);
  const auto delay = At<uint32_t>(call, 0x14);
  const auto width = At<uint32_t>(call, 0x18);
  ProjectorMode entry{};
  entry.control = kParameterEntry;
  entry.slot = mode == 3 ? 1 : 0;
  const uint16_t currents[3] = {low, high, flood};
  for (uint32_t k = 0; k < 3; ++k) {
    entry.groups[k] = {CurrentOf(currents[k]), delay, width};
  }
  const int result =
      Record(WordOf(call))->icFilter->ProjectorLUTSet(ChannelIndex(WordOf(call)), &entry, 0);
  Print(
      "[%s] CH = 0x%x   Projector Params  [mode %d, low %u, high %u, flood %u, delay %d, "
      "width %d] %s\n",
      Name(), WordOf(call), mode, entry.groups[0].current, entry.groups[1].current,
      entry.groups[2].current, static_cast<int>(delay), static_cast<int>(width), Failed(result));
  return result;
}

int CDSControllerSule::ProjectorLutEntryParamSetCmd(const sCommandCall& call) {
  ProjectorMode entry{};
  entry.control = kParameterEntry;
  entry.slot = At<uint16_t>(call, 0x10);
  for (uint32_t k = 0; k < kPulseGroups; ++k) {
    entry.groups[k] = {At<uint32_t>(call, 0x18 + 4 * k), At<uint32_t>(call, 0x2C + 4 * k),
                       At<uint32_t>(call, 0x40 + 4 * k)};
  }
  const int result =
      Record(WordOf(call))->icFilter->ProjectorLUTSet(ChannelIndex(WordOf(call)), &entry, 0);
  const auto& g = entry.groups;
  Print(
      "[%s] CH = 0x%x   Projector Mode %d, [curr %u, dly %d, pulse %d], [%d, %d, %d], "
      "[%d, %d, %d] %s\n",
      Name(), WordOf(call), entry.slot, g[0].current, g[0].delay, g[0].width, g[1].current,
      g[1].delay, g[1].width, g[2].current, g[2].delay, g[2].width, Failed(result));
  return result;
}

int CDSControllerSule::ProjectorLutEntryAttrSetCmd(const sCommandCall& call) {
  const auto index = At<uint16_t>(call, 0x10);
  const auto repeat = At<uint16_t>(call, 0x12);
  const auto attribute = At<uint32_t>(call, 0x14);
  ProjectorMode entry{};
  entry.control = attribute == 0x10000   ? 0x8000'C000u
                  : attribute == 0x20000 ? 0x8000'A000u
                  : attribute == 0x40000 ? 0x8000'9000u
                                         : kAttributeEntry;
  entry.slot = index;
  const int result =
      Record(WordOf(call))->icFilter->ProjectorLUTSet(ChannelIndex(WordOf(call)), &entry, repeat);
  Print("[%s] CH = 0x%x   Projector Entry %d repeat %d times, attr %u %s\n", Name(), WordOf(call),
        index, repeat, attribute, Failed(result));
  return result;
}

int CDSControllerSule::ProjectorSequenceTablesSet(const sCommandCall& call, uint16_t* indices,
                                                  uint16_t* patterns, bool patternsOnly) {
  const int result =
      Record(WordOf(call))
          ->icFilter->ProjectorSequenceSet(ChannelIndex(WordOf(call)), indices, patterns);
  if (patternsOnly) {
    Print("[%s] CH = 0x%x Projector Pattern  [%u, %u, %u, %u, %u, %u, %u, %u] %s\n", Name(),
          WordOf(call), patterns[0], patterns[1], patterns[2], patterns[3], patterns[4],
          patterns[5], patterns[6], patterns[7], Failed(result));
  } else {
    Print("[%s] CH = 0x%x Projector Sequence  [%u, %u], [%u, %u], [%u, %u], [%u, %u] %s\n", Name(),
          WordOf(call), indices[0], patterns[0], indices[1], patterns[1], indices[2], patterns[2],
          indices[3], patterns[3], Failed(result));
  }
  return result;
}

int CDSControllerSule::ProjectorPatternSetCmd(const sCommandCall& call) {
  // The old form carries 16 patterns; the rest of the table is dark.
  const uint32_t given =
      call.Id() == CISP_CMD_CH_PROJECTOR_PATTERN_SET ? kSequenceEntries : kOldSequenceEntries;
  uint16_t indices[kSequenceEntries];
  uint16_t patterns[kSequenceEntries] = {};
  for (uint32_t i = 0; i < kSequenceEntries; ++i) {
    indices[i] = static_cast<uint16_t>(i);
  }
  std::memcpy(patterns, MessageBytes(call) + kHeader, given * sizeof(uint16_t));
  return ProjectorSequenceTablesSet(call, indices, patterns, true);
}

int CDSControllerSule::ProjectorSequenceSetCmd(const sCommandCall& call) {
  const bool whole = call.Id() == CISP_CMD_CH_PROJECTOR_SEQUENCE_SET;
  const uint32_t given = whole ? kSequenceEntries : kOldSequenceEntries;
  uint16_t indices[kSequenceEntries] = {};
  uint16_t patterns[kSequenceEntries] = {};
  std::memcpy(indices, MessageBytes(call) + kHeader, given * sizeof(uint16_t));
  std::memcpy(patterns, MessageBytes(call) + kHeader + given * sizeof(uint16_t),
              given * sizeof(uint16_t));
  return ProjectorSequenceTablesSet(call, indices, patterns, false);
}

int CDSControllerSule::ProjectorSpecGetCmd(const sCommandCall& call) {
  auto& m = call.Message<sCIspCmdChProjectorSpecGet>();
  const int result =
      Record(WordOf(call))
          ->icFilter->ProjectorSpecGet(ChannelIndex(WordOf(call)), &m.version, &m.kind, m.currents,
                                       m.delays, m.widths, &m.last);
  m.replyKind = 0x1001;
  Print("[%s] CH = 0x%x   Projector Spec Get v%x c%x %u [%u, %u, %u, %u], %s\n", Name(),
        WordOf(call), m.version, m.kind, m.currents[0], m.currents[1], m.currents[2], m.currents[3],
        m.currents[4], Failed(result));
  return result;
}

int CDSControllerSule::ProjectorUsageGetCmd(const sCommandCall& call) {
  sProjectorUsage usage{};
  const int result =
      Record(WordOf(call))->icFilter->ProjectorUsageGet(ChannelIndex(WordOf(call)), &usage);
  Put<uint16_t>(call, 0x0C, 1);
  std::memcpy(MessageBytes(call) + 0x10, &usage, sizeof usage);
  const uint32_t* t = usage.totals;
  const uint32_t* p = usage.pauses;
  Print(
      "[%s] CH = 0x%x   Projector Usage Get dh %d dl %d sh %d sl %d, fl %d, pa %d, pb %d, sd "
      "%d, cd {%d %d %d %d} %s\n",
      Name(), WordOf(call), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], p[0], p[1], p[2], p[3],
      Failed(result));
  return result;
}

int CDSControllerSule::ProjectorControlCmd(const sCommandCall& call) {
  CICBase* ic = Record(WordOf(call))->icFilter;
  const auto channel = ChannelIndex(WordOf(call));
  switch (call.Id()) {
    case CISP_CMD_CH_PROJECTOR_FORCE_OFF:
      return ic->ProjectorForceOff(channel);
    case CISP_CMD_CH_PROJECTOR_ALLOW_ON:
      return ic->ProjectorAllowOn(channel);
    case CISP_CMD_CH_PROJECTOR_WDT_SET:
      return ic->ProjectorWDTSet(channel, At<uint32_t>(call, 0x0C));
    case CISP_CMD_CH_PROJECTOR_REQUEST: {
      auto& m = call.Message<sCIspCmdChProjectorRequest>();
      return ic->ProjectorRequest(channel, m.request, m.argument, &m.firstReply, &m.secondReply,
                                  &m.thirdReply, 12);
    }
    case CISP_CMD_CH_PROJECTOR_CHANGE_OTP_PAGE:
      return ic->ProjectorChangeOTPPage(channel, At<uint32_t>(call, 0x0C));
    case CISP_CMD_CH_PROJECTOR_ENABLE_TEST_MODE:
      return ic->ProjectorEnableTestMode(channel, At<uint8_t>(call, 0x0C) != 0);
    default:
      // The proximity check off: the capture filter's special function, with its guard word.
      ic->SpecialFn(0, kProximityOffFunction,
                    At<uint32_t>(call, 0x0C) != 0 ? kProximityOffGuard : 0, 0);
      return 0;
  }
}

int CDSControllerSule::PdeIrSelectCmd(const sCommandCall& call) {
  const auto type = At<uint16_t>(call, 0x0C);
  const int result =
      Record(WordOf(call))
          ->icFilter->PropertyWrite(ChannelIndex(WordOf(call)), kInfraredSelectProperty, type);
  Print("[%s] CH = 0x%x   IR Select  [Type %u] %s\n", Name(), WordOf(call), type, Failed(result));
  return result;
}

int CDSControllerSule::ValidateConfigCmd(const sCommandCall& call) {
  CICBase* ic = Record(WordOf(call))->icFilter;
  const auto channel = ChannelIndex(WordOf(call));
  sCICInfo info{};
  ic->InfoGet(channel, &info);
  uint32_t value = 0;
  ic->PropertyRead(channel, kValidateProperty, &value);
  ic->PropertyWrite(channel, kValidateProperty, value | kValidateBit);
  ic->PropertyRead(channel, kValidateProperty, &value);
  if ((value & kValidateBit) != 0) {
    // The projector settles for 1,024,000 ticks over the rate of the information record.
    uint16_t rate = 0;
    std::memcpy(&rate, reinterpret_cast<const uint8_t*>(&info) + 14, sizeof rate);
    if (rate != 0) {
      KS_delay(0, 1'024'000u / rate);
    }
  }
  uint32_t projector = 0;
  ic->ProjectorValidateConfig(channel, static_cast<int32_t>(info.frameCount), &projector);
  ic->PropertyWrite(channel, kValidateProperty, value & ~kValidateBit);
  uint32_t sensor = 0;
  uint32_t supply = 0;
  ic->SensorValidateConfig(channel, &sensor);
  ic->PowerSupplyValidateConfig(channel, &supply);
  const uint32_t error = projector | sensor | supply;
  Put<uint32_t>(call, 0x0C, error == 0 ? 1 : 0);
  Put<uint32_t>(call, 0x10, error);
  Print("[%s] CH = 0x%x Validate:%d (Projector=%d Sensor=%d PowerSupply=%d)\n", Name(),
        WordOf(call), error == 0 ? 1 : 0, projector, sensor, supply);
  return 0;
}

int CDSControllerSule::ProjectorSeriesRefused(const sCommandCall& call, uint32_t n) const {
  if (!ChannelStreams(call) || n == 0) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  if (n > kBracketFrames) {
    VRM_ERROR("%s: %u projector brackets, of %u\n", Name(), n, kBracketFrames);
    return -1;
  }
  return 1;
}

int CDSControllerSule::ProjectorManualBracketingSetCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const auto n = At<uint16_t>(call, 0x0C);
  Print("[%s] CH = 0x%x  AE-Projector Manual Bracketing Set [#%d], %s\n", Name(), word, n, "");
  if (const int refused = ProjectorSeriesRefused(call, n); refused != 1) {
    return refused;
  }
  sAEBracketingParams record{};
  record.mode = kProjectorSeriesMode;
  record.multiCamera = MultiCameraOf(word);
  record.count = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    record.perBracket.integrationTimes[i] = At<uint32_t>(call, 0x10 + 4 * i);
    record.gains[i] = At<uint16_t>(call, 0x40 + 2 * i);
    ProjectorMode& mode = record.projection.projector[i];
    mode.firstWord = 0;
    std::memcpy(&mode.control, MessageBytes(call) + 0x150 + kHostEntryBytes * i, kHostEntryBytes);
    Print(" Bracketing [#%d, ExpTime %d, Gain 0x%x, Proj (%u, %u, %u)]\n", i,
          record.perBracket.integrationTimes[i], record.gains[i], mode.groups[0].current,
          mode.groups[1].current, mode.groups[2].current);
  }
  return Record(word)->aeFilter->BracketingParamsSet(ChannelIndex(word), &record, true);
}

int CDSControllerSule::ProjectorExposureSetCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  sDSCChannelInfo* info = Record(word);
  const auto channel = ChannelIndex(word);
  const auto fail = [&](int result) {
    Print("[%s] CH = 0x%x   Manual AE-Projector set %s\n", Name(), word, Failed(result));
    return result;
  };
  if (info->bProjectorLocked != 0 && info->bProjectorLockOverride == 0) {
    return fail(-1);
  }
  const auto exposure = At<uint32_t>(call, 0x0C);
  const auto ag = At<uint16_t>(call, 0x10);
  const auto isp = At<uint16_t>(call, 0x12);
  const auto dg = At<uint16_t>(call, 0x14);
  const auto tag = At<uint32_t>(call, 0x18);
  const auto rate = At<uint32_t>(call, 0x1C);
  const auto gain = static_cast<uint16_t>(((((uint32_t{ag} * isp) >> 8) * dg) >> 8) & 0xFFFF);
  Print(
      "[%s] CH = 0x%x   Manual AE Projector  [EXP %d, GAIN 0x%x (AG: 0x%x, ISP: 0x%x DG: "
      "0x%x), FRAMERATE %d, tag %u]\n",
      Name(), word, exposure, gain, ag, isp, dg, rate, tag);
  sCICConfigurationGet config{};
  int result = info->icFilter->ConfigurationGet(channel, info->configNum, &config, kNoContext);
  if (result != 0) {
    return fail(result);
  }
  if (rate != 0) {
    const uint32_t maxRate = (uint32_t{config.maxFrameRate} + 0x80) & ~0xFFu;
    if (rate > maxRate || rate < config.minFrameRate || exposure > kExposureScale / rate) {
      return fail(-1);
    }
  }
  const uint32_t longest =
      config.minFrameRate != 0 ? static_cast<uint32_t>(kExposureScale / config.minFrameRate) : 0;
  const uint32_t e = std::min(exposure, longest);
  ProjectorMode entry{};
  std::memcpy(&entry.control, MessageBytes(call) + 0x20, kHostEntryBytes);
  result = info->icFilter->ManualExposureGainProjectorSet(channel, e, ag, isp, dg, rate, &entry,
                                                          tag, true);
  if (result != 0) {
    return fail(result);
  }
  result = info->aeFilter->IntegrationTimeSet(channel, e, true) |
           info->aeFilter->GainSet(channel, gain, true);
  return result != 0 ? fail(result) : 0;
}

int CDSControllerSule::ProjectorRepeatSequenceSetCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  if (ChannelIndex(word) != kProjectorDepthChannel) {
    *call.status = kCIspCmdStatusFailed;
    return -1;
  }
  const auto n = static_cast<uint8_t>(At<uint16_t>(call, 0x0C) & 0xFF);
  // The steps must lie in the message and in the sequence record.
  if (n > kBracketFrames || kHeader + 2 + 2u * n > call.Extent()) {
    VRM_ERROR("%s: a projector sequence of %u steps\n", Name(), n);
    return -1;
  }
  sAEProjectorRepeatSequenceParams record{};
  record.count = n;
  record.tagStep = MultiCameraOf(word);
  for (uint32_t i = 0; i < n; ++i) {
    record.strobeTypes[i] = ProjectorStrobePattern(At<uint16_t>(call, 0x0E + 2 * i));
    record.floodCount += record.strobeTypes[i] == 3 ? 1 : 0;
  }
  CAEBase* ae = Record(word)->aeFilter;
  const int result = ae->ProjectorRepeatParamsSet(kProjectorDepthChannel, &record, true);
  Print("[%s] CH = 0x%x  Projector repeat sequence %s, [#%d] with %u flood, %s\n", Name(), word,
        n != 0 ? "set" : "clear", n, record.floodCount, Failed(result));
  for (uint32_t i = 0; i < n; ++i) {
    Print("\t\t [#%d, strobePattern %u]\n", i, record.strobeTypes[i]);
  }
  return result;
}

int CDSControllerSule::ProjectorRepeatSequenceCancelCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  sAEProjectorRepeatSequenceParams record{};
  record.tagStep = MultiCameraOf(word);
  const int result =
      Record(word)->aeFilter->ProjectorRepeatParamsSet(ChannelIndex(word), &record, true);
  Print("[%s] CH = 0x%x  Projector repeat sequence canceled. Projector is off. %s\n", Name(), word,
        Failed(result));
  return result;
}

int CDSControllerSule::QeltManualBracketingSetCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const auto n = At<uint16_t>(call, 0x0C);
  Print("[%s] CH = 0x%x  Qelt-Projector Manual Bracketing Set [#%d], %s\n", Name(), word, n, "");
  if (const int refused = ProjectorSeriesRefused(call, n); refused != 1) {
    return refused;
  }
  sAEBracketingParams record{};
  record.mode = kQeltManualMode;
  record.multiCamera = MultiCameraOf(word);
  record.count = static_cast<uint8_t>(n);
  auto& ir = record.projection.infrared;
  for (uint32_t i = 0; i < n; ++i) {
    record.perBracket.integrationTimes[i] = At<uint32_t>(call, 0x10 + 4 * i);
    record.gains[i] = At<uint16_t>(call, 0x40 + 2 * i);
    ir.strobeTypes[i] = ProjectorStrobePattern(At<uint16_t>(call, 0x58 + 2 * i));
    record.projectorWords[i] = At<uint32_t>(call, 0x70 + 4 * i);
    ir.probeIds[i] = At<uint16_t>(call, 0xA0 + 2 * i);
    Print("\t\t [#%d, ExpTime %d, Gain 0x%x, strobePattern %u, probe %u]\n", i,
          record.perBracket.integrationTimes[i], record.gains[i], ir.strobeTypes[i],
          ir.probeIds[i]);
  }
  return Record(word)->aeFilter->BracketingParamsSet(ChannelIndex(word), &record, true);
}

int CDSControllerSule::QeltSecretValidationCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const auto doublet = At<uint16_t>(call, 0x0C);
  const auto probe = At<uint16_t>(call, 0x0E);
  uint16_t profile = At<uint16_t>(call, 0x10);
  if (profile > kLastQeltProfile) {
    Print("[%s] CH = 0x%x  Qelt-Projector secret validation Set: invalid profile %u\n", Name(),
          word, profile);
    profile = 0;
  }
  if (!ChannelStreams(call)) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  sAEBracketingParams record{};
  record.mode = kQeltValidationMode;
  record.multiCamera = MultiCameraOf(word);
  record.count = doublet != 0 ? 2 : 1;
  record.projection.infrared.probeIds[0] = probe;
  record.projection.infrared.probeProfile = profile;
  const int result = Record(word)->aeFilter->BracketingParamsSet(ChannelIndex(word), &record, true);
  Print(
      "[%s] CH = 0x%x  Qelt-Projector secret validation Set: useDoublet %u, profile %u, "
      "probePattern %u %s\n",
      Name(), word, doublet, profile, probe, Failed(result));
  return result;
}

}  // namespace irisk
