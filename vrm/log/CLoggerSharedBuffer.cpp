#include "vrm/log/CLoggerSharedBuffer.h"

#include <cstring>

#include "vrm/abi/log.h"
#include "vrm/log/report.h"

namespace vrm {
namespace {

sSharedLogHeader* Header(char* buffer) { return reinterpret_cast<sSharedLogHeader*>(buffer); }

}  // namespace

bool CLoggerSharedBuffer::Fits(uint32_t size, uint32_t slotSize) {
  return slotSize >= sizeof(sSharedLogHeader) && size / 2 >= slotSize;
}

CLoggerSharedBuffer::CLoggerSharedBuffer(VsnprintFunction vsnprint, void* buffer, uint32_t size,
                                         uint32_t slotSize)
    : CLogger(vprint_, vsnprint) {
  VRM_ASSERT(Fits(size, slotSize));
  buffer_ = static_cast<char*>(buffer);
  size_ = size;
  slotSize_ = slotSize;
  writeOffset_ = slotSize;
  *Header(buffer_) = {.writeOffset = slotSize, .readOffset = slotSize};
  methods_ = {TextWrite, TextWrite, ReportWrite, ReportWrite, ReportWrite};
}

int CLoggerSharedBuffer::TextWrite(const char* format, va_list arguments) {
  const int length = vsnprint_(buffer_ + writeOffset_, slotSize_, format, arguments);
  SlotPublish();
  return length;
}

int CLoggerSharedBuffer::ReportWrite(const char* tag, const char* file, uint64_t line,
                                     const char* format, va_list arguments) {
  const int length =
      BuildMessageString(buffer_ + writeOffset_, slotSize_, tag, file, line, format, arguments);
  if (length != 0) {
    SlotPublish();
  }
  return length;
}

uint32_t CLoggerSharedBuffer::SlotAfter(uint32_t offset) {
  const uint64_t next = uint64_t{offset} + slotSize_;
  return next + slotSize_ <= size_ ? static_cast<uint32_t>(next) : slotSize_;
}

void CLoggerSharedBuffer::SlotPublish() {
  sSharedLogHeader* header = Header(buffer_);
  header->writeOffset = writeOffset_ = SlotAfter(writeOffset_);
  if (header->readOffset == writeOffset_) {
    header->readOffset = SlotAfter(writeOffset_);
  }
}

}  // namespace vrm
