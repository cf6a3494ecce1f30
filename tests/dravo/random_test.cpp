#include <optional>
#include <set>

#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using dravo::Segment;
using dravo::Word;
using enum dravo::Type;

/// The stops that a host's word may lead to, since the host is trusted to keep to its areas.
constexpr std::string_view kNamedStops[] = {
    "abort: Attempt to retrieve DMA buffer outside of segment list.",
    "abort: Endpoint Tag ",
    "abort: Attempt to reconfigure Shim ",
    "abort: Fifo allocation overflow ",
};

std::set<uint8_t> DmaEndpoints() {
  std::set<uint8_t> numbers;
  for (uint32_t type = 0; type < dravo::kDeviceTypeCount; ++type) {
    const dravo::DeviceType& kind = dravo::kDeviceTypes[type];
    for (uint32_t channel = 0; channel < dravo::board::kChannels[type].count; ++channel) {
      const uint32_t tx = kind.TxEndpoint(channel);
      if (kind.transmits) {
        numbers.insert(tx);
      }
      if (kind.receives) {
        numbers.insert(tx + 1);
      }
    }
  }
  return numbers;
}

/// A rig with every grant made, and records in the descriptor area that name valid memory.
struct Playground : DravoRig {
  static constexpr uint64_t kMemoryBytes = 256 * 1024;
  static constexpr int kDescriptors = 48;

  explicit Playground(Random& random) {
    host.Boot();
    host.GrantTable(dravo::Grant::kWrapperTunables, std::array{dravo::Tunable{0x40, 0, ~0ull, 0}});
    host.GrantTable(dravo::Grant::kControlBlockTunables,
                    std::array{dravo::Tunable{0x10, 4, 0xff, 0x5a}});
    host.GrantTable(dravo::Grant::kPowerRegisterList, std::array<uint32_t, 3>{0, 0x10, 0x20});
    host.ExpectCrash();
    for (const auto& [tx, rx] : {std::pair{40, 41}, {60, 61}, {140, 141}, {20, 21}}) {
      board.LoopBack(tx, rx);
    }
    const uint64_t memory = host.AllocatePages(kMemoryBytes);
    for (int index = 0; index < kDescriptors; ++index) {
      std::vector<Segment> segments(random.Below(7));
      for (Segment& segment : segments) {
        segment.length = random.Chance(0.1) ? 0 : random.Between(1, 6000);
        segment.address = memory + random.Below(kMemoryBytes - segment.length);
      }
      const uint8_t flags = random.Chance(0.2) ? dravo::kBufferHasNoMemory : 0;
      // Keyed apart from the real endpoints, so that their own units stay free.
      const auto key = static_cast<uint8_t>(200 + index / 32);
      descriptors.push_back(host.SubmitWord(key, 1 + index % 32, segments).value);
      host.memory().At<dravo::BufferDescriptor>(host.UnitAddress(descriptors.back())).flags = flags;
    }
    // Mostly of one FIFO size, as a host keeps a shim's.
    const dravo::ShimConfig kConfigs[] = {
        DravoHost::StreamConfig(4, 48000),       DravoHost::StreamConfig(2, 8000),
        {{1, 44100}, 4096, 100, 4000, 0},        {{8, 16000}, 4096, 4000, 100, 0},
        {{4, 48000}, 4096, 0, 4096, 0},          {{4, 48000}, 4096, 1024, 0, 0},
        DravoHost::StreamConfig(4, 48000, 1024),
    };
    for (uint8_t key = 0; key < std::size(kConfigs); ++key) {
      configs.push_back(host.ConfigureWord(200 + key, kConfigs[key]).value);
    }
  }

  std::vector<uint32_t> descriptors;
  std::vector<uint32_t> configs;
};

Word RandomWord(Random& random, const Playground& rig, const std::set<uint8_t>& dma) {
  constexpr uint8_t kBusy[] = {40, 41, 60, 61, 140, 141, 20, 21, 0, 3};
  Word word = std::bit_cast<Word>(random.Next());
  if (random.Chance(0.5)) {
    word.endpoint = kBusy[random.Below(std::size(kBusy))];
  } else if (random.Chance(0.8)) {
    word.endpoint = *std::next(dma.begin(), random.Below(dma.size()));
  }
  word.type =
      static_cast<dravo::Type>(random.Chance(0.8) ? random.Between(1, 10) : random.Below(20));
  if (random.Chance(0.9)) {
    word.detail &= dravo::kClearOverflow | dravo::kRepeat;
  }
  word.tag = random.Chance(0.995) ? random.Below(33) : random.Between(33, 255);
  if (random.Chance(0.995)) {
    if (word.type == kSubmit) {
      word.value = rig.descriptors[random.Below(rig.descriptors.size())];
    } else if (word.type == kConfigure) {
      word.value = rig.configs[random.Below(rig.configs.size())];
    }
  }
  return word;
}

/// What the tables say of a word whose answer does not hang on the endpoint's state; null where it
/// does.
std::optional<std::vector<Word>> Expected(Word word, bool dma) {
  const auto error = [&](uint8_t code) {
    return std::vector<Word>{{word.endpoint, word.tag, kError, code, 0}};
  };
  const auto acknowledgement =
      std::vector<Word>{{word.endpoint, word.tag, kAcknowledge, 0, base::ToUnderlying(word.type)}};
  const int type = base::ToUnderlying(word.type);
  if (word.endpoint == dravo::kControlEndpoint) {
    switch (type) {
      case 1:
        return acknowledgement;
      case 2:
        return word.detail == 0 ? std::vector<Word>{{word.endpoint, word.tag, kValue, 0,
                                                     dravo::kProtocolVersion}}
                                : error(3);
      case 3:
        return error(3);
      default:
        return error(2);
    }
  }
  if (word.endpoint == dravo::kPerfEndpoint) {
    return type == 15 || type == 16 ? acknowledgement : error(type == 3 ? 3 : 2);
  }
  if (!dma || type == 2 || type == 3) {
    return std::vector<Word>{};
  }
  if (type == 1) {
    return acknowledgement;
  }
  if (type == 0 || type == 4 || type > 10) {
    return error(2);
  }
  return std::nullopt;
}

/// The direct answers, apart from the notifications that any stream may send meanwhile.
void Judge(Word word, const std::vector<Word>& words, bool dma) {
  std::vector<Word> answers;
  for (const Word& each : words) {
    if (each.type == kNotification) {
      ASSERT_TRUE(each.detail == dravo::kBufferFinished || each.detail == dravo::kStopFinished)
          << testing::PrintToString(each);
      ASSERT_EQ(each.detail == dravo::kStopFinished, each.tag == 0);
    } else {
      answers.push_back(each);
    }
  }
  const std::string context = "in answer to " + testing::PrintToString(word);
  if (const auto expected = Expected(word, dma)) {
    ASSERT_THAT(answers, testing::ElementsAreArray(*expected)) << context;
    return;
  }
  ASSERT_EQ(answers.size(), 1u) << context;
  const Word& answer = answers[0];
  ASSERT_EQ(answer.endpoint, word.endpoint) << context;
  ASSERT_EQ(answer.tag, word.tag) << context;
  if (answer.type == kAcknowledge) {
    ASSERT_EQ(answer.value, base::ToUnderlying(word.type)) << context;
  } else if (answer.type == kError) {
    const std::set<uint8_t> kErrors[] = {{3, 5}, {4, 5, 8}, {5}, {}, {5}, {5}};
    ASSERT_TRUE(kErrors[base::ToUnderlying(word.type) - 5].contains(answer.detail)) << context;
    if (answer.detail == 4) {
      ASSERT_EQ(word.tag, 0) << context;
    }
  } else {
    ASSERT_EQ(answer.type, kPosition) << context;
    ASSERT_EQ(word.type, kQueryPosition) << context;
  }
}

TEST(DravoRandomWords, GetTheirAnswersSilenceOrANamedStop) {
  constexpr int kWords = 3000;
  const std::set<uint8_t> dma = DmaEndpoints();
  Random random(11);
  int stops = 0;
  for (int sent = 0; sent < kWords;) {
    Playground rig(random);
    for (; sent < kWords; ++sent) {
      const Word word = RandomWord(random, rig, dma);
      const std::vector<Word> words = rig.Exchange(word);
      if (rig.host.HasCrashed()) {
        const std::string summary = rig.host.WaitForCrash().Summary();
        ASSERT_TRUE(std::ranges::any_of(
            kNamedStops, [&](std::string_view stop) { return summary.starts_with(stop); }))
            << summary << " after " << testing::PrintToString(word);
        ++stops;
        ++sent;
        break;
      }
      Judge(word, words, dma.contains(word.endpoint));
      if (HasFatalFailure()) {
        return;
      }
      if (sent % 16 == 0) {
        rig.chip.RunFor(random.Below(5 * kMillisecond));
      }
    }
    if (!rig.host.HasCrashed()) {
      rig.host.CheckStacks();
    }
  }
  RecordProperty("stops", stops);
}

}  // namespace
}  // namespace sim
