// The end of an HEVC transcode run: the slices that the run's rows make, the two engines' pieces
// joined into the host's buffer, the slice headers, the bit count for rate control and the report.
#include <algorithm>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/isr/slice_queues.h"
#include "vexo/registers/control.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

namespace transcode = reg::transcode;

/// A row period of 0 stands for none at all.
uint32_t RowPeriod(uint32_t period) { return period == 0 ? UINT32_MAX : period; }

}  // namespace

uint32_t CHEVCController::RunCtuRows() const {
  const sCommonParams& p = EncCommParams;
  const sStageContext& context = p.TranscodeContext();
  const uint32_t firstCtuRow = context.runStartRow / 2;
  // The last run of a frame takes in the few rows that would make too short a run of their own,
  // so the context height alone would leave its last rows out of the slices.
  const uint32_t cap =
      std::max(((p.context_height_in_mb + 3) / 2) & ~1u, (context.runRows + 1) / 2);
  const uint32_t end = context.restartRow != 0 ? context.restartRow : hevc_sps.picHeightInCtbsY;
  return std::min(end > firstCtuRow ? end - firstCtuRow : 0, cap);
}

uint32_t CHEVCController::SliceRows(const HEVC_SLICE_HEADER_PARAMS& slice, uint32_t firstCtuRow,
                                    uint32_t j, uint32_t rows, uint32_t sliceId) const {
  const uint32_t period = RowPeriod(slice.segmentRowPeriod);
  const uint32_t m = std::min(slice.sliceMapPresent, period);
  if (m >= rows) {
    return rows;
  }
  uint32_t k = rows;
  for (uint32_t next = j + 1; next < rows; ++next) {
    if (slice.slices_map_rows[std::min(firstCtuRow + next, 255u)] == sliceId + 1) {
      k = next;
      break;
    }
  }
  k = std::max(k, j + 1);
  const uint64_t periodEnd = (uint64_t{j} / period + 1) * period;
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(k, periodEnd));
  return std::min(end - j, rows - j);
}

uint32_t CHEVCController::RunSlices(uint32_t* firstRows, uint32_t* rowCounts, uint32_t room) const {
  const sCommonParams& p = EncCommParams;
  const HEVC_SLICE_HEADER_PARAMS& slice = hevc_slice_header_params[p.transcode_context_id];
  const uint32_t firstCtuRow = p.TranscodeContext().runStartRow / 2;
  const uint32_t rows = RunCtuRows();
  // The map holds the slices of the whole frame, so a later run reads it from its own first row
  // on, and counts from the slice that row belongs to.
  uint32_t sliceId = slice.slices_map_rows[std::min(firstCtuRow, 255u)];
  uint32_t count = 0;
  for (uint32_t j = 0; j < rows && count < room;) {
    const uint32_t c = SliceRows(slice, firstCtuRow, j, rows, sliceId);
    firstRows[count] = j;
    rowCounts[count] = c;
    ++count;
    ++sliceId;
    j += c;
  }
  return count;
}

void CHEVCController::FindSlicePositions(CVEXOControllerTranscodeDoneCmd* cmd) const {
  uint32_t firstRows[kSlicePositions];
  uint32_t rowCounts[kSlicePositions];
  const uint32_t slices = RunSlices(firstRows, rowCounts, kSlicePositions);
  uint32_t sum = 0;
  cmd->slicePosCount = slices == 0 ? 0 : 1;
  cmd->slicePos[0] = 0;
  for (uint32_t s = 0; s + 1 < slices; ++s) {
    for (uint32_t r = firstRows[s]; r < firstRows[s] + rowCounts[s] && r < cmd->sizeCount; ++r) {
      sum += cmd->sizeQueue[r];
    }
    cmd->slicePos[cmd->slicePosCount++] = sum;
  }
}

void CHEVCController::ProcessTranscodeDone(CVEXOControllerTranscodeDoneCmd* cmd) {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.TranscodeContext();
  Print("+ CHEVCController::ProcessTranscodeDone thread:%p, contextID %d\n", ThreadId(),
        p.transcode_context_id);
  CheckDMAIdle();
  PrintTranscodeCRCs(0);
  const base::RegisterBlock encoder = Encoder();
  p.earlierRunBytes += p.runBytes;
  p.runBytes = encoder.Read(transcode::Hevc(0).bytes) + encoder.Read(transcode::Hevc(1).bytes);
  Print("CHEVCController::ProcessHevcTranscodeDone:: Encoder %d frame_num %d size %d\n",
        p.client_id, p.transcode_frame_num, p.runBytes);
  const uint32_t rowsDone =
      (encoder.Read(transcode::Hevc(0).rowsDone) + encoder.Read(transcode::Hevc(1).rowsDone) -
       (p.fastSimFlags.for_fastSim ? 1 : 0)) &
      0xFFFF;
  context.runRows = rowsDone;
  context.frame_done = context.runStartRow + rowsDone == p.pic_height_in_mbs;
  Print("ProcessHevcTranscodeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n",
        context.runStartRow + rowsDone, p.pic_height_in_mbs, context.frame_done);
  FindSlicePositions(cmd);

  // The run must fit in what is left of the frame's buffer, and each engine's pieces in its own
  // work buffer, before anything is joined.
  const uint64_t needed = uint64_t{p.earlierRunBytes} + p.runBytes + p.bytes_to_be_removed;
  bool overflow = p.runBytes > OutputRoom() || cmd->queueOverflow || !EnginePiecesFit(*cmd);
  if (overflow) {
    Print("bitstream size overflow, buffer size: %d, bitstream size: %d\n", p.outputBufferSize,
          static_cast<uint32_t>(needed));
  }
  overflow = !CollectDataFromTranscode(cmd, !overflow) || overflow;
  WriteSliceHeadersHevc(cmd);
  VEXO_FW_ERROR error = cmd->engineError ? VEXO_FW_ERROR_ENTROPY_CODER : VEXO_FW_SUCCESS;
  if (overflow) {
    error = VEXO_FW_ERROR_BITSTREAM_OVERFLOW;
  }
  Print("CHEVCController:: XCode bitsFromTranscode %d transcode_frame_num %d thisslicelen %d\n",
        p.rcStatsParam.bitsFromTranscode, p.transcode_frame_num, p.runBytes);
  CountTranscodedFrame(context);
  ReportTranscode(rowsDone, error);
  Print("- CHEVCController::ProcessTranscodeDone thread:%p\n", ThreadId());
}

bool CHEVCController::EnginePiecesFit(const CVEXOControllerTranscodeDoneCmd& cmd) const {
  const uint32_t room =
      std::min(EncCommParams.outputBufferSize / 2, EncCommParams.xcWorkBufferSize);
  uint64_t bytes[2] = {};
  for (uint32_t n = 0; n < cmd.sizeCount; ++n) {
    bytes[n & 1] += cmd.sizeQueue[n];
  }
  return bytes[0] <= room && bytes[1] <= room;
}

void CHEVCController::CountTranscodedFrame(const sStageContext& context) {
  const sCommonParams& p = EncCommParams;
  if (!p.bUseCAVLCBits) {
    return;
  }
  if (p.bEnableContextSwitchInTheMiddleOfAFrame || context.force_context_stop) {
    Print(context.frame_done ? "frame done!\n" : "frame not done!\n");
    if (!context.frame_done) {
      return;
    }
  }
  ++EncCommParams.transcode_frame_num;
}

void CHEVCController::ReportTranscode(uint32_t rowsDone, VEXO_FW_ERROR error) {
  const sCommonParams& p = EncCommParams;
  const sStageContext& context = p.TranscodeContext();
  const uint32_t reached = (context.runStartRow + rowsDone) / 2;
  const uint32_t ctuRow = reached == 0 ? 0 : reached - 1;
  VRM_ASSERT_TEXT(ctuRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO,
                  "currCtuRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO");
  const uint32_t sliceNumber =
      hevc_slice_header_params[p.transcode_context_id].slices_map_rows[ctuRow];
  Print("xcode Done: currCtuRow = %d, curr_slice_number  = %d \n", ctuRow, sliceNumber);
  SendStageReport(NOTIFICATION_GET_TRANSCODE_STATS_DONE,
                  {.frameNumber = context.frameInfo.frameNumber,
                   .frame_done = context.frame_done,
                   .error = error,
                   .lrmeIncluded = 0,
                   .sliceNumber = sliceNumber});
  cpmuDumpCounters(GetCpmuBase(), context.frameInfo.frameNumber, sliceNumber);
}

bool CHEVCController::CollectDataFromTranscode(CVEXOControllerTranscodeDoneCmd* cmd, bool join) {
  sCommonParams& p = EncCommParams;
  MappedRecord<CODED_DATA_HDR> header(p.TranscodeContext().codedDataHeaderAddr);
  bool fits = TakeFiller(header.get());
  Print("slice count %d\n", cmd->slicePosCount);
  Print("size count %d\n", cmd->sizeCount);
  if (join) {
    JoinEnginePieces(*cmd);
  }
  fits = RecordSlices(header.get(), *cmd) && fits;
  Print("[last]: slice_count = %d, remove = %d\n", p.slice_count, p.bytes_to_be_removed);
  PrintSlices(*header);
  if (p.rc_flag != VEXO_RC_OFF) {
    sCRCStatPerFrame& stats = p.rcStatsParam;
    stats.bitsFromTranscode += p.runBytes * 8;
    if (p.TranscodeContext().frameInfo.frameType == kFrameIdr && p.firstIdrPending[1]) {
      p.firstIdrPending[1] = false;
      stats.bitsFromTranscode += p.header_len_bits - hevc_vps.epc - hevc_sps.epc - hevc_pps.epc;
    }
    if (hRateControl != nullptr) {
      hRateControl->UpdateBits(p.transcode_frame_num, &stats, kEngineTranscode);
    }
    Print("CHEVCController:: XCode frame_num = %d rcStatsParam.bitsFromTranscode = %d\n",
          p.transcode_frame_num, stats.bitsFromTranscode);
  }
  if (p.verbose & VEXO_VERBOSE_STATS) {
    DebugStats(header.get());
  }
  Print("- CHEVCController::CollectDataFromTranscode\n");
  return fits;
}

}  // namespace vexo
