// Starting the two HEVC entropy engines on a run: the output of the frame, the DMA channels around
// them, the sequence's and picture's tools and the rows that each codes. Engine e codes the row
// groups 2k + e into its own work buffer; the stitching task or the engines themselves join them.
#include <algorithm>

#include "base/scope_exit.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/transcode_channels.h"
#include "vexo/registers/dma.h"

namespace vexo {
namespace {

namespace channels = reg::transcode::hevc_channels;
namespace hevc_slice = reg::transcode::hevc_slice;
using reg::dma::BufferChannel;
using namespace transcode_channels;

// A row of coding tree units is therefore two macroblock rows tall, and the step of 2 * xc_index
// in SetTranscodeRows depends on that.
constexpr uint32_t kCtbSize = 32;

// Each engine has an entropy input and an output of its own, while the two neighbour channels
// serve both. SetTranscodeCommon writes the whole table on every run, new or continued, before
// either engine gets its go.
constexpr sChannelWindows kWindows[] = {
    {channels::EntropyInput(0), 0x03800010, 0x02AC0004},
    {channels::EntropyInput(1), 0x03900010, 0x02B00004},
    {channels::kNeighbourRead, 0x03F00010, 0x02CC0004},
    {channels::kNeighbourWrite, 0x01C80008, 0x03750004},
    {channels::Output(0), 0x01880010, 0x035B0004},
    {channels::Output(1), 0x01980010, 0x035F0004},
};

// Row 0 passes whatever the period; with a period of 4, so do rows 4, 8 and 12. Putting UINT32_MAX
// in place of 0 also avoids a division by zero.
bool StartsRowPeriod(uint32_t row, uint32_t period) {
  // A period of 0 means none: only the first row starts one.
  return row % (period == 0 ? UINT32_MAX : period) == 0;
}

}  // namespace

// The memory layout is the one RestoreXcContext reads back, so the two must change together.
void CHEVCController::SaveXcContext(hevc_XcConfig_CtxMemory_t* mem, uint32_t slot) {
  const reg::transcode::HevcEngine engine = reg::transcode::Hevc(slot);
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t j = 0; j < reg::transcode::kHevcContextWords / 2; ++j) {
    // One 64-bit read at an even word's offset yields two words, the low half being word 2j and
    // the high half word 2j + 1. For j = 3 these are words 6 and 7.
    const uint64_t pair = encoder.Read(base::Register64{engine.context[2 * j].offset});
    mem->words[2 * j] = static_cast<uint32_t>(pair);
    mem->words[2 * j + 1] = static_cast<uint32_t>(pair >> 32);
  }
  // The loop moves whole pairs only, so word 38 goes by itself with a 32-bit access.
  mem->words[38] = encoder.Read(engine.context[38]);
}

void CHEVCController::RestoreXcContext(const hevc_XcConfig_CtxMemory_t* mem, uint32_t slot) {
  const reg::transcode::HevcEngine engine = reg::transcode::Hevc(slot);
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t j = 0; j < reg::transcode::kHevcContextWords / 2; ++j) {
    // The odd word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    encoder.Write(base::Register64{engine.context[2 * j].offset},
                  uint64_t{mem->words[2 * j + 1]} << 32 | mem->words[2 * j]);
  }
  encoder.Write(engine.context[38], mem->words[38]);
}

// The order matters. The work buffers are chosen first because SetTranscodeOutput reads their
// addresses, the shared channels are armed next, and engine 1 is set up after engine 0 because its
// call starts both. The stitching task is woken last, when the engines are already running.
void CHEVCController::ProcessTranscodeStart(const sEncodeCmd& cmd) {
  Print(" + CHEVCController::ProcessTranscodeStart thread:%p contextID %d\n", ThreadId(),
        cmd.info.contextId);
  PrepareTranscodeRun(cmd);
  for (uint32_t e = 0; e < reg::transcode::kHevcEngines; ++e) {
    EncCommParams.tmp_bitstream_addr_dst[e] = EncCommParams.xcWorkBuffer[e];
  }
  // Both pointers are required even when no stitching task is in use. The flags are cleared before
  // the engines start, so nothing from an earlier run is left in them.
  VRM_ASSERT(stitchingFlags_ != nullptr && stitchingParams_ != nullptr);
  *stitchingFlags_ = {};
  SetTranscodeCommon();
  SetTranscode(0);
  SetTranscode(1);
  if (useStitchingTask) {
    // All the task's parameters change under its lock, and the signal follows the unlock, so the
    // woken task finds a complete set.
    vrm::os::ResourceLock(stitchingParams_->lock);
    stitchingParams_->destination = EncCommParams.curr_bitstream_addr_dst;
    stitchingParams_->engineBuffers[0] = EncCommParams.tmp_bitstream_addr_dst[0];
    stitchingParams_->engineBuffers[1] = EncCommParams.tmp_bitstream_addr_dst[1];
    // Rounding up counts a partial last row: 1080 lines give (1080 + 31) / 32 = 34 pieces.
    stitchingParams_->pieces = (hevc_sps.pic_height_in_luma_samples + kCtbSize - 1) / kCtbSize;
    stitchingParams_->cancelled = false;
    vrm::os::ResourceUnlock(stitchingParams_->lock);
    vrm::os::SemaphoreSignal(stitchingParams_->wake);
  }
  Print(" - CHEVCController::ProcessTranscodeStart\n");
}

// Sets up what the engines share, and what a continued run carries over. It must come before
// SetTranscode, which adds to engine 1's slice word and then starts the hardware.
void CHEVCController::SetTranscodeCommon() {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t context = EncCommParams.transcode_context_id;
  const bool continued = EncCommParams.TranscodeContext().restart;
  // A width of 1920 makes 60 units, hence 240 bytes of neighbour data, which round up to 256, the
  // next multiple of 128.
  const uint32_t widthInCtbs = (hevc_sps.pic_width_in_luma_samples + kCtbSize - 1) / kCtbSize;
  // Four bytes of neighbour data for each coding tree unit of a row.
  const uint32_t neighbourBytes = (widthInCtbs * 4 + 127) & ~127u;
  ArmNeighbourChannel(channels::kNeighbourRead, EncCommParams.encoder_addr_src_nbr_data,
                      neighbourBytes, continued, neighbourBytes);
  ArmNeighbourChannel(channels::kNeighbourWrite, EncCommParams.encoder_addr_dst_nbr_data,
                      neighbourBytes, continued, neighbourBytes);
  for (const sChannelWindows& windows : kWindows) {
    WriteWindows(windows);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t address = EncCommParams.encoder_addr_entropy[i][context];
    Print("HEVC:: encoder_addr_entropy[%d][%d]:%08x\n", i, context, address);
    VRM_ASSERT_TEXT(
        address != 0,
        "EncCommParams.encoder_addr_entropy[i][EncCommParams.transcode_context_id] != 0");
    VRM_ASSERT_TEXT((address & 127) == 0,
                    "(EncCommParams.encoder_addr_entropy[i][EncCommParams.transcode_context_id] & "
                    "127) == 0");
    ArmBuffer(channels::EntropyInput(i), address, EncCommParams.p_apsCavlcSize[i][context]);
    TrimConsumed(channels::EntropyInput(i), context);
  }
  encoder.SetBits(reg::common::kInterruptEnable, reg::common::kHevcTranscodeDone);
  if (continued) {
    // The saved word goes back only when the run's first row starts a period.
    // SetTranscodeSliceWord later reads this register and replaces selected fields, so the other
    // bits survive from here.
    if (StartsRowPeriod(EncCommParams.TranscodeContext().runStartRow,
                        PipeSlice().segmentRowPeriod)) {
      encoder.Write(reg::transcode::Hevc(1).slice, xcSavedSliceWord_);
    }
    // Engine 1 gets its saved context back on every continued run, whatever the row period.
    RestoreXcContext(&xcSavedContext_, 1);
  }
}

// Programs one engine completely. Call it for 0 and then for 1: the first call only prepares, and
// the second gives the go to both.
void CHEVCController::SetTranscode(uint32_t xc_index) {
  namespace sps_word = reg::hevc::sps_word;
  namespace pps_word = reg::hevc::pps_word;
  namespace picture = reg::hevc::picture;
  const base::RegisterBlock encoder = Encoder();
  const reg::transcode::HevcEngine engine = reg::transcode::Hevc(xc_index);
  const bool wasVerbose = verbose;
  // The stream's transcode flag can raise the trace level for this call only; the scope exit puts
  // the old value back.
  verbose = wasVerbose || (EncCommParams.verbose & VEXO_VERBOSE_TRANSCODE) != 0;
  const base::ScopeExit restoreTrace([this, wasVerbose] { verbose = wasVerbose; });
  encoder.Write(engine.clockEnable, 1);
  Print("+ CHEVCController::SetTranscode xc_index:%d\n", xc_index);

  const HEVC_SEQUENCE_HEADER_PARAMS& sps = hevc_sps;
  const HEVC_PICTURE_HEADER_PARAMS& pps = hevc_pps;
  // The size is in macroblocks, rounded up, with the width in the low half and the height in the
  // high half. For 1920 x 1080 that is 120 and 68, or 0x00440078.
  const uint32_t size = (((sps.pic_width_in_luma_samples + 15) >> 4) & 0x1FFF) |
                        ((((sps.pic_height_in_luma_samples + 15) >> 4) << 16) & 0x1FFF0000);
  encoder.Write(engine.pictureSize, size);
  Print("HEVC_XCCONFIG0_PICSIZE + %x: %x\n", 0x400 * xc_index, size);
  // Each value is masked to its field's width, so one that is too large wraps instead of spilling
  // into its neighbour.
  encoder.Write(engine.sps,
                sps_word::kChromaFormat(sps.chroma_format_idc & 3) |
                    sps_word::kMinCodingBlock(sps.log2_min_luma_coding_block_size_minus3 & 3) |
                    sps_word::kCodingBlockRange(sps.log2_diff_max_min_luma_coding_block_size & 3) |
                    sps_word::kMinTransformBlock(sps.log2_min_transform_block_size_minus2 & 3) |
                    sps_word::kTransformBlockRange(sps.log2_diff_max_min_transform_block_size & 3) |
                    sps_word::kInterDepth(sps.max_transform_hierarchy_depth_inter & 3) |
                    sps_word::kIntraDepth(sps.max_transform_hierarchy_depth_intra & 3) |
                    sps_word::kPcm(sps.pcm_enabled_flag & 1) |
                    sps_word::kStrongIntraSmoothing(sps.strong_intra_smoothing_enabled_flag & 1));
  encoder.Write(engine.pps,
                pps_word::kConstrainedIntra(pps.constrained_intra_pred_flag & 1) |
                    pps_word::kTransformSkip(pps.transform_skip_enabled_flag & 1) |
                    pps_word::kCuQpDelta(pps.cu_qp_delta_enabled_flag & 1) |
                    pps_word::kChromaOffsetList(pps.chroma_qp_offset_list_enabled_flag & 1) |
                    pps_word::kCuQpDeltaDepth(pps.diff_cu_qp_delta_depth & 3) |
                    pps_word::kChromaOffsetDepth(pps.diff_cu_chroma_qp_offset_depth & 3) |
                    pps_word::kTransquantBypass(pps.transquant_bypass_enabled_flag & 1) |
                    pps_word::kChromaOffsetListLast(pps.chroma_qp_offset_list_len_minus1 & 7) |
                    pps_word::kWavefronts(pps.entropy_coding_sync_enabled_flag & 1));
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  // List 1 takes bits 4 to 7 and list 0 bits 0 to 3, both less one: two active references in list
  // 1 and three in list 0 give 0x12.
  encoder.Write(engine.lists,
                ((static_cast<uint32_t>(slice.num_ref_idx_l1_active_minus1) << 4) & 0xFF) |
                    (static_cast<uint32_t>(slice.num_ref_idx_l0_active_minus1) & 0xF));
  encoder.Write(engine.bitDepths, picture::kChromaDepth(sps.bit_depth_chroma_minus8 & 0xF) |
                                      picture::kLumaDepth(sps.bit_depth_luma_minus8 & 0xF));
  SetTranscodeOutput(xc_index);
  SetTranscodeRows(xc_index);
  SetTranscodeSliceWord(xc_index);
  encoder.SetBits(engine.interruptEnable, reg::transcode::kPositionsReady);
  encoder.SetBits(engine.interruptEnable, reg::transcode::kSizesReady);
  encoder.Write(engine.clockEnable, 1);
  // Neither engine may run until both are programmed, so the go waits for the second call. The
  // context's low bit and the run bit are set before the two start registers are written.
  if (xc_index == 1) {
    encoder.Update(reg::common::kHevcTranscodeRun, base::Field{1},
                   EncCommParams.transcode_context_id & 1);
    encoder.SetBits(reg::common::kHevcTranscodeRun, base::Bit(0));
    encoder.Write(reg::transcode::Hevc(0).start, reg::kGo);
    encoder.Write(reg::transcode::Hevc(1).start, reg::kGo);
    Print("HEVC:: XC SourceGo.all %d\n", reg::kGo);
  }
  Print("- CHEVCController::SetTranscode\n");
}

void CHEVCController::SetTranscodeOutput(uint32_t xc_index) {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t buffer = EncCommParams.tmp_bitstream_addr_dst[xc_index];
  Print("HEVC:: curr_bitstream_addr_dst:%08x\n", EncCommParams.curr_bitstream_addr_dst);
  Print("HEVC:: tmp_bitstream_addr_dst[%d]:%08x\n", xc_index, buffer);
  VRM_ASSERT_TEXT(buffer != 0, "tmp_bitstream_addr_dst[xc_index] != 0");
  // The work buffer has to begin on a 128-byte boundary.
  VRM_ASSERT_TEXT((buffer & 127) == 0, "(tmp_bitstream_addr_dst[xc_index] & 127) == 0");
  // Each engine has half the frame's room, and no more than its work buffer.
  const uint32_t room =
      std::min(EncCommParams.outputBufferSize / 2, EncCommParams.xcWorkBufferSize);
  const BufferChannel channel{channels::Output(xc_index)};
  encoder.Write(channel.address, buffer);
  encoder.Write(channel.size, room);
  encoder.Write(channel.outputState, 0);
  encoder.Write(channel.control, kArmed);
  // The mask rounds down to a multiple of 64: an output buffer of 1048576 bytes gives 20164, which
  // becomes 20160.
  encoder.Write(channel.limit, (EncCommParams.outputBufferSize / 52) & 0x7FFFFC0);
}

void CHEVCController::SetTranscodeRows(uint32_t xc_index) {
  const base::RegisterBlock encoder = Encoder();
  const reg::transcode::HevcEngine engine = reg::transcode::Hevc(xc_index);
  const sStageContext& context = EncCommParams.TranscodeContext();
  const uint32_t startRow = context.restart ? context.runStartRow : EncCommParams.encode_row_init;
  // Engine 1 begins one row of coding tree units, or two macroblock rows, below engine 0: for a
  // run from row 32 they start at 32 and 34.
  encoder.Write(engine.firstRow, (startRow + 2 * xc_index) & 0xFFF);
  const int32_t height = static_cast<int32_t>(EncCommParams.pic_height_in_mbs);
  const int32_t first = static_cast<int32_t>(EncCommParams.encode_row_init);
  const int32_t runRows = static_cast<int32_t>(EncCommParams.context_height_in_mb);
  // A remainder of fewer than six rows after this run is taken into it. With 68 rows in the
  // picture, a run of 32 from row 32 would leave 4, so it codes 36 instead.
  int32_t n = height < first + runRows + 6 ? height - first : runRows;
  n = std::max(n, 8);
  // Rounding up to four macroblock rows gives whole pairs of coding tree unit rows, one for each
  // engine. Both engines are given the same count.
  n = (n + 3) & ~3;
  n = std::max(n, 2);
  encoder.Write(engine.rows, static_cast<uint32_t>(n) & 0x1FFE);
}

void CHEVCController::SetTranscodeSliceWord(uint32_t xc_index) {
  const base::RegisterBlock encoder = Encoder();
  const reg::transcode::HevcEngine engine = reg::transcode::Hevc(xc_index);
  // Engine 0 only has its slice start bit set; the rest of its word stays as it was.
  if (xc_index == 0) {
    encoder.SetBits(engine.slice, hevc_slice::kStartsSlice(1));
    return;
  }
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  // The QP is offset by 6 for each bit of luma depth above 8. With init_qp_minus26 at 0, a delta
  // of 4 and 10-bit luma, it is 26 + 4 + 12 = 42.
  const int32_t qp = 26 + hevc_pps.init_qp_minus26 + slice.slice_qp_delta +
                     6 * static_cast<int32_t>(hevc_sps.bit_depth_luma_minus8);
  // The word is read first so that bits outside the fields below keep their values, including
  // those SetTranscodeCommon may have restored.
  uint32_t word = encoder.Read(engine.slice);
  word = hevc_slice::kSaoLuma.Set(word, slice.slice_sao_luma_flag & 1);
  word = hevc_slice::kSaoChroma.Set(word, slice.slice_sao_chroma_flag & 1);
  word = hevc_slice::kSliceType.Set(word, slice.slice_type & 3);
  word = hevc_slice::kMvdL1Zero.Set(word, slice.mvd_l1_zero_flag & 1);
  word = hevc_slice::kQp.Set(word, qp < 0 ? 0 : static_cast<uint32_t>(qp) & 0x3F);
  word = hevc_slice::kMergeCandidates.Set(word, (5 - slice.five_minus_max_num_merge_cand) & 7);
  word = hevc_slice::kCabacInit.Set(word, slice.cabac_init_flag & 1);
  // The slice's flag counts only if the picture has a chroma QP offset list; otherwise the field
  // is cleared.
  word = hevc_slice::kCuChromaQpOffset.Set(word, hevc_pps.chroma_qp_offset_list_enabled_flag
                                                     ? slice.cu_chroma_qp_offset_enabled_flag & 1
                                                     : 0);
  const HEVC_SLICE_HEADER_PARAMS& transcodeSlice =
      hevc_slice_header_params[EncCommParams.transcode_context_id];
  // With a slice map or a period of one row, engine 1 gets the start bit as well. Otherwise the
  // bit stays as it was read.
  if (transcodeSlice.sliceMapPresent == 1 || transcodeSlice.segmentRowPeriod == 1) {
    word |= hevc_slice::kStartsSlice(1);
  }
  encoder.Write(engine.slice, word);
}

}  // namespace vexo
