// fwsim dravo fuzz: random words on endpoint 32 for every one of dravo's endpoints, with random
// records behind them in the descriptor area, and between them a stream that must come back whole.
//
// Each message ends at a quiet point, at which dravo's heap holds no more than once it had booted,
// or than after the last configuration, buffer or resumption of a stream that dravo took: a stream
// that starts may attach its interrupts for good, and the records that dravo keeps of them take
// from its heap. The good stream attaches its own once, after the boot. The good stream's buffer,
// which the host lends with its submit, must be back with its notification by the quiet point
// after it.

#include "sim/cli/dravo/fuzz_target/dravo_fuzz.h"

#include <fmt/format.h>

#include <bit>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "sim/cli/ulmex/fuzz_rig.h"
#include "sim/cli/ulmex/kernel_words.h"
#include "sim/cli/ulmex/planted_faults.h"
#include "sim/host/dravo/dravo_host.h"

namespace sim::cli {
namespace {

using dravo::Segment;
using dravo::Type;
using dravo::Word;

/// The stops that a host's word may lead to: the host is trusted to keep within its areas, but not
/// to name a unit inside them, a tag within range, or the FIFO size that a shim already has.
constexpr std::string_view kNamedStops[] = {
    // "an index at or beyond the granted count stops the firmware with "Attempt to retrieve DMA
    // buffer outside of segment list."".
    "abort: Attempt to retrieve DMA buffer outside of segment list.",
    // "A tag above 32 stops the firmware with "Endpoint Tag %d Overflows Response Buffer."".
    "abort: Endpoint Tag ",
    // "If a FIFO is allocated and S differs from its size, stop with "Attempt to reconfigure Shim
    // %s(%d) fifo size"".
    "abort: Attempt to reconfigure Shim ",
    // "Configuring a second shim in a block whose FIFO memory is used up stops the firmware with
    // "Fifo allocation overflow %d:%d"".
    "abort: Fifo allocation overflow ",
    // "S must be a multiple of 4, else stop with "Fifo size request not valid"".
    "abort: Fifo size request not valid",
    // The kernel's own, whose words KernelWords gives.
    KernelWords::kStop,
    KernelWords::kApStop,
    KernelWords::kHostStop,
    KernelWords::kCrashLogFull,
};

/// The good requests' own stream, which no random word names: MCA1's TX endpoint.
constexpr uint8_t kGoodEndpoint = 42;
constexpr uint32_t kGoodBytes = 128;

/// Where the random records go in the descriptor area: above the host driver's own units, which
/// the good stream uses.
constexpr uint32_t kDescriptorUnits = sizeof(dravo::BufferDescriptor) / dravo::kUnitSize;
constexpr uint32_t kConfigUnits = sizeof(dravo::ShimConfig) / dravo::kUnitSize;
constexpr uint32_t kConfigSlots = 64;
constexpr uint32_t kFirstConfigUnit = DravoHost::kAreaUnits / 2;
constexpr uint32_t kFirstFuzzUnit = kFirstConfigUnit + kConfigSlots * kConfigUnits;
/// Most descriptors have up to two segments, and a few up to the most that a host writes: every
/// piece is mapped and unmapped, and the simulator's translation cache pays for each.
constexpr uint32_t kSlotUnits = kDescriptorUnits + 2;
constexpr uint32_t kBigSlotUnits = kDescriptorUnits + DravoHost::kMaxSegments;

constexpr uint64_t kSegmentMemory = 256 * 1024;
constexpr uint32_t kShortSegment = 256;

/// Looped back, so that their RX sides have something to take.
constexpr std::pair<uint8_t, uint8_t> kWires[] = {{40, 41}, {60, 61}, {140, 141}, {20, 21}};

std::vector<uint32_t> DmaEndpoints() {
  std::vector<uint32_t> numbers;
  for (uint32_t type = 0; type < dravo::kDeviceTypeCount; ++type) {
    const dravo::DeviceType& kind = dravo::kDeviceTypes[type];
    for (uint32_t channel = 0; channel < dravo::board::kChannels[type].count; ++channel) {
      const uint32_t tx = kind.TxEndpoint(channel);
      if (kind.transmits && tx != kGoodEndpoint) {
        numbers.push_back(tx);
      }
      if (kind.receives) {
        numbers.push_back(tx + 1);
      }
    }
  }
  return numbers;
}

bool Same(const std::vector<Word>& a, const std::vector<Word>& b) {
  return std::ranges::equal(a, b, [](Word x, Word y) {
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
  });
}

class DravoFuzz final : public fuzz::Target {
 public:
  DravoFuzz(Chip& chip, DravoFuzzOptions options)
      : options_(std::move(options)),
        dma_(DmaEndpoints()),
        rig_(
            chip, [this](DravoBoard& board, DravoHost& host) { SetUp(board, host); }, kNamedStops) {
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    // Now and then a word on one of the kernel's own endpoints. No sleeps: a host stops its
    // streams before one, and random streams run here all the time.
    if (generator.Chance(KernelWords::kShare)) {
      KernelWords::Send(generator, message, host(), /*sleeps=*/false);
      message.refused = rig_.Stopped(message) || message.refused;
      rig_.quiet().Check();
      return;
    }
    const Word word = RandomWord(generator);
    message.Record(fmt::format("endpoint {}", word.endpoint), word);
    if (word.type == Type::kSubmit || word.type == Type::kConfigure) {
      // The record goes after the word, so that a report shows both.
      const size_t at = message.bytes.size();
      const std::span<const uint8_t> record = host().memory().Bytes(
          host().UnitAddress(std::min(word.value, DravoHost::kAreaUnits - kDescriptorUnits)),
          dravo::kUnitSize * kDescriptorUnits);
      message.bytes.insert(message.bytes.begin() + at, record.begin(), record.end());
    }
    // Every word without an answer of its own, every one that dravo acts on after its answer, and
    // every eighth, waits for the barrier: so a stop is put down to the word that caused it.
    const std::optional<std::vector<Word>> expected = Expected(word);
    const bool acts_later = word.type == Type::kConfigure || word.type == Type::kSubmit ||
                            word.type == Type::kStop || word.type == Type::kGrant;
    const bool barrier = (expected && expected->empty()) || (!expected && acts_later);
    const std::vector<Word> answers = Exchange(word, barrier || ++words_ % 8 == 0);
    if (rig_.Stopped(message)) {
      message.refused = true;
      return;
    }
    message.refused = Judge(word, answers);
    const bool streams =
        word.type == Type::kConfigure || word.type == Type::kSubmit || word.type == Type::kResume;
    if (streams && !message.refused) {
      rig_.quiet().Baseline();
    } else {
      rig_.quiet().Check();
    }
  }

  void SendGood(fuzz::Generator& generator, fuzz::Message& message) override {
    // Drawn, so that `--from` sends the same good request again.
    switch (generator.Below(4)) {
      case 0: {
        const Word word{dravo::kControlEndpoint, 0, Type::kGetVersion};
        message.Record("control: version", word);
        Expect(word, {{word.endpoint, 0, Type::kValue, 0, dravo::kProtocolVersion}});
        return;
      }
      case 1: {
        const Word word{dravo::kPerfEndpoint, 0, Type::kSnapshot};
        message.Record("perf: snapshot", word);
        Expect(word, {{word.endpoint, 0, Type::kAcknowledge, 0, base::ToUnderlying(word.type)}});
        return;
      }
      case 2: {
        const Word word{static_cast<uint8_t>(dma_[generator.Below(dma_.size())]), 0, Type::kPing};
        message.Record("dma: ping", word);
        Expect(word, {{word.endpoint, 0, Type::kAcknowledge, 0, 1}});
        return;
      }
      default:
        Stream(generator, message);
        // Buffers still out fail at once; else the first stream's interrupts make the baseline.
        if (std::exchange(good_streamed_, true) || rig_.quiet().out() != 0) {
          rig_.quiet().Check();
        } else {
          rig_.quiet().Baseline();
        }
        return;
    }
  }

  std::span<const std::string_view> StopsByDesign() const override { return rig_.stops(); }

  void Finish() override {
    rig_.quiet().Check();
    rig_.Shutdown();
  }

 private:
  DravoHost& host() { return rig_.host(); }

  void SetUp(DravoBoard& board, DravoHost& host) {
    host.Boot();
    host.GrantTable(dravo::Grant::kWrapperTunables, std::array{dravo::Tunable{0x40, 0, ~0ull, 0}});
    host.GrantTable(dravo::Grant::kControlBlockTunables,
                    std::array{dravo::Tunable{0x10, 4, 0xff, 0x5a}});
    host.GrantTable(dravo::Grant::kPowerRegisterList, std::array<uint32_t, 3>{0, 0x10, 0x20});
    for (const auto& [tx, rx] : kWires) {
      board.LoopBack(tx, rx);
    }
    memory_ = host.AllocatePages(kSegmentMemory);
    good_buffer_ = host.AllocatePages(kGoodBytes);
    host.Command(host.ConfigureWord(kGoodEndpoint, DravoHost::StreamConfig(4, 48000)));
    next_tag_ = 1;
    good_notifications_.clear();
    descriptors_.clear();
    good_streamed_ = false;
    if (!options_.assert_in.empty()) {
      PlantAssertion(host, options_.assert_in, "planted");
    }
    if (!options_.leak_in.empty()) {
      PlantLeak(host, options_.leak_in);
    }
  }

  Word RandomWord(fuzz::Generator& generator) {
    Word word = std::bit_cast<Word>(generator.random().Next());
    if (generator.Chance(0.05)) {
      word.endpoint = generator.Chance(0.5) ? dravo::kControlEndpoint : dravo::kPerfEndpoint;
    } else if (generator.Chance(0.95)) {
      word.endpoint = dma_[generator.Below(dma_.size())];
    } else {
      word.endpoint = static_cast<uint8_t>(generator.Index(dravo::kEndpointCount));
      if (word.endpoint == kGoodEndpoint) {
        ++word.endpoint;
      }
    }
    word.type = static_cast<Type>(generator.Chance(0.9)
                                      ? generator.Pick({1, 2, 3, 5, 6, 7, 8, 9, 10, 15, 16})
                                      : generator.Below(256));
    if (generator.Chance(0.9)) {
      // A repeating buffer goes round until a stop, so it is rarer than chance would make it.
      word.detail &= dravo::kClearOverflow | (generator.Chance(0.05) ? dravo::kRepeat : 0);
    }
    // A tag past the last is a stop, so rarely.
    word.tag = generator.Chance(0.9995) ? generator.Below(dravo::kMaxTag + 1) : generator.Word();
    if (word.type == Type::kGrant) {
      // A grant that would map memory that the host has not set aside is the host's own fault.
      word.value = 0;
    } else if (word.type == Type::kSubmit) {
      word.value = PlaceDescriptor(generator);
    } else if (word.type == Type::kConfigure) {
      word.value = PlaceConfig(generator);
    }
    return word;
  }

  /// Writes the descriptors that random submits name. A host does not rewrite a descriptor that
  /// dravo may still be reading, so each is written once for each boot, with random contents.
  void PlaceDescriptors(fuzz::Generator& generator) {
    descriptors_.clear();
    for (uint32_t unit = kFirstFuzzUnit; unit + kBigSlotUnits <= DravoHost::kAreaUnits;) {
      const bool big = generator.Chance(0.02);
      const uint32_t most = (big ? kBigSlotUnits : kSlotUnits) - kDescriptorUnits;
      const uint32_t count = big ? generator.Length(most) % (most + 1)
                                 : static_cast<uint32_t>(generator.Below(most + 1));
      WriteDescriptor(generator, unit, count, count);
      descriptors_.push_back(unit);
      unit += kDescriptorUnits + count;
    }
    // The last one's segments would run past the end of the area.
    const uint32_t last = DravoHost::kAreaUnits - kDescriptorUnits - 1;
    WriteDescriptor(generator, last, 1, 1 + generator.Below(DravoHost::kMaxSegments));
    descriptors_.push_back(last);
  }

  void WriteDescriptor(fuzz::Generator& generator, uint32_t unit, uint32_t written,
                       uint32_t count) {
    dravo::BufferDescriptor descriptor{};
    descriptor.flags = generator.Chance(0.2) ? dravo::kBufferHasNoMemory : 0;
    descriptor.segment_count = count;
    host().memory().Store(host().UnitAddress(unit), descriptor);
    for (uint32_t index = 0; index < written; ++index) {
      Segment segment{};
      // Mostly short, so that the streams that random words start do not swamp the run.
      segment.length = generator.Chance(0.1)    ? 0
                       : generator.Chance(0.95) ? generator.Below(kShortSegment) + 1
                                                : generator.Length(6000) % 6001;
      segment.address = memory_ + generator.Below(kSegmentMemory - segment.length + 1);
      host().memory().Store(host().UnitAddress(unit + kDescriptorUnits + index), segment);
    }
  }

  uint32_t PlaceDescriptor(fuzz::Generator& generator) {
    if (descriptors_.empty()) {
      PlaceDescriptors(generator);
    }
    if (generator.Chance(0.0005)) {
      return DravoHost::kAreaUnits - kDescriptorUnits + 1 + generator.Below(kDescriptorUnits + 4);
    }
    // The last, which runs off the area, as rarely.
    return descriptors_[generator.Chance(0.0005) ? descriptors_.size() - 1
                                                 : generator.Below(descriptors_.size() - 1)];
  }

  uint32_t PlaceConfig(fuzz::Generator& generator) {
    if (generator.Chance(0.0005)) {
      return DravoHost::kAreaUnits - kConfigUnits + 1 + generator.Below(4);
    }
    // Below the descriptors: dravo copies a configuration as it takes it.
    const uint32_t unit = kFirstConfigUnit + generator.Below(kConfigSlots) * kConfigUnits;
    // Mostly of one FIFO size, as a host keeps a shim's.
    const uint32_t fifo = generator.Chance(0.999) ? 4096 : generator.Length(4096);
    dravo::ShimConfig config = DravoHost::StreamConfig(generator.Pick({1, 2, 4, 8}),
                                                       generator.Pick({8000, 44100, 48000}), fifo);
    // Levels at their edges, now and then: a trigger of a byte or two has the shim interrupt for
    // every word, which would take most of the run.
    if (generator.Chance(0.05)) {
      config.trigger_bytes = generator.Length(fifo);
    }
    if (generator.Chance(0.05)) {
      config.limit_bytes = generator.Length(fifo);
    }
    host().memory().Store(host().UnitAddress(unit), config);
    return unit;
  }

  /// The words that come back for `word`. With a barrier, all of them: those that come before the
  /// answer to a ping sent after it. Without, up to the first that is not a notification, which
  /// halves the words that a run takes; an answer too many then shows at the next barrier.
  std::vector<Word> Exchange(Word word, bool barrier = true) {
    constexpr Word kBarrier{dravo::kControlEndpoint, 0xEE, Type::kPing};
    std::vector<Word> words;
    bool done = false;
    host().OnAnyWord([&](Word reply) {
      if (barrier && reply.endpoint == kBarrier.endpoint && reply.tag == kBarrier.tag &&
          reply.type == Type::kAcknowledge) {
        done = true;
        return;
      }
      const unsigned copies = options_.copies ? options_.copies(std::bit_cast<uint64_t>(reply)) : 1;
      for (unsigned copy = 0; copy < copies; ++copy) {
        if (reply.type == Type::kNotification && reply.endpoint == kGoodEndpoint) {
          good_notifications_.push_back(reply);
        } else {
          words.push_back(reply);
          done = done || (!barrier && reply.type != Type::kNotification);
        }
      }
    });
    host().Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(word));
    if (barrier) {
      host().Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(kBarrier));
    }
    host().RunUntil("dravo's answer", [&] { return done || host().HasCrashed(); });
    host().OnAnyWord(nullptr);
    return words;
  }

  void Expect(Word word, const std::vector<Word>& expected) {
    const std::vector<Word> answers = Answers(Exchange(word));
    if (host().HasCrashed()) {
      Fail("dravo stopped on a good request: {}", host().WaitForCrash().Summary());
    }
    if (!Same(answers, expected)) {
      Fail("dravo answered with {} words in place of {}: the first {:#x}", answers.size(),
           expected.size(), answers.empty() ? 0 : std::bit_cast<uint64_t>(answers[0]));
    }
  }

  /// Without the notifications that any stream may send meanwhile, which must be well formed.
  static std::vector<Word> Answers(const std::vector<Word>& words) {
    std::vector<Word> answers;
    for (const Word& each : words) {
      if (each.type != Type::kNotification) {
        answers.push_back(each);
      } else if ((each.detail != dravo::kBufferFinished && each.detail != dravo::kStopFinished) ||
                 (each.detail == dravo::kStopFinished) != (each.tag == 0)) {
        Fail("dravo sent the notification {:#x}", std::bit_cast<uint64_t>(each));
      }
    }
    return answers;
  }

  /// What the tables give as the answers to a word, apart from those that hang on the endpoint's
  /// state.
  std::optional<std::vector<Word>> Expected(Word word) const {
    const int type = base::ToUnderlying(word.type);
    const bool dma = std::ranges::find(dma_, word.endpoint) != dma_.end();
    const Word acknowledgement{word.endpoint, word.tag, Type::kAcknowledge, 0,
                               static_cast<uint32_t>(type)};
    const auto error = [&](uint8_t code) {
      return Word{word.endpoint, word.tag, Type::kError, code, 0};
    };
    if (word.endpoint == dravo::kControlEndpoint) {
      switch (type) {
        case 1:
          return std::vector{acknowledgement};
        case 2:
          return std::vector{word.detail == 0 ? Word{word.endpoint, word.tag, Type::kValue, 0,
                                                     dravo::kProtocolVersion}
                                              : error(3)};
        default:
          return std::vector{error(type == 3 ? 3 : 2)};
      }
    }
    if (word.endpoint == dravo::kPerfEndpoint) {
      return std::vector{type == 15 || type == 16 ? acknowledgement : error(type == 3 ? 3 : 2)};
    }
    if (!dma || type == 2 || type == 3) {
      return std::vector<Word>{};
    }
    if (type == 1) {
      return std::vector{acknowledgement};
    }
    if (type == 0 || type == 4 || type > 10) {
      return std::vector{error(2)};
    }
    return std::nullopt;
  }

  /// Judges the answers by the tables; where they hang on the endpoint's state, only their kind.
  /// True if the word was refused.
  bool Judge(Word word, const std::vector<Word>& words) {
    const std::vector<Word> answers = Answers(words);
    const int type = base::ToUnderlying(word.type);
    const std::optional<std::vector<Word>> expected = Expected(word);
    if (expected) {
      if (!Same(answers, *expected)) {
        Fail("dravo's answer is not what its tables give: {} words, the first {:#x}",
             answers.size(), answers.empty() ? 0 : std::bit_cast<uint64_t>(answers[0]));
      }
      return answers.empty() || answers[0].type == Type::kError;
    }
    if (answers.size() != 1 || answers[0].endpoint != word.endpoint || answers[0].tag != word.tag) {
      Fail("dravo gave {} answers to one word", answers.size());
    }
    const Word& answer = answers[0];
    if (answer.type == Type::kAcknowledge) {
      if (answer.value != static_cast<uint32_t>(type) || word.type == Type::kQueryPosition) {
        Fail("dravo acknowledged the wrong word");
      }
      return false;
    }
    if (answer.type == Type::kError) {
      const std::set<uint8_t> kErrors[] = {{3, 5}, {4, 5, 8}, {5}, {}, {5}, {5}};
      if (!kErrors[type - 5].contains(answer.detail) || (answer.detail == 4 && word.tag != 0)) {
        Fail("dravo answered with error {}", answer.detail);
      }
      return true;
    }
    if (answer.type != Type::kPosition || word.type != Type::kQueryPosition) {
      Fail("dravo answered with a word of type {}", base::ToUnderlying(answer.type));
    }
    return false;
  }

  /// A buffer through the good endpoint, which must come back with all its bytes in its turn.
  void Stream(fuzz::Generator& generator, fuzz::Message& message) {
    const uint8_t tag = next_tag_;
    next_tag_ = next_tag_ % dravo::kMaxTag + 1;
    const uint32_t bytes = 4 * (1 + generator.Below(kGoodBytes / 4));
    const Segment segments[] = {{good_buffer_, bytes}};
    const Word word = host().SubmitWord(kGoodEndpoint, tag, segments);
    message.Record("stream: submit", word);
    rig_.quiet().Lend(good_buffer_, fmt::format("the good stream's buffer {}", tag));
    Expect(word, {{kGoodEndpoint, tag, Type::kAcknowledge, 0, base::ToUnderlying(Type::kSubmit)}});
    Word done;
    if (good_notifications_.empty()) {
      done = host().WaitForNotification(kGoodEndpoint);
    } else {
      done = good_notifications_.front();
      good_notifications_.erase(good_notifications_.begin());
    }
    if (done.tag != tag || done.detail != dravo::kBufferFinished || done.value != bytes) {
      Fail("the stream's buffer {} of {} bytes came back as {:#x}", tag, bytes,
           std::bit_cast<uint64_t>(done));
    }
    if (options_.keeps == nullptr || !options_.keeps(tag)) {
      rig_.quiet().GiveBack(good_buffer_);
    }
  }

  DravoFuzzOptions options_;
  std::vector<uint32_t> dma_;
  std::vector<uint32_t> descriptors_;  // their units, once written
  uint64_t memory_ = 0;
  uint64_t good_buffer_ = 0;
  uint8_t next_tag_ = 1;
  uint64_t words_ = 0;
  std::vector<Word> good_notifications_;
  /// Whether the good stream has run since the boot.
  bool good_streamed_ = false;
  UlmexFuzzRig<DravoBoard, DravoHost> rig_;
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeDravoFuzz(Chip& chip, DravoFuzzOptions options) {
  return std::make_unique<DravoFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
