// The HEVC micro-CPUs' parameter blocks for one frame, and the input-block registers that follow
// from the same decisions. Every block is built from zero; the QP-modulation decisions that fill
// most of them are in CHEVCControllerQpModulation.cpp.
#include <algorithm>
#include <bit>

#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/mcpu_blocks.h"
#include "vexo/registers/mcpu.h"

namespace vexo {
namespace {

using namespace hevc_blocks;
namespace mcpu = reg::mcpu;

// The input block's registers that these decisions reach.
namespace input {
inline constexpr base::Register32 kControl{0x117010C};
inline constexpr base::Register32 kMcpuMode{0x1170110};
inline constexpr base::Register32 kActivityQp{0x117011C};
inline constexpr base::Register32 kChromaConversion{0x1170120};
inline constexpr base::Register32 kDepthConversion{0x1170124};
inline constexpr base::Register32 kRangeConversion{0x1170128};  // [3]
// ConfigureMCPUs writes 1 to these on frames without a stitching task. With a stitching task it
// leaves them alone.
inline constexpr base::Register32 kStitchEnables[] = {{0x117027C}, {0x11902B4}, {0x1330954},
                                                      {0x1350234}, {0x1370A04}, {0x1390274},
                                                      {0x13D034C}, {0x13F0528}, {0x13F0928}};
inline constexpr base::Register32 kLoopFilterMode{0x13B0200};
inline constexpr uint32_t kMcpuDriven = 2;
inline constexpr uint32_t kHandOver = base::Bit(1);
// Low half of the activity-QP word. SetInputConversion puts the slice QP above it, in bits 16 to
// 21.
inline constexpr uint32_t kIntraRefreshQp = 0x9904;
}  // namespace input

// The range conversion's coefficients, by selector (1 to 3) and input bit depth (8, 10, 12).
struct sRangeRow {
  // Entries 0 and 3 go out as 13-bit fields of the first register. Entries 1 and 2 share the
  // second register and entries 4 and 5 the third, as 11-bit fields. Negative values are stored as
  // 16-bit two's complement and survive the cut: 0xFFF0 (-16) becomes 0x7F0, which is -16 in 11
  // bits.
  uint16_t e[6];
};
constexpr sRangeRow kRangeRows[3][3] = {
    {{{3517, 16, 0, 3598, 16, 0}}, {{3507, 64, 0, 3587, 64, 0}}, {{3504, 256, 0, 3584, 256, 0}}},
    {{{4769, 0, 0xFFF0, 4662, 0, 0xFFF0}},
     {{4783, 0, 0xFFC0, 4676, 0, 0xFFC0}},
     {{4786, 0, 0xFF00, 4680, 0, 0xFF00}}},
    {{{0, 0xFC00, 0xFC00, 8192, 1023, 1023}},
     {{0, 0xFC00, 0xFC00, 8192, 1023, 1023}},
     {{0, 0xFC00, 1023, 8192, 1023, 1023}}},
};

// The selector is bits 5 and 6 of inputFormatWord. Zero means no range conversion, so the table's
// first index is the selector minus one.
constexpr uint32_t kRangeSelectorShift = 5;
// SwapBlockSsdContext moves this many bytes in both directions, so the buffer behind
// g_LastBlkSSDBuffer must be at least this long. The assertion stops the build if the history's
// array changes size.
constexpr uint32_t kRcrContextBytes = sizeof(sHevcHistory::rcrContext);
static_assert(kRcrContextBytes == 3264);

// Any format other than 4:2:2 and 4:4:4 gets 6, not just 4:2:0. The MB-input area carries this
// code beside the plain format value.
uint32_t ChromaCode(uint32_t format) {
  return format == kChroma422 ? 5 : format == kChroma444 ? 4 : 6;
}

}  // namespace

// PackFlags receives nothing but the array, so a flag is known only by its position. The false
// entries hold places: removing one, or inserting a flag, would move those after it. The same word
// goes into the blocks of all six micro-CPUs, and the fill methods compute it afresh, so the state
// it reads must not change between them.
uint32_t CHEVCController::FirstFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const {
  const sCommonParams& p = EncCommParams;
  const VEXO_PICMGMT_RC_UPDATE_DATA& update = pic.sRcUpdate;
  const bool limitedMvs = p.bLimitMvsPer2Mb;
  const bool firstPass = p.GathersPassStatistics();
  const bool bits[] = {p.bEnableLamdaMod,
                       limitedMvs,
                       splitFlags[0],
                       VisibleAreaDiffers(),
                       p.selStats0 && PipeSlice().slice_type == kSliceP,
                       false,
                       splitFlags[1],
                       p.selStats2,
                       p.bSkipThrdEn,
                       p.disable_intra_mode,
                       p.selStats3,
                       p.height > 8192,
                       false,
                       p.bit_depth == 10,
                       false,
                       update.effortMode == kEffortFaster,
                       update.mcpuOptionB != 0,
                       update.mcpuOptionA != 0,
                       false,
                       false,
                       featureOptions_[1],
                       featureOptions_[2],
                       false,
                       false,
                       firstPass};
  return PackFlags(bits);
}

// Position counts here as it does in the first word. The static-area flag takes two places on
// purpose, and both copies come from one local so that they agree.
uint32_t CHEVCController::SecondFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const {
  const sCommonParams& p = EncCommParams;
  const bool qpMod = p.bEnableQPMod;
  // A static-area selection has no effect here while QP modulation is off.
  const bool staticArea = qpMod && p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE;
  // True needs an input that is not 10-bit, the first split flag clear, and either an LRME fetch
  // mode or no cropping. For example, 8-bit cropped input with lrmeFetchMode 0 gives false, while
  // the same input uncropped gives true.
  const bool fetchWord =
      p.input_bit_depth != 10 && !splitFlags[0] && (p.lrmeFetchMode != 0 || p.crop_enabled == 0);
  const bool bits[] = {qpMod,
                       p.bEnableQPModChroma,
                       p.bEnableFwOverride,
                       pic.sRcUpdate.bBlockHints != 0,
                       false,
                       false,
                       staticArea,
                       p.bFlatAreaLowQpEn,
                       p.bExtremeLumaQPModEn,
                       p.qpModOpt1,
                       p.qpModOpt3,
                       p.qpModOpt4,
                       false,
                       p.bFlatAreaLowQpEn && p.bFlatAreaAux,
                       staticArea,
                       fetchWord,
                       featureOptions_[0],
                       bQpHintMode,
                       realTime,
                       hostOptionD};
  return PackFlags(bits);
}

// Fills the blocks in memory and copies each to its unit's data memory once its last field is set.
// The order matters: the slice count must be final before FillSliceFields, and the motion block
// must be filled before FillOtherBlocks, which reads two of its fields back. RunPipe calls this
// after the pipe's registers are written.
void CHEVCController::ConfigureMCPUs(VEXO_PICMGMT_PARAMS* pic) {
  Print("+ CHEVCController::ConfigureMCPUs\n");
  sFrameBlocks& blocks = mcpuBlocks_;
  // Fields that no later step sets must read as zero and not keep the previous frame's value. One
  // example is the slice map of a frame with a single slice.
  blocks = {};
  // A restart inside the picture opens one more slice. Counting it here, before FillSliceFields,
  // takes a one-slice frame to two, so its slice map is copied and the long form of the seb block
  // is written.
  if (EncCommParams.PipeContext().restartRow != 0) {
    Print("insert a new slice @ %d for restart\n", EncCommParams.encode_row_init);
    ++EncCommParams.slices_per_frame;
  }
  if (!useStitchingTask) {
    for (base::Register32 enable : input::kStitchEnables) {
      Encoder().Write(enable, 1);
    }
  }
  FillSliceFields(&blocks);

  // Runs even with QP modulation off, because FillOtherBlocks needs the frame state for its share
  // class.
  sQpModFrame frame = BeginQpModulation(*pic, &blocks);
  if (EncCommParams.bEnableQPMod) {
    DeliverLowerQpMap(*pic, &frame, &blocks);
    TakeFrameActivity(*pic, &frame, &blocks);
    SetActivityThresholds(&frame, &blocks);
    // Tested only now because the three steps above receive the frame state by pointer and may
    // change it.
    if (!frame.storedThresholds) {
      SetFlatAreas(&frame, &blocks);
    }
    SetDeringing(&frame, &blocks);
  }
  SetInputConversion();
  FillMbInputArea(*pic, &blocks);
  WriteWords(mcpu::kUnits[mcpu::kMbInput].dmem, blocks.pa.At(0), mb_input::kBytes);
  FillMotionBlock(*pic, &blocks);
  WriteWords(mcpu::kUnits[mcpu::kMotionEst].dmem, blocks.me.At(0), me::kWrittenBytes);
  WriteStaticBorder(blocks);
  FillOtherBlocks(*pic, frame, &blocks);
  WriteWords(mcpu::kUnits[mcpu::kMd5].dmem, blocks.md.At(0), md::kBytes);
  WriteWords(mcpu::kUnits[mcpu::kRcr5].dmem, blocks.rcr.At(0), rcr::kBytes);
  SwapBlockSsdContext(*pic);
  WriteWords(mcpu::kUnits[mcpu::kBef5].dmem, blocks.bef.At(0), bef::kBytes);
  // The same test as in FillSliceFields, which copies the seb slice map only for two or more
  // slices. With one slice the shorter length is enough.
  const bool longSeb = EncCommParams.slices_per_frame >= 2;
  WriteWords(mcpu::kUnits[mcpu::kSeb5].dmem, blocks.seb.At(0),
             longSeb ? seb::kBytes : seb::kShortBytes);
  Print("- CHEVCController::ConfigureMCPUs\n");
}

// The MB-input area also gets the slice map when a stitching task is used with a single slice; the
// seb block gets it only for two or more. The remaining seb fields come later, from
// FillOtherBlocks.
void CHEVCController::FillSliceFields(sFrameBlocks* blocks) {
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const uint32_t slices = EncCommParams.slices_per_frame;
  if (slices >= 2 || useStitchingTask) {
    blocks->pa.Copy(mb_input::kSliceMap, slice.slices_map_rows, sizeof(slice.slices_map_rows));
  }
  if (slices >= 2) {
    blocks->seb.Copy(seb::kSliceMap, slice.slices_map_rows, sizeof(slice.slices_map_rows));
  }
  Print("======= slice per frame = %d, slices_map_rows[255] = %d \n", slices,
        slice.slices_map_rows[255]);
  blocks->pa.Set(mb_input::kSliceInsertionCtuNum, slice.sliceInsertionCtuNum);
  Print("mbinputMem.pa.sliceInsertionCtuNum %d\n", slice.sliceInsertionCtuNum);
  blocks->pa.Set(mb_input::kSlicesPerFrame, slices);

  blocks->seb.Set(seb::kSliceInsertionCtuNum, slice.sliceInsertionCtuNum);
  blocks->seb.Set(seb::kSliceMapPresent, slice.sliceMapPresent);
  blocks->seb.Set(seb::kRestartMarker, slice.segmentRowPeriod);
  // Read back from the pipe, so the block matches what the hardware was given. SetRows must have
  // run first, as it does in both setPipe and setPipe4PFrame.
  blocks->seb.Set(seb::kPipeRows, Encoder().Read(reg::common::kPipeRows));
  blocks->seb.Set(seb::kPipeFirstRow, Encoder().Read(reg::common::kPipeFirstRow));
  blocks->seb.Set(seb::kSlicesPerFrame, slices);
}

void CHEVCController::SetInputConversion() {
  const sCommonParams& p = EncCommParams;
  const base::RegisterBlock encoder = Encoder();
  if (p.qpModOpt4) {
    // The QP is cut to six bits so that it cannot spill out of its field. QP 30 gives 0x1E9904.
    encoder.Write(input::kActivityQp, (p.QPY & 0x3Fu) << 16 | input::kIntraRefreshQp);
  }
  // Only 10-bit input coded as 8-bit and 8-bit input coded as 10-bit have a code. Any other pair,
  // equal depths included, writes 0, which also clears a conversion left by an earlier frame.
  uint32_t depthCode = 0;
  if (p.input_bit_depth == 10 && p.bit_depth == 8) {
    depthCode = 0x22;
  } else if (p.input_bit_depth == 8 && p.bit_depth == 10) {
    depthCode = 0x11;
  }
  encoder.Write(input::kDepthConversion, depthCode);
  SetRangeConversion();

  uint32_t chroma = 0;
  // The only conversions accepted are from 4:4:4 or 4:2:2 down to 4:2:0, and the assertion rejects
  // the rest. Equal formats write 0, so no earlier setting stays in force.
  if (p.input_chroma_format != p.chroma_format) {
    const bool to420 = p.chroma_format == kChroma420;
    VRM_ASSERT_TEXT(
        to420 && (p.input_chroma_format == kChroma444 || p.input_chroma_format == kChroma422), "0");
    chroma = p.input_chroma_format == kChroma444 ? 5 : 4;
  }
  encoder.Write(input::kChromaConversion, chroma);
  encoder.Write(input::kMcpuMode, input::kMcpuDriven);
  encoder.SetBits(input::kControl, input::kHandOver);
  encoder.Write(input::kLoopFilterMode, reg::kGo);
}

// Looks up one table row by selector and input depth and packs its six entries into three
// registers.
void CHEVCController::SetRangeConversion() const {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t selector = (EncCommParams.inputFormatWord >> kRangeSelectorShift) & 3;
  if (selector == 0) {
    // Clearing the first word also clears the two high bits (0x80008000) that a conversion sets
    // there. The other two words are left as they were.
    encoder.Write(input::kRangeConversion, 0);
    return;
  }
  const uint32_t depth = EncCommParams.input_bit_depth;
  // Depths between the listed ones fall to the class below, so 9-bit input would use the 8-bit
  // row.
  const uint32_t depthClass = depth >= 12 ? 2 : depth >= 10 ? 1 : 0;
  const uint16_t* e = kRangeRows[selector - 1][depthClass].e;
  // For selector 1 and 8-bit input the row is 3517, 16, 0, 3598, 16, 0. That gives 0x8E0E8DBD
  // here, from 3598 (0xE0E) above and 3517 (0xDBD) below, and 0x00000010 in each of the next two
  // words.
  encoder.Write(input::kRangeConversion[0],
                0x80008000u | (e[3] & 0x1FFFu) << 16 | (e[0] & 0x1FFFu));
  encoder.Write(input::kRangeConversion[1], (e[2] & 0x7FFu) << 16 | (e[1] & 0x7FFu));
  encoder.Write(input::kRangeConversion[2], (e[5] & 0x7FFu) << 16 | (e[4] & 0x7FFu));
}

// Adds the fields that do not depend on the QP-modulation steps. Those steps have already written
// to the same area, so it must not be cleared here.
void CHEVCController::FillMbInputArea(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  DmemBlock<mb_input::kBytes>& pa = blocks->pa;
  const uint32_t first = FirstFeatureWord(pic);
  const uint32_t second = SecondFeatureWord(pic);
  Print("    ======== features = 0x%08x \n", first);
  Print("    ======== features = 0x%08x \n", second);
  Print(
      "    qpmod data offset = 0x%08x, feature offset = 0x%08x, validmb width = 0x%08x, mbi "
      "stats size = %d \n",
      mb_input::kFallingThresholds, 0, mb_input::kValidWidthOffset, mb_input::kStatsBytes);
  pa.Set(mb_input::kFeatures, first);
  pa.Set(mb_input::kSecondFeatures, second);
  pa.Set(mb_input::kSliceQp, p.QPY);
  // PpsWord puts the same depth into the pipe's PPS word, so the micro-CPU and the fixed hardware
  // work with one value.
  pa.Set(mb_input::kQpDeltaDepth, hevc_pps.diff_cu_qp_delta_depth);
  pa.Set(mb_input::kIdentification, p.hw_common_word);
  pa.Set(mb_input::kQpBdOffset, p.qp_bd_offset);
  pa.Set(mb_input::kHighestQp, HighestQp());
  pa.Set(mb_input::kTransfer, hevc_sps.VUI.transfer_characteristics);
  pa.Set(mb_input::kChromaFormat, p.chroma_format);
  pa.Set(mb_input::kChromaCode, ChromaCode(p.chroma_format));
  pa.Set(mb_input::kFullRange, hevc_sps.VUI.video_full_range_flag);
  pa.Set(mb_input::kHeightIn8, p.height_in_8px);
  pa.Set(mb_input::kWidthIn8, p.width_in_8px);
}

void CHEVCController::FillMotionBlock(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  DmemBlock<me::kBytes>& me = blocks->me;
  me.Set(me::kFeatures, FirstFeatureWord(pic));
  me.Set(me::kCandidates, numFPCPUCand);
  me.Set(me::kSecondFeatures, SecondFeatureWord(pic));
  me.Set(me::kIdentification, p.hw_common_word);
  me.Set(me::kQpBdOffset, p.qp_bd_offset);
  me.Set(me::kTransfer, hevc_sps.VUI.transfer_characteristics);
  me.Set(me::kChromaFormat, p.chroma_format);
  me.Set(me::kFullRange, hevc_sps.VUI.video_full_range_flag);
  me.Set(me::kSliceQp, p.QPY);
  me.Set(me::kCrop, p.crop_enabled);
  me.Set(me::kCropEdges, p.crop_flags);
  me.Set(me::kWidthInMbs, p.valid_mb_width);
  me.Set(me::kHeightInMbs, p.valid_mb_height);
  // Counted by SetWeights, which setPipe calls before RunPipe leads here.
  me.Set(me::kWeightedEntries, run_.weightedSlots);
  me.Set(me::kStaticWordA, staticWords_[0]);
  me.Set(me::kHeightIn8, p.height_in_8px);
  me.Set(me::kWidthIn8, p.width_in_8px);
  me.Set(me::kOptionOn, pic.sRcUpdate.mcpuOptionOff == 0);
  // Sizes are in units of 8 samples, so the limits are 3840 by 2176 samples. A 3840x2160 picture
  // (480 by 270) counts as small; a 4096x2160 one (512 by 270) does not.
  me.Set(me::kSmallPicture, p.width_in_8px < 481 && p.height_in_8px < 273);
  me.Set(me::kHighestQp, HighestQp());
  me.Set(me::kMapWordsPerRow, p.staticMapWordsPerRow);
  // The sum can be negative, hence the signed setter.
  me.SetSigned(me::kStaticBorderDeltaQp, prevLowerDeltaQP + p.mini_gop_qp_scale);
  SetStaticAndRegions(pic, blocks);
}

void CHEVCController::FillOtherBlocks(const VEXO_PICMGMT_PARAMS& pic, const sQpModFrame& frame,
                                      sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  const uint32_t first = FirstFeatureWord(pic);
  const uint32_t second = SecondFeatureWord(pic);
  DmemBlock<md::kBytes>& mdBlock = blocks->md;
  mdBlock.Set(md::kSplitMode, split_mode);
  mdBlock.Set(md::kVisibleX, visible_offx);
  mdBlock.Set(md::kVisibleY, visible_offy);
  // A visible width or height of zero means none was given, and the size from the SPS stands in.
  // Each dimension falls back on its own.
  mdBlock.Set(md::kVisibleWidth,
              visible_width != 0 ? visible_width : hevc_sps.pic_width_in_luma_samples);
  mdBlock.Set(md::kVisibleHeight,
              visible_height != 0 ? visible_height : hevc_sps.pic_height_in_luma_samples);
  mdBlock.Set(md::kFeatures, first);
  mdBlock.Set(md::kHeightIn8, p.height_in_8px);
  mdBlock.Set(md::kWidthIn8, p.width_in_8px);
  mdBlock.Set(md::kTransfer, hevc_sps.VUI.transfer_characteristics);
  // Copied from the motion block so that both units see the same choice. This works only after
  // FillMotionBlock has run.
  mdBlock.Set(md::kMapMode, blocks->me.Get(me::kMapMode));
  mdBlock.Set(md::kOptionOn, blocks->me.Get(me::kOptionOn));
  mdBlock.Set(md::kSecondFeatures, second);
  const uint32_t context = p.context_height_in_mb;
  // The zero test protects the modulo. With a context of 68 rows, a start at row 0 or 136 is on a
  // boundary and gives 34, while a start at row 20 gives 10.
  const bool onBoundary = context != 0 && p.encode_row_init % context == 0;
  mdBlock.Set(md::kHalfContextHeight, onBoundary ? context / 2 : p.encode_row_init / 2);
  mdBlock.Set(md::kQpBdOffset, p.qp_bd_offset);
  mdBlock.Set(md::kHighestQp, HighestQp());
  mdBlock.Set(md::kFlatShareClass, frame.shareClass);
  mdBlock.Set(md::kSliceQp, p.QPY);

  DmemBlock<rcr::kBytes>& rcrBlock = blocks->rcr;
  rcrBlock.Set(rcr::kFeatures, first);
  rcrBlock.Set(rcr::kSliceType, PipeSlice().slice_type);
  rcrBlock.Set(rcr::kSecondFeatures, second);
  // In the static-area task mode, frames whose counter is 3 or 7 are marked as not sampled. All
  // other frames, and all other modes, are marked as sampled.
  const bool skipSample = p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK &&
                          (staticDelivery_.frameCounter == 3 || staticDelivery_.frameCounter == 7);
  rcrBlock.Set(rcr::kSampleFrame, skipSample ? 0 : 1);
  rcrBlock.Set(rcr::kHeightIn8, p.height_in_8px);
  rcrBlock.Set(rcr::kWidthIn8, p.width_in_8px);
  rcrBlock.Set(rcr::kStaticWordA, staticWords_[0]);
  rcrBlock.Set(rcr::kStaticWordB, staticWords_[1]);

  blocks->bef.Set(bef::kFeatures, first);
  blocks->bef.Set(bef::kSecondFeatures, second);
  blocks->bef.Set(bef::kQpBdOffset, p.qp_bd_offset);
  blocks->seb.Set(seb::kFeatures, first);
  blocks->seb.Set(seb::kHeightIn8, p.height_in_8px);
  blocks->seb.Set(seb::kWidthIn8, p.width_in_8px);
  blocks->seb.Set(seb::kSecondFeatures, second);
}

// The rcr unit's data memory has one block-SSD area, which clients take turns to use. When another
// client used it last, that client's contents are saved to its buffer before this client's are
// loaded, so the read must come before the write.
void CHEVCController::SwapBlockSsdContext(const VEXO_PICMGMT_PARAMS& pic) {
  const mcpu::Unit& rcr = mcpu::kUnits[mcpu::kRcr5];
  const base::Register32 area = rcr.Data(rcr::kBlockSsdContext);
  const uint32_t client = EncCommParams.client_id;
  if (EncCommParams.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE && !blockSsdNoSwap_ &&
      g_LastBlkSSDClientID != client) {
    // With no previous client, or none with a buffer, there is nothing to save and the area is
    // simply overwritten.
    if (g_LastBlkSSDClientID != kInvalidClientID && g_LastBlkSSDBuffer != nullptr) {
      ReadWords(area, g_LastBlkSSDBuffer, kRcrContextBytes);
    }
    // On its first swap a client has no history, so it loads zeros rather than the other client's
    // data. The flag keeps later swaps from wiping what has been gathered since.
    if (!rcrContextCleared) {
      std::fill(std::begin(rcrContext), std::end(rcrContext), 0u);
      rcrContextCleared = true;
    }
    WriteWords(area, rcrContext, kRcrContextBytes);
  }
  // The first frame of the final pass reloads the context even if no swap was due, which discards
  // what the unit has gathered in its own memory.
  if (EncCommParams.IsFinalPass() && IsFirstFrame(pic)) {
    WriteWords(area, rcrContext, kRcrContextBytes);
  }
}

}  // namespace vexo
