// Records labelled points in time between a begin and an end mark, and prints the intervals.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CTimeProfiler : public CObject {
 public:
  static inline CTimeProfiler* instance = nullptr;

  /// Keeps the last `capacity` - 1 points.
  CTimeProfiler(const char* name, CObject* parent, int capacity, uint64_t (*timeSource)(),
                uint32_t (*tickRate)(), uint32_t (*toMicros)(uint32_t ticks));
  ~CTimeProfiler() override { instance = nullptr; }

  void ProfilingBegin();
  void ProfilingEnd();
  void QuickProfilingBegin() { quickStartTime_ = timeSource_(); }
  uint64_t QuickStartTime() const { return quickStartTime_; }

  /// These do nothing outside the marks. For tasks only.
  void Profiling(const char* label) { Profiling(label, Now()); }
  void Profiling(const char* label, uint32_t time);

  void Show() const;
  void Info() const override;

 private:
  struct sEvent {
    char label[64];
    uint32_t time;
  };

  uint32_t Now() const { return static_cast<uint32_t>(timeSource_()); }
  uint32_t After(uint32_t index) const { return index + 1 == ring_.size() ? 0 : index + 1; }

  CPooledResource lock_;
  CHeapArray<sEvent> ring_;
  uint64_t (*timeSource_)();
  uint32_t (*tickRate_)();
  uint32_t (*toMicros_)(uint32_t);
  uint32_t startTime_ = 0;
  uint32_t endTime_ = 0;
  uint64_t quickStartTime_ = 0;
  uint32_t writeIndex_ = 0;
  uint32_t readIndex_ = 0;
  bool on_ = false;
};

}  // namespace vrm
