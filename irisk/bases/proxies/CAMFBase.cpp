#include "irisk/bases/proxies/CAMFBase.h"

#include <algorithm>

namespace irisk {

CAMFBase::CAMFBase(const char* name, vrm::CObject* parent, int priority, uint64_t inChannels,
                   uint64_t outChannels, uint64_t inPorts, uint64_t outPorts,
                   uint64_t inputsPerPort, uint64_t outputsPerPort, uint64_t poolsPerPort)
    : CCommandProxy(name, parent, priority, inChannels, outChannels, inPorts, outPorts,
                    inputsPerPort, outputsPerPort, poolsPerPort) {}

int CAMFBase::Reset(uint64_t channel, bool applyNow) {
  return post<algo_cmd::Reset>(channel, applyNow);
}

int CAMFBase::UpdateSuspend(uint64_t channel, bool applyNow) {
  return post<algo_cmd::UpdateSuspend>(channel, applyNow);
}

int CAMFBase::UpdateResume(uint64_t channel, bool applyNow) {
  return post<algo_cmd::UpdateResume>(channel, applyNow);
}

int CAMFBase::PropertyWrite(uint64_t channel, uint32_t id, uint32_t value, int timeout) {
  sPropertyArgs args{.id = id, .value = value};
  return post<algo_cmd::PropertyWrite>(channel, true, &args, timeout);
}

int CAMFBase::PropertyRead(uint64_t channel, uint32_t id, uint32_t* value) {
  sPropertyArgs args{.id = id, .value = 0};
  const int result = post<algo_cmd::PropertyRead>(channel, true, &args);
  if (result == 0) {
    *value = args.value;
  }
  return result;
}

int CAMFBase::ProcessFreqSet(uint64_t channel, uint16_t frequency, bool applyNow) {
  sValueArgs<uint16_t> args{frequency};
  return post<algo_cmd::ProcessFreqSet>(channel, applyNow, &args);
}

sMultiCamSessionArgs MultiCamSessionMake(uint8_t count, const uint8_t* list) {
  sMultiCamSessionArgs args;
  std::fill(std::begin(args.sessions), std::end(args.sessions), kNoSession);
  if (list != nullptr) {
    // More than six is outside the contract; the record has no room for them.
    std::copy_n(list, std::min<unsigned>(count, kMultiCamSessionSlots), args.sessions);
  }
  return args;
}

}  // namespace irisk
