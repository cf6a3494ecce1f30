/*
 * Each pin's register holds its mode, its interrupt group and the level it drives. Input changes
 * and register writes go through Sense, which latches a bit in the status word of the pin's group
 * and bank when the mode's condition holds. UpdateLine then raises the group's interrupt while any
 * bank has a bit latched.
 */
#include "sim/devices/gpio/gpio_block.h"

namespace sim {

using namespace ulmex::gpio;

namespace {

constexpr unsigned kBanks = GpioBlock::kPins / kPinsPerBank;

bool Triggers(uint32_t mode, bool level, bool had_edge) {
  switch (mode) {
    case pin::kWhileHigh:
      return level;
    case pin::kWhileLow:
      return !level;
    case pin::kRisingEdge:
      return had_edge && level;
    case pin::kFallingEdge:
      return had_edge && !level;
    // Modes that match no case, other than kEitherEdge, never trigger.
    default:
      return had_edge && mode == pin::kEitherEdge;
  }
}

}  // namespace

GpioBlock::GpioBlock() {
  for (unsigned index = 0; index < kPins; ++index) {
    Set(kPin[index], pin::kGroup(pin::kNoGroup));
    OnRead(kPin[index], [this, index] {
      const uint32_t value = Get(kPin[index]);
      // An output reads back the level written to it, and any other mode shows the level on the
      // input.
      return pin::kMode.Get(value) == pin::kOutput
                 ? value
                 : pin::kLevel.Set(value, inputs_[index].IsRaised());
    });
    AfterWrite(kPin[index], [this, index](uint64_t value) {
      outputs_[index].Set(pin::kMode.Get(value) == pin::kOutput && pin::kLevel.Get(value) != 0);
      // No edge has happened, so only a level mode can trigger here, and does so at once if its
      // level is already present.
      Sense(index, false);
    });
    inputs_[index].OnChange([this, index](bool) { Sense(index, true); });
  }
  for (unsigned group = 0; group < kGroups; ++group) {
    for (unsigned bank = 0; bank < kBanks; ++bank) {
      OnWrite(InterruptStatus(group, bank), [this, group, bank](uint64_t bits) {
        // Writing 1 clears a bit: 0b110 written with 0b010 leaves 0b100. The loop then latches
        // again any pin whose level condition still holds, while a cleared edge stays cleared.
        Word(InterruptStatus(group, bank)) &= ~bits;
        for (unsigned index = 0; index < kPinsPerBank; ++index) {
          Sense(bank * kPinsPerBank + index, false);
        }
        // Sense updates a line only when a pin triggers, so without this call the interrupt would
        // not fall after the last bit is cleared.
        UpdateLine(group);
      });
    }
  }
}

void GpioBlock::Sense(unsigned index, bool had_edge) {
  const uint32_t group = Get(kPin[index], pin::kGroup);
  // A pin without a group has no status word or line, so it must stop here.
  if (group != pin::kNoGroup &&
      Triggers(Get(kPin[index], pin::kMode), inputs_[index].IsRaised(), had_edge)) {
    Word(InterruptStatus(group, index / kPinsPerBank)) |= base::Bit(index % kPinsPerBank);
    UpdateLine(group);
  }
}

void GpioBlock::UpdateLine(unsigned group) {
  uint32_t pending = 0;
  for (unsigned bank = 0; bank < kBanks; ++bank) {
    pending |= Get(InterruptStatus(group, bank));
  }
  interrupts[group].Set(pending != 0);
}

}  // namespace sim
