// Where dravo's time goes, and the endpoint through which the host asks.
#pragma once

#include <cstdint>

#include "dravo/abi/records.h"
#include "dravo/control/control_endpoint.h"

namespace dravo {

extern Statistics dravo_statistics;

void dravo_perf_reset();

/// Adds the time of a scope to one of the totals; across a reset, only what follows it.
class PerfStopwatch {
 public:
  explicit PerfStopwatch(uint64_t& total);
  PerfStopwatch(const PerfStopwatch&) = delete;
  PerfStopwatch& operator=(const PerfStopwatch&) = delete;
  ~PerfStopwatch();

 private:
  uint64_t& total_;
  uint64_t start_;
};

class DravoPerfEndpoint final : public DravoGrantEndpoint {
 public:
  DravoPerfEndpoint() : DravoGrantEndpoint(kPerfEndpoint) {}

  void handleMessage(Word word) override;
};

}  // namespace dravo
