#include "irisk/bases/proxies/CAWBBase.h"

#include <cstring>

namespace irisk {
namespace {

constexpr uint64_t kInPorts = 1;
constexpr uint64_t kOutPorts = 1;
constexpr uint64_t kInputsPerPort = 2;
constexpr uint64_t kOutputsPerPort = 2;
constexpr uint64_t kPoolsPerPort = 2;

}  // namespace

CAWBBase::CAWBBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels)
    : CAMFBase(name, parent, priority, channels, channels, kInPorts, kOutPorts, kInputsPerPort,
               kOutputsPerPort, kPoolsPerPort),
      channels_(channels) {}

int CAWBBase::OutputData(uint64_t channel, eCAWBOutput output) {
  return Deliver(OutputIndexGet(channel, 0, output), outputMessage_, vrm::kNoWait);
}

int CAWBBase::ManualCCTSet(uint64_t channel, const sCAWBManualCCT* cct, bool applyNow) {
  sCAWBManualCCT args = *cct;
  return post<awb_cmd::ManualCCTSet>(channel, applyNow, &args);
}

int CAWBBase::CurrentCCTGet(uint64_t channel, uint32_t* kelvin) {
  return postGet<awb_cmd::CurrentCCTGet>(channel, kelvin);
}

int CAWBBase::ManualCCTRangeGet(uint64_t channel, uint32_t* minimum, uint32_t* maximum) {
  sTwoValuesArgs<uint32_t> args{};
  const int result = post<awb_cmd::ManualCCTRangeGet>(channel, true, &args);
  if (result == 0) {
    *minimum = args.first;
    *maximum = args.second;
  }
  return result;
}

int CAWBBase::ManualWBGainSet(uint64_t channel, const sCAWBManualWBGain* gain, bool applyNow) {
  sCAWBManualWBGain args = *gain;
  return post<awb_cmd::ManualWBGainSet>(channel, applyNow, &args);
}

int CAWBBase::ManualColorCalGainSet(uint64_t channel, const sCAWBManualColorCalGain* gain,
                                    bool applyNow) {
  sCAWBManualColorCalGain args = *gain;
  return post<awb_cmd::ManualColorCalGainSet>(channel, applyNow, &args);
}

int CAWBBase::PreflashRunCntSet(uint64_t channel, uint8_t phase1Frames, uint8_t phase2Frames,
                                bool applyNow) {
  sAWBPreflashRunCntArgs args{.phase1Frames = phase1Frames, .phase2Frames = phase2Frames};
  return post<awb_cmd::PreflashRunCntSet>(channel, applyNow, &args);
}

int CAWBBase::GainsUnderFlashSet(uint64_t channel, const sBTRGB16* gains, bool applyNow) {
  // Read as bytes: the host's record may lie at an odd address.
  sBTRGB16 args;
  std::memcpy(&args, static_cast<const void*>(gains), sizeof args);
  return post<awb_cmd::GainsUnderFlashSet>(channel, applyNow, &args);
}

int CAWBBase::BracketingParamsSet(uint64_t channel, const sAWBBracketingParams* params,
                                  bool applyNow) {
  sAWBBracketingParams args = *params;
  return post<awb_cmd::BracketingParamsSet>(channel, applyNow, &args);
}

int CAWBBase::Manual2ndGainSet(uint64_t channel, const sCAWBManual2ndGain* gain, bool applyNow) {
  sCAWBManual2ndGain args = *gain;
  return post<awb_cmd::Manual2ndGainSet>(channel, applyNow, &args);
}

int CAWBBase::Current2ndGainGet(uint64_t channel, uint32_t* first, uint32_t* second,
                                uint32_t* third) {
  sThreeValuesArgs<uint32_t> args{};
  const int result = post<awb_cmd::Current2ndGainGet>(channel, true, &args);
  if (result == 0) {
    *first = args.first;
    *second = args.second;
    *third = args.third;
  }
  return result;
}

int CAWBBase::HRUpdateSuspend(uint64_t channel, bool applyNow) {
  return post<awb_cmd::HRUpdateSuspend>(channel, applyNow);
}

int CAWBBase::HRUpdateResume(uint64_t channel, bool applyNow) {
  return post<awb_cmd::HRUpdateResume>(channel, applyNow);
}

int CAWBBase::HRParamSet(uint64_t channel, void* params, bool applyNow) {
  sValueArgs<void*> args{params};
  return post<awb_cmd::HRParamSet>(channel, applyNow, &args);
}

int CAWBBase::MultiCamSessionSet(uint64_t channel, uint8_t count, const uint8_t* list) {
  sMultiCamSessionArgs args = MultiCamSessionMake(count, list);
  return post<awb_cmd::MultiCamSessionSet>(channel, true, &args);
}

}  // namespace irisk
