// The generation-12 layer's own operations while they are being built: each answers -1.
#include "irisk/algo/wexa/CAlgoControlWexa.h"

namespace irisk {

int CAlgoControlWexa::EnableComponent(uint64_t channel, int32_t, bool) {
  return SetupAbsent(channel, "EnableComponent");
}
int CAlgoControlWexa::SetComponentRegion(uint64_t channel, int32_t, const sBTRect*) {
  return SetupAbsent(channel, "SetComponentRegion");
}
int CAlgoControlWexa::GetComponentRegion(uint64_t channel, int32_t, sBTRect*) {
  return SetupAbsent(channel, "GetComponentRegion");
}

}  // namespace irisk
