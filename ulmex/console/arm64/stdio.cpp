// The C library's standard streams, and with them `putchar` and `printf`, lead to the console.

#include <cstdio>

#include "ulmex/console/console.h"

namespace {

int put(char character, FILE*) { return ULX_console_putchar(&ULX_console_default, character); }

constinit FILE console_stream = [] {
  FILE stream{};
  stream.flags = _FDEV_SETUP_WRITE;
  stream.put = put;
  return stream;
}();

}  // namespace

FILE* const stdout = &console_stream;
FILE* const stderr = &console_stream;
