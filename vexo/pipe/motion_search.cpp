#include "vexo/pipe/motion_search.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/utils/hardware.h"

namespace vexo {
namespace {

using base::DivideRoundingUp;
namespace config = reg::frame_config;

constexpr int32_t kFirstLambdaQp = 12;
constexpr uint8_t kMotionLambdas[] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                                      5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20, 23,
                                      25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

/// 11/16 of `slope` above, with four fraction bits, and 1/16 of `lambda` below.
uint32_t CostWord(uint32_t slope, uint32_t lambda, uint8_t slopeBits) {
  return base::Field{12, slopeBits}(11 * slope + 8) | (lambda + 8) >> 4;
}

}  // namespace

uint32_t PictureSizeWord(uint32_t width, uint32_t height) {
  return reg::picture_size::kWidth(DivideRoundingUp(width, 16)) |
         reg::picture_size::kHeight(DivideRoundingUp(height, 16));
}

uint32_t NarrowPictureSizeWord(uint32_t width, uint32_t height) {
  return reg::picture_size::kNarrowWidth(DivideRoundingUp(width, 16)) |
         reg::picture_size::kNarrowHeight(DivideRoundingUp(height, 16));
}

uint32_t FrameConfigWord(const sCommonParams& params, uint32_t searchRange) {
  const bool monochrome = !params.IsHevc() && params.chroma_format == kChroma400;
  return config::kEnable | config::kHevc(params.IsHevc()) | config::kSearchRange(searchRange) |
         config::kMonochrome(monochrome) |
         config::kChromaFormat(monochrome ? +kChroma420 : params.chroma_format);
}

uint32_t CommonFrameConfigWord(const sCommonParams& params, SliceType sliceType,
                               uint32_t searchRange, uint32_t lumaMinus8, uint32_t chromaMinus8) {
  return FrameConfigWord(params, searchRange) | config::kSliceType(sliceType) |
         config::kWide(params.bWidthAtLeast192) | config::kDeepLuma(lumaMinus8 != 0) |
         config::kDeepChroma(chromaMinus8 != 0);
}

void SetSearchReference(const sCodingTools& tools, uint32_t slot, uint32_t word) {
  for (const reg::SearchEngine& engine : SearchEngines(tools)) {
    Encoder().Write(engine.reference[slot], word);
    Encoder().Write(engine.predictor[slot], 0);
  }
}

void SetFirstRow(const sCommonParams& params) {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t row = params.encode_row_init & reg::rows::kNarrowFirstMask;
  encoder.Write(reg::common::kLrmeFirstRow, row);
  if (params.IsHevc() && !params.low_res_pipe_sync_mode) {
    encoder.Write(reg::lrme::kFirstRow, row);
  }
  encoder.Write(reg::me::kFirstRow, row);
  for (const reg::SearchEngine& engine : SearchEngines(params)) {
    encoder.Write(engine.firstRow, row);
  }
  encoder.Write(reg::common::kPipeFirstRow, params.encode_row_init & reg::rows::kFirstMask);
}

uint32_t RoundedRows(const sCommonParams& params, uint32_t firstRow) {
  constexpr uint32_t kShortestRemainder = 6;
  const uint32_t height = params.context_height_in_mb;
  const bool last = params.pic_height_in_mbs < uint64_t{firstRow} + height + kShortestRemainder;
  return base::AlignUp(last ? params.pic_height_in_mbs - params.encode_row_init : height, 4);
}

void PrintSearchSettings(const CVEXOFilterBase& trace, const sCommonParams& params) {
  const char* const tag = params.IsHevc() ? "HEVC" : "AVC";
  trace.Print("%s COMMON:: search_range: %x\n", tag, params.search_range);
  trace.Print("%s COMMON:: disable_skip_mode: %x\n", tag, params.disable_skip_mode);
  trace.Print("%s COMMON:: disable_intra_mode: %x\n", tag, params.disable_intra_mode);
  trace.Print("%s COMMON:: mode_8x8_transform: %x\n", tag, params.mode_8x8_transform);
}

void EnablePipeInterrupts(const sCodingTools& tools, uint32_t pipeDone) {
  namespace common = reg::common;
  if (!tools.low_res_pipe_sync_mode) {
    Encoder().Modify(common::kInterruptEnable, common::kLrmeDone,
                     tools.bLargeIntraMode ? 0 : common::kLrmeDone);
  }
  Encoder().SetBits(common::kInterruptEnable, pipeDone);
}

void StartSearchEngines(const sCodingTools& tools, bool enable) {
  const base::RegisterBlock encoder = Encoder();
  if (enable) {
    for (const reg::SearchEngine& engine : SearchEngines(tools)) {
      encoder.Write(engine.enable, 1);
      encoder.Write(engine.fullPelEnable, 1);
      encoder.Write(engine.subPelEnable, 1);
    }
  }
  for (const reg::SearchEngine& engine : SearchEngines(tools)) {
    encoder.Write(engine.start, reg::kGo);
    encoder.Write(engine.fullPelStart, reg::kGo);
    encoder.Write(engine.subPelStart, reg::kGo);
  }
}

uint32_t PipeRunWord(const sCommonParams& params, uint32_t resultContext) {
  return reg::common::kResultContext(resultContext) |
         reg::common::kPipeContext(params.pipe_context_id) |
         reg::common::kWithoutLrme(params.bLargeIntraMode || params.low_res_pipe_sync_mode);
}

void SkipFirmwareDataInFastSim(const sCommonParams& params) {
  if (params.fastSimFlags.for_fastSim && !params.bEnableFwOverride &&
      !params.PipeContext().rcUpdate->bBlockHints) {
    Encoder().SetBits(reg::mb_input::kFirmwareData, reg::mb_input::kNoFirmwareData);
  }
}

uint32_t MotionLambda(int32_t qp) {
  return kMotionLambdas[std::clamp<int32_t>(qp - kFirstLambdaQp, 0, sizeof(kMotionLambdas) - 1)];
}

void WriteLrmeLambdas(const sLrmeLambdas& lambdas, uint32_t slots) {
  namespace lrme = reg::lrme;
  const uint32_t small = lambdas.small & lrme::kSmallLambda.Max();
  const uint32_t medium = lambdas.medium & lrme::kMediumLambda.Max();
  const uint32_t large = lambdas.large & lrme::kLargeLambda.Max();
  FillRegisters(
      lrme::kLambda, slots,
      lrme::kSmallLambda(small) | lrme::kMediumLambda(medium) | lrme::kLargeLambda(large));
  FillRegisters(lrme::kSmallCost, slots, CostWord(small, small, 10));
  FillRegisters(lrme::kMediumCost, slots, CostWord(medium, medium, 11));
  FillRegisters(lrme::kLargeCost, slots,
                CostWord(lambdas.largeSlope & lrme::kLargeLambda.Max(), large, 12));
}

sInverseWeight::sInverseWeight(int32_t weight, int32_t offset, uint32_t log2Denominator) {
  namespace inverse = reg::inverse_weight;
  const int32_t scaledUnity = base::ShiftLeft(inverse::kUnity, log2Denominator);
  const int32_t scale = weight != 0 ? base::DivideOrZero(scaledUnity, weight) : inverse::kUnity;
  word = inverse::kScale(scale) | inverse::kOffset(-offset);
  satdScale = base::DivideOrZero(inverse::kSatdScaleDividend, static_cast<int16_t>(scale));
}

}  // namespace vexo
