#include "lumo/sensors/bus/sequencer_device.h"

#include <algorithm>
#include <cstring>

#include "lumo/kalp/log.h"
#include "ulmex/drivers/scm/scm_common.h"
#include "ulmex/drivers/scm/scm_registers.h"
#include "ulmex/drivers/smb/smb_registers.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/vm.h"

namespace lumo {
namespace {

using ulmex::scm::kTimestampWords;

constexpr uint32_t kTicksPerUs = 24;     // the sequencer's clock
constexpr uint32_t kMaxReadCount = 255;  // bytes in one I2C read word

struct StatusRow {
  ULX_status scm;
  KalpStatus kalp;
};

constexpr StatusRow kStatusMap[] = {
    {ULX_ST_INVALID_PARAMETER, KALP_ST_BAD_ARGUMENT},
    {ULX_ST_MISALIGNED, KALP_ST_MISALIGNED},
    {ULX_ST_BUSY, KALP_ST_BUSY},
    {ULX_ST_NOT_READY, KALP_ST_NOT_READY},
    {ULX_ST_IO_ERROR, KALP_ST_DEVICE_FAULT},
    {ULX_ST_NOT_SUPPORTED, KALP_ST_UNSUPPORTED},
    {ULX_ST_NOT_FOUND, KALP_ST_NOT_FOUND},
    {ULX_ST_FULL, KALP_ST_LENGTH_MISMATCH},
    {ULX_ST_TIMEOUT, KALP_ST_TIMEOUT},
    {0x80000011, KALP_ST_CANCELLED},
};

uint64_t Physical(const void* address) {
  uint64_t physical = 0;
  KALP_ASSERT_OK(ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(address), &physical));
  return physical;
}

void SignalSemaphore(uint32_t, void* user) {
  ULX_semaphore_signal(static_cast<ULX_semaphore*>(user));
}

void SignalSource(uint32_t, void* user) { RunLoopEventSource_signalHook(user); }

/// Sequencer ticks at 24 MHz to µs of the always-on timebase.
uint64_t RecordTime(const uint32_t* high, const uint32_t* low) {
  const uint64_t ticks = static_cast<uint64_t>(*high & 0x3FFFFF) << 32 | *low;
  return ticks / kTicksPerUs;
}

}  // namespace

KalpStatus ScmStatusToKalp(ULX_status status) {
  for (const StatusRow& row : kStatusMap) {
    if (row.scm == status) {
      return row.kalp;
    }
  }
  return (status & 0x90000000) != 0 ? KALP_ST_ERROR : KALP_ST_OK;
}

KalpStatus SequencerDevice::configure() {
  ULX_semaphore_init(&done_);
  const ULX_scm_channel_config config{
      .timestamps = true,
      .triggers = {{.source = wiring_.chipSelect}},
      .spi = {.frequency = wiring_.frequency, .polarity = 1, .phase = 1, .word_bits = 8}};
  ULX_scm_channel_config registers = config;
  registers.channel = wiring_.registerChannel;
  ULX_scm_channel_config bursts = config;
  bursts.channel = wiring_.burstChannel;
  KALP_TRY(
      ScmStatusToKalp(ULX_scm_configure_channel(wiring_.scm, wiring_.registerChannel, registers)));
  return ScmStatusToKalp(ULX_scm_configure_channel(wiring_.scm, wiring_.burstChannel, bursts));
}

KalpStatus SequencerDevice::run(uint32_t words, uint32_t resultWords, uint8_t* data) {
  ULX_device* scm = wiring_.scm;
  const uint32_t channel = wiring_.registerChannel;
  ULX_cache_clean(buffers_.registerProgram.data(), words * sizeof(uint32_t));
  const uint32_t recordWords = kTimestampWords + std::max<uint32_t>(resultWords, 1);
  ULX_status status =
      ULX_scm_set_sequence(scm, channel, Physical(buffers_.registerProgram.data()), words, 0);
  if (status == ULX_ST_OK) {
    status = ULX_scm_set_result_ring(scm, channel, buffers_.registerRing.data(), recordWords,
                                     std::max<uint32_t>(resultWords, 1), 1, 0);
  }
  if (status == ULX_ST_OK) {
    status = ULX_scm_set_callback(scm, channel, ULX_SCM_CALLBACK_EVENT, 0, SignalSemaphore, &done_);
  }
  ULX_semaphore_try(&done_);  // a signal left over from a run that timed out
  if (status == ULX_ST_OK) {
    ULX_scm_interrupt_enable(scm, channel, ULX_SCM_CALLBACK_EVENT);
    status = ULX_scm_set_trigger(scm, channel, true);
  }
  if (status == ULX_ST_OK) {
    status = ULX_scm_start_once(scm, channel);
  }
  if (status == ULX_ST_OK && ULX_semaphore_wait_timeout(&done_, kRunTimeoutUs) == ULX_ST_TIMEOUT) {
    status = ULX_ST_TIMEOUT;
  }
  uint32_t records = 0;
  if (status == ULX_ST_OK) {
    ULX_scm_get_available(scm, channel, &records);
    status = records == 0 ? ULX_ST_EMPTY : ULX_ST_OK;
  }
  if (status == ULX_ST_OK && data != nullptr) {
    ULX_dcache_invalidate(buffers_.registerRing.data(), buffers_.registerRing.size_bytes());
    const ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
    for (uint32_t i = 0; i < resultWords; ++i) {
      data[i] = static_cast<uint8_t>(*state.unread_word(kTimestampWords + i));
    }
  }
  if (records != 0) {
    ULX_scm_consume(scm, channel, records);
  }
  ULX_scm_set_trigger(scm, channel, false);
  if (status != ULX_ST_OK) {
    ++errors_;
    if (data != nullptr) {
      std::memset(data, 0, resultWords);
    }
  }
  return ScmStatusToKalp(status);
}

uint32_t SequencerDevice::readProgram(uint8_t address, uint32_t length,
                                      std::span<uint32_t> program) const {
  using namespace ulmex::smb::command;
  if (wiring_.bus == Bus::kSpi) {
    program[0] = address | kReadBit;
    std::fill_n(&program[1], length, 0xFFu);
    return 1 + length;
  }
  const uint32_t chip = uint32_t{wiring_.address} << 1;
  uint32_t words = 0;
  program[words++] = kStart | chip;
  program[words++] = address;
  program[words++] = kStart | chip | kReadAddress;
  for (uint32_t left = length; left != 0;) {
    const uint32_t count = std::min(left, kMaxReadCount);
    program[words++] = kRead | count;
    left -= count;
  }
  program[words - 1] |= kStop;
  return words;
}

uint32_t SequencerDevice::writeProgram(uint8_t address, const uint8_t* data, uint32_t length,
                                       std::span<uint32_t> program) const {
  uint32_t words = 0;
  if (wiring_.bus == Bus::kSpi) {
    program[words++] = address & ~kReadBit;
  } else {
    program[words++] = ulmex::smb::command::kStart | uint32_t{wiring_.address} << 1;
    program[words++] = address;
  }
  for (uint32_t i = 0; i < length; ++i) {
    program[words++] = data[i];
  }
  if (wiring_.bus == Bus::kI2c) {
    program[words - 1] |= ulmex::smb::command::kStop;
  }
  return words;
}

KalpStatus SequencerDevice::readRegisters(uint8_t address, uint8_t* data, uint32_t length) {
  KALP_CHECK(length >= 1 && length <= kMaxTransfer, KALP_ST_BAD_ARGUMENT);
  return run(readProgram(address, length, buffers_.registerProgram), length, data);
}

KalpStatus SequencerDevice::writeRegisters(uint8_t address, const uint8_t* data, uint32_t length) {
  KALP_CHECK(length <= kMaxTransfer, KALP_ST_BAD_ARGUMENT);
  return run(writeProgram(address, data, length, buffers_.registerProgram), 0, nullptr);
}

KalpStatus SequencerDevice::startBursts(uint8_t address, uint32_t length, uint32_t records,
                                        RunLoopEventSource& source, uint32_t periodUs) {
  KALP_CHECK(length >= 1 && ProgramWords(length) <= buffers_.burstProgram.size() && records >= 1 &&
                 (kTimestampWords + length) * records <= buffers_.burstRing.size(),
             KALP_ST_BAD_ARGUMENT);
  stopBursts();
  ULX_device* scm = wiring_.scm;
  const uint32_t channel = wiring_.burstChannel;
  const uint32_t words = readProgram(address, length, buffers_.burstProgram);
  ULX_cache_clean(buffers_.burstProgram.data(), words * sizeof(uint32_t));
  burstRecordWords_ = kTimestampWords + length;
  KALP_TRY(ScmStatusToKalp(
      ULX_scm_set_sequence(scm, channel, Physical(buffers_.burstProgram.data()), words, 0)));
  KALP_TRY(ScmStatusToKalp(ULX_scm_set_result_ring(
      scm, channel, buffers_.burstRing.data(), burstRecordWords_ * records, length, records, 0)));
  KALP_TRY(ScmStatusToKalp(
      ULX_scm_set_callback(scm, channel, ULX_SCM_CALLBACK_EVENT, 0, SignalSource, &source)));
  ULX_scm_interrupt_enable(scm, channel, ULX_SCM_CALLBACK_EVENT);
  if (periodUs == 0) {
    KALP_TRY(ScmStatusToKalp(ULX_scm_set_start_mode(scm, channel, true, false)));
  } else {
    KALP_TRY(ScmStatusToKalp(ULX_scm_set_period(scm, channel, true, periodUs * kTicksPerUs - 1)));
  }
  KALP_TRY(ScmStatusToKalp(ULX_scm_set_trigger(scm, channel, true)));
  bursting_ = true;
  return KALP_ST_OK;
}

void SequencerDevice::stopBursts() {
  if (!bursting_) {
    return;
  }
  bursting_ = false;
  ULX_device* scm = wiring_.scm;
  const uint32_t channel = wiring_.burstChannel;
  ULX_scm_set_start_mode(scm, channel, false, false);
  ULX_scm_set_period(scm, channel, false, 0);
  ULX_scm_set_trigger(scm, channel, false);
  ULX_scm_interrupt_disable(scm, channel);
  ULX_scm_reset_ring(scm, channel, nullptr);
}

bool SequencerDevice::takeBurst(uint64_t& timestamp, uint8_t* data, uint32_t length) {
  ULX_device* scm = wiring_.scm;
  const uint32_t channel = wiring_.burstChannel;
  uint32_t records = 0;
  ULX_scm_get_available(scm, channel, &records);
  if (!bursting_ || records == 0) {
    return false;
  }
  ULX_dcache_invalidate(buffers_.burstRing.data(), buffers_.burstRing.size_bytes());
  const ULX_scm_channel_state& state = *ULX_scm_channel(scm, channel);
  timestamp = RecordTime(state.unread_word(0), state.unread_word(1));
  const uint32_t bytes = std::min(length, burstRecordWords_ - kTimestampWords);
  for (uint32_t i = 0; i < bytes; ++i) {
    data[i] = static_cast<uint8_t>(*state.unread_word(kTimestampWords + i));
  }
  ULX_scm_consume(scm, channel, 1);
  return true;
}

void SequencerDevice::rearm() {
  if (bursting_) {
    ULX_scm_interrupt_enable(wiring_.scm, wiring_.burstChannel, ULX_SCM_CALLBACK_EVENT);
  }
}

}  // namespace lumo
