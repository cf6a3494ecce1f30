// Where a run's bitstream goes: the frame's output buffer, taken when its first run reaches the
// transcode, and behind the previous run for the others.
#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {

// Starts a transcode run by resetting the engine, recording the run's context and placing its
// output. The context's `restart` flag picks the path: a first run goes to TakeTranscodeOutput,
// which clears the frame's counters and takes a new buffer, while a later one only moves the write
// address forward. The id must be stored before TranscodeContext() is asked, as that call gets no
// id of its own.
void CVEXOCommonController::PrepareTranscodeRun(const sEncodeCmd& cmd) {
  ProcessTranscodeReset();
  EncCommParams.transcode_context_id = cmd.info.contextId;
  if (!EncCommParams.TranscodeContext().restart) {
    TakeTranscodeOutput(cmd.pPicParams);
    return;
  }
  // Rounds up to a 64-byte boundary: 0x1001 becomes 0x1040 with 63 bytes to remove, and 0x1040
  // stays with 0. The gap must be taken before the address is overwritten.
  const uint32_t aligned = (EncCommParams.curr_bitstream_addr_dst + 63) & ~63u;
  EncCommParams.bytes_to_be_removed = aligned - EncCommParams.curr_bitstream_addr_dst;
  EncCommParams.curr_bitstream_addr_dst = aligned;
  Print("restart transcode contextID %d bitstreamAddr %08x, bytes_to_be_removed: %d\n",
        EncCommParams.transcode_context_id, EncCommParams.curr_bitstream_addr_dst,
        EncCommParams.bytes_to_be_removed);
}

void CVEXOCommonController::TakeTranscodeOutput(const VEXO_PICMGMT_PARAMS* pPicParams) {
  sCommonParams& p = EncCommParams;
  p.slice_count = 0;
  p.lastSlicePosition = 0;
  p.runBytes = 0;
  p.earlierRunBytes = 0;
  p.binCount = 0;
  p.bytes_to_be_removed = 0;
  p.rcStatsParam.bitsFromTranscode = 0;
  VRM_ASSERT_TEXT(pPicParams != nullptr, "pPicParams");
  const sOutputBuffers& output = pPicParams->sOutput;
  const uint32_t index = output.index;
  // Logged ahead of the checks, so `index` is tested here too; with a per-frame buffer it is not
  // checked at all.
  Print(
      "set buffers contextID %d index %d pPicParams->sOutput.Coded 0x%08llx "
      "EncCommParams.bitstream_addr_dst[index] %08x\n",
      p.transcode_context_id, index, static_cast<unsigned long long>(output.Coded),
      index < kOutputBuffers ? p.bitstream_addr_dst[index] : 0);
  if (output.bPerFrameBuffer) {
    // A frame's own buffer must hold at least half of its 4:2:0 source.
    const uint32_t minBufSize = p.width * p.height * 3 / 2;
    VRM_ASSERT_TEXT(output.CodedBufSize > minBufSize / 2,
                    "pPicParams->sOutput.CodedBufSize > (minBufSize/2)");
    VRM_ASSERT_TEXT(output.Coded != 0, "pPicParams->sOutput.Coded");
    p.outputBufferSize = output.CodedBufSize;
  } else {
    VRM_ASSERT(index < kOutputBuffers);
    VRM_ASSERT_TEXT(output.Coded == p.bitstream_addr_dst[index],
                    "pPicParams->sOutput.Coded == EncCommParams.bitstream_addr_dst[index]");
    p.outputBufferSize = p.p_apsCodedSize[index];
  }
  // The start stays put for the frame, while the current address moves on with each restart.
  p.curr_bitstream_addr_dst = p.outputBufferStart = base::Low32(output.Coded);
  p.encoder_addr_src_nbr_data = p.encoder_addr_dst_nbr_data =
      base::Low32(pPicParams->sExtraBuff.SrcNbrData);
}

}  // namespace vexo
