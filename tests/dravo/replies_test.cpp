#include "tests/dravo/dravo_test.h"

namespace sim {
namespace {

using dravo::Grant;
using dravo::Word;
using enum dravo::Type;

constexpr uint8_t kControl = dravo::kControlEndpoint;
constexpr uint8_t kPerf = dravo::kPerfEndpoint;

Word Refusal(Word request, uint8_t code, uint32_t value = 0) {
  return {request.endpoint, request.tag, kError, code, value};
}
Word Acknowledgement(Word request) {
  return {request.endpoint, request.tag, kAcknowledge, 0, base::ToUnderlying(request.type)};
}

uint8_t Half(Grant grant, bool size) { return base::ToUnderlying(grant) + (size ? 1 : 0); }

/// Each word, in the endpoint's state of the moment, and all that it brings back.
TEST_F(Dravo, EveryEndpointAnswersAsItsTableSays) {
  host.Boot();
  Configure(42);
  const Word bad_config = host.ConfigureWord(43, {{4, 8000}, 4096, 1024, 0, 0});
  const Word oversized = host.ConfigureWord(45, {{4, 8000}, 4096, 1024, 4100, 0});
  const Word untagged = host.SubmitWord(42, 0, std::vector<dravo::Segment>{});
  const auto type = [](int value) { return static_cast<dravo::Type>(value); };

  const struct {
    Word word;
    std::vector<Word> answers;
  } kCases[] = {
      // No such endpoint: noted, and not answered.
      {{250, 0, kPing}, {}},
      {{5, 0, kPing}, {}},
      {{124, 0, kPing}, {}},
      {{123, 0, kPing}, {{123, 0, kAcknowledge, 0, 1}}},  // the twelfth audio port's RX
      // Control.
      {{kControl, 7, kPing, 3, 99}, {{kControl, 7, kAcknowledge, 0, 1}}},
      {{kControl, 0, type(2), 0}, {{kControl, 0, kValue, 0, dravo::kProtocolVersion}}},
      {{kControl, 0, type(2), 1}, {Refusal({kControl}, 3)}},
      {{kControl, 0, type(4)}, {Refusal({kControl}, 2)}},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, false), 9}, {Refusal({kControl}, 3)}},
      {{kControl, 0, kGrant, Half(Grant::kDeviceTypes, false), 9}, {Refusal({kControl}, 3)}},
      {{kControl, 0, kGrant, Half(Grant::kStatistics, true), 900}, {Refusal({kControl}, 3)}},
      {{kControl, 0, kGrant, 40, 1}, {Refusal({kControl}, 3)}},
      // Perf.
      {{kPerf, 0, kPing}, {Refusal({kPerf}, 2)}},
      {{kPerf, 0, kGrant, Half(Grant::kStatistics, false), 9}, {Refusal({kPerf}, 3)}},
      {{kPerf, 0, kGrant, Half(Grant::kDescriptorArea, false), 9}, {Refusal({kPerf}, 3)}},
      {{kPerf, 0, kSnapshot}, {Acknowledgement({kPerf, 0, kSnapshot})}},
      // A DMA endpoint not yet configured.
      {{kTx, 9, kPing, 1, 5}, {{kTx, 9, kAcknowledge, 0, 1}}},
      {{kTx, 0, type(2)}, {}},
      {{kTx, 0, type(3), 4, 4}, {}},
      {{kTx, 0, type(0)}, {Refusal({kTx}, 2)}},
      {{kTx, 0, type(4)}, {Refusal({kTx}, 2)}},
      {{kTx, 0, type(11)}, {Refusal({kTx}, 2)}},
      {{kTx, 3, kSubmit, 0, 0}, {Refusal({kTx, 3}, 5, 1)}},
      {{kTx, 0, kQueryPosition}, {Refusal({kTx}, 5, 1)}},
      {{kTx, 0, kPause}, {Refusal({kTx}, 5, 1)}},
      {{kTx, 0, kResume}, {Refusal({kTx}, 5, 1)}},
      {bad_config, {Refusal(bad_config, 3)}},
      {oversized, {Refusal(oversized, 3)}},
      // A configured one.
      {untagged, {Refusal(untagged, 4)}},
      {{42, 0, kQueryPosition}, {{42, 0, kPosition, 0, 0}}},
      {{42, 0, kPause}, {Refusal({42}, 5, 2)}},
      {{42, 0, kResume}, {Refusal({42}, 5, 2)}},
      {{42, 0, kStop}, {Acknowledgement({42, 0, kStop}), {42, 0, kNotification, 0, 0}}},
  };
  for (const auto& [word, answers] : kCases) {
    EXPECT_THAT(Exchange(word), testing::ElementsAreArray(answers)) << testing::PrintToString(word);
  }
}

TEST_F(Dravo, AreasAreGrantedOnceWithinTheirLimits) {
  host.BootBare();
  const struct {
    Word word;
    uint8_t error;
  } kSteps[] = {
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, true), 87'382}, 3},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, true), 87'381}, 0},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, true), 87'381}, 3},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, false), 0}, 0},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, false), 0x3000}, 0},
      {{kControl, 0, kGrant, Half(Grant::kDescriptorArea, false), 0x3000}, 3},
      {{kControl, 0, kGrant, Half(Grant::kResponseArea, true), 65'537}, 3},
      {{kControl, 0, kGrant, Half(Grant::kResponseArea, true), 65'536}, 0},
  };
  for (const auto& [word, error] : kSteps) {
    EXPECT_THAT(Exchange(word),
                testing::ElementsAre(error != 0 ? Refusal(word, error) : Acknowledgement(word)))
        << testing::PrintToString(word);
  }
}

/// A table shorter than its records would be read past its end.
TEST_F(Dravo, ShortTablesAreRefused) {
  host.BootBare();
  const struct {
    Grant grant;
    uint32_t bytes;
  } kTables[] = {
      {Grant::kDeviceMap, sizeof(dravo::DeviceMap)},
      {Grant::kShimBlocks, sizeof(dravo::ShimBlockTable)},
      {Grant::kDeviceTypes, sizeof(dravo::DeviceTypeTable)},
      {Grant::kStatistics, sizeof(dravo::Statistics)},
  };
  for (const auto& [grant, bytes] : kTables) {
    const uint8_t endpoint = grant == Grant::kStatistics ? kPerf : kControl;
    const Word shorter{endpoint, 0, kGrant, Half(grant, true), bytes - 1};
    EXPECT_THAT(Exchange(shorter), testing::ElementsAre(Refusal(shorter, 3)));
  }
  host.GrantAreas();
  host.GrantHardware();
  Configure(kTx);
}

TEST_F(Dravo, ConfigureBeforeTheDescriptorAreaIsRefused) {
  host.BootBare();
  host.GrantFresh(Grant::kResponseArea, 64, sizeof(dravo::ResponseSlot));
  host.GrantHardware();
  const Word configure{kTx, 0, kConfigure, 0, 0};
  EXPECT_THAT(Exchange(configure), testing::ElementsAre(Refusal(configure, 3)));
  const Word submit{kTx, 1, kSubmit, 0, 0};
  EXPECT_THAT(Exchange(submit), testing::ElementsAre(Refusal(submit, 5, 1)));
}

TEST_F(Dravo, TunablesChangeOnlyTheMaskedBits) {
  host.Boot();
  constexpr base::Register32 kHeld{0x100};
  constexpr base::Register32 kChanged{0x104};
  constexpr base::Register32 kSkipped{0x108};
  for (const base::Register32 reg : {kHeld, kChanged, kSkipped}) {
    board.control_block.Set(reg, 0x1234'5635);
  }
  int writes_to_held = 0;
  board.control_block.AfterWrite(kHeld, [&](uint64_t) { ++writes_to_held; });
  const std::array kTunables = {
      dravo::Tunable{kHeld.offset, 4, 0xf0, 0x30},
      dravo::Tunable{kChanged.offset, 4, 0xff00, 0xab00},
      dravo::Tunable{kSkipped.offset, 0, ~0ull, 0},
  };
  host.GrantTable(Grant::kControlBlockTunables, kTunables);
  EXPECT_EQ(writes_to_held, 0);
  EXPECT_EQ(board.control_block.Get(kHeld), 0x1234'5635u);
  EXPECT_EQ(board.control_block.Get(kChanged), 0x1234'ab35u);
  EXPECT_EQ(board.control_block.Get(kSkipped), 0x1234'5635u);
}

/// A TX FIFO keeps some room free below its limit; its trigger then rises by as much.
TEST_F(Dravo, ShimLevelsFollowFromSizeTriggerAndLimit) {
  host.Boot();
  const struct {
    uint8_t endpoint;
    uint32_t trigger;
    uint32_t limit;
    uint32_t programmed;
  } kShims[] = {
      {42, 16, 48, 32},  // headroom 64 - max(48, 20) = 16
      {44, 48, 60, 48},  // headroom min(44, 4) = 4
      {43, 40, 32, 32},  // RX: the lower of the two
  };
  for (const auto& [endpoint, trigger, limit, programmed] : kShims) {
    host.Command(host.ConfigureWord(endpoint, {{4, 8000}, 64, trigger, limit, 0}));
    EXPECT_EQ(board.Shim(endpoint).trigger(), programmed) << "on endpoint " << int{endpoint};
    EXPECT_EQ(board.Shim(endpoint).size(), 64u);
  }
}

TEST_F(Dravo, AWordIsTakenOnlyWhenItsAnswerCanGo) {
  host.Boot();
  std::vector<Word> answers;
  host.OnAnyWord([&](Word word) { answers.push_back(word); });
  board.wrapper.mailbox.StallHost(true);
  constexpr uint8_t kWords = 40;
  for (uint8_t tag = 1; tag <= kWords; ++tag) {
    host.Send(dravo::kMailboxEndpoint, std::bit_cast<uint64_t>(Word{kControl, tag, kPing}));
  }
  chip.RunFor(5 * kMillisecond);
  EXPECT_TRUE(board.wrapper.mailbox.OutboxIsFull());
  EXPECT_TRUE(answers.empty());

  board.wrapper.mailbox.StallHost(false);
  host.RunUntil("every answer", [&] { return answers.size() >= kWords; });
  for (uint8_t tag = 1; tag <= kWords; ++tag) {
    EXPECT_EQ(answers[tag - 1], (Word{kControl, tag, kAcknowledge, 0, 1}));
  }
  host.OnAnyWord(nullptr);
}

}  // namespace
}  // namespace sim
