/*
 * Builds the payload that asks for a flash capture, and turns the strobes' logged currents into
 * light for each sensor row. FrameBegan opens a tally, Light adds each row to the newest one, and
 * SeenAt reads back a tally's mean per row.
 */
#include "sim/cli/irisk/stream_flash.h"

#include <cstring>
#include <iterator>

namespace sim::cli {
namespace {

// Fields of the request, by their place in the message (its 8-byte head and the channel word
// come first).
constexpr size_t kPayloadAt = 0x0C;
constexpr size_t kPreflashToMainDelay = 0x0E;  // u16, ms
constexpr size_t kMainStrobeLevel = 0x1C;      // u16
constexpr size_t kMessageBytes = 48;           // the long form, with its main-flash word
constexpr uint16_t kAutomaticLevel = 0xFFFF;

}  // namespace

StreamFlash::StreamFlash(std::vector<const FlashChip*> strobes, double metres)
    : strobes_(std::move(strobes)), metres_(metres) {}

std::vector<uint8_t> StreamFlash::Request() {
  std::vector<uint8_t> payload(kMessageBytes - kPayloadAt, 0);
  const uint16_t delay = 0;
  // Offsets count from the message's start, so the payload's own are 12 less: the delay lands at
  // 2, the level at 16.
  std::memcpy(payload.data() + kPreflashToMainDelay - kPayloadAt, &delay, sizeof delay);
  std::memcpy(payload.data() + kMainStrobeLevel - kPayloadAt, &kAutomaticLevel,
              sizeof kAutomaticLevel);
  return payload;
}

double StreamFlash::Light(Time from, Time to) {
  double milliamp_seconds = 0;
  for (const FlashChip* strobe : strobes_) {
    milliamp_seconds += strobe->MilliampSeconds(from, to);
  }
  // Rows before the first V-sync still get light but go untallied.
  if (!seen_.empty()) {
    Seen& seen = std::prev(seen_.end())->second;
    seen.milliamp_seconds += milliamp_seconds;
    ++seen.rows;
  }
  return milliamp_seconds / 1000 * kLightPerAmpAtOneMetre / (metres_ * metres_);
}

std::optional<double> StreamFlash::SeenAt(Time start) const {
  if (seen_.empty()) {
    return std::nullopt;
  }
  auto after = seen_.lower_bound(start);
  auto nearest = after;
  // A tie takes the later frame: with V-syncs at 100 and 200, 140 picks 100 and 150 picks 200.
  if (after == seen_.end() ||
      (after != seen_.begin() && start - std::prev(after)->first < after->first - start)) {
    nearest = std::prev(after);
  }
  const Seen& seen = nearest->second;
  return seen.rows == 0 ? 0.0 : seen.milliamp_seconds / seen.rows;
}

}  // namespace sim::cli
