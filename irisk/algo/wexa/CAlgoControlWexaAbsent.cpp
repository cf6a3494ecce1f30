// The set-ups of the generation-12 layer whose programming is not built yet. Each answers -1
// through SetupAbsent, which logs the set-up's name once per channel; nothing here reports a
// success. A set-up's owner replaces its row with the real function in a file of its own.
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

#define WEXA_SETUP_ABSENT(name) \
  int CAlgoControlWexa::name(uint64_t channel, sEntry*) { return SetupAbsent(channel, #name); }

#undef WEXA_SETUP_ABSENT

}  // namespace irisk
