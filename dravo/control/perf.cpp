#include "dravo/control/perf.h"

#include <algorithm>

#include "dravo/control/grants.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"

namespace dravo {

constinit Statistics dravo_statistics{};

namespace {

uint64_t reset_time = 0;

void TakeSnapshot() {
  dravo_statistics.elapsed = ulx_timebase_get_ticks() - reset_time;
  const std::span buffer = dravo_grant(Grant::kStatistics).items<Statistics>();
  if (!buffer.empty()) {
    buffer.front() = dravo_statistics;
    ULX_cache_clean(buffer.data(), sizeof(Statistics));
  }
}

}  // namespace

void dravo_perf_reset() {
  const ULX_interrupt_guard masked;
  dravo_statistics = {};
  reset_time = ulx_timebase_get_ticks();
}

PerfStopwatch::PerfStopwatch(uint64_t& total) : total_(total), start_(ulx_timebase_get_ticks()) {}

PerfStopwatch::~PerfStopwatch() {
  total_ += ulx_timebase_get_ticks() - std::max(start_, reset_time);
}

void DravoPerfEndpoint::handleMessage(Word word) {
  switch (word.type) {
    case Type::kGrant:
      return handleGrant(word);
    case Type::kResetStatistics:
      dravo_perf_reset();
      return dravo_reply(word);
    case Type::kSnapshot:
      TakeSnapshot();
      return dravo_reply(word);
    default:
      return dravo_reply_error(word, Error::kUnsupported);
  }
}

}  // namespace dravo
