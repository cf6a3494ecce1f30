// The white-balance commands of the base layer. Unlike the other groups they hand the white-balance
// filter the whole channel word, which the filter decodes itself. The generation's own
// white-balance commands have a file of their own.

#include <cstring>

#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/controller/CDSControllerBase.h"

namespace irisk {

int CDSControllerBase::AWBStartCmd(const sCommandCall& call) {
  return AWBEnable(ChannelWordOf(call), true);
}
int CDSControllerBase::AWBStopCmd(const sCommandCall& call) {
  return AWBEnable(ChannelWordOf(call), false);
}

int CDSControllerBase::AWBCctGetCmd(const sCommandCall& call) {
  uint32_t kelvin = 0;
  const int result =
      Record(ChannelWordOf(call))->awbFilter->CurrentCCTGet(ChannelWordOf(call), &kelvin);
  if (result == 0) {
    Reply(call, 0x0C, kelvin);
  }
  return result;
}

int CDSControllerBase::AWBCctManualCmd(const sCommandCall& call) {
  const sCAWBManualCCT cct{Field<uint32_t>(call, 0x0C), Field<uint32_t>(call, 0x10)};
  const int result =
      Record(ChannelWordOf(call))->awbFilter->ManualCCTSet(ChannelWordOf(call), &cct, true);
  Print("[%s] CH = 0x%x   AWB CCT Manual %u, tag %u %s\n", Name(), ChannelWordOf(call), cct.kelvin,
        cct.tag, TraceOutcome(result));
  return result;
}

int CDSControllerBase::AWBBracketingParamsSetCmd(const sCommandCall& call) {
  sAWBBracketingParams params{};
  params.count = Field<uint32_t>(call, 0x0C);
  // A count of 0, or above the record's eight values, is not taken now.
  if (params.count == 0 || params.count > kAWBBracketFrames) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  if (0x10 + params.count * 4 > call.Extent()) {
    return -1;
  }
  std::memcpy(params.values, Bytes(call, 0x10), params.count * 4);
  return Record(ChannelWordOf(call))
      ->awbFilter->BracketingParamsSet(ChannelWordOf(call), &params, true);
}

int CDSControllerBase::AWB2ndGainManualCmd(const sCommandCall& call) {
  sCAWBManual2ndGain gain{};
  std::memcpy(&gain, Bytes(call, 0x0C), sizeof gain);
  const int result =
      Record(ChannelWordOf(call))->awbFilter->Manual2ndGainSet(ChannelWordOf(call), &gain, true);
  Print("[%s] CH = 0x%x   AWB 2nd Gain Manual %s %s\n", Name(), ChannelWordOf(call),
        gain.enable != 0 ? "enabled" : "disabled", TraceOutcome(result));
  return result;
}

int CDSControllerBase::AWB2ndGainGetCmd(const sCommandCall& call) {
  uint32_t gains[3] = {};
  const int result =
      Record(ChannelWordOf(call))
          ->awbFilter->Current2ndGainGet(ChannelWordOf(call), &gains[0], &gains[1], &gains[2]);
  if (result == 0) {
    std::memcpy(Bytes(call, 0x0C), gains, sizeof gains);
  }
  return result;
}

int CDSControllerBase::AWBFlashGainSetCmd(const sCommandCall& call) {
  const sBTRGB16 gains{Field<uint16_t>(call, 0x0C), Field<uint16_t>(call, 0x0E),
                       Field<uint16_t>(call, 0x10)};
  return Record(ChannelWordOf(call))
      ->awbFilter->GainsUnderFlashSet(ChannelWordOf(call), &gains, true);
}

int CDSControllerBase::AWBManualGainSetCmd(const sCommandCall& call) {
  sCAWBManualWBGain gain{};
  std::memcpy(&gain, Bytes(call, 0x0C), sizeof gain);
  const int result =
      Record(ChannelWordOf(call))->awbFilter->ManualWBGainSet(ChannelWordOf(call), &gain, true);
  Print("[%s] CH = 0x%x   AWB Manual WB Gain [R 0x%x, G 0x%x, B 0x%x] tag %u,  %s\n", Name(),
        ChannelWordOf(call), gain.r, gain.g, gain.b, gain.extra, TraceOutcome(result));
  return result;
}

int CDSControllerBase::AWBManualCctRangeGetCmd(const sCommandCall& call) {
  uint32_t low = 0;
  uint32_t high = 0;
  const int result =
      Record(ChannelWordOf(call))->awbFilter->ManualCCTRangeGet(ChannelWordOf(call), &low, &high);
  if (result == 0) {
    Reply(call, 0x0C, low);
    Reply(call, 0x10, high);
  }
  return result;
}

int CDSControllerBase::AWBManualColorCalGainSetCmd(const sCommandCall& call) {
  const sCAWBManualColorCalGain gain{Field<uint32_t>(call, 0x0C), Field<uint32_t>(call, 0x10)};
  const int result = Record(ChannelWordOf(call))
                         ->awbFilter->ManualColorCalGainSet(ChannelWordOf(call), &gain, true);
  Print("[%s] CH = 0x%x   AWB Manual ColorCal Gain [rg 0x%x, bg 0x%x] %s\n", Name(),
        ChannelWordOf(call), gain.r, gain.b, TraceOutcome(result));
  return result;
}

int CDSControllerBase::HRUpdateSuspendCmd(const sCommandCall& call) {
  return Record(ChannelWordOf(call))->awbFilter->HRUpdateSuspend(ChannelWordOf(call), true);
}
int CDSControllerBase::HRUpdateResumeCmd(const sCommandCall& call) {
  return Record(ChannelWordOf(call))->awbFilter->HRUpdateResume(ChannelWordOf(call), true);
}
int CDSControllerBase::HRParamsSetCmd(const sCommandCall& call) {
  return Record(ChannelWordOf(call))
      ->awbFilter->HRParamSet(ChannelWordOf(call), call.message, true);
}

}  // namespace irisk
