/*
 * Turns a command into bytes in host memory, posts their address on "IO" and reads the answer back
 * from the same place. Both senders run Message, Post and Await in turn. Post allocates the buffer
 * and Await frees it, so an address from Post must be awaited once and not used afterwards.
 */
#include "sim/host/irisk/irisk_commands.h"

#include <algorithm>
#include <cstring>

namespace sim {

std::vector<uint8_t> IriskCommands::Message(uint16_t id, std::span<const uint8_t> payload,
                                            std::span<const uint8_t> channel) {
  irisk::sCIspCmdHeader header{};
  header.id = static_cast<irisk::eCIspCmdID>(id);
  std::vector<uint8_t> message(sizeof header);
  std::memcpy(message.data(), &header, sizeof header);
  message.insert(message.end(), channel.begin(), channel.end());
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

IriskCommands::Answer IriskCommands::Send(uint16_t id, std::span<const uint8_t> payload,
                                          uint32_t room, Time timeout) {
  const std::vector<uint8_t> message = Message(id, payload, {});
  const uint32_t address = Post(message, room);
  return Await(address, timeout);
}

IriskCommands::Answer IriskCommands::SendChannel(uint16_t id, uint32_t channel,
                                                 std::span<const uint8_t> payload, uint32_t room,
                                                 Time timeout) {
  const std::vector<uint8_t> message =
      Message(id, payload, {reinterpret_cast<const uint8_t*>(&channel), sizeof channel});
  const uint32_t address = Post(message, room);
  return Await(address, timeout);
}

uint32_t IriskCommands::Post(std::span<const uint8_t> message, uint32_t room) {
  const uint32_t size = static_cast<uint32_t>(message.size());
  room = room != 0 ? room : size;
  // The buffer must hold both the message and the answer: 16 bytes sent with a room of 256 take
  // 256. The 1 keeps an empty message with no room from asking for zero bytes.
  const uint32_t address = channels_.chip().host_allocator().Allocate(std::max({size, room, 1u}));
  channels_.memory().CopyIn(address, message);
  channels_.Post("IO", {address, size, room});
  return address;
}

IriskCommands::Answer IriskCommands::Await(uint32_t address, Time timeout) {
  const Slot answer = channels_.Await("IO", address, timeout);
  const std::span<uint8_t> bytes = channels_.memory().Bytes(address, answer.argument1);
  Answer result{.bytes = {bytes.begin(), bytes.end()}};
  // An answer shorter than the head leaves status at its initial 0; the length of bytes tells the
  // two cases apart.
  if (bytes.size() >= sizeof(irisk::sCIspCmdHeader)) {
    std::memcpy(&result.status, bytes.data() + offsetof(irisk::sCIspCmdHeader, status),
                sizeof result.status);
  }
  // Safe only now that the bytes have been copied into the result, since the span points into this
  // buffer.
  channels_.chip().host_allocator().Free(address);
  return result;
}

size_t IriskCommands::StrayAnswers() {
  channels_.RunUntilQuiet();
  return channels_.channel("IO").received.size();
}

}  // namespace sim
