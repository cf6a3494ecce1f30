// The request block that normal code hands to guarded mode, and the operations it names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

namespace grenn::olbrin {

enum class Operation : uint32_t {
  kTranslatorIdle = 2,
  kTranslatorWake = 3,
  kMap = 0x10,
  kUpdate = 0x11,
  kUnmap = 0x12,
  kSwitchContext = 0x20,
  kFlush = 0x21,
};

struct Request {
  Operation operation;
  const void* arguments;
  ULX_status status;  // not written for the translator's idle and wake
};

struct MapArguments {
  uint64_t virtual_page;
  uint64_t physical_page;  // not read by updates and unmaps
  uint64_t pages;
  uint32_t code;
};

struct SwitchArguments {
  uint32_t selector;    // must be 0
  uint32_t context_id;  // abi::kNoContext for none
};

struct FlushArguments {
  uint32_t unused;
  uint32_t record;  // the translator's flush record
};

}  // namespace grenn::olbrin

extern "C" {
/// Enters guarded mode with the request and returns when it leaves. IRQs must be masked.
void mmu_olbrin_enter(grenn::olbrin::Request* request);
void ulx_mmu_olbrin_config();
void ulx_mmu_olbrin_dispatcher(grenn::olbrin::Request* request);
extern uint8_t ulx_arch_olbrin_vectors[];
extern uint8_t grenn_olbrin_stack[];
}

/// Masks IRQs around the gate. Any thread; blocks nothing.
void ulx_mmu_olbrin_call(grenn::olbrin::Request* request);
/// The guarded firmware's copy of the current context id.
extern uint32_t grenn_olbrin_context_id;
