// The client's callbacks per interrupt source.

#include "irisk/engine/CIspEngineClient.h"

#include "vrm/log/report.h"

namespace irisk {

CIspEngineClient::CIspEngineClient(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent) {
  vrm::os::ResourceInit(lock_);
  for (uint32_t source = 0; source < kInterruptSourceCount; ++source) {
    _sInterruptSlot& slot = slots_[source];
    slot.active = nullptr;
    slot.activeCount = 0;
    slot.free = &slot.nodes[0];
    for (uint32_t n = 0; n < kNodesPerSource; ++n) {
      slot.nodes[n] = {.id = source * 256 + n + 1,
                       .next = n + 1 < kNodesPerSource ? &slot.nodes[n + 1] : nullptr,
                       .userData = nullptr,
                       .callback = nullptr};
    }
  }
}

eHemrikInterruptSource CIspEngineClient::Checked(eHemrikInterruptSource source) {
  VRM_ASSERT_TEXT(source < kInterruptSourceCount, "interrupt source beyond 98");
  return source;
}

uint32_t CIspEngineClient::InterruptRegister(eHemrikInterruptSource source, Callback callback,
                                             void* userData) {
  _sInterruptSlot& slot = slots_[Checked(source)];
  sNode* node = slot.free;
  if (node == nullptr) {
    return 0;
  }
  slot.free = node->next;
  node->callback = callback;
  node->userData = userData;
  node->next = slot.active;
  slot.active = node;
  ++slot.activeCount;
  return node->id;
}

void CIspEngineClient::InterruptUnregister(uint32_t id) {
  const auto source = static_cast<eHemrikInterruptSource>(id >> 8 & 0xFF);
  _sInterruptSlot& slot = slots_[Checked(source)];
  for (sNode** link = &slot.active; *link != nullptr; link = &(*link)->next) {
    sNode* node = *link;
    if (node->id != id) {
      continue;
    }
    *link = node->next;
    node->next = slot.free;
    node->callback = nullptr;
    node->userData = nullptr;
    slot.free = node;
    --slot.activeCount;
    return;
  }
}

void CIspEngineClient::Mask(eHemrikInterruptSource source) { --enableCount_[Checked(source)]; }

void CIspEngineClient::Unmask(eHemrikInterruptSource source) { ++enableCount_[Checked(source)]; }

void CIspEngineClient::Dispatch(eHemrikInterruptSource source, uint32_t status,
                                uint32_t requestIndex, uint32_t userValue) {
  _sInterruptSlot& slot = slots_[Checked(source)];
  if (enableCount_[source] == 0) {
    return;
  }
  // The next node is taken first, so that a callback may unregister itself.
  for (const sNode* node = slot.active; node != nullptr;) {
    const sNode* next = node->next;
    node->callback(node->userData, status, source, requestIndex, userValue);
    node = next;
  }
}

}  // namespace irisk
