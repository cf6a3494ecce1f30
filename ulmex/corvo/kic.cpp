#include "ulmex/corvo/kic.h"

#include <algorithm>
#include <new>

#include "ulmex/corvo/core_signals.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/tracekit.h"
#include "ulmex/power/power.h"

namespace {

using namespace ulmex::kic;

constexpr base::Field kUnsupportedFlags{.shift = 0, .width = 8};

struct handler_record {
  ULX_interrupt_handler handler = nullptr;
  void* argument = nullptr;
  bool software = false;
};

ULX_dev_kic* as_kic(ULX_device* device) { return static_cast<ULX_dev_kic*>(device); }

Kind kind_of(uint32_t number) { return static_cast<Kind>(kKind.Get(number)); }
uint32_t word_of(uint32_t number) { return kLine.Get(number) / kLinesPerWord; }
uint32_t bit_of(uint32_t number) { return base::Bit(kLine.Get(number) % kLinesPerWord); }
uint32_t timer_of(uint32_t number) { return kLine.Get(number) / kLinesPerTimer; }

/// The one number under which a line is known here, or ULX_INTERRUPT_NONE if there is no such line.
uint32_t canonical(uint32_t number) {
  const uint32_t line = kLine.Get(number);
  switch (kind_of(number)) {
    case Kind::kExternal:
      return line < kExternalLines ? ExternalInterrupt(line) : ULX_INTERRUPT_NONE;
    case Kind::kWrapper:
      return line < kWrapperLines ? WrapperInterrupt(line) : ULX_INTERRUPT_NONE;
    case Kind::kTimer:
      return line < kTimerLines ? TimerInterrupt(base::AlignDown(line, kLinesPerTimer))
                                : ULX_INTERRUPT_NONE;
    default:
      return ULX_INTERRUPT_NONE;
  }
}

handler_record* find_record(ULX_dev_kic* kic, uint32_t line) {
  void* record = nullptr;
  ulx_hashmap_lookup(&kic->handlers, line, &record);
  return static_cast<handler_record*>(record);
}

/// Null when memory has run out.
handler_record* find_or_add_record(ULX_dev_kic* kic, uint32_t line) {
  if (handler_record* record = find_record(kic, line)) {
    return record;
  }
  void* memory = ulx_malloc(sizeof(handler_record));
  if (memory == nullptr) {
    return nullptr;
  }
  // The allocation may have slept, and the first record for a line wins.
  handler_record* record = find_record(kic, line);
  if (record == nullptr &&
      ULX_ST_IS_SUCCESS(ulx_hashmap_insert(&kic->handlers, line, new (memory) handler_record))) {
    return static_cast<handler_record*>(memory);
  }
  ulx_free(memory);
  return record;
}

bool is_unmasked(base::RegisterBlock registers, uint32_t line) {
  switch (kind_of(line)) {
    case Kind::kExternal:
      return (registers.Read(kMaskSet[word_of(line)]) & bit_of(line)) == 0;
    case Kind::kTimer:
      return (registers.Read(kTimerMaskSet[timer_of(line)]) & kTimerMaskBit) == 0;
    default:
      return true;
  }
}

/// Wrapper lines are masked at their source, not here.
void set_unmasked(base::RegisterBlock registers, uint32_t line, bool on) {
  if (kind_of(line) == Kind::kExternal) {
    registers.Write((on ? kMaskClear : kMaskSet)[word_of(line)], bit_of(line));
  } else if (kind_of(line) == Kind::kTimer) {
    registers.Write((on ? kTimerMaskClear : kTimerMaskSet)[timer_of(line)], kTimerMaskBit);
  }
}

void handle(ULX_dev_kic* kic, uint32_t line) {
  const handler_record* record = find_record(kic, line);
  const bool has_handler = record != nullptr && record->handler != nullptr;
  kic->current = line;
  kic->unmask_after_handler = has_handler;
  if (has_handler) {
    if (record->software && kind_of(line) == Kind::kExternal) {
      kic->registers().Write(kSoftwareClear[word_of(line)], bit_of(line));
    }
    record->handler(record->argument);
    _ulx_tracekit_add_trace_vector_event(line);
  }
  kic->current = ULX_INTERRUPT_NONE;
  if (kic->unmask_after_handler) {
    set_unmasked(kic->registers(), line, true);
  }
}

void kic_dispatch(ULX_device* device, bool fast) {
  if (fast) {
    if (device->registers().Read(kCrashRequest) != 0) {
      ulx_crashlog_request();
    }
    return;
  }
  do {
    const uint32_t line = canonical(device->registers().Read(kAcknowledge));
    if (line != ULX_INTERRUPT_NONE) {
      handle(as_kic(device), line);
    }
  } while (ulx_core_irq_pending());
}

uint32_t kic_current(ULX_device* device) { return as_kic(device)->current; }

bool kic_is_current(ULX_device* device, uint32_t number) {
  const uint32_t current = as_kic(device)->current;
  return current != ULX_INTERRUPT_NONE && current == canonical(number);
}

bool kic_enable(ULX_device* device, uint32_t number, bool on) {
  const uint32_t line = canonical(number);
  if (line == ULX_INTERRUPT_NONE) {
    return number != ULX_INTERRUPT_NONE && kind_of(number) == Kind::kUnmaskable;
  }
  ULX_dev_kic* kic = as_kic(device);
  if (line == kic->current) {
    const bool was_on = kic->unmask_after_handler;
    kic->unmask_after_handler = on;
    return was_on;
  }
  const bool was_on = is_unmasked(kic->registers(), line);
  set_unmasked(kic->registers(), line, on);
  return was_on;
}

ULX_status kic_raise(ULX_device* device, uint32_t number) {
  const uint32_t line = canonical(number);
  if (line == ULX_INTERRUPT_NONE || kind_of(line) != Kind::kExternal) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const handler_record* record = find_record(as_kic(device), line);
  if (record == nullptr || !record->software) {
    return ULX_ST_NOT_SUPPORTED;
  }
  device->registers().Write(kSoftwareSet[word_of(line)], bit_of(line));
  return ULX_ST_OK;
}

ULX_status kic_attach(ULX_device* device, uint32_t number, ULX_interrupt_handler handler,
                      void* argument) {
  const uint32_t line = canonical(number);
  if (line == ULX_INTERRUPT_NONE) {
    return ULX_ST_INVALID_PARAMETER;
  }
  handler_record* record = find_or_add_record(as_kic(device), line);
  if (record == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  ULX_interrupt_guard masked;
  record->handler = handler;
  record->argument = argument;
  return ULX_ST_OK;
}

ULX_status kic_configure(ULX_device* device, uint32_t number, uint32_t flags) {
  const uint32_t line = canonical(number);
  if (line == ULX_INTERRUPT_NONE) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const bool software = (flags & ULX_INTERRUPT_SOFTWARE) != 0;
  ULX_dev_kic* kic = as_kic(device);
  if (handler_record* record = software ? find_or_add_record(kic, line) : find_record(kic, line)) {
    record->software = software;
  } else if (software) {
    return ULX_ST_NO_MEMORY;
  }
  return kUnsupportedFlags.Get(flags) != 0 ? ULX_ST_NOT_SUPPORTED : ULX_ST_OK;
}

void wake(ULX_dev_kic* kic, uint32_t state) {
  const base::RegisterBlock registers = kic->registers();
  for (uint32_t word = 0; word < kMaskWords; ++word) {
    registers.Write(kMaskSet[word], kic->saved_masks[word]);
    registers.Write(kMaskClear[word], ~kic->saved_masks[word]);
  }
  for (uint32_t timer = 0; timer < kTimers; ++timer) {
    registers.Write(kTimerRouting[timer], kTimerRoutingValue);
  }
  if (state <= ULX_POWER_SLEEP) {
    registers.Write(kTimerMaskClear, kTimerMaskBit);
  }
}

void idle(ULX_dev_kic* kic, uint32_t state) {
  const base::RegisterBlock registers = kic->registers();
  for (uint32_t word = 0; word < kMaskWords; ++word) {
    kic->saved_masks[word] = registers.Read(kMaskSet[word]);
  }
  // A nap has to end at the next interrupt.
  if (ulx_power_entering_state() == ULX_POWER_NAP || state > ULX_POWER_SLEEP) {
    return;
  }
  for (uint32_t word = 0; word < kMaskWords; ++word) {
    registers.Write(kMaskSet[word], UINT32_MAX);
  }
  for (uint32_t timer = 0; timer < kTimers; ++timer) {
    registers.Write(kTimerMaskSet[timer], kTimerMaskBit);
  }
  while (registers.Read(kAcknowledge) != 0) {
  }
}

ULX_status start(ULX_dev_kic* kic) {
  if (const ULX_status status = ULX_dev_map_registers(kic); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (ULX_ST_IS_ERROR(ulx_hashmap_init(&kic->handlers, nullptr))) {
    return ULX_ST_NO_MEMORY;
  }
  kic->current = ULX_INTERRUPT_NONE;
  std::ranges::fill(kic->saved_masks, UINT32_MAX);
  wake(kic, ULX_POWER_OFF);
  return ULX_ST_OK;
}

ULX_status reset(ULX_dev_kic* kic) {
  const ULX_status status = ULX_dev_map_registers(kic);
  if (ULX_ST_IS_SUCCESS(status)) {
    kic->registers().Write(kReset, 1);
    kic->registers().Write(kReset, 0);
  }
  return status;
}

ULX_status kic_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return start(as_kic(device));
    case ULX_DEV_RESET:
      return reset(as_kic(device));
    case ULX_DEV_IDLE:
      idle(as_kic(device), argument);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      wake(as_kic(device), argument);
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_icu_methods>(device, operation, argument, out);
  }
}

ULX_METHOD_TABLE ULX_icu_methods kMethods{
    .common = {.control = kic_control},
    .dispatch = kic_dispatch,
    .current = kic_current,
    .enable = kic_enable,
    .raise = kic_raise,
    .attach = kic_attach,
    .configure = kic_configure,
    .is_current = kic_is_current,
};

}  // namespace

constinit ULX_dev_kic ULX_dev_wrapper_icu{{&kMethods.common}};
constinit ULX_device* ulx_interrupt_controller = &ULX_dev_wrapper_icu;
