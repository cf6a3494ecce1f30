#include "dravo/crash_dump.h"

#include <algorithm>
#include <cstring>

#include "dravo/control/hardware.h"
#include "dravo/control/text_log.h"
#include "dravo/loop/endpoint.h"
#include "dravo/shim/shim_block.h"
#include "ulmex/crashlog/crashlog.h"

namespace dravo {

size_t dravo_crashlog_writer(void*, void* out, size_t room) {
  const std::span<const char> log = dravo_log_buffer();
  if (log.empty()) {
    return 0;
  }
  // So that snapshots do not use up the room that a real crash needs.
  const ScopedLogRewind rewind;

  const uint32_t type = ULX_crashlog_get_crashlog_type();
  if (type == ULX_CRASH_INSTRUCTION_ABORT || type == ULX_CRASH_DATA_ABORT) {
    dravo_shim_machine_check_dump();
  }
  if (type == ULX_CRASH_SERROR || type == ULX_CRASH_DATA_ABORT) {
    dravo_ps_register_dump();
  }
  dravo_endpoints_dump();
  dravo_shim_states_dump();

  const size_t length = std::min(log.size(), room);
  std::memcpy(out, log.data(), length);
  return length;
}

}  // namespace dravo
