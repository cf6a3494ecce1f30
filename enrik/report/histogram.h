// Histograms that the host reads through the reporting endpoint. Registering blocks; the other
// calls may be made from any context, and do nothing for a histogram that was not registered.
#pragma once

#include "enrik/rules/histogram_shape.h"

namespace enrik {

inline constexpr uint32_t kHistogramSlots = 86;

struct Histogram {
  const char* name;
  const char* unit;  // null: the buckets get no names
  HistogramShape shape;
};

/// As the time of a change: from now on no time is counted, until the next change.
inline constexpr uint64_t kStopCounting = 0;

void enrik_histogram_register(const Histogram& histogram, const char* group);
void enrik_histogram_name_bucket(HistogramShape shape, uint32_t bucket, const char* name);
void enrik_histogram_clear(HistogramShape shape);

/// Counts a value, and returns its bucket.
uint32_t enrik_histogram_record(const Histogram& histogram, uint64_t value);
/// Counts the time, in units of 2048 ticks, for which each value has held.
void enrik_histogram_set_state(const Histogram& histogram, uint64_t value, uint64_t ticks);

}  // namespace enrik
