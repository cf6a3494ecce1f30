// The guarded side: runs one request with IRQs masked, on the guarded stack. Everything here lies
// in the guarded code section.

#include <algorithm>

#include "arch/cpu.h"
#include "grenn/abi/handoff.h"
#include "grenn/guarded/request.h"
#include "grenn/guarded/stack.h"
#include "ulmex/abi/translator_handoff.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/mmu.h"

#define GUARDED [[gnu::section(".olbrin.text")]]

using namespace grenn::olbrin;

alignas(16) uint8_t grenn_olbrin_stack[GRENN_OLBRIN_STACK_BYTES];
uint32_t grenn_olbrin_context_id = grenn::abi::kNoContext;

namespace {

constexpr size_t kChunkThreshold = 2048;
constexpr size_t kChunkPages = 1024;
constexpr uint32_t kOwnFlush = ULX_HANDOFF_FLUSH_RECORDS - 1;  // always this firmware's
constexpr ULX_status kNotOurContext = 2;
constexpr unsigned kContextSpaceBits = 39;

GUARDED ULX_status mmu_olbrin_map(const MapArguments& map) {
  if (map.pages < kChunkThreshold) {
    return ulx_mmu_tables_map(map.virtual_page, map.physical_page, map.pages, map.code);
  }
  for (uint64_t done = 0; done < map.pages;) {
    const uint64_t left = map.pages - done;
    const uint64_t chunk = left >= kChunkThreshold ? kChunkPages : left;
    const ULX_status status =
        ulx_mmu_tables_map(map.virtual_page + done, map.physical_page + done, chunk, map.code);
    if (status != ULX_ST_OK) {
      return status;
    }
    done += chunk;
  }
  return ULX_ST_OK;
}

GUARDED void check_magic(ULX_translator_handoff* handoff) {
  if (handoff->host_magic != handoff->image_magic) {
    ULX_abort("QUENSO handoff !magic: 0x%016llx != 0x%016llx",
              static_cast<unsigned long long>(handoff->host_magic),
              static_cast<unsigned long long>(handoff->image_magic));
  }
}

GUARDED ULX_status ulx_mmu_switch_region_base_by_contextID(const SwitchArguments& arguments) {
  const ULX_mmu_config& config = _mmu_config;
  if (arguments.selector != 0 || kUlmexConfig.ttbr_selection != ULX_TTBR1_ONLY ||
      config.gpu_table == 0 || config.gpu_table_size == 0) {
    return ULX_ST_NOT_SUPPORTED;
  }
  ULX_translator_handoff* handoff = config.handoff;
  const uint32_t id = arguments.context_id;
  uint64_t base = 0;
  unsigned size_bits = 0;
  if (id != grenn::abi::kNoContext) {
    const size_t entries = config.gpu_table_size / sizeof(grenn::abi::ContextEntry);
    const size_t usable = std::min<size_t>(entries, grenn::abi::kMaxContexts);
    if (id >= usable) {
      return ULX_ST_NOT_FOUND;
    }
    check_magic(handoff);
    ulx_mmu_pyrel_lock(handoff);
    const auto* table =
        reinterpret_cast<const volatile grenn::abi::ContextEntry*>(config.gpu_table);
    const uint64_t word = table[id].word;
    arch::DataSyncBarrier();
    ulx_mmu_pyrel_unlock(handoff);
    base = word & grenn::abi::kContextRootMask;
    const unsigned valid = (word & grenn::abi::kContextValid) != 0;
    if (base == 0 || !valid) {
      ULX_abort("!context: %u r=0x%llx v=%x g=%llx", id, static_cast<unsigned long long>(base),
                valid, static_cast<unsigned long long>(word));
    }
    size_bits = kContextSpaceBits;
  }
  const ULX_status status = ULX_mmu_switch_region_base(0, base, size_bits);
  if (status != ULX_ST_OK) {
    return status;
  }
  check_magic(handoff);
  ulx_mmu_pyrel_lock(handoff);
  handoff->context_id = id;
  grenn_olbrin_context_id = id;
  arch::DataSyncBarrier();
  ulx_mmu_pyrel_unlock(handoff);
  return ULX_ST_OK;
}

GUARDED ULX_status ulx_mmu_pyrel_flush_request(const FlushArguments& arguments) {
  ULX_translator_handoff* handoff = _mmu_config.handoff;
  check_magic(handoff);
  const uint32_t index = arguments.record;
  if (index > kOwnFlush) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ulx_mmu_pyrel_lock(handoff);
  volatile ULX_handoff_flush& record = handoff->flush[index];
  if (record.state != ULX_HANDOFF_FLUSH_REQUESTED) {
    ULX_abort("PYREL bad flush: %d %x", static_cast<int>(index),
              static_cast<unsigned>(record.state));
  }
  ULX_status status = kNotOurContext;
  if (index == kOwnFlush || index == grenn_olbrin_context_id) {
    ULX_cache_clean_invalidate(reinterpret_cast<void*>(record.address), record.size);
    status = ULX_ST_OK;
  }
  record.state = ULX_HANDOFF_FLUSH_DONE;
  arch::DataSyncBarrier();
  ulx_mmu_pyrel_unlock(handoff);
  return status;
}

}  // namespace

GUARDED void ulx_mmu_olbrin_dispatcher(Request* request) {
  const void* raw = request->arguments;
  switch (request->operation) {
    case Operation::kTranslatorIdle:
      return ulx_mmu_pyrel_idle();
    case Operation::kTranslatorWake:
      return ulx_mmu_pyrel_wake();
    case Operation::kMap:
      request->status = mmu_olbrin_map(*static_cast<const MapArguments*>(raw));
      return;
    case Operation::kUpdate: {
      const auto& map = *static_cast<const MapArguments*>(raw);
      request->status = ulx_mmu_tables_update(map.virtual_page, map.pages, map.code);
      return;
    }
    case Operation::kUnmap: {
      const auto& map = *static_cast<const MapArguments*>(raw);
      request->status = ulx_mmu_tables_unmap(map.virtual_page, map.pages);
      return;
    }
    case Operation::kSwitchContext:
      request->status =
          ulx_mmu_switch_region_base_by_contextID(*static_cast<const SwitchArguments*>(raw));
      return;
    case Operation::kFlush:
      request->status = ulx_mmu_pyrel_flush_request(*static_cast<const FlushArguments*>(raw));
      return;
  }
  ULX_abort("OLBRIN !op=%x raw=%p", static_cast<unsigned>(request->operation), raw);
}
