// Where the next pipe run of a stream starts, once a run has ended.
#include <algorithm>

#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/registers/pipe_done.h"

namespace vexo {

void CVEXOCommonController::FinishPipeRun(uint32_t nextRow, bool keepSecondSum) {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.PipeContext();
  context.runStartRow = p.encode_row_init;
  if (context.frame_done) {
    Print("frame done!\n");
    if (p.low_res_pipe_sync_mode) {
      // The separate LRME fills this frame's record again four frames on.
      uint32_t(&record)[kLowResResultBuffers] =
          p.lrmeResultByteCounts[p.frame_num % sLrmeState::kResultFrames];
      std::fill(std::begin(record), std::end(record), 0u);
    }
    ++p.frame_num;
    p.encode_row_init = 0;
    p.prev_frame_sum_of_variance = p.VarSum;
    if (keepSecondSum) {
      p.prevSecondVarSum = p.secondVarSum;
    }
    p.prevVarMax = p.VarMax;
    p.prevVarMin = p.VarMin;
    return;
  }
  Print("frame not done!\n");
  p.encode_row_init = nextRow;
  if (context.restartRow != 0) {
    context.restartRow = nextRow / 2;
  }
}

void CVEXOCommonController::SavePipeStatus() {
  pipeStatus_[0] = Encoder().Read(reg::pipe_done::kStatus[0]);
  pipeStatus_[1] = Encoder().Read(reg::pipe_done::kStatus[1]);
}

}  // namespace vexo
