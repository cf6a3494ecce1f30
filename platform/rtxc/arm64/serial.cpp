// The board's UART, for an environment that has no serial object.

#include "platform/rtxc/CSerialHx.h"
#include "platform/rtxc/registers/uart.h"
#include "platform/rtxc/sBoard.h"
#include "vrm/bsp/board.h"

namespace vrm {

void BSP_serial_init(uint64_t clock, uint64_t baud) {
  const base::RegisterBlock registers(kBoard.uart);
  registers.Write(uart::kUCON, uart::kReset);
  UartConfigure(registers, clock, baud);
  registers.Write(uart::kUCON, uart::kReceiveAndTransmit);
}

int BSP_putchar(int ch) {
  UartPutPolled(base::RegisterBlock(kBoard.uart), ch);
  return ch;
}

}  // namespace vrm
