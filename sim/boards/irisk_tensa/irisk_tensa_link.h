// irisk and the neural engine's processor on one chip: the two rings of the media bus between
// irisk's neural-engine client and tensa's program server, and a doorbell each way. irisk rings
// tensa through a window of its peer area, which raises tensa's software line 104; tensa rings
// irisk through one of its own, which raises irisk's line 102 until irisk acknowledges it in its
// interrupt controller's status register (0x98C, 64).
#pragma once

#include <cstdint>
#include <functional>

#include "irisk/abi/global_commands.h"
#include "sim/boards/irisk/irisk_board.h"
#include "sim/boards/tensa/tensa_board.h"
#include "tensa/abi/commands.h"

namespace sim {

class IriskTensaLink {
 public:
  // Ours: where each side sees the other's doorbell, without the bits that the firmware adds.
  static constexpr uint64_t kTensaDoorbell = 0xF140'0000;  // in irisk's peer window
  static constexpr uint64_t kIriskDoorbell = 0xF200'0000;  // in tensa's
  static constexpr uint64_t kDoorbellBytes = 8;
  static constexpr uint32_t kRingBytes = 0x4000;
  static constexpr uint32_t kTensaLine = 104;
  static constexpr uint32_t kDoorbellValue = 1;
  /// A second way to acknowledge irisk's line, for a client that names its own register: a write
  /// of kDoorbellValue at this offset of the window in which irisk rings tensa.
  static constexpr uint64_t kAcknowledgeOffset = 4;

  IriskTensaLink(IriskBoard& irisk, TensaBoard& tensa);

  /// IPC_ENDPOINT_SET2's record: tensa reads the first ring and writes the second.
  tensa::sCPemvoCmdIpcEndpoint TensaEndpoint() const;
  /// CISP_CMD_IPC_ENDPOINT_SET's: irisk reads the second and writes the first.
  irisk::sCIspCmdIpcEndpoint IriskEndpoint() const;

  const uint64_t to_tensa;  // the rings in host memory
  const uint64_t to_irisk;
  unsigned rings_of_tensa = 0;
  unsigned rings_of_irisk = 0;
  /// A tensa that hears no doorbell from irisk, and so reads no more of its requests: it stops
  /// answering until this is cleared, then reads what waited in the ring.
  bool tensa_deaf = false;
  /// Called as irisk rings tensa, before tensa hears it: between irisk's requests, when tensa reads
  /// none, what a host changes in tensa's programs takes effect for the request rung.
  std::function<void()> before_tensa_hears;

 private:
  RegisterFile tensa_doorbell_;  // on irisk's bus
  RegisterFile irisk_doorbell_;  // on tensa's bus
};

}  // namespace sim
