// A command queue's FIFOs and done bit, for the driver's own source files.
#pragma once

#include "ulmex/drivers/spmi/dev_spmi.h"

namespace ulmex::spmi {

/// Which check found the queue misbehaving. The host's crash reader knows these numbers.
enum class Site {
  kNoResponse = 303,
  kNotIdle = 406,
  kDoneAtStart = 524,
  kDoneBeforeRead = 801,
  kReadMismatch = 892,
  kDoneBeforeWrite = 971,
  kWriteMismatch = 1109,
  kWakeupMismatch = 1223,
};

/// Once any device wants completion interrupts, all use them.
extern bool completion_interrupts_allowed;

[[noreturn]] void dump_and_stop(ULX_dev_spmi& spmi, Site site);

void check_idle(ULX_dev_spmi& spmi);
/// Idle, and without a done bit left over.
void check_ready(ULX_dev_spmi& spmi, Site site);

/// Reads the done bit up to `polls` times; 0 means without limit.
bool poll_done(ULX_dev_spmi& spmi, uint64_t polls);
inline constexpr uint64_t kPollIntervalUs = 5;
void clear_done(ULX_dev_spmi& spmi);

/// Empties both FIFOs and clears the done bit.
void reset_queue(ULX_dev_spmi& spmi);

void push_request(ULX_dev_spmi& spmi, uint32_t word);
uint32_t pop_response(ULX_dev_spmi& spmi);

/// The handler of the block's line; its argument is the ULX_dev_spmi_icu.
void handle_block_interrupt(void* icu);

}  // namespace ulmex::spmi
