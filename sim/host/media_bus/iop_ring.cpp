/*
 * Moves framed messages through a ring in simulated memory whose state is the read and write
 * offsets in its header. Write puts a message at one offset, Read takes it from the other, and
 * both use Advance to move on. Equal offsets mean an empty ring, so the writer stops short of
 * filling it.
 */
#include "sim/host/media_bus/iop_ring.h"

#include <algorithm>

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using MessageHeader = vrm::sIOPRingMessageHeader;

uint64_t Units(uint64_t length) {
  return base::AlignUp(length + sizeof(MessageHeader), vrm::kIOPRingUnit);
}

}  // namespace

std::span<uint8_t> IopRing::data() {
  return memory_.Bytes(DataAddress(0), bytes_ - sizeof(vrm::sIOPRingHeader));
}

void IopRing::Format(uint16_t format) {
  header() = {.dataSize = static_cast<uint32_t>(data().size()), .version = uint32_t{format} << 16};
}

void IopRing::Advance(uint32_t& offset, uint32_t to) {
  // An offset equal to the data size becomes 0, and a step to a smaller offset counts as a wrap.
  to %= data().size();
  wraps_ += to < offset;
  offset = to;
}

bool IopRing::Write(const Message& message) {
  const uint64_t size = data().size();
  const uint32_t length = message.payload.size();
  const uint32_t write = header().wrptr;
  // What is skipped at the end counts as used, and the ring may never become quite full.
  const uint64_t skipped = write + Units(length) > size ? size - write : 0;
  // With 1024 bytes of data, offsets of 960 for writing and 512 for reading, and 128 bytes to add,
  // used is 448 and skipped 64; the sum of 640 fits, and the message goes to 0.
  const uint64_t used = (write + size - header().rdptr) % size;
  if (used + skipped + Units(length) >= size) {
    return false;
  }
  const MessageHeader words =
      IsOldFormat() ? MessageHeader{.firstUserWord = length}
                    : MessageHeader{message.first_user_word, length, message.second_user_word};
  const uint32_t place = skipped != 0 ? 0 : write;
  // The reader looks here first and turns back to the start only when the length it finds does not
  // fit.
  memory_.Store(DataAddress(write), words);
  memory_.Store(DataAddress(place), words);
  std::ranges::copy(message.payload, data().begin() + place + sizeof words);
  Advance(header().wrptr, place + Units(length));
  return true;
}

std::optional<IopRing::Message> IopRing::Read() {
  uint32_t place = header().rdptr;
  const uint32_t write = header().wrptr;
  if (place == write) {
    return std::nullopt;
  }
  auto words = memory_.Load<MessageHeader>(DataAddress(place));
  if (place + Units(words.length) > data().size()) {
    place = 0;
    words = memory_.Load<MessageHeader>(DataAddress(place));
  }
  const uint64_t end = place + Units(words.length);
  // A message that starts behind the write offset must end by it; one that starts beyond it may
  // run to the end of the data.
  if (write >= data().size() || end > (place <= write ? write : data().size())) {
    Fail("a message of {} bytes at {:#x} runs past what was written", words.length, place);
  }
  const std::span<uint8_t> payload = data().subspan(place + sizeof words, words.length);
  Advance(header().rdptr, end);
  return Message{{payload.begin(), payload.end()}, words.firstUserWord, words.secondUserWord};
}

}  // namespace sim
