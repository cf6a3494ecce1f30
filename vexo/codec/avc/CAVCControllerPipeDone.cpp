// The end of an H.264 pipe run: where it stopped, what the micro-CPUs counted, the seam of the
// collocated data between two runs of a frame, and the report to the flow controller.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "vexo/abi/coded_data.h"
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/pipe_done.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

namespace mcpu = reg::mcpu;

constexpr uint32_t kColocatedRecordBytes = 64;  // one for each macroblock
constexpr uint32_t kStitchRecords = 12;         // on each side of the seam
// From this width on, the 12 records on each side of a seam lie within a single macroblock row:
// the end of the row above and the start of the row below.
constexpr uint32_t kMinStitchWidth = 12;

/// Which old record (numbered from the seam) each position from -12 to 11 receives.
constexpr int8_t kStitchOrder[2 * kStitchRecords] = {
    0, -12, -11, -10, 1, -9, -8, -7, 2, 3, -6, -5, 4, 5, -4, -3, 6, 7, 8, -2, 9, 10, 11, -1};

// The hexadecimal values here are byte offsets into the data memory of a micro-CPU; each holds
// just for the unit it is used with below.
constexpr uint32_t kVarianceSum = 0x10C;
constexpr uint32_t kSecondVarianceSum = 0x110;
constexpr uint32_t kCycleWords = 0x27C;
constexpr uint32_t kIntraState = 0x664;
constexpr uint32_t kMvCount = 0x004;
// Must cover the highest index read from the block, which is r[43].
constexpr uint32_t kReconWords = 44;
// Must cover the highest index read from the block, which is c[323].
constexpr uint32_t kCavlcWords = 324;
constexpr uint32_t kCycleTail = 0x4EC;
constexpr uint32_t kCycleRecordBytes = 16;

}  // namespace

// Handles the end of a run, which need not be the end of the frame. Statistics are collected
// first, because the rate control step and the report further down depend on them or on
// frame_done.
void CAVCController::ProcessPipeDone() {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.PipeContext();
  Print("+ CAVCController::ProcessPipeDone thread:%p, contextID:%d\n", ThreadId(),
        p.pipe_context_id);
  // The register gives the last row, counted from 0. In a picture of 68 rows, row 67 makes next 68
  // and the frame done; row 33 leaves it open for another run.
  const uint32_t row = Encoder().Read(reg::pipe_done::kPosition, reg::pipe_done::kRow);
  const uint32_t next = row + 1;
  context.frame_done = next == p.pic_height_in_mbs;
  Print("ProcessAvcPipeDone currMbRow %d pic_height_in_mbs %d frame_enc_state.frame_done %d\n", row,
        p.pic_height_in_mbs, context.frame_done);
  SavePipeStatus();
  CollectDataFromCpus(context.frame_done);
  if (p.bCycleBufferMode) {
    KeepCycleRecord();
  }
  // Only a run that continued a frame has a seam behind it. The stitching needs encode_row_init to
  // hold the first row of the run just ended, so it comes before FinishPipeRun is told the next
  // row.
  if (p.pic_width_in_mbs >= kMinStitchWidth && context.restart) {
    StitchColocatedData();
  }
  FinishPipeRun(next, false);
  // Follows CollectDataFromCpus, where FeedPipeBits has added this run's bits to the sums.
  if (p.rc_flag != VEXO_RC_OFF && p.bUseCAVLCBits) {
    ProcessRateControlAccumulateBits();
  }
  // Fast simulation takes precedence over large intra mode. In large intra mode StartLrmeWithPipe
  // programs no LRME run, and the pipe's report carries the LRME flag instead.
  uint8_t included = 0;
  if (p.fastSimFlags.for_fastSim) {
    included = 3;
  } else if (p.bLargeIntraMode) {
    included = sCVexoGetStatsDoneInternal::kLrmeIncluded;
  }
  SendStageReport(NOTIFICATION_GET_PIPE_STATS_DONE, {.frameNumber = context.frameInfo.frameNumber,
                                                     .frame_done = context.frame_done,
                                                     .error = VEXO_FW_SUCCESS,
                                                     .lrmeIncluded = included,
                                                     .sliceNumber = 0});
  Print("- CAVCController::ProcessPipeDone thread:%p\n", ThreadId());
}

// Writes the run's four cycle words over the last 16-byte record of the frame's buffer. With 8160
// macroblocks the buffer has 130560 bytes and the record starts at 130544.
void CAVCController::KeepCycleRecord() const {
  const sCommonParams& p = EncCommParams;
  const uint32_t bytes = p.pic_width_in_mbs * p.pic_height_in_mbs * kCycleRecordBytes;
  // An empty picture has no last record, and the subtraction below would wrap.
  if (bytes < kCycleRecordBytes) {
    return;
  }
  // Even frame numbers use cycleBuffer1 and odd ones cycleBuffer0, so consecutive frames do not
  // share a buffer.
  const uint32_t buffer = p.frame_num % 2 == 0 ? p.cycleBuffer1 : p.cycleBuffer0;
  uint32_t words[4];
  ReadWords(mcpu::kUnits[mcpu::kCavlc].Data(kCycleTail), words, sizeof(words));
  MappedMemory memory(buffer, bytes);
  std::memcpy(memory.As<uint8_t>() + bytes - kCycleRecordBytes, words, sizeof(words));
}

// Reorders the 24 collocated records around the row where this run began, 12 on each side. At 120
// macroblocks a row and first row 34, the seam is at byte 261120, and bytes 260352 to 261887 are
// rewritten. kStitchOrder names every old record once, so none is lost or doubled.
void CAVCController::StitchColocatedData() const {
  const sCommonParams& p = EncCommParams;
  Print("stitch colo data encode_row_init %d\n", p.encode_row_init);
  Print("+ CAVCController::stitchColoDataAvc\n");
  const uint32_t bytes = p.pic_width_in_mbs * p.pic_height_in_mbs * kColocatedRecordBytes;
  const uint32_t seam = p.encode_row_init * p.pic_width_in_mbs * kColocatedRecordBytes;
  const uint32_t span = kStitchRecords * kColocatedRecordBytes;
  // Both sides must lie inside the buffer. A seam at row 0 fails the first test and nothing is
  // mapped.
  if (seam >= span && seam + span <= bytes) {
    MappedMemory buffer(p.encoder_addr_dst_colo, bytes);
    uint8_t* base = buffer.As<uint8_t>() + seam - span;
    uint8_t old[2 * span];
    // The order moves records both ways across the seam, so the sources are copied out before any
    // of them is overwritten.
    std::memcpy(old, base, sizeof(old));
    for (uint32_t position = 0; position < 2 * kStitchRecords; ++position) {
      // Shifts the numbering from -12..11 to 0..23. Position 0 has order 0 and takes old record
      // 12, the first after the seam; position 1 has order -12 and takes old record 0.
      const uint32_t from = static_cast<uint32_t>(kStitchOrder[position] + kStitchRecords);
      std::memcpy(base + position * kColocatedRecordBytes, old + from * kColocatedRecordBytes,
                  kColocatedRecordBytes);
    }
  }
  Print("- CAVCController::stitchColoDataAvc\n");
}

// Reads the micro-CPU memories once into r and c and hands these copies to the helpers, which know
// the words by index. Sums are added to what earlier runs left in EncCommParams and the header, so
// the result stands for the frame only after its last run.
void CAVCController::CollectDataFromCpus(bool frameDone) {
  sCommonParams& p = EncCommParams;
  sStageContext& context = p.PipeContext();
  MappedRecord<CODED_DATA_HDR> header(context.codedDataHeaderAddr);
  CODED_DATA_HDR& h = *header;
  Print("+ CAVCController::CollectDataFromCpus pipe_context_id %d coded_data_hdr %p, sz = %lu\n",
        p.pipe_context_id, header.get(), static_cast<unsigned long>(sizeof(CODED_DATA_HDR)));
  if (p.bCycleBufferMode) {
    ReadWords(mcpu::kUnits[mcpu::kMbInput].Data(kCycleWords), h.cycleInputWords,
              sizeof(h.cycleInputWords));
  }
  // The intra state is saved just when rows of the frame are left to code.
  if (!frameDone) {
    ReadWords(mcpu::kUnits[mcpu::kIntraEst].Data(kIntraState), intraState_, sizeof(intraState_));
  }
  p.VarSum += ReadWord(mcpu::kUnits[mcpu::kMbInput].Data(kVarianceSum));
  p.secondVarSum += ReadWord(mcpu::kUnits[mcpu::kMbInput].Data(kSecondVarianceSum));
  Print("VarSum %d VarMax %d VarMin %d\n", p.VarSum, p.VarMax, p.VarMin);
  const uint32_t blocks = p.pic_width_in_mbs * p.pic_height_in_mbs;
  // The divisor is the whole picture's block count, so the value is partial until the last run has
  // added its sum. A picture without blocks gives 0.
  h.averageVariance = base::DivideOrZero(p.VarSum, blocks);
  h.VarMax = p.VarMax;
  h.VarMin = p.VarMin;
  if (p.bLimitMvsPer2Mb) {
    savedMvCount_ = ReadWord(mcpu::kUnits[mcpu::kModeDecision].Data(kMvCount));
    Print("Saved MV Count is %d\n", savedMvCount_);
  }
  uint32_t r[kReconWords];
  ReadWords(mcpu::kUnits[mcpu::kReconChroma].dmem, r, sizeof(r));
  p.intraBlockCount = r[38];
  TakeReconStatistics(r, &h);
  uint32_t c[kCavlcWords];
  ReadWords(mcpu::kUnits[mcpu::kCavlc].dmem, c, sizeof(c));
  TakeCavlcStatistics(c, &h);
  // c[28] and c[29] are the words TakeCavlcStatistics books as intra and inter macroblocks, so the
  // share of marked blocks is the intra share.
  adaptiveB_.UpdateStats({.sliceType = currSliceHeaderSlot->slice_type,
                          .markedBlocks = c[28],
                          .totalBlocks = c[28] + c[29],
                          .sumA = static_cast<int32_t>(r[8]),
                          .sumB = static_cast<int32_t>(r[9]),
                          .sampleBlocks = r[7],
                          .stillBlocks = 0,
                          .order = context.frameInfo.frameNumber,
                          .refOrder = 0});
  if (p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    // Static area detection expects the frame to end with this run; a frame split into several
    // runs trips the assertion.
    VRM_ASSERT_TEXT(frameDone, "frame_done");
    UpdateStaticArea(&h, r[39]);
  }
  // Has to come before AdaptFlatAreas, which compares the flat blocks' bits with the frameBits_
  // set here.
  FeedPipeBits(c);
  if (p.bFlatAreaLowQpEn && context.frame_done) {
    AdaptFlatAreas(r, c);
  }
  if (p.GathersPassStatistics()) {
    multiPass_.CollectMultiPassStats_MCPUs_AVC(&p, p.pipe_context_id);
  }
  if (p.verbose & VEXO_VERBOSE_STATS) {
    DebugStats(&h);
  }
  Print("- CAVCController::CollectDataFromCpus\n");
}

// The block statistics add up over runs, while the two selected sets are replaced by the latest
// run. r[33] to r[36] are copied, as the end pointer is exclusive.
void CAVCController::TakeReconStatistics(const uint32_t* r, CODED_DATA_HDR* h) const {
  const sCommonParams& p = EncCommParams;
  if (p.selStats2) {
    h->selectedStats2[0] = r[31];
    h->selectedStats2[1] = r[32];
  }
  if (p.selStats0) {
    for (uint32_t i = 0; i < std::size(h->blockStats); ++i) {
      h->blockStats[i] += r[7 + i];
    }
  }
  if (p.selStats3) {
    std::copy(r + 33, r + 37, h->selectedStats3);
  }
}

// Counts, SATD sums, QP sums and residual bits are added to the header, run after run. The fields
// that identify the frame, the parameter set bits and the cycle words are simply set again.
void CAVCController::TakeCavlcStatistics(const uint32_t* c, CODED_DATA_HDR* h) const {
  const sCommonParams& p = EncCommParams;
  const sStageContext& context = p.PipeContext();
  h->ui16_I_MbCnt += c[28];
  h->ui16_Inter_MbCnt += c[29];
  h->ui16_Skipped_MbCnt += c[37];
  h->ui32_BestInterSumSatd += c[24];
  h->ui32_BestIntraSumSatd += c[23];
  h->ui32_InterNonSkippedSumSatd += c[25];
  h->ui32_InterSumSatd += c[36];
  h->ui32_IntraSumSatd += c[35];
  h->ui32_QpyInter += c[31];
  h->ui32_QpyIntra += c[30];
  h->residualBits += c[19];
  h->parameterSetBits = p.header_len_bits;
  h->frameNumber = context.frameInfo.frameNumber;
  h->frameType = context.frameInfo.frameType;
  h->nonReference = context.referenceInfo.nonReference;
  if (p.bCycleBufferMode) {
    h->cycleEntropyWords[0] = c[319];
    h->cycleEntropyWords[1] = c[320];
  }
}

// frameBits_ holds the bits of this run alone, while bitsFromCAVLC and the complexities keep
// growing. The first IDR frame also pays for its parameter sets: c[18] = 200, c[19] = 3000 and
// header_len_bits = 400 give 3600.
void CAVCController::FeedPipeBits(const uint32_t* c) {
  sCommonParams& p = EncCommParams;
  if (p.rc_flag == VEXO_RC_OFF) {
    return;
  }
  sCRCStatPerFrame& stats = p.rcStatsParam;
  frameBits_ = c[18] + c[19];
  const bool firstIdr = p.PipeContext().frameInfo.frameType == kFrameIdr && p.firstIdrPending[0];
  if (firstIdr) {
    frameBits_ += p.header_len_bits;
  }
  if (p.bUseCAVLCBits) {
    stats.bitsFromCAVLC += c[18] + c[19];
    if (firstIdr) {
      // Cleared here so that a later run does not add the parameter set bits to bitsFromCAVLC
      // again.
      p.firstIdrPending[0] = false;
      stats.bitsFromCAVLC += p.header_len_bits;
    }
    if (hRateControl != nullptr) {
      hRateControl->UpdateBits(p.frame_num, &stats, kEnginePipe);
    }
    Print("CAVCController:: Pipe frame_num = %d rcStatsParam.bitsFromCAVLC = %d\n", p.frame_num,
          stats.bitsFromCAVLC);
  }
  stats.complexityA += c[23];
  stats.complexityB += c[25];
}

// Adjusts FlatAreasDeltaQP once per finished frame. Macroblock QPs that average well below the
// frame QP lower it; flat areas with large errors and less than their share of the bits raise it.
void CAVCController::AdaptFlatAreas(const uint32_t* r, const uint32_t* c) {
  sCommonParams& p = EncCommParams;
  p.MaxSSDYForFlatAreas = c[321];
  p.FlatMBBits = c[322];
  p.FlatMBCount = c[323];
  const uint32_t m = p.pic_width_in_mbs * p.pic_height_in_mbs;
  const uint32_t frameNumber = p.PipeContext().frameInfo.frameNumber;
  // 0 at the key frame, 1 at the frame after it.
  const uint32_t k = frameNumber - p.lrmeKeyFrameNumber;
  // Oldest first, so that each value is moved on before it is overwritten.
  p.qpDeficits[2] = p.qpDeficits[1];
  p.qpDeficits[1] = p.qpDeficits[0];
  // Frame QP times blocks, less the sum of the block QPs. With 8160 blocks, QP 30 and a sum of
  // 236640 the deficit is 8160, or one QP step a block. The cast brings back a negative result
  // when the sum is larger.
  p.qpDeficits[0] = static_cast<int32_t>(m * r[43] - r[42]);
  p.decFlatAreasDeltaQP = 0;
  double average = 0;
  // The average needs three deficits, which exist from k = 2 on. The key frame sets the baseline
  // to 90% of its largest error, so 1000 gives 900.
  if (k < 2) {
    if (k == 0) {
      p.BaseMaxSSDYForFlatAreas = static_cast<uint32_t>(p.MaxSSDYForFlatAreas * 0.9);
    }
  } else if (m != 0) {
    average =
        (static_cast<double>(p.qpDeficits[0]) + p.qpDeficits[1] + p.qpDeficits[2]) / (3.0 * m);
    const double threshold = p.avgQpDevThreshold;
    // The second test keeps the division below from a zero threshold.
    if (average > threshold && threshold > 0) {
      const double percent = (average - threshold) * 100 / threshold;
      // With a threshold of 8, an average of 10 is 25% over and gives 2. A low threshold reacts to
      // any excess with at least 1; a higher one ignores up to 10%, so 13 against 12 gives 0.
      if (threshold < 10.8) {
        p.decFlatAreasDeltaQP = percent > 40 ? 4 : percent > 20 ? 2 : 1;
      } else {
        p.decFlatAreasDeltaQP = percent > 30 ? 4 : percent > 20 ? 2 : percent > 10 ? 1 : 0;
      }
    }
  }
  Print("flatAreaDebug PipeDone: F %d qp %d avgqp %5.2f avgDeltaQps %5.2f decFlatAreasDeltaQP %d\n",
        frameNumber, r[43], m == 0 ? 0.0 : static_cast<double>(r[42]) / m, average,
        p.decFlatAreasDeltaQP);
  if (p.FlatMBCount != 0 && k >= 2) {
    const uint32_t base = p.BaseMaxSSDYForFlatAreas;
    // A frame without bits or blocks has no share to compare.
    const bool fewBits = m != 0 && frameBits_ != 0 &&
                         p.FlatMBBits * 1.1 / frameBits_ < static_cast<double>(p.FlatMBCount) / m;
    // Raising needs a zero decFlatAreasDeltaQP, so a frame never both raises the delta here and
    // subtracts that value below. fewBits compares shares with a 10% margin: 1000 of 10000 bits
    // count as 0.11, which is few for 20% of the blocks.
    if (p.decFlatAreasDeltaQP == 0 && fewBits) {
      const uint32_t ssd = p.MaxSSDYForFlatAreas;
      // The largest matching multiple wins, with strict comparisons: for a base of 900, an error
      // of 2000 exceeds 1800 but not 3600 and adds 2.
      p.FlatAreasDeltaQP += ssd > 8 * base   ? 4
                            : ssd > 4 * base ? 3
                            : ssd > 2 * base ? 2
                            : ssd > base     ? 1
                                             : 0;
    }
    if (p.MaxSSDYForFlatAreas < base / 2) {
      p.FlatAreasDeltaQP -= 1;
    }
    if (p.decFlatAreasDeltaQP != 0) {
      // This subtraction stops at 0, so 1 less 4 gives 0.
      p.FlatAreasDeltaQP = std::max(0, p.FlatAreasDeltaQP - p.decFlatAreasDeltaQP);
    }
    Print(
        "flatAreaDebug PipeDone: F %d qp %d prevqp %d MaxSSDYForFlatAreas %d "
        "BaseMaxSSDYForFlatAreas %d\n",
        frameNumber, r[43], p.prevqp, p.MaxSSDYForFlatAreas, base);
    Print(
        "flatAreaDebug PipeDone: F %d FlatMBCount (%d/%d=%5.2f%%) FlatMBBits (%d/%d=%5.2f%%) "
        "EncCommParams.FlatAreasDeltaQP %d\n",
        frameNumber, p.FlatMBCount, m, m == 0 ? 0.0 : 100.0 * p.FlatMBCount / m, p.FlatMBBits,
        frameBits_, frameBits_ == 0 ? 0.0 : 100.0 * p.FlatMBBits / frameBits_, p.FlatAreasDeltaQP);
  }
  Print("flatAreaDebug PipeDone: F %d bitsFromCAVLC %d headerBits %d residualBits %d sumMbQps %d\n",
        frameNumber, frameBits_, c[18], c[19], r[42]);
  Print(
      "flatAreaDebug PipeDone: F %d qp %d avgQpDevThreshold %.4f avgDeltaQps %.4f "
      "decFlatAreasDeltaQP %d\n",
      frameNumber, r[43], p.avgQpDevThreshold, average, p.decFlatAreasDeltaQP);
  // After the frame number: the frames since the stream's first, and the blocks of a frame.
  Print("flatAreaDebug PipeDone: F %d %d %d FlatMBCount %d FlatMBBits %d FlatAreasDeltaQP %d\n",
        frameNumber, k, m, p.FlatMBCount, p.FlatMBBits, p.FlatAreasDeltaQP);
}

}  // namespace vexo
