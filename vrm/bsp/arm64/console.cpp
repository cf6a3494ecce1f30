#include "vrm/bsp/console.h"

#include <cstdio>

#include "vrm/bsp/board.h"

namespace vrm {

int BSP_vprintf(const char* format, va_list arguments) {
  // A stream hands over each character as it is made, so a line needs no buffer on the stack.
  FILE console{};
  console.flags = _FDEV_SETUP_WRITE;
  console.put = [](char ch, FILE*) {
    BSP_console_put(ch);
    return 0;
  };
  return vfprintf(&console, format, arguments);
}

}  // namespace vrm
