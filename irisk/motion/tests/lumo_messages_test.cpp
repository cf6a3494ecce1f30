// Ring messages split as the always-on processor frames them, and the ones that must count as bad.
#include "irisk/motion/lumo_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/motion/lumo_motion_sample.h"

namespace irisk {
namespace {

std::vector<uint8_t> Packet(uint8_t sequence) {
  std::vector<uint8_t> p(kMirskPacketBytes, 0);
  p[kMirskTypeOffset] = kLumoMotionSample;
  p[kMirskSequenceOffset] = sequence;
  p[kMirskBodyOffset] = 1;       // the sample's tag
  p[kMirskBodyOffset + 1] = 94;  // its length
  const uint16_t crc = Crc16Modbus(p.data(), p.size() - 2);
  p[p.size() - 2] = static_cast<uint8_t>(crc);
  p[p.size() - 1] = static_cast<uint8_t>(crc >> 8);
  return p;
}

TEST(LumoMessages, FormatSixPacketsCarryTheirCrc) {
  std::vector<uint8_t> p = Packet(17);
  sLumoMessage m{};
  ASSERT_TRUE(LumoMessageSplit(p.data(), p.size(), kLumoRingFormatPacket, &m));
  EXPECT_EQ(m.type, kLumoMotionSample);
  EXPECT_EQ(m.sequence, 17);
  EXPECT_EQ(m.bodyLength, 94u);
  EXPECT_EQ(m.body[1], 94);
  p[20] ^= 0x40;  // one bit flipped on the way
  EXPECT_FALSE(LumoMessageSplit(p.data(), p.size(), kLumoRingFormatPacket, &m));
  EXPECT_FALSE(LumoMessageSplit(p.data(), 1, kLumoRingFormatPacket, &m));
  EXPECT_FALSE(LumoMessageSplit(p.data(), 9, kLumoRingFormatPacket, &m));
}

TEST(LumoMessages, FormatSevenBodiesAreWhatTheMessageHolds) {
  std::vector<uint8_t> message(sizeof(sLumoMsgHeader) + 94, 0);
  sLumoMsgHeader header{};
  header.version = 2;
  header.payloadLength = 94;
  header.msgType = kLumoMotionSample;
  header.sequence = 0xBEEF;
  std::memcpy(message.data(), &header, sizeof header);
  sLumoMessage m{};
  ASSERT_TRUE(LumoMessageSplit(message.data(), message.size(), kLumoRingFormat, &m));
  EXPECT_EQ(m.type, kLumoMotionSample);
  EXPECT_EQ(m.sequence, 0xBEEF);
  EXPECT_EQ(m.body, message.data() + 40);
  EXPECT_EQ(m.bodyLength, 94u);
  // A header that claims more than the ring delivered gives only what arrived.
  header.payloadLength = 5000;
  std::memcpy(message.data(), &header, sizeof header);
  ASSERT_TRUE(LumoMessageSplit(message.data(), 60, kLumoRingFormat, &m));
  EXPECT_EQ(m.bodyLength, 20u);
  EXPECT_FALSE(LumoMessageSplit(message.data(), 39, kLumoRingFormat, &m));
}

// The host paired ISP time code 12,000,000 (2 s at 6 MHz) with the always-on processor's 5 s. A
// sample stamped 3 ms after that moment and taken 5 ms after it waited 2 ms; one stamped before
// the pairing lies before it on the ISP's clock too.
TEST(LumoClockRelation, ASampleTakenAfterItsStampWaitedTheDifference) {
  const sLumoClockRelation r =
      LumoClockRelate(12'000'000, 5'000'000, 6'000'000, 5'003'000, 12'030'000);
  EXPECT_DOUBLE_EQ(r.pairedIspMs, 2000.0);
  EXPECT_DOUBLE_EQ(r.pairedLumoMs, 5000.0);
  EXPECT_DOUBLE_EQ(r.sampleLumoS, 5.003);
  EXPECT_NEAR(r.sampleIspS, 2.003, 1e-12);
  EXPECT_NEAR(r.nowS, 2.005, 1e-12);
  EXPECT_NEAR(r.delayMs, 2.0, 1e-9);
  EXPECT_NEAR(LumoClockRelate(12'000'000, 5'000'000, 6'000'000, 4'990'000, 0).sampleIspS, 1.99,
              1e-12);
  // Without the ISP's frequency its times are unknown, and read 0.
  EXPECT_EQ(LumoClockRelate(12'000'000, 5'000'000, 0, 5'003'000, 12'030'000).nowS, 0.0);
}

}  // namespace
}  // namespace irisk
