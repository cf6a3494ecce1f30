// The end of the H.264 transcode run: its bytes, an engine error, the bin-count limit of the
// standard, the slice records, the bit count for rate control and the report.
#include "vexo/abi/coded_data.h"
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

namespace avc = reg::transcode::avc;

// A cabac_zero_word is 0x0000 and is followed by an emulation prevention byte 0x03 in the stream,
// so each one costs three bytes.
constexpr uint32_t kBytesPerCabacZeroWord = 3;

}  // namespace

// An engine error or an overflow doesn't cut the work short: the bytes, slices and bits are still
// collected, and the error only travels in the stage report at the end. CheckBinCount has to come
// before the rest, as it settles frame_done and may store the zero words that FeedTranscodeBits
// counts later.
void CAVCController::ProcessTranscodeDone(CVEXOControllerTranscodeDoneCmd* cmd) {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.TranscodeContext();
  Print("+ CAVCController::ProcessATranscodeDone thread:%p, contextID %d\n", ThreadId(),
        p.transcode_context_id);
  CheckDMAIdle();
  PrintTranscodeCRCs(0);
  const base::RegisterBlock encoder = Encoder();
  VEXO_FW_ERROR error = VEXO_FW_SUCCESS;
  // The interrupt handler has acknowledged the error; it latched it into the report.
  const bool engineError =
      cmd->engineError || (encoder.Read(avc::kInterruptStatus) & reg::transcode::kError) != 0;
  if (engineError) {
    Print("CAVCController::ProcessAvcTranscodeDone: Transcode Error! code 0x%08x value 0x%08x\n",
          encoder.Read(avc::kErrorCode), encoder.Read(avc::kErrorValue));
    error = VEXO_FW_ERROR_ENTROPY_CODER;
  }
  // runBytes still holds the count of the run before, so it joins the total before the register
  // replaces it. With 500 left from that run and 300 read now, earlierRunBytes grows by 500 and
  // runBytes becomes 300; in the other order the 300 would be counted twice and the 500 lost.
  p.earlierRunBytes += p.runBytes;
  p.runBytes = encoder.Read(avc::kBytes);
  Print("CAVCController::ProcessAvcTranscodeDone:: Encoder %d frame_num %d size %d\n", p.client_id,
        p.transcode_frame_num, p.runBytes);
  // Bins exist only with CABAC. With CAVLC the call is skipped, and this function leaves
  // frame_done as it found it.
  if (avc_pps.entropy_coding_mode_flag) {
    CheckBinCount(encoder.Read(avc::kRowsDone, reg::transcode::kRowsCoded), &context);
  }
  // The engine wrote no further than the room it was given; more bytes than that were lost.
  const bool fitsBuffer = p.runBytes <= OutputRoom();
  MappedRecord<CODED_DATA_HDR> header(context.codedDataHeaderAddr);
  Print("+ CAVCController::CollectDataFromTranscodeAvc transcode_context_id %d coded_data_hdr %p\n",
        p.transcode_context_id, header.get());
  bool fits = TakeFiller(header.get());
  if (p.fastSimFlags.for_fastSim) {
    // The cap keeps the read below within the position registers, even if the engine counted more
    // positions than they hold.
    cmd->slicePosCount =
        std::min<uint32_t>(encoder.Read(avc::kPositionCount), reg::transcode::kPositionRegisters);
    ReadRegisters(avc::kPositions, {cmd->slicePos, cmd->slicePosCount});
  }
  // The call stands left of the && so that it runs even when TakeFiller has already failed.
  fits = RecordSlices(header.get(), *cmd) && fits;
  PrintSlices(*header);
  FeedTranscodeBits(header->cabacZeroWords);
  if (p.verbose & VEXO_VERBOSE_STATS) {
    DebugStats(header.get());
  }
  Print("- CAVCController::CollectDataFromTranscodeAvc\n");

  // Widened to 64 bits so that the sum can't wrap. It serves the message only; the overflow itself
  // is decided by the three conditions below.
  const uint64_t needed = uint64_t{p.earlierRunBytes} + p.runBytes + p.bytes_to_be_removed;
  if (!fitsBuffer || !fits || cmd->queueOverflow) {
    Print("bitstream size overflow, buffer size: %d, bitstream size: %d\n", p.outputBufferSize,
          static_cast<uint32_t>(needed));
    // Replaces an engine error found earlier: a run with both is reported as an overflow.
    error = VEXO_FW_ERROR_BITSTREAM_OVERFLOW;
  }
  if (p.bUseCAVLCBits) {
    const bool onlyDone = p.bEnableContextSwitchInTheMiddleOfAFrame || context.force_context_stop;
    if (onlyDone) {
      Print(context.frame_done ? "frame done!\n" : "frame not done!\n");
    }
    // When a frame may take several runs, only the one that finishes it moves the number on.
    // FeedTranscodeBits has already handed the old number to the rate control, so the bits are
    // booked on their own frame.
    if (!onlyDone || context.frame_done) {
      ++p.transcode_frame_num;
    }
  }
  SendStageReport(NOTIFICATION_GET_TRANSCODE_STATS_DONE,
                  {.frameNumber = context.frameInfo.frameNumber,
                   .frame_done = context.frame_done,
                   .error = error,
                   .lrmeIncluded = 0,
                   .sliceNumber = 0});
  Print("- CAVCController::ProcessTranscodeDone thread:%p\n", ThreadId());
}

// Sets frame_done before the early returns, because the caller needs it even when the check is
// disabled. Bins add up over the frame's runs and are compared once, after the last row.
void CAVCController::CheckBinCount(uint32_t rows, sStageContext* context) {
  sCommonParams& p = EncCommParams;
  context->frame_done = rows == p.pic_height_in_mbs;
  Print("ProcessAvcTranscodeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", rows,
        p.pic_height_in_mbs, context->frame_done);
  if (p.bDisableBinCountsInNALunitCheck) {
    return;
  }
  p.binCount += Encoder().Read(avc::kBins);
  if (!context->frame_done) {
    return;
  }
  // The standard bounds the bins of a picture by its bytes and its raw size.
  const uint64_t bytes = uint64_t{p.earlierRunBytes} + p.runBytes;
  const uint32_t picture = p.pic_width_in_mbs * p.pic_height_in_mbs;
  const uint32_t stride = MBChromaStride(avc_sps.chroma_format_idc, 0);
  // The second term is the raw macroblock bits times the picture size, over 32. With a stride of
  // 64 a macroblock has 64 * 16 + 2048 = 3072 raw bits, and 3072 / 32 = 96 = (64 + 128) / 2. For
  // 8160 macroblocks and 30000 bytes the limit is 320000 + 783360 = 1103360 bins.
  const uint64_t limit = bytes * 32 / 3 + ((((stride + 128ull) * picture) >> 1) & 0x7FFFFFF);
  if (p.binCount <= limit) {
    return;
  }
  Print("*** frame %d bin count violation %d max %d rawMbBits %d picSizeInMbs %d numBytes %d ***\n",
        context->frameInfo.frameNumber, p.binCount, static_cast<uint32_t>(limit),
        stride * 16 + 2048, picture, static_cast<uint32_t>(bytes));
  // A zero word adds three bytes and so raises the limit by 32 bins. An excess of 100 gives 300 /
  // 96 = 3, plus 1 makes 4 words, or 128 bins; the 1 covers the remainder that the division drops.
  const uint32_t words = static_cast<uint32_t>((p.binCount - limit) * 3 / 96 + 1);
  Print("*** bin count violation insert %d CABAZ zero words\n", words);
  MappedRecord<CODED_DATA_HDR>(context->codedDataHeaderAddr)->cabacZeroWords = words;
}

void CAVCController::FeedTranscodeBits(uint32_t zeroWords) {
  sCommonParams& p = EncCommParams;
  if (p.rc_flag != VEXO_RC_ON) {
    return;
  }
  sCRCStatPerFrame& stats = p.rcStatsParam;
  // Adds to the total, so the runs of a frame accumulate. Four zero words and 1000 bytes make (12
  // + 1000) * 8 = 8096 bits.
  stats.bitsFromTranscode += (zeroWords * kBytesPerCabacZeroWord + p.runBytes) * 8;
  // The header bits are charged once: the flag is cleared by the first run of the first IDR frame,
  // so later runs and later IDR frames don't add them again.
  if (p.TranscodeContext().frameInfo.frameType == kFrameIdr && p.firstIdrPending[1]) {
    p.firstIdrPending[1] = false;
    stats.bitsFromTranscode += p.header_len_bits;
  }
  if (hRateControl != nullptr) {
    hRateControl->UpdateBits(p.transcode_frame_num, &stats, kEngineTranscode);
  }
  Print("CAVCController:: XCode frame_num = %d rcStatsParam.bitsFromTranscode = %d\n",
        p.transcode_frame_num, stats.bitsFromTranscode);
}

}  // namespace vexo
