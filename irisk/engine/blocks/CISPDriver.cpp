// The block-driver bases' own routines.

#include "irisk/engine/blocks/CISPDriver.h"

#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPHueMapDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/engine/blocks/CISPRawProcDrv.h"
#include "irisk/engine/blocks/CISPRawScaleDrv.h"
#include "vrm/log/report.h"

namespace irisk {

CISPDriver::~CISPDriver() = default;

CISPBESProcDrv::CISPBESProcDrv(const char* name, vrm::CObject* parent) : CISPDriver(name, parent) {
  suspendHook = nullptr;
  resumeHook = nullptr;
}

CISPBESProcDrv::~CISPBESProcDrv() = default;

CISPPDPDrv::~CISPPDPDrv() = default;
CISPRawProcDrv::~CISPRawProcDrv() = default;
CISPRawScaleDrv::~CISPRawScaleDrv() = default;
CISPGOCDrv::~CISPGOCDrv() = default;
CISPLSCDrv::~CISPLSCDrv() = default;
CISPHueMapDrv::~CISPHueMapDrv() = default;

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
