// Turns a structured log record back into text.

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstring>
#include <deque>

#include "sim/host/ulmex/bruvo_reader.h"

namespace sim {

using namespace ulmex::bruvo;

namespace {

// The bytes are views into the record's payload, so an argument is valid only while that payload
// is.
struct Argument {
  ArgumentKind kind;
  std::span<const uint8_t> bytes;  // the value, or what a reference leads to
};

std::string FindFormat(uint32_t offset, const Firmware& firmware) {
  // Most lie in the section that is not loaded, but the offset can reach any other.
  const uint32_t address = offset + kFormatSectionAddress;
  for (const Firmware::Section& section : firmware.sections()) {
    // The subtraction is done in 32 bits, so an address below the section wraps to a huge place
    // and one comparison covers both ends.
    const uint32_t place = address - base::Low32(section.address);
    // A section that is not loaded and has address 0 has no real place, and any small address
    // would seem to fall inside it.
    if ((section.is_loaded || section.address != 0) && place < section.bytes.size()) {
      return FieldText(&section.bytes[place], section.bytes.size() - place);
    }
  }
  Fail("{} has no format string at offset {:#x}", firmware.name(), offset);
}

std::deque<Argument> ReadArguments(ByteReader& record) {
  std::deque<Argument> arguments;
  for (unsigned count = record.Read<ArgumentsHeader>().count; count > 0; --count) {
    const auto header = record.Read<ArgumentHeader>();
    arguments.push_back({static_cast<ArgumentKind>(kArgumentKind.Get(header.descriptor)),
                         record.Take(header.size)});
  }
  // References wait until every header has been taken, because their offsets count from the byte
  // after the last argument. Each is followed in a copy of the reader, so arguments may share
  // bytes or lie in any order.
  for (Argument& argument : arguments) {
    if (argument.kind != ArgumentKind::kScalar) {
      const auto reference = ByteReader(argument.bytes, "a log argument").Read<Reference>();
      ByteReader referred = record;
      referred.Take(reference.offset);
      argument.bytes = referred.Take(reference.length);
    }
  }
  return arguments;
}

/// `flags` is what stands between the percent sign and the length modifier.
std::string Convert(const std::string& flags, char conversion, const Argument& argument) {
  if (argument.kind == ArgumentKind::kBlock) {
    return fmt::format("{:02x}", fmt::join(argument.bytes, ""));
  }
  if (argument.kind == ArgumentKind::kString) {
    return fmt::sprintf("%" + flags + "s", FieldText(argument.bytes.data(), argument.bytes.size()));
  }
  uint64_t bits = 0;
  // An argument without bytes counts as one zero byte, and a longer one than eight keeps its first
  // eight. The size decides the sign: a single byte 0xff prints -1 under %d but 255 under %u.
  const size_t size = std::clamp<size_t>(argument.bytes.size(), 1, sizeof bits);
  std::memcpy(&bits, argument.bytes.data(), std::min(size, argument.bytes.size()));
  const std::string format = "%" + flags + conversion;
  if (std::strchr("aAeEfFgG", conversion) != nullptr) {
    return fmt::sprintf(format, size == sizeof(float) ? base::LoadUnaligned<float>(&bits)
                                                      : base::LoadUnaligned<double>(&bits));
  }
  if (std::strchr("dic", conversion) != nullptr) {
    return fmt::sprintf(format, base::SignExtend(bits, 8 * size));
  }
  // A conversion that does not suit a scalar, such as %p, shows the bits in hex and ignores the
  // flags.
  return std::strchr("uoxX", conversion) != nullptr ? fmt::sprintf(format, bits)
                                                    : fmt::format("{:#x}", bits);
}

}  // namespace

// Conversions use up the arguments from the front. Arguments left over are ignored.
std::string FormatBruvoRecord(std::span<const uint8_t> payload, const Firmware& firmware) {
  ByteReader record(payload, "a log record");
  const std::string format = FindFormat(record.Read<uint32_t>(), firmware);
  std::deque<Argument> arguments = ReadArguments(record);

  std::string text;
  for (size_t at = 0; at < format.size(); ++at) {
    // For "%-4lx" at 0, the length modifier is at 3 and the conversion at 4, so the flags are
    // "-4". The "l" is dropped, since the argument's own size has set the width.
    const size_t length_modifier = format.find_first_not_of("-+ #.*0123456789", at + 1);
    const size_t conversion = format.find_first_not_of("hljztL", length_modifier);
    if (format[at] != '%' || conversion == std::string::npos) {
      text += format[at];
      continue;
    }
    std::string flags = format.substr(at + 1, length_modifier - at - 1);
    if (flags.ends_with(".*")) {
      flags.resize(flags.size() - 2);  // the image has applied the precision
    }
    // This comes before the arguments are looked at, so that %% uses none up.
    if (format[conversion] == '%') {
      text += '%';
    } else if (arguments.empty()) {
      text += "<missing>";
    } else {
      text += Convert(flags, format[conversion], arguments.front());
      arguments.pop_front();
    }
    at = conversion;
  }
  return text;
}

}  // namespace sim
