/*
 * Drives dravo through its mailbox: it sends words, writes the records that they name into granted
 * memory, and sorts what comes back into notifications and replies. A reply is matched to its word
 * by order alone, through awaited_, where Post adds a mark and Handle takes one off. Boot checks
 * the protocol version before it grants anything. Configuring and submitting need GrantAreas
 * first, because records are placed from the start of the descriptor area.
 */
#include "sim/host/dravo/dravo_host.h"

#include <bit>
#include <cstring>

namespace sim {

using namespace dravo;

namespace {

// Segments are counted at one unit each behind the descriptor, so that even a buffer of 58 stays
// within its own stretch.
constexpr uint32_t kUnitsPerRecord = sizeof(BufferDescriptor) / kUnitSize + DravoHost::kMaxSegments;

void FailOnError(Word reply) {
  if (reply.type == Type::kError) {
    Fail("dravo's endpoint {} answered with error {} ({})", reply.endpoint, reply.detail,
         reply.value);
  }
}

}  // namespace

DravoHost::DravoHost(DravoBoard& board) : UlmexHost(board), board_(board) {
  Attach(kMailboxEndpoint, [this](uint64_t word) { Handle(std::bit_cast<Word>(word)); });
}

void DravoHost::Boot() {
  BootBare();
  if (const Word version = Command({kControlEndpoint, 0, Type::kGetVersion});
      version.value != kProtocolVersion) {
    Fail("dravo speaks protocol version {}", version.value);
  }
  GrantAreas();
  GrantHardware();
}

void DravoHost::Handle(Word word) {
  // This leaves awaited_ untouched, which suits words sent with Send, as they put no mark there.
  if (any_word_) {
    return any_word_(word);
  }
  if (word.type == Type::kNotification) {
    if (const auto& handler = handlers_[word.endpoint]) {
      handler(word);
    } else {
      notifications_[word.endpoint].push_back(word);
    }
    return;
  }
  if (awaited_.empty()) {
    Fail("dravo sent the reply {:#x} unasked", std::bit_cast<uint64_t>(word));
  }
  // If two posts are still unanswered when Request sends, awaited_ holds false, false, true. The
  // first two replies are only checked for errors, and the third ends the wait.
  if (awaited_.front()) {
    reply_ = word;
  } else {
    FailOnError(word);
  }
  awaited_.pop_front();
}

void DravoHost::Post(Word word) {
  // The mark goes in before the word, so that Handle finds it however soon the reply comes.
  awaited_.push_back(false);
  Send(kMailboxEndpoint, std::bit_cast<uint64_t>(word));
}

Word DravoHost::Request(Word word) {
  // A reply left from an earlier request would end the wait at once.
  reply_.reset();
  Post(word);
  awaited_.back() = true;
  RunUntil("dravo's reply", [this] { return reply_.has_value(); });
  return *reply_;
}

Word DravoHost::Command(Word word) {
  const Word reply = Request(word);
  FailOnError(reply);
  return reply;
}

void DravoHost::GrantAt(dravo::Grant grant, uint64_t address, uint32_t size) {
  const uint8_t endpoint = grant == Grant::kStatistics ? kPerfEndpoint : kControlEndpoint;
  const uint8_t detail = base::ToUnderlying(grant);
  // The address travels as a page number, so it must be the start of a page. The size follows in a
  // second word, whose detail is one higher, and counts whatever unit the grant uses.
  Command({endpoint, 0, Type::kGrant, detail, static_cast<uint32_t>(address / kGrantPageSize)});
  Command({endpoint, 0, Type::kGrant, static_cast<uint8_t>(detail + 1), size});
}

uint64_t DravoHost::GrantFresh(dravo::Grant grant, uint32_t size, uint32_t unit) {
  // Widened before multiplying, so that a large count of units does not wrap at 32 bits.
  const uint64_t address = AllocatePages(uint64_t{size} * unit);
  GrantAt(grant, address, size);
  return address;
}

void DravoHost::GrantCopy(dravo::Grant grant, std::span<const std::byte> contents) {
  const uint64_t address = AllocatePages(contents.size());
  std::memcpy(memory().Bytes(address, contents.size()).data(), contents.data(), contents.size());
  GrantAt(grant, address, contents.size());
}

void DravoHost::GrantAreas(uint32_t response_slots, uint32_t text_log_bytes) {
  // The three sizes count different things: units here, slots for the responses and bytes for the
  // statistics.
  descriptor_area_ = GrantFresh(Grant::kDescriptorArea, kAreaUnits, kUnitSize);
  response_area_ = GrantFresh(Grant::kResponseArea, response_slots, sizeof(ResponseSlot));
  statistics_ = GrantFresh(Grant::kStatistics, sizeof(Statistics));
  if (text_log_bytes != 0) {
    GrantFresh(Grant::kTextLog, text_log_bytes);
  }
}

void DravoHost::GrantHardware(const DeviceTypeTable& channels) {
  using namespace dravo::board;
  GrantTable(Grant::kDeviceMap, DeviceMap{kPowerManager, kShimBlocks[4].registers,
                                          kShimBlocks[3].registers, kControlBlock});
  GrantTable(Grant::kShimBlocks, kShimBlocks);
  GrantTable(Grant::kDeviceTypes, channels);
}

ShimConfig DravoHost::StreamConfig(uint32_t frame_bytes, uint32_t frames_per_second,
                                   uint32_t fifo_bytes) {
  // The default of 4096 gives the words 4096, 2048, 4096 and 0 after the format.
  return {{frame_bytes, frames_per_second}, fifo_bytes, fifo_bytes / 2, fifo_bytes, 0};
}

uint32_t DravoHost::UnitOf(uint8_t endpoint, uint8_t tag) {
  // The first pair gets unit 0, the second kUnitsPerRecord, and each keeps its place from then on.
  // A new record for the same pair overwrites the old one, so a tag is free for reuse only once
  // its buffer is back.
  const uint32_t unit =
      units_.try_emplace({endpoint, tag}, units_.size() * kUnitsPerRecord).first->second;
  if (unit + kUnitsPerRecord > kAreaUnits) {
    Fail("dravo's descriptor area is full");
  }
  return unit;
}

Word DravoHost::ConfigureWord(uint8_t endpoint, const ShimConfig& config) {
  const uint32_t unit = UnitOf(endpoint, 0);
  memory().Store(UnitAddress(unit), config);
  return {endpoint, 0, Type::kConfigure, 0, unit};
}

Word DravoHost::SubmitWord(uint8_t endpoint, uint8_t tag, std::span<const Segment> segments,
                           uint8_t flags) {
  if (segments.size() > kMaxSegments) {
    Fail("a buffer of {} segments is more than this driver takes", segments.size());
  }
  const uint32_t unit = UnitOf(endpoint, tag);
  BufferDescriptor descriptor{};
  descriptor.segment_count = segments.size();
  memory().Store(UnitAddress(unit), descriptor);
  std::ranges::copy(
      segments,
      memory().Array<Segment>(UnitAddress(unit) + sizeof descriptor, segments.size()).begin());
  return {endpoint, tag, Type::kSubmit, flags, unit};
}

void DravoHost::OnNotification(uint8_t endpoint, std::function<void(Word)> handler) {
  handlers_[endpoint] = std::move(handler);
}

Word DravoHost::WaitForNotification(uint8_t endpoint, Time timeout) {
  // The reference outlasts the wait, since a map does not move its elements when other endpoints
  // get queues. While the endpoint has a handler, nothing is added here.
  std::deque<Word>& words = notifications_[endpoint];
  RunUntil(
      fmt::format("a notification from dravo's endpoint {}", endpoint),
      [&] { return !words.empty(); }, timeout);
  const Word word = words.front();
  words.pop_front();
  return word;
}

ResponseSlot DravoHost::Response(uint8_t endpoint, uint8_t tag) {
  return memory().Load<ResponseSlot>(response_area_ +
                                     ResponseSlotIndex(endpoint, tag) * sizeof(ResponseSlot));
}

Statistics DravoHost::TakeStatistics() {
  // Command returns only after the reply, so the statistics are read once dravo has answered the
  // snapshot.
  Command({kPerfEndpoint, 0, Type::kSnapshot});
  return memory().Load<Statistics>(statistics_);
}

}  // namespace sim
