/*
 * Streams the input out of one endpoint and collects it from another, with up to four buffers in
 * flight on each side. Start configures a side and submits its first buffers; from then on each
 * notification drives TakeBack, which checks the buffer, records it if it was received, and
 * submits its tag again. Both sides cut the same number of bytes into segments, but draw from one
 * random generator in turn, so their cuts are independent. Finish only runs the chip until both
 * sides have had everything back.
 */
#include "sim/host/dravo/loopback.h"

#include <algorithm>
#include <numeric>

namespace sim {

using dravo::Segment;

namespace {

/// Fills the memory around the segments.
constexpr uint8_t kGuard = 0x5A;

}  // namespace

DravoLoopback::DravoLoopback(DravoHost& host, std::span<const uint8_t> input,
                             const Options& options)
    : host_(host),
      input_(input),
      options_(options),
      random_(options.seed),
      tx_{options.tx_endpoint, true, host.AllocatePages(kBuffers * kBufferPlace)},
      rx_{options.rx_endpoint, false, host.AllocatePages(kBuffers * kBufferPlace)} {
  output_.reserve(input.size());
  host.board().LoopBack(tx_.endpoint, rx_.endpoint);
  // The receiver goes first, so that its buffers are waiting before any byte is sent.
  Start(rx_);
  Start(tx_);
}

DravoLoopback::~DravoLoopback() {
  for (const Side* side : {&tx_, &rx_}) {
    // The handlers hold pointers into this object, so they must go before it does.
    host_.OnNotification(side->endpoint, nullptr);
    host_.FreePages(side->memory);
  }
}

void DravoLoopback::Start(Side& side) {
  host_.Command(host_.ConfigureWord(
      side.endpoint, DravoHost::StreamConfig(options_.frame_bytes, options_.frames_per_second)));
  host_.OnNotification(side.endpoint, [this, &side](dravo::Word word) { TakeBack(side, word); });
  // Tags start at 1 because tag 0 of an endpoint holds its configuration. For a short input the
  // later calls find nothing left and submit nothing.
  for (uint8_t tag = 1; tag <= kBuffers; ++tag) {
    Submit(side, tag);
  }
}

std::vector<Segment> DravoLoopback::Scatter(uint64_t place, size_t most_bytes) {
  std::vector<Segment> segments;
  // From the top down, so that no segment follows on from the one before.
  for (uint32_t index = kSegments; index-- > 0 && most_bytes > 0;) {
    const uint32_t length = std::min<size_t>(
        options_.scattered ? random_.Between(1, kLongestSegment) : dravo::kGrantPageSize,
        most_bytes);
    // A segment of 6000 bytes gets an offset below 12288 - 6000 = 6288, so it ends within its own
    // place and cannot overlap another.
    const uint64_t offset = options_.scattered ? random_.Below(kSegmentPlace - length) : 0;
    segments.push_back({place + index * kSegmentPlace + offset, length});
    most_bytes -= length;
  }
  return segments;
}

void DravoLoopback::Submit(Side& side, uint8_t tag) {
  if (side.submitted == input_.size()) {
    return;
  }
  const uint64_t place = side.memory + (tag - 1) * kBufferPlace;
  host_.memory().Fill(place, kBufferPlace, kGuard);
  std::vector<Segment>& segments = side.segments[tag - 1];
  segments = Scatter(place, input_.size() - side.submitted);
  for (const Segment& segment : segments) {
    if (side.transmits) {
      host_.memory().CopyIn(segment.address, input_.subspan(side.submitted, segment.length));
    }
    // The receiving side counts as well, so that it asks for exactly as many bytes as are sent.
    side.submitted += segment.length;
  }
  host_.Post(host_.SubmitWord(side.endpoint, tag, segments));
}

void DravoLoopback::TakeBack(Side& side, dravo::Word notification) {
  const uint8_t tag = side.next_tag;
  const std::vector<Segment>& segments = side.segments[tag - 1];
  const uint32_t length = std::transform_reduce(segments.begin(), segments.end(), 0u, std::plus(),
                                                [](const Segment& one) { return one.length; });
  // Buffers must come back whole and in the order they were submitted, which is the order of their
  // tags.
  if (notification.tag != tag || notification.value != length) {
    Fail("dravo's endpoint {} returned {} bytes of buffer {}, not {} of buffer {}", side.endpoint,
         notification.value, notification.tag, length, tag);
  }
  if (!side.transmits) {
    // Must come before Submit, which fills the place with the guard and replaces these segments.
    Record(side.memory + (tag - 1) * kBufferPlace, segments);
  }
  side.returned += length;
  // Goes 1, 2, 3, 4 and back to 1.
  side.next_tag = tag % kBuffers + 1;
  Submit(side, tag);
}

void DravoLoopback::Record(uint64_t place, std::span<const Segment> segments) {
  for (const Segment& segment : segments) {
    const std::span<uint8_t> bytes = host_.memory().Bytes(segment.address, segment.length);
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    // Once the received bytes are overwritten too, the whole place of 0x12000 bytes must be guard,
    // and any other value was written beside a segment.
    std::ranges::fill(bytes, kGuard);
  }
  const std::span<uint8_t> all = host_.memory().Bytes(place, kBufferPlace);
  if (std::ranges::count(all, kGuard) != std::ssize(all)) {
    Fail("dravo's endpoint {} wrote outside its segments", rx_.endpoint);
  }
}

void DravoLoopback::Finish(const std::function<void(size_t)>& progress) {
  const double bytes_per_second = 1.0 * options_.frame_bytes * options_.frames_per_second;
  // A slow stream needs longer for a buffer. At 4 bytes and 48000 frames a second, 73728 bytes add
  // 0.384 seconds to the default timeout.
  const Time patience = Chip::kDefaultTimeout + FromSeconds(kBufferPlace / bytes_per_second);
  // An empty input passes straight through, as nothing was submitted.
  while (tx_.returned < input_.size() || rx_.returned < input_.size()) {
    const size_t before = tx_.returned + rx_.returned;
    host_.RunUntil(
        "the stream's next buffer", [&] { return tx_.returned + rx_.returned != before; },
        patience);
    if (progress) {
      progress(output_.size());
    }
  }
}

}  // namespace sim
