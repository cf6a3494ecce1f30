// The per-frame tuning registers of the HEVC pipe's motion search, reconstruction and in-loop
// filters. As in the mode decision's, a reduced P frame refreshes only its lambdas.
#include <algorithm>

#include "base/scope_exit.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/lambda_tables.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/registers/motion.h"

namespace vexo {
namespace {

namespace md = reg::hevc::mode_decision;
namespace rcr = reg::hevc::rcr;
namespace bef = reg::hevc::bef;
namespace me = reg::me;

constexpr uint32_t kAllModes = 0xFFFFFFFF;
constexpr uint32_t kSearchSlots = 4;
constexpr uint32_t kHlgCandidates = 0x2000000;  // hybrid log-gamma: search candidates flag

/// The candidate (F), refinement (E) and twin-search (B) words of every slot.
struct sSearchWords {
  uint32_t candidates;
  uint32_t refinement;
  uint32_t twinSearch;  // only for the wide ranges
};

bool IsWideRange(uint32_t searchRange) { return searchRange == 4 || searchRange == 5; }

sSearchWords SearchWords(uint32_t searchRange, uint32_t effort, uint32_t fullPelCandidates,
                         bool hlg) {
  // The three effort levels set all the words; the range and HLG adjustments below then change the
  // candidates alone.
  sSearchWords words;
  if (effort == kEffortFast) {
    words = {0x114, hlg ? 0x710004u : 0x310004u, 134};
  } else if (effort == kEffortFaster) {
    words = {0x12, hlg ? 0x710003u : 0x310003u, 37};
  } else {
    // The low four bits of the candidate count go into two adjacent nibbles: 5 becomes 0x55 and
    // gives 0x551126.
    words = {((fullPelCandidates & 0xF) * 0x11) << 16 | 0x1126, hlg ? 0x740006u : 0x340005u, 198};
  }
  if (IsWideRange(searchRange)) {
    // Replaces the whole word, including the candidate count, so the HLG flag must be added
    // afterwards or it would be lost.
    words.candidates = 0x222C;
  }
  if (hlg) {
    words.candidates |= kHlgCandidates;
  }
  return words;
}

uint32_t SaoOffsets(uint32_t config, uint32_t bitDepth) {
  // All ones stands for "not configured" and selects a default by bit depth; any other value is
  // cut to the offset fields.
  if (config == 0xFFFFFFFF) {
    return bitDepth == 8 ? bef::kSaoOffsets8Bit : bef::kSaoOffsetMask;
  }
  return config & bef::kSaoOffsetMask;
}

}  // namespace

// Writes the lambdas first because a reduced P frame stops after them. The remaining search setup
// then stays as an earlier full frame left it.
void CHEVCController::SetMeFwParams() {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const uint32_t effort = EncCommParams.PipeContext().rcUpdate->effortMode;
  Print("HEVC COMMON:: +SetMeFwParams\n");
  const base::ScopeExit exitTrace([this] { Print("HEVC COMMON:: -SetMeFwParams\n"); });

  if (!EncCommParams.low_res_pipe_sync_mode) {
    SetLrmeLambdas();
  }
  if (!EncCommParams.bEnableLamdaMod) {
    // MotionLambda is given the QP without the bit-depth offset, and its result is cut to 18 bits.
    const uint32_t lambda = MotionLambda(EncCommParams.QPY - EncCommParams.qp_bd_offset) & 0x3FFFF;
    // The factor is in 64ths, since 16 / 1024 is 1 / 64, and 512 rounds to nearest: a lambda of
    // 100 with a factor of 64 stays 100.
    const uint32_t fullPel = (16 * lambda * EncCommParams.ME_FullPelLambda + 512) >> 10;
    const uint32_t subPel = (16 * lambda * EncCommParams.ME_SubPelLambda + 512) >> 10;
    // The four registers take ever narrower values, of 14, 12, 10 and 8 bits. Limiting instead of
    // masking keeps a large lambda large: 5000 is written as 5000, 4095, 1023 and 255.
    constexpr uint32_t kSubPelMax[4] = {0x3FFF, 0xFFF, 0x3FF, 0xFF};
    for (uint32_t slot = 0; slot < kSearchSlots; ++slot) {
      const me::SlotSearch search = me::Slot(slot);
      FillRegisters(search.fullPelLambda, 3, fullPel);
      for (uint32_t i = 0; i < 4; ++i) {
        encoder.Write(search.subPelLambda[i], std::min(subPel, kSubPelMax[i]));
      }
    }
  }
  if (run_.reducedP) {
    return;
  }
  const uint32_t searchRange = EncCommParams.search_range;
  const sSearchWords words = SearchWords(searchRange, effort, numFPCPUCand, IsHlg());
  for (uint32_t slot = 0; slot < kSearchSlots; ++slot) {
    const me::SlotSearch search = me::Slot(slot);
    encoder.Write(search.bias[0], 0x40);
    encoder.Write(search.bias[1], 0xC0);
    encoder.Write(search.bias[2], 0xC0);
    encoder.Write(search.costLimit, 0x3FFFF);
    encoder.Write(search.candidates, words.candidates);
    encoder.Write(search.refinement, words.refinement);
    // For other ranges the twin-search register is left untouched, not cleared.
    if (IsWideRange(searchRange)) {
      encoder.Write(search.twinSearch, words.twinSearch);
    }
  }
  for (uint32_t slot = 0; slot < 2; ++slot) {
    encoder.Write(me::Slot(slot).predictor, 0);
    encoder.Write(me::Slot(slot).secondPredictor, 0);
  }
  Print("hevc_slice_header_params[%d].slice_type = %d \n", EncCommParams.pipe_context_id,
        slice.slice_type);
  // Packs bit depth, codec, slice type from bit 8, chroma format from bit 10 and range from bit
  // 12, where range 7 is sent as 0. Ten bits with codec, slice type and chroma format 1 and range
  // 4 give 0x4557.
  const uint32_t control = (EncCommParams.bit_depth == 10 ? 0x56u : 0x50u) |
                           (EncCommParams.codec_type & 1) | (slice.slice_type & 3) << 8 |
                           (EncCommParams.chroma_format & 3) << 10 |
                           (searchRange == 7 ? 0u : (searchRange & 7u)) << 12;
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.frameConfig, control);
  }
  if (!EncCommParams.low_res_pipe_sync_mode) {
    SetLrmeMode(slice.slice_type);
  }
}

void CHEVCController::SetRcrFwParams() {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const bool intra = slice.slice_type == kSliceI;
  Print("HEVC COMMON:: +SetRcrFwParams\n");
  const base::ScopeExit exitTrace([this] { Print("HEVC COMMON:: -SetRcrFwParams\n"); });

  // When lambda modulation is on, this method leaves the lambda registers alone, as do the motion
  // search and the loop filter.
  if (!EncCommParams.bEnableLamdaMod) {
    const uint32_t qp = SliceQp(slice);
    // The lambda lookups below take a QP under 64, the top of the ten-bit range being 63.
    VRM_ASSERT(qp < 64);
    const uint32_t lambda =
        intra ? hevc_lambda::ReconstructionIntra(qp) : hevc_lambda::ReconstructionInter(qp);
    encoder.Write(rcr::kLambda[0], lambda);
    encoder.Write(rcr::kLambda[1], lambda);
  }
  if (run_.reducedP) {
    return;
  }
  const uint32_t effort = EncCommParams.PipeContext().rcUpdate->effortMode;
  encoder.Write(rcr::kTools, rcr::kTransformSkip(hevc_pps.transform_skip_enabled_flag == 2) |
                                 rcr::kPcm(hevc_sps.pcm_enabled_flag != 0) |
                                 rcr::kChroma444Tuning(effort == kEffortFaster &&
                                                       EncCommParams.chroma_format == 3));
  for (uint32_t k = 0; k < 4; ++k) {
    FillRegisters(rcr::kCostTables[k * md::kCostTableWords], md::kCostTableWords, md::kNeutralCost);
    encoder.Write(rcr::kModeMasks[k], kAllModes);
    encoder.Write(rcr::kDepthMasks[k], 7);
  }
  SetRcrScalingFwParams();

  const uint32_t first = run_.roundingOffset1 & 0x7FF;
  const uint32_t second = run_.roundingOffset2 & 0x7FF;
  // Multiplying by 0x10001 puts the 11-bit offset in both halves of the word: 0x155 becomes
  // 0x01550155.
  uint32_t x = first * 0x10001;
  uint32_t y = second * 0x10001;
  if (bQpHintMode) {
    // The sum is the slice QP minus 26, so the low half shrinks as the QP rises: QP 26 is limited
    // to 256 and gives 1024, QP 36 gives 200 * 4 = 800, and QP 51 goes negative and gives 0.
    const int32_t e = 340 - 14 * (hevc_pps.init_qp_minus26 + slice.slice_qp_delta);
    x = first << 16 | (e < 0 ? 0 : (static_cast<uint32_t>(std::min(e, 256)) << 2) & 0x7F8);
    // The second word pairs the second offset with the first one, not with the QP-dependent value.
    y = second << 16 | first;
  }
  for (uint32_t pair = 0; pair < 4; ++pair) {
    encoder.Write(rcr::kRounding[2 * pair], x);
    encoder.Write(rcr::kRounding[2 * pair + 1], y);
  }
}

void CHEVCController::SetBefFwParams() {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  const uint32_t qp = EncCommParams.QPY;
  Print("HEVC COMMON:: +SetBefFwParams\n");
  const base::ScopeExit exitTrace([this] { Print("HEVC COMMON:: -SetBefFwParams\n"); });

  encoder.Write(bef::kDeblockEnable, 1);
  if (!EncCommParams.bEnableLamdaMod) {
    VRM_ASSERT(qp < 64);
    Print("HEVC COMMON:: QPY %d LAMBDA %d\n", qp,
          16 * MotionLambda(std::clamp<int32_t>(qp, 12, 51)));
    FillRegisters(bef::kLambda, 6, hevc_lambda::LoopFilter(qp));
  }
  // Written before the reduced P check, like the deblocking enable, so both are refreshed on every
  // frame that gets here.
  encoder.Write(bef::kSaoEnable, sao_enb_config & 0x3FFF);
  if (run_.reducedP) {
    return;
  }
  // The two offsets are signed and go in as four-bit two's complement: -2 becomes 0xE.
  encoder.Write(bef::kDeblock,
                bef::kDeblockOff(slice.slice_deblocking_filter_disabled_flag != 0) |
                    bef::kAcrossSlices(slice.slice_loop_filter_across_slices_enabled_flag != 0) |
                    bef::kTcOffset(slice.slice_tc_offset_div2 & 0xF) |
                    bef::kBetaOffset(slice.slice_beta_offset_div2 & 0xF));
  encoder.Write(bef::kDeblockMask, kAllModes);
  encoder.Write(bef::kSaoOffsets, SaoOffsets(sao_eo_bo_offset_config, EncCommParams.bit_depth));
  // Clears all tuning words but the last two, which take the luma and chroma offsets.
  FillRegisters(bef::kSaoTuning, bef::kSaoTuningWords - 2, 0);
  encoder.Write(bef::kSaoTuning[bef::kSaoTuningWords - 2], sao_rdd_off_offset_luma);
  encoder.Write(bef::kSaoTuning[bef::kSaoTuningWords - 1], sao_rdd_off_offset_chroma);
  FillRegisters(bef::kFilterMasks, 4, kAllModes);
  // Must come after the defaults above, because it overwrites individual tuning words.
  SetSaoRDDOffsetParams();
}

void CHEVCController::SetSaoRDDOffsetParams() {
  for (uint32_t k = 0; k < bef::kSaoTuningWords; ++k) {
    // One mask bit per tuning word: a clear bit keeps the value already written, and a set bit
    // replaces it with the low 24 bits of the override.
    if (hevcFwTuning.mask & base::Bit(k)) {
      Encoder().Write(bef::kSaoTuning[k], hevcFwTuning.values[k] & 0xFFFFFF);
    }
  }
}

}  // namespace vexo
