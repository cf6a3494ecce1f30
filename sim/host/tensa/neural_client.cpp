#include "sim/host/tensa/neural_client.h"

#include <cstring>

namespace sim {

using namespace tensa;

namespace {

constexpr uint32_t kSap = 0;

constexpr uint32_t kRequiredVersions[NeuralEngineClient::kSlots] = {
    0x020D0000, 0,          0x020A0000, 0x010A0000, 0x01070002, 0x01020000, 0x01020000,
    0x01010703, 0x01020000, 0x01080700, 0x01030700, 0x01030700, 0x01010703, 0x01040000,
    0x01010500, 0,          0,          0,          0,          0,          0,
    0,          0,          0,          0};

bool IsRequest(uint16_t command) {
  return command <= kSubPacketProcedureCall ||
         (command >= kSubPacketDescription2 && command <= CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL);
}

}  // namespace

uint32_t NeuralEngineClient::RequiredVersion(uint32_t builtin_id) {
  return builtin_id < kSlots ? kRequiredVersions[builtin_id] : 0;
}

NeuralEngineClient::NeuralEngineClient(TensaServerClient& link) : link_(link) {}

uint32_t NeuralEngineClient::RegisterUser() {
  const uint32_t user = next_user_++;
  users_[user];
  return user;
}

NeuralEngineClient::Slot& NeuralEngineClient::SlotOf(uint32_t builtin_id) {
  if (builtin_id >= kSlots) {
    Fail("irisk has no program slot {}", builtin_id);
  }
  Slot& slot = slots_[builtin_id];
  if (slot.memory.size == 0) {
    slot.memory = link_.Share(kSlotBytes);
  }
  return slot;
}

template <typename Ready>
bool NeuralEngineClient::RunUntil(Ready ready, Time wait) {
  Chip& chip = link_.host().board().core.chip();
  const Time end = chip.Now() + wait;
  for (;;) {
    Sort();
    if (ready()) {
      return true;
    }
    if (chip.Now() >= end) {
      return false;
    }
    chip.RunFor(std::min<Time>(kMillisecond, end - chip.Now()));
  }
}

void NeuralEngineClient::Sort() {
  std::deque<MediaBusPeer::BufferMessage>& received = link_.peer().received;
  while (!received.empty()) {
    const MediaBusPeer::BufferMessage message = std::move(received.front());
    received.pop_front();
    sTensaSubPacket packet{};
    std::memcpy(&packet, message.payload.data(), std::min(sizeof packet, message.payload.size()));
    if (message.sap != kSap || IsRequest(packet.cmd)) {
      ++dropped_;
      continue;
    }
    if (packet.cmd == kSubPacketProcedureCallDone) {
      // A completion goes to its user, who finds the work by its tag.
      const auto user = users_.find(packet.userId);
      if (user == users_.end()) {
        ++dropped_;
        continue;
      }
      user->second.push_back(
          {packet.builtinProgramId, packet.callTag, packet.procedureId, message.buffers});
      continue;
    }
    // Program answers go to the slot of their program.
    const auto slot = slots_.find(packet.builtinProgramId);
    if (slot == slots_.end() || slot->second.awaiting != packet.cmd) {
      ++dropped_;
      continue;
    }
    slot->second.awaiting.reset();
    slot->second.answered = true;
  }
}

bool NeuralEngineClient::Ask(uint32_t user, uint32_t builtin_id, uint16_t command,
                             uint16_t answer) {
  Slot& slot = SlotOf(builtin_id);
  sTensaSubPacket packet{};
  packet.cmd = command;
  packet.userId = user;
  packet.size = sTensaSubPacket::kRequestSize;
  packet.builtinProgramId = builtin_id;
  slot.awaiting = answer;
  slot.answered = false;
  link_.Send(packet, sTensaSubPacket::kRequestSize, {{slot.memory.handle, 0, slot.memory.size}});
  if (!RunUntil([&slot] { return slot.answered; }, kGuard)) {
    slot.awaiting.reset();
    ++lost_;
    return false;
  }
  return true;
}

bool NeuralEngineClient::Describe(uint32_t user, uint32_t builtin_id) {
  if (!Ask(user, builtin_id, kSubPacketDescription2, kSubPacketDescriptionReply)) {
    return false;
  }
  Slot& slot = SlotOf(builtin_id);
  slot.description = std::make_unique<sTensaProgramDescription2>(
      link_.host().channels.memory().Load<sTensaProgramDescription2>(slot.memory.address));
  return true;
}

bool NeuralEngineClient::Load(uint32_t user, uint32_t builtin_id) {
  const Slot& slot = SlotOf(builtin_id);
  link_.host().channels.memory().Store(slot.memory.address + sizeof(sTensaProgramDescription2),
                                       sTensaProgramContext{kInvalidId, kInvalidId});
  return Ask(user, builtin_id, kSubPacketLoad2, kSubPacketLoadReply);
}

bool NeuralEngineClient::Unload(uint32_t user, uint32_t builtin_id) {
  return Ask(user, builtin_id, kSubPacketUnload2, kSubPacketUnloadReply);
}

const sTensaProgramDescription2& NeuralEngineClient::Description(uint32_t builtin_id) {
  const Slot& slot = SlotOf(builtin_id);
  if (!slot.description) {
    Fail("program {} has not been described", builtin_id);
  }
  return *slot.description;
}

sTensaProgramContext NeuralEngineClient::Context(uint32_t builtin_id) {
  const Slot& slot = SlotOf(builtin_id);
  return link_.host().channels.memory().Load<sTensaProgramContext>(
      slot.memory.address + sizeof(sTensaProgramDescription2));
}

bool NeuralEngineClient::Call(uint32_t user, uint32_t builtin_id, uint8_t procedure,
                              uint32_t call_tag,
                              std::span<const TensaServerClient::Shared> buffers_by_kind) {
  Slot& slot = SlotOf(builtin_id);
  if (!slot.description || procedure >= slot.description->numProcedures ||
      procedure >= sTensaProgramDescription2::kMaxProcedures) {
    return false;
  }
  const sTensaProcedureDescription& described = slot.description->procedures[procedure];
  if (described.numIoBuffers + 1 > kMaxCallBuffers) {
    return false;
  }
  std::vector<MediaBusPeer::Buffer> buffers{{slot.memory.handle, 0, slot.memory.size}};
  for (uint32_t i = 0; i < described.numIoBuffers; ++i) {
    const sCPemvoBufferDescriptor& io = described.buffers[i];
    if (io.type >= buffers_by_kind.size() || buffers_by_kind[io.type].size < io.size) {
      return false;
    }
    buffers.push_back({buffers_by_kind[io.type].handle, 0, io.size});
  }
  sTensaSubPacket packet{};
  packet.cmd = CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL;
  packet.userId = user;
  packet.size = sTensaSubPacket::kCallSize;
  packet.builtinProgramId = builtin_id;
  packet.callTag = call_tag;
  packet.procedureId = procedure;
  link_.Send(packet, sTensaSubPacket::kCallSize, std::move(buffers));
  return true;
}

std::optional<NeuralEngineClient::Completion> NeuralEngineClient::AwaitCompletion(uint32_t user,
                                                                                  uint32_t call_tag,
                                                                                  Time wait) {
  std::deque<Completion>& completions = users_[user];
  const auto find = [&completions, call_tag] {
    return std::ranges::find(completions, call_tag, &Completion::call_tag);
  };
  if (!RunUntil([&] { return find() != completions.end(); }, wait)) {
    ++lost_;
    return std::nullopt;
  }
  const auto it = find();
  Completion completion = std::move(*it);
  completions.erase(it);
  return completion;
}

}  // namespace sim
