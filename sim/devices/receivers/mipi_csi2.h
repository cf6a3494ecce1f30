// The generation-12 ISP's two MIPI CSI-2 receivers, each a D-PHY area (lane count, shutdown and
// reset controls, clear-on-read error status, masks and the D-PHY's test interface) and a
// receiver-controller area (enable, write-1-to-clear interrupt status and error status, interrupt
// enable, data format and frame size). Both receivers raise interrupt 22: the line is up while
// either has an interrupt-status bit that its enable register also has.
//
// The test interface carries writes into the D-PHY's own registers: while test enable (control 1
// bit 16) is high, a falling test clock (control 0 bit 1) latches the data-in byte as a code byte;
// while it is low, a rising test clock writes the data-in byte to the latched code. Code byte 0
// selects the page register, whose data gives bits 8-11 of the codes that follow. A test-clear
// pulse (control 0 bit 0) forgets the D-PHY's registers and the page. Repeating a write with the
// same code and data, as a clock left high and raised again does, is one write.
//
// The PHY state register reads 1 while the PHY runs (shutdown control bit 0 set, D-PHY and
// receiver resets released) and is not dead, and 0 otherwise. The version is ours.
//
// A test stands in for the sensor: it raises interrupt-status and error bits, and D-PHY errors.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

class MipiCsi2 {
 public:
  static constexpr unsigned kReceivers = 2;
  static constexpr uint64_t kDphyAreas = 0x2'2BAF'4000;
  static constexpr uint64_t kDphyStride = 0x400;
  static constexpr uint64_t kControllerAreas = 0x2'2BAF'8000;
  static constexpr uint64_t kControllerStride = 0x2000;
  static constexpr unsigned kInterruptLine = 22;
  static constexpr uint32_t kVersion = 0x0001'0402;  // ours

  /// One D-PHY test write.
  struct TestWrite {
    uint16_t code;
    uint8_t data;
    bool operator==(const TestWrite&) const = default;
  };

  MipiCsi2();

  /// At their addresses on irisk's coprocessor.
  void Map(Bus& bus);

  /// Raises bits of a receiver's interrupt status (bit 0 a frame, for instance), of its error
  /// status, or of its D-PHY's two error words.
  void RaiseInterrupt(unsigned receiver, uint32_t bits);
  void RaiseError(unsigned receiver, uint32_t bits);
  void RaiseDphyErrors(unsigned receiver, uint32_t first, uint32_t second);
  /// A dead D-PHY never reports itself running.
  void KillDphy(unsigned receiver, bool dead = true);

  bool Running(unsigned receiver) const;
  /// The D-PHY's test writes since power-on, in order, and its register of `code`.
  const std::vector<TestWrite>& test_writes(unsigned receiver) const;
  uint8_t TestRegister(unsigned receiver, uint16_t code) const;
  uint32_t Controller(unsigned receiver, base::Register32 reg) const;
  uint32_t Dphy(unsigned receiver, base::Register32 reg) const;

  /// Every register at 0 and the line down.
  void LosePower();

  /// Interrupt 22.
  Signal interrupt;

 private:
  struct Receiver {
    RegisterFile dphy;
    RegisterFile controller;
    bool dead = false;
    bool clock = false;  // the test clock's level
    bool enable = false;
    uint8_t data_in = 0;
    uint16_t code = 0;
    uint8_t page = 0;
    std::map<uint16_t, uint8_t> registers;
    std::vector<TestWrite> writes;
  };

  void Wire(unsigned receiver);
  void TestControlWritten(Receiver& receiver, uint32_t control0);
  void TestWritten(Receiver& receiver, uint8_t data);
  void UpdateLine();

  std::array<Receiver, kReceivers> receivers_;
};

}  // namespace sim
