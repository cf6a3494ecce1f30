// Endpoint 8: the structured log. A record holds the place of its format string and the raw
// arguments; the strings are not loaded, and the host formats the text from the image file.
//
// Records travel as entries, entries in chunks, and chunks in a byte ring that the host grants.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace ulmex::bruvo {

// Messages.

inline constexpr base::Field64 kKind{.shift = 56, .width = 4};
inline constexpr base::Field64 kChannel{.shift = 60, .width = 4};
inline constexpr uint32_t kMaxChannels = 15;

enum class Kind : uint8_t {
  kBuffer = 1,      // image: a channel was added; host: here is its buffer
  kPosition = 2,    // image: written up to here; host: read up to here
  kIdentifier = 3,  // image: a quarter of an identifier record; host: send them all
};

inline constexpr base::Field64 kBufferPage{.shift = 0, .width = 36};
inline constexpr unsigned kBufferPageShift = 12;
inline constexpr base::Field64 kBufferSize{.shift = 36, .width = 20};
inline constexpr base::Field64 kPosition{.shift = 0, .width = 32};

inline constexpr base::Field64 kIdentifierWord{.shift = 0, .width = 32};
inline constexpr base::Field64 kIdentifierTag1{.shift = 40, .width = 8};
inline constexpr base::Field64 kIdentifierTag2{.shift = 48, .width = 8};
inline constexpr base::Field64 kIdentifierPart{.shift = 60, .width = 4};

/// Ends a channel's buffer. While sending is paused the image drops the oldest chunks to make room,
/// so the host starts each read from here and not from where it last stopped.
struct BufferTrailer {
  uint32_t read_position;
  uint32_t dropped_chunks;
};
ASSERT_SIZE(BufferTrailer, 8);

// Chunks. In a checksummed stream the CRC-32 of the header follows it, and so for each entry.

struct ChunkHeader {
  uint8_t tag1;  // the pair says whose records these are
  uint8_t tag2;
  uint16_t count;
  uint16_t reserved;
};
ASSERT_SIZE(ChunkHeader, 6);

/// In the count: identifier records follow in place of entries, and then one CRC over them all.
inline constexpr uint16_t kIdentifierChunk = 0x8000;

/// Ties a pair of tags to the image file that holds their format strings.
struct Identifier {
  uint8_t tag1;
  uint8_t tag2;
  uint8_t uuid[16];
};
ASSERT_SIZE(Identifier, 18);

// Entries: a 56-bit header and the payload.

inline constexpr uint32_t kEntryHeaderSize = 7;
inline constexpr base::Field64 kEntryLevel{.shift = 0, .width = 3};
inline constexpr base::Field64 kEntryTicks{.shift = 3, .width = 44};
inline constexpr base::Field64 kEntryLength{.shift = 47, .width = 9};

// Records: the u32 offset of the format, an ArgumentsHeader, the arguments, and the bytes that
// strings and blocks refer to.

inline constexpr uint32_t kMaxPayload = 507;

/// Format offsets count from here, modulo 2^32.
inline constexpr uint32_t kFormatSectionAddress = 0xFD000000;

struct ArgumentsHeader {
  uint8_t summary;
  uint8_t count;
};
inline constexpr uint8_t kSummaryHasStrings = 0x02;

/// Followed by `size` bytes, unaligned.
struct ArgumentHeader {
  uint8_t descriptor;
  uint8_t size;
};

inline constexpr base::BasicField<uint8_t> kArgumentKind{.shift = 4, .width = 4};
enum class ArgumentKind : uint8_t {
  kScalar = 0,
  kPrecision = 1,  // limits the next string or sizes the next block; not itself sent
  kString = 2,
  kBlock = 3,
};

/// What is sent in place of the pointer to a string or a block.
struct Reference {
  uint16_t offset;  // from the end of the arguments
  uint16_t length;
};
ASSERT_SIZE(Reference, 4);

}  // namespace ulmex::bruvo
