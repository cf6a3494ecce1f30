// The static-area map as the motion-estimation micro-CPU gets it, and the host's command for it.
#include <algorithm>

#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {

void CVEXOCommonController::SendStaticMap(base::Register32 destination, uint32_t words) const {
  const uint32_t count = std::min(words, BITMAP_16X16_BUF_SIZE_IN_WORDS);
  VRM_ASSERT_TEXT(count * sizeof(uint32_t) >= 4, "len >= 4");
  WriteWords(destination, EncCommParams.staticArea.sentMap, count * sizeof(uint32_t));
}

std::optional<int32_t> CVEXOCommonController::ApplyHostStaticMap(const sHostStaticArea& host,
                                                                 uint32_t blocks,
                                                                 base::Register32 destination,
                                                                 uint32_t words) {
  if (host.command != kStaticAreaApply) {
    return std::nullopt;
  }
  if (host.bResendMap) {
    SendStaticMap(destination, words);
  } else {
    CalculateLowerMbQpFlag(&EncCommParams);
  }
  // A map that flags too much of the picture is sent, but lowers nothing.
  const bool tooMany = blocks * host.maxSharePercent / 100 < EncCommParams.totalLowQPMB;
  return tooMany ? 0 : host.LowerDeltaQP;
}

}  // namespace vexo
