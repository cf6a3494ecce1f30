// The trace points that any code may call, in any context.

#include "lumo/kalp/trace.h"

#include <cstring>

#include "lumo/kalp/profile/profile_service.h"
#include "ulmex/kernel/thread.h"

namespace lumo {
namespace {

using namespace profile;

constexpr uint32_t kThreadEventWord = 5;
constexpr size_t kChunk = sizeof(BlobChunk::data);

uint32_t Code(uint32_t base, uint32_t index, uint32_t bit) {
  return base | kCodeIndex(index) | kCodeBit(bit);
}

}  // namespace

void trace_event(Profiler* profiler, uint32_t index, uint32_t bit, uint32_t a, uint32_t b,
                 uint32_t c, uint32_t d, uint32_t e) {
  if (profiler == nullptr || !profiler->bit(index, bit) || profiler->service() == nullptr) {
    return;
  }
  TraceRecord record{};
  record.code = Code(kEventCode, index, bit);
  const uint32_t arguments[] = {a, bit, b, c, d, e};
  std::memcpy(record.arguments, arguments, sizeof arguments);
  profiler->service()->write(record);
}

void trace_blob(Profiler* profiler, uint32_t index, uint32_t bit, uint32_t value, Bytes data) {
  if (profiler == nullptr || !profiler->bit(index, bit) || profiler->service() == nullptr) {
    return;
  }
  // Whole chunks, then a short one if anything is left; an empty blob is one empty chunk.
  for (size_t offset = 0; offset == 0 || offset < data.size(); offset += kChunk) {
    TraceRecord record{};
    record.code = Code(kBlobCode, index, bit);
    const Bytes piece = data.from(offset).first(kChunk);
    record.chunk.value = value;
    record.chunk.length = static_cast<uint16_t>(piece.size());
    record.chunk.offset = static_cast<uint16_t>(offset);
    piece.copyTo(record.chunk.data, kChunk);
    profiler->service()->write(record);
  }
}

void trace_point(uint32_t level, uint32_t code, uint64_t time,
                 std::initializer_list<uint32_t> arguments) {
  Profiler* points = ProfileService_getProfiler(kPointProfiler);
  const uint32_t category = kTracePointCategory.Get(code);
  const uint32_t bit = kTracePointBit.Get(code);
  if (level != kTracePointLevel || points == nullptr || !points->bit(category, bit) ||
      points->service() == nullptr) {
    return;
  }
  TraceRecord record{};
  record.code = Code(kPointCode, category, bit);
  record.time = time;
  size_t i = 0;
  for (const uint32_t argument : arguments) {
    if (i < 6) {
      record.arguments[i++] = argument;
    }
  }
  points->service()->write(record);
}

void profiler_record_event(Profiler* profiler, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint32_t e) {
  if (profiler == nullptr || !profiler->bit(kThreadEventWord, 0) ||
      profiler->service() == nullptr) {
    return;
  }
  TraceRecord record{};
  record.code = kThreadEventCode;
  const uint32_t arguments[] = {ULX_thread_get_current_id(), a, b, c, d, e};
  std::memcpy(record.arguments, arguments, sizeof arguments);
  profiler->service()->write(record);
}

void wake_profile_event(Profiler* profiler, uint32_t reason, uint64_t data) {
  if (profiler != nullptr && profiler->number() == kWakeProfiler) {
    static_cast<WakeProfiler*>(profiler)->count(reason, data);
  }
}

}  // namespace lumo
