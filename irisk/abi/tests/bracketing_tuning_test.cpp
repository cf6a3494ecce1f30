#include <gtest/gtest.h>

#include "irisk/abi/tests/bracketing_tuning_message.h"

namespace irisk {
namespace {

// The record is the host's message from byte 0x0C to its end: the count, 21 entries of 52 bytes
// from 0x10 and the pool type at 0x454.
TEST(BracketingTuning, TheRecordIsTheMessageFromItsCountOn) {
  static_assert(sizeof(sCIspBracketingTuningInfo) ==
                sizeof(testing::sBracketingTuningMessage::bytes) -
                    testing::sBracketingTuningMessage::kCount);
  const sCIspBracketingTuningInfo record = testing::sBracketingTuningMessage().Record();
  EXPECT_EQ(record.bracketCount, 3);
  EXPECT_EQ(record.poolType, 9u);
  const sBracketEntry& entry = record.bracket[1];
  EXPECT_EQ(entry.kind, 1);
  EXPECT_EQ(entry.apply, 1);
  EXPECT_EQ(entry.negativeBias, 0u);
  EXPECT_EQ(entry.mbnrMode, 2);
  EXPECT_EQ(entry.rnfStrength, 77);
  EXPECT_EQ(entry.hostMetaValue, 0x12345678u);
  EXPECT_EQ(record.bracket[0].apply, 0);
  EXPECT_EQ(record.bracket[2].rnfStrength, 0);
}

}  // namespace
}  // namespace irisk
