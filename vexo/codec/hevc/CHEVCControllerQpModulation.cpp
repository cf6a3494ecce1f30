// The decisions behind the HEVC micro-CPUs' blocks: the slice-QP ramp, the smoothed row limits,
// the static-area map and its delta, the frame's activity and motion class, the thresholds of the
// activity QP modulation, the flat-area and dark-area QPs, the de-ringing strength and scale, the
// regions of interest and the static border. Most of them learn from the frames before.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/mcpu_blocks.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {

// The activity thresholds: with the fixed-threshold hint, and without.
struct sThresholdSet {
  // The falling thresholds for the encoder registers and the same list for the micro-CPU block.
  // Both are multipliers that get scaled by k / 1024 with rounding. A list ends at its first -1,
  // whereas the register copy has no end mark and pads with 0.
  int32_t registers[16];
  int32_t lists[16];
  int32_t rising[8];
};
namespace {

using namespace hevc_blocks;

namespace input {
inline constexpr base::Register32 kActivityQp{0x117011C};
inline constexpr base::Register32 kActivity{0x117013C};
inline constexpr base::Register32 kFallingThresholds{0x1170140};  // [16]
inline constexpr base::Register32 kRisingThresholds{0x1170180};   // [8]
inline constexpr uint32_t kActivityModulation = 0x8000;
inline constexpr uint32_t kFirstPassModulation = 0x9902;
}  // namespace input

// Used with k = 128, an eighth of the table values: the falling list becomes 107, 71, 48, 32, 21,
// 14, 9, 6 and the rising one begins 160, 240, 360, 541.
constexpr sThresholdSet kFixedThresholds = {
    {854, 570, 380, 253, 169, 112, 75, 50},
    {854, 570, 380, 253, 169, 112, 75, 50, -1, -1, -1, -1, -1, -1, -1, -1},
    {1281, 1922, 2883, 4325, 6487, 9731, 14596, 21895}};
// Scaled by the filtered activity instead, so the thresholds follow the content. At an activity of
// 100 the first four falling entries become 58, 36, 23 and 16.
constexpr sThresholdSet kVariableThresholds = {
    {593, 365, 237, 161, 114, 84, 50},
    {593, 365, 237, 161, 114, 84, 50, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1889, 3756, 8124, 16257, 16257, 16257, 16257, 16257}};

// The flat-area and dark-area QPs, by QP - QpBdOffsetY + 12.
constexpr uint8_t FA[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,
                            4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 16, 16,
                            17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22,
                            22, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25};
// A QP at or below the bit-depth offset lands on one of the leading zeros. At 20 above the offset
// the index is 32, which gives 17 in FA and 18 here; callers clamp the index to 0..63 and add the
// offset back.
constexpr uint8_t DA[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,
                            4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 15, 16, 17, 18,
                            18, 19, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25, 26, 26, 26, 27,
                            27, 27, 28, 28, 28, 29, 29, 29, 29, 29, 30, 30, 30, 30, 30, 30};

// De-ringing: the strength that a ringing class and an activity column aim for, and the QP scale
// of 10-bit coding.
constexpr uint8_t DR[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
                              {2, 2, 2, 2, 2, 2, 3, 3}, {2, 2, 2, 2, 2, 3, 4, 5},
                              {2, 2, 2, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 3, 5, 6, 7},
                              {2, 2, 2, 3, 4, 6, 7, 8}, {2, 2, 2, 3, 4, 6, 8, 9}};
constexpr uint8_t DS10[8][8] = {{8, 8, 8, 8, 8, 7, 7, 6}, {8, 8, 8, 8, 7, 7, 6, 6},
                                {8, 8, 8, 7, 7, 6, 6, 5}, {8, 8, 7, 7, 6, 6, 5, 5},
                                {8, 7, 7, 6, 6, 5, 5, 4}, {7, 7, 6, 6, 6, 5, 4, 3},
                                {7, 6, 6, 6, 5, 4, 3, 2}, {6, 6, 6, 5, 4, 3, 2, 1}};

/// The 8-bit scale: 8 for the first 8 - r columns, then one less for each column.
uint32_t DS8(uint32_t ringClass, uint32_t column) {
  // Scales are in eighths, so 8 leaves the step as it is. Both arguments must stay within 0..7,
  // which keeps the result within 1..8: class 5 has full = 3, and its column 4 gives 8 - 2 = 6.
  const uint32_t full = 8 - ringClass;
  return column < full ? 8 : 8 - (column - full + 1);
}

// Despite its name this works as a lower bound: a region is kept when its confidence is above this
// value.
constexpr uint32_t kMaxRoiConfidence = 600;
constexpr uint32_t kInitialRingingActivity = 100;

/// e^x as the micro-CPUs compute it: a power of two times the 16th power of a short series.
double FastExp(double x) {
  if (x == 0) {
    return 1.0;
  }
  // Splits x into k * ln 2 + y. The cast truncates towards zero, so y keeps the sign of x and
  // stays within about ln 2 of zero.
  const int k = static_cast<int>(x * 1.4426950408889634);
  const double y = x - k * 0.6931471803691238;
  const double z = y / 16;
  // Dividing by 16 makes z small enough for three terms of the series; the four squarings that
  // follow raise the result back to the 16th power.
  double r = 1 + z + z * z / 2;
  for (int i = 0; i < 4; ++i) {
    r *= r;
  }
  return std::ldexp(r, k);
}

}  // namespace

bool CHEVCController::IsFirstFrame(const VEXO_PICMGMT_PARAMS& /*pic*/) const {
  // "First" is relative to the stored key frame number, not to frame 0, so the learning state can
  // start again in the middle of a stream.
  return EncCommParams.PipeContext().frameInfo.frameNumber == EncCommParams.lrmeKeyFrameNumber;
}

// QPs here include the bit-depth offset, which is 12 for ten bits: 51 + 12 = 63.
uint32_t CHEVCController::HighestQp() const { return EncCommParams.bit_depth == 10 ? 63 : 51; }

// Must run before the other steps, which refine the frame record it returns. Its defaults stand
// wherever a later step is skipped: reachQp stays at the slice QP and shareClass at 1.
sQpModFrame CHEVCController::BeginQpModulation(const VEXO_PICMGMT_PARAMS& pic,
                                               sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  sQpModFrame frame{.first = IsFirstFrame(pic),
                    .rcReset = pic.sRcUpdate.rcReset != 0,
                    .reachQp = p.QPY,
                    .shareClass = 1};
  const int32_t o = static_cast<int32_t>(p.qp_bd_offset);
  const int32_t qp = p.QPY;
  // The ramp rises with the QP up to offset + 15, stays at 15 up to offset + 20, then falls to 0
  // at offset + 35. With no offset, QP 10 gives 10, QP 18 gives 15 and QP 30 gives 5.
  int32_t ramp = 15;
  if (qp <= o + 15) {
    ramp = std::max(qp - o, 0);
  } else if (qp >= o + 35) {
    ramp = 0;
  } else if (qp > o + 20) {
    ramp = o + 35 - qp;
  }
  blocks->pa.SetSigned(mb_input::kQpRamp, ramp);
  Print("Configure MCPUs SliceQp %d, %d", p.QPY, p.QPY);

  if (o != 0) {
    for (uint32_t k = 0; k < 256; ++k) {
      const uint32_t source = befRowLimit[k];
      const uint32_t sum = source + smoothedRowLimit[k];
      // Averages the new limit with the kept one, rounding up: 100 kept and 51 new give 76. Until
      // smoothing is on, the new limit is taken unchanged.
      smoothedRowLimit[k] = smoothRowLimit ? (sum > 510 ? 255 : (sum + 1) >> 1) : source;
    }
    // Set after the loop, so the first frame that is not a key frame still copies its limits and
    // averaging begins with the one after it. Nothing here clears the flag again, not even a later
    // key frame.
    smoothRowLimit = smoothRowLimit || !frame.first;
    blocks->pa.Copy(mb_input::kRowLimits, smoothedRowLimit, sizeof(smoothedRowLimit));
  }

  blocks->me.Set(me::kUpperQp, p.maxQp);
  blocks->me.Set(me::kLowerQp, p.minQp);
  blocks->me.Set(me::kBQpFloor, me::kNoBQpFloor);
  // SetActivityThresholds can return before it writes a class, and this zero then stands.
  blocks->me.Set(me::kActivityClass, 0);
  return frame;
}

void CHEVCController::TakeFrameActivity(const VEXO_PICMGMT_PARAMS& pic, sQpModFrame* frame,
                                        sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  const uint32_t n = p.valid_mb_count;
  // An avgVar of -1 means that no activity was given from outside, so it is derived from the
  // variance sum. A given value is used directly and leaves avg_var_filtered untouched.
  if (p.avgVar == -1) {
    if (p.IsFinalPass()) {
      // In the final pass the sum measured by the first pass replaces the one left by the
      // preceding frame.
      p.prev_frame_sum_of_variance = pic.firstPassVariance;
    }
    const uint32_t a = base::DivideOrZero(p.prev_frame_sum_of_variance, n);
    // Half the new average and half the history, restarting from 1000 on a first frame or a
    // rate-control reset. With a steady average of 200 the filter goes 1000, 600, 400.
    p.avg_var_filtered = frame->first || frame->rcReset ? 1000 : (a + p.avg_var_filtered + 1) >> 1;
    const bool intra = IsIOrIdrFrame(p.PipeContext().frameInfo.frameType);
    if (intra && !frame->first && !frame->rcReset) {
      // Keeps the lower delta of a later intra frame from dropping under the previous one.
      // SetStaticAndRegions subtracts this value to get the static QP, so it has to run after this
      // method.
      blocks->me.SetSigned(me::kLowerDeltaQp,
                           std::max(blocks->me.GetSigned(me::kLowerDeltaQp), prevLowerDeltaQP));
    }
    if (p.bit_depth == 10) {
      // SetFlatStep uses the activity in the block as its reference when the ten-bit threshold
      // list is empty; this floor keeps that reference at 50 or more.
      p.avg_var_filtered = std::max(p.avg_var_filtered, 50u);
    }
    frame->activity = a;
    blocks->pa.Set(mb_input::kActivity, p.avg_var_filtered);
  } else {
    frame->activity = static_cast<uint32_t>(p.avgVar);
    blocks->pa.Set(mb_input::kActivity, frame->activity);
  }
  frame->motionClass = MotionClass();
}

// Rates how far the quantiser step has fallen since the previous frame, from 0 (not fallen, or by
// little) to 7. SetActivityThresholds drops one falling threshold per class, and SetFlatAreas
// moves the flat QP towards the slice QP with it.
uint32_t CHEVCController::MotionClass() const {
  const sCommonParams& p = EncCommParams;
  if (p.bMultiPassEnable && p.ui32MultiPassMode == kMultiPassConstantQp) {
    // A pass at a constant QP has no quantiser steps to go by: the host names the class.
    return static_cast<uint32_t>(p.iMultiPassParamB);
  }
  if (hRateControl == nullptr) {
    return 0;
  }
  if (p.bDataRateLimitMode || (p.bMultiPassEnable && p.ui32MultiPassMode != kMultiPassNone)) {
    return hRateControl->QpModifier();
  }
  const float current = hRateControl->Qscale();
  // The ratio of previous to current step in thousandths; a current step of 0 counts as no fall
  // instead of dividing by it.
  const uint32_t r =
      current == 0 ? 0 : static_cast<uint32_t>(hRateControl->PreviousQscale() * 1000 / current);
  if (r < 1000) {
    return 0;
  }
  if (hostOptionD) {
    return r - 1000 >= 50 ? 1 : 0;
  }
  // One class for every 50 thousandths above 1000, capped at 7 from 350. Steps of 12 and then 10
  // give 1200, hence class 4; with hostOptionD the same ratio gives just 1.
  return r - 1000 >= 350 ? 7 : (r - 1000) / 50;
}

// Chooses how many falling (n) and rising (m) thresholds apply, scales them, and derives from the
// final list how far below the slice QP the modulation can reach. It needs the filtered activity
// and motion class from TakeFrameActivity.
void CHEVCController::SetActivityThresholds(sQpModFrame* frame, sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  // Stored thresholds are copied unscaled and end the method here, so reachQp, activityClass_ and
  // firstFrameQp_ keep their earlier values and the encoder registers are not written.
  if (p.bEnableQPModRefresh) {
    blocks->pa.Copy(mb_input::kFallingThresholds, p.qpModThresholds.falling,
                    sizeof(p.qpModThresholds.falling));
    blocks->pa.Copy(mb_input::kRisingThresholds, p.qpModThresholds.rising,
                    sizeof(p.qpModThresholds.rising));
    frame->storedThresholds = true;
    frame->shareClass = 0;
    return;
  }
  uint32_t n = 4;
  uint32_t m = 6;
  if (!frame->first && !frame->rcReset) {
    // One threshold per 14 units of activity, rounded to nearest and capped at 7, less the motion
    // class. An activity of 60 gives 4, and motion class 1 leaves 3. The comparison below avoids
    // an unsigned wrap when the class is the larger.
    const uint32_t c = p.avg_var_filtered >= 105 ? 7 : (p.avg_var_filtered + 7) / 14;
    n = c > frame->motionClass ? c - frame->motionClass : 0;
    m = 8;
  }
  if (hRateControl != nullptr && hRateControl->Mode() == CRateModel::kModeLowBitRate) {
    // At a low bit rate the bits per pixel replace the count derived from activity, with at most 3
    // falling thresholds; the rising count is kept.
    const float bpp = hRateControl->BitsPerPixel();
    n = bpp <= 0.05f ? 0 : bpp <= 0.073f ? 1 : bpp <= 0.091f ? 2 : 3;
  }
  if (bQpHintMode) {
    // Comes last so that it overrides both earlier choices. The fixed list holds eight values, and
    // its -1 entries end it before n does.
    n = 16;
    m = 8;
  }
  const sThresholdSet& set = bQpHintMode ? kFixedThresholds : kVariableThresholds;
  const int64_t k = bQpHintMode ? 128 : p.avg_var_filtered;
  // With this option off nothing is written, and reachQp remains the slice QP.
  if (!p.qpModOpt1) {
    return;
  }
  WriteThresholdRegisters(set, n, m, k);

  // Ten-bit coding with the variable set stops the list at the first threshold below 30.
  const bool stopsEarly = p.bit_depth == 10 && !bQpHintMode;
  int32_t falling[16];
  // Once an entry is dropped, the rest must be -1 too, because the count below stops at the first
  // negative value.
  bool ended = false;
  for (uint32_t i = 0; i < 16; ++i) {
    int32_t v = -1;
    if (i < n && !ended && set.lists[i] >= 0) {
      const int64_t scaled = 512 + k * set.lists[i];
      if (stopsEarly) {
        // Treats the scaled value as a signed 32-bit number: one with bit 31 set turns negative
        // and so ends the list.
        const uint32_t shifted = static_cast<uint32_t>(scaled) >> 10;
        v = static_cast<int32_t>(shifted << 10) >> 10;
      } else {
        v = static_cast<int32_t>(scaled >> 10);
      }
    }
    // At an activity of 100 the scaled values 58 and 36 pass, 23 does not, and the list is 58, 36,
    // -1 and so on.
    if (stopsEarly && v < 30) {
      v = -1;
    }
    ended = ended || v < 0;
    falling[i] = v;
  }
  int32_t rising[8];
  for (uint32_t i = 0; i < 8; ++i) {
    // Unused rising entries hold 0xFFFF, a high value, where unused falling ones hold -1.
    rising[i] = i < m && set.rising[i] >= 0 ? static_cast<int32_t>((512 + k * set.rising[i]) >> 10)
                                            : 0xFFFF;
  }
  blocks->pa.Copy(mb_input::kFallingThresholds, falling, sizeof(falling));
  blocks->pa.Copy(mb_input::kRisingThresholds, rising, sizeof(rising));

  // Counts the rising thresholds below the activity minus the falling ones above it. With the
  // fixed set an activity of 300 passes 160 and 240 and gives 2; an activity of 40 lies under 107,
  // 71 and 48 and gives -3. Unused entries of -1 cannot count, since the activity is not negative.
  int32_t activityClass = 0;
  if (bQpHintMode && frame->activity != 0) {
    const int64_t a = frame->activity;
    for (uint32_t i = 0; i < m; ++i) {
      activityClass += rising[i] < a;
    }
    for (uint32_t i = 0; i < n; ++i) {
      activityClass -= falling[i] > a;
    }
  }
  blocks->me.SetSigned(me::kActivityClass, activityClass);
  activityClass_ = activityClass;

  if (frame->first || frame->rcReset) {
    // The starting point from which SetFlatAreas interpolates the flat QP on later frames.
    firstFrameQp_ = p.QPY;
  }
  int32_t c = 0;
  while (c < 16 && falling[c] >= 0) {
    ++c;
  }
  // The index of the last listed threshold, or -1 for an empty list; SetFlatStep depends on that
  // -1.
  frame->lastThreshold = c - 1;
  frame->lastThresholdValue = c > 0 ? falling[c - 1] : 0;
  blocks->pa.SetSigned(mb_input::kLastThreshold, frame->lastThreshold);
  // Each listed threshold lowers the reachable QP by one, but not below 0: a slice QP of 30 with
  // four thresholds reaches 26.
  frame->reachQp = static_cast<uint32_t>(std::max(static_cast<int32_t>(p.QPY) - c, 0));
}

// Writes from the register copy of the set and does not apply the ten-bit cut at 30, so the
// registers can hold entries that the list in the block has already ended.
void CHEVCController::WriteThresholdRegisters(const sThresholdSet& set, uint32_t n, uint32_t m,
                                              int64_t k) const {
  const sCommonParams& p = EncCommParams;
  const base::RegisterBlock encoder = Encoder();
  const uint32_t mode =
      p.GathersPassStatistics() ? input::kFirstPassModulation : input::kActivityModulation;
  encoder.Write(input::kActivityQp, (p.QPY & 0x3Fu) << 16 | mode);
  encoder.Write(input::kActivity, p.avg_var_filtered & 0xFFFFF);
  for (uint32_t i = 0; i < 16; ++i) {
    const int32_t r = set.registers[i];
    // The mask leaves a 20-bit result after the shift; unused falling registers get 0.
    const uint32_t value =
        i < n && r >= 0 ? static_cast<uint32_t>((512 + k * r) & 0x3FFFFFFF) >> 10 : 0;
    encoder.Write(input::kFallingThresholds[i], value);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    const int32_t b = set.rising[i];
    const uint32_t value =
        i < m && b >= 0 ? static_cast<uint32_t>((512 + k * b) & 0x3FFFFFFF) >> 10 : 0xFFFF;
    encoder.Write(input::kRisingThresholds[i], value);
  }
}

// Needs reachQp from SetActivityThresholds and the motion class from TakeFrameActivity. With the
// feature off, the flat minimum is simply reachQp and SetFlatStep does not run.
void CHEVCController::SetFlatAreas(sQpModFrame* frame, sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  if (!p.bFlatAreaLowQpEn) {
    blocks->me.Set(me::kFlatMinQp, frame->reachQp);
    return;
  }
  const int32_t o = static_cast<int32_t>(p.qp_bd_offset);
  const int32_t qp = p.QPY;
  const int32_t d = std::clamp(qp - o + 12, 0, 63);
  const int32_t f = o + FA[d];
  const int32_t m = static_cast<int32_t>(frame->motionClass);
  // Moves from the table's QP towards the slice QP by motionClass / 7, so class 0 keeps the table
  // value and class 7 reaches the slice QP. With no offset, QP 32 has a table value of 22, and
  // class 3 gives 22 + 30 / 7 = 26.
  const int32_t e = f + base::DivideOrZero(m * (qp - f), 7);
  if (p.bExtremeLumaQPModEn) {
    blocks->me.SetSigned(me::kExtremeLumaQp, e);
  }
  // The flat QP must not exceed what the activity modulation can already reach.
  const int32_t minQ = std::min(static_cast<int32_t>(frame->reachQp), e);
  blocks->me.SetSigned(me::kFlatMinQp, minQ);
  blocks->pa.SetSigned(mb_input::kFlatMinQp, minQ);
  flatAreaQp_ = static_cast<uint8_t>(minQ);

  const int32_t u = ultraFlatMbDeltaQP;
  // The setting is in sixteenths of a QP. A reduction of one step or more shrinks as the motion
  // class grows: -96 gives -6, and class 3 turns that into -6 * 4 / 7 = -3.
  int32_t step = u / 16;
  const bool hlgSingle =
      !p.bMultiPassEnable && hevc_sps.VUI.transfer_characteristics == kTransferHlg && hostOptionD;
  if (u <= -16 && !hlgSingle) {
    step = (step * (7 - m)) / 7;
  }
  blocks->me.SetSigned(me::kUltraFlatStep, step);

  const uint32_t n = p.valid_mb_count;
  // A first or reset frame has no usable flat count, so its share class keeps the default; the
  // check on n also guards the division.
  if (!frame->first && !frame->rcReset && n != 0) {
    const double share = static_cast<double>(p.FlatMBCount) / n;
    // The exponent is 6 ln 2 times the share, so the result runs from 1 to about 64 and the weight
    // below from 0 to about 1. With half the blocks flat it is about 8, a ninth of the way: from
    // 20 towards 40 that gives 22.
    const double ex = FastExp(4.158883082214743 * share);
    const int32_t q1 = static_cast<int32_t>(firstFrameQp_);
    const int32_t v = q1 + static_cast<int32_t>((ex - 1) / 63 * (qp - q1));
    blocks->me.SetSigned(me::kFlatInterpolatedQp,
                         std::min(static_cast<int32_t>(frame->reachQp), v));
    frame->shareClass = share < 0.125 ? 0 : share < 0.25 ? 1 : 2;
    blocks->pa.Set(mb_input::kFlatShareClass, frame->shareClass);
  }
  SetFlatStep(*frame, minQ, blocks);
}

// Describes the QP step between the flat areas and the slice QP. It reads the activity that
// TakeFrameActivity put in the block, and SetDeringScale later rescales the step written here.
void CHEVCController::SetFlatStep(const sQpModFrame& frame, int32_t minQ, sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  int32_t j = frame.lastThreshold;
  int32_t t;
  if (p.bit_depth == 10) {
    // An empty list falls back to the activity and index 0 at ten bits, but to reference 0 and
    // index -1 at eight bits.
    t = j >= 0 ? frame.lastThresholdValue
               : static_cast<int32_t>(blocks->pa.Get(mb_input::kActivity));
    j = std::max(j, 0);
    blocks->pa.SetSigned(mb_input::kLastThreshold, j);
  } else {
    t = j >= 0 ? frame.lastThresholdValue : 0;
    blocks->pa.SetSigned(mb_input::kLastThreshold, j);
  }
  // The QP reached by going up from the flat minimum by the index of the last threshold. With a
  // slice QP of 30, four thresholds and a flat minimum of 21, z is 24 and the step is 6.
  const int32_t z = minQ + j;
  const bool flag = j > 0 && static_cast<int32_t>(p.QPY) != z;
  const uint32_t n = p.valid_mb_count;
  const uint32_t dShare = base::DivideOrZero(blockCounts_[3] * 100, n);
  blocks->pa.Set(mb_input::kFlatStepFlag, flag);
  blocks->pa.SetSigned(mb_input::kFlatReference, t);
  blocks->pa.SetSigned(mb_input::kFlatQpStep, static_cast<int32_t>(p.QPY) - z);
  // The low reference is 12 under the reference, but 3 under it when the flag is off, the share is
  // 31 percent or more, or 12 would not leave a positive value. It can be negative, as with a
  // reference of 0, hence the signed write.
  blocks->pa.SetSigned(mb_input::kFlatReferenceLow, t > 12 && flag && dShare < 31 ? t - 12 : t - 3);
}

// Picks a ringing class from the motion estimate, then moves a strength that persists between
// frames. Call it once a frame and after SetFlatAreas, because both the strength and the flat step
// are updated in place.
void CHEVCController::SetDeringing(sQpModFrame* frame, sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  const uint32_t n = p.valid_mb_count;
  const SliceType sliceType = PipeSlice().slice_type;
  uint32_t ringClass = 2;
  if (frame->first || frame->rcReset) {
    ringingActivity_ = kInitialRingingActivity;
  } else {
    if (previousSliceType_ != kSliceI) {
      const double k = blockCount8x8;
      const double k0 = runIntraCount_;
      const double span = std::max(k - k0, 1.0);
      // Scales the estimate up for the blocks that runIntraCount_ takes out of the total: 1000
      // blocks with 200 taken out turn 240 into 300. The span is at least 1, and the result is
      // capped at 1000.
      const int32_t q =
          std::min(static_cast<int32_t>(k / span * static_cast<double>(activityEstimate)), 1000);
      // An equal mix of new and old: 300 with an old value of 100 gives 200, which is class 4.
      ringingActivity_ = q / 2 + ringingActivity_ / 2;
    }
    // Classes are 50 wide; the test against 399 keeps the class within the eight rows of the
    // tables.
    ringClass =
        ringingActivity_ > 399 ? 7 : static_cast<uint32_t>(std::max(ringingActivity_, 0)) / 50;
  }
  // Updated after the test above, so that the next frame sees this frame's type.
  previousSliceType_ = sliceType;

  // The strength, from counts A and B of the frame before.
  const uint32_t a = blockCounts_[0];
  const uint32_t b = blockCounts_[1];
  const uint32_t share = base::DivideOrZero(a * 100, n);
  const double h = n == 0 ? 0 : static_cast<double>(a) * 20 / n;
  // One column for each 5 percent of count A, with the last column from 35 percent up.
  const uint32_t column = static_cast<uint32_t>(std::min(h, 7.0));
  const float activity =
      n == 0 ? 0 : static_cast<float>(b) / static_cast<float>(n) * static_cast<float>(share);
  const float previous = deringStrength;
  uint32_t target = 0;
  // Strong activity jumps to at least 9 and then adds 1 a frame up to 12. When it ends, the
  // strength falls by 0.25 a frame back to 9, and from there moves a quarter of the way to the
  // table's target: 4 with a target of 8 gives 5.
  if (activity >= 4.0f) {
    deringStrength = std::clamp(previous + 1, 9.0f, 12.0f);
  } else if (previous > 9.0f) {
    deringStrength = previous - 0.25f;
  } else {
    target = DR[ringClass][column];
    deringStrength = static_cast<float>(0.75 * previous + 0.25 * target);
  }
  // Rounded for the block alone; the member keeps its fraction, otherwise the quarter steps would
  // be lost.
  const uint32_t rounded = static_cast<uint32_t>(deringStrength + 0.5f);
  blocks->me.Set(me::kDeringStrength, rounded);
  Print("De-ringing-normal [%3d] %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d", p.frame_num,
        ringingActivity_, ringClass, a, column, b, share, target,
        static_cast<int32_t>(previous * 100), static_cast<int32_t>(deringStrength * 100), rounded);
  SetDeringScale(ringClass, blocks);
}

void CHEVCController::SetDeringScale(uint32_t ringClass, sFrameBlocks* blocks) {
  const sCommonParams& p = EncCommParams;
  const uint32_t n = p.valid_mb_count;
  // A scale of 0 removes the flat step altogether. That happens with the option off, and at eight
  // bits from a share of 41 percent.
  uint32_t sigma = 0;
  if (p.qpModOpt2) {
    const uint32_t share = base::DivideOrZero(blockCounts_[3] * 100, n);
    if (p.bit_depth == 10) {
      // A column spans 12.5 percent of the share here, against 5 percent at eight bits.
      sigma = DS10[ringClass][static_cast<uint32_t>(std::min(0.08 * share, 7.0))];
    } else if (share < 41) {
      sigma = DS8(ringClass, static_cast<uint32_t>(std::min(0.2 * share, 7.0)));
    }
  }
  blocks->pa.Set(mb_input::kDeringQpScale, sigma);
  // Reads back the step from SetFlatStep and overwrites it, so a second call would scale it twice.
  // A step of 6 with a scale of 6 becomes 36 / 8 = 4.
  blocks->pa.SetSigned(mb_input::kFlatQpStep, static_cast<int32_t>(sigma) *
                                                  blocks->pa.GetSigned(mb_input::kFlatQpStep) / 8);
  const uint32_t c = blockCounts_[2];
  // Below half gives 0, below three quarters 2, and anything above 3; the value 1 is not used.
  blocks->me.Set(me::kFlatShare, c * 2 < n ? 0 : c * 4 < n * 3 ? 2 : 3);
  const int32_t o = static_cast<int32_t>(p.qp_bd_offset);
  int32_t dark = o + DA[std::clamp(static_cast<int32_t>(p.QPY) - o + 12, 0, 63)];
  if (p.bit_depth == 10 && hevc_sps.VUI.transfer_characteristics == kTransferHlg && !p.qpModOpt4 &&
      dark > 2) {
    // Hybrid log-gamma lowers the dark QP by 3; the test for more than 2 keeps it from going
    // negative. QP 32 with offset 12 gives 12 + 18 = 30, and then 27.
    dark -= 3;
  }
  blocks->me.SetSigned(me::kDarkQp, dark);
}

void CHEVCController::SetStaticAndRegions(const VEXO_PICMGMT_PARAMS& /*pic*/,
                                          sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  DmemBlock<me::kBytes>& me = blocks->me;
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  const int32_t qp = p.QPY;
  int32_t staticQp = staticAreaQp_;
  if (IsIOrIdrFrame(type)) {
    // The static QP is set at intra frames and reused by the frames up to the next one. A QP of 32
    // with a lower delta of 6 gives 26, and the cap is then the smaller of 31 and the slice QP.
    staticQp = qp - me.GetSigned(me::kLowerDeltaQp);
    staticAreaQp_ = staticQp;
  }
  me.SetSigned(me::kStaticQp, staticQp);
  me.Set(me::kStaticQpCap, std::min(static_cast<uint32_t>(staticQp) + 5, p.QPY + 0u));
  const int32_t o = static_cast<int32_t>(p.qp_bd_offset);
  // Reads the flat minimum back from the block, so SetFlatAreas has to come first. Without
  // flat-area modulation the bound is 10 under the slice QP, held within 20 above the offset.
  me.SetSigned(me::kFlatBound, p.bFlatAreaLowQpEn && p.bEnableQPMod
                                   ? me.GetSigned(me::kFlatMinQp)
                                   : std::clamp(qp - 10, o, o + 20));

  const sRegionTable& regions = p.regions;
  // The bounding box starts inverted, with its left and top above 0 and its right and bottom at 0.
  // If no region is kept, it stays that way and is empty.
  int32_t x0 = static_cast<int32_t>(p.width_in_8px / 2 + 1);
  int32_t y0 = static_cast<int32_t>(p.height_in_8px / 2 + 1);
  int32_t x1 = 0;
  int32_t y1 = 0;
  uint32_t copied = 0;
  const uint32_t count = std::min(regions.count, kMaxRegions);
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(regions.rects[i].iConfidence) <= kMaxRoiConfidence) {
      continue;
    }
    const sJOLVEKRect_blk& block = regions.blocks[i];
    x0 = std::min(x0, block.iX0);
    y0 = std::min(y0, block.iY0);
    x1 = std::max(x1, block.iX1);
    y1 = std::max(y1, block.iY1);
    // Kept regions are packed without gaps, so the write position follows the copied count and not
    // i. The rectangle and its block form must stay at the same index.
    me.Copy(me::kRoiRects + copied * sizeof(sRect), &regions.rects[i], sizeof(sRect));
    me.Copy(me::kRoiBlocks + copied * sizeof(sJOLVEKRect_blk), &block, sizeof(block));
    ++copied;
  }
  me.Set(me::kRoiCount, copied);
  me.Set(me::kRoiConfidence, kMaxRoiConfidence);
  me.SetSigned(me::kRoiColumn, x0);
  me.SetSigned(me::kRoiRow, y0);
  me.SetSigned(me::kRoiRight, x1);
  me.SetSigned(me::kRoiBottom, y1);
}

// Gathers the left and right border columns when the map mode is not 0, and sends a border when it
// is 0. The columns sent are therefore those kept from an earlier call, while the top and bottom
// rows come from the current map.
void CHEVCController::WriteStaticBorder(const sFrameBlocks& blocks) {
  const sCommonParams& p = EncCommParams;
  const bool large = p.width > 1920 || p.height > 1088;
  const uint32_t rows = large ? std::max(p.valid_mb_height / 2, 1u) : p.valid_mb_height;
  const uint32_t columns = large ? std::max(p.valid_mb_width / 2, 1u) : p.valid_mb_width;
  const uint32_t stride = p.staticMapWordsPerRow;
  const uint32_t* map = p.staticArea.sentMap;
  const uint32_t mapMode = blocks.me.Get(me::kMapMode);
  if (mapMode != 0) {
    staticDelivery_.borderLeft = {};
    staticDelivery_.borderRight = {};
    const uint32_t last = columns == 0 ? 0 : columns - 1;
    // Stops at 96 rows because each side is kept as three 32-bit words, and before a row would
    // start beyond the map.
    for (uint32_t y = 0; y < rows && y < 96 && y * stride < BITMAP_16X16_BUF_SIZE_IN_WORDS; ++y) {
      const uint32_t left = map[y * stride] & 1;
      // Picks the bit of the last column: with 120 columns that is bit 23 of word 3 in the row.
      const uint32_t right = (map[y * stride + last / 32] >> (last % 32)) & 1;
      staticDelivery_.borderLeft[y / 32] |= left << (y % 32);
      staticDelivery_.borderRight[y / 32] |= right << (y % 32);
    }
  }
  Print("StaticBorderDebug: F %d StaticBorderDeltaQP %d prevLowerDeltaQP %d mini_gop_qp_scale %d\n",
        p.PipeContext().frameInfo.frameNumber, prevLowerDeltaQP + p.mini_gop_qp_scale,
        prevLowerDeltaQP, p.mini_gop_qp_scale);
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_DISABLE || mapMode != 0 || stride == 0) {
    return;
  }
  // Four words of the top row, four of the last row, three for the left side and three for the
  // right. A stride under four leaves the remaining row words at 0.
  uint32_t words[14] = {};
  const uint32_t lastRow = rows == 0 ? 0 : rows - 1;
  for (uint32_t i = 0; i < 4 && i < stride; ++i) {
    words[i] = map[i];
    // The index is clamped to the last word of the map so that a tall picture cannot read past it.
    words[4 + i] = map[std::min(lastRow * stride + i, BITMAP_16X16_BUF_SIZE_IN_WORDS - 1)];
  }
  std::copy(staticDelivery_.borderLeft.begin(), staticDelivery_.borderLeft.end(), words + 8);
  std::copy(staticDelivery_.borderRight.begin(), staticDelivery_.borderRight.end(), words + 11);
  WriteWords(reg::mcpu::kUnits[reg::mcpu::kMotionEst].Data(me::kStaticBorder), words,
             sizeof(words));
}

}  // namespace vexo
