/*
 * Turns a run of log words back into lines of text. DecodeMotionLog walks from the last word
 * towards the first, since a record's length stands in the header at its end; the last word given
 * must therefore be a header. For each record, FormatAt finds the format string in the image and
 * Expand fills it in with the argument words.
 */
#include "sim/host/lumo/motion_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sim/core/error.h"

namespace sim {
namespace {

constexpr uint32_t kSectionTop = 0xff000000;  // the format's address above its 24 bits

// The reference holds the low 24 bits and each section lends its own top byte: 0x40 in a section
// at 0x12000000 means 0x12000040. The strnlen bound keeps a string without a terminator inside the
// section.
std::string FormatAt(uint32_t reference, const Firmware& firmware) {
  for (const Firmware::Section& section : firmware.sections()) {
    if (section.bytes.empty() || section.is_loaded) {
      continue;  // the formats lie in a section that is not loaded
    }
    const uint64_t address = (section.address & kSectionTop) | reference;
    if (address >= section.address && address < section.address + section.bytes.size()) {
      const auto* text = reinterpret_cast<const char*>(&section.bytes[address - section.address]);
      return {text, strnlen(text, section.bytes.size() - (address - section.address))};
    }
  }
  Fail("{} has no motion log format at {:#x}", firmware.name(), reference);
}

/// Expands one format with its words: 64-bit conversions take two words, low first, and
/// floating-point ones the bits of a float.
std::string Expand(const std::string& format, std::span<const uint32_t> words) {
  std::string text;
  size_t next = 0;
  for (size_t at = 0; at < format.size(); ++at) {
    // For %08llx, modifier lands on the first l and conversion on the x, so piece is the whole
    // conversion. A % with no conversion after it is copied as text.
    const size_t modifier = format.find_first_not_of("-+ #.0123456789", at + 1);
    const size_t conversion = format.find_first_not_of("hljztL", modifier);
    if (format[at] != '%' || conversion == std::string::npos) {
      text += format[at];
      continue;
    }
    const std::string piece = format.substr(at, conversion - at + 1);
    const char kind = format[conversion];
    char buffer[64] = {};
    if (kind == '%') {
      text += '%';
    } else if (next >= words.size()) {
      text += "<missing>";
    } else if (kind == 'f' || kind == 'g' || kind == 'e') {
      std::snprintf(buffer, sizeof buffer, piece.c_str(),
                    static_cast<double>(std::bit_cast<float>(words[next++])));
      text += buffer;
    } else if (piece.find_first_of("lzjt") != std::string::npos) {
      // long, size_t, intmax_t and ptrdiff_t are 64 bits on the firmware's processor.
      uint64_t value = words[next++];
      // Words 1 and 2 give 0x200000001. If the high word is missing, the low one stands alone.
      if (next < words.size()) {
        value |= uint64_t{words[next++]} << 32;
      }
      std::snprintf(buffer, sizeof buffer, piece.c_str(), static_cast<unsigned long long>(value));
      text += buffer;
    } else {
      const uint32_t value = words[next++];
      if (kind == 'd' || kind == 'i') {
        std::snprintf(buffer, sizeof buffer, piece.c_str(), static_cast<int32_t>(value));
      } else {
        std::snprintf(buffer, sizeof buffer, piece.c_str(), value);
      }
      text += buffer;
    }
    at = conversion;
  }
  return text;
}

}  // namespace

std::vector<std::string> DecodeMotionLog(std::span<const uint32_t> words,
                                         const Firmware& firmware) {
  std::vector<std::string> lines;
  for (size_t end = words.size(); end > 0;) {
    const uint32_t header = words[end - 1];
    // With the header 0x02000040 at index 9, end is 10 and count is 2: the arguments are words 7
    // and 8, and end then becomes 7.
    const uint32_t count = header >> 24;
    if (count + 1 > end) {
      break;  // the rest was overwritten before it was read
    }
    const std::string format = FormatAt(header & 0xffffff, firmware);
    if (!format.empty()) {
      lines.push_back(Expand(format, words.subspan(end - 1 - count, count)));
    }
    end -= count + 1;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

}  // namespace sim
