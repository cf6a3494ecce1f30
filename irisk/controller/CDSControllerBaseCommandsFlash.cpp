// The flash-parameter command: which cameras take part, whether the pre-flash focuses, the
// exposure filter's manual flash exposure and the capture filter's flash record.

#include <cstring>

#include "base/registers.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/board.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/capture_params.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kStrobeChannel = 2;
constexpr base::Register32 kExternalStrobeEnable{0xC};  // of the pin block
constexpr uint32_t kLongForm = 48;                      // the message that carries +0x2C
constexpr uint32_t kAFPropertyHintsOff = 0x741;
constexpr uint32_t kAFPropertyPreflashFocus = 0x737;
constexpr uint32_t kAFPropertyFlashPending = 0x736;
constexpr uint32_t kICPropertyFlashCameras = 0x5A6;

bool ValidFlashOisMode(uint32_t mode) { return mode <= 2 || (mode >= 4 && mode <= 8); }

}  // namespace

uint32_t CDSControllerBase::FocusProperty(const sDSCChannelInfo* info, uint32_t id) const {
  uint32_t value = 0;
  if (info->afFilter != nullptr && info->afFilter->PropertyRead(info->channel, id, &value) != 0) {
    value = 0;
  }
  return value;
}

int CDSControllerBase::AEStrobeParamSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(ChannelWordOf(call));
  if (info->bAeAttached == 0 || info->aeFilter == nullptr) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  const uint32_t word = ChannelWordOf(call);
  const uint32_t channel = info->channel;
  const bool group = (word >> 31) != 0;
  const uint32_t hostMask = (word >> 16) & 0x3F;  // channels beyond the six name nothing

  // The exposure master.
  uint32_t master = channel;
  if (bMultiCamSyncActive != 0) {
    const int32_t m = CSystemConfigurator::MasterChannelGet(channel);
    master = m >= 0 && m < static_cast<int32_t>(channelCount) ? static_cast<uint32_t>(m) : channel;
    const CSystemConfigurator* configurator = CSystemConfigurator::instance;
    if (configurator != nullptr && configurator->StatsMasterModeGet() != 0) {
      const int32_t stats = configurator->StatsMasterGet();
      if (stats >= 0 && stats < static_cast<int32_t>(channelCount)) {
        master = static_cast<uint32_t>(stats);
      }
    }
  }

  int result = 0;
  if (channel == kStrobeChannel) {
    sExternalFlashParams strobe{};
    result |= info->icFilter->ExternalStrobeParamGet(kStrobeChannel, &strobe);
    base::RegisterBlock(board::kPinConfiguration)
        .Write(kExternalStrobeEnable, result == 0 && strobe.enable != 0 ? 0x41 : 0);
  }

  sCICFlashParam flash{};  // an invalid OIS mode leaves the mode 0
  const auto oisMode = Field<uint32_t>(call, 0x20);
  if (ValidFlashOisMode(oisMode)) {
    flash.kind = oisMode;
  } else {
    VRM_ERROR("Invalid OIS bracketing mode  0x%08x\n", oisMode);
  }

  // The cameras of the flash.
  uint32_t cameras = 0;
  if (group || (bMultiCamSession != 0 && property9Value != 0)) {
    cameras = hostMask;
    if (cameras == 0) {
      cameras = SyncGroupMask(channel) & 0x3F;
    }
    if (cameras == 0) {
      const uint32_t board = vrm::CEnvironment::instance->PlatformId();
      cameras = channel == 2 || channel == 3 ? 0b1100 : board == 175 ? 17 : 3;
    }
  }
  uint32_t focusing = 0;
  for (uint32_t c = 0; c < channelCount; ++c) {
    const sDSCChannelInfo* other = &channels[c];
    focusing +=
        (cameras >> c & 1) != 0 && other->bHasFocus != 0 && other->configNum != kNoConfiguration;
  }
  const bool twoFocusing = focusing == 2;

  uint8_t preflashFocus = 0;
  if (info->afFilter != nullptr) {
    if (FocusProperty(info, kAFPropertyHintsOff) != 0) {
      sAFFocusNowHintPreFlashFWParams hint{0, static_cast<uint8_t>(twoFocusing ? 1 : 0)};
      preflashFocus =
          info->afFilter->FocusNowHintPreFlashFWGet(channel, &hint) == 0 ? hint.hint : 1;
    } else {
      preflashFocus =
          (Field<uint16_t>(call, 0x0C) != 0 || FocusProperty(info, kAFPropertyPreflashFocus) != 0)
              ? 1
              : 0;
    }
  }

  flash.option = group ? 1 : 0;
  flash.focusWithPreflash = preflashFocus;
  flash.preflashToMainDelay = Field<uint16_t>(call, 0x0E);
  flash.mainStrobeLevel = Field<uint16_t>(call, 0x1C);
  flash.strobeMaxLoad = Field<uint32_t>(call, 0x24);
  flash.preflash[0] = Field<uint32_t>(call, 0x10);
  flash.preflash[1] = Field<uint32_t>(call, 0x28);
  flash.mainFlash = call.length >= kLongForm ? Field<uint32_t>(call, 0x2C) : 0;

  sAEFlashManualExposure exposure{};
  exposure.enable = Field<uint32_t>(call, 0x10);
  exposure.reserved = Field<uint32_t>(call, 0x28);
  exposure.exposureTime = Field<uint32_t>(call, 0x14);
  const auto gains = Field<uint32_t>(call, 0x18);
  std::memcpy(&exposure.analogGain, &gains, sizeof gains);

  if (info->afFilter != nullptr) {
    result |= info->afFilter->PropertyWrite(channel, kAFPropertyFlashPending, 1, -1);
  }
  sDSCChannelInfo* masterInfo = Record(master);
  CAEBase* masterAe = masterInfo != nullptr ? masterInfo->aeFilter : nullptr;
  if (masterAe != nullptr) {
    result |= masterAe->ManualFlashExposureSet(master, &exposure, true);
    if (info->bNoReconverge == 0) {
      result |= masterAe->ConvergeAndSaveAEParams(master, false, true);
    }
  } else {
    result = -1;
  }
  info->bNoReconverge = 0;

  result |= info->icFilter->PropertyWrite(channel, kICPropertyFlashCameras,
                                          group ? hostMask : 1u << channel);
  // With a group the frame history learns the cameras too.
  if (group && timeMachine != nullptr) {
    result |= timeMachine->PropertyWrite(word, kTMPropertyStillMask, word >> 16 & 0x7FFF);
  }
  sDSCChannelInfo* masterRecord = masterInfo != nullptr ? masterInfo : info;
  CICBase* capture = masterRecord->icFilter != nullptr ? masterRecord->icFilter : info->icFilter;
  result |= capture->DoFlash(master, &flash);
  Print("[%s] CH = 0x%x (IC %d, AE %d)  Flash Param Set [AF %u, Torvi %u camML: 0x%x] %s\n", Name(),
        word, static_cast<int>(master), static_cast<int>(master), preflashFocus, flash.kind,
        cameras, TraceOutcome(result));
  return result;
}

}  // namespace irisk
