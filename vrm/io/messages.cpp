// Building pipe messages and command records.

#include <algorithm>

#include "vrm/io/sCIOObjectCmd.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace vrm {
namespace {

template <size_t kRoom>
void Fill(uint8_t (&room)[kRoom], const void* bytes, size_t length) {
  VRM_ASSERT(length <= kRoom);
  std::copy_n(static_cast<const uint8_t*>(bytes), length, room);
}

}  // namespace

vrmMsg vrmMsg::Data(const void* payload, size_t length, uint64_t sequence) {
  vrmMsg message{sMsgHeader::Make(eMsgKind::kData, sequence, length)};
  Fill(message.data, payload, length);
  return message;
}

vrmMsg vrmMsg::Buffers(std::span<CBuffer* const> list, const void* payload, size_t length,
                       uint64_t sequence) {
  VRM_ASSERT(list.size() <= kMaxBuffers);
  vrmMsg message{.header = sMsgHeader::Make(eMsgKind::kBuffers, sequence,
                                            offsetof(sBuffers, payload) + length),
                 .buffers = {.count = list.size()}};
  std::ranges::copy(list, message.buffers.list);
  Fill(message.buffers.payload, payload, length);
  return message;
}

vrmMsg vrmMsg::Command(int32_t type, const void* arguments, size_t length, uint64_t sequence) {
  vrmMsg message{.header = sMsgHeader::Make(eMsgKind::kCommand, sequence, sizeof(type) + length),
                 .command = {.type = type}};
  Fill(message.command.arguments, arguments, length);
  return message;
}

vrmMsg vrmMsg::Trigger(uint64_t sequence) {
  const sTrigger trigger;
  return Data(&trigger, sizeof(trigger), sequence);
}

std::span<CBuffer* const> vrmMsg::BufferList() const {
  if (header.Kind() != eMsgKind::kBuffers) {
    return {};
  }
  VRM_ASSERT(buffers.count <= kMaxBuffers);
  return {buffers.list, buffers.count};
}

sCIOObjectCmd sCIOObjectCmd::Make(int32_t type, const void* arguments, size_t length,
                                  uint64_t sequence) {
  sCIOObjectCmd command{
      .header = sMsgHeader::Make(eMsgKind::kCommand, sequence, sizeof(type) + length),
      .type = type};
  Fill(command.arguments, arguments, length);
  return command;
}

}  // namespace vrm
