// Two helpers of the QP modulation.
#include <algorithm>
#include <bit>

#include "base/arithmetic.h"
#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {
namespace {

constexpr uint32_t kFallingEntries = 16;
constexpr uint32_t kRisingEntries = 8;
constexpr int32_t kNoFallingStep = -1;
constexpr int32_t kNoRisingStep = 0xFFFF;

/// The block activities, in 1/1024 of the frame's, at which the QP falls or rises by one more.
/// 0 ends the falling ones.
struct sActivitySteps {
  uint16_t falling[kFallingEntries];
  uint16_t rising[kRisingEntries];
};

/// By how far the static areas have lowered the frame's mean QP already.
constexpr sActivitySteps kActivitySteps[] = {
    {{882, 651, 471, 328, 216, 115, 35}, {1136, 1402, 1741, 2187, 2798, 3684, 5082, 7606}},
    {{882, 651, 471, 328, 216, 115, 35}, {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915}},
    {{802, 592, 428, 298, 196, 105, 32}, {1033, 1275, 1583, 1988, 2544, 3349, 4620, 6915}},
    {{802, 592, 428, 298, 196, 105, 32}, {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082}},
    {{651, 471, 328, 216, 115, 35}, {1025, 1136, 1402, 1741, 2187, 2798, 3684, 5082}},
    {{651, 471, 328, 216, 115, 35}, {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684}},
    {{471, 328, 216, 115, 35}, {1025, 1025, 1136, 1402, 1741, 2187, 2798, 3684}},
    {{471, 328, 216, 115, 35}, {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798}},
    {{328, 216, 115, 35}, {1025, 1025, 1025, 1136, 1402, 1741, 2187, 2798}},
};

int32_t ScaleStep(int32_t scale, int32_t step) {
  return base::WrappingAdd(base::WrappingMultiply(scale, step), 512) >> 10;
}

/// How many of the 32 two-bit counters of a word are at least `threshold`.
uint32_t CountersReaching(uint64_t counters, uint32_t threshold) {
  constexpr uint64_t kLowBits = 0x5555555555555555;
  const uint64_t low = counters & kLowBits;
  const uint64_t high = counters >> 1 & kLowBits;
  const uint64_t reaching[] = {0, low | high, high, low & high};
  return threshold <= 3 ? std::popcount(reaching[threshold]) : 0;
}

}  // namespace

void CVEXOCommonController::generateQpLut(int32_t scale, int32_t* lut16, int32_t* lut8,
                                          uint32_t row, uint32_t count16, uint32_t count8) {
  const sActivitySteps& steps =
      kActivitySteps[std::min<size_t>(row, std::ranges::size(kActivitySteps) - 1)];
  for (uint32_t i = 0; i < kFallingEntries; ++i) {
    lut16[i] =
        i < count16 && steps.falling[i] != 0 ? ScaleStep(scale, steps.falling[i]) : kNoFallingStep;
  }
  for (uint32_t i = 0; i < kRisingEntries; ++i) {
    lut8[i] = i < count8 ? ScaleStep(scale, steps.rising[i]) : kNoRisingStep;
  }
}

uint32_t CVEXOCommonController::CalcAccumCPB0CntNMbs() const {
  const sStaticAreaState& state = EncCommParams.staticArea;
  const uint32_t wordsPerRow = EncCommParams.staticMapWordsPerRow;
  const uint32_t rows =
      base::DivideRoundingUp(EncCommParams.pic_height_in_mbs, EncCommParams.bLowerQP4MbEn ? 2 : 1);
  uint32_t count = 0;
  for (uint32_t word = 0; word < rows * wordsPerRow; ++word) {
    count += CountersReaching(state.counts[word] & state.columnMasks[word % wordsPerRow],
                              state.countThresholdMode);
  }
  return count;
}

}  // namespace vexo
