// tensa's program server as irisk's neural-engine client meets it, played by the host on the far
// end of the client's media-bus endpoint, with faults to inject. It answers between the
// firmware's instructions, so it serves while a host command waits for the firmware.
//
// The networks are stand-ins of our own: procedure 0 of each takes an input (kind 0) and fills an
// output (kind 1) of the same size with input XOR kOutputPattern.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/media_bus/media_bus_peer.h"
#include "tensa/abi/server.h"

namespace sim {

class NeuralEngineServer {
 public:
  /// Where the client rings this side (ours), its ring size, and irisk's line for our doorbell.
  static constexpr uint64_t kPeerRegisters = 0xF140'0000;
  static constexpr uint32_t kRingBytes = 0x4000;
  static constexpr uint8_t kOutputPattern = 0xA5;
  /// How long the engine takes over a call.
  static constexpr Time kCallTime = 2 * kMillisecond;

  struct Network {
    uint32_t version;
    uint64_t io_bytes;  // of the input and of the output
    uint32_t procedures = 1;
  };

  /// Wires itself to irisk's board: our registers in its peer window, our doorbell to its line
  /// 102, acknowledged through its interrupt controller's status register.
  explicit NeuralEngineServer(IriskHost& host);
  ~NeuralEngineServer();
  NeuralEngineServer(const NeuralEngineServer&) = delete;
  NeuralEngineServer& operator=(const NeuralEngineServer&) = delete;

  /// The payload of CISP_CMD_IPC_ENDPOINT_SET and _UNSET for these rings.
  irisk::sCIspCmdIpcEndpoint Endpoint() const;

  void Serve(uint32_t builtin_id, const Network& network) { networks_[builtin_id] = network; }

  // Faults.
  /// Requests are taken and never answered.
  bool silent = false;
  /// Each completion goes out twice.
  bool duplicate_completions = false;
  /// Completions carry a payload of 69 bytes, one more than tensa sends.
  bool oversized_completions = false;
  /// Answers that go out this much later.
  Time answer_delay = 0;

  // What it saw.
  std::vector<tensa::sTensaSubPacket> requests;
  /// The most requests that were at this side unanswered at once.
  unsigned most_at_once = 0;
  unsigned calls_run = 0;

  MediaBusPeer& peer() { return peer_; }
  /// The host address of a buffer that the firmware named.
  uint64_t AddressOf(const MediaBusPeer::Buffer& buffer) const;

 private:
  struct Pending {
    Time due;
    MediaBusPeer::BufferMessage answer;
  };

  void Take();
  void Answer(const MediaBusPeer::BufferMessage& request);
  void SendDue();

  IriskHost& host_;
  MediaBusPeer peer_;
  std::map<uint32_t, Network> networks_;
  std::vector<Pending> pending_;
  Timer pump_;
};

}  // namespace sim
