// Structured records, through a coalescer and the transport on endpoint 8.

#include "tests/images/ulmex_drivers/cases/cases.h"
#include "ulmex/bruvo/bruvo.h"
#include "ulmex/bruvo/log.h"

namespace ulmex_drivers {

void EmitStructuredLog() {
  static ULX_workloop loop;
  static ULX_log_buffer buffer{.size = 0x2000};
  static ULX_dev_log_coalescer coalescer{
      {.methods = &ULX_dev_log_coalescer_dispatch}, &buffer, &loop};
  static ULX_log_channel channel{.tag1 = 1, .tag2 = 2, .minimum_level = 3};
  TEST_CHECK_OK(ULX_workloop_create(&loop, "log", nullptr, 0x1000, 20));
  Open(ULX_dev_log_coalescer_tx_mbi);
  TEST_CHECK_OK(ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_LOG_TX_ADD_BUFFER, &buffer));
  ulx_log_wait_for_buffer(&buffer);
  Open(coalescer);
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &channel));

  TEST_CHECK_OK(ULX_BRUVO(&channel, 5, "the %s has %d legs", "spider", 8));
  TEST_CHECK_OK(ULX_BRUVO(&channel, 2, "too quiet to be %s", "heard"));
  TEST_CHECK_OK(ULX_BRUVO(&channel, 4, "and this is %s", static_cast<const char*>(nullptr)));
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_DEV_NOTIFY));
}

}  // namespace ulmex_drivers
