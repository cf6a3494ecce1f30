// The bus commands. A transfer is cut into batches and a batch into commands; each batch completes,
// and its responses are checked against its requests, before the next is sent.

#include <algorithm>
#include <cstring>

#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/spmi/spmi_queue.h"

namespace ulmex::spmi {
namespace {

// Builds the request words for bus commands, sends them and checks what comes back. An entry point
// makes a temporary Transfer from one of the command descriptions below; its Bus takes the lock
// and keeps it until the call returns. Each batch is pushed by send_batch, which records the words
// sent, and complete_batch then waits and hands over to the function that reads the responses in
// the same order. Posted writes skip the wait and leave a count in the device, which the next
// posted write uses to discard their responses. Wakeup drives the Bus directly.
struct Command {
  Code code;
  uint8_t max_bytes;  // 1 unless it is an extended command
  // Selects which of the low twelve bits, the code and the slave, a response has to repeat.
  // Register 0 writes ignore the low seven and the register commands the low five; extended
  // commands compare all twelve, byte count included.
  uint16_t compare_mask;
};

constexpr Command kExtendedWriteCommand{kExtendedWrite, 16, 0xfff};
constexpr Command kExtendedReadCommand{kExtendedRead, 16, 0xfff};
constexpr Command kLongWriteCommand{kExtendedWriteLong, 8, 0xfff};
constexpr Command kLongReadCommand{kExtendedReadLong, 8, 0xfff};
constexpr Command kRegister0WriteCommand{kRegister0Write, 1, 0xf80};
constexpr Command kRegisterWriteCommand{kRegisterWrite, 1, 0xfe0};
constexpr Command kRegisterReadCommand{kRegisterRead, 1, 0xfe0};

constexpr size_t kBatchBytes = 168;
// Eight-byte commands are the worst case: 168 bytes take 21 commands and 42 data words, 63 words
// in all. One-byte commands fit because their callers pass a count of 1; a longer one would
// overrun the array of sent words.
constexpr size_t kMaxBatchCommands = kBatchBytes / 8;

/// Holds the bus for one call, and knows how that call waits.
class Bus {
 public:
  explicit Bus(ULX_device* device)
      : spmi(*static_cast<ULX_dev_spmi*>(device)),
        guard_(&spmi.bus_lock),
        uses_interrupt_(completion_interrupts_allowed && ULX_are_interrupts_enabled()) {}

  /// Before the last command of a batch that will be waited for.
  void expect_completion() {
    if (uses_interrupt_) {
      ULX_spmi_icu_set_enable(&spmi.icu, ULX_SPMI_DONE_VECTOR, true);
    }
  }

  bool wait(uint64_t timeout_us) {
    if (!uses_interrupt_) {
      // Rounding up matters because 0 polls means no limit: 1 us gives one poll and 12 us three,
      // while a timeout of 0 stays unlimited.
      const bool done = poll_done(spmi, base::DivideRoundingUp(timeout_us, kPollIntervalUs));
      clear_done(spmi);
      return done;
    }
    const ULX_status status = timeout_us != 0 ? ULX_semaphore_wait_timeout(&spmi.done, timeout_us)
                                              : ULX_semaphore_wait(&spmi.done);
    ULX_spmi_icu_set_enable(&spmi.icu, ULX_SPMI_DONE_VECTOR, false);
    // A completion may still arrive between the time-out and the disabling above. Taking it here
    // makes the batch a success and keeps the semaphore from satisfying the next wait too early.
    return status == ULX_ST_OK || ULX_semaphore_try(&spmi.done) == ULX_ST_OK;
  }

  uint32_t next_response() {
    for (;; ++spmi.statistics.empty_responses) {
      // Zero words are skipped and counted, so this is for command responses. Data words may
      // rightly be zero and are popped directly.
      if (const uint32_t word = pop_response(spmi); word != 0) {
        return word;
      }
    }
  }

  // Declared ahead of the guard because members are initialised in this order and the guard takes
  // its lock from this reference.
  ULX_dev_spmi& spmi;

 private:
  const ULX_lock_guard guard_;
  const bool uses_interrupt_;
};

class Transfer {
 public:
  Transfer(ULX_device* device, const Command& command, uint8_t slave, uint16_t address,
           bool priority)
      : bus_(device),
        spmi_(bus_.spmi),
        command_(command),
        address_(address),
        common_(request::kSlave(slave) | request::kPriority(priority)) {}

  ULX_status write(const void* data, size_t count) {
    const bool posted = spmi_.has(ULX_SPMI_POSTED_WRITES);
    if (!posted) {
      check_ready(spmi_, Site::kDoneBeforeWrite);
    } else if (!collect_posted()) {
      return ULX_SPMI_POSTED_BUSY;
    }
    ULX_status status = ULX_ST_OK;
    // The first batch that fails ends the write, so later bytes are not sent. A count of 0 sends
    // nothing and succeeds.
    for (size_t done = 0; done < count && status == ULX_ST_OK; done += kBatchBytes) {
      send_batch(static_cast<const uint8_t*>(data) + done, std::min(count - done, kBatchBytes),
                 !posted);
      if (posted) {
        spmi_.posted_commands += sent_count_;
      } else {
        status = complete_batch([this] { return check_acknowledgements(); });
      }
    }
    return status;
  }

  ULX_status read(void* buffer, size_t count) {
    check_ready(spmi_, Site::kDoneBeforeRead);
    ULX_status result = ULX_ST_OK;
    for (size_t done = 0; done < count; done += kBatchBytes) {
      const size_t bytes = std::min(count - done, kBatchBytes);
      send_batch(nullptr, bytes, true);
      const ULX_status status =
          complete_batch([&] { return receive(static_cast<uint8_t*>(buffer) + done, bytes); });
      // A bad check does not end the read: the remaining batches still fill the buffer, and the
      // status is reported at the end.
      if (status == ULX_ST_BAD_CHECKSUM) {
        result = status;
      } else if (status != ULX_ST_OK) {
        return status;
      }
    }
    return result;
  }

 private:
  bool is_extended() const { return command_.max_bytes > 1; }

  /// Drops the responses of the last posted write; false while that is still under way.
  bool collect_posted() {
    if (spmi_.posted_commands == 0) {
      return true;
    }
    // A single look at the done bit, so a caller is not held up by the earlier write.
    if (!poll_done(spmi_, 1)) {
      return false;
    }
    clear_done(spmi_);
    for (; spmi_.posted_commands != 0; --spmi_.posted_commands) {
      pop_response(spmi_);
    }
    return true;
  }

  uint32_t command_word(const uint8_t* data, size_t bytes) const {
    // Writing 0x5a to register 0x20 of slave 5 gives 0x5a200540, before the last-command bit is
    // added. The data travels in the command word itself, so no data words follow.
    if (data != nullptr && !is_extended()) {
      return common_ | command_.code | request::kShortAddress(address_) | request::kData(*data);
    }
    // The byte count goes into the low bits of the code: a long read of 5 bytes is 0x38 + 4 =
    // 0x3c. For a one-byte command nothing is added.
    return common_ | request::kCode(command_.code + bytes - 1) | request::kAddress(address_);
  }

  /// `data` is null for a read.
  void send_batch(const uint8_t* data, size_t count, bool awaited) {
    sent_count_ = 0;
    for (size_t done = 0; done < count;) {
      const size_t bytes = std::min<size_t>(count - done, command_.max_bytes);
      const bool is_last = done + bytes == count;
      const uint32_t word =
          command_word(data != nullptr ? data + done : nullptr, bytes) | request::kLast(is_last);
      if (is_last && awaited) {
        // Has to precede the push, since the queue may finish as soon as it has the last command.
        bus_.expect_completion();
      }
      push_request(spmi_, word);
      sent_[sent_count_++] = word;
      if (data != nullptr && is_extended()) {
        send_data(data + done, bytes);
      }
      // Carries over from batch to batch. Forty bytes from 0x100 go out as 16 at 0x100, 16 at
      // 0x110 and 8 at 0x120.
      address_ += bytes;
      done += bytes;
    }
    ++spmi_.statistics.batches;
  }

  void send_data(const uint8_t* data, size_t count) {
    for (size_t done = 0; done < count; done += sizeof(uint32_t)) {
      uint32_t word = 0;
      // Copying allows unaligned data and stops at its end: 5 bytes make two words, the second
      // holding one byte and three zeros.
      memcpy(&word, data + done, std::min(count - done, sizeof word));
      spmi_.write(spmi_.config.queue.request(), word);
    }
  }

  template <class ReadResponses>
  ULX_status complete_batch(ReadResponses read_responses) {
    const bool success = bus_.wait(spmi_.config.timeout_us);
    if (success) {
      return read_responses();
    }
    ++spmi_.statistics.timeouts;
    if (spmi_.has(ULX_SPMI_RESET_ON_TIMEOUT)) {
      reset_queue(spmi_);
    } else {
      // Without the reset flag only a lean driver gets past this. It still takes the responses out
      // of the FIFO, but their status is dropped in favour of the time-out.
      ULX_REQUIRE_TEXT(spmi_.config.lean, "success");
      read_responses();
    }
    return ULX_ST_TIMEOUT;
  }

  /// False once a mismatch has been dealt with, if that did not stop the firmware.
  bool matches(uint32_t answer, uint32_t sent, Site site) {
    if (((answer ^ sent) & command_.compare_mask) == 0) {
      return true;
    }
    if (spmi_.config.lean || !spmi_.has(ULX_SPMI_RESET_ON_MISMATCH)) {
      dump_and_stop(spmi_, site);
    }
    ++spmi_.statistics.mismatches;
    spmi_.config.flags |= ULX_SPMI_ERROR_SEEN;
    // This also throws away the batch's remaining responses, so callers have to return at once
    // instead of asking for the next one.
    reset_queue(spmi_);
    return false;
  }

  ULX_status check_acknowledgements() {
    ULX_status status = ULX_ST_OK;
    for (size_t i = 0; i < sent_count_; ++i) {
      const uint32_t answer = bus_.next_response();
      if (!matches(answer, sent_[i], Site::kWriteMismatch)) {
        return ULX_ST_IO_ERROR;
      }
      if (response::kAcknowledged.Get(answer) == 0) {
        // The loop goes on so that every response of the batch leaves the FIFO.
        status = ULX_ST_NOT_READY;
      }
    }
    return status;
  }

  ULX_status receive(uint8_t* buffer, size_t room) {
    ULX_status status = ULX_ST_OK;
    for (size_t i = 0; i < sent_count_; ++i) {
      const uint32_t answer = bus_.next_response();
      if (!matches(answer, sent_[i], Site::kReadMismatch)) {
        return ULX_ST_IO_ERROR;
      }
      // Undoes the count in the code: 0x3c % 8 + 1 is 5 bytes. Both maxima of the extended reads
      // are powers of two, so the bits above the count do not matter.
      const size_t bytes = answer % command_.max_bytes + 1;
      // One check bit per byte, and all of them have to be set; for 5 bytes the mask is 0x1f.
      if ((~response::kByteChecks.Get(answer) & base::LowBits(bytes)) != 0) {
        ++spmi_.statistics.check_errors;
        status = ULX_ST_BAD_CHECKSUM;
      }
      for (size_t done = 0; done < bytes; done += sizeof(uint32_t)) {
        const uint32_t word = pop_response(spmi_);
        // Limits the copy to the buffer's remaining room, while the word is popped regardless to
        // keep the FIFO in step.
        const size_t kept = std::min({bytes - done, sizeof word, room});
        memcpy(buffer, &word, kept);
        buffer += kept;
        room -= kept;
      }
    }
    return status;
  }

  Bus bus_;
  ULX_dev_spmi& spmi_;
  const Command& command_;
  uint16_t address_;
  const uint32_t common_;
  uint32_t sent_[kMaxBatchCommands];
  size_t sent_count_ = 0;
};

}  // namespace
}  // namespace ulmex::spmi

using namespace ulmex::spmi;

ULX_status ULX_spmi_ext_write(ULX_device* spmi, uint8_t slave, uint16_t address, const void* data,
                              size_t count, bool priority) {
  return Transfer(spmi, kExtendedWriteCommand, slave, address, priority).write(data, count);
}

ULX_status ULX_spmi_ext_read(ULX_device* spmi, uint8_t slave, uint16_t address, void* buffer,
                             size_t count, bool priority) {
  return Transfer(spmi, kExtendedReadCommand, slave, address, priority).read(buffer, count);
}

ULX_status ULX_spmi_ext_write_long(ULX_device* spmi, uint8_t slave, uint16_t address,
                                   const void* data, size_t count, bool priority) {
  return Transfer(spmi, kLongWriteCommand, slave, address, priority).write(data, count);
}

ULX_status ULX_spmi_ext_read_long(ULX_device* spmi, uint8_t slave, uint16_t address, void* buffer,
                                  size_t count, bool priority) {
  return Transfer(spmi, kLongReadCommand, slave, address, priority).read(buffer, count);
}

ULX_status ULX_spmi_reg0_write(ULX_device* spmi, uint8_t slave, uint8_t data, bool priority) {
  // The command code 0x80 is also the eighth data bit, so 0x7f passes and 0x80 is refused before
  // the bus is locked.
  if ((data & kRegister0Write) != 0) {
    return ULX_ST_INVALID_PARAMETER;
  }
  return Transfer(spmi, kRegister0WriteCommand, slave, 0, priority).write(&data, 1);
}

ULX_status ULX_spmi_reg_write(ULX_device* spmi, uint8_t slave, uint16_t address, uint8_t data,
                              bool priority) {
  return Transfer(spmi, kRegisterWriteCommand, slave, address, priority).write(&data, 1);
}

ULX_status ULX_spmi_reg_read(ULX_device* spmi, uint8_t slave, uint16_t address, uint8_t* data,
                             bool priority) {
  return Transfer(spmi, kRegisterReadCommand, slave, address, priority).read(data, 1);
}

ULX_status ULX_spmi_wakeup(ULX_device* spmi, uint8_t slave, bool priority) {
  Bus bus(spmi);
  check_idle(bus.spmi);
  bus.expect_completion();
  // Priority and the last-command bit lie above the twelve echoed bits, so they are left out of
  // the comparison. Slave 5 gives 0x513.
  const uint32_t echo = kWakeup | request::kSlave(slave);
  push_request(bus.spmi, echo | request::kPriority(priority) | request::kLast(true));
  // Zero means no limit, so this returns once the command is done and the result needs no check.
  bus.wait(0);
  const uint32_t answer = pop_response(bus.spmi);
  if (response::kEcho.Get(answer) != echo) {
    dump_and_stop(bus.spmi, Site::kWakeupMismatch);
  }
  return response::kAcknowledged.Get(answer) != 0 ? ULX_ST_OK : ULX_ST_NOT_READY;
}
