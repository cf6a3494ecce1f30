// irisk and the power manager's processor on one chip: irisk reaches the power manager's peer
// request registers and its doorbells through two windows of its own peer area, where the host
// tells it to leave its ISP clock and bandwidth requests.
#pragma once

#include <cstdint>

#include "enrik/abi/shared_buffer.h"
#include "irisk/abi/global_commands.h"
#include "sim/boards/enrik/enrik_board.h"
#include "sim/boards/irisk/irisk_board.h"
#include "sim/devices/peer_window/peer_window.h"

namespace sim {

class IriskEnrikLink {
 public:
  // Ours: where irisk sees them, inside the window of other processors' registers that its
  // memory map gives.
  static constexpr uint64_t kRequestWindow = 0xFD00'0000;
  static constexpr uint64_t kRequestBytes = 0x4000;
  static constexpr uint64_t kDoorbellWindow = 0xFD01'0000;
  /// The doorbells of the power manager's peer inputs 32 to 63.
  static constexpr uint64_t kDoorbellBytes = 0x1'0000;
  /// irisk sets these bits of every peer address that the host gives it.
  static constexpr uint64_t kPeerBits = 0xF000'0000;

  IriskEnrikLink(IriskBoard& irisk, EnrikBoard& enrik);

  /// What the host tells irisk of a request register that the power manager has published: its
  /// addresses as irisk sees them, without the bits that irisk adds itself, and the doorbell's bit
  /// by number. Fails if the register or its doorbell lies outside the windows.
  irisk::sCIspEnrikControlDescriptor Descriptor(const enrik::abi::RequestRegister& where) const;

  /// Every write that irisk made through each window, by its address on the power manager's side.
  PeerWindow requests;
  PeerWindow doorbells;
};

}  // namespace sim
