// What both codecs tell the motion search in the same way.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/bases/CVEXOFilterBase.h"
#include "vexo/codec/sCommonParams.h"
#include "vexo/registers/motion.h"
#include "vexo/utils/hardware.h"

namespace vexo {

/// The weight registers of one slot: luma, Cb and Cr.
inline constexpr uint32_t kWeightWords = 3;

/// One engine, or both.
inline std::span<const reg::SearchEngine> SearchEngines(const sCodingTools& tools) {
  return {reg::kSearchEngines, tools.bSecondBlockEnable ? 2u : 1u};
}

/// The size words of a picture of so many luma samples.
uint32_t PictureSizeWord(uint32_t width, uint32_t height);
uint32_t NarrowPictureSizeWord(uint32_t width, uint32_t height);

/// For the blocks that do not know of global motion.
constexpr uint32_t FixedSearchRange(uint32_t searchRange) {
  return searchRange == kSearchGlobalMotion ? +kSearch192x96 : searchRange;
}

/// The bits of a reg::frame_config word that every block has.
uint32_t FrameConfigWord(const sCommonParams& params, uint32_t searchRange);

/// The whole word of the common block.
uint32_t CommonFrameConfigWord(const sCommonParams& params, SliceType sliceType,
                               uint32_t searchRange, uint32_t lumaMinus8, uint32_t chromaMinus8);

/// Gives a slot of each engine its reference, or 0 for none, and no predictor.
void SetSearchReference(const sCodingTools& tools, uint32_t slot, uint32_t word);

void SetFirstRow(const sCommonParams& params);

/// The macroblock rows of a run from `firstRow`, in whole groups of four: the context height, or
/// the rest of the picture where that would leave only a few rows over.
uint32_t RoundedRows(const sCommonParams& params, uint32_t firstRow);

void PrintSearchSettings(const CVEXOFilterBase& trace, const sCommonParams& params);

/// The pipe's own interrupt, and the LRME's if that runs with it.
void EnablePipeInterrupts(const sCodingTools& tools, uint32_t pipeDone);

/// `enable` is for the first frame after a full reset of the pipe.
void StartSearchEngines(const sCodingTools& tools, bool enable);

/// reg::common::kPipeRun, without the run bit.
uint32_t PipeRunWord(const sCommonParams& params, uint32_t resultContext);

/// A fast simulation without per-block data must tell the input block not to wait for any.
void SkipFirmwareDataInFastSim(const sCommonParams& params);

/// The weight of a vector's bits against its error: about 2 to the power of (QP - 12) / 6.
uint32_t MotionLambda(int32_t qp);

/// Gives the first `slots` slots of the LRME a lambda for each block size. The large blocks' cost
/// word takes its high part from `largeSlope`.
struct sLrmeLambdas {
  uint32_t small;
  uint32_t medium;
  uint32_t large;
  uint32_t largeSlope;
};
void WriteLrmeLambdas(const sLrmeLambdas& lambdas, uint32_t slots);

/// Writes the luma, Cb and Cr weights and offsets of a slot's reference from either codec's table.
void WriteWeights(base::Register32 first, base::Field offsetField, const auto& wp,
                  uMeRefIdxMapping slot) {
  const uint32_t list = slot.f.List;
  const uint32_t entry = slot.f.RefIdx;
  const auto word = [=](int8_t weight, int32_t offset) {
    return static_cast<uint8_t>(weight) | offsetField(offset);
  };
  const uint32_t words[kWeightWords] = {
      word(wp.luma_weight[list][entry], wp.luma_offset[list][entry]),
      word(wp.chroma_weight[list][entry][0], wp.chroma_offset[list][entry][0]),
      word(wp.chroma_weight[list][entry][1], wp.chroma_offset[list][entry][1])};
  WriteRegisters(first, words);
}

/// What undoes a reference's luma weight and offset.
struct sInverseWeight {
  sInverseWeight(int32_t weight, int32_t offset, uint32_t log2Denominator);
  sInverseWeight(const auto& wp, uMeRefIdxMapping slot)
      : sInverseWeight(wp.luma_weight[slot.f.List][slot.f.RefIdx],
                       wp.luma_offset[slot.f.List][slot.f.RefIdx], wp.luma_log2_weight_denom) {}

  uint32_t word;      // reg::inverse_weight
  int32_t satdScale;  // for the mode decision
};

}  // namespace vexo
