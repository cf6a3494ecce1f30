// The Samsung UART. An image defines one record for each port that it has:
//
//   ULX_dev_samsunguart ULX_dev_samsunguart_0{
//       {&ULX_dev_samsunguart_dispatch.common, kBase}, kLine, kClockHz};
//
// ULX_dev_transfer lowers `*count` by the bytes that it moved. With ULX_XFER_NO_WAIT it stops at a
// full or empty FIFO, answering ULX_ST_FULL or ULX_ST_EMPTY; otherwise it spins.
#pragma once

#include <cstdint>

#include "ulmex/abi/uart_registers.h"
#include "ulmex/kernel/device.h"

/// Runs in interrupt context. Only the error callback gets an event: one of ulmex::uart::kOverrun,
/// kParityError and kFrameError.
using ULX_uart_callback = void (*)(void* user, uint32_t event);

enum : uint32_t {
  ULX_UART_GET_VERSION = 11,  // this and the other queries store a uint32_t at `out`
  ULX_UART_SET_BAUD_RATE = 20,
  // The argument of these five is a ULX_uart_callback, or 0 to remove it; `out` is its user word.
  ULX_UART_ON_RECEIVE = 21,
  ULX_UART_ON_TRANSMIT = 22,
  ULX_UART_ON_BREAK = 31,
  ULX_UART_ON_RECEIVE_TIMEOUT = 34,
  ULX_UART_ON_ERROR = 35,

  ULX_UART_SET_RECEIVE_MODE = 23,  // ulmex::uart::kModeOff, kModeProgrammed or kModeDma
  ULX_UART_SET_TRANSMIT_MODE = 24,
  ULX_UART_SET_STOP_BITS = 25,
  ULX_UART_SEND_BREAK = 26,
  ULX_UART_SET_RECEIVE_DMA = 27,  // on or off; sets the mode and the trigger level to suit
  ULX_UART_SET_TRANSMIT_DMA = 28,
  ULX_UART_SET_LOOPBACK = 29,
  ULX_UART_SET_LINE_OPTION = 30,
  ULX_UART_SET_TRANSMIT_TRIGGER = 32,  // 4, 8, 12 or 16 bytes
  ULX_UART_SET_RECEIVE_TRIGGER = 33,
  ULX_UART_DRAIN = 36,  // the argument is a timeout in microseconds
  ULX_UART_ENABLE_FIFO = 37,
  ULX_UART_SET_AUTO_FLOW_CONTROL = 38,
  ULX_UART_SET_REQUEST_TO_SEND = 39,
  ULX_UART_SET_FLOW_TRIGGER = 40,
  ULX_UART_GET_RECEIVE_COUNT = 41,
  ULX_UART_GET_TRANSMIT_COUNT = 42,
  ULX_UART_ARM_RECEIVE = 43,  // asked by the console; this UART has no need of it
};

struct ULX_uart_methods {
  ULX_device_methods common = {};
  ULX_method<ULX_status(ULX_device*, uint32_t baud)> set_baud_rate = {};
  ULX_unused_method unused = {};
};
extern const ULX_uart_methods ULX_dev_samsunguart_dispatch;

struct ULX_uart_listener {
  ULX_uart_callback callback = nullptr;
  void* user = nullptr;
};

struct ULX_dev_samsunguart : ULX_device {
  uint32_t line = 0;
  uint32_t clock_hz = 0;
  uint16_t oversampling = 0;  // 0 for the default
  bool clock_select = false;
  ULX_device* icu = nullptr;  // null for the wrapper's

  ULX_uart_listener on_receive = {};
  ULX_uart_listener on_transmit = {};
  ULX_uart_listener on_break = {};
  ULX_uart_listener on_receive_timeout = {};
  ULX_uart_listener on_error = {};

  bool has_saved_registers = false;
  uint32_t saved_registers[7] = {};
};
