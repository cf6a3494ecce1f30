// The kernel-trace events of the tone filters.
#pragma once

#include <cstdint>

namespace irisk {

enum class eToneTraceEvent : uint32_t {
  kLtmBegin = 282,
  kLtmEnd = 283,
  kLtmCreated = 284,
  kToneCurveCreated = 288,
  kToneCurveBegin = 289,
  kToneCurveEnd = 290,
};

}  // namespace irisk
