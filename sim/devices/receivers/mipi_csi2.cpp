/*
 * Models each receiver as two register files, D-PHY and controller, kept as plain storage except
 * for the registers that Wire gives handlers. Writes to the two test-control words act as signal
 * levels: TestControlWritten finds the clock's edges, latches a register code on one and passes
 * data to TestWritten on the other. Interrupt and error bits are raised by calls from outside and
 * cleared by register accesses. All receivers share one interrupt line, which UpdateLine
 * recomputes from every receiver's status and enable words.
 */
#include "sim/devices/receivers/mipi_csi2.h"

#include <utility>

#include "sim/core/error.h"

namespace sim {

namespace {

// The D-PHY area.
constexpr base::Register32 kVersionRegister{0x00};
constexpr base::Register32 kShutdown{0x08};
constexpr base::Register32 kDphyReset{0x0C};
constexpr base::Register32 kReceiverReset{0x10};
constexpr base::Register32 kPhyState{0x14};
constexpr base::Register32 kErrors[2] = {{0x20}, {0x24}};
constexpr base::Register32 kTestControl0{0x30};
constexpr base::Register32 kTestControl1{0x34};
constexpr uint32_t kTestClear = 1u << 0;
constexpr uint32_t kTestClock = 1u << 1;
constexpr uint32_t kTestEnable = 1u << 16;
constexpr uint16_t kPageSelect = 0x00;

// The receiver-controller area.
constexpr base::Register32 kInterruptStatus{0x0C};
constexpr base::Register32 kInterruptEnable{0x10};
constexpr base::Register32 kErrorStatus{0x1C};

}  // namespace

MipiCsi2::MipiCsi2() {
  for (unsigned n = 0; n < kReceivers; ++n) {
    Wire(n);
  }
}

void MipiCsi2::Wire(unsigned n) {
  Receiver& receiver = receivers_[n];
  RegisterFile& dphy = receiver.dphy;
  dphy.OnRead(kVersionRegister, [] { return kVersion; });
  // The empty handler discards writes to the version register.
  dphy.OnWrite(kVersionRegister, [](uint64_t) {});
  dphy.OnRead(kPhyState, [this, n] { return uint64_t{Running(n) ? 1u : 0u}; });
  for (base::Register32 errors : kErrors) {
    // Reading clears: the word is returned and set to 0 in one step, so a second read gives 0
    // until new errors are raised.
    dphy.OnRead(errors, [&dphy, errors] { return uint64_t{std::exchange(dphy.Word(errors), 0u)}; });
  }
  dphy.AfterWrite(kTestControl0, [this, &receiver](uint64_t value) {
    TestControlWritten(receiver, static_cast<uint32_t>(value));
  });
  dphy.AfterWrite(kTestControl1, [&receiver](uint64_t value) {
    // This word only sets levels. They take effect at the next clock edge written to the other
    // control word, so software must write this one first.
    receiver.enable = (value & kTestEnable) != 0;
    receiver.data_in = static_cast<uint8_t>(value);
  });

  RegisterFile& controller = receiver.controller;
  for (base::Register32 status : {kInterruptStatus, kErrorStatus}) {
    controller.OnWrite(status, [this, &controller, status](uint64_t bits) {
      // Writing a 1 clears that bit and a 0 leaves it: status 0b0110 written with 0b0010 becomes
      // 0b0100.
      controller.Word(status) &= ~static_cast<uint32_t>(bits);
      UpdateLine();
    });
  }
  controller.AfterWrite(kInterruptEnable, [this](uint64_t) { UpdateLine(); });
}

void MipiCsi2::Map(Bus& bus) {
  for (unsigned n = 0; n < kReceivers; ++n) {
    bus.Map(kDphyAreas + kDphyStride * n, kDphyStride, receivers_[n].dphy);
    bus.Map(kControllerAreas + kControllerStride * n, kControllerStride, receivers_[n].controller);
  }
}

void MipiCsi2::TestControlWritten(Receiver& receiver, uint32_t control0) {
  // A clear does not end the call, so a clock level in the same word is still followed. The
  // latched code and the log of writes are kept.
  if (control0 & kTestClear) {
    receiver.registers.clear();
    receiver.page = 0;
  }
  const bool clock = (control0 & kTestClock) != 0;
  // Edges come from comparing with the level of the previous write, so this has to precede the
  // update of `receiver.clock`.
  const bool rising = clock && !receiver.clock, falling = !clock && receiver.clock;
  receiver.clock = clock;
  if (receiver.enable && falling) {
    // The page supplies the high byte: page 3 with data 0x44 gives code 0x344. Data 0 selects the
    // page register whatever the current page.
    receiver.code = receiver.data_in == kPageSelect
                        ? kPageSelect
                        : static_cast<uint16_t>(receiver.page << 8 | receiver.data_in);
  } else if (!receiver.enable && rising) {
    TestWritten(receiver, receiver.data_in);
  }
}

void MipiCsi2::TestWritten(Receiver& receiver, uint8_t data) {
  if (receiver.code == kPageSelect) {
    receiver.page = data & 0xF;
    return;
  }
  const TestWrite write{receiver.code, data};
  // Immediate repeats are logged once, while a value written again after a different write gets a
  // new entry. Page selections returned above and are not logged.
  if (receiver.writes.empty() || !(receiver.writes.back() == write)) {
    receiver.writes.push_back(write);
  }
  receiver.registers[receiver.code] = data;
}

bool MipiCsi2::Running(unsigned n) const {
  const Receiver& receiver = receivers_.at(n);
  return !receiver.dead && (receiver.dphy.Get(kShutdown) & 1) && receiver.dphy.Get(kDphyReset) &&
         receiver.dphy.Get(kReceiverReset);
}

void MipiCsi2::RaiseInterrupt(unsigned n, uint32_t bits) {
  // Sets the bits in the word itself, since a register write to this status would clear them.
  receivers_.at(n).controller.Word(kInterruptStatus) |= bits;
  UpdateLine();
}

void MipiCsi2::RaiseError(unsigned n, uint32_t bits) {
  // The line is left alone because UpdateLine does not look at the error status.
  receivers_.at(n).controller.Word(kErrorStatus) |= bits;
}

void MipiCsi2::RaiseDphyErrors(unsigned n, uint32_t first, uint32_t second) {
  receivers_.at(n).dphy.Word(kErrors[0]) |= first;
  receivers_.at(n).dphy.Word(kErrors[1]) |= second;
}

void MipiCsi2::KillDphy(unsigned n, bool dead) { receivers_.at(n).dead = dead; }

const std::vector<MipiCsi2::TestWrite>& MipiCsi2::test_writes(unsigned n) const {
  return receivers_.at(n).writes;
}

uint8_t MipiCsi2::TestRegister(unsigned n, uint16_t code) const {
  const auto& registers = receivers_.at(n).registers;
  auto found = registers.find(code);
  return found == registers.end() ? 0 : found->second;
}

uint32_t MipiCsi2::Controller(unsigned n, base::Register32 reg) const {
  return receivers_.at(n).controller.Get(reg);
}

uint32_t MipiCsi2::Dphy(unsigned n, base::Register32 reg) const {
  return receivers_.at(n).dphy.Get(reg);
}

void MipiCsi2::UpdateLine() {
  bool up = false;
  for (const Receiver& receiver : receivers_) {
    up = up ||
         (receiver.controller.Get(kInterruptStatus) & receiver.controller.Get(kInterruptEnable));
  }
  interrupt.Set(up);
}

void MipiCsi2::LosePower() {
  for (Receiver& receiver : receivers_) {
    receiver.dphy.ForgetRegisters();
    receiver.controller.ForgetRegisters();
    receiver.clock = receiver.enable = false;
    receiver.data_in = 0;
    receiver.code = 0;
    receiver.page = 0;
    receiver.registers.clear();
    receiver.writes.clear();
  }
  // Must follow the loop so that the line is worked out from the forgotten registers. The dead
  // flags are untouched, so a dead D-PHY stays dead.
  UpdateLine();
}

}  // namespace sim
