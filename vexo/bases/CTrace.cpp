/*
 * Forwards printf-style text to the logger, returning before the arguments are touched unless
 * verbose.
 */
#include "vexo/bases/CTrace.h"

#include <cstdarg>

namespace vexo {

void CTrace::Print(const char* format, ...) const {
  if (!verbose) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  vrm::CLogger::VPrint(format, arguments);
  va_end(arguments);
}

}  // namespace vexo
