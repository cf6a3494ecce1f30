// The dump of a coded frame's statistics.
#include "vexo/abi/coded_data.h"
#include "vexo/codec/CDump.h"
#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {

void CVEXOCommonController::DebugStats(const CODED_DATA_HDR* header) {
  constexpr CDump kDump("", " is ", "\n");
  kDump.Fields({
      DUMP_FIELD(*header, ui16_I_MbCnt),
      DUMP_FIELD(*header, ui16_Inter_MbCnt),
      DUMP_FIELD(*header, ui16_Skipped_MbCnt),
      DUMP_FIELD(*header, ui32_BestInterSumSatd),
      DUMP_FIELD(*header, ui32_BestIntraSumSatd),
      DUMP_FIELD(*header, ui32_InterNonSkippedSumSatd),
      DUMP_FIELD(*header, ui32_InterSumSatd),
      DUMP_FIELD(*header, ui32_IntraSumSatd),
      DUMP_FIELD(*header, ui32_QpyInter),
      DUMP_FIELD(*header, ui32_QpyIntra),
  });
  uint32_t count = 0;
  for (const sCodedSlice& slice : header->slices) {
    if (slice.SlicesSize == 0) {
      break;
    }
    kDump.Elements(count++, {DUMP_FIELD(slice, SlicesSize)});
  }
  kDump.Fields({{"slices_per_frame", count}});
}

}  // namespace vexo
