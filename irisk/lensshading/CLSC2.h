// The lens-shading filter of the generation-12 flow: the shading filter with the generation-6
// block's profiles and the second adaptive method, whose statistics arrive on input 1. Each
// statistics frame gives the colour ratios of every thumbnail tile under the present correction;
// when enough of them agree, the adaptive engine gets them for its next decision.
#pragma once

#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLSC.h"

namespace irisk {

/// The colour-statistics record of input 1 that the ratios come from.
struct sLSCStatsView {
  uint32_t width;
  uint32_t height;
  uint32_t blockWidth;
  uint32_t blockHeight;
  uint32_t shiftX;
  uint32_t shiftY;
  uint32_t scaleX;  // 16.16
  uint32_t scaleY;
  uint32_t stride;  // of plane 1, in 16-bit units
  const uint16_t* plane;
  uint64_t planeBytes;
};

class CLSC2 : public CLSC {
 public:
  static constexpr int kPriorityAboveController = 81;
  static constexpr uint64_t kStackBytes = 1792;

  CLSC2(const char* name, vrm::CObject* parent, int priority);
  ~CLSC2() override;

  /// The ratios of one statistics frame; public for the tests of the ratio rules.
  void StatisticsProcess(const sLSCStatsView& stats, uint32_t toneMode, uint32_t level,
                         uint16_t count);
  uint32_t StatisticsSize() const { return statsSize_; }
  float AverageA() const { return averageA_; }
  CAdaptiveLS2& Adaptive() { return *static_cast<CAdaptiveLS2*>(adaptive_); }

 protected:
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;

 private:
  uint32_t statsSize_ = 0;
};

}  // namespace irisk
