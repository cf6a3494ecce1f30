// The end of an HEVC pipe run: where it stopped, what the micro-CPUs counted, the seam of the
// collocated data between two runs of a frame, and the report to the flow controller.
#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/abi/coded_data.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/pipe_done.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

namespace mcpu = reg::mcpu;

constexpr uint32_t kColocatedRecordBytes = 32;  // one for each coding tree unit

// Words of the micro-CPUs' statistics, by byte offset into their data memories.
namespace rcr_stats {
// The offsets up to 0x30 fall inside the one 0x34-byte read of CollectDataFromCpus, where each is
// divided by 4 to index the copied words.
inline constexpr uint32_t kLowQpCoded = 0x10;
inline constexpr uint32_t kReconWordA = 0x14;
inline constexpr uint32_t kStepCount = 0x20;
inline constexpr uint32_t kReconWordB = 0x24;
inline constexpr uint32_t kRateB = 0x28;
inline constexpr uint32_t kRateA = 0x2C;
inline constexpr uint32_t kShare = 0x30;
// CollectPipeStatistics reads this word and the two after it in one go, and the pair at 0x11BC
// likewise, so the words of each group must stay adjacent and in this order.
inline constexpr uint32_t kStillSamples = 0x1164;
inline constexpr uint32_t kMotionA = 0x1168;
inline constexpr uint32_t kMotionB = 0x116C;
inline constexpr uint32_t kIntraBlocks = 0x11BC;
inline constexpr uint32_t kInterBlocks = 0x11C0;
}  // namespace rcr_stats

constexpr uint32_t kVarianceSum = 0x10C;  // of the input micro-CPU
// The table holds 256 words: 0x00C + 256 * 4 = 0x40C, where the validity words begin.
constexpr uint32_t kBefValues = 0x00C;    // the loop filter's row values, and whether each is valid
constexpr uint32_t kBefValid = 0x40C;
constexpr uint32_t kSebWords = 40;

}  // namespace

// Settles first whether the frame is finished, because the collection of statistics and the report
// both use it. The counters are then read, the seam is mended if this run continued a frame, the
// run is closed, and the report goes out last.
void CHEVCController::ProcessPipeDone() {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.PipeContext();
  Print("+ CHEVCController::ProcessPipeDone thread:%p, contextID:%d\n", ThreadId(),
        p.pipe_context_id);
  PrintPipeCRCs(1);
  const base::RegisterBlock encoder = Encoder();
  const uint32_t row = encoder.Read(reg::pipe_done::kPosition, reg::pipe_done::kRow);
  // Clearing the low bit and adding 2 steps past the current pair of rows: 66 and 67 both give 68,
  // which ends a picture 68 macroblocks high. The result is even, so the comparison below can only
  // succeed for an even height.
  const uint32_t next = (row & 0xFFFE) + 2;  // the next row at a boundary of coding tree units
  context.frame_done = next == p.pic_height_in_mbs;
  Print("ProcessPipeDone currMbRow %d pic_height_in_mbs %d frame_done %d\n", row,
        p.pic_height_in_mbs, context.frame_done);
  SavePipeStatus();
  CollectDataFromCpus(context.frame_done);
  // Only a run that continued a frame has a seam behind it; a run from the top has nothing to
  // join.
  if (context.restart) {
    StitchColocatedData();
  }
  FinishPipeRun(next, true);
  // CollectDataFromCpus has by now added this run's bits to the rate control statistics through
  // FeedPipeBits, so the accumulation has to come after it.
  if (p.rc_flag != VEXO_RC_OFF && p.bUseCAVLCBits) {
    ProcessRateControlAccumulateBits();
  }

  // The slice is looked up by the row where the pipe stopped, not by the next one, which at the
  // end of a frame would lie below the picture. The assertion keeps the index inside the row map.
  const uint32_t ctuRow = row >> p.mbRowShift;
  VRM_ASSERT_TEXT(ctuRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO,
                  "currCtuRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO");
  const uint32_t sliceNumber = PipeSlice().slices_map_rows[ctuRow];
  Print("PipeDone: currCtuRow = %d, curr_slice_number = %d \n", ctuRow, sliceNumber);
  SendStageReport(
      NOTIFICATION_GET_PIPE_STATS_DONE,
      {.frameNumber = context.frameInfo.frameNumber,
       .frame_done = context.frame_done,
       .error = VEXO_FW_SUCCESS,
       .lrmeIncluded = p.bLargeIntraMode ? sCVexoGetStatsDoneInternal::kLrmeIncluded : uint8_t{0},
       .sliceNumber = sliceNumber});
  Print("- CHEVCController::ProcessPipeDone thread:%p\n", ThreadId());
}

// Exchanges the two records that meet at the seam: the last one before the row where this run
// began and the first one of that row. Starting at macroblock row 34 with 60 units to a row, the
// offset is 17 * 60 * 32 = 32640, so bytes 32608 to 32639 trade places with 32640 to 32671.
void CHEVCController::StitchColocatedData() {
  const sCommonParams& p = EncCommParams;
  Print("- CHEVCController::stitchColoData\n");
  const uint32_t width = hevc_sps.pic_width_in_luma_samples;
  const uint32_t height = hevc_sps.pic_height_in_luma_samples;
  // Both dimensions are rounded to the nearest multiple of 32. A row's width in samples is also
  // its size in bytes, as 32 samples take one 32-byte record. For 1920 by 1080 this gives 1920 *
  // 34 = 65280, which the final rounding to 64 leaves alone.
  const uint32_t bytes = (((width + 16) & ~31u) * ((height + 16) >> 5) + 32) & ~63u;
  const uint32_t first = (p.encode_row_init / 2) * hevc_sps.picWidthInCtbsY * kColocatedRecordBytes;
  // A run from row 0 has no record before it, and a seam at or past the end of the buffer has none
  // after it; in both cases nothing is mapped.
  if (first >= kColocatedRecordBytes && first + kColocatedRecordBytes <= bytes) {
    MappedMemory buffer(p.encoder_addr_dst_colo, bytes);
    uint8_t* record = buffer.As<uint8_t>() + first;
    std::swap_ranges(record - kColocatedRecordBytes, record, record);
  }
  Print("- CHEVCController::stitchColoData\n");
}

// Totals in the coded data header grow with each run of the frame, while the averages, extremes
// and identity are simply written again. A new total must therefore use += to survive a restarted
// frame.
void CHEVCController::CollectDataFromCpus(bool frameDone) {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.PipeContext();
  MappedRecord<CODED_DATA_HDR> header(context.codedDataHeaderAddr);
  Print("+ CHEVCController::hevcCollectDataFromCpus pipe_context_id %d coded_data_hdr %p\n",
        p.pipe_context_id, header.get());
  // The sum runs on over the runs of a frame but is divided by the block count of the whole
  // picture, so the average is complete only after the last run.
  p.VarSum += ReadWord(mcpu::kUnits[mcpu::kMbInput].Data(kVarianceSum));
  Print("VarSum %d VarMax %d VarMin %d\n", p.VarSum, p.VarMax, p.VarMin);
  const uint32_t blocks = p.pic_width_in_mbs * p.pic_height_in_mbs;
  header->averageVariance = base::DivideOrZero(p.VarSum, blocks);
  header->VarMax = p.VarMax;
  header->VarMin = p.VarMin;

  // Thirteen words, just enough to reach kShare at 0x30. A new statistic beyond that needs a
  // larger array.
  uint32_t rcr[0x34 / 4];
  ReadWords(mcpu::kUnits[mcpu::kRcr5].dmem, rcr, sizeof(rcr));
  blockCounts_[0] = rcr[rcr_stats::kRateA / 4];
  blockCounts_[1] = rcr[rcr_stats::kRateB / 4];
  UpdateUltraFlatDelta(blockCounts_[0], blockCounts_[1]);
  rcrRatio_ = base::DivideOrZero(rcr[rcr_stats::kShare / 4] * 4, blockCount8x8);
  blockCounts_[2] = rcr[rcr_stats::kShare / 4];
  blockCounts_[3] = rcr[rcr_stats::kStepCount / 4];
  if (p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    g_LastBlkSSDClientID = p.client_id;
    // The buffer is published only once the context has been cleared; until then readers of the
    // global get a null pointer.
    g_LastBlkSSDBuffer = rcrContextCleared ? rcrContext : nullptr;
  }
  TakeRowLimits();

  uint32_t w[kSebWords];
  ReadWords(mcpu::kUnits[mcpu::kSeb5].dmem, w, sizeof(w));
  CODED_DATA_HDR& h = *header;
  // The header adds up the runs, but runIntraCount_ and intraBlockCount below take the same word
  // unsummed and so describe this run alone.
  h.ui16_I_MbCnt += w[7];
  h.ui16_Inter_MbCnt += w[8];
  h.ui16_Skipped_MbCnt += w[25];
  h.ui32_BestInterSumSatd += w[10];
  h.ui32_BestIntraSumSatd += w[9];
  h.ui32_InterSumSatd += w[6];
  h.ui32_IntraSumSatd += w[5];
  runIntraCount_ = w[7];
  p.intraBlockCount = w[7];
  Print("Droppable P Measure: residualBits = %d, intraCount = %d\n", w[1], w[7]);
  h.residualBits += w[1];
  SetIdentity(&h);
  if (p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    // With static areas on, a run is expected to reach the end of its frame, since the update
    // below works on a whole frame's count.
    VRM_ASSERT_TEXT(frameDone, "frame_done");
    UpdateStaticArea(&h, rcr[rcr_stats::kLowQpCoded / 4]);
  }
  SmoothSebWords(w, context);
  FeedPipeBits(w, rcr);
  if (p.bFlatAreaLowQpEn && context.frame_done) {
    p.FlatMBCount = w[39];
  }
  if (p.verbose & VEXO_VERBOSE_STATS) {
    DebugStats(&h);
  }
  CollectPipeStatistics();
  Print("- CHEVCController::hevcCollectDataFromCpus\n");
}

void CHEVCController::SetIdentity(CODED_DATA_HDR* header) const {
  const sCommonParams& p = EncCommParams;
  const sStageContext& context = p.PipeContext();
  header->parameterSetBits = p.header_len_bits;
  header->frameNumber = context.frameInfo.frameNumber;
  header->frameType = context.frameInfo.frameType;
  header->nonReference = context.referenceInfo.nonReference;
  header->temporalId = context.frameInfo.temporalId;
  header->nalUnitType = context.frameInfo.nal_unit_type;
  header->PicOrderCntVal = context.frameInfo.PicOrderCntVal;
}

// Steers the delta by how b compares with a, in steps of 4. With a = 1000, b below 750 lowers it,
// b above 850 raises it, and anything between leaves it. For HLG a delta of zero jumps straight to
// the floor in either case.
void CHEVCController::UpdateUltraFlatDelta(uint32_t a, uint32_t b) {
  const sCommonParams& p = EncCommParams;
  const bool hlg = hevc_sps.VUI.transfer_characteristics == kTransferHlg;
  const int32_t floor = hevc_sps.bit_depth_luma_minus8 != 0 && !hlg ? -48 : -144;
  const uint32_t count = blockCount8x8;
  // Multiplying by 400 gives a percentage of a quarter of the 8x8 count. With 32640 blocks, a =
  // 200 gives 2 and resets the delta to zero, while a = 245 gives 3 and does not.
  const uint32_t share = base::DivideOrZero(a * 400, count);
  const int32_t u = ultraFlatMbDeltaQP;
  int32_t candidate = u;
  if (p.frame_num != 0 && share <= 2) {
    candidate = 0;
  } else if (b < a * 75 / 100) {
    candidate = u == 0 && hlg ? floor : u - 4;
  } else if (b > a * 85 / 100) {
    candidate = u == 0 && hlg ? floor : u + 4;
  }
  // Both values are made signed before subtracting, so a QP under the minimum gives a negative
  // range and a ceiling of 0 instead of a huge number. A range of 3 allows 48; from 5 upwards the
  // ceiling is 80.
  const int32_t range = static_cast<int32_t>(p.QPY) - static_cast<int32_t>(curMinQp);
  const int32_t ceiling = std::max(range < 6 ? range * 16 : 80, 0);
  ultraFlatMbDeltaQP = std::min(ceiling, std::max(floor, candidate));
}

// Turns the sparse row values into a limit for each of 256 rows. Rows without a valid value repeat
// the limit above them, and rows before the first valid one get 0.
void CHEVCController::TakeRowLimits() {
  uint32_t values[256];
  uint32_t valid[256];
  ReadWords(mcpu::kUnits[mcpu::kBef5].Data(kBefValues), values, sizeof(values));
  ReadWords(mcpu::kUnits[mcpu::kBef5].Data(kBefValid), valid, sizeof(valid));
  if (EncCommParams.qp_bd_offset == 0) {
    return;
  }
  // A zero taken as the reference would cap all rows at 5 * 0 = 0, so a zero in the first row
  // counts as not valid.
  if (values[0] == 0) {
    valid[0] = 0;
  }
  uint32_t out = 0;
  bool haveReference = false;
  uint32_t reference = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    if (valid[k] != 0) {
      if (!haveReference) {
        reference = values[k];
        haveReference = true;
      }
      // The first valid value sets the cap for the whole table: a reference of 6 cuts a value of
      // 45 to 30, while from 10 upwards the fixed 50 applies.
      out = std::min(values[k], std::min(5 * reference, 50u));
    }
    befRowLimit[k] = out & 0xFF;
  }
}

// Averages each word with its history, half and half, except at a key frame or rate control reset,
// where the history is replaced. Words 31 and 30 go to slots 3 and 4 in that swapped order on both
// paths.
void CHEVCController::SmoothSebWords(const uint32_t* w, const sStageContext& context) {
  const bool restart = context.frameInfo.frameNumber == EncCommParams.lrmeKeyFrameNumber ||
                       (context.rcUpdate != nullptr && context.rcUpdate->rcReset != 0);
  uint32_t* s = sebSmoothed_;
  if (restart) {
    s[0] = w[27], s[1] = w[28], s[2] = w[29], s[3] = w[31], s[4] = w[30];
    return;
  }
  // Halving before adding keeps the sum within 32 bits, at the price of a lost remainder: 7 and 5
  // give 3 + 2 = 5.
  s[0] = w[27] / 2 + s[0] / 2;
  // This word is signed, so it is halved as such; an unsigned division would turn a small negative
  // value into a large positive one.
  s[1] = static_cast<uint32_t>(static_cast<int32_t>(w[28]) / 2 + static_cast<int32_t>(s[1]) / 2);
  s[2] = w[29];
  s[3] = w[31] / 2 + s[3] / 2;
  s[4] = w[30] / 2 + s[4] / 2;
}

void CHEVCController::FeedPipeBits(const uint32_t* w, const uint32_t* rcr) {
  sCommonParams& p = EncCommParams;
  if (p.rc_flag == VEXO_RC_OFF) {
    return;
  }
  sCRCStatPerFrame& stats = p.rcStatsParam;
  if (p.bUseCAVLCBits) {
    stats.bitsFromCAVLC += w[0] + w[1];
    if (hRateControl != nullptr) {
      hRateControl->UpdateBits(p.frame_num, &stats, kEnginePipe);
    }
    Print("CHEVCController:: Pipe frame_num = %d rcStatsParam.bitsFromCAVLC = %d\n", p.frame_num,
          stats.bitsFromCAVLC);
  }
  Print("shareMemSeb5.pa.SATDIntraCodedLumaSum=%x\n", w[5]);
  // The complexities add up over the runs of a frame, while the block counts and reconstruction
  // words below are replaced by each run.
  stats.complexityA += w[5];
  stats.complexityB += w[6];
  stats.interBlocks = w[8];
  stats.intraBlocks = w[7];
  stats.reconWords[0] = rcr[rcr_stats::kReconWordA / 4];
  stats.reconWords[1] = rcr[rcr_stats::kReconWordB / 4];
}

void CHEVCController::CollectPipeStatistics() {
  sCommonParams& p = EncCommParams;
  const sStageContext& context = p.PipeContext();
  uint32_t words[5];
  ReadWords(mcpu::kUnits[mcpu::kRcr5].Data(rcr_stats::kStillSamples), words, 3 * 4);
  ReadWords(mcpu::kUnits[mcpu::kRcr5].Data(rcr_stats::kIntraBlocks), words + 3, 2 * 4);
  adaptiveB_.UpdateStats({.sliceType = PipeSlice().slice_type,
                          .markedBlocks = words[3],
                          .totalBlocks = words[4] + words[3],
                          .sumA = static_cast<int32_t>(words[1]),
                          .sumB = static_cast<int32_t>(words[2]),
                          .sampleBlocks = words[0],
                          .stillBlocks = p.totalLowQPMB,
                          .order = context.frameInfo.frameNumber,
                          .refOrder = static_cast<uint32_t>(referenceChoice.l0aPictureOrder)});
  if (p.GathersPassStatistics()) {
    // Unsigned subtraction gives the distances: picture 8 between references 4 and 12 yields 4 and
    // 4. Slices other than B report 0 for list 1.
    const uint32_t poc = context.frameInfo.PicOrderCntVal;
    // The distances to the first reference of each list, forward for list 1.
    const uint32_t l0 = poc - static_cast<uint32_t>(referenceChoice.l0aPictureOrder);
    const uint32_t l1 = PipeSlice().slice_type == kSliceB
                            ? static_cast<uint32_t>(referenceChoice.l1aPictureOrder) - poc
                            : 0;
    multiPass_.CollectMultiPassStats_MCPUs_HEVC(&p, l0, l1, p.pipe_context_id);
  }
}

}  // namespace vexo
