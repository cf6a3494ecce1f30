// How the program side treats an invariant of a caller's or the host's request that does not
// hold: the condition is logged in the framework's assertion form, and the request is refused
// rather than the firmware stopped.
#pragma once

#include "vrm/log/report.h"

namespace tensa {

/// Always true, so that a check reads `if (bad && Violated("good")) return refusal;`.
inline bool Violated(const char* condition) {
  VRM_LOG_ERROR("ASSERT: %s", condition);
  return true;
}

}  // namespace tensa
