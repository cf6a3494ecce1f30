#include "irisk/drivers/frontend/CConfigDrv.h"

#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kKeySourceShift = 8;

}  // namespace

CConfigDrv::CConfigDrv(const char* name, vrm::CObject* parent, uint64_t registerBase)
    : CDeviceDriver(name, parent, registerBase) {
  for (uint32_t source = 0; source < kInterruptSourceCount; ++source) {
    sSourceHandlers& handlers = handlers_[source];
    handlers.free = nullptr;
    handlers.used = nullptr;
    handlers.usedCount = 0;
    // Node 16 heads the free list.
    for (int n = 0; n < kHandlersPerSource; ++n) {
      sHandlerNode& node = handlers.nodes[n];
      node = {.key = (source << kKeySourceShift) + n + 1,
              .next = handlers.free,
              .callback = nullptr,
              .context = nullptr};
      handlers.free = &node;
    }
  }
  instance = this;
}

CConfigDrv::~CConfigDrv() { instance = nullptr; }

int CConfigDrv::ISRCallbackWithSource(void* context, int irq) {
  static_cast<CConfigDrv*>(context)->ServiceRoutine(irq);
  return 1;
}

int CConfigDrv::InterruptRegister(eHemrikInterruptSource source, Callback callback, void* context) {
  VRM_ASSERT(source < kInterruptSourceCount);
  sSourceHandlers& handlers = handlers_[source];
  sHandlerNode* node = handlers.free;
  if (node == nullptr) {
    return 0;
  }
  handlers.free = node->next;
  node->callback = callback;
  node->context = context;
  node->next = handlers.used;
  handlers.used = node;
  ++handlers.usedCount;
  return static_cast<int>(node->key);
}

void CConfigDrv::InterruptUnregister(int key) {
  const uint32_t source = (static_cast<uint32_t>(key) >> kKeySourceShift) & 0xFF;
  VRM_ASSERT(source < kInterruptSourceCount);
  sSourceHandlers& handlers = handlers_[source];
  for (sHandlerNode** link = &handlers.used; *link != nullptr; link = &(*link)->next) {
    sHandlerNode* node = *link;
    if (node->key == static_cast<uint32_t>(key)) {
      *link = node->next;
      node->next = handlers.free;
      handlers.free = node;
      --handlers.usedCount;
      return;
    }
  }
}

}  // namespace irisk
