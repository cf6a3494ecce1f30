#include "tensa/debug/CTraceBuffer.h"

#include <cstdio>
#include <cstring>

#include "tensa/drivers/system.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {

CTraceBuffer::CTraceBuffer(const char* name, vrm::CObject* parent, uint32_t entries)
    : CObject(name, parent), count_(entries) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  entries_ = static_cast<sTraceBufferEntry*>(vrm::CSharedMemory::instance->Malloc(
      size_t{entries} * sizeof(sTraceBufferEntry), MemoryTag("TBUF"), this));
  vrm::CLogger::Print("CTraceBuffer() create: pPtr=%p\n", static_cast<void*>(entries_));
  instance = this;
  resetTraceBuffer();
}

CTraceBuffer::~CTraceBuffer() {
  vrm::CSharedMemory::instance->Free(entries_, MemoryTag("TBUF"));
  instance = nullptr;
}

void CTraceBuffer::resetTraceBuffer() {
  {
    vrm::CScopedLock lock(lock_);
    if (entries_ != nullptr) {
      std::memset(entries_, 0, size_t{count_} * sizeof(sTraceBufferEntry));
    }
    lines_ = 0;
  }
  addItem(0, "TENSA Trace Buffer starts:\n");
  addItem(0, "TraceBuffer:     %p\n", static_cast<void*>(entries_));
}

void CTraceBuffer::addItem(uint32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  addItemV(level, format, arguments);
  va_end(arguments);
}

void CTraceBuffer::addItemV(uint32_t level, const char* format, va_list arguments) {
  vrm::CScopedLock lock(lock_);
  if (entries_ == nullptr || count_ == 0) {
    return;
  }
  sTraceBufferEntry& entry = entries_[lines_ % count_];
  ++lines_;
  // Bits 16-30 stay as they were.
  entry.header = (entry.header & 0x7FFF0000) | sTraceBufferEntry::kValid | (lines_ & 0xFFFF);
  entry.level = level;
  entry.timeCode = IspTimeCodeGet();
  vsnprintf(entry.text, sizeof(entry.text), format, arguments);
}

}  // namespace tensa
