/*
 * Serves the image's log channels: it gives each one a ring buffer, copies out what the image has
 * written, and decodes the chunks into records and identifiers. Words arrive through Handle. A
 * position word leads to ReadUpTo, which straightens the ring's bytes into one run and hands them
 * to ReadChunk, and the word is then echoed as the acknowledgement. The host never stores a read
 * position itself, so the image must advance the one in the trailer.
 */
#include "sim/host/ulmex/bruvo_reader.h"

#include <cstring>
#include <utility>

#include "ulmex/abi/mailbox.h"

namespace sim {

using namespace ulmex::bruvo;

namespace {

// The common reflected CRC-32: it starts from all ones, shifts right, and is inverted at the end.
// No bytes give 0.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  constexpr uint32_t kPolynomial = 0xEDB88320;
  uint32_t crc = UINT32_MAX;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = crc >> 1 ^ (crc % 2 != 0 ? kPolynomial : 0);
    }
  }
  return ~crc;
}

}  // namespace

// The handler holds this reader's address, so the reader must not move, and must live as long as
// words can arrive.
BruvoReader::BruvoReader(UlmexLink& link) : link_(link) {
  link.Attach(ULX_EP_BRUVO, [this](uint64_t word) { Handle(word); });
}

void BruvoReader::RequestIdentifiers(uint32_t channel) {
  link_.Send(ULX_EP_BRUVO, kKind(Kind::kIdentifier) | kChannel(channel));
}

void BruvoReader::HoldReads(bool on) {
  holding_ = on;
  if (on) {
    return;
  }
  // The map is emptied before the words are handled, so a later release cannot replay them.
  for (const auto& [channel, word] : std::exchange(held_, {})) {
    Handle(word);
  }
}

void BruvoReader::Handle(uint64_t word) {
  const uint32_t channel = kChannel.Get(word);
  switch (static_cast<Kind>(kKind.Get(word))) {
    case Kind::kBuffer: {
      const uint64_t size = kBufferSize.Get(word);
      buffers_[channel] = {link_.AllocatePages(size), size};
      link_.Send(ULX_EP_BRUVO, kKind(Kind::kBuffer) | kChannel(channel) |
                                   kBufferPage(buffers_[channel].address >> kBufferPageShift));
      break;
    }
    case Kind::kPosition:
      if (holding_) {
        // A newer position covers the older ones, so one word for each channel is enough.
        held_[channel] = word;
        break;
      }
      ReadUpTo(channel, kPosition.Get(word));
      link_.Send(ULX_EP_BRUVO, word);
      break;
    case Kind::kIdentifier: {
      constexpr size_t kParts = sizeof partial_identifier_.uuid / sizeof(uint32_t);
      const size_t part = kIdentifierPart.Get(word) % kParts;
      partial_identifier_.tag1 = kIdentifierTag1.Get(word);
      partial_identifier_.tag2 = kIdentifierTag2.Get(word);
      base::StoreUnaligned(&partial_identifier_.uuid[part * sizeof(uint32_t)], base::Low32(word));
      // Only the last part stores the identifier, so the parts must come in order, and two
      // identifiers must not be interleaved.
      if (part == kParts - 1) {
        identifiers_.push_back(partial_identifier_);
      }
      break;
    }
    default:
      Fail("{} sent the log message {:#x}", link_.core().name(), word);
  }
}

void BruvoReader::ReadUpTo(uint32_t channel, uint32_t position) {
  const UlmexLink::Buffer buffer = buffers_[channel];
  const std::span<uint8_t> ring =
      link_.memory().Bytes(buffer.address, buffer.size - sizeof(BufferTrailer));
  const auto trailer = link_.memory().Load<BufferTrailer>(buffer.address + ring.size());
  // The loop below ends only when it meets the position exactly, so one outside the ring would
  // never be reached.
  if (position >= ring.size() || trailer.read_position >= ring.size()) {
    Fail("{}'s log has a position outside its buffer", link_.core().name());
  }
  dropped_chunks_ = trailer.dropped_chunks;
  std::vector<uint8_t> bytes;
  // With a ring of 100 bytes, a read position of 98 and a position of 2, this copies bytes 98, 99,
  // 0 and 1. Equal positions mean that nothing is new.
  for (size_t at = trailer.read_position; at != position; at = (at + 1) % ring.size()) {
    bytes.push_back(ring[at]);
  }
  for (ByteReader stream(bytes, "a log chunk"); stream.left() > 0;) {
    ReadChunk(stream);
  }
}

std::span<const uint8_t> BruvoReader::TakeChecked(ByteReader& stream, size_t count) const {
  const std::span<const uint8_t> bytes = stream.Take(count);
  // The checksum follows the bytes it covers, and is taken off the stream only when the image
  // writes one.
  if (checksummed && stream.Read<uint32_t>() != Crc32(bytes)) {
    Fail("{}'s log has a bad checksum", link_.core().name());
  }
  return bytes;
}

void BruvoReader::ReadChunk(ByteReader& stream) {
  const auto header =
      base::LoadUnaligned<ChunkHeader>(TakeChecked(stream, sizeof(ChunkHeader)).data());
  const size_t count = header.count & ~kIdentifierChunk;
  if ((header.count & kIdentifierChunk) != 0) {
    ByteReader list(TakeChecked(stream, count * sizeof(Identifier)), "an identifier chunk");
    while (list.left() > 0) {
      identifiers_.push_back(list.Read<Identifier>());
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t entry = 0;
    // The header is read through a copy of the stream, because its length field is needed first
    // while the checksum covers header and payload together.
    std::memcpy(&entry, ByteReader(stream).Take(kEntryHeaderSize).data(), kEntryHeaderSize);
    const std::span<const uint8_t> payload =
        TakeChecked(stream, kEntryHeaderSize + kEntryLength.Get(entry)).subspan(kEntryHeaderSize);
    records_.push_back({header.tag1, header.tag2, static_cast<uint8_t>(kEntryLevel.Get(entry)),
                        kEntryTicks.Get(entry),
                        FormatBruvoRecord(payload, link_.core().firmware())});
    link_.core().Log(records_.back().text);
  }
}

}  // namespace sim
