/*
 * Receives the init word from the host, copies the record it points to and keeps the addresses
 * found there as pointers in grenn_state.host. The region, version and topology steps read through
 * those pointers, so the fetch has to run before them. Along the way it copies frequencies and
 * budgets per state, and the topology step publishes a structure whose pointers refer to itself.
 * Data meant to be seen outside the CPU's caches is cleaned after it is written.
 */
#include "grenn/host/startup.h"

#include <cstring>

#include "arch/cpu.h"
#include "base/build_stamp.h"
#include "grenn/abi/messages.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/mbi/endpoint.h"

namespace grenn {
namespace {

// The core variant is the index, so the order is fixed: variant 9 gives Nolvar-Corvo2, and 14 or
// above gets the fallback name.
constexpr const char* kCoreNames[] = {
    "INVALID",         "Quarn-Corvo1",   "Opral-Corvo2",
    "Opral-Corvo3",    "Opral-Corvo4",   "Opral-Corvo4.1",
    "Rilvo",           "Opral-Corvo5",   "",
    "Nolvar-Corvo2",   "Nolvar2-Corvo3", "Nolvar-Corvo4",
    "Nolvar-Corvo4.1", "Nolvar-Corvo5",
};
constexpr uint32_t kInterfaceConstant = 0x05051106;
constexpr uint8_t kInterfaceByte = 5;
constexpr unsigned kMaxPipes = 32;
/// Slots copied whenever they are present; 1, 3, 4 and 17 are never read and 0 always is.
constexpr unsigned kOptionalSlots[] = {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19};

// Returning "not handled" lets the exception go on to its usual handling. The barrier makes the
// cache operation complete before that happens.
uint32_t grenn_exception_cache_flush(ULX_register_frame*, ULX_exception_type) {
  arm_do_whole_dcache(true, true);
  arch::DataSyncBarrier();
  return ULX_EXCEPTION_NOT_HANDLED;
}

// Registration hands over this object's address, so it needs static storage.
ULX_exception_resolver cache_flush_resolver{grenn_exception_cache_flush};

[[noreturn]] void refuse_init() { ULX_abort("Unable to grab init data from host"); }

// Uses the number directly as a pointer, with no translation or check; zero becomes a null
// pointer.
template <typename T>
T* host(uint64_t address) {
  return reinterpret_cast<T*>(address);
}

}  // namespace

const char* grenn_core_name(unsigned variant) {
  return variant < std::size(kCoreNames) ? kCoreNames[variant] : "Unknown Corvo version";
}

void grenn_init_data_fetch() {
  uint64_t word = 0;
  // There is no timeout: boot stays here until the host sends something.
  const ULX_status status = ULX_mbi_endpoint_receive_msg(
      ULX_mbi_handle(ULX_MBI_HOST_ROUTE, abi::kInitEndpoint), &word, ULX_MBI_WAIT_FOREVER);
  if (status != ULX_ST_OK || abi::kMessageType.Get(word) != abi::kInitType ||
      (word & abi::kInitValid) == 0) {
    refuse_init();
  }
  HostRecords& records = grenn_state.host;
  // The type and valid bits are not masked off; they stay in the word and form part of the
  // address, together with the bits added here.
  records.init_address = word | abi::kInitAddressOnes;
  // Drops cached lines first, so that the copy reads what the host wrote to memory.
  ULX_cache_clean_invalidate(host<void>(records.init_address), sizeof(abi::InitRecord));
  memcpy(&records.init, host<void>(records.init_address), sizeof records.init);
  // Only the low 32 bits count: a value of 0x100000000 is refused just like zero.
  if (base::Low32(records.init.host_mapped) == 0) {
    ULX_abort(
        "Host-mapped FW allocations are disabled, but FW only supports enabled "
        "(init_data_addr=0x%llx)!",
        static_cast<unsigned long long>(records.init_address));
  }
  // The order matters: the runtime pointer must be set before the records reached through it, and
  // the hardware pointer before its GPU region is read.
  records.runtime = host<abi::RuntimeBlock>(records.init.runtime_block);
  records.config = host<abi::ConfigBlock>(records.init.config_block);
  records.handoff = host<abi::HostHandoff>(records.init.handoff);
  records.hardware = host<abi::HardwareRecord>(records.runtime->hardware_record);
  records.power = host<abi::PowerStateBlock>(records.runtime->power_state_block);
  records.quiesce = host<abi::QuiesceBlock>(records.runtime->quiesce_block);
  records.vertex = host<abi::VertexStatus>(records.runtime->unit_status[0]);
  records.pixel = host<abi::PixelStatus>(records.runtime->unit_status[1]);
  records.compute = host<abi::ComputeStatus>(records.runtime->unit_status[2]);
  records.gpu = records.hardware->regions[static_cast<unsigned>(abi::Block::kGpu)].block;
  grenn_state.config_copy_due = 1;
  grenn_gating_attach(*records.config);

  const abi::HardwareRecord& hardware = *records.hardware;
  for (unsigned state = 0; state < abi::kMaxStates; ++state) {
    const uint32_t mhz = hardware.frequencies[state];
    // 1000 divided by MHz is the cycle time in nanoseconds: 500 MHz gives 2.0. An unused state
    // with frequency zero gets 0 rather than a division by zero.
    grenn_state.inverse_frequencies[state] = mhz != 0 ? 1000.0f / static_cast<float>(mhz) : 0;
    grenn_state.frequencies[state] = mhz;
    grenn_state.budgets[state] = hardware.budgets[state];
  }
  ColthConfigCopy();
  grenn_state.interface_constant = kInterfaceConstant;
  grenn_state.interface_byte = kInterfaceByte;
}

void grenn_memory_regions_load() {
  const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
  grenn_state.regions[0] = hardware.regions[0];
  for (const unsigned slot : kOptionalSlots) {
    // An absent region leaves the entry in grenn_state as it was; it is not cleared.
    if (hardware.regions[slot].present != 0) {
      grenn_state.regions[slot] = hardware.regions[slot];
    }
  }
}

void grenn_version_announce() {
  abi::ConfigBlock& config = *grenn_state.host.config;
  // The flag lives in the host's block, so a later start with the same block stays silent. It is
  // cleaned to memory so that it outlasts this CPU's cache.
  if (config.version_announced != 0) {
    return;
  }
  config.version_announced = 1;
  ULX_cache_clean(&config.version_announced, sizeof config.version_announced);
  grenn_log("GFX %s FW %s! (%s)", grenn_core_name(ulx_arch_check_midr()), "cold booted",
            BUILD_DATE " " BUILD_TIME);
}

void grenn_exception_hooks_register() { ULX_exception_add_resolver(&cache_flush_resolver); }

void grenn_topology_publish() {
  Topology& topology = grenn_state.topology;
  const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
  // Only this count is capped: with 40 pipes reported, pipes becomes 32 while pipes_again keeps
  // 40.
  const uint32_t pipes = hardware.pipe_count < kMaxPipes ? hardware.pipe_count : kMaxPipes;
  topology = {};
  topology.pipes = pipes;
  topology.pipes_again = hardware.pipe_count;
  topology.first_pipe = 0x11000;
  // These point into grenn_state.topology itself, so a copy of the structure would still refer to
  // the original. They are set after the clearing above, which would otherwise wipe them.
  topology.fields[0] = &topology.pipes;
  topology.fields[1] = &topology.values;
  topology.fields[2] = &topology.per_pipe;
  topology.fields[3] = &topology.pipes_again;
  ULX_cache_clean(&topology, sizeof topology);
}

}  // namespace grenn
