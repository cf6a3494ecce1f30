/*
 * Drives an interrupt controller whose lines and interprocessor interrupts are looked up by number
 * in a hash map of handlers. Dispatch takes one event after another from the event register and
 * calls its handler, until none is waiting; the special interrupt has a handler and a path of its
 * own. ServeEvent and Enable share the current number and its unmask wish, which lets a handler
 * decide whether its own source is unmasked afterwards. ULX_DEV_INIT must come first, as it maps
 * the registers, reads the number of lines and sets up the map.
 */
#include "enrik/devices/drenk.h"

#include "enrik/devices/device.h"
#include "enrik/hardware/drenk_registers.h"
#include "ulmex/kernel/heap.h"

namespace enrik {
namespace {

using namespace drenk;

constexpr uint32_t kLinesPerWord = 32;
constexpr uint32_t kProcessors = 16;
constexpr uint32_t kUnsupportedFlags = 0xff;

Drenk& Self(ULX_device* device) { return *static_cast<Drenk*>(device); }

bool IsIpi(uint32_t number) {
  // The subtraction is unsigned, so numbers below kLocalIpi wrap to large values and fail the same
  // comparison.
  return number == Drenk::kOtherIpi || number - Drenk::kLocalIpi < kProcessors;
}
// The 16 local numbers share one bit for masking and acknowledging; only sending tells them apart.
uint32_t IpiBit(uint32_t number) {
  return number == Drenk::kOtherIpi ? kOtherIpiBit : kLocalIpiBit;
}
uint32_t LineBit(uint32_t line) { return base::Bit(line % kLinesPerWord); }
uint32_t MaskWords(const Drenk& self) { return base::DivideRoundingUp(self.lines, kLinesPerWord); }

void WriteLineBit(Drenk& self, base::Register32 array, uint32_t line) {
  // Only the one bit is written, without a read first: the arrays are set and clear registers, in
  // which zeros leave the other lines alone.
  self.registers().Write(array[line / kLinesPerWord], LineBit(line));
}

Drenk::Handler* Find(Drenk& self, uint32_t number) {
  void* handler = nullptr;
  return ulx_hashmap_lookup(&self.handlers, number, &handler) == ULX_ST_OK
             ? static_cast<Drenk::Handler*>(handler)
             : nullptr;
}

Drenk::Handler* FindOrAdd(Drenk& self, uint32_t number) {
  Drenk::Handler* handler = Find(self, number);
  if (handler == nullptr) {
    // The entry is zeroed, so until Attach fills it in, Call finds no function and does nothing.
    handler = static_cast<Drenk::Handler*>(ulx_calloc(1, sizeof *handler));
    if (handler != nullptr && ulx_hashmap_insert(&self.handlers, number, handler) != ULX_ST_OK) {
      ulx_free(handler);
      return nullptr;
    }
  }
  return handler;
}

void Call(const Drenk::Handler& handler) {
  if (handler.function != nullptr) {
    handler.function(handler.argument);
  }
}

// Returns whether the number was enabled before, so that a caller can put the old state back. For
// the number being served, only the wish is recorded, and ServeEvent acts on it after the handler
// returns.
bool Enable(ULX_device* device, uint32_t number, bool on) {
  Drenk& self = Self(device);
  const base::RegisterBlock registers = self.registers();
  if (number == self.current) {
    const bool was_on = self.unmask_current;
    self.unmask_current = on;
    return was_on;
  }
  if (IsIpi(number)) {
    const bool was_on = (registers.Read(kIpiMaskSet) & IpiBit(number)) == 0;
    registers.Write(on ? kIpiMaskClear : kIpiMaskSet, IpiBit(number));
    return was_on;
  }
  if (number >= self.lines) {
    return false;
  }
  const bool was_on = (registers.Read(kMaskSet[number / kLinesPerWord]) & LineBit(number)) == 0;
  // The target is written before the line is unmasked, so that the line has a destination by the
  // time it can fire. A nested controller's targets are left as they are.
  if (!self.settings.is_nested) {
    registers.Write(kTarget[number], on ? self.settings.target_mask : 0);
  }
  WriteLineBit(self, on ? kMaskClear : kMaskSet, number);
  return was_on;
}

/// False when no event is waiting.
bool ServeEvent(Drenk& self) {
  // Read once, so that the kind and the source belong to the same event.
  const uint32_t event = self.registers().Read(kEvent);
  const uint32_t kind = kEventKind.Get(event);
  if (kind != kHardwareEvent && kind != kIpiEvent) {
    return false;
  }
  uint32_t number = kEventSource.Get(event);
  if (kind == kIpiEvent) {
    number = number == kLocalIpiSource ? Drenk::kLocalIpi : Drenk::kOtherIpi;
    // Acknowledged before the handler runs, so that an interrupt sent in the meantime counts as a
    // new one.
    self.registers().Write(kIpiAcknowledge, IpiBit(number));
  }
  const Drenk::Handler* handler = Find(self, number);
  if (handler == nullptr) {
    // The event counts as served, so Dispatch goes on to the next, but the number is not unmasked
    // here.
    return true;
  }
  // Cleared before the call, so that a Raise during the handler stays pending.
  if (kind == kHardwareEvent && handler->clears_trigger) {
    WriteLineBit(self, kTriggerClear, number);
  }
  self.current = number;
  self.unmask_current = true;
  Call(*handler);
  // Must be reset before Enable is called, which would otherwise just record the wish again and
  // leave the registers alone.
  self.current = ULX_INTERRUPT_NONE;
  if (self.unmask_current) {
    Enable(&self, number, true);
  }
  return true;
}

void Dispatch(ULX_device* device, bool special) {
  Drenk& self = Self(device);
  if (special) {
    // While this is set, Current reports kSpecial, and the number of a line handler that was
    // interrupted stays untouched in current.
    self.in_special = true;
    Call(self.special);
    self.in_special = false;
    return;
  }
  while (ServeEvent(self)) {
  }
}

uint32_t Current(ULX_device* device) {
  return Self(device).in_special ? Drenk::kSpecial : Self(device).current;
}

bool IsCurrent(ULX_device* device, uint32_t number) {
  // Between handlers the current number is ULX_INTERRUPT_NONE, which must not count as a match.
  return number != ULX_INTERRUPT_NONE && number == Current(device);
}

ULX_status Raise(ULX_device* device, uint32_t number) {
  Drenk& self = Self(device);
  if (IsIpi(number)) {
    // Here the bit picks the receiving processor: kLocalIpi + 3 sends bit 3.
    self.registers().Write(
        kIpiSend, number == Drenk::kOtherIpi ? kOtherIpiBit : base::Bit(number - Drenk::kLocalIpi));
    return ULX_ST_OK;
  }
  if (number >= self.lines) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // Unless the controller is nested, a line must first be configured for software. ServeEvent
  // would not clear the trigger of another line, which would then stay raised.
  if (const Drenk::Handler* handler = Find(self, number);
      !self.settings.is_nested && (handler == nullptr || !handler->clears_trigger)) {
    return ULX_ST_NOT_SUPPORTED;
  }
  WriteLineBit(self, kTriggerSet, number);
  return ULX_ST_OK;
}

ULX_status Attach(ULX_device* device, uint32_t number, ULX_interrupt_handler function,
                  void* argument) {
  Drenk::Handler* handler =
      number == Drenk::kSpecial ? &Self(device).special : FindOrAdd(Self(device), number);
  if (handler == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  // Taken after the allocation, and held so that no interrupt on this processor sees the new
  // function with the old argument.
  const ULX_interrupt_guard guard;
  handler->function = function;
  handler->argument = argument;
  return ULX_ST_OK;
}

ULX_status Configure(ULX_device* device, uint32_t number, uint32_t flags) {
  if (number == Drenk::kSpecial) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const bool by_software = (flags & ULX_INTERRUPT_SOFTWARE) != 0;
  // Software lines get an entry even before Attach. For other lines a missing entry is fine, as
  // there is no mark to take away.
  if (Drenk::Handler* handler =
          by_software ? FindOrAdd(Self(device), number) : Find(Self(device), number)) {
    handler->clears_trigger = by_software;
  } else if (by_software) {
    return ULX_ST_NO_MEMORY;
  }
  return (flags & kUnsupportedFlags) != 0 ? ULX_ST_NOT_SUPPORTED : ULX_ST_OK;
}

ULX_status Open(Drenk& self) {
  Drenk::Settings& settings = self.settings;
  if (ULX_ST_IS_ERROR(ULX_dev_map_registers(&self))) {
    return ULX_ST_IO_ERROR;
  }
  if (!settings.is_nested) {
    self.registers().SetBits(kControl, kEnable);
  }
  // A mask that is already set wins over the bit. Otherwise bit 6, for example, gives 0x40; from
  // 32 on the shift would be undefined.
  if (settings.target_mask == 0) {
    if (settings.target_bit >= 32) {
      return ULX_ST_INVALID_PARAMETER;
    }
    settings.target_mask = base::Bit(settings.target_bit);
  }
  // A repeated open stops here and keeps the handlers and the save area.
  if (self.lines != 0) {
    return ULX_ST_OK;
  }
  self.lines = self.registers().Read(kInformation, kLineCount);
  if (settings.saves_state) {
    // One block holds both arrays: 40 lines take 40 targets and 2 mask words, with the masks
    // starting at index 40.
    self.saved_targets =
        static_cast<uint32_t*>(ulx_calloc(self.lines + MaskWords(self), sizeof(uint32_t)));
    if (self.saved_targets == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
    self.saved_masks = self.saved_targets + self.lines;
  }
  return ulx_hashmap_init(&self.handlers, nullptr);
}

void Save(Drenk& self) {
  for (uint32_t line = 0; line < self.lines; ++line) {
    self.saved_targets[line] = self.registers().Read(kTarget[line]);
  }
  for (uint32_t word = 0; word < MaskWords(self); ++word) {
    self.saved_masks[word] = self.registers().Read(kMaskSet[word]);
  }
  self.registers().ClearBits(kControl, kEnable);
}

void Restore(Drenk& self) {
  for (uint32_t line = 0; line < self.lines; ++line) {
    self.registers().Write(kTarget[line], self.saved_targets[line]);
  }
  for (uint32_t word = 0; word < MaskWords(self); ++word) {
    // Writing the set register can only mask and the clear register only unmask, so it takes both,
    // with complementary values, to restore a word exactly.
    self.registers().Write(kMaskSet[word], self.saved_masks[word]);
    self.registers().Write(kMaskClear[word], ~self.saved_masks[word]);
  }
  // Comes last, so that no line is delivered before its target and mask are back.
  self.registers().SetBits(kControl, kEnable);
}

ULX_status DrenkControl(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  Drenk& self = Self(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return Open(self);
    case ULX_DEV_STOP:
    case ULX_DEV_RESET:
      return ULX_ST_OK;
    case ULX_DEV_IDLE:
    case ULX_DEV_WAKE:
      // The save area exists only if the settings asked for it when the device was opened.
      if (self.saved_targets == nullptr) {
        return ULX_ST_NOT_SUPPORTED;
      }
      operation == ULX_DEV_IDLE ? Save(self) : Restore(self);
      return ULX_ST_OK;
    case ULX_DEV_GET_METHOD:
      return ulx_dev_get_method<ULX_icu_methods>(device, argument, out);
    case Drenk::kRaiseLocalIpi:
      // The remainder keeps the number among the 16 local ones: an argument of 18 reaches
      // processor 2.
      return Raise(device, Drenk::kLocalIpi + argument % kProcessors);
    case Drenk::kGetLocalIpi:
      return Device::Give(out, Drenk::kLocalIpi);
    default:
      return ULX_ST_FAILED;
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_icu_methods kDrenkMethods{.common = {DrenkControl},
                                               .dispatch = Dispatch,
                                               .current = Current,
                                               .enable = Enable,
                                               .raise = Raise,
                                               .attach = Attach,
                                               .configure = Configure,
                                               .is_current = IsCurrent};

}  // namespace enrik
