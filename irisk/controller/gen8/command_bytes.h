// Reading and writing a channel command's fields by their offsets from the start of the message,
// for the generation-8 layer's handlers.
#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/controller/CCommandTable.h"

namespace irisk::command_bytes {

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}
template <typename T>
void Put(const sCommandCall& call, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + offset, &value, sizeof value);
}
inline uint8_t* MessageBytes(const sCommandCall& call) {
  return reinterpret_cast<uint8_t*>(call.message);
}
inline uint32_t WordOf(const sCommandCall& call) {
  return call.Message<sCIspCmdChHeader>().channel;
}

}  // namespace irisk::command_bytes
