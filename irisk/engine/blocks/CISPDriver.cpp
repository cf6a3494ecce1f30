// The block-driver bases' own routines.

#include "irisk/engine/blocks/CISPDriver.h"

#include "irisk/abi/host_metadata.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/blocks/CISPCLRProcDrv.h"
#include "irisk/engine/blocks/CISPFEStatsDrv.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPHueMapDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/engine/blocks/CISPNOIProcDrv.h"
#include "irisk/engine/blocks/CISPRawProcDrv.h"
#include "irisk/engine/blocks/CISPRawScaleDrv.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Every driver base hands on the host-metadata record that the host sees. The driver headers come
// first in this file, so a record that one of them declared apart would not match here.
template <class Driver, class Address>
constexpr bool TakesHostRecord(void (Driver::*)(Address, sCIspMetaDataShared*)) {
  return true;
}
static_assert(TakesHostRecord(&CISPBESProcDrv::HostMetaDataDMAConfigInfoSet));
static_assert(TakesHostRecord(&CISPFEStatsDrv::HostMetaDataDMAConfigInfoSet));
static_assert(TakesHostRecord(&CISPNOIProcDrv::HostMetaDataDMAConfigInfoSet));
static_assert(TakesHostRecord(&CISPCLRProcDrv::HostMetaDataDMAConfigInfoSet));
static_assert(TakesHostRecord(&CISPRawProcDrv::HostMetaDataDMAConfigInfoSet));
static_assert(TakesHostRecord(&CISPLogicalDMA::HostMetaDataDMAConfigInfoSet));

}  // namespace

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
