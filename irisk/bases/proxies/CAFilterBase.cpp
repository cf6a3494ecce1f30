#include "irisk/bases/proxies/CAFilterBase.h"

namespace irisk {

CAFilterBase::CAFilterBase(const char* name, vrm::CObject* parent, int priority, int inputs,
                           int outputs, int pools)
    : CCommandProxy(name, parent, priority, static_cast<uint64_t>(inputs),
                    static_cast<uint64_t>(outputs), static_cast<uint64_t>(pools)) {}

void CAFilterBase::Info() const {
  vrm::CIOObject::Info();
  InfoPrint("  bUpdateSuspended: %s\n", bUpdateSuspended ? "YES" : "NO");
}

int CAFilterBase::Reset(bool applyNow) { return postUnchannelled<algo_cmd::Reset>(applyNow); }

int CAFilterBase::UpdateSuspend(bool applyNow) {
  return postUnchannelled<algo_cmd::UpdateSuspend>(applyNow);
}

int CAFilterBase::UpdateResume(bool applyNow) {
  return postUnchannelled<algo_cmd::UpdateResume>(applyNow);
}

int CAFilterBase::PropertyWrite(uint32_t id, uint32_t value, int timeout) {
  sPropertyArgs args{.id = id, .value = value};
  return postUnchannelled<algo_cmd::PropertyWrite>(true, &args, timeout);
}

int CAFilterBase::PropertyRead(uint32_t id, uint32_t* value) {
  sPropertyArgs args{.id = id, .value = 0};
  const int result = postUnchannelled<algo_cmd::PropertyRead>(true, &args);
  if (result == 0) {
    *value = args.value;
  }
  return result;
}

int CAFilterBase::ProcessFreqSet(uint16_t frequency, bool applyNow) {
  sValueArgs<uint16_t> args{frequency};
  return postUnchannelled<algo_cmd::ProcessFreqSet>(applyNow, &args);
}

}  // namespace irisk
