#include "sim/host/irisk/neural_engine_server.h"

#include <algorithm>
#include <cstring>

#include "irisk/board.h"
#include "sim/host/channels/shared_blocks.h"

namespace sim {
namespace {

using tensa::sTensaSubPacket;

constexpr Time kPumpPeriod = 100 * kMicrosecond;
constexpr uint32_t kHandleBits = 0x00FF'FFFF;
/// The slot memory: the description, then the 136-byte context that irisk keeps.
constexpr uint64_t kContextAt = sizeof(tensa::sTensaProgramDescription2);
constexpr uint32_t kOversizedPayload = sTensaSubPacket::kMaxSize + 1;

enum : uint16_t {
  kDescriptionDone = 4,
  kLoadDone = 5,
  kUnloadDone = 6,
  kProcedureDone = 7,
  kGetDescription = 8,
  kLoad = 9,
  kUnload = 10,
  kCall = 11,
};

}  // namespace

NeuralEngineServer::NeuralEngineServer(IriskHost& host)
    : host_(host),
      peer_(host.board.core.chip(), kRingBytes),
      pump_(host.board.core.chip().clock(), [this] {
        Take();
        SendDue();
        pump_.StartAt(pump_.deadline() + kPumpPeriod);
      }) {
  host.board.core.bus.Map(kPeerRegisters, LinkPeer::kBytes, peer_.link);
  peer_.link.interrupt.Connect(host.board.interrupts.lines[irisk::board::kNeuralEngineInterrupt]);
  // The client acknowledges our doorbell in its interrupt controller's status register, which the
  // doorbells of the other peers share.
  static_assert(irisk::board::kNeuralEngineStatusRegister - irisk::board::kInterruptController ==
                EventController::kPeerDoorbells.offset);
  host.board.interrupts.on_peer_acknowledge = [this](uint32_t bits) {
    if (bits == irisk::board::kNeuralEngineStatusValue) {
      peer_.link.Write(LinkPeer::kAcknowledge.offset, 4, LinkPeer::kValue);
    }
  };
  pump_.Start(kPumpPeriod);
}

NeuralEngineServer::~NeuralEngineServer() { host_.board.interrupts.on_peer_acknowledge = nullptr; }

irisk::sCIspCmdIpcEndpoint NeuralEngineServer::Endpoint() const {
  irisk::sCIspCmdIpcEndpoint record{};
  record.endpoint = 0;
  record.readRing = static_cast<uint32_t>(peer_.link.to_firmware.address());
  record.readLength = peer_.link.to_firmware.bytes();
  record.writeRing = static_cast<uint32_t>(peer_.link.from_firmware.address());
  record.writeLength = peer_.link.from_firmware.bytes();
  // The firmware adds the top bits of the peer window itself.
  record.notifierRegister = (kPeerRegisters + LinkPeer::kDoorbell.offset) & 0x0FFF'FFFF;
  record.notifierValue = LinkPeer::kValue;
  return record;
}

uint64_t NeuralEngineServer::AddressOf(const MediaBusPeer::Buffer& buffer) const {
  const SharedBlocks::Block* block =
      host_.channels.blocks().FindByHandle(buffer.handle & kHandleBits);
  if (block == nullptr || buffer.offset + buffer.size > block->size) {
    Fail("the neural-engine client named buffer {:#x} that it never shared", buffer.handle);
  }
  return block->address + buffer.offset;
}

void NeuralEngineServer::Take() {
  while (!peer_.received.empty()) {
    const MediaBusPeer::BufferMessage request = std::move(peer_.received.front());
    peer_.received.pop_front();
    Answer(request);
  }
}

void NeuralEngineServer::Answer(const MediaBusPeer::BufferMessage& request) {
  sTensaSubPacket packet{};
  std::memcpy(&packet, request.payload.data(), std::min(sizeof packet, request.payload.size()));
  requests.push_back(packet);
  const auto network = networks_.find(packet.builtinProgramId);
  // As tensa does, a request that it cannot serve gets no answer.
  if (silent || request.buffers.empty() || network == networks_.end()) {
    return;
  }
  Memory& memory = host_.board.core.chip().host_memory();
  const uint64_t slot = AddressOf(request.buffers[0]);
  const Time now = host_.board.core.chip().Now();
  Pending answer{now + answer_delay, {request.sap, request.buffers, {}}};
  const auto reply = [&](uint16_t cmd, size_t bytes) {
    packet.cmd = cmd;
    answer.answer.payload.assign(bytes, 0);
    std::memcpy(answer.answer.payload.data(), &packet, std::min(bytes, sizeof packet));
    pending_.push_back(answer);
  };
  switch (packet.cmd) {
    case kGetDescription: {
      tensa::sTensaProgramDescription2 description{};
      description.numProcedures = network->second.procedures;
      for (uint32_t p = 0; p < network->second.procedures; ++p) {
        description.procedures[p].numIoBuffers = 2;
        for (uint32_t kind = 0; kind < 2; ++kind) {
          description.procedures[p].buffers[kind].bufferIndex = kind;
          description.procedures[p].buffers[kind].type = kind;
          description.procedures[p].buffers[kind].size = network->second.io_bytes;
        }
      }
      description.programVersion = network->second.version;
      memory.Store(slot, description);
      reply(kDescriptionDone, sTensaSubPacket::kRequestSize);
      break;
    }
    case kLoad:
    case kUnload: {
      const bool load = packet.cmd == kLoad;
      const tensa::sTensaProgramContext context{load ? packet.builtinProgramId + 1 : ~0u,
                                                load ? packet.builtinProgramId + 101 : ~0u};
      memory.Store(slot + kContextAt, context);
      reply(load ? kLoadDone : kUnloadDone, sTensaSubPacket::kRequestSize);
      break;
    }
    case kCall: {
      if (request.buffers.size() != 3) {
        return;
      }
      const uint64_t bytes = network->second.io_bytes;
      const auto input = memory.Bytes(AddressOf(request.buffers[1]), bytes);
      const auto output = memory.Bytes(AddressOf(request.buffers[2]), bytes);
      std::ranges::transform(input, output.begin(), [](uint8_t byte) {
        return static_cast<uint8_t>(byte ^ kOutputPattern);
      });
      ++calls_run;
      answer.due += kCallTime;
      reply(kProcedureDone, oversized_completions ? kOversizedPayload : sTensaSubPacket::kCallSize);
      if (duplicate_completions) {
        // The copy follows a call's time later, as a peer that ran the call twice would send it.
        answer.due += kCallTime;
        pending_.push_back(answer);
      }
      break;
    }
    default:
      return;
  }
  most_at_once = std::max(most_at_once, static_cast<unsigned>(pending_.size()));
}

void NeuralEngineServer::SendDue() {
  const Time now = host_.board.core.chip().Now();
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
  while (!pending_.empty() && pending_.front().due <= now &&
         peer_.link.TrySend({MediaBusPeer::Encode(pending_.front().answer)})) {
    pending_.erase(pending_.begin());
  }
}

}  // namespace sim
