// The native tests' window on the neural-engine client's tables: program slots left as tensa's
// answers would leave them, the blocks lent, the calls queued and at tensa, and the slots' memory.

#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "irisk/neural/CTensaClient.h"

namespace irisk {

/// The program slots as tensa's description and load answers leave them.
class TensaClientUsers {
 public:
  /// A program as tensa describes one: a single procedure with an input, an output and scratch
  /// (kinds 0, 1 and 2) of these sizes, at the version that irisk requires.
  static sTensaProgramDescription2 Described(uint32_t program, const uint64_t (&sizes)[3]) {
    sTensaProgramDescription2 description{};
    description.numProcedures = 1;
    description.programVersion = kTensaModelContracts::versions[program];
    sTensaProcedureDesc& procedure = description.procedures[0];
    procedure.numIoBuffers = 3;
    for (uint32_t kind = 0; kind < 3; ++kind) {
      procedure.buffers[kind].type = kind;
      procedure.buffers[kind].size = sizes[kind];
    }
    return description;
  }
  static void Loaded(CTensaClient& client, uint32_t program,
                     const sTensaProgramDescription2& description) {
    client.programs_[program].address->description = description;
    client.programs_[program].flags = 0b101;
  }
  /// The blocks of IPC shared memory that the client has lent out.
  static int Lent(const CTensaClient& client) {
    int n = 0;
    for (const CTensaClient::sSharedBuffer& buffer : client.sharedBuffers_) {
      n += buffer.address != nullptr ? 1 : 0;
    }
    return n;
  }
  /// The parameters of the call that waits first for room at tensa, or null.
  static const sTensaIpcProgramCallParam* FirstQueued(const CTensaClient& client) {
    return client.callsCount_ != 0 ? client.calls_[client.callsHead_].param : nullptr;
  }
  /// The tag of a call of `userId` that is at tensa, or -1.
  static int64_t TagAtTensa(const CTensaClient& client, uint32_t userId) {
    for (const CTensaClient::sAtTensa& place : client.atTensa_) {
      if (place.used && place.answer == kTensaProcedureDone && place.userId == userId) {
        return place.callTag;
      }
    }
    return -1;
  }
  static std::vector<std::pair<void*, size_t>> SlotMemories(const CTensaClient& client) {
    std::vector<std::pair<void*, size_t>> slots;
    for (const auto& item : client.programs_) {
      slots.emplace_back(item.address, item.size);
    }
    return slots;
  }
};

}  // namespace irisk
