// irisk and the always-on processor on one chip, with the pair of rings of the motion link in host
// memory between them and a doorbell each way:
//
// - lumo rings irisk by writing its doorbell page (lumo::board::kTorviDoorbell); the ring latches
//   irisk's line 103 in its interrupt controller, which holds it up until irisk writes 0x80 to the
//   status register of its peer doorbells (0x98C);
// - irisk rings lumo through a page of its peer window, which raises lumo's external line
//   kLumoLine.
//
// Both sides see the device's one motion: every lens module on irisk's board feels the gravity
// that lumo's accelerometer feels, the module's axes being the device's (a lens lying flat faces
// up), updated every millisecond.
#pragma once

#include <cstdint>

#include "lumo/abi/torvi.h"
#include "sim/boards/irisk/irisk_board.h"
#include "sim/boards/lumo/lumo_board.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

class IriskLumoLink {
 public:
  // Ours: where irisk sees lumo's doorbell, without the bits of the peer window that the firmware
  // adds itself; the line that it raises in lumo; the value each side rings with; each ring's room.
  static constexpr uint64_t kLumoDoorbell = 0x0180'0000;
  static constexpr uint64_t kPeerBits = 0xF000'0000;
  static constexpr uint64_t kDoorbellBytes = 8;
  static constexpr uint32_t kLumoLine = 21;
  static constexpr uint32_t kDoorbellValue = 1;
  static constexpr uint32_t kRingBytes = 0x4000;
  /// Where lumo rings irisk within its doorbell page.
  static constexpr uint64_t kIriskDoorbellOffset = 0x10;
  /// How often the lens modules' gravity follows the motion.
  static constexpr Time kGravityPeriod = kMillisecond;

  /// What the host gives irisk of the motion endpoint: its reader ring (lumo writes it) and its
  /// writer ring, and the doorbell, without the bits of the peer window.
  struct IriskEndpoint {
    uint32_t endpoint;
    uint32_t readerAddress;
    uint32_t readerLength;
    uint32_t writerAddress;
    uint32_t writerLength;
    uint32_t doorbellAddress;
    uint32_t doorbellValue;
  };

  IriskLumoLink(IriskBoard& irisk, LumoBoard& lumo);
  IriskLumoLink(const IriskLumoLink&) = delete;
  IriskLumoLink& operator=(const IriskLumoLink&) = delete;

  /// Torvi's shared-memory set-up (its property 211): it writes the first ring and reads the
  /// second.
  lumo::torvi::SharedMemorySetup LumoSetup() const;
  /// irisk's motion endpoint over the same rings.
  IriskEndpoint IriskSetup() const;

  /// Rings irisk as lumo's doorbell does: for a message that a test has put in irisk's ring.
  void RingIrisk();

  const uint64_t to_irisk;  // the rings in host memory
  const uint64_t to_lumo;
  unsigned rings_of_irisk = 0;
  unsigned rings_of_lumo = 0;

 private:
  void FollowGravity();

  IriskBoard& irisk_;
  LumoBoard& lumo_;
  RegisterFile lumo_doorbell_;  // on irisk's bus
  Timer gravity_;
};

}  // namespace sim
