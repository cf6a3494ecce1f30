// Entry n of the pool belongs to slot n of the ring, and may be written only while that slot is
// free. So a message is formatted on the stack first, and then takes its entry and its slot in one
// step.

#include "vrm/log/CLoggerInterProcessor.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"

namespace vrm {
namespace {

constexpr uint32_t kPoolTag = 0x4C4F47;  // "LOG"

struct sBinding {
  CChannelManager* manager;
  sIOProcessorChannel* ring;
  char* pool;
  uint64_t poolAddress;  // as the host knows it
  uint64_t lastOffset;
  uint64_t offset;  // of the next entry
};

sBinding binding;
bool poolCached;
CLogger::sOutMethods parkedMethods;

bool EntryPublish(const char* text, uint32_t length, eLogKind kind) {
  arch::IrqMask mask;
  if (!IOProcessorChannelUnidirectionalRoom(binding.ring, 0)) {
    return false;
  }
  const uint64_t offset = binding.offset;
  binding.offset = offset == binding.lastOffset ? 0 : offset + kLogEntrySize;
  const uint32_t terminated = std::min(length + 1, kLogEntrySize);
  std::memcpy(binding.pool + offset, text, terminated);
  if (poolCached) {
    WriteBackDataCacheRange(binding.pool + offset, terminated);
  }
  IOProcessorChannelUnidirectionalFill(binding.ring, base::ToPointer(binding.poolAddress + offset),
                                       length, static_cast<uint32_t>(kind));
  return true;
}

/// Returns the bytes sent; a full ring drops the message.
int Send(const char* text, int formatted, eLogKind kind) {
  const int length = std::min<int>(formatted, kLogEntrySize);
  if (length <= 0 || binding.pool == nullptr || !EntryPublish(text, length, kind)) {
    return 0;
  }
  IOProcessorRingDoorbellAgain(binding.ring);
  return length;
}

}  // namespace

template <eLogKind kKind>
int CLoggerInterProcessor::TextSend(const char* format, va_list arguments) {
  char text[kLogEntrySize] = {};
  return Send(text, vsnprint_(text, sizeof(text), format, arguments), kKind);
}

template <eLogKind kKind>
int CLoggerInterProcessor::ReportSend(const char* tag, const char* file, uint64_t line,
                                      const char* format, va_list arguments) {
  char text[kLogEntrySize] = {};
  return Send(text, BuildMessageString(text, sizeof(text), tag, file, line, format, arguments),
              kKind);
}

CLoggerInterProcessor::CLoggerInterProcessor(VPrintFunction vprint, VsnprintFunction vsnprint,
                                             bool cached)
    : CLogger(vprint, vsnprint) {
  parkedMethods = methods_;
  poolCached = cached;
  binding = {};
}

CLoggerInterProcessor::~CLoggerInterProcessor() { ChannelRelease(); }

void CLoggerInterProcessor::Channel(CChannelManager* manager, int index) {
  sIOProcessorChannel* ring = manager->RegisterByIndex(index, nullptr, nullptr);
  if (ring == nullptr) {
    return;
  }
  const uint64_t size = manager->Size(index) * kLogEntrySize;
  uint64_t address = 0;
  void* pool = CSharedMemory::instance->MallocSynchronous(size, kPoolTag, &address);
  if (pool == nullptr) {
    manager->Unregister(ring);
    return;
  }
  binding = {manager, ring, static_cast<char*>(pool), address, size - kLogEntrySize, 0};
  using enum eLogKind;
  methods_ = {TextSend<kPrint>, TextSend<kLog>, ReportSend<kDebug>, ReportSend<kError>,
              ReportSend<kAssert>};
}

void CLoggerInterProcessor::ChannelRelease() {
  if (binding.pool == nullptr) {
    return;
  }
  methods_ = parkedMethods;
  const sBinding old = std::exchange(binding, {});
  old.manager->Unregister(old.ring);
  CSharedMemory::instance->FreeSynchronous(old.pool);
}

int CLoggerInterProcessor::ExcPrintInterProcessor(const char* format, ...) {
  if (binding.pool == nullptr) {
    return 0;
  }
  binding.manager->DoorBellUnthrottle();
  va_list arguments;
  va_start(arguments, format);
  const int length = TextSend<eLogKind::kAssert>(format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace vrm
