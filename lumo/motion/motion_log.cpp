/*
 * Passes log records to one replaceable sink.
 */
#include "lumo/motion/motion_log.h"

namespace lumo::motion {
namespace {

constinit LogSink sink = nullptr;

}  // namespace

void SetLogSink(LogSink function) { __atomic_store_n(&sink, function, __ATOMIC_RELEASE); }

void LogWords(uint32_t level, const char* format, const uint32_t* words, uint32_t count) {
  // A single load serves both test and call, so a concurrent SetLogSink cannot null the pointer
  // between them.
  if (LogSink function = __atomic_load_n(&sink, __ATOMIC_ACQUIRE); function != nullptr) {
    function(level, format, words, count);
  }
}

}  // namespace lumo::motion
