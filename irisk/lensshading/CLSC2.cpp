// The generation-12 shading filter and the colour ratios of its second input.

#include "irisk/lensshading/CLSC2.h"

#include <algorithm>

#include "irisk/lensshading/CLensShadingQuil.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

// Adds to the base shading filter a second input and the measurement that feeds the second
// adaptive method. Buffers on input 0 take the base filter's path; those on other pins are
// released. StatisticsProcess turns one statistics plane into two colour ratios per tile, averages
// the plausible ones, flags the tiles near the average and asks the adaptive engine for a decision
// when both colours have enough flagged tiles. The ratios, flags and averages live in the base
// class.
constexpr unsigned kMinimumAgreeing = 20;
constexpr uint32_t kToneModesWithoutShading[] = {5, 6};

}  // namespace

CLSC2::CLSC2(const char* name, vrm::CObject* parent, int priority)
    : CLSC(name, parent, priority, 2, 1, 1, new CLensShadingQuil, new CAdaptiveLS2) {
  // Initialization comes before Spawn, so the filter's state is set up before its task can run.
  // Adaptive() relies on the CAdaptiveLS2 made here for its static_cast.
  Initialization();
  Spawn(kStackBytes);
}

CLSC2::~CLSC2() = default;

void CLSC2::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                            void* payload) {
  if (pin == 0) {
    CLSC::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  // Input 1's statistics record has no layout shared with the statistics filter yet: its
  // buffers are let go, and StatisticsProcess takes the ratios once one exists.
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

void CLSC2::StatisticsProcess(const sLSCStatsView& s, uint32_t toneMode, uint32_t level,
                              uint16_t count) {
  CAdaptiveLS2& als = Adaptive();
  if (!als.IsEnabled() || als.Method() != kALSMethodProfileSet) {
    return;
  }
  // Width sits in the low 16 bits and height in the high 16: 64 by 48 gives 0x00300040. It is
  // stored even for tone modes that take no ratios.
  statsSize_ = (s.height & 0xFFFF) << 16 | (s.width & 0xFFFF);
  if (std::find(std::begin(kToneModesWithoutShading), std::end(kToneModesWithoutShading),
                toneMode) != std::end(kToneModesWithoutShading)) {
    return;
  }
  const int ready = als.prepareThumbnailGainMaps(s.width, s.height, s.blockWidth, s.blockHeight,
                                                 s.shiftX, s.shiftY, s.scaleX, s.scaleY);
  // A stride of at least 4 keeps the reads of c[0] to c[2] inside each entry.
  if (als.DecisionState() != kALS2Idle || ready == 0 || s.plane == nullptr || s.stride < 4) {
    return;
  }
  const float* inverseA = als.getInvThumbMap();
  const float* inverseB = als.InvThumbMapB();
  // Entries one stride of 16-bit values apart, never more than the ratio arrays or the plane
  // hold.
  const uint64_t entries = std::min<uint64_t>(
      {s.planeBytes / s.stride / 2, kLSCRatioEntries, uint64_t{als.ThumbTiles()}});
  double sumA = 0;
  double sumB = 0;
  unsigned countA = 0;
  unsigned countB = 0;
  for (uint64_t k = 0; k < entries; ++k) {
    const uint16_t* c = s.plane + k * s.stride;
    const double g = std::max<uint16_t>(1, c[1]);
    // 32768 stands for 1.0 in the inverse map. With c[0] = 300, c[1] = 400 and an inverse of
    // 24576, the ratio is 0.75 / 0.75 = 1.0.
    ratioA_[k] = static_cast<float>(c[0] / g / (inverseA[k] / 32768.0));
    ratioB_[k] = static_cast<float>(c[2] / g / (inverseB[k] / 32768.0));
    if (ratioA_[k] > 0.6 && ratioA_[k] < 1.5f) {
      sumA += ratioA_[k];
      ++countA;
    }
    if (ratioB_[k] > 0.6 && ratioB_[k] < 1.5f) {
      sumB += ratioB_[k];
      ++countB;
    }
  }
  // With too few plausible tiles in either colour, both averages keep their earlier values, and
  // the flags below are judged against those.
  if (countA >= kMinimumAgreeing && countB >= kMinimumAgreeing) {
    averageA_ = static_cast<float>(sumA / countA);
    averageB_ = static_cast<float>(sumB / countB);
  }
  unsigned flaggedA = 0;
  unsigned flaggedB = 0;
  const float lowA = static_cast<float>(averageA_ - 0.1);
  const float highA = static_cast<float>(averageA_ + 0.1);
  const float lowB = static_cast<float>(averageB_ - 0.1);
  const float highB = static_cast<float>(averageB_ + 0.1);
  for (uint64_t k = 0; k < entries; ++k) {
    flagA_[k] = lowA < ratioA_[k] && ratioA_[k] < highA ? 1 : 0;
    flagB_[k] = lowB < ratioB_[k] && ratioB_[k] < highB ? 1 : 0;
    flaggedA += flagA_[k];
    flaggedB += flagB_[k];
  }
  // Tiles beyond this frame's entries lose their flags, so those of an earlier, larger frame do
  // not linger.
  for (uint64_t k = entries; k < kLSCRatioEntries; ++k) {
    flagA_[k] = flagB_[k] = 0;
  }
  if (flaggedA >= kMinimumAgreeing && flaggedB >= kMinimumAgreeing) {
    als.RequestDecision(level, count);
  }
}

}  // namespace irisk
