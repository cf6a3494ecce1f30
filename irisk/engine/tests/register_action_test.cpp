// Register actions: pairs and packet lists, the companion channels' ping-pong flips and the
// stream ids that the deferred lists hand out.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/engine/CISPRegAction.h"
#include "irisk/engine/tests/register_image_fixture.h"

namespace irisk {
namespace {

/// The configurator's stream-id table as it is built: kind 0 takes 4, kind 1 rotates over 10, 11
/// and 12, kinds 2 and 3 take 4 and kind 4 takes 13.
constexpr uint32_t kStreamIds[15] = {0, 0x401, 0,     0, 0x0C0B0A03, 0,     0, 0x401,
                                     0, 0,     0x401, 0, 0,          0xD01, 0};

/// The companion states as the engine server keeps them: one per entry, all 0.
std::vector<_sRegActionPair> FreshStates() {
  std::vector<_sRegActionPair> states(regmap::kCompanionDmaCount);
  for (uint32_t e = 0; e < states.size(); ++e) {
    states[e] = {regmap::kCompanionDmas[e].control, 0};
  }
  return states;
}

TEST(RegisterAction, CompanionEntriesAreFoundByTheirControlRegister) {
  EXPECT_EQ(CISPRegActionWexa::GetCmpnDmaIdx(0x94B50), 0u);
  EXPECT_EQ(CISPRegActionWexa::GetCmpnDmaIdx(0x94204), 7u);
  EXPECT_EQ(CISPRegActionWexa::GetCmpnDmaIdx(0x94B54), CISPRegActionWexa::kNoCmpnDmaIdx);
}

TEST_F(RegisterImage, PingPongFlipsForALeaderAndFollowsForTheGroup) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  CISPRegActionWexa action("Action", nullptr, 16, 0x100000, nullptr, 0, false);
  std::vector<_sRegActionPair> states = FreshStates();
  std::vector<uint32_t> indices(regmap::kCompanionDmaCount);
  uint32_t count = 99;

  // Entry 0 follows itself and uses bit 4; entry 29 uses bit 2 and follows itself too.
  uint32_t seen[2] = {};
  for (uint32_t round = 0; round < 2; ++round) {
    ASSERT_TRUE(action.QueueCmpnAction(0x94B50, 0x7));
    ASSERT_TRUE(action.QueueCmpnAction(regmap::kCompanionDmas[29].control, 0xFF));
    action.TakeCmpnAction(&shadow, states.data(), indices.data(), count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 29u);
    seen[round] = Read(shadow, 0x94B50);
    EXPECT_EQ(seen[round] & ~0x10u, 0x7u);
    EXPECT_EQ(Read(shadow, regmap::kCompanionDmas[29].control),
              round == 0 ? 0xFBu : 0xFFu);  // state 0, then 1
    EXPECT_EQ(action.CmpnActionCount(), 0u);
  }
  EXPECT_NE(seen[0], seen[1]);

  // Entry 7 follows entry 12: after a take, it holds 12's state whatever it had.
  states[7].value = 1;
  states[12].value = 0;
  ASSERT_TRUE(action.QueueCmpnAction(regmap::kCompanionDmas[12].control, 0));
  action.TakeCmpnAction(&shadow, states.data(), indices.data(), count);
  EXPECT_EQ(states[12].value, 1u);
  EXPECT_EQ(states[7].value, 1u);
  EXPECT_EQ(states[8].value, 1u);

  // A register that no state entry names is written with the bit set.
  states[3].offset = 0;
  ASSERT_TRUE(action.QueueCmpnAction(regmap::kCompanionDmas[3].control, 0));
  action.TakeCmpnAction(&shadow, states.data(), indices.data(), count);
  EXPECT_EQ(Read(shadow, regmap::kCompanionDmas[3].control), 0x10u);

  // Nothing queued: nothing listed.
  action.TakeCmpnAction(&shadow, states.data(), indices.data(), count);
  EXPECT_EQ(count, 0u);
}

TEST_F(RegisterImage, StreamIdsRotateInPairsAndOtherKindsTakeTheirFirstId) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  CISPRegActionWexa action("Action", nullptr, 16, 0x100000, nullptr, 0, false);
  const uint32_t reg = regmap::kCompanionDmas[0].registerSet;
  uint8_t rotation = 0;
  const int expected[] = {10, 10, 11, 11, 12, 12, 10};
  for (int id : expected) {
    // Two rotating actions in one call share one id.
    ASSERT_TRUE(action.QueueStreamIdAction(reg, 0xABCD1234, 1));
    ASSERT_TRUE(action.QueueStreamIdAction(reg + 4, 0, 1));
    EXPECT_EQ(action.TakeCmpnConfigAction(&shadow, kStreamIds, rotation), id);
    EXPECT_EQ(Read(shadow, reg), 0xABCD0034u | uint32_t(id) << 8);
    EXPECT_EQ(Read(shadow, reg + 4), uint32_t(id) << 8);
  }
  EXPECT_EQ(rotation, 7);

  const struct {
    uint32_t kind, id;
  } kKinds[] = {{0, 4}, {2, 4}, {3, 4}, {4, 13}, {5, 0}, {255, 0}};
  for (const auto& row : kKinds) {
    ASSERT_TRUE(action.QueueStreamIdAction(reg, 0xFFFFFFFF, row.kind));
    EXPECT_EQ(action.TakeCmpnConfigAction(&shadow, kStreamIds, rotation), -1) << row.kind;
    EXPECT_EQ(Read(shadow, reg), 0xFFFF00FFu | row.id << 8) << row.kind;
  }
  EXPECT_EQ(rotation, 7);

  // A rotating kind without ids takes 0 and leaves the counter.
  uint32_t empty[15] = {};
  ASSERT_TRUE(action.QueueStreamIdAction(reg, 0xFF00, 1));
  EXPECT_EQ(action.TakeCmpnConfigAction(&shadow, empty, rotation), -1);
  EXPECT_EQ(Read(shadow, reg), 0u);
  EXPECT_EQ(rotation, 7);

  // Without a configurator the list is emptied and the registers keep what they had.
  ASSERT_TRUE(action.QueueStreamIdAction(reg, 0x500, 1));
  EXPECT_EQ(action.TakeCmpnConfigAction(&shadow), -1);
  EXPECT_EQ(action.StreamIdActionCount(), 0u);
  EXPECT_EQ(Read(shadow, reg), 0u);
}

TEST(RegisterAction, DeferredListsRefuseMoreThanOneEntryPerCompanionChannel) {
  vrm::CNativeRig rig;
  CISPRegActionWexa action("Action", nullptr, 16, 0, nullptr, 0, false);
  for (uint32_t n = 0; n < CISPRegActionWexa::kDeferredCapacity; ++n) {
    ASSERT_TRUE(action.QueueCmpnAction(regmap::kCompanionDmas[n].control, 1));
    ASSERT_TRUE(action.QueueStreamIdAction(0, 0, 1));
  }
  EXPECT_FALSE(action.QueueCmpnAction(0x94B50, 1));
  EXPECT_FALSE(action.QueueStreamIdAction(0, 0, 1));
  EXPECT_EQ(action.CmpnActionCount(), CISPRegActionWexa::kDeferredCapacity);
}

TEST(RegisterAction, ABlockThatDoesNotFitIsDroppedWhole) {
  vrm::CNativeRig rig;
  CISPRegActionWexa action("Action", nullptr, 5, 0, nullptr, 0, false);
  const _sRegActionPair block[3] = {{0x100, 1}, {0x104, 2}, {0x108, 3}};
  EXPECT_TRUE(action.AddBlock(block, 3));
  EXPECT_FALSE(action.AddBlock(block, 3));
  EXPECT_TRUE(action.AddBlock(block, 2));
  ASSERT_EQ(action.PairCount(), 5u);
  EXPECT_EQ(action.Pairs()[4].offset, 0x104u);
  EXPECT_EQ(action.Pairs()[4].value, 2u);
  action.ClearPairsAndPackets();
  EXPECT_EQ(action.PairCount(), 0u);
}

TEST(RegisterAction, PioActionsCarryEachRunOfRegistersAsAClassicPacket) {
  vrm::CNativeRig rig;
  std::vector<uint32_t> buffer(12);
  CISPRegActionWexa action("Action", nullptr, 0, 0, buffer.data(), 12 * 4, true);
  // Two runs: 0x20000-0x20008, then 0x20010.
  const _sRegActionPair block[4] = {{0x20000, 7}, {0x20004, 8}, {0x20008, 9}, {0x20010, 10}};
  ASSERT_TRUE(action.AddBlock(block, 4));
  EXPECT_EQ(action.PairCount(), 0u);
  ASSERT_EQ(action.PioWordsUsed(), 6u);
  EXPECT_EQ(action.PioPacketCount(), 2u);
  // Header: bit 0 advance, bits 2-17 the offset, bits 18-29 the words less one.
  EXPECT_EQ(buffer[0], 0x20000u | 1 | 2u << 18);
  EXPECT_EQ(buffer[1], 7u);
  EXPECT_EQ(buffer[3], 9u);
  EXPECT_EQ(buffer[4], 0x20010u | 1);
  EXPECT_EQ(buffer[5], 10u);
  // Seven more words do not fit in the six left: nothing is written.
  const _sRegActionPair more[6] = {{0, 1}, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 6}};
  EXPECT_FALSE(action.AddBlock(more, 6));
  EXPECT_EQ(action.PioWordsUsed(), 6u);
  // A table's packets add nothing.
  action.AddPioPacketForATable(buffer.data(), 4, 1, 140);
  EXPECT_EQ(action.PioWordsUsed(), 6u);
}

}  // namespace
}  // namespace irisk
