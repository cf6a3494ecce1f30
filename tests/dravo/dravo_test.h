// Whole runs of the dravo image, judged from the host's side: the words it answers, the bytes in
// the host's memory, and what the shim model really moved over its wires.
#pragma once

#include <gmock/gmock.h>

#include <bit>
#include <vector>

#include "sim/core/random.h"
#include "sim/host/dravo/dravo_host.h"
#include "sim/host/dravo/loopback.h"

namespace sim {

inline std::vector<uint8_t> RandomBytes(size_t count, uint64_t seed) {
  Random random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(random.Next());
  }
  return bytes;
}

/// One chip with dravo on it, and what the tests do with it.
struct DravoRig {
  using Word = dravo::Word;
  using Type = dravo::Type;

  // 48 kHz, 16-bit stereo.
  static constexpr uint32_t kFrameBytes = 4;
  static constexpr uint32_t kFramesPerSecond = 48000;
  static constexpr uint8_t kTx = 40;  // MCA0, in an internal block
  static constexpr uint8_t kRx = 41;

  static Time Playing(size_t bytes) {
    return FromSeconds(static_cast<double>(bytes) / (kFrameBytes * kFramesPerSecond));
  }

  void Configure(uint8_t endpoint) {
    host.Command(
        host.ConfigureWord(endpoint, DravoHost::StreamConfig(kFrameBytes, kFramesPerSecond)));
  }

  /// Boots, with kTx's wire looped back into kRx and both configured.
  void BootLoopedBack() {
    host.Boot();
    board.LoopBack(kTx, kRx);
    Configure(kTx);
    Configure(kRx);
  }

  /// Host memory of whole pages, holding the bytes.
  uint64_t Place(std::span<const uint8_t> bytes) {
    const uint64_t address = host.AllocatePages(bytes.size());
    host.memory().CopyIn(address, bytes);
    return address;
  }

  /// One segment for each page.
  static std::vector<dravo::Segment> Pages(uint64_t address, size_t bytes) {
    std::vector<dravo::Segment> segments;
    for (size_t offset = 0; offset < bytes; offset += dravo::kGrantPageSize) {
      segments.push_back({address + offset, static_cast<uint32_t>(std::min<size_t>(
                                                dravo::kGrantPageSize, bytes - offset))});
    }
    return segments;
  }

  Word Submit(uint8_t endpoint, uint8_t tag, std::span<const dravo::Segment> segments,
              uint8_t flags = 0) {
    return host.Request(host.SubmitWord(endpoint, tag, segments, flags));
  }

  Word Ask(uint8_t endpoint, Type type) { return host.Request({endpoint, 0, type}); }

  uint64_t Moved(uint8_t endpoint) { return board.Shim(endpoint).bytes_moved; }

  /// What the TX endpoint sends over its wire.
  std::vector<uint8_t>& Capture(uint8_t endpoint) {
    board.Shim(endpoint).on_transmit = [this](std::span<const uint8_t> bytes) {
      wire.insert(wire.end(), bytes.begin(), bytes.end());
    };
    return wire;
  }

  /// Every word that dravo sends in answer to this one, notifications included: all that come
  /// before the answer to a ping sent after it.
  std::vector<Word> Exchange(Word word) {
    constexpr Word kBarrier{dravo::kControlEndpoint, 0xEE, Type::kPing};
    std::vector<Word> words;
    bool barrier_passed = false;
    host.OnAnyWord([&](Word reply) {
      if (reply.endpoint == kBarrier.endpoint && reply.tag == kBarrier.tag &&
          reply.type == Type::kAcknowledge) {
        barrier_passed = true;
      } else if (!barrier_passed) {
        words.push_back(reply);
      }
    });
    host.Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(word));
    host.Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(kBarrier));
    host.RunUntil("the answer to a ping", [&] { return barrier_passed || host.HasCrashed(); });
    host.OnAnyWord(nullptr);
    return words;
  }

  Chip chip;
  DravoBoard board{chip};
  DravoHost host{board};
  std::vector<uint8_t> wire;
};

struct Dravo : testing::Test, DravoRig {
  void TearDown() override {
    if (!host.HasCrashed()) {
      host.CheckStacks();
    }
  }
};

/// A reply that is not an error.
MATCHER_P(Answers, type, "") { return arg.type == type; }
MATCHER_P2(IsError, code, value, "") {
  return arg.type == dravo::Type::kError && arg.detail == static_cast<uint8_t>(code) &&
         arg.value == static_cast<uint32_t>(value);
}

}  // namespace sim

// Found by argument-dependent lookup, for the matchers and their messages.
namespace dravo {

inline bool operator==(const Word& a, const Word& b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

inline void PrintTo(const Word& word, std::ostream* out) {
  *out << "{endpoint " << int{word.endpoint} << ", tag " << int{word.tag} << ", type "
       << int{base::ToUnderlying(word.type)} << ", detail " << int{word.detail} << ", value "
       << word.value << "}";
}

}  // namespace dravo
