#include "dravo/control/grants.h"

#include <algorithm>
#include <iterator>

#include "base/bits.h"
#include "dravo/abi/records.h"
#include "dravo/abi/tables.h"
#include "dravo/control/hardware.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/vm.h"

namespace dravo {
namespace {

struct GrantRule {
  Grant grant;
  uint8_t endpoint = kControlEndpoint;
  uint32_t unit = 1;  // of the size; the two limits count these
  uint32_t least = 0;
  uint32_t most = UINT32_MAX;
  void (*apply)() = nullptr;
};

constexpr GrantRule kRules[] = {
    {.grant = Grant::kDescriptorArea, .unit = kUnitSize, .most = kMaxUnits},
    {.grant = Grant::kResponseArea, .unit = sizeof(ResponseSlot), .most = kMaxResponseSlots},
    {.grant = Grant::kStatistics, .endpoint = kPerfEndpoint, .least = sizeof(Statistics)},
    {.grant = Grant::kTextLog},
    {.grant = Grant::kDeviceMap, .least = sizeof(DeviceMap), .apply = dravo_apply_device_map},
    {.grant = Grant::kDeviceTypes, .least = sizeof(DeviceTypeTable), .apply = dravo_build_devices},
    {.grant = Grant::kWrapperTunables, .apply = dravo_apply_wrapper_tunables},
    {.grant = Grant::kControlBlockTunables, .apply = dravo_apply_control_block_tunables},
    {.grant = Grant::kShimBlocks,
     .least = sizeof(ShimBlockTable),
     .apply = dravo_apply_shim_blocks},
    {.grant = Grant::kPowerRegisterList},
};

/// Each beside its rule.
constinit DravoGrant grants[std::size(kRules)];

const GrantRule* FindRule(Grant grant) {
  return std::ranges::find(kRules, grant, &GrantRule::grant);
}

/// A value of 0 is accepted, and leaves that half open.
bool SetHalf(const GrantRule& rule, bool is_size, uint32_t value, DravoGrant& grant) {
  uint64_t& half = is_size ? grant.size : grant.address;
  if (half != 0 || (is_size && value != 0 && (value < rule.least || value > rule.most))) {
    return false;
  }
  half = value * (is_size ? rule.unit : kGrantPageSize);
  return true;
}

bool Map(DravoGrant& grant) {
  grant.memory = reinterpret_cast<std::byte*>(ULX_vm_map_memory(grant.address, grant.size));
  if (grant.mapped()) {
    ULX_cache_clean_invalidate(grant.memory, grant.size);
  }
  return grant.mapped();
}

}  // namespace

const DravoGrant& dravo_grant(Grant which) { return grants[FindRule(which) - kRules]; }

bool dravo_grant_accept(Word word) {
  const GrantRule* rule = FindRule(static_cast<Grant>(word.detail));
  const bool is_size = rule == std::end(kRules);
  if (is_size) {
    rule = FindRule(static_cast<Grant>(word.detail - 1));
  }
  if (rule == std::end(kRules) || rule->endpoint != word.endpoint) {
    return false;
  }
  // On a copy, so that a refusal changes nothing.
  DravoGrant grant = grants[rule - kRules];
  if (!SetHalf(*rule, is_size, word.value, grant)) {
    return false;
  }
  const bool complete = grant.address != 0 && grant.size != 0;
  if (complete && !Map(grant)) {
    return false;
  }
  grants[rule - kRules] = grant;
  if (complete && rule->apply != nullptr) {
    rule->apply();
  }
  return true;
}

}  // namespace dravo
