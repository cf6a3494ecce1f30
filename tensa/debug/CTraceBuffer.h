// A ring of timestamped lines in shared memory, which the host reads. Parts of the firmware add a
// line only when bit 30 of their debug level is set and the buffer exists. Any task may add.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "tensa/abi/back_channel.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace tensa {

/// The debug level's bit that sends an object's trace lines to the buffer.
inline constexpr int kTraceToBuffer = 0x40000000;

class CTraceBuffer : public vrm::CObject {
 public:
  static inline CTraceBuffer* instance = nullptr;

  CTraceBuffer(const char* name, vrm::CObject* parent, uint32_t entries);
  ~CTraceBuffer() override;

  void resetTraceBuffer();
  void addItem(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void addItemV(uint32_t level, const char* format, va_list arguments);

  const sTraceBufferEntry* Entries() const { return entries_; }
  uint32_t Lines() const { return lines_; }

 private:
  vrm::CPooledResource lock_{"mutex != (VRMMUTEX) 0"};
  uint32_t count_;
  uint32_t lines_ = 0;
  sTraceBufferEntry* entries_;
};

/// Adds a line for `object` when its level asks for it.
#define TENSA_TRACE(object, ...)                                                   \
  do {                                                                             \
    if (((object)->DbgLevel() & ::tensa::kTraceToBuffer) != 0 &&                   \
        ::tensa::CTraceBuffer::instance != nullptr) {                              \
      ::tensa::CTraceBuffer::instance->addItem((object)->DbgLevel(), __VA_ARGS__); \
    }                                                                              \
  } while (false)

}  // namespace tensa
