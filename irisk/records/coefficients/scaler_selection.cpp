// Which polyphase set a scaling step takes. The step is input pixels per output pixel in 16.16:
// below 0x10000 the image is enlarged, above it reduced, and a stronger reduction takes a set
// with a narrower pass band.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "irisk/records/coefficients/AlgoMisc.h"

namespace irisk {
namespace {

constexpr uint32_t kUnity = 0x10000;

// The largest step of each reducing set, from set 2 on; a larger step takes the last set.
constexpr uint32_t kBESLimits[] = {67535,  69501,  74744,  87196,  109478, 116556,
                                   120160, 123503, 131105, 183534, 235962};
constexpr uint32_t kFSCLLimits[] = {67535,  69501,  74744,  87196,  109478, 116556,
                                    120029, 123503, 131105, 144212, 183533, 196641};
static_assert(std::size(kBESLimits) + 3 == AlgoMisc::kBESSets);
static_assert(std::size(kFSCLLimits) + 3 == AlgoMisc::kFSCLSets);

template <size_t N>
int8_t ReducingSet(const uint32_t (&limits)[N], uint32_t ratio) {
  for (size_t i = 0; i < N; ++i) {
    if (ratio <= limits[i]) {
      return static_cast<int8_t>(2 + i);
    }
  }
  return static_cast<int8_t>(2 + N);
}

int8_t BESSelection(uint32_t ratio) {
  if (ratio < kUnity) {
    return 0;
  }
  if (ratio == kUnity) {
    return 1;
  }
  return ReducingSet(kBESLimits, ratio);
}

}  // namespace

const int16_t* AlgoMisc::GetBESCoeffs(uint32_t ratio, int8_t& selection) {
  selection = BESSelection(ratio);
  return mBESCoeffTable[selection];
}

const int16_t* AlgoMisc::GetBESCoeffs4Taps(uint32_t ratio, int8_t& selection) {
  selection = BESSelection(ratio);
  return mBESCoeffTable4Taps[selection];
}

// The front scaler numbers its two lowest sets the other way round: 0 is 1:1, 1 enlarges.
const int16_t* AlgoMisc::GetFSCLCoeffs(uint32_t ratio, int8_t& selection) {
  if (ratio == kUnity) {
    selection = 0;
  } else if (ratio < kUnity) {
    selection = 1;
  } else {
    selection = ReducingSet(kFSCLLimits, ratio);
  }
  return mGentleFlatCoeffTable[selection];
}

}  // namespace irisk
