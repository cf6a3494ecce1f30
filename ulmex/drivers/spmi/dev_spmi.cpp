// The SPMI device and the state of its queue.

#include <cstring>

#include "base/fourcc.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/spmi/spmi_queue.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/timebase.h"

namespace ulmex::spmi {
namespace {

constexpr uint32_t kCrashSectionVersion = 0x100;
constexpr unsigned kResetPolls = 1000;
constexpr int64_t kResetPollIntervalUs = 50;

bool has_response(ULX_dev_spmi& spmi) {
  return (spmi.read(spmi.config.queue.status()) & queue_status::kResponsesEmpty) == 0;
}

void dump_fifo(ULX_dev_spmi& spmi, uint32_t fifo, uint32_t (&words)[64]) {
  for (uint32_t entry = 0; uint32_t & word : words) {
    spmi.write(kDebugSelect, fifo | debug_select::kEntry(entry++));
    word = spmi.read(kDebugData);
  }
}

size_t write_crash_section(void* user, void* out, size_t room) {
  ULX_dev_spmi& spmi = *static_cast<ULX_dev_spmi*>(user);
  if (!spmi.has(ULX_SPMI_ERROR_SEEN) || room < sizeof(ULX_spmi_crash_record)) {
    return 0;
  }
  const Queue queue = spmi.config.queue;
  auto& record = *static_cast<ULX_spmi_crash_record*>(out);
  memcpy(record.tag, "SPMIv02", sizeof record.tag);
  record.queue = queue.index;
  record.batches = spmi.statistics.batches;
  record.mismatches = spmi.statistics.mismatches;
  record.empty_responses = spmi.statistics.empty_responses;
  record.queue_state = spmi.read(queue.debug_state());
  record.queue_status =
      (spmi.read(queue.status()) & queue_status::kIdle) | spmi.has(ULX_SPMI_CRASHLOG_MARK);
  dump_fifo(spmi, queue.index, record.request_fifo);
  dump_fifo(spmi, queue.index | debug_select::kResponseFifo, record.response_fifo);
  record.bus_state = spmi.read(kDebugBusState);
  dump_fifo(spmi, debug_select::kBusFifo, record.bus_fifo);
  for (unsigned index = 0; uint32_t & counter : record.counters) {
    counter = spmi.read(kDebugCounters[index++]);
  }
  return sizeof record;
}

ULX_dev_spmi::History make_history(uint32_t size) {
  auto* words = size != 0 ? static_cast<uint32_t*>(ulx_calloc(size, sizeof(uint32_t))) : nullptr;
  return {.words = words, .size = words != nullptr ? size : 0};
}

void attach_interrupts(ULX_dev_spmi& spmi) {
  if (spmi.config.line != 0) {
    ULX_device* parent = ulx_controller_or_default(spmi.config.parent_controller);
    ulx_icu_methods(parent).attach(parent, spmi.config.line, handle_block_interrupt, &spmi.icu);
    ulx_icu_methods(parent).enable(parent, spmi.config.line, true);
  }
  ULX_spmi_icu_attach(
      &spmi.icu, ULX_SPMI_DONE_VECTOR,
      [](void* done) { ULX_semaphore_signal(static_cast<ULX_semaphore*>(done)); }, &spmi.done);
  completion_interrupts_allowed |= !spmi.has(ULX_SPMI_POLL);
}

ULX_status start(ULX_dev_spmi* instance) {
  ULX_dev_spmi& spmi = *instance;
  spmi.rdi_mapped |= spmi.has(ULX_SPMI_PREMAPPED);
  if (const ULX_status status = ULX_dev_map_registers(&spmi); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  ULX_lock_init(&spmi.bus_lock);
  ULX_semaphore_init(&spmi.done);
  spmi.icu.owner = &spmi;
  if (const ULX_status status = ULX_dev_control(&spmi.icu, ULX_DEV_INIT); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  if (spmi.has(ULX_SPMI_RESET_ON_TIMEOUT)) {
    reset_queue(spmi);
  }
  spmi.requests = make_history(spmi.config.request_history_words);
  spmi.responses = make_history(spmi.config.response_history_words);
  check_ready(spmi, Site::kDoneAtStart);
  attach_interrupts(spmi);

  spmi.posted_commands = 0;
  if (!spmi.config.lean) {
    ULX_crashlog_register_handler(base::FourCc("Chex"), kCrashSectionVersion, write_crash_section,
                                  &spmi);
  }
  spmi.enabledInterrupts = static_cast<uint32_t*>(ulx_calloc(kBanks, sizeof(uint32_t)));
  ULX_REQUIRE(instance->enabledInterrupts);
  return ULX_ST_OK;
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_spmi& spmi = *static_cast<ULX_dev_spmi*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      return start(&spmi);
    case ULX_DEV_IDLE:
      for (unsigned bank = 0; bank < kBanks; ++bank) {
        spmi.enabledInterrupts[bank] = spmi.read(spmi.config.queue.interrupt_enable(bank));
      }
      return ULX_ST_OK;
    case ULX_DEV_WAKE:
      for (unsigned bank = 0; bank < kBanks; ++bank) {
        spmi.write(spmi.config.queue.interrupt_enable(bank), spmi.enabledInterrupts[bank]);
      }
      return ULX_ST_OK;
    case ULX_SPMI_RESET_QUEUE: {
      const ULX_lock_guard guard(&spmi.bus_lock);
      reset_queue(spmi);
      return ULX_ST_OK;
    }
    case ULX_SPMI_SET_ERROR_FLAG:
      spmi.config.flags &= ~ULX_SPMI_ERROR_SEEN;
      spmi.config.flags |= (argument & 1) != 0 ? ULX_SPMI_ERROR_SEEN : 0;
      return ULX_ST_OK;
    default:
      return ulx_dev_control_default<ULX_spmi_methods>(device, operation, argument, out);
  }
}

}  // namespace

bool completion_interrupts_allowed = false;

void dump_and_stop(ULX_dev_spmi& spmi, Site site) {
  constexpr unsigned kKeptResponses = 10;
  const uint32_t status = spmi.read(spmi.config.queue.status());
  const bool done = poll_done(spmi, 1);
  // These are for whoever reads the stack in the crash log.
  [[maybe_unused]] volatile uint32_t responses[kKeptResponses] = {};
  for (unsigned count = 0; has_response(spmi); ++count) {
    const uint32_t word = pop_response(spmi);
    if (count < kKeptResponses) {
      responses[count] = word;
    }
  }
  spmi.config.flags |= ULX_SPMI_ERROR_SEEN;
  ULX_abort("SPMI:%d q:%d sts %#X req_done %u", static_cast<int>(site),
            static_cast<int>(spmi.config.queue.index), status, done);
}

void check_idle(ULX_dev_spmi& spmi) {
  if ((spmi.read(spmi.config.queue.status()) & queue_status::kIdle) != queue_status::kIdle) {
    dump_and_stop(spmi, Site::kNotIdle);
  }
}

void check_ready(ULX_dev_spmi& spmi, Site site) {
  check_idle(spmi);
  if (poll_done(spmi, 1)) {
    dump_and_stop(spmi, site);
  }
}

bool poll_done(ULX_dev_spmi& spmi, uint64_t polls) {
  const Queue queue = spmi.config.queue;
  while ((spmi.read(queue.interrupt_status(queue.done_bank())) & kDoneBit) == 0) {
    if (polls != 0 && --polls == 0) {
      return false;
    }
    ULX_timebase_delay_us(kPollIntervalUs);
  }
  return true;
}

void clear_done(ULX_dev_spmi& spmi) {
  const Queue queue = spmi.config.queue;
  spmi.write(queue.interrupt_status(queue.done_bank()), kDoneBit);
}

void reset_queue(ULX_dev_spmi& spmi) {
  const Queue queue = spmi.config.queue;
  spmi.write(queue.reset(), 1);
  uint32_t reset_status = spmi.read(queue.reset());
  for (unsigned poll = 1; reset_status != 0 && poll < kResetPolls; ++poll) {
    ULX_timebase_delay_us(kResetPollIntervalUs);
    reset_status = spmi.read(queue.reset());
  }
  ULX_ASSERT(reset_status == 0, reset_status, queue.index);
  const uint32_t q_status = spmi.read(queue.status());
  const uint32_t expected_val = queue_status::kIdle;
  ULX_ASSERT(q_status == expected_val, q_status, expected_val);
  clear_done(spmi);
  spmi.posted_commands = 0;
}

void push_request(ULX_dev_spmi& spmi, uint32_t word) {
  spmi.requests.append(word);
  spmi.write(spmi.config.queue.request(), word);
}

uint32_t pop_response(ULX_dev_spmi& spmi) {
  if (!has_response(spmi)) {
    dump_and_stop(spmi, Site::kNoResponse);
  }
  const uint32_t word = spmi.read(spmi.config.queue.response());
  spmi.responses.append(word);
  return word;
}

}  // namespace ulmex::spmi

ULX_METHOD_TABLE ULX_spmi_methods ULX_dev_spmi_dispatch{{ulmex::spmi::control}};

void ULX_dev_spmi::History::append(uint32_t word) {
  if (size != 0) {
    words[next] = word;
    next = (next + 1) % size;
    count += count < size;
  }
}

uint32_t ULX_dev_spmi::read(base::Register32 reg) {
  if (config.read_register == nullptr) {
    return ulx_registers(this).Read(reg);
  }
  uint32_t value = 0;
  config.read_register(this, reg.offset, &value);
  return value;
}

void ULX_dev_spmi::write(base::Register32 reg, uint32_t value) {
  if (config.write_register == nullptr) {
    ulx_registers(this).Write(reg, value);
  } else {
    config.write_register(this, reg.offset, value);
  }
}

ULX_status ULX_spmi_read_register(ULX_device* spmi, uint32_t index, uint32_t* value) {
  *value = static_cast<ULX_dev_spmi*>(spmi)->read(ulmex::spmi::kGeneral[index]);
  return ULX_ST_OK;
}

ULX_status ulx_spmi_accept(ULX_device*) { return ULX_ST_OK; }
ULX_status ulx_spmi_refuse(ULX_device*) { return ULX_ST_FAILED; }
