// The host's side of the "IO" channel for the dispatch tests: a message written into shared
// memory, sent, and its answers counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "irisk/abi/global_commands.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "vrm/testing/CHostEnd.h"

namespace irisk::testing {

/// Starts the channels in `channelMask` (bit 0 is channel 0) and checks the answer; their
/// machines set them up after it.
inline void StartChannels(vrm::CHostEnd& io, uint8_t* shared, uint32_t channelMask) {
  sCIspCmdStart start{};
  start.header.id = CISP_CMD_START;
  start.word = channelMask << 4 | 1;
  std::memcpy(shared, &start, sizeof start);
  ASSERT_TRUE(io.Call(shared, sizeof start, sizeof start).has_value());
  ASSERT_EQ(reinterpret_cast<const sCIspCmdHeader*>(shared)->status, kCIspCmdStatusDone);
  vrm::os::TaskDelay(10);
}

/// Sends the message through `shared` and drains its answers: how many came, or -1 when the
/// channel refused it.
inline int SendAndCount(vrm::CHostEnd& io, uint8_t* shared, const sMessage& message,
                        uint32_t length = sMessage::kRoom, uint32_t room = sMessage::kRoom) {
  std::memcpy(shared, message.bytes, sMessage::kRoom);
  if (!io.Send(shared, length, room)) {
    return -1;
  }
  int answers = 0;
  while (io.Receive().has_value()) {
    ++answers;
  }
  return answers;
}

/// The status the controller wrote back into the message's header.
inline uint16_t AnsweredStatus(const uint8_t* shared) {
  return reinterpret_cast<const sCIspCmdHeader*>(shared)->status;
}

}  // namespace irisk::testing
