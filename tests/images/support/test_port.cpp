#include "tests/images/support/test_port.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "arch/cpu.h"

namespace test_port {
namespace {

constinit base::RegisterBlock port(kBase);

void Send(const char* text) {
  while (*text != '\0') {
    port.Write(kCharacter, *text++);
  }
}

void SendFormatted(const char* format, va_list arguments) {
  char text[200];
  vsnprintf(text, sizeof text, format, arguments);
  Send(text);
}

}  // namespace

void MappedAt(uint64_t virtual_address) { port = base::RegisterBlock(virtual_address); }

uint32_t Case() { return port.Read(kCase); }
uint64_t Argument() { return port.Read(kArgument); }
uint64_t Instructions() { return port.Read(kInstructions); }
void Finish() { port.Write(kFinish, 1); }

void Print(const char* format, ...) {
  const arch::IrqMask mask;
  va_list arguments;
  va_start(arguments, format);
  SendFormatted(format, arguments);
  va_end(arguments);
}

void Report(const char* name, uint64_t figure) {
  const arch::IrqMask mask;
  Send(name);
  port.Write(kFigure, figure);
}

void Fail(const char* format, ...) {
  arch::DisableIrqs();
  va_list arguments;
  va_start(arguments, format);
  SendFormatted(format, arguments);
  va_end(arguments);
  for (;;) {
    port.Write(kFail, 1);
  }
}

void CheckEqual(uint64_t actual, uint64_t expected, const char* what, const char* file, int line) {
  if (actual != expected) {
    Fail("%s:%d: %s is %#" PRIx64 ", not %#" PRIx64, file, line, what, actual, expected);
  }
}

}  // namespace test_port
