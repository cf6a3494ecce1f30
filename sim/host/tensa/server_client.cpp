#include "sim/host/tensa/server_client.h"

#include <cstring>

#include "ulmex/abi/wrapper_registers.h"

namespace sim {

using namespace tensa;

namespace {

constexpr uint32_t kSap = 0;
constexpr uint32_t kLinesPerWord = 32;

struct PACKED sMevikCommand {
  sCPemvoCmdHeader header;
  sCPemvoBufferDescriptor package;
};

}  // namespace

uint64_t PlacePackage(Chip& chip, std::span<const uint8_t> package) {
  const uint64_t at = chip.host_allocator().Allocate(package.size(), SharedBlocks::kPageBytes);
  std::memcpy(chip.host_memory().Bytes(at, package.size()).data(), package.data(), package.size());
  return at;
}

uint16_t PackageCommand(TensaHost& host, eCPemvoCmd id, uint64_t at, uint64_t size) {
  sMevikCommand record{};
  record.package.buffer = at;
  record.package.size = size;
  return host.Command(id, record).header.status;
}

TensaServerClient::TensaServerClient(TensaHost& host)
    : host_(host), peer_(host.board().core.chip(), kRingBytes) {
  TensaBoard& board = host.board();
  board.core.bus.Map(kPeerRegisters, LinkPeer::kBytes, peer_.link);
  // The client interrupts the firmware through the interrupt controller's software line, which the
  // firmware clears when it has read the ring.
  peer_.link.interrupt.OnChange([this, &board](bool up) {
    if (!up) {
      return;
    }
    const uint32_t word = kReadLine / kLinesPerWord;
    board.wrapper.kic.Write(ulmex::kic::kSoftwareSet.offset + 4 * word, 4,
                            1u << (kReadLine % kLinesPerWord));
    peer_.link.interrupt.Lower();
  });
}

tensa::sCPemvoCmdIpcEndpoint TensaServerClient::Endpoint() const {
  sCPemvoCmdIpcEndpoint record{};
  record.endpoint = 0;
  record.readBuffer = peer_.link.to_firmware.address();
  record.readLength = peer_.link.to_firmware.bytes();
  record.writeBuffer = peer_.link.from_firmware.address();
  record.writeLength = peer_.link.from_firmware.bytes();
  return record;
}

uint16_t TensaServerClient::Open() {
  sCPemvoCmdIpcEndpoint record = Endpoint();
  record.doorbellRegister = (kPeerRegisters + LinkPeer::kDoorbell.offset) & 0x0FFF'FFFF;
  record.doorbellBit = LinkPeer::kValue;
  const uint16_t status = host_.Command(IPC_ENDPOINT_SET2, record, 5 * kSecond).header.status;
  host_.channels.RunUntilQuiet();
  if (status == kStatusDone) {
    ShareProgramBuffer();
  }
  return status;
}

uint16_t TensaServerClient::Close() {
  return host_.Command(IPC_ENDPOINT_UNSET2, Endpoint(), 5 * kSecond).header.status;
}

void TensaServerClient::ShareProgramBuffer() { program_buffer = Share(kProgramBufferBytes); }

TensaServerClient::Shared TensaServerClient::Share(uint32_t size) {
  const SharedBlocks::Block block = host_.channels.blocks().Allocate(size, 0);
  if (peer_.Remap(block.handle, block.size) != vrm::media_bus::Status::kDone) {
    Fail("the firmware refused to map a buffer of {} bytes", size);
  }
  return {block.handle, block.address, block.size};
}

uint32_t TensaServerClient::Post(uint16_t command, uint32_t builtin_id, uint8_t procedure,
                                 const std::vector<Shared>& io, uint32_t stated_size) {
  const bool call =
      command == kSubPacketProcedureCall || command == CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL;
  sTensaSubPacket packet{};
  packet.cmd = command;
  packet.userId = next_user_++;
  packet.size = stated_size != 0
                    ? stated_size
                    : (call ? sTensaSubPacket::kCallSize : sTensaSubPacket::kRequestSize);
  packet.builtinProgramId = builtin_id;
  packet.procedureId = procedure;
  std::vector<MediaBusPeer::Buffer> buffers{{program_buffer.handle, 0, program_buffer.size}};
  for (const Shared& buffer : io) {
    buffers.push_back({buffer.handle, 0, buffer.size});
  }
  Send(packet, call ? sTensaSubPacket::kCallSize : sTensaSubPacket::kRequestSize,
       std::move(buffers));
  return packet.userId;
}

void TensaServerClient::Send(const sTensaSubPacket& packet, size_t bytes,
                             std::vector<MediaBusPeer::Buffer> buffers) {
  MediaBusPeer::BufferMessage message{.sap = kSap, .buffers = std::move(buffers)};
  const auto* first = reinterpret_cast<const uint8_t*>(&packet);
  message.payload.assign(first, first + std::min(bytes, sizeof packet));
  peer_.Send(message);
}

std::optional<TensaServerClient::Reply> TensaServerClient::Await(uint32_t user_id, Time wait) {
  Chip& chip = host_.board().core.chip();
  const Time end = chip.clock().Now() + wait;
  for (;;) {
    for (auto it = peer_.received.begin(); it != peer_.received.end(); ++it) {
      sTensaSubPacket packet{};
      std::memcpy(&packet, it->payload.data(), std::min(sizeof packet, it->payload.size()));
      if (packet.userId == user_id) {
        Reply reply{packet, it->buffers};
        peer_.received.erase(it);
        return reply;
      }
    }
    if (chip.clock().Now() >= end) {
      return std::nullopt;
    }
    chip.RunFor(std::min<Time>(kMillisecond, end - chip.clock().Now()));
  }
}

std::optional<TensaServerClient::Reply> TensaServerClient::Request(
    uint16_t command, uint32_t builtin_id, uint8_t procedure, const std::vector<Shared>& io,
    Time wait, uint32_t stated_size) {
  return Await(Post(command, builtin_id, procedure, io, stated_size), wait);
}

sTensaProgramDescription TensaServerClient::Description() const {
  return host_.channels.memory().Load<sTensaProgramDescription>(program_buffer.address);
}

sTensaProgramDescription2 TensaServerClient::Description2() const {
  return host_.channels.memory().Load<sTensaProgramDescription2>(program_buffer.address);
}

sTensaProgramContext TensaServerClient::Context(bool second) const {
  return host_.channels.memory().Load<sTensaProgramContext>(
      program_buffer.address +
      (second ? sizeof(sTensaProgramDescription2) : sizeof(sTensaProgramDescription)));
}

void TensaServerClient::SetContext(bool second, const sTensaProgramContext& context) {
  host_.channels.memory().Store(
      program_buffer.address +
          (second ? sizeof(sTensaProgramDescription2) : sizeof(sTensaProgramDescription)),
      context);
}

void TensaServerClient::Store(uint32_t offset, std::span<const uint8_t> bytes) {
  std::memcpy(host_.channels.memory().Bytes(program_buffer.address + offset, bytes.size()).data(),
              bytes.data(), bytes.size());
}

}  // namespace sim
