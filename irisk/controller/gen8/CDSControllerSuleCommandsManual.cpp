// The generation-8 layer's manual controls and video HDR: the host takes white balance, the
// colour matrix, the tone curves and the local tone mapping into its own hands, each through the
// algorithm control and the filter that would otherwise update it; and it switches the video HDR
// of a channel with the buffers and the noise reduction that it needs.

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kDataAt = 0x10;
constexpr uint32_t kPropertyStillProcessing = 0x573;  // bit 0 manual, bit 31 the second mode
constexpr uint32_t kLtmManualMode = 0x204;
constexpr uint32_t kLtmManualStrength = 0x205;
constexpr uint32_t kLtmManualLevel = 0x206;
constexpr uint32_t kManualLtmBytesPerEntry = 6;
constexpr uint32_t kCurveBytes = 2 * 257;

// The host's manual-control types.
enum eManualType : uint32_t {
  kManualWhiteBalance = 0,
  kManualColourMatrix = 1,
  kManualToneCurve = 2,
  kManualLtm = 3,
  kManualLtmToneCurve = 4,
  kManualLtmStrength = 5,
  kManualLtmLevel = 6,
  kManualWhiteBalanceSecond = 7,
  kManualStillProcessing = 8,
};

/// A mode as the algorithm control takes it: 1 and 2 as they are, anything else 0.
uint32_t ModeOf(uint32_t mode) { return mode == 1 || mode == 2 ? mode : 0; }

const char* Failed(int result) { return result != 0 ? "--- FAILED!!!" : ""; }

}  // namespace

// Whether the objects of `targets` are all there for the command; the first missing one is logged.
bool CDSControllerSule::TargetsPresent(const sCommandCall& call,
                                       std::initializer_list<eCommandTarget> targets) const {
  for (const eCommandTarget target : targets) {
    if (!CommandTargetPresent(target, call)) {
      CommandTargetMissing(*this, target, call);
      return false;
    }
  }
  return true;
}

int CDSControllerSule::ManualControlEnableCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const sDSCChannelInfo* info = Record(word);
  const uint32_t type = At<uint32_t>(call, 0x0C);
  const uint32_t raw = At<uint32_t>(call, 0x10);
  const uint32_t mode = ModeOf(raw);
  using T = eCommandTarget;
  int result = 0;
  switch (type) {
    case kManualWhiteBalance:
    case kManualColourMatrix:
      result = TargetsPresent(call, {T::kAlgoControl})
                   ? algoControl->ManualControlEnable(word, type, mode)
                   : -1;
      break;
    case kManualToneCurve:
      if (!TargetsPresent(call, {T::kAlgoControl, T::kToneCurve})) {
        result = -1;
        break;
      }
      // The host's curve holds while its mode is 1: the filter's own updates wait meanwhile.
      result = algoControl->ManualControlEnable(word, type, mode);
      result |= raw == 1 ? info->toneCurveFilter->UpdateSuspend(true)
                         : info->toneCurveFilter->UpdateResume(true);
      break;
    case kManualLtm:
    case kManualLtmToneCurve:
      if (!TargetsPresent(call, {T::kAlgoControl, T::kLocalToneMapping})) {
        result = -1;
        break;
      }
      result = algoControl->ManualControlEnable(word, type, mode);
      result |=
          raw == 1 ? info->ltmFilter->UpdateSuspend(true) : info->ltmFilter->UpdateResume(true);
      break;
    case kManualLtmStrength:
      result = TargetsPresent(call, {T::kLocalToneMapping})
                   ? info->ltmFilter->PropertyWrite(kLtmManualMode, mode, -1)
                   : -1;
      break;
    case kManualWhiteBalanceSecond:
      // The second white-balance set is the algorithm control's type 5.
      result = TargetsPresent(call, {T::kAlgoControl})
                   ? algoControl->ManualControlEnable(word, 5, mode)
                   : -1;
      break;
    case kManualStillProcessing: {
      if (!TargetsPresent(call, {T::kCapture})) {
        result = -1;
        break;
      }
      uint32_t value = 0;
      result = info->icFilter->PropertyRead(word, kPropertyStillProcessing, &value);
      // A value that could not be read is not written back over the filter's.
      if (result == 0) {
        value = (value & ~0xC000'0000u) | (raw == 2 ? 0x8000'0000u : 0);
        result = info->icFilter->PropertyWrite(word, kPropertyStillProcessing, value);
      }
      break;
    }
    default:
      break;  // type 6 and those past 8 have nothing to switch
  }
  Print("[%s] CH = 0x%x Set mode %u, type %u. %s\n", Name(), word, raw, type, Failed(result));
  return result;
}

int CDSControllerSule::ManualControlConfigCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const sDSCChannelInfo* info = Record(word);
  const uint32_t type = At<uint32_t>(call, 0x0C);
  const uint8_t* data = MessageBytes(call) + kDataAt;
  // What each type reads of the message past its type word.
  uint64_t end = kDataAt;
  eCommandTarget target = eCommandTarget::kAlgoControl;
  switch (type) {
    case kManualWhiteBalance:
    case kManualWhiteBalanceSecond:
      end += 3 * sizeof(uint16_t);
      break;
    case kManualColourMatrix:
      end += 9 * sizeof(int16_t);
      break;
    case kManualToneCurve:
    case kManualLtmToneCurve:
      end += kCurveBytes;
      break;
    case kManualLtm:
      end = 0x14 + uint64_t{At<uint16_t>(call, 0x12)} * kManualLtmBytesPerEntry;
      break;
    case kManualLtmStrength:
      end += sizeof(uint16_t);
      target = eCommandTarget::kLocalToneMapping;
      break;
    case kManualLtmLevel:
      end += sizeof(uint32_t);
      target = eCommandTarget::kLocalToneMapping;
      break;
    case kManualStillProcessing:
      end += sizeof(uint8_t);
      target = eCommandTarget::kCapture;
      break;
    default:
      return 0;
  }
  if (!CommandFits(*this, static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX)), 0, call) ||
      !TargetsPresent(call, {target})) {
    return -1;
  }
  switch (type) {
    case kManualWhiteBalance:
    case kManualWhiteBalanceSecond:
      return algoControl->ManualControlConfigWB(word, reinterpret_cast<const uint16_t*>(data),
                                                type == kManualWhiteBalanceSecond);
    case kManualColourMatrix:
      return algoControl->ManualControlConfigCCM(word, reinterpret_cast<const int16_t*>(data));
    case kManualToneCurve:
      return algoControl->ManualControlConfigGTC(word, reinterpret_cast<const uint16_t*>(data));
    case kManualLtm:
      return algoControl->ManualControlConfigLTM(
          word, At<uint8_t>(call, 0x10) != 0, At<uint16_t>(call, 0x12),
          reinterpret_cast<const uint16_t*>(MessageBytes(call) + 0x14));
    case kManualLtmToneCurve:
      return algoControl->ManualControlConfigLTMGTC(word, reinterpret_cast<const uint16_t*>(data));
    case kManualLtmStrength:
      return info->ltmFilter->PropertyWrite(kLtmManualStrength, At<uint16_t>(call, kDataAt), -1);
    case kManualLtmLevel:
      return info->ltmFilter->PropertyWrite(kLtmManualLevel, At<uint32_t>(call, kDataAt), -1);
    default: {
      uint32_t value = 0;
      int result = info->icFilter->PropertyRead(word, kPropertyStillProcessing, &value);
      if (result == 0) {
        value = (value & ~1u) | (At<uint8_t>(call, kDataAt) & 1u);
        result = info->icFilter->PropertyWrite(word, kPropertyStillProcessing, value);
      }
      return result;
    }
  }
}

int CDSControllerSule::VhdrEnableCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelIndex(WordOf(call));
  sDSCChannelInfo* info = Record(WordOf(call));
  const bool enable = At<uint8_t>(call, 0x0C) != 0;
  int result = 0;
  if (!enable) {
    info->bVhdr[0] = info->bVhdr[1] = 0;
  } else {
    if (!TargetsPresent(call, {eCommandTarget::kImageFlow, eCommandTarget::kAlgoControl})) {
      return -1;
    }
    info->bVhdr[0] = info->bVhdr[1] = 1;
    // The noise reduction of both use cases runs over several scales of the processed frame.
    result = imageFlow->RequestMBNRBuffers(channel, info->procWidth, info->procHeight);
    result |= algoControl->MBNREnable(channel, 1, true, 0);
    result |= algoControl->MBNREnable(channel, 1, true, 1);
  }
  return result | info->icFilter->VHDREnable(channel, enable);
}

}  // namespace irisk
