// The read side of a channel's result ring.

#include "base/arithmetic.h"
#include "ulmex/drivers/scm/scm_internal.h"

using namespace ulmex::scm;

namespace {

ULX_status publish_read_index(const ChannelRegisters& registers, ULX_scm_channel_state& state) {
  const uint64_t address = physical_address(state.ring + state.read_index);
  const bool overflowed = registers.has(config0::kOverflow);
  if (overflowed) {
    registers.change_config0(0, config0::kOverflow);
  }
  if (state.captured_read_pointer != 0) {
    state.captured_read_pointer = address;
  } else {
    registers.write_address(channel::kReadPointer, address);
  }
  return overflowed ? ULX_SCM_ST_OVERFLOW : ULX_ST_OK;
}

ULX_status empty_ring(const ChannelRegisters& registers, ULX_scm_channel_state& state) {
  state.captured_write_pointer = 0;
  state.captured_read_pointer = 0;
  registers.Write(channel::kRingWords, state.ring_words);
  state.read_index = state.ring_words != 0 ? state.ring_words - 1 : 0;
  const ULX_status status = publish_read_index(registers, state);
  registers.load_ring(state.data_words);
  // A ring without room never held a record, so a latched overflow lost nothing unread.
  return state.ring_words != 0 ? status : ULX_ST_OK;
}

uint32_t unread_records(const ChannelRegisters& registers, const ULX_scm_channel_state& state) {
  if (state.ring_words == 0) {
    return 0;
  }
  // The flag is read first: a ring that fills just now counts as empty this once, which is safe.
  const bool is_full = registers.has(config0::kRingFull);
  const bool is_captured = state.captured_write_pointer != 0;
  const uint64_t write =
      is_captured ? state.captured_write_pointer : read_pair(registers, channel::kWritePointer);
  const uint64_t read =
      is_captured ? state.captured_read_pointer : read_pair(registers, channel::kReadPointer);
  const uint32_t words =
      (base::Low32((write - read) / sizeof(uint32_t)) + state.ring_words - 1) % state.ring_words;
  return base::DivideOrZero(words == 0 && is_full ? state.ring_words : words, state.record_words);
}

}  // namespace

void ChannelRegisters::load_ring(uint32_t data_words) const {
  Write(channel::kRingLoad, kWordCount(data_words) | kLoadRequest);
  while ((Read(channel::kRingLoad) & kLoadRequest) != 0) {
  }
}

ULX_status ULX_scm_set_result_ring(ULX_device* scm, uint32_t index, uint32_t* ring,
                                   uint32_t ring_words, uint32_t data_words, uint32_t records,
                                   uint32_t flags) {
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, index);
  const uint32_t record_words = data_words + (state.timestamps ? kTimestampWords : 0);
  if (ring_words < uint64_t{records} * record_words) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  state.ring_owned = (flags & ULX_SCM_BUFFER_OWNED) != 0;
  state.ring_fixed = (flags & ULX_SCM_BUFFER_FIXED) != 0;
  state.ring = ring;
  state.ring_words = ring_words;
  state.record_words = record_words;
  state.data_words = data_words;

  const ChannelRegisters registers(scm, index);
  registers.write_address(channel::kRing, physical_address(ring));
  state.ring_set = true;
  return empty_ring(registers, state);
}

ULX_status ULX_scm_get_available(ULX_device* scm, uint32_t index, uint32_t* records) {
  *records = unread_records({scm, index}, *ULX_scm_channel(scm, index));
  return ULX_ST_OK;
}

ULX_status ULX_scm_consume(ULX_device* scm, uint32_t index, uint32_t records) {
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, index);
  // The block takes an unchanged pointer on a full ring to mean that all of it was read.
  if (state.ring_words == 0 || records == 0) {
    return ULX_ST_OK;
  }
  state.read_index = (state.read_index + records * state.record_words) % state.ring_words;
  return publish_read_index({scm, index}, state);
}

ULX_status ULX_scm_reset_ring(ULX_device* scm, uint32_t index, uint32_t* dropped_records) {
  const ChannelRegisters registers(scm, index);
  ULX_scm_channel_state& state = *ULX_scm_channel(scm, index);
  const bool was_triggered = registers.set_trigger(false);
  if (dropped_records != nullptr) {
    *dropped_records = unread_records(registers, state);
  }
  const ULX_status status = empty_ring(registers, state);
  registers.wait_until_stopped();
  registers.set_trigger(was_triggered);
  return status;
}

ULX_status ULX_scm_set_threshold(ULX_device* scm, uint32_t index, uint32_t records) {
  if (records > config0::kThreshold.Max()) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ChannelRegisters(scm, index)
      .change_config0(config0::kThreshold.Mask(), config0::kThreshold(records));
  return ULX_ST_OK;
}
