#include "tensa/drivers/CPemvoTDDrv.h"

#include "vrm/log/report.h"

namespace tensa {

CPemvoTDDrv::CPemvoTDDrv(const char* name, vrm::CObject* parent, uint64_t base)
    : CDeviceDriver(name, parent, base) {
  VRM_ASSERT_TEXT(pInstance == nullptr, "__null == pInstance");
  pInstance = this;
}

CPemvoTDDrv::~CPemvoTDDrv() { pInstance = nullptr; }

}  // namespace tensa
