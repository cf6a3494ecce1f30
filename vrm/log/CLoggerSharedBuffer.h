// A logger that writes into a ring of fixed-size slots in a buffer of the host's, overwriting the
// oldest message when the host falls behind. Takes no lock.

#pragma once

#include "vrm/log/CLogger.h"

namespace vrm {

class CLoggerSharedBuffer : public CLogger {
 public:
  /// Whether a buffer holds the header slot and at least one more. Ask before constructing.
  static bool Fits(uint32_t size, uint32_t slotSize);

  CLoggerSharedBuffer(VsnprintFunction vsnprint, void* buffer, uint32_t size, uint32_t slotSize);

 private:
  static int TextWrite(const char* format, va_list arguments);
  static int ReportWrite(const char* tag, const char* file, uint64_t line, const char* format,
                         va_list arguments);
  static uint32_t SlotAfter(uint32_t offset);
  static void SlotPublish();

  static inline char* buffer_ = nullptr;
  static inline uint32_t size_ = 0;
  static inline uint32_t slotSize_ = 0;
  static inline uint32_t writeOffset_ = 0;  // the host can change its copy, so ours is the truth
};

}  // namespace vrm
