// tensa's end of the neural-engine link in a native test: the two rings in host memory, formatted
// as tensa formats them, and the client's endpoint set on them. The test reads nothing of what the
// client writes and hands tensa's answers to the client's access-point callback itself.

#pragma once

#include <cstdint>
#include <vector>

#include "base/address.h"
#include "irisk/neural/CTensaClient.h"
#include "platform/mediabus/CIOPRingBuffer.h"

namespace irisk {

class TensaRings {
 public:
  static constexpr uint32_t kRingBytes = 64 * 1024;

  /// The client's endpoint 0 on these rings; the client's answer.
  int Set(CTensaClient& client) {
    return client.IpcEndpointSet(0, base::ToAddress(toClient_.data()), kRingBytes,
                                 base::ToAddress(toTensa_.data()), kRingBytes, 0, 0,
                                 static_cast<uint32_t>(vrm::CIOPRingBuffer::kNoInterrupt), 0, 0);
  }

 private:
  std::vector<uint64_t> toClient_ = std::vector<uint64_t>(kRingBytes / 8);
  std::vector<uint64_t> toTensa_ = std::vector<uint64_t>(kRingBytes / 8);
  vrm::CIOPRingBuffer tensaOut_{
      "TensaOut",
      nullptr,
      {.region = toClient_.data(), .size = kRingBytes, .reader = false, .create = true}};
  vrm::CIOPRingBuffer tensaIn_{
      "TensaIn",
      nullptr,
      {.region = toTensa_.data(), .size = kRingBytes, .reader = true, .create = true}};
};

}  // namespace irisk
