// The per-frame tuning registers of the HEVC pipe's mode-decision, motion-estimation,
// reconstruction and loop-filter blocks: lambdas from the frame's QP, cost weights, the modes that
// the frame's effort allows, rounding offsets and the filters' settings.
//
// A P frame that keeps most registers of the one before (reduced programming) refreshes only its
// QP and lambda words; each function returns early at that point.
#include <algorithm>

#include "base/scope_exit.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/lambda_tables.h"

namespace vexo {
namespace {

namespace md = reg::hevc::mode_decision;

constexpr uint32_t kNeutral = md::kNeutralCost;  // a cost weight of one
constexpr uint32_t kAllModes = 0xFFFFFFFF;

// Passed to SetMdScalingFwParams when the visible area differs from the coded picture; otherwise 0
// is passed.
constexpr uint32_t kScalingForVisibleArea = 8;

// Rounding offsets, in 1/2048 of a quantiser step.
struct sRounding {
  // `first` goes to the even rounding registers and `second` to the odd ones. 1024 is half a step,
  // 682 about a third and 342 about a sixth.
  uint32_t first;
  uint32_t second;
};

// The weights of the mode decision's cost terms: with intra refresh, and without.
constexpr uint32_t kTuningIntraRefresh[19] = {
    64, 192, 192, 64, 0 /* by references */, 128, 128, 128, 64, 64, 64, 64, 128, 128, 64,
    64, 192, 192, 1};
constexpr uint32_t kTuningIntraRefreshTail[5] = {64, 64, 128, 128, 64};
// Must stay as long as kTuningIntraRefresh, because SetMdTuning indexes both with this table's
// size.
constexpr uint32_t kTuning[19] = {387,  383, 446, 15,  48, 75, 267, 250, 39, 1277,
                                  2022, 12,  381, 411, 1,  23, 375, 206, 3};
constexpr uint32_t kTuningTail[5] = {940, 1, 1624, 764, 1876};
constexpr uint32_t kTuningWeightWords = 8;
constexpr uint32_t kTuningWeight = 0x40;

// Adds bit 24 to a mode mask when PCM is on: 0x1FFFFF becomes 0x11FFFFF.
uint32_t PcmModes(bool pcm, uint32_t modes) { return (pcm ? base::Bit(24) : 0) | modes; }

/// The merge-candidate word: the count in every nibble but the fifth, which says 1 for two.
uint32_t MergeCandidateWord(uint32_t count) {
  // A count of 2 gives 0x22212222, and a count of 5 gives 0x55555555.
  uint32_t word = 0;
  for (uint32_t nibble = 0; nibble < 8; ++nibble) {
    const uint32_t value = nibble == 4 && count == 2 ? 1 : count;
    word |= (value & 0xF) << (4 * nibble);
  }
  return word;
}

}  // namespace

// A visible width or height of 0 means it was not set and counts as the full picture. A coded
// height of 1088 with a visible height of 1080 returns true, as does any nonzero offset.
bool CHEVCController::VisibleAreaDiffers() const {
  return visible_offx != 0 || visible_offy != 0 ||
         (visible_width != 0 && visible_width != hevc_sps.pic_width_in_luma_samples) ||
         (visible_height != 0 && visible_height != hevc_sps.pic_height_in_luma_samples);
}

// Writes the words that follow the QP first, then, unless programming is reduced, the full set.
// Later steps deliberately overwrite registers that SetMdModes filled, so the calls cannot be
// reordered freely. The pipe context's rcUpdate must be set, as it is dereferenced at once.
void CHEVCController::SetMdFwParams() {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const VEXO_PICMGMT_RC_UPDATE_DATA& update = *EncCommParams.PipeContext().rcUpdate;
  const uint32_t effort = update.effortMode;
  const bool intra = slice.slice_type == kSliceI;
  const bool pcm = hevc_sps.pcm_enabled_flag;
  const uint32_t qp = EncCommParams.QPY;
  const bool visibleDiffers = VisibleAreaDiffers();
  Print("HEVC COMMON:: +SetMdFwParams\n");
  const base::ScopeExit exitTrace([this] { Print("HEVC COMMON:: -SetMdFwParams\n"); });

  if (!EncCommParams.bEnableQPMod) {
    encoder.Write(md::kQp, qp);
    // Repeats the QP in the four bytes of each word: 30 is 0x1E and gives 0x1E1E1E1E. The mask
    // keeps the value from spilling into the next byte.
    FillRegisters(md::kQpBytes, 5, (qp & 0x3F) * 0x01010101);
  }
  if (!EncCommParams.bEnableLamdaMod) {
    const uint32_t row = run_.lambdaRow;
    // The row must be chosen before this call; it selects the line in both the lambda table and
    // the root table, so the two stay matched.
    VRM_ASSERT(row < hevc_lambda::kModeDecisionRows);
    const uint32_t lambda = hevc_lambda::ModeDecision(row, qp);
    FillRegisters(md::kLambda, md::kLambdaWords, lambda);
    FillRegisters(md::kRootLambda, md::kLambdaWords, hevc_lambda::ModeDecisionRoot(row, qp));
    FillRegisters(md::kLambdaTail, md::kLambdaTailWords, lambda);
  }
  const bool narrow = effort == kEffortFast || effort == kEffortFaster;
  // Intra frames and streams with transquant bypass get no skip modes. The fast efforts keep only
  // bits 16 to 20 of the mask.
  encoder.Write(md::kSkipModes, hevc_pps.transquant_bypass_enabled_flag || intra
                                    ? 0
                                    : PcmModes(pcm, narrow ? 0x1F0000 : 0x1FFFFF));
  FillRegisters(md::kModeCosts, 9, kNeutral);
  // A visible area that differs forces full programming even for a reduced P frame.
  if (run_.reducedP && !visibleDiffers) {
    return;
  }
  SetMdRounding(intra);
  SetMdScalingFwParams(visibleDiffers ? kScalingForVisibleArea : 0);
  SetMdModes(effort, update.modeDecisionOptions);
  // Must come after SetMdModes, which writes a nonzero inter mask at each effort, whatever the
  // slice type.
  if (intra) {
    encoder.Write(md::kInterModes, 0);
    encoder.Write(md::kSkipModes, 0);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    FillRegisters(md::kCostTables[k * md::kCostTableWords], md::kCostTableWords, kNeutral);
    // Clears the intra masks that SetMdModes has just set, so it too has to follow it. The setting
    // is ignored on intra frames, which have no other modes to fall back on.
    if (EncCommParams.disable_intra_mode && !intra) {
      encoder.Write(md::kModeMasks[k], 0);
      encoder.Write(md::kDepthMasks[k], 0);
      encoder.Write(md::kIntraModes, 0);
    }
  }
  FillRegisters(md::kBlockCosts, 25, kNeutral);
  FillRegisters(md::kPartitionCosts, 5, kNeutral);
  if (!EncCommParams.low_res_pipe_sync_mode) {
    FillRegisters(md::kSatdScale, 4, 0x100);
  }
  SetMdTuning(slice);
  encoder.Write(md::kSplitOptions, splitFlags[0] && !intra && !pcm ? 4 : 0);
  // Comes last because it may replace the skip, intra, inter and merge words written above.
  SetMdSkipMode(effort, intra);
}

void CHEVCController::SetMdRounding(bool intra) {
  sRounding rounding;
  if (bQpHintMode) {
    // Finer offsets for fine quantisers: the slice QP less 32.
    const int32_t h = hevc_pps.init_qp_minus26 + PipeSlice().slice_qp_delta - 6;
    // With h the slice QP less 32, QP 32 or lower gives 684 and 340. QP 42 gives 4 * (171 - 100) =
    // 284 and 4 * (85 - 60) = 100. The clamp holds the results at 0 from QP 50 for the first and
    // QP 47 for the second.
    rounding = {4 * static_cast<uint32_t>(std::clamp(171 - 10 * h, 0, 171)),
                4 * static_cast<uint32_t>(std::clamp(85 - 6 * h, 0, 85))};
  } else if (EncCommParams.rounding_offset_mode == 1) {
    rounding = {1024, 1024};
  } else if (EncCommParams.rounding_offset_mode == 2) {
    rounding = {682, 342};
  } else {
    rounding = intra ? sRounding{684, 684} : sRounding{340, 340};
  }
  run_.roundingOffset1 = static_cast<uint16_t>(rounding.first);
  run_.roundingOffset2 = static_cast<uint16_t>(rounding.second);
  for (uint32_t pair = 0; pair < 4; ++pair) {
    // The multiplication copies the offset into both 16-bit halves: 684 is 0x2AC and gives
    // 0x02AC02AC. No offset exceeds 1024, so the halves cannot overlap.
    Encoder().Write(md::kRounding[2 * pair], rounding.first * 0x10001);
    Encoder().Write(md::kRounding[2 * pair + 1], rounding.second * 0x10001);
  }
}

// Picks one set of register values for the effort and then writes them in a single sequence, so
// that each effort programs the same registers and nothing lingers from a frame with another
// effort.
void CHEVCController::SetMdModes(uint32_t effort, uint32_t options) {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const bool pcm = hevc_sps.pcm_enabled_flag;
  // The slice header codes the count as a distance from 5, so 3 means two candidates.
  const uint32_t mergeCandidates = (5 - slice.five_minus_max_num_merge_cand) & 7;
  const uint32_t optionWord = (options > 1 ? 8 : 0);
  struct sModes {
    uint32_t candidates, modeMask2, modeMask3, depthMask2, depthMask3, interModes, merge,
        mergeCounts, partitions, options;
  };
  sModes m;
  if (effort == kEffortFast) {
    m = {3, 0, 0, 0, 0, 0x1F0000, 0x22200000, 0x02222222, 0x00FC7E3F, optionWord};
  } else if (effort == kEffortFaster) {
    const uint32_t partitions = slice.slice_type == kSliceP   ? 0x7F
                                : slice.slice_type == kSliceB ? 0x3CFE7F
                                                              : 0;
    m = {7,        0x55555557, 0,          5,          0,
         0x1FFFFF, 0,          0x02222210, partitions, slice.slice_type == kSliceI ? 16u : 19u};
  } else {
    uint32_t partitions = 0x1FFFFFF;
    // The reduced effort takes precedence: its partition mask applies even to B slices with
    // no_bipred.
    if (effort == kEffortReduced) {
      partitions = 0xFCFE7F;
    } else if (slice.slice_type == kSliceB && no_bipred) {
      partitions = 0x3FFFF;
    }
    // Multiplying by 0x01111111 puts the count in the lower seven nibbles, so 2 gives 0x02222222.
    // In the option word, options = 1 gives 4 and options = 3 gives 8 | 4 = 12.
    m = {0x1F,
         kAllModes,
         kAllModes,
         7,
         7,
         0x1FFFFF,
         MergeCandidateWord(mergeCandidates),
         mergeCandidates * 0x01111111,
         partitions,
         optionWord | ((options & 1) << 2)};
  }
  encoder.Write(md::kCandidates, m.candidates);
  encoder.Write(md::kModeMasks[0], kAllModes);
  encoder.Write(md::kModeMasks[1], kAllModes);
  encoder.Write(md::kModeMasks[2], m.modeMask2);
  encoder.Write(md::kModeMasks[3], m.modeMask3);
  encoder.Write(md::kDepthMasks[0], 7);
  encoder.Write(md::kDepthMasks[1], 7);
  encoder.Write(md::kDepthMasks[2], m.depthMask2);
  encoder.Write(md::kDepthMasks[3], m.depthMask3);
  encoder.Write(md::kIntraModes, PcmModes(pcm, m.interModes));
  encoder.Write(md::kInterModes, PcmModes(pcm, m.interModes));
  encoder.Write(md::kMergeCandidates, m.merge);
  encoder.Write(md::kMergeCandidateCounts, m.mergeCounts);
  encoder.Write(md::kPartitions, m.partitions);
  encoder.Write(md::kOptions, m.options);
}

void CHEVCController::SetMdTuning(const HEVC_SLICE_HEADER_PARAMS& slice) {
  const base::RegisterBlock encoder = Encoder();
  const bool refresh = EncCommParams.qpModOpt4;
  for (uint32_t i = 0; i < std::size(kTuning); ++i) {
    uint32_t value = refresh ? kTuningIntraRefresh[i] : kTuning[i];
    // Entry 4 of the intra-refresh table is a placeholder: two active L0 references give 64, any
    // other number 128.
    if (refresh && i == 4) {
      value = slice.num_ref_idx_l0_active_minus1 == 1 ? 64 : 128;
    }
    encoder.Write(md::kTuning[i], value);
  }
  if (hevc_pps.transquant_bypass_enabled_flag) {
    encoder.Write(md::kBypassModes, 0x1FFFFF);
  }
  FillRegisters(md::kTuningWeights, kTuningWeightWords, kTuningWeight);
  for (uint32_t i = 0; i < std::size(kTuningTail); ++i) {
    encoder.Write(md::kTuningTail[i], refresh ? kTuningIntraRefreshTail[i] : kTuningTail[i]);
  }
}

// Mode 1 turns skip off. Mode 2 leaves skip as the only choice on inter frames, by clearing the
// intra and inter masks, and has no effect on intra frames. Other values keep what SetMdFwParams
// wrote.
void CHEVCController::SetMdSkipMode(uint32_t effort, bool intra) {
  const base::RegisterBlock encoder = Encoder();
  if (EncCommParams.skip_mode == 1) {
    encoder.Write(md::kSkipModes, 0);
  } else if (EncCommParams.skip_mode == 2 && !intra) {
    // The range test relies on the numeric order of the effort constants, and unlike the test in
    // SetMdFwParams it includes kEffortReduced.
    const bool narrowed = effort >= kEffortReduced && effort <= kEffortFaster;
    encoder.Write(md::kSkipModes, narrowed ? 0x1F0000 : 0x1FFFFF);
    encoder.Write(md::kIntraModes, 0);
    encoder.Write(md::kInterModes, 0);
    encoder.Write(md::kMergeCandidates, 0x20000);
  }
}

}  // namespace vexo
