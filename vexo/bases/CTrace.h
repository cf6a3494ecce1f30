// The trace that an encoder object prints only when it was made verbose.
#pragma once

#include "vrm/log/CLogger.h"

namespace vexo {

class CTrace {
 public:
  explicit CTrace(bool verbose = false) : verbose(verbose) {}

  /// Through the logger, and only when verbose.
  void Print(const char* format, ...) const VRM_PRINTF(2, 3);

  bool verbose;
};

}  // namespace vexo
