// The block-driver bases' own routines.

#include "irisk/engine/blocks/CISPDriver.h"

#include "irisk/engine/CISPLogicalDMA.h"
#include "vrm/log/report.h"

namespace irisk {

CISPDriver::~CISPDriver() = default;

CISPBESProcDrv::CISPBESProcDrv(const char* name, vrm::CObject* parent) : CISPDriver(name, parent) {
  suspendHook = nullptr;
  resumeHook = nullptr;
}

CISPBESProcDrv::~CISPBESProcDrv() = default;

CISPPDPDrv::~CISPPDPDrv() = default;

CISPLogicalDMA* CISPBESProcDrv::LogicalDMAGet(uint32_t index) const {
  VRM_ASSERT_TEXT(index < kDmaCount, "back-end scaler DMA index beyond 15");
  return dma_[index];
}

void CISPBESProcDrv::DMAInfo() {
  for (CISPLogicalDMA* dma : dma_) {
    if (dma != nullptr) {
      dma->Info();
    }
  }
}

void CISPBESProcDrv::HostMetaDataDMAConfigInfoSet(unsigned long address,
                                                  sCIspMetaDataShared* metadata) {
  for (CISPLogicalDMA* dma : dma_) {
    if (dma != nullptr) {
      dma->HostMetaDataDMAConfigInfoSet(address, metadata);
    }
  }
}

}  // namespace irisk
