// The generation-12 tunables that this build carries. The register values are data of the
// hardware and come with the build. This one carries the two tables that are known whole, those of
// the ISP's I2C controllers and of the CPU DPE; every other table is present and empty, and
// loading it changes no register. A build with values replaces this file.

#include "irisk/drivers/board/TunableManager.h"

namespace irisk {
namespace {

constexpr uint32_t kNoRows[TunableManager::kWordsPerRow] = {};
constexpr uint64_t kNoRows64[TunableManager::kWordsPerRow] = {};
constexpr sRTDmaEntry kNoDmas[TunableManager::kRTDmaEntries] = {};

// {register offset, mask, value}.
constexpr uint32_t kSmb[] = {0x38, 0x3A0, 0x3A0};
constexpr uint32_t kIspCpuDpe[] = {0x4, 0x1FF1FF01, 0x800A01};

}  // namespace

const uint32_t* WexaTunableManager::mTunableTableStatic = kNoRows;
uint32_t WexaTunableManager::mTunableTableStaticSize = 0;
const uint32_t* WexaTunableManager::mTunableTableDrusa = kNoRows;
uint32_t WexaTunableManager::mTunableTableDrusaSize = 0;
const uint32_t* WexaTunableManager::mTunableTableIspAXI2AF = kNoRows;
uint32_t WexaTunableManager::mTunableTableIspAXI2AFSize = 0;
const uint64_t* WexaTunableManager::mTunableTableCorvoOpral = kNoRows64;
uint32_t WexaTunableManager::mTunableTableCorvoOpralSize = 0;
const uint32_t* WexaTunableManager::mTunableTableCORVOWrap = kNoRows;
uint32_t WexaTunableManager::mTunableTableCORVOWrapSize = 0;
const uint32_t* WexaTunableManager::mTunableTablePIODMA = kNoRows;
uint32_t WexaTunableManager::mTunableTablePIODMASize = 0;
const uint32_t* WexaTunableManager::mTunableTableSMB = kSmb;
uint32_t WexaTunableManager::mTunableTableSMBSize = sizeof(kSmb);
const uint32_t* WexaTunableManager::mTunableTableMIPICSI2ISP = kNoRows;
uint32_t WexaTunableManager::mTunableTableMIPICSI2ISPSize = 0;
const uint32_t* WexaTunableManager::mTunableTableISPCtrlR1U = kNoRows;
uint32_t WexaTunableManager::mTunableTableISPCtrlR1USize = 0;
const uint32_t* WexaTunableManager::mTunableTableIspCpuDpe = kIspCpuDpe;
uint32_t WexaTunableManager::mTunableTableIspCpuDpeSize = sizeof(kIspCpuDpe);
const uint32_t* WexaTunableManager::mTunableTableDefault = kNoRows;
uint32_t WexaTunableManager::mTunableTableDefaultSize = 0;
const uint32_t* WexaTunableManager::mTunableTableM2M = kNoRows;
uint32_t WexaTunableManager::mTunableTableM2MSize = 0;
const uint32_t* WexaTunableManager::mTunableTableQelt = kNoRows;
uint32_t WexaTunableManager::mTunableTableQeltSize = 0;
const uint32_t* WexaTunableManager::mTunableTableM2MStats0 = kNoRows;
uint32_t WexaTunableManager::mTunableTableM2MStats0Size = 0;
const uint32_t* WexaTunableManager::mTunableTableM2MStats1 = kNoRows;
uint32_t WexaTunableManager::mTunableTableM2MStats1Size = 0;

const sRTDmaEntry* WexaTunableManager::mRTDmaConfigDefault = kNoDmas;
const sRTDmaEntry* WexaTunableManager::mRTDmaConfigM2M = kNoDmas;
const sRTDmaEntry* WexaTunableManager::mRTDmaConfigQelt = kNoDmas;
const sRTDmaEntry* WexaTunableManager::mRTDmaConfigM2MStats0 = kNoDmas;
const sRTDmaEntry* WexaTunableManager::mRTDmaConfigM2MStats1 = kNoDmas;

}  // namespace irisk
