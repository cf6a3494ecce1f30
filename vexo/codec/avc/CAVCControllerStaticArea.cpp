// What an H.264 pipe run leaves for the static-area low QP: the step of the lower QP, the counts of
// the frame's low-QP blocks, and the bitmap of blocks without residual, sampled into the counts or
// queued for the static-area task. A phase counter runs from one fresh map to the next; the pipe
// start hands out a fresh map when it reaches the stream's phase period.
#include <algorithm>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {
namespace {

namespace mcpu = reg::mcpu;

constexpr uint32_t kMapMode = 0x918;  // of the motion micro-CPU: 1 counting, 2 low QP
constexpr uint32_t kBitmap = 0xB0;    // of the chroma reconstruction micro-CPU, after its words

}  // namespace

void CAVCController::UpdateStaticArea(CODED_DATA_HDR* h, uint32_t coded) {
  sCommonParams& p = EncCommParams;
  uint32_t state;
  ReadWords(mcpu::kUnits[mcpu::kMotionEst].Data(kMapMode), &state, sizeof(state));
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  const uint32_t n = p.totalLowQPMB;
  const uint32_t picture = p.pic_height_in_mbs * p.pic_width_in_mbs;
  if (state == 1 && !IsIOrIdrFrame(type) && n <= picture * 50 / 100) {
    if (coded < n * 75 / 100) {
      p.LowerDeltaQP += coded < n * 15 / 100   ? 4
                        : coded < n * 25 / 100 ? 3
                        : coded < n * 50 / 100 ? 2
                                               : 1;
    } else if (coded > n * 95 / 100) {
      p.LowerDeltaQP -= 1;
    }
    p.LowerDeltaQP = std::clamp(p.LowerDeltaQP, 0, 12);
  } else if (state == 2) {
    h->lowQpBlocks = n;
    if (!IsIOrIdrFrame(type)) {
      h->lowQpBlocksWithCoefficients = coded;
    }
  }
  Print("F %d SliceType %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d totalLowQPMBHasCBP %d\n",
        p.PipeContext().frameInfo.frameNumber, type, p.QPY, p.prevqp, p.LowerDeltaQP, n, coded);
  // A host's static area that has been left idle samples nothing and keeps the cycle where it is.
  const bool hostIdle =
      p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST && p.staticArea.command == kStaticAreaIdle;
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK) {
    QueueStillBlocks(h, state);
  } else if (!hostIdle) {
    CountStillBlocks(h);
  }
  AdvanceStaticPhase(state);
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK) {
    ++p.sampleCounter;
  }
}

void CAVCController::QueueStillBlocks(CODED_DATA_HDR* h, uint32_t state) {
  sCommonParams& p = EncCommParams;
  const uint32_t i = p.cycleIndex;
  const uint32_t period = p.miniGopSize;
  // Without a cycle of non-droppable frames every frame is sampled but the one before a fresh map.
  const bool sample = p.miniGopActive == 0
                          ? state != 0 || p.pipeDoneFrmNumWrap + 1 != p.lowerMbQpFrmNum
                          : i == p.miniGopIrregular || i == (period - 1) / 2 || i == period - 2;
  if (sample) {
    const uint32_t frameNumber = p.PipeContext().frameInfo.frameNumber;
    Print("F %d process cbp0Cnt, IsThisFrameMarkedAsNonReferenceReturned = %d\n", frameNumber,
          h->nonReference);
    sCbp0FlagBuf* buffer = TryGetEmptyCbp0FlagBufFromQueue(&p.staticArea.task.queue);
    VRM_ASSERT_TEXT(buffer != nullptr, "0");
    const uint32_t rows = p.bLowerQP4MbEn ? (p.pic_height_in_mbs + 1) / 2 : p.pic_height_in_mbs;
    const uint32_t bytes = rows * p.staticMapWordsPerRow * sizeof(uint32_t);
    VRM_ASSERT_TEXT(bytes >= 4, "len >= 4");
    VRM_ASSERT(bytes <= sizeof(StaticAreaMap));
    ReadWords(mcpu::kUnits[mcpu::kReconChroma].Data(kBitmap), buffer->bitmap, bytes);
    if (state != 0) {
      buffer->startsPeriod = true;
    } else if (p.miniGopActive == 0) {
      buffer->startsPeriod = frameNumber == p.lrmeKeyFrameNumber;
    } else {
      buffer->startsPeriod = i == p.miniGopIrregular;
    }
    buffer->frameValue = p.sampleCounter + 4;
    ++p.cycleSamples;
    CountQueuedBitmap(*buffer);
    GetEmptyCbp0FlagBufFromQueueDone(&p.staticArea.task.queue);
    vrm::os::SemaphoreSignal(staticAreaTask_.inputReadySema);
  }
  AdvanceCycle();
}

void CAVCController::CountQueuedBitmap(const sCbp0FlagBuf& buffer) {
  sStaticAreaTaskState& task = EncCommParams.staticArea.task;
  if (buffer.startsPeriod) {
    task.periodBitmapsQueued = 1;
    task.periodFrameValue = buffer.frameValue;
  } else if (task.periodBitmapsQueued != 0) {
    ++task.periodBitmapsQueued;
  }
}

void CAVCController::AdvanceCycle() {
  sCommonParams& p = EncCommParams;
  // With non-droppable frames the index is the frame's place in its mini-GOP, and starts again
  // with the next one, so that each mini-GOP is sampled at the same places.
  const uint32_t next = p.cycleIndex + 1;
  p.cycleIndex = p.miniGopActive != 0 && next >= p.miniGopSize ? 0 : next;
}

void CAVCController::CountStillBlocks(CODED_DATA_HDR* h) {
  sCommonParams& p = EncCommParams;
  const uint32_t i = p.cycleIndex;
  const uint32_t period = p.miniGopSize;
  const bool sample =
      p.miniGopActive == 0 || i == p.miniGopIrregular || i == period / 2 || i == period - 1;
  if (sample) {
    Print("===== process cbp0Cnt, bCbp0CntBufReset = %d \n", p.staticArea.bCbp0CntBufReset);
    const uint32_t words = p.staticMapWordsPerRow * p.pic_height_in_mbs;
    VRM_ASSERT_TEXT(words > 0, "nRemWords > 0");
    VRM_ASSERT_TEXT(words <= BITMAP_16X16_BUF_SIZE_IN_WORDS,
                    "nRemWords <= BITMAP_16X16_BUF_SIZE_IN_WORDS");
    uint32_t read[BITMAP_16X16_BUF_SIZE_IN_WORDS];
    ReadWords(mcpu::kUnits[mcpu::kReconChroma].Data(kBitmap), read, words * sizeof(uint32_t));
    AccumulateCbp0Cnts(&p, read, !p.staticArea.bCbp0CntBufReset);
    p.staticArea.bCbp0CntBufReset = false;
    if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST) {
      const uint32_t picture = p.pic_height_in_mbs * p.pic_width_in_mbs;
      h->ui32_numAccumSkipMbCntNMbs = CalcAccumCPB0CntNMbs();
      VRM_ASSERT_TEXT(h->ui32_numAccumSkipMbCntNMbs <= picture,
                      "coded_data_hdr->ui32_numAccumSkipMbCntNMbs <= "
                      "EncCommParams.pic_height_in_mbs*EncCommParams.pic_width_in_mbs");
    }
  }
  ++p.cycleSamples;
  AdvanceCycle();
}

void CAVCController::AdvanceStaticPhase(uint32_t state) {
  sCommonParams& p = EncCommParams;
  // A frame that took a map starts the phase again.
  if (state != 0) {
    p.pipeDoneFrmNumWrap = 1;
    return;
  }
  if (++p.pipeDoneFrmNumWrap > p.lowerMbQpFrmNum) {
    p.pipeDoneFrmNumWrap -= p.lowerMbQpFrmNum;
  }
}

}  // namespace vexo
