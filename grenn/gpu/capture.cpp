/*
 * Programs the GPU from the host's runtime block and reports back through the same block, in
 * drain_pending and register_list_applied. The three entry points share grenn_state and the
 * register window that grenn_gpu returns, but not a common lock: only the arming takes
 * sampler_lock. Applying the register list writes zero to the sampling period register, so an
 * arming done before it loses its period. The bank flush works from pending_flush_banks and clears
 * a bank's bit once it has issued the command.
 */
#include "grenn/gpu/capture.h"

#include <algorithm>
#include <cstring>

#include "grenn/abi/perf.h"
#include "grenn/abi/runtime.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/sources.h"

namespace grenn {
namespace {

using base::Register32;
using base::Register64;

constexpr uint64_t kAddressBits = 0xfffffffff0;  // bits 4-39
constexpr uint64_t kControlValid = uint64_t{1} << 63;
constexpr base::Field64 kEntryKind{.shift = 0, .width = 6};
constexpr base::Field64 kEntryWord{.shift = 6, .width = 18};
constexpr base::Field64 kEntryCompanion{.shift = 24, .width = 20};
constexpr uint32_t kCountOnly = 1;

/// The sampling period from the capture options: bit 3 as it is, bit 0 from microseconds.
uint64_t capture_period(const abi::RuntimeBlock& runtime) {
  // Bit 3 wins when both option bits are set.
  if ((runtime.capture_options & 8) != 0) {
    return runtime.sampling_period;
  }
  if ((runtime.capture_options & 1) != 0) {
    // The product is cut to 32 bits before the division, so the largest input that does not wrap
    // is 4294967. An input of 48 gives 48000 / 24 = 2000.
    return static_cast<uint32_t>(runtime.sampling_period * 1000u) / 24;
  }
  // Zero means no period, and the caller then keeps the register's low 33 bits as they are.
  return 0;
}

}  // namespace

void grenn_cpms_arm() {
  ULX_lock_guard sampler(&grenn_state.sampler_lock);
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const abi::CpmsRecord& cpms = runtime.cpms[0];
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kCpmsId, static_cast<uint32_t>(cpms.id_high) << 8 | cpms.id_low);
  gpu.Write(gpu::kCpmsBuffer[0], cpms.buffer & kAddressBits);
  // This is the address of the last 16 bytes, not the end of the buffer: a buffer at 0x1000 of
  // 0x400 bytes gives 0x13f0.
  gpu.Write(gpu::kCpmsBuffer[1], (cpms.buffer + cpms.buffer_size - 16) & kAddressBits);
  gpu.Write(gpu::kCpmsResultA, cpms.results[0]);
  gpu.Write(gpu::kCpmsResultB[0], cpms.results[1]);
  gpu.Write(gpu::kCpmsResultB[1], cpms.results[1]);
  gpu.Write(gpu::kCpmsControls[0], (cpms.controls[0] & kAddressBits) | kControlValid);
  gpu.Write(gpu::kCpmsControls[1], (cpms.controls[1] & kAddressBits) | kControlValid);
  gpu.Write(gpu::kSamplerMarkerRegister, abi::kSamplerMarker);
  // The count comes from the shared block, so it is limited to the array before it drives the
  // loop. A count of zero also leaves the sampling period register untouched below.
  const uint32_t count = std::min<uint32_t>(cpms.parameter_count, abi::kCpmsParameterWords);
  for (uint32_t i = 0; i < count; ++i) {
    gpu.Write(gpu::kCpmsParameters.At(i, 4), cpms.parameters[i]);
  }
  if (runtime.capture_mode == 1) {
    gpu.Modify(gpu::kCounterBlockControl, 4, 1);
  }
  if (count != 0) {
    // The mask clears bits 33-44 and 46-49, the same bits that option bit 1 sets again, so that
    // field ends all ones or all zeros. Bit 45 keeps its value.
    uint64_t value = gpu.Read(gpu::kSamplingPeriod) & 0xfffc2001ffffffff;
    if ((runtime.capture_options & 2) != 0) {
      value |= 0x3dffe00000000;
    }
    if (const uint64_t period = capture_period(runtime); period != 0) {
      // The period takes bits 0-31 with bit 32 set beside it: 2000 is written as 0x1000007d0.
      value = (value & ~uint64_t{0x1ffffffff}) | period | uint64_t{1} << 32;
    }
    gpu.Write(gpu::kSamplingPeriod, value);
  }
  runtime.cpms[0].drain_pending = 1;
}

void grenn_apply_register_list() {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const base::RegisterBlock gpu = grenn_gpu();
  // The resets come before the list because an entry may target these same registers, and a later
  // reset would undo it.
  for (const Register32 reg : gpu::kSlotSelect) {
    gpu.Write(reg, gpu::kSlotSelectReset);
  }
  // The vertex filter goes first, as it does when a kick sets the filters.
  for (const unsigned filter : {1u, 0u, 2u}) {
    gpu.Write(gpu::kCounterFilter[filter], gpu::kCounterFilterReset);
  }
  gpu.SetBits(gpu::kCounterBlockControl, 0x18);
  gpu.Write(gpu::kSamplingPeriod, 0);
  if ((runtime.capture_options2 & 1) != 0) {
    gpu.Modify(gpu::kCounterBlockControl, 4, 1);
  }
  grenn_state.last_sample_time = 0;
  grenn_state.last_sample_cycles = grenn_gpu_cycles();

  const uint32_t n = std::min<uint32_t>(runtime.register_list_count, abi::kRegisterListEntries);
  uint32_t counted = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const abi::RegisterListEntry entry = runtime.register_list[i];
    const uint64_t kind = kEntryKind.Get(entry.control);
    // Kind 0 is skipped and left out of the count, kind 1 is counted without a register write, and
    // the other kinds are counted and written.
    if (kind == 0) {
      continue;
    }
    ++counted;
    if (kind == kCountOnly) {
      continue;
    }
    if (entry.trigger != 0) {
      gpu.Write(Register32{entry.trigger}, 0x100);
    }
    const uint64_t companion = kEntryCompanion.Get(entry.control);
    const uint32_t writes = std::min<uint32_t>(entry.companions, 4);
    // Companions are written from the highest down, and the target comes after them. With three
    // companions at 0x2000, the value 4 goes to 0x2010 and 0x2008, then companion_value goes to
    // 0x2000.
    for (uint32_t w = writes; w >= 2; --w) {
      gpu.Write(Register32{companion + 8 * (w - 1)}, 4);
    }
    if (writes >= 1) {
      gpu.Write(Register32{companion}, entry.companion_value);
    }
    // The entry holds a word index here but a byte offset for the companion: word 0x5000 is
    // register 0x14000.
    const Register32 target{kEntryWord.Get(entry.control) * 4};
    gpu.Modify(target, entry.mask, entry.value);
  }
  // Option bit 1 reports the list length; without it the word holds the number of kind 0 entries.
  // For 10 entries with three of kind 0, that is 10 or 3.
  runtime.register_list_applied = (runtime.capture_options2 & 2) != 0 ? n : n - counted;
  if (runtime.scratch != 0) {
    memset(reinterpret_cast<void*>(runtime.scratch), 0, runtime.scratch_size);
  }
  grenn_trace(1543, n, counted);
}

bool grenn_bank_flush() {
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kPixelStart, 2);
  uint32_t value = 0;
  // The last value read is kept, because bits 17 and 18 of that same reading tell whether the stop
  // was refused.
  while (((value = gpu.Read(gpu::kPixelStart)) & (1 << 16)) != 0 && !grenn_recovery_aborting()) {
  }
  if ((value & (3 << 17)) != 0) {
    // The pending bit stays set on this path, so the bank's flush is still owed.
    return false;
  }
  const uint32_t bank = gpu.Read(gpu::kSlotSelect[1]) & 3;
  if (((grenn_state.pending_flush_banks >> bank) & 1) == 0) {
    return true;
  }
  while ((gpu.Read(gpu::kBusy[1]) & 1) != 0 && !grenn_recovery_aborting()) {
  }
  // The bank number moves the command's bit: bank 2 gives 0x4006.
  gpu.Write(gpu::kCommand, (uint64_t{0x1000} << bank) | 6);
  while ((gpu.Read(gpu::kCommandStatus) & gpu::kCommandBusy) != 0 && !grenn_recovery_aborting()) {
  }
  grenn_state.pending_flush_banks &= ~(1u << bank);
  return true;
}

}  // namespace grenn
