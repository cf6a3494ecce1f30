// The far end of tensa's media-bus endpoint 0: it sets the endpoint, shares buffers with the
// firmware and sends the program server's requests on access point 0 as they are given, the older
// commands and broken ones too, so that tests can try what irisk never sends. NeuralEngineClient
// speaks over it as irisk does.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/host/media_bus/media_bus_peer.h"
#include "sim/host/tensa/tensa_host.h"
#include "tensa/abi/commands.h"
#include "tensa/abi/server.h"

namespace sim {

/// Copies a package into host memory, at a page of its own; its address.
uint64_t PlacePackage(Chip& chip, std::span<const uint8_t> package);
/// LOAD_MEVIK or UNLOAD_MEVIK of the package at `at`; the status.
uint16_t PackageCommand(TensaHost& host, tensa::eCPemvoCmd id, uint64_t at, uint64_t size);

class TensaServerClient {
 public:
  /// Where the firmware rings the client, and the client's interrupt to the firmware.
  static constexpr uint64_t kPeerRegisters = 0xF200'0000;
  static constexpr uint32_t kReadLine = 104;
  static constexpr uint32_t kRingBytes = 0x4000;
  /// Big enough for a version-2 description and its context.
  static constexpr uint32_t kProgramBufferBytes = 0x10000;

  struct Shared {
    uint32_t handle = 0;
    uint32_t address = 0;
    uint32_t size = 0;
  };
  struct Reply {
    tensa::sTensaSubPacket packet;
    std::vector<MediaBusPeer::Buffer> buffers;
  };

  explicit TensaServerClient(TensaHost& host);

  /// IPC_ENDPOINT_SET2 and _UNSET2; their status. An endpoint set without a fault maps the
  /// program buffer afresh.
  uint16_t Open();
  uint16_t Close();
  /// For an endpoint that was set although the firmware answered 1.
  void ShareProgramBuffer();

  /// A buffer of host memory, announced to the firmware while the endpoint is set.
  Shared Share(uint32_t size);
  Shared program_buffer;

  /// Sends a request with the program buffer (and `io` after it) and waits for the reply with its
  /// user id; none when no reply comes within `wait`.
  std::optional<Reply> Request(uint16_t command, uint32_t builtin_id, uint8_t procedure = 0,
                               const std::vector<Shared>& io = {}, Time wait = 50 * kMillisecond,
                               uint32_t stated_size = 0);
  /// Sends a sub-packet of `bytes` bytes with these buffers, without waiting.
  void Send(const tensa::sTensaSubPacket& packet, size_t bytes,
            std::vector<MediaBusPeer::Buffer> buffers);
  /// Sends without waiting; the reply is collected by Await.
  uint32_t Post(uint16_t command, uint32_t builtin_id, uint8_t procedure = 0,
                const std::vector<Shared>& io = {}, uint32_t stated_size = 0);
  std::optional<Reply> Await(uint32_t user_id, Time wait);
  /// Replies not yet collected.
  size_t Pending() const { return peer_.received.size(); }

  tensa::sTensaProgramDescription Description() const;
  tensa::sTensaProgramDescription2 Description2() const;
  tensa::sTensaProgramContext Context(bool second) const;
  void SetContext(bool second, const tensa::sTensaProgramContext& context);
  /// Writes into the program buffer.
  void Store(uint32_t offset, std::span<const uint8_t> bytes);

  MediaBusPeer& peer() { return peer_; }
  TensaHost& host() { return host_; }

 private:
  /// The endpoint record of the link's two rings: the firmware reads the first, writes the second.
  tensa::sCPemvoCmdIpcEndpoint Endpoint() const;

  TensaHost& host_;
  MediaBusPeer peer_;
  uint32_t next_user_ = 0xC1000001;
};

}  // namespace sim
