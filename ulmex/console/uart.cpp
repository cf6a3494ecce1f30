/*
 * Drives a UART through its registers: uart_transfer moves bytes by polling, uart_control handles
 * settings and queries, and uart_interrupt passes events to callbacks held in the device record.
 * uart_control looks an operation up in the listener table, then in the field table, then among
 * the device's life-cycle operations, and leaves the rest to line_control. ULX_DEV_INIT has to
 * come first, as it maps the registers, attaches the interrupt handler and fills in the
 * oversampling that set_baud_rate needs; the baud rate is set by a call of its own. Idling saves
 * the registers that waking writes back.
 */
#include "ulmex/console/uart.h"

#include <algorithm>
#include <iterator>

#include "ulmex/kernel/interrupt_controller.h"
#include "ulmex/kernel/timebase.h"

namespace {

using namespace ulmex::uart;

// start() stores this in a record whose oversampling is 0. set_baud_rate also compares against it,
// so a record with another figure never gets the fractional case.
constexpr uint16_t kDefaultOversampling = 13;
// From this rate up, kFastOversampling replaces the record's figure, except in the fractional
// case.
constexpr uint32_t kFastRate = 1000000;
constexpr uint32_t kFastOversampling = 4;

// The default oversampling cannot reach this rate without the fractional divider.
constexpr uint32_t kFractionalRate = 1250000;
constexpr uint32_t kFractionalOversampling = 10;
constexpr uint32_t kFraction = 209100;

constexpr int64_t kResetPollUs = 11;

constexpr uint32_t kFifoEnableAndReset = kFifoEnable | kReceiveFifoReset | kTransmitFifoReset;

// idle() and wake() pair each register with the saved value at the same index, and wake() writes
// them in this order.
constexpr base::Register32 kSavedRegisters[] = {
    kLineControl, kControl,         kFifoControl,      kModemControl,
    kBaudDivider, kReceiveFraction, kTransmitFraction,
};
// Without this, a register added to the list alone would make idle() write past the record's
// array.
static_assert(std::size(kSavedRegisters) ==
              std::extent_v<decltype(ULX_dev_samsunguart::saved_registers)>);

struct listener_row {
  uint32_t operation;
  // A pointer to member, so that one constant table serves whichever port's record is passed in.
  ULX_uart_listener ULX_dev_samsunguart::*listener;
  // Bits of kControl. Rows may share them, as errors and breaks do, so they can be cleared only
  // when no row that uses them has a callback.
  uint32_t enables;
};

constexpr listener_row kListeners[] = {
    {ULX_UART_ON_RECEIVE, &ULX_dev_samsunguart::on_receive, kReceiveEnable},
    {ULX_UART_ON_TRANSMIT, &ULX_dev_samsunguart::on_transmit, kTransmitEnable},
    {ULX_UART_ON_RECEIVE_TIMEOUT, &ULX_dev_samsunguart::on_receive_timeout, kTimeoutEnables},
    {ULX_UART_ON_ERROR, &ULX_dev_samsunguart::on_error, kErrorEnable},
    {ULX_UART_ON_BREAK, &ULX_dev_samsunguart::on_break, kErrorEnable},
};

/// The operations that only set a field from their argument.
struct field_row {
  // How set_field turns the argument into the field's value: unchanged; 1 for anything but 0; 1
  // for exactly 2; or a byte count, checked and scaled to a level.
  enum class value { as_given, non_zero, is_two, trigger_level };

  uint32_t operation;
  base::Register32 reg;
  base::Field field;
  value meaning;
};

constexpr field_row kFields[] = {
    {ULX_UART_SET_RECEIVE_MODE, kControl, kReceiveMode, field_row::value::as_given},
    {ULX_UART_SET_TRANSMIT_MODE, kControl, kTransmitMode, field_row::value::as_given},
    {ULX_UART_SET_STOP_BITS, kLineControl, kTwoStopBits, field_row::value::is_two},
    {ULX_UART_SET_LOOPBACK, kControl, kLoopback, field_row::value::non_zero},
    {ULX_UART_SET_LINE_OPTION, kLineControl, kLineOption, field_row::value::non_zero},
    {ULX_UART_SET_AUTO_FLOW_CONTROL, kModemControl, kAutoFlowControl, field_row::value::non_zero},
    {ULX_UART_SET_TRANSMIT_TRIGGER, kFifoControl, kTransmitTrigger,
     field_row::value::trigger_level},
    {ULX_UART_SET_RECEIVE_TRIGGER, kFifoControl, kReceiveTrigger, field_row::value::trigger_level},
    {ULX_UART_SET_FLOW_TRIGGER, kFifoControl, kFlowTrigger, field_row::value::trigger_level},
};

ULX_dev_samsunguart* as_uart(void* device) { return static_cast<ULX_dev_samsunguart*>(device); }

bool fifo_is_on(base::RegisterBlock registers) {
  return (registers.Read(kFifoControl) & kFifoEnable) != 0;
}

uint32_t fifo_count(base::RegisterBlock registers, base::Field count, base::Field full) {
  const uint32_t status = registers.Read(kFifoStatus);
  // A full FIFO is told by its own flag, which takes precedence over the count field.
  return full.Get(status) ? kFifoDepth : count.Get(status);
}

bool can_read(base::RegisterBlock registers) {
  // The FIFO can be switched at run time, so each test first asks which register describes the
  // port now.
  return fifo_is_on(registers) ? fifo_count(registers, kReceiveCount, kReceiveFull) != 0
                               : (registers.Read(kStatus) & kReceiveReady) != 0;
}

bool can_write(base::RegisterBlock registers) {
  return fifo_is_on(registers) ? !registers.Read(kFifoStatus, kTransmitFull)
                               : (registers.Read(kStatus) & kTransmitBufferEmpty) != 0;
}

bool has_drained(base::RegisterBlock registers) {
  // An empty FIFO is not enough, since the last byte may still be on its way out of the
  // transmitter.
  return (!fifo_is_on(registers) || fifo_count(registers, kTransmitCount, kTransmitFull) == 0) &&
         (registers.Read(kStatus) & kTransmitterEmpty) != 0;
}

// Moves one byte per pass and lowers `*count` with it, so an early return leaves the remainder
// there: asking for 5 bytes with ULX_XFER_NO_WAIT when 3 are waiting gives ULX_ST_EMPTY and a
// count of 2. Reading wins if both directions are flagged, and a count of 0 succeeds at once.
ULX_status uart_transfer(ULX_device* device, uint32_t flags, void* buffer, size_t* count) {
  const base::RegisterBlock registers = device->registers();
  const bool reads = (flags & ULX_XFER_DEV_TO_MEM) != 0;
  const bool repeats = (flags & ULX_XFER_FILL) != 0;
  // ULX_XFER_FILL by itself already means writing.
  if (!reads && !repeats && (flags & ULX_XFER_MEM_TO_DEV) == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  for (auto* byte = static_cast<uint8_t*>(buffer); *count != 0;) {
    // Masked, so that nobody else takes the place between the test and the access.
    ULX_interrupt_guard masked;
    if (!(reads ? can_read(registers) : can_write(registers))) {
      if ((flags & ULX_XFER_NO_WAIT) != 0) {
        return reads ? ULX_ST_EMPTY : ULX_ST_FULL;
      }
      // Ending the pass releases the guard, so pending interrupts are served between polls.
      continue;
    }
    if (reads) {
      *byte = registers.Read(kReceiveData);
    } else {
      registers.Write(kTransmitData, *byte);
    }
    // A fill keeps sending the one byte at `buffer`; other transfers step through it.
    byte += reads || !repeats;
    --*count;
  }
  return ULX_ST_OK;
}

// Picks the samples per bit, then the whole divisor whose rate, clock_hz / (samples * divisor),
// comes closest to `baud`. It changes the registers only after the arguments have passed.
ULX_status set_baud_rate(ULX_device* device, uint32_t baud) {
  const ULX_dev_samsunguart* uart = as_uart(device);
  // The oversampling is 0 until start() has run, unless the record sets it, and would end in a
  // division by zero.
  if (baud == 0 || uart->oversampling == 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const bool fractional = uart->oversampling == kDefaultOversampling && baud == kFractionalRate;
  const int64_t samples = fractional          ? kFractionalOversampling
                          : baud >= kFastRate ? kFastOversampling
                                              : uart->oversampling;
  const auto rate_with = [&](int64_t divisor) { return uart->clock_hz / (samples * divisor); };
  // The quotient rounds down, so this divisor gives a rate at or above `baud`, unless the clock is
  // too slow and the minimum of 1 applies.
  int64_t divisor = std::max<int64_t>(uart->clock_hz / (baud * samples), 1);
  // The next divisor gives a lower rate, which may be nearer. At 24 MHz and 115200 baud with 13
  // samples, 16 gives 115384 and 17 gives 108597, so 16 stays. At 1250000 baud with 10 samples, 1
  // gives 2400000 and 2 gives 1200000, so 2 is taken.
  if (baud - rate_with(divisor + 1) < rate_with(divisor) - baud) {
    ++divisor;
  }
  const base::RegisterBlock registers = device->registers();
  // Written in both cases, so that a fraction left by an earlier rate is cleared.
  registers.Write(kReceiveFraction, fractional ? kFraction : 0);
  registers.Write(kTransmitFraction, fractional ? kFraction : 0);
  registers.Write(kBaudDivider,
                  kSamplesBelowSixteen(kMaxOversampling - samples) | kDivisorMinusOne(divisor - 1));
  return ULX_ST_OK;
}

void tell(const ULX_uart_listener& listener, uint32_t event = 0) {
  if (listener.callback != nullptr) {
    listener.callback(listener.user, event);
  }
}

void report_errors(const ULX_dev_samsunguart* uart) {
  const uint32_t errors = uart->registers().Read(kErrorStatus);
  if ((errors & kBreak) != 0) {
    tell(uart->on_break);
  }
  // Each error gets its own call: an overrun together with a frame error tells the listener twice.
  for (const uint32_t error : {kOverrun, kParityError, kFrameError}) {
    if ((errors & error) != 0) {
      tell(uart->on_error, error);
    }
  }
}

void uart_interrupt(void* device) {
  const ULX_dev_samsunguart* uart = as_uart(device);
  const base::RegisterBlock registers = uart->registers();
  const uint32_t status = registers.Read(kStatus);
  // Acknowledges the causes just read before any callback runs, so that one raised meanwhile stays
  // pending for another interrupt.
  registers.Write(kStatus, status);
  if ((status & kErrorInterrupt) != 0) {
    report_errors(uart);
  }
  if ((status & kTransmitInterrupt) != 0) {
    tell(uart->on_transmit);
  }
  if ((status & kReceiveInterrupt) != 0) {
    tell(uart->on_receive);
  }
  if ((status & kTimeoutInterrupt) != 0) {
    tell(uart->on_receive_timeout);
    // The timeout starts again only when it is enabled afresh.
    registers.ClearBits(kControl, kTimeoutEnables);
    // Asked after the call, because the callback may have removed itself.
    if (uart->on_receive_timeout.callback != nullptr) {
      registers.SetBits(kControl, kTimeoutEnables);
    }
  }
}

void set_listener(ULX_dev_samsunguart* uart, const listener_row& changed,
                  ULX_uart_listener listener) {
  // The callback and its user word are two stores; an interrupt between them would pair the new
  // callback with the old user word.
  ULX_interrupt_guard masked;
  uart->*changed.listener = listener;
  // Looks at the table after the store, so removing the error callback leaves kErrorEnable set
  // while a break callback remains.
  const bool wanted = std::ranges::any_of(kListeners, [&](const listener_row& row) {
    return row.enables == changed.enables && (uart->*row.listener).callback != nullptr;
  });
  uart->registers().Modify(kControl, changed.enables, wanted ? changed.enables : 0);
}

ULX_status set_field(base::RegisterBlock registers, const field_row& row, uintptr_t value) {
  switch (row.meaning) {
    case field_row::value::as_given:
      break;
    case field_row::value::non_zero:
      value = value != 0;
      break;
    case field_row::value::is_two:
      value = value == 2;
      break;
    case field_row::value::trigger_level:
      // Refused before any register is touched: 0, more than the FIFO holds, or a count between
      // steps.
      if (value == 0 || value > kFifoDepth || value % kTriggerStep != 0) {
        return ULX_ST_INVALID_PARAMETER;
      }
      // Levels count from 0, so in steps of 4 bytes a trigger of 12 is stored as 2.
      value = value / kTriggerStep - 1;
      break;
  }
  ULX_interrupt_guard masked;
  registers.Update(row.reg, row.field, value);
  return ULX_ST_OK;
}

/// A DMA engine takes whole bursts, so it wants the highest trigger level.
void set_dma(base::RegisterBlock registers, base::Field mode, base::Field trigger, bool on) {
  ULX_interrupt_guard masked;
  // Turning DMA off goes back to programmed mode at the lowest trigger level; it does not switch
  // the direction off.
  registers.Update(kFifoControl, trigger, on ? trigger.Max() : 0);
  registers.Update(kControl, mode, on ? kModeDma : kModeProgrammed);
}

ULX_status send_break(base::RegisterBlock registers) {
  ULX_interrupt_guard masked;
  // A bit that still reads as set means that the previous break is not finished. The guard keeps
  // this test and the update together.
  if (registers.Read(kControl, kSendBreak)) {
    return ULX_ST_NOT_READY;
  }
  registers.Update(kControl, kSendBreak, true);
  return ULX_ST_OK;
}

ULX_status drain(base::RegisterBlock registers, int64_t timeout_us) {
  const int64_t deadline = ULX_timebase_get_time() + timeout_us;
  // The FIFO is tested before the clock, so a timeout of 0 still succeeds if nothing is left to
  // send.
  while (!has_drained(registers)) {
    if (ULX_timebase_get_time() >= deadline) {
      return ULX_ST_TIMEOUT;
    }
  }
  return ULX_ST_OK;
}

// Sets the line to eight bits with the FIFOs on and emptied, programmed transmission and no flow
// control. Receive mode and baud rate are left to their own operations.
void program(const ULX_dev_samsunguart* uart) {
  const base::RegisterBlock registers = uart->registers();
  registers.Update(kLineControl, kWordLength, kEightBits);
  registers.SetBits(kControl, kClockSelect(uart->clock_select));
  registers.SetBits(kFifoControl, kFifoEnableAndReset);
  registers.Update(kControl, kTransmitMode, kModeProgrammed);
  registers.ClearBits(kModemControl, kRequestToSend.Mask() | kAutoFlowControl.Mask());
}

// Attaches the handler with the line disabled, and enables it again only if there is a handler and
// attaching succeeded. A null handler therefore leaves the line off, which is how ULX_DEV_STOP
// uses it.
ULX_status connect(ULX_dev_samsunguart* uart, ULX_interrupt_handler handler) {
  ULX_device* icu = uart->icu != nullptr ? uart->icu : ulx_interrupt_controller;
  ulx_icu_methods(icu).enable(icu, uart->line, false);
  const ULX_status status = ulx_icu_methods(icu).attach(icu, uart->line, handler, uart);
  ulx_icu_methods(icu).enable(icu, uart->line, handler != nullptr && ULX_ST_IS_SUCCESS(status));
  return status;
}

ULX_status start(ULX_dev_samsunguart* uart) {
  uart->size = kWindowSize;
  ULX_status status = ULX_dev_map_registers(uart);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = connect(uart, uart_interrupt);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (uart->oversampling == 0) {
    uart->oversampling = kDefaultOversampling;
  }
  program(uart);
  return ULX_ST_OK;
}

ULX_status reset(ULX_dev_samsunguart* uart) {
  if (const ULX_status status = start(uart); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  uart->registers().Update(kControl, kSoftReset, true);
  while (uart->registers().Read(kControl, kSoftReset)) {
    ULX_timebase_delay_us(kResetPollUs);
  }
  // start() has programmed the port already, but the soft reset came after that, so the settings
  // are made again.
  program(uart);
  return ULX_ST_OK;
}

// Saves the registers before changing any, so that wake() brings back the modes and interrupt
// enables in use. Receiving stops first, then whatever was queued is sent, and only then is the
// transmitter turned off; the wait has no timeout.
void idle(ULX_dev_samsunguart* uart) {
  const base::RegisterBlock registers = uart->registers();
  std::ranges::transform(kSavedRegisters, uart->saved_registers,
                         [&](base::Register32 reg) { return registers.Read(reg); });
  uart->has_saved_registers = true;
  registers.SetBits(kFifoControl, kReceiveFifoReset);
  registers.Update(kControl, kReceiveMode, kModeOff);
  while (!has_drained(registers)) {
  }
  registers.ClearBits(kControl, kTransmitMode.Mask() | kInterruptEnables.Mask());
}

ULX_status wake(const ULX_dev_samsunguart* uart) {
  // Nothing has been saved since the record was made or last stopped, and writing the array's
  // zeros would wipe the setup.
  if (!uart->has_saved_registers) {
    return ULX_ST_NOT_READY;
  }
  for (size_t i = 0; i < std::size(kSavedRegisters); ++i) {
    uart->registers().Write(kSavedRegisters[i], uart->saved_registers[i]);
  }
  return ULX_ST_OK;
}

ULX_status answer(void* out, uint32_t value) {
  *static_cast<uint32_t*>(out) = value;
  return ULX_ST_OK;
}

ULX_status line_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  const base::RegisterBlock registers = device->registers();
  switch (operation) {
    case ULX_UART_GET_VERSION:
      return answer(out, registers.Read(kVersion));
    case ULX_UART_SET_BAUD_RATE:
      return set_baud_rate(device, argument);
    case ULX_UART_SEND_BREAK:
      return send_break(registers);
    case ULX_UART_SET_RECEIVE_DMA:
      set_dma(registers, kReceiveMode, kReceiveTrigger, argument != 0);
      return ULX_ST_OK;
    case ULX_UART_SET_TRANSMIT_DMA:
      set_dma(registers, kTransmitMode, kTransmitTrigger, argument != 0);
      return ULX_ST_OK;
    case ULX_UART_DRAIN:
      return drain(registers, argument);
    case ULX_UART_ENABLE_FIFO:
      // Turning the FIFO on also resets both directions, dropping bytes still queued; turning it
      // off clears just the enable bit.
      registers.Modify(kFifoControl, kFifoEnable, argument != 0 ? kFifoEnableAndReset : 0);
      return ULX_ST_OK;
    case ULX_UART_SET_REQUEST_TO_SEND:
      // The line belongs to the hardware while automatic flow control is on.
      if (registers.Read(kModemControl, kAutoFlowControl)) {
        return ULX_ST_BUSY;
      }
      registers.Update(kModemControl, kRequestToSend, argument != 0);
      return ULX_ST_OK;
    case ULX_UART_GET_RECEIVE_COUNT:
      return answer(out, fifo_count(registers, kReceiveCount, kReceiveFull));
    case ULX_UART_GET_TRANSMIT_COUNT:
      return answer(out, fifo_count(registers, kTransmitCount, kTransmitFull));
    default:
      // Callers may probe for an operation: ULX_UART_ARM_RECEIVE ends here, and the console
      // ignores the answer.
      return ULX_ST_FAILED;
  }
}

ULX_status uart_control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_samsunguart* uart = as_uart(device);
  if (const auto* row = std::ranges::find(kListeners, operation, &listener_row::operation);
      row != std::end(kListeners)) {
    // For these operations `out` is no result pointer but the user word handed back to the
    // callback.
    set_listener(uart, *row, {reinterpret_cast<ULX_uart_callback>(argument), out});
    return ULX_ST_OK;
  }
  if (const auto* row = std::ranges::find(kFields, operation, &field_row::operation);
      row != std::end(kFields)) {
    return set_field(uart->registers(), *row, argument);
  }
  switch (operation) {
    case ULX_DEV_INIT:
      return start(uart);
    case ULX_DEV_STOP:
      // Makes a later wake() fail instead of restoring the state from before the stop.
      uart->has_saved_registers = false;
      return connect(uart, nullptr);
    case ULX_DEV_RESET:
      return reset(uart);
    case ULX_DEV_IDLE:
      idle(uart);
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      return wake(uart);
    case ULX_DEV_GET_METHOD:
      return ulx_dev_get_method<ULX_uart_methods>(device, argument, out);
    default:
      return line_control(device, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_uart_methods ULX_dev_samsunguart_dispatch{
    .common = {.control = uart_control, .transfer = uart_transfer},
    .set_baud_rate = set_baud_rate,
};
