#include "vrm/log/CLogger.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "vrm/log/stop.h"

namespace vrm {

uint32_t gCLoggerAsserted;

namespace {

bool Allowed(bool enabled) {
  return enabled && (CLogger::inInterrupt == nullptr || !CLogger::inInterrupt());
}

}  // namespace

CLogger::CLogger(VPrintFunction vprint, VsnprintFunction vsnprint) {
  vprint_ = vprint;
  vsnprint_ = vsnprint;
  methods_ = {vprint, vprint, OutputMessage, OutputMessage, OutputMessage};
  printEnabled = debugEnabled = errorEnabled = assertEnabled = true;
  gCLoggerAsserted = 0;
  instance = this;
}

CLogger::~CLogger() {
  if (instance == this) {
    instance = nullptr;
    printEnabled = debugEnabled = errorEnabled = assertEnabled = false;
  }
}

int CLogger::VPrint(const char* format, va_list arguments) {
  const VPrintFunction method = methods_.PrintOutMethod;
  return Allowed(printEnabled) && method != nullptr ? method(format, arguments) : 0;
}

int CLogger::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = VPrint(format, arguments);
  va_end(arguments);
  return length;
}

int CLogger::Log(const char* format, ...) {
  if (!Allowed(printEnabled) || methods_.LogOutMethod == nullptr) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int length = methods_.LogOutMethod(format, arguments);
  va_end(arguments);
  return length;
}

int CLogger::Error(const char* tag, const char* file, uint64_t line, const char* format, ...) {
  if (!Allowed(errorEnabled)) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int length = methods_.ErrorOutMethod(tag, file, line, format, arguments);
  va_end(arguments);
  return length;
}

int CLogger::Assert(const char* tag, const char* file, uint64_t line, const char* format, ...) {
  if (std::exchange(gCLoggerAsserted, 1) == 0 && firstAssertHook != nullptr) {
    firstAssertHook();
  }
  if (!Allowed(assertEnabled)) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int length = methods_.AssertOutMethod(tag, file, line, format, arguments);
  va_end(arguments);
  return length;
}

void CLogger::Fail(const char* tag, const char* file, uint64_t line, const char* text) {
  Assert(tag, file, line, "%s\n", text);
  StopAfterAssertion(tag, file, line, text);
}

int CLogger::OutputMessage(const char* tag, const char* file, uint64_t line, const char* format,
                           va_list arguments) {
  if (vprint_ == nullptr) {
    return 0;
  }
  int length =
      file != nullptr ? printInternal("%s%s, %zu: ", tag, file, line) : printInternal("%s: ", tag);
  length += vprint_(format, arguments);
  return length + printInternal("\n");
}

int CLogger::BuildMessageString(char* buffer, uint64_t size, const char* tag, const char* file,
                                uint64_t line, const char* format, va_list arguments) {
  constexpr uint64_t kEnding = 2;  // newline and terminator
  if (vsnprint_ == nullptr || size <= kEnding) {
    return 0;
  }
  // The formatter's own terminator falls where the newline goes.
  const uint64_t room = size - kEnding;
  uint64_t length = file != nullptr
                        ? snprintInternal(buffer, room + 1, "%s%s, %zu: ", tag, file, line)
                        : snprintInternal(buffer, room + 1, "%s: ", tag);
  if (length < room) {
    length += std::max(vsnprint_(buffer + length, room + 1 - length, format, arguments), 0);
  }
  const uint64_t end = std::min(room, length);
  buffer[end] = '\n';
  buffer[end + 1] = '\0';
  return static_cast<int>(end + kEnding);
}

int CLogger::printInternal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vprint_ != nullptr ? vprint_(format, arguments) : 0;
  va_end(arguments);
  return length;
}

int CLogger::snprintInternal(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprint_ != nullptr ? vsnprint_(buffer, size, format, arguments) : 0;
  va_end(arguments);
  return length;
}

int CFile::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(cursor, std::max(room, 0), format, arguments);
  va_end(arguments);
  if (length < 0 || length > room) {
    return 0;
  }
  cursor += length;
  room -= length;
  return length;
}

}  // namespace vrm
