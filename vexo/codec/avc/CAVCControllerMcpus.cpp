// The H.264 micro-CPUs' parameter blocks for one frame: the input block's QP look-up and flat-area
// values, the static-area map for motion estimation, the host's micro-CPU table, the mode-decision
// table, and the slice headers for the entropy micro-CPU. Each block is built from zero.
#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/codec/avc/CAVCController.h"
#include "vexo/mcpu/dmem_block.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {
namespace {

namespace mcpu = reg::mcpu;

// Byte offsets into the blocks.
namespace pa {
inline constexpr uint32_t kBytes = 0x398;
inline constexpr uint32_t kShortBytes = 0x298;  // without the cycle-buffer pattern
inline constexpr uint32_t kFeatures = 0x000, kSliceMap = 0x004, kMbsPerSlice = 0x104;
inline constexpr uint32_t kFalling = 0x154, kRising = 0x194, kActivity = 0x218, kQp = 0x21C;
inline constexpr uint32_t kIdentification = 0x22C, kSecondFeatures = 0x240;
inline constexpr uint32_t kFlatStepFlag = 0x24C, kFlatReference = 0x250, kFlatQpStep = 0x254;
inline constexpr uint32_t kFlatReferenceLow = 0x258, kLastThreshold = 0x25C, kFlatLimit = 0x260;
inline constexpr uint32_t kWidthInMbs = 0x264, kCycleParams = 0x268, kCycleWord = 0x278;
inline constexpr uint32_t kPattern = 0x298;
}  // namespace pa
namespace me {
inline constexpr uint32_t kBytes = 0x930;
inline constexpr uint32_t kFeatures = 0x000, kSecondFeatures = 0x008, kIdentification = 0x00C;
inline constexpr uint32_t kQp = 0x010, kExtremeLumaQp = 0x014, kCrop = 0x020, kCropEdges = 0x024;
inline constexpr uint32_t kWidthInMbs = 0x028, kHeightInMbs = 0x02C, kTable = 0x030;
inline constexpr uint32_t kIntraState = 0x814, kHostLowerQp = 0x914, kMapMode = 0x918;
inline constexpr uint32_t kHalfResolution = 0x91C, kLowerDeltaQp = 0x920, kMapWordsPerRow = 0x924;
inline constexpr uint32_t kFlatDeltaQp = 0x928, kFlatLimit = 0x92C, kMap = 0x930;
}  // namespace me
namespace ie {
inline constexpr uint32_t kBytes = 0x768;
inline constexpr uint32_t kFeatures = 0x000, kIdentification = 0x004, kCrop = 0x008;
inline constexpr uint32_t kCropEdges = 0x00C, kWidthInMbs = 0x010, kHeightInMbs = 0x014;
inline constexpr uint32_t kTable = 0x018, kIntraState = 0x664, kSecondFeatures = 0x764;
}  // namespace ie
namespace md {
inline constexpr uint32_t kBytes = 0x9B0;
inline constexpr uint32_t kFeatures = 0x000, kMvCount = 0x004, kSubMbRect = 0x014;
inline constexpr uint32_t kIdentification = 0x018, kTable = 0x01C, kConstant = 0x0EC;
inline constexpr uint32_t kHostWord = 0x0FC, kScale = 0x100, kModeTable = 0x104;
inline constexpr uint32_t kSecondFeatures = 0x9AC;
inline constexpr uint32_t kConstantValue = 3;
inline constexpr uint32_t kScaleValue = 0x4126A0A4;  // 10.414219 as a single-precision float
}  // namespace md
namespace rl {
inline constexpr uint32_t kBytes = 0x27C;
inline constexpr uint32_t kFeatures = 0x000, kIdentification = 0x004, kTable = 0x008;
inline constexpr uint32_t kSecondFeatures = 0x278;
}  // namespace rl
namespace rc {
inline constexpr uint32_t kBytes = 0x650;
inline constexpr uint32_t kFeatures = 0x000, kMbsPerSlice = 0x004, kSliceWord = 0x008;
inline constexpr uint32_t kNone = 0x014, kIdentification = 0x018, kLastRow = 0x074;
inline constexpr uint32_t kLastColumn = 0x078, kSecondFeatures = 0x094, kHalfResolution = 0x0A0;
inline constexpr uint32_t kMapWordsPerRow = 0x0A4, kQp = 0x0AC;
}  // namespace rc
namespace cavlc {
inline constexpr uint32_t kBytes = 0x510;
inline constexpr uint32_t kNalByte = 0x000, kHeaderBits = 0x004, kHeader = 0x008;
inline constexpr uint32_t kMbsPerSlice = 0x080, kSliceWord = 0x084, kFeatures = 0x088;
inline constexpr uint32_t kIdentification = 0x098, kUsageMode1 = 0x0A4, kSliceHeaders = 0x0A8;
inline constexpr uint32_t kSecondFeatures = 0x4E8;
}  // namespace cavlc

inline constexpr base::Register32 kStitchEnables[] = {
    {0x117027C}, {0x11902B4}, {0x124A394}, {0x126A114}, {0x127A098},
    {0x128A498}, {0x129A0D4}, {0x12AA724}, {0x12BA0CC}, {0x12DA10C}};
inline constexpr base::Register32 kInputControl{0x117010C};
inline constexpr base::Register32 kInputMcpuMode{0x1170110};
inline constexpr base::Register32 kInputActivityQp{0x117011C};
inline constexpr base::Register32 kInputDepthConversion{0x1170124};
inline constexpr uint32_t kImemStatisticsClear = 0x1BF8;
inline constexpr uint32_t kImemStatisticsBytes = 0x408;

// The extreme-luma QP by frame QP.
uint32_t EL(uint32_t qp) {
  if (qp < 20) {
    return qp;
  }
  if (qp <= 26) {
    return 20;
  }
  return std::min<uint32_t>(21 + (qp - 27) / 5, 25);
}

// The cycle-buffer mode's dither pattern, 16 rows of 16.
constexpr uint8_t DP[256] = {
    0,   216, 104, 176, 208, 8,   184, 96,  120, 160, 16,  200, 168, 112, 192, 24,  240, 40,  152,
    64,  32,  248, 72,  144, 136, 80,  224, 56,  88,  128, 48,  232, 56,  224, 80,  136, 232, 48,
    128, 88,  64,  152, 40,  240, 144, 72,  248, 32,  200, 16,  160, 120, 24,  192, 112, 168, 176,
    104, 216, 0,   96,  184, 8,   208, 112, 168, 24,  192, 160, 120, 200, 16,  8,   208, 96,  184,
    216, 0,   176, 104, 128, 88,  232, 48,  80,  136, 56,  224, 248, 32,  144, 72,  40,  240, 64,
    152, 72,  144, 32,  248, 152, 64,  240, 40,  48,  232, 88,  128, 224, 56,  136, 80,  184, 96,
    208, 8,   104, 176, 0,   216, 192, 24,  168, 112, 16,  200, 120, 160, 224, 56,  136, 80,  48,
    232, 88,  128, 152, 64,  240, 40,  72,  144, 32,  248, 16,  200, 120, 160, 192, 24,  168, 112,
    104, 176, 0,   216, 184, 96,  208, 8,   216, 0,   176, 104, 8,   208, 96,  184, 160, 120, 200,
    16,  112, 168, 24,  192, 40,  240, 64,  152, 248, 32,  144, 72,  80,  136, 56,  224, 128, 88,
    232, 48,  144, 72,  248, 32,  64,  152, 40,  240, 232, 48,  128, 88,  56,  224, 80,  136, 96,
    184, 8,   208, 176, 104, 216, 0,   24,  192, 112, 168, 200, 16,  160, 120, 168, 112, 192, 24,
    120, 160, 16,  200, 208, 8,   184, 96,  0,   216, 104, 176, 88,  128, 48,  232, 136, 80,  224,
    56,  32,  248, 72,  144, 240, 40,  152, 64};

}  // namespace

struct CAVCController::sMcpuBlocks {
  DmemBlock<pa::kBytes> pa;
  DmemBlock<me::kBytes> me;
  DmemBlock<ie::kBytes> ie;
  DmemBlock<md::kBytes> md;
  DmemBlock<rl::kBytes> rl;
  DmemBlock<rc::kBytes> rc;
  DmemBlock<cavlc::kBytes> cavlc;
};

uint32_t CAVCController::FirstFeatureWord() const {
  const sCommonParams& p = EncCommParams;
  const bool pSlice = currSliceHeaderSlot->slice_type == kSliceP;
  const bool bits[] = {p.bEnableLamdaMod,
                       p.bLimitMvsPer2Mb,
                       false,
                       false,
                       p.selStats0 && pSlice,
                       false,
                       false,
                       p.selStats2,
                       p.bSkipThrdEn,
                       p.disable_intra_mode,
                       p.selStats3,
                       false,
                       p.qpModOpt4,
                       false,
                       false,
                       false,
                       false,
                       false,
                       p.bAvcAuxFlag,
                       avc_sps.chroma_format_idc == 0 && avc_pps.entropy_coding_mode_flag,
                       false,
                       false,
                       false,
                       false,
                       p.GathersPassStatistics()};
  return PackFlags(bits);
}

uint32_t CAVCController::SecondFeatureWord(const VEXO_PICMGMT_PARAMS& pic) const {
  const sCommonParams& p = EncCommParams;
  const bool bits[] = {p.bEnableQPMod,
                       false,
                       p.bEnableFwOverride,
                       false,
                       pic.sRcUpdate.bBlockHints != 0,
                       p.bCycleBufferMode,
                       p.bEnableQPMod && p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE,
                       p.bFlatAreaLowQpEn,
                       p.bExtremeLumaQPModEn,
                       p.qpModOpt1};
  return PackFlags(bits);
}

void CAVCController::ConfigureMCPUs(VEXO_PICMGMT_PARAMS* pic) {
  Print("+ CAVCController::ConfigureMCPUs\n");
  sCommonParams& p = EncCommParams;
  for (base::Register32 enable : kStitchEnables) {
    Encoder().Write(enable, 1);
  }
  // Every controller builds its blocks on the flow controller's task, one frame at a time.
  static sMcpuBlocks b;
  b = {};
  if (p.bUsageMode1) {
    const uint32_t headers = prepSlicHeaderForCavlc();
    b.cavlc.Copy(cavlc::kSliceHeaders, cavlcSliceHeaders, headers * sizeof(sCavlcSliceHeader));
    b.cavlc.Set(cavlc::kUsageMode1, 1);
  }
  uint32_t nalByte = 0;
  const uint32_t bits = GetSliceHeaderForFW(static_cast<uint8_t*>(b.cavlc.At(cavlc::kHeader)),
                                            &nalByte, cavlc::kMbsPerSlice - cavlc::kHeader);
  b.cavlc.Set(cavlc::kNalByte, nalByte);
  b.cavlc.Set(cavlc::kHeaderBits, bits);
  InsertRestartSlice(&b);
  if (p.bCycleBufferMode) {
    b.pa.Copy(pa::kCycleParams, pic->sRcUpdate.cycleParams, 16);
    b.pa.Set(pa::kCycleWord, pic->sRcUpdate.cycleParams[4]);
    b.pa.Copy(pa::kPattern, DP, sizeof(DP));
  }
  b.pa.Set(pa::kQp, p.QPY);
  b.me.Set(me::kQp, p.QPY);
  b.rc.Set(rc::kQp, p.QPY);
  if (p.bEnableQPMod) {
    DeliverLowerQpMap(*pic, &b);
    TakeFrameActivity(*pic, &b);
    SetQpLookUp(&b);
  }
  FillAvcBlocks(*pic, &b);
  WriteAvcBlocks(b);
  Print("- CAVCController::ConfigureMCPUs\n");
}

void CAVCController::InsertRestartSlice(sMcpuBlocks* b) {
  sCommonParams& p = EncCommParams;
  uint8_t* map = currSliceHeaderSlot->slices_map_rows;
  const uint32_t row = p.encode_row_init;
  if (p.PipeContext().restart && row > 0 && row < 256 && map[row] == map[row - 1]) {
    Print("insert a new slice @ %d for restart\n", row);
    for (uint32_t r = row; r < p.pic_height_in_mbs && r < 256; ++r) {
      ++map[r];
    }
    ++p.slices_per_frame;
  }
  if (p.slices_per_frame >= 2) {
    b->pa.Copy(pa::kSliceMap, map, 256);
  }
}

void CAVCController::DeliverLowerQpMap(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b) {
  sCommonParams& p = EncCommParams;
  if (p.PipeContext().restart) {
    return;
  }
  const uint32_t rows = p.bLowerQP4MbEn ? (p.pic_height_in_mbs + 1) / 2 : p.pic_height_in_mbs;
  const uint32_t words = std::min(rows * p.staticMapWordsPerRow, BITMAP_16X16_BUF_SIZE_IN_WORDS);
  const base::Register32 destination = mcpu::kUnits[mcpu::kMotionEst].Data(me::kMap);
  auto send = [&] { SendStaticMap(destination, words); };
  const uint32_t picture = p.pic_height_in_mbs * p.pic_width_in_mbs;
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  const bool first = p.PipeContext().frameInfo.frameNumber == p.lrmeKeyFrameNumber;
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST) {
    const sHostStaticArea& host = pic.sRcUpdate.staticArea;
    const std::optional<int32_t> delta = ApplyHostStaticMap(host, picture, destination, words);
    if (delta.has_value()) {
      b->me.Set(me::kMapMode, 2);
      b->me.SetSigned(me::kLowerDeltaQp, *delta);
      b->me.Set(me::kHostLowerQp, host.lowerQp);
    }
    return;
  }
  Print("------ pipeDoneFrmNumWrap = %d, lowerMbQpFrmNum = %d , eFrmType = %d, fnumdrv = %d \n",
        p.pipeDoneFrmNumWrap, p.lowerMbQpFrmNum, type, p.PipeContext().frameInfo.frameNumber);
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_DISABLE) {
    return;
  }
  const uint32_t frameNumber = p.PipeContext().frameInfo.frameNumber;
  const bool nonReference = p.PipeContext().referenceInfo.nonReference;
  // With a cycle of non-droppable frames the map comes with every reference frame.
  const bool hierarchical = p.miniGopActive != 0;
  const bool fresh =
      hierarchical ? !nonReference && !first : p.lowerMbQpFrmNum == p.pipeDoneFrmNumWrap;
  const auto tooMany = [&] { return picture * 50 / 100 < p.totalLowQPMB; };
  if (fresh) {
    const bool intra = IsIOrIdrFrame(type);
    int32_t delta = intra && !first ? p.LowerDeltaQP : p.QPY - p.prevqp + p.LowerDeltaQP;
    bool taskBehind = false;
    if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK) {
      sStaticAreaTaskState& task = p.staticArea.task;
      // With non-droppable frames a map is due only once the task has had its period's bitmaps;
      // until then this frame keeps the map it has and takes no lower QP.
      taskBehind = hierarchical && task.periodBitmapsQueued < kBitmapsPerStaticMap;
      if (!taskBehind) {
        TakeTaskMap(words);
        send();
      }
      p.totalLowQPMB = task.flaggedMbs;
      if (hierarchical) {
        task.periodBitmapsQueued = 0;
      }
    } else {
      CalculateLowerMbQpFlag(&p);
    }
    if (tooMany() || taskBehind) {
      delta = 0;
    }
    b->me.SetSigned(me::kLowerDeltaQp, delta);
    Print(
        "F %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d meMem.extra.LowerDeltaQP %d "
        "IsThisFrameMarkedAsNonReference=%d\n",
        frameNumber, p.QPY, p.prevqp, p.LowerDeltaQP, p.totalLowQPMB, delta, nonReference);
    b->me.Set(me::kMapMode, 1);
  } else if (IsIOrIdrFrame(type) && !first) {
    b->me.Set(me::kMapMode, 1);
    send();
    const int32_t delta = tooMany() ? 0 : p.LowerDeltaQP;
    b->me.SetSigned(me::kLowerDeltaQp, delta);
    Print(
        "F %d qp %d prevqp %d LowerDeltaQP %d totalLowQPMB %d "
        "mbinputMem.pa.qpModData.LowerDeltaQP %d\n",
        frameNumber, p.QPY, p.prevqp, p.LowerDeltaQP, p.totalLowQPMB, delta);
  }
}

void CAVCController::TakeTaskMap(uint32_t words) {
  sCommonParams& p = EncCommParams;
  sStaticAreaTaskState& task = p.staticArea.task;
  // A map that was made while no frame waited for it left its signal behind, so with
  // non-droppable frames the map must also be the one of the period just queued.
  const auto ready = [&] {
    return task.mapReady != 0 &&
           (p.miniGopActive == 0 || task.reportedFrameValue == task.periodFrameValue);
  };
  do {
    vrm::os::SemaphoreWait(staticAreaTask_.outputReadySema);
  } while (!ready());
  std::copy_n(task.map, words, p.staticArea.sentMap);
}

void CAVCController::TakeFrameActivity(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b) {
  sCommonParams& p = EncCommParams;
  const uint32_t frameNumber = p.PipeContext().frameInfo.frameNumber;
  if (p.avgVar != -1) {
    b->pa.Set(pa::kActivity, static_cast<uint32_t>(p.avgVar));
    Print("prev_frame_sum_of_variance %d avgVar %d from driver\n", p.prev_frame_sum_of_variance,
          p.avgVar);
    return;
  }
  if (p.IsFinalPass()) {
    p.prev_frame_sum_of_variance = pic.firstPassVariance;
  }
  const uint32_t picture = p.pic_height_in_mbs * p.pic_width_in_mbs;
  const uint32_t mean = base::DivideOrZero(p.prev_frame_sum_of_variance, picture);
  p.avg_var_filtered =
      frameNumber == p.lrmeKeyFrameNumber ? 1000 : (p.avg_var_filtered + mean + 1) >> 1;
  b->pa.Set(pa::kActivity, p.avg_var_filtered);
  Print("2 prev_frame_sum_of_variance %d avgVar %d from driver frame %d\n",
        p.prev_frame_sum_of_variance, p.avg_var_filtered, frameNumber);
}

void CAVCController::SetQpLookUp(sMcpuBlocks* b) {
  sCommonParams& p = EncCommParams;
  if (p.bEnableQPModRefresh) {
    b->pa.Copy(pa::kFalling, p.qpModThresholds.falling, sizeof(p.qpModThresholds.falling));
    b->pa.Copy(pa::kRising, p.qpModThresholds.rising, sizeof(p.qpModThresholds.rising));
    return;
  }
  const bool first = p.PipeContext().frameInfo.frameNumber == p.lrmeKeyFrameNumber;
  const uint32_t picture = p.pic_height_in_mbs * p.pic_width_in_mbs;
  uint32_t c16 = 4;
  uint32_t c8 = 6;
  if (!first) {
    c16 = p.avg_var_filtered + 7 > 111 ? 7 : (p.avg_var_filtered + 7) / 14;
    c8 = 8;
    if (p.bFlatAreaLowQpEn && p.decFlatAreasDeltaQP == 0 && picture != 0 &&
        p.rcStatsParam.bitsFromCAVLC != 0 &&
        p.FlatMBBits * 1.1 / p.rcStatsParam.bitsFromCAVLC <
            static_cast<double>(p.FlatMBCount) / picture) {
      p.FlatAreasDeltaQP += static_cast<int32_t>(p.QPY) - p.prevqp;
    }
    p.FlatAreasDeltaQP = std::max(p.FlatAreasDeltaQP, 0);
  }
  if (p.bMultiPassEnable && p.ui32MultiPassMode != kMultiPassNone && hRateControl != nullptr) {
    const uint32_t k = hRateControl->QpModifier();
    c16 = c16 > k ? c16 - k : 0;
  }
  // How far the static areas lower the frame's mean QP already, which picks the table's row.
  const int64_t delta = b->me.GetSigned(me::kLowerDeltaQp);
  const int64_t lowered = picture / 2 + delta * p.totalLowQPMB * 2;
  const uint32_t uAveQPDecrease =
      picture == 0 || lowered < 0 ? 0 : static_cast<uint32_t>(lowered / picture);
  int32_t* falling = static_cast<int32_t*>(b->pa.At(pa::kFalling));
  int32_t* rising = static_cast<int32_t*>(b->pa.At(pa::kRising));
  generateQpLut(static_cast<int32_t>(p.avg_var_filtered), falling, rising, uAveQPDecrease, c16, c8);
  if (p.bFlatAreaLowQpEn) {
    SetFlatAreaValues(falling, b);
  }
}

void CAVCController::SetFlatAreaValues(const int32_t* falling, sMcpuBlocks* b) {
  const sCommonParams& p = EncCommParams;
  const int32_t qp = p.QPY;
  if (p.bExtremeLumaQPModEn) {
    b->me.Set(me::kExtremeLumaQp, EL(p.QPY));
  }
  int32_t c = 0;
  while (c < 16 && falling[c] >= 0) {
    ++c;
  }
  const int32_t j = c - 1;
  const int32_t f = std::max(qp - c, 0);
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  const int32_t limit = std::min(IsIOrIdrFrame(type) ? p.flatAreaParamA : p.flatAreaParamB, f);
  b->pa.SetSigned(pa::kLastThreshold, j);
  b->pa.SetSigned(pa::kFlatLimit, limit);
  b->me.SetSigned(me::kFlatLimit, limit);
  b->pa.Set(pa::kFlatStepFlag, j > 0 && qp != j + limit);
  const int32_t t = j >= 0 ? falling[j] : 0;
  b->pa.SetSigned(pa::kFlatReference, t);
  b->pa.SetSigned(pa::kFlatReferenceLow, t - 3);
  b->pa.SetSigned(pa::kFlatQpStep, qp - (j + limit));
  b->me.SetSigned(me::kFlatDeltaQp, p.FlatAreasDeltaQP);
  Print("flatAreaDebug pipe start: F %d qp %d prevqp %d totalLowQPMB %d LowerDeltaQP %d\n",
        p.PipeContext().frameInfo.frameNumber, p.QPY, p.prevqp, p.totalLowQPMB, p.LowerDeltaQP);
  Print("flatAreaDebug pipe start: F %d avg_var_filtered %d decFlatAreasDeltaQP %d\n",
        p.PipeContext().frameInfo.frameNumber, p.avg_var_filtered, p.decFlatAreasDeltaQP);
}

void CAVCController::FillAvcBlocks(const VEXO_PICMGMT_PARAMS& pic, sMcpuBlocks* b) {
  const sCommonParams& p = EncCommParams;
  const uint32_t first = FirstFeatureWord();
  const uint32_t second = SecondFeatureWord(pic);
  const uint32_t id = p.hw_common_word;
  const sMcpuTable& table = *p.mcpuTable;
  if (p.bLimitMvsPer2Mb) {
    b->md.Copy(md::kModeTable, modeDecisionTable.blocks[modeBlock],
               sizeof(modeDecisionTable.blocks[modeBlock]));
    b->md.Set(md::kMvCount, savedMvCount_);
  }
  b->ie.Copy(ie::kTable, table.common, sizeof(table.common));
  b->md.Copy(md::kTable, table.common, sizeof(table.common));
  b->rl.Copy(rl::kTable, table.common, sizeof(table.common));
  b->me.Copy(me::kTable, table.motionEstimation, sizeof(table.motionEstimation));
  if (p.PipeContext().restart) {
    b->ie.Copy(ie::kIntraState, intraState_, sizeof(intraState_));
    b->me.Copy(me::kIntraState, intraState_, sizeof(intraState_));
  }
  b->pa.Set(pa::kFeatures, first);
  b->pa.Set(pa::kMbsPerSlice, sliceInsertionMbNum);
  b->pa.Set(pa::kIdentification, id);
  b->pa.Set(pa::kSecondFeatures, second);
  b->pa.Set(pa::kWidthInMbs, p.valid_mb_width);
  b->me.Set(me::kFeatures, first);
  b->me.Set(me::kSecondFeatures, second);
  b->me.Set(me::kIdentification, id);
  b->me.Set(me::kCrop, p.crop_enabled);
  b->me.Set(me::kCropEdges, p.crop_flags);
  b->me.Set(me::kWidthInMbs, p.valid_mb_width);
  b->me.Set(me::kHeightInMbs, p.valid_mb_height);
  b->me.Set(me::kHalfResolution, p.bLowerQP4MbEn);
  b->me.Set(me::kMapWordsPerRow, p.staticMapWordsPerRow);
  b->ie.Set(ie::kFeatures, first);
  b->ie.Set(ie::kIdentification, id);
  b->ie.Set(ie::kCrop, p.crop_enabled);
  b->ie.Set(ie::kCropEdges, p.crop_flags);
  b->ie.Set(ie::kWidthInMbs, p.valid_mb_width);
  b->ie.Set(ie::kHeightInMbs, p.valid_mb_height);
  b->ie.Set(ie::kSecondFeatures, second);
  b->md.Set(md::kFeatures, first);
  b->md.Set(md::kSubMbRect, p.MaxSubMbRectSize);
  b->md.Set(md::kIdentification, id);
  b->md.Set(md::kConstant, md::kConstantValue);
  b->md.Set(md::kHostWord, modeDecisionHostWord);
  b->md.Set(md::kScale, md::kScaleValue);
  b->md.Set(md::kSecondFeatures, second);
  b->rl.Set(rl::kFeatures, first);
  b->rl.Set(rl::kIdentification, id);
  b->rl.Set(rl::kSecondFeatures, second);
  b->rc.Set(rc::kFeatures, first);
  b->rc.Set(rc::kMbsPerSlice, sliceInsertionMbNum);
  b->rc.Set(rc::kSliceWord, mcpuSliceWord);
  b->rc.Set(rc::kNone, 0xFFFFFFFF);
  b->rc.Set(rc::kIdentification, id);
  b->rc.Set(rc::kLastRow, p.pic_height_in_mbs - 1);
  b->rc.Set(rc::kLastColumn, p.pic_width_in_mbs - 1);
  b->rc.Set(rc::kSecondFeatures, second);
  b->rc.Set(rc::kHalfResolution, p.bLowerQP4MbEn);
  b->rc.Set(rc::kMapWordsPerRow, p.staticMapWordsPerRow);
  b->cavlc.Set(cavlc::kMbsPerSlice, sliceInsertionMbNum);
  b->cavlc.Set(cavlc::kSliceWord, mcpuSliceWord);
  b->cavlc.Set(cavlc::kFeatures, first);
  b->cavlc.Set(cavlc::kIdentification, id);
  b->cavlc.Set(cavlc::kSecondFeatures, second);
}

void CAVCController::WriteAvcBlocks(const sMcpuBlocks& b) {
  const sCommonParams& p = EncCommParams;
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(kInputMcpuMode, 0xF);
  encoder.SetBits(kInputControl, base::Bit(1));
  if (p.qpModOpt4) {
    encoder.Write(kInputActivityQp, 4);
    Print("    ======== features = 0x%08x \n", b.pa.Get(pa::kFeatures));
    Print(
        "    qpmod data offset = 0x%08x, feature offset = 0x%08x, validmb width = 0x%08x, mbi "
        "stats size = %d \n",
        pa::kFalling, 0, pa::kWidthInMbs, 192);
    const uint32_t zeros[kImemStatisticsBytes / 4] = {};
    WriteWords({mcpu::kUnits[mcpu::kMbInput].imem.offset + kImemStatisticsClear}, zeros,
               sizeof(zeros));
  }
  encoder.Write(kInputDepthConversion, 0);
  b.pa.WriteTo(mcpu::kUnits[mcpu::kMbInput].dmem,
               p.bCycleBufferMode ? pa::kBytes : pa::kShortBytes);
  b.me.WriteTo(mcpu::kUnits[mcpu::kMotionEst].dmem);
  b.ie.WriteTo(mcpu::kUnits[mcpu::kIntraEst].dmem);
  b.md.WriteTo(mcpu::kUnits[mcpu::kModeDecision].dmem);
  b.rl.WriteTo(mcpu::kUnits[mcpu::kReconLuma].dmem);
  b.rc.WriteTo(mcpu::kUnits[mcpu::kReconChroma].dmem);
  b.cavlc.WriteTo(mcpu::kUnits[mcpu::kCavlc].dmem);
}

}  // namespace vexo
