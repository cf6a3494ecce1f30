/*
 * Turns a format string's address and a packed argument buffer into one log entry and adds it to a
 * channel. ULX_bruvo_emit walks the arguments twice through for_each_argument: first to measure
 * the record, then, in encode, to write it into a stack buffer of exactly that size. The entry
 * holds a header, the fixed part with scalars and references, and last the bytes that the
 * references point to. Both walks must visit the same arguments in the same order, or the sizes no
 * longer fit. Nothing is kept between calls.
 */
#include "ulmex/bruvo/bruvo.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "ulmex/bruvo/log.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/timebase.h"

namespace {

using namespace ulmex::bruvo;

constexpr char kNullText[] = "<null>";

/// One argument as it is to be sent.
struct argument {
  ArgumentHeader header;
  const void* value;                  // of a scalar
  std::span<const uint8_t> referred;  // of a string or a block

  bool is_reference() const {
    return static_cast<ArgumentKind>(kArgumentKind.Get(header.descriptor)) != ArgumentKind::kScalar;
  }
};

std::span<const uint8_t> referred_bytes(ArgumentKind kind, const void* pointer,
                                        uint32_t precision) {
  if (kind == ArgumentKind::kBlock) {
    // A block's length comes only from the precision before it. Without one, or with a null
    // pointer, it is sent empty.
    return {static_cast<const uint8_t*>(pointer),
            pointer != nullptr && precision != UINT32_MAX ? precision : 0};
  }
  const char* text = pointer != nullptr ? static_cast<const char*>(pointer) : kNullText;
  size_t length = 0;
  // The scan stops at kMaxPayload even if no terminator turns up. A string that long is not cut
  // short: with the fixed part added, the record exceeds the limit and ULX_bruvo_emit rejects it.
  while (length < std::min(precision, kMaxPayload) && text[length] != '\0') {
    ++length;
  }
  return {reinterpret_cast<const uint8_t*>(text), length};
}

/// Calls `visit(argument)` for all but the precisions. False for an unknown kind.
template <typename Visit>
bool for_each_argument(const void* arguments, Visit visit) {
  const auto* next = static_cast<const uint8_t*>(arguments) + sizeof(ArgumentsHeader);
  uint32_t precision = UINT32_MAX;
  for (unsigned count = static_cast<const ArgumentsHeader*>(arguments)->count; count > 0; --count) {
    const auto* arg = reinterpret_cast<const ArgumentHeader*>(next);
    const void* value = arg + 1;
    // Arguments lie end to end without padding, hence the unaligned loads. Stepping on before the
    // switch lets the precision case use continue.
    next += sizeof(ArgumentHeader) + arg->size;
    switch (const auto kind = static_cast<ArgumentKind>(kArgumentKind.Get(arg->descriptor))) {
      case ArgumentKind::kPrecision:
        ULX_REQUIRE(arg->size == sizeof(unsigned));
        precision = base::LoadUnaligned<unsigned>(value);
        continue;
      case ArgumentKind::kScalar:
        visit(argument{*arg, value, {}});
        break;
      case ArgumentKind::kString:
      case ArgumentKind::kBlock:
        ULX_REQUIRE_TEXT(arg->size == sizeof(void*), "arg->size == sizeof(void *)");
        // The header sent gives the size of a Reference, since the pointer itself is replaced by
        // an offset and a length.
        visit(argument{{arg->descriptor, sizeof(Reference)},
                       nullptr,
                       referred_bytes(kind, base::LoadUnaligned<const void*>(value), precision)});
        break;
      default:
        return false;
    }
    // A precision holds for the next argument only. Its own case skips this line by continue.
    precision = UINT32_MAX;
  }
  return true;
}

struct record_size {
  uint8_t arguments = 0;
  // Starts with the format's 32-bit offset and the ArgumentsHeader, which encode writes even when
  // there are no arguments.
  size_t fixed = sizeof(uint32_t) + sizeof(ArgumentsHeader);  // up to the end of the arguments
  size_t referred = 0;

  size_t payload() const { return fixed + referred; }
};

/// Fills a span from the front.
class encoder {
 public:
  explicit encoder(std::span<uint8_t> buffer) : rest_(buffer) {}

  void put(const void* data, size_t size) {
    // A string may have grown since it was measured.
    ULX_REQUIRE_TEXT(size <= rest_.size(), "(uint8_t *)buf <= (uint8_t *)buffer + buffer_size");
    std::copy_n(static_cast<const uint8_t*>(data), size, rest_.begin());
    rest_ = rest_.subspan(size);
  }

  template <typename T>
  void put(const T& value) {
    put(&value, sizeof value);
  }

 private:
  std::span<uint8_t> rest_;
};

void encode(std::span<uint8_t> entry, uint8_t level, const char* format, const void* arguments,
            const record_size& size) {
  // Two encoders fill the entry side by side, one from the front and one from where the referred
  // bytes begin, so a single walk is enough.
  encoder fixed(entry.first(kEntryHeaderSize + size.fixed));
  encoder referred(entry.last(size.referred));
  const uint64_t header =
      kEntryLevel(level) | kEntryTicks(ulx_timebase_get_ticks()) | kEntryLength(size.payload());
  fixed.put(&header, kEntryHeaderSize);
  // The format is sent as its offset from kFormatSectionAddress; its text is never read here.
  fixed.put(base::Low32(reinterpret_cast<uintptr_t>(format)) - kFormatSectionAddress);
  // The count is the measured one, without precisions: a precision and its string arrive as two
  // arguments and go out as one.
  fixed.put(
      ArgumentsHeader{static_cast<const ArgumentsHeader*>(arguments)->summary, size.arguments});

  uint16_t offset = 0;
  for_each_argument(arguments, [&](const argument& arg) {
    fixed.put(arg.header);
    if (!arg.is_reference()) {
      fixed.put(arg.value, arg.header.size);
      return;
    }
    const auto length = static_cast<uint16_t>(arg.referred.size());
    // Offsets count from the start of the referred bytes. Strings of 5 and 3 bytes get {0, 5} and
    // {5, 3}.
    fixed.put(Reference{offset, length});
    referred.put(arg.referred.data(), length);
    offset += length;
  });
}

}  // namespace

ULX_status ULX_bruvo_emit(ULX_log_channel* channel, uint8_t level, const char* format,
                          const void* arguments) {
  if (channel == nullptr) {
    return ULX_ST_NOT_READY;
  }
  if (level < channel->minimum_level) {
    return ULX_ST_OK;
  }
  record_size size;
  const bool all_known = for_each_argument(arguments, [&size](const argument& arg) {
    ++size.arguments;
    size.fixed += sizeof arg.header + arg.header.size;
    size.referred += arg.referred.size();
  });
  // Checked before anything is written, which is why encode can ignore the result of its own walk.
  if (!all_known) {
    return ULX_ST_NOT_SUPPORTED;
  }
  if (size.payload() > kMaxPayload) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  // Most records are short, and most callers' stacks small.
  const size_t length = kEntryHeaderSize + size.payload();
  const std::span entry(static_cast<uint8_t*>(__builtin_alloca(length + 1)), length);
  encode(entry, level, format, arguments, size);
  return ulx_log_channel_add_entry(channel, entry);
}
