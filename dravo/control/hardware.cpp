#include "dravo/control/hardware.h"

#include <algorithm>
#include <iterator>

#include "dravo/abi/tables.h"
#include "dravo/control/grants.h"
#include "dravo/control/text_log.h"
#include "dravo/dma/dma_endpoint.h"
#include "dravo/shim/shim_block.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/kernel/abort.h"

namespace dravo {
namespace {

constinit ULX_device power_manager;

/// A copy, so that the host cannot change it under our hands.
template <typename Table>
Table GrantedTable(Grant grant) {
  return dravo_grant(grant).items<Table>().front();
}

void SetWindow(ULX_device& device, Window window, bool map_now) {
  if (window.address == 0) {
    return;
  }
  ULX_dev_configure_mmio(&device, window.address, window.size);
  if (map_now) {
    ULX_dev_map_registers(&device);
  }
}

template <typename Value>
void Tune(base::RegisterBlock registers, const Tunable& tunable) {
  const base::Register<Value> reg{tunable.offset};
  const Value before = registers.Read(reg);
  const Value after = (before & ~tunable.mask) | (tunable.value & tunable.mask);
  if (after != before) {
    registers.Write(reg, after);
  }
}

void dravo_apply_tunables(const ULX_device& device, const DravoGrant& table) {
  if (!table.mapped()) {
    return;
  }
  if (table.size % sizeof(Tunable) != 0) {
    ULX_abort("Invalid tunable buffer size: %lu\n", table.size);
  }
  if (!ULX_dev_is_mapped(&device)) {
    return;
  }
  for (const Tunable& tunable : table.items<const Tunable>()) {
    if (tunable.access_bytes == sizeof(uint32_t)) {
      Tune<uint32_t>(device.registers(), tunable);
    } else if (tunable.access_bytes == sizeof(uint64_t)) {
      Tune<uint64_t>(device.registers(), tunable);
    } else if (tunable.access_bytes != 0) {
      ULX_abort("Invalid tunable size: %u\n", tunable.access_bytes);
    }
  }
}

/// Each block's shims are numbered on from those of the block before it.
void NumberShims(uint32_t type, DeviceTypeEntry entry) {
  ShimBlock& block = dravo_type_block(type);
  const ShimBlock* previous = type > 0 ? &dravo_type_block(type - 1) : nullptr;
  if (previous != &block) {
    block.first_index = previous != nullptr ? previous->end_index : 0;
    block.end_index = block.first_index + entry.first_slot;
  }
  if (entry.count != 0) {
    // A gap between two types must not let the next block's numbers overlap this one's.
    block.end_index = std::max(block.end_index, block.first_index + entry.first_slot) + entry.count;
  }
}

void BuildChannel(uint32_t type, Direction direction, uint32_t slot, uint32_t number) {
  auto* shim = new DravoFifoShim(type, direction, slot, number);
  auto* endpoint = shim != nullptr ? new DravoDmaEndpoint(number, *shim) : nullptr;
  ULX_REQUIRE(endpoint != nullptr);
  dravo_endpoint_enter(*endpoint);
}

void BuildType(uint32_t type, DeviceTypeEntry entry) {
  const DeviceType& kind = kDeviceTypes[type];
  for (uint32_t channel = 0; channel < entry.count; ++channel) {
    const uint32_t number = kind.TxEndpoint(channel);
    const uint64_t slot = uint64_t{entry.first_slot} + channel;
    if (number == 0 || slot >= shim::kSlots ||
        dravo_type_block(type).first_index + slot >= kMaxShims) {
      ULX_abort("Too many devices requested for type %d: %d\n", type, entry.count);
    }
    if (kind.transmits) {
      BuildChannel(type, Direction::kTx, slot, number);
    }
    if (kind.receives) {
      BuildChannel(type, Direction::kRx, slot, number + 1);
    }
  }
}

}  // namespace

void dravo_apply_device_map() {
  const auto map = GrantedTable<DeviceMap>(Grant::kDeviceMap);
  const struct {
    ULX_device& device;
    Window window;
    bool map_now;
  } entries[] = {
      {power_manager, map.power_manager, true},
      {dravo_shim_blocks[4].device, map.shim_block_4, false},
      {dravo_shim_blocks[3].device, map.shim_block_3, false},
      {dravo_control_block, map.control_block, true},
  };
  for (const auto& [device, window, map_now] : entries) {
    if (window.size != 0) {
      SetWindow(device, window, map_now);
    }
  }
}

void dravo_apply_shim_blocks() {
  const auto table = GrantedTable<ShimBlockTable>(Grant::kShimBlocks);
  for (ShimBlock& block : dravo_shim_blocks) {
    block.description = table[block.number];
    SetWindow(block.device, block.description.registers, !block.external());
  }
  dravo_shim_init_internal_blocks();
}

void dravo_build_devices() {
  const auto table = GrantedTable<DeviceTypeTable>(Grant::kDeviceTypes);
  for (uint32_t type = 0; type < kDeviceTypeCount; ++type) {
    NumberShims(type, table[type]);
    BuildType(type, table[type]);
  }
}

void dravo_apply_wrapper_tunables() {
  dravo_apply_tunables(*ULX_DEV_WRAPPER, dravo_grant(Grant::kWrapperTunables));
}

void dravo_apply_control_block_tunables() {
  dravo_apply_tunables(dravo_control_block, dravo_grant(Grant::kControlBlockTunables));
}

void dravo_ps_register_dump() {
  const ULX_device* const devices[] = {
      &dravo_control_block,
      &dravo_shim_blocks[2].device,
      &dravo_shim_blocks[0].device,
      &dravo_shim_blocks[1].device,
      &dravo_shim_blocks[4].device,
      &dravo_shim_blocks[3].device,
      &power_manager,
  };
  for (uint32_t number = 0; number < std::size(devices); ++number) {
    if (!ULX_dev_is_mapped(devices[number])) {
      dravo_log_printf("Device %d not mapped, pbase=%p\n", number,
                       reinterpret_cast<void*>(devices[number]->base));
    }
  }
  const DravoGrant& list = dravo_grant(Grant::kPowerRegisterList);
  if (!ULX_dev_is_mapped(&power_manager)) {
    dravo_log_printf("PMGR_AON not mapped; skipping PS reg dump\n");
    return;
  }
  if (!list.mapped()) {
    dravo_log_printf("PS reg buffer not mapped; skipping PS reg dump\n");
  }
  for (const uint32_t offset : list.items<const uint32_t>()) {
    dravo_log_printf("PMGR_AON[0x%x] = 0x%x\n", offset,
                     power_manager.registers().Read(base::Register32{offset}));
  }
}

}  // namespace dravo
