// The SMBus transactions. Each is a write phase, a read phase or both, and one routine runs them
// all.

#include <initializer_list>
#include <span>

#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/smb/smb_internal.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"

using namespace ulmex::smb;

namespace {

constexpr size_t kMaxProcessCallBytes = 32;

enum class Reply { kNone, kFixed, kBlock };

struct Transaction {
  uint8_t address;                             // with the read bit, if this is a quick command
  std::initializer_list<uint8_t> header = {};  // the command, and a count or a word
  std::span<const uint8_t> data = {};
  bool writes = true;
  Reply reply = Reply::kNone;
  std::span<uint8_t> buffer = {};
  size_t* block_size = nullptr;
};

/// One transaction on the bus, with the packet error code of all that has passed so far.
class Transfer {
 public:
  Transfer(ULX_dev_smb& smb, const Transaction& transaction)
      : smb_(smb), registers_(ulx_registers(&smb)), transaction_(transaction) {}

  ULX_status run() {
    evaluate(0, ULX_ST_OK);  // clears what an earlier user left
    ulx_smb_arm(smb_, false);
    ulx_smb_enable_line(smb_, true);
    if (transaction_.writes) {
      send_write_phase();
    }
    if (transaction_.reply != Reply::kNone) {
      send_read_phase();
    }
    const ULX_status waited = wait();
    const ULX_status status = evaluate(expected_bytes(), waited);
    return status == ULX_ST_OK && transaction_.reply != Reply::kNone ? receive() : status;
  }

 private:
  bool has_pec() const { return smb_.config.packet_error_checking; }

  size_t expected_bytes() const {
    switch (transaction_.reply) {
      case Reply::kFixed:
        return transaction_.buffer.size() + has_pec();
      case Reply::kBlock:
        return smb_.block_length;
      default:
        return 0;
    }
  }

  /// CRC-8 with x^8 + x^2 + x + 1.
  void add_to_pec(uint8_t byte) {
    pec_ ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      pec_ = (pec_ & 0x80) != 0 ? pec_ << 1 ^ 0x07 : pec_ << 1;
    }
  }

  void send(uint8_t byte, uint32_t flags) {
    add_to_pec(byte);
    registers_.Write(kCommandFifo, flags | byte);
  }

  void send_write_phase() {
    const bool is_last_phase = transaction_.reply == Reply::kNone;
    // A bare command carries no error code.
    const bool sends_pec = is_last_phase && has_pec() && !transaction_.data.empty();
    size_t left = transaction_.header.size() + transaction_.data.size() + sends_pec;
    const auto stop_if_last = [&] { return is_last_phase && left-- == 0 ? command::kStop : 0; };

    send(transaction_.address, command::kStart | stop_if_last());
    for (const auto bytes : {std::span(transaction_.header), transaction_.data}) {
      for (const uint8_t byte : bytes) {
        send(byte, stop_if_last());
      }
    }
    if (sends_pec) {
      send(pec_, command::kStop);
    }
  }

  void send_read_phase() {
    uint32_t read = command::kRead | command::kStop | expected_bytes();
    if (transaction_.reply == Reply::kBlock) {
      smb_.saved_interrupt_enable = registers_.Read(kInterruptEnable);
      registers_.Write(kInterruptEnable, interrupt::kDone | interrupt::kReceiveData);
      smb_.awaits_count = true;
      read = command::kRead | 1;
    }
    send(transaction_.address | command::kReadAddress, command::kStart);
    registers_.Write(kCommandFifo, read);
  }

  ULX_status wait() {
    const uint64_t timeout = smb_.config.timeout_us;
    if (smb_.config.poll_interval_us == 0) {
      return timeout != 0 ? ULX_semaphore_wait_timeout(&smb_.done, timeout)
                          : ULX_semaphore_wait(&smb_.done);
    }
    const int64_t deadline = ULX_timebase_get_time() + timeout;
    for (;;) {
      if ((registers_.Read(kInterruptStatus) & registers_.Read(kInterruptEnable)) != 0) {
        if (!smb_.awaits_count) {
          return ULX_ST_OK;
        }
        ulx_smb_continue_block_read(smb_);
      }
      if (timeout != 0 && ULX_timebase_get_time() > deadline) {
        return ULX_ST_TIMEOUT;
      }
      ULX_scheduler_pause(smb_.config.poll_interval_us);
    }
  }

  /// Judges the block's status and leaves it clean.
  ULX_status evaluate(size_t expected, ULX_status waited) {
    if (waited != ULX_ST_OK) {
      // A late interrupt must not complete the next transfer.
      ulx_smb_enable_line(smb_, false);
      ULX_semaphore_try(&smb_.done);
      smb_.awaits_count = false;
      registers_.Write(kInterruptEnable, interrupt::kDone);
    }
    const uint32_t bits = smb_.last_interrupt_status = registers_.Read(kInterruptStatus);
    const uint32_t levels = smb_.last_transfer_status = registers_.Read(kTransferStatus);
    ULX_status status = ULX_ST_OK;
    if ((bits & interrupt::kNoAcknowledge) != 0) {
      status = ULX_ST_NOT_FOUND;
    } else if (transfer_status::kUnsent.Get(levels) != 0 ||
               (bits & (interrupt::kTimeouts | interrupt::kUnfinished)) != 0 ||
               transfer_status::kReceived.Get(levels) != expected) {
      status = ULX_ST_IO_ERROR;
    }
    if (status != ULX_ST_OK || waited != ULX_ST_OK) {
      recover();
    }
    registers_.Write(kInterruptStatus, bits);
    return waited != ULX_ST_OK ? waited : status;
  }

  void recover() {
    if (smb_.config.reset_on_error) {
      ulx_smb_reset(smb_);
    } else {
      registers_.SetBits(kControl, control::kFlushFifos);
    }
  }

  ULX_status receive() {
    const size_t count = expected_bytes() - has_pec();
    const bool fits = count <= transaction_.buffer.size();
    if (transaction_.reply == Reply::kBlock) {
      add_to_pec(count);
    }
    for (size_t i = 0; i < count; ++i) {
      const uint8_t byte = registers_.Read(kReceiveFifo);
      add_to_pec(byte);
      if (fits) {
        transaction_.buffer[i] = byte;
      }
    }
    if (fits && transaction_.block_size != nullptr) {
      *transaction_.block_size = count;
    }
    const bool is_corrupt = has_pec() && command::kByte.Get(registers_.Read(kReceiveFifo)) != pec_;
    // Of a process call's reply that does not fit, nothing is judged.
    if (is_corrupt && (fits || transaction_.data.empty())) {
      return ULX_ST_BAD_CHECKSUM;
    }
    return fits ? ULX_ST_OK : ULX_ST_BUFFER_TOO_SMALL;
  }

  ULX_dev_smb& smb_;
  const base::RegisterBlock registers_;
  const Transaction& transaction_;
  uint8_t pec_ = 0;
};

const ULX_smb_config& config_of(ULX_device* device) {
  return static_cast<ULX_dev_smb*>(device)->config;
}

size_t with_pec(ULX_device* device, size_t length) {
  return length + config_of(device).packet_error_checking;
}

bool can_read(ULX_device* device, size_t length) {
  return with_pec(device, length) <= config_of(device).max_read_length;
}

ULX_status transact(ULX_device* device, bool within_limits, const Transaction& transaction) {
  if (!within_limits) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_dev_smb& smb = *static_cast<ULX_dev_smb*>(device);
  const ULX_lock_guard guard(&smb.bus_lock);
  if (smb.config.gate_on_demand) {
    ulx_smb_take_power(smb);
  } else if (smb.power_count == 0) {
    return ULX_ST_NOT_READY;
  }
  const ULX_status status = Transfer(smb, transaction).run();
  ulx_smb_arm(smb, smb.error_callback != nullptr);
  if (smb.config.gate_on_demand) {
    ulx_smb_drop_power(smb);
  }
  return status;
}

}  // namespace

ULX_status ULX_smb_quick(ULX_device* smb, uint8_t address, bool read) {
  return transact(smb, true, {.address = static_cast<uint8_t>(address | read)});
}

ULX_status ULX_smb_write(ULX_device* smb, uint8_t address, const uint8_t* bytes, size_t count) {
  return count == 0 ? ULX_ST_INVALID_PARAMETER
                    : ULX_smb_write_command(smb, address, bytes[0], bytes + 1, count - 1);
}

ULX_status ULX_smb_write_command(ULX_device* smb, uint8_t address, uint8_t command,
                                 const uint8_t* data, size_t length) {
  return transact(smb, with_pec(smb, length) + 2 <= config_of(smb).max_write_length,
                  {.address = address, .header = {command}, .data = {data, length}});
}

ULX_status ULX_smb_block_write(ULX_device* smb, uint8_t address, uint8_t command,
                               const uint8_t* data, size_t length) {
  return transact(smb, length >= 1 && with_pec(smb, length) < config_of(smb).max_write_length,
                  {.address = address,
                   .header = {command, static_cast<uint8_t>(length)},
                   .data = {data, length}});
}

ULX_status ULX_smb_receive(ULX_device* smb, uint8_t address, uint8_t* buffer, size_t length) {
  return transact(
      smb, can_read(smb, length),
      {.address = address, .writes = false, .reply = Reply::kFixed, .buffer = {buffer, length}});
}

ULX_status ULX_smb_read_command(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                                size_t length) {
  return transact(smb, can_read(smb, length),
                  {.address = address,
                   .header = {command},
                   .reply = Reply::kFixed,
                   .buffer = {buffer, length}});
}

ULX_status ULX_smb_read_data(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                             size_t length) {
  return ULX_smb_read_command(smb, address, command, buffer, length);
}

ULX_status ULX_smb_write_read(ULX_device* smb, uint8_t address, const uint8_t* data,
                              size_t data_length, uint8_t* buffer, size_t length) {
  return transact(smb, can_read(smb, length) && data_length < config_of(smb).max_write_length,
                  {.address = address,
                   .data = {data, data_length},
                   .reply = Reply::kFixed,
                   .buffer = {buffer, length}});
}

ULX_status ULX_smb_block_read(ULX_device* smb, uint8_t address, uint8_t command, uint8_t* buffer,
                              size_t* length) {
  return transact(smb, true,
                  {.address = address,
                   .header = {command},
                   .reply = Reply::kBlock,
                   .buffer = {buffer, *length},
                   .block_size = length});
}

ULX_status ULX_smb_process_call(ULX_device* smb, uint8_t address, uint8_t command, uint16_t word,
                                uint8_t reply[2]) {
  return transact(smb, true,
                  {.address = address,
                   .header = {command, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)},
                   .reply = Reply::kFixed,
                   .buffer = {reply, 2}});
}

ULX_status ULX_smb_block_process_call(ULX_device* smb, uint8_t address, uint8_t command,
                                      const uint8_t* data, size_t data_length, uint8_t* buffer,
                                      size_t* length) {
  return transact(smb,
                  data_length >= 1 && *length >= 1 &&
                      base::FitsWithin(data_length, *length, kMaxProcessCallBytes),
                  {.address = address,
                   .header = {command, static_cast<uint8_t>(data_length)},
                   .data = {data, data_length},
                   .reply = Reply::kBlock,
                   .buffer = {buffer, *length},
                   .block_size = length});
}
