// Baseband packets: the CRC's check value, packets laid out byte by byte, and a receiver that
// finds its way back after damage.

#include "lumo/sensors/baseband/packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

// The firmware stops here; no test gets that far.
void ULX_abort(const char*, ...) { std::abort(); }

namespace lumo {
namespace {

using namespace baseband;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

/// A packet as the other side writes it, with its CRC worked out bit by bit from the polynomial.
std::vector<uint8_t> Wire(uint8_t type, uint8_t flags, uint8_t sequence,
                          const std::vector<uint8_t>& payload, uint16_t length = 0) {
  length = length != 0 ? length : static_cast<uint16_t>(payload.size() + 10);
  std::vector<uint8_t> bytes = {
      'O',   'C',     'P', type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
      flags, sequence};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  uint32_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((crc ^ (byte >> bit)) & 1) != 0;
      crc = (crc >> 1) ^ (feedback ? 0xA001 : 0);
    }
  }
  bytes.push_back(static_cast<uint8_t>(crc));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

TEST(BasebandPacket, TheCrcOfTheNineDigitsIsItsCheckValue) {
  EXPECT_EQ(BasebandCrc(Bytes("123456789")), 0x4B37);
}

TEST(BasebandPacket, ABuiltPacketIsLaidOutAsTheLineCarriesIt) {
  UartBasebandPacketWith<256> packet;
  packet.begin(false, kLoopbackAnswer, 1);
  const std::vector<uint8_t> payload = {0, 0, 0, 0, 0xFE, 0xFD};
  ASSERT_EQ(packet.append(payload), KALP_ST_OK);
  ASSERT_EQ(packet.finalise(7), KALP_ST_OK);
  const std::vector<uint8_t> expected = Wire(kLoopbackAnswer, 1, 7, payload);
  EXPECT_EQ(std::vector<uint8_t>(packet.bytes().begin(), packet.bytes().end()), expected);
}

// A packet that would not fit is refused before anything is copied: a long answer, and a command
// with the whole configuration, which its own packet has room for.
TEST(BasebandPacket, APacketThatWouldNotFitIsRefusedWhole) {
  UartBasebandPacketWith<16> small;
  small.begin(false, kLoopbackAnswer, 0);
  EXPECT_EQ(small.append(std::vector<uint8_t>(7)), KALP_ST_TOO_LARGE);
  EXPECT_EQ(small.finalise(0), KALP_ST_TOO_LARGE);
  EXPECT_TRUE(small.bytes().empty());
  small.begin(false, kLoopbackAnswer, 0);
  EXPECT_EQ(small.append(std::vector<uint8_t>(6)), KALP_ST_OK);
  EXPECT_EQ(small.finalise(0), KALP_ST_OK);
  EXPECT_EQ(small.bytes().size(), 16u);

  UartBasebandPacketWith<10 + 1 + kMaxConfiguration> command;
  const std::vector<uint8_t> configuration(kMaxConfiguration, 0x5A);
  ASSERT_EQ(command.compose(0, configuration, {}, 3, nullptr, nullptr), KALP_ST_OK);
  std::vector<uint8_t> body = {0};
  body.insert(body.end(), configuration.begin(), configuration.end());
  const std::vector<uint8_t> expected = Wire(kCommand, 2, 3, body);
  EXPECT_EQ(std::vector<uint8_t>(command.bytes().begin(), command.bytes().end()), expected);
  // Other commands leave the configuration out; one more byte than fits is refused.
  EXPECT_EQ(command.compose(1, configuration, std::vector<uint8_t>(kMaxConfiguration + 1), 4,
                            nullptr, nullptr),
            KALP_ST_TOO_LARGE);
  EXPECT_EQ(command.compose(1, configuration, std::vector<uint8_t>{9}, 4, nullptr, nullptr),
            KALP_ST_OK);
  EXPECT_EQ(command.bytes().size(), 12u);
}

TEST(BasebandPacket, AnAnswerCodeIsZeroOneOrFour) {
  struct Case {
    uint8_t type;
    std::vector<uint8_t> payload;
    uint8_t code;
  };
  const Case cases[] = {{kCommand, {0}, 0},
                        {kCommand, {1, 5}, 1},
                        {kCommand, {2}, 4},
                        {kCommand, {}, 4},
                        {kLoopbackAnswer, {0}, 4}};
  for (const Case& c : cases) {
    UartBasebandPacketWith<64> packet;
    const std::vector<uint8_t> wire = Wire(c.type, 0, 0, c.payload);
    packet.take(wire);
    ASSERT_EQ(packet.receiveStep(), UartBasebandPacket::kComplete);
    EXPECT_EQ(packet.answerCode(), c.code) << int{c.type};
  }
}

TEST(BasebandPacket, BytesArrivingOneByOneMakeThePacketOnlyWhenItIsWhole) {
  UartBasebandPacketWith<64> packet;
  const std::vector<uint8_t> wire = Wire(kWistraData, 0x85, 9, {1, 2, 3});
  for (size_t i = 0; i + 1 < wire.size(); ++i) {
    packet.take({&wire[i], 1});
    ASSERT_EQ(packet.receiveStep(), UartBasebandPacket::kMore) << i;
  }
  packet.take({&wire.back(), 1});
  ASSERT_EQ(packet.receiveStep(), UartBasebandPacket::kComplete);
  EXPECT_EQ(packet.type(), kWistraData);
  EXPECT_EQ(packet.flags(), 1);  // of the flags only the sender's and the command bit
  EXPECT_EQ(packet.sequence(), 9);
  EXPECT_EQ(std::vector<uint8_t>(packet.payload().begin(), packet.payload().end()),
            (std::vector<uint8_t>{1, 2, 3}));
}

// A bad CRC, a length shorter than a packet can be, and one longer than the buffer each make a bad
// packet; consuming it drops its header, and the next packet is found after it.
TEST(BasebandPacket, DamageIsReportedAndTheReceiverResynchronises) {
  std::vector<uint8_t> bad_crc = Wire(kWistraData, 0, 1, {4, 5, 6});
  bad_crc[9] ^= 0xFF;
  const std::vector<uint8_t> damaged[] = {
      bad_crc,
      Wire(kWistraData, 0, 1, {}, 9),
      Wire(kWistraData, 0, 1, {}, 2),
      Wire(kWistraData, 0, 1, {}, 200),
  };
  for (const std::vector<uint8_t>& first : damaged) {
    UartBasebandPacketWith<128> packet;
    std::vector<uint8_t> stream = {0x11, 0x22};
    stream.insert(stream.end(), first.begin(), first.end());
    const std::vector<uint8_t> good = Wire(kLoopbackRequest, 0, 2, {1, 2});
    stream.insert(stream.end(), good.begin(), good.end());
    ASSERT_EQ(packet.take(stream), stream.size());
    EXPECT_EQ(packet.receiveStep(), UartBasebandPacket::kBad) << first.size();
    EXPECT_EQ(packet.type(), 0);
    packet.consume();
    ASSERT_EQ(packet.receiveStep(), UartBasebandPacket::kComplete) << first.size();
    EXPECT_EQ(packet.sequence(), 2);
    packet.consume();
    // The good packet's CRC is left, and passed over by the next search.
    EXPECT_EQ(packet.held(), 2u);
    EXPECT_EQ(packet.receiveStep(), UartBasebandPacket::kMore);
  }
}

TEST(BasebandPacket, AStreamWithoutSyncKeepsOnlyItsLastThreeBytes) {
  UartBasebandPacketWith<64> packet;
  const std::vector<uint8_t> noise = {1, 2, 3, 4, 5, 'O', 'C'};
  packet.take(noise);
  EXPECT_EQ(packet.receiveStep(), UartBasebandPacket::kMore);
  EXPECT_EQ(packet.held(), 3u);
  // The sync split across two arrivals is still found.
  const std::vector<uint8_t> rest = Wire(kTraceEvent, 0, 5, {0});
  packet.take(std::span(rest).subspan(2));
  EXPECT_EQ(packet.receiveStep(), UartBasebandPacket::kComplete);
  EXPECT_EQ(packet.type(), kTraceEvent);
}

}  // namespace
}  // namespace lumo
