// The console on a UART: what `printf` writes goes out on the wire, and what comes in is heard.

#include "ulmex/console/console.h"

#include <cstdio>
#include <cstring>

#include "tests/images/ulmex_kernel/cases/cases.h"
#include "ulmex/abi/power.h"
#include "ulmex/console/uart.h"

ULX_dev_samsunguart ULX_dev_samsunguart_0{
    {&ULX_dev_samsunguart_dispatch.common, ulmex_kernel::kUartBase},
    ulmex_kernel::kUartLine,
    ulmex_kernel::kUartClockHz};

// The test takes the UART's power away here.
extern "C" [[gnu::noinline]] void UartPowerIsDown() { asm volatile(""); }

namespace ulmex_kernel {

void TalkOverTheConsole() {
  ULX_device* uart = &ULX_dev_samsunguart_0;
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_DEV_INIT), ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_UART_SET_BAUD_RATE, test_port::Argument()), ULX_ST_OK);
  // Start leaves the receiver off.
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_UART_SET_RECEIVE_MODE, ulmex::uart::kModeProgrammed),
                   ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_console_add_output_device(&ULX_console_default, uart), ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_console_set_input_device(&ULX_console_default, uart), ULX_ST_OK);
  TEST_CHECK(ULX_console_default.input_interrupts);
  printf("hello over the wire\n");

  char heard[16] = {};
  for (size_t length = 0; length < 4;) {
    ULX_semaphore_wait(&ULX_console_default.input_ready);
    size_t count = sizeof heard - 1 - length;
    const size_t wanted = count;
    ULX_dev_transfer(uart, ULX_XFER_DEV_TO_MEM | ULX_XFER_NO_WAIT, heard + length, &count);
    length += wanted - count;
  }
  printf("heard %s\n", heard);

  // Going down lets the line go out first; coming back gives the settings back.
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_DEV_IDLE, ULX_POWER_SLEEP), ULX_ST_OK);
  UartPowerIsDown();
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_DEV_WAKE, ULX_POWER_SLEEP), ULX_ST_OK);
  printf("again\n");
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_UART_DRAIN, 10'000), ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_DEV_STOP), ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_dev_control(uart, ULX_DEV_WAKE, ULX_POWER_SLEEP), ULX_ST_NOT_READY);
}

}  // namespace ulmex_kernel
