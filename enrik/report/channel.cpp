/*
 * Formats a name and packs it into a 64-bit key, keeping at most its first eight characters.
 */
#include "enrik/report/channel.h"

#include <cstdarg>
#include <cstdio>

namespace enrik {

uint64_t ChannelKey(const char* format, ...) {
  char text[sizeof(uint64_t) + 1];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return ULX_zorvik_pack_name(text);
}

}  // namespace enrik
