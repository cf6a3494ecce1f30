// The generation-12 tunable manager: where each table goes, the mode tables of the two pipes, the
// static checks, the DMA dump and the real-time DMA bandwidth entries.

#include <iterator>

#include "base/registers.h"
#include "irisk/board.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/isp_engine_port.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kBank[2] = {0x2'2B80'0000, 0x2'2B90'0000};
constexpr uint64_t kDrusa[2] = {0x2'2BA0'0000, 0x2'2BA4'0000};
constexpr uint64_t kIspAXI2AF = 0x2'2A00'0000;
constexpr uint64_t kCorvoOpral = 0x2'2B00'0000;
constexpr uint64_t kCORVOWrap = 0x2'2B40'0000;
constexpr uint64_t kPIODMA[2] = {0x2'2BAC'4000, 0x2'2BAC'6000};
constexpr uint64_t kSMB[4] = {0x2'2BAF'0000, 0x2'2BAF'1000, 0x2'2BAF'2000, 0x2'2BAF'3000};
constexpr uint64_t kMIPICSI2ISP[2] = {0x2'2BAF'8000, 0x2'2BAF'A000};
constexpr uint64_t kISPCtrlR1U = 0x2'2BAE'4000;
/// The CPU DPE's three blocks; the first register of each enables it: bit 0 of the first two,
/// bits 0 and 1 of the last, which the tunables set up too.
constexpr uint64_t kDpeEnable[3] = {board::kCpuDpe, board::kCpuDpe + 0x4000,
                                    board::kCpuDpe + 0x8000};
constexpr uint64_t kIspCpuDpe = kDpeEnable[2];
constexpr uint32_t kDpeEnableBits[3] = {0x1, 0x1, 0x3};

/// Rows with this mask are DMA-channel configuration registers; bit 0 enables the channel.
constexpr uint32_t kDmaConfigMask = 0xF0000F0;
constexpr uint32_t kDmaEnabled = 0x1;

constexpr uint32_t kMaxDmaId = TunableManager::kRTDmaEntries - 1;

uint64_t Words(uint32_t bytes) { return bytes / sizeof(uint32_t); }
uint64_t Words64(uint32_t bytes) { return bytes / sizeof(uint64_t); }

/// Holds power domain 7, which the banks' mode registers lie in, on while it lives.
class CGatedDomainHold {
 public:
  CGatedDomainHold() {
    CPowerControlService* power = CPowerControlService::instance;
    if (power != nullptr && power->GetPowerStatus(POWER_DOMAIN_WARP) == 0) {
      switched_ = power->PowerControl(POWER_DOMAIN_WARP, true) != 0;
    }
  }
  ~CGatedDomainHold() {
    if (switched_ && CPowerControlService::instance != nullptr) {
      CPowerControlService::instance->PowerControl(POWER_DOMAIN_WARP, false);
    }
  }
  CGatedDomainHold(const CGatedDomainHold&) = delete;
  CGatedDomainHold& operator=(const CGatedDomainHold&) = delete;

 private:
  bool switched_ = false;
};

}  // namespace

TunableManager* HxTunableManager(vrm::CObject* parent, uint64_t count) {
  return new WexaTunableManager(parent, count);
}

WexaTunableManager::WexaTunableManager(vrm::CObject* parent, uint64_t count)
    : TunableManager("WexaTunableMgr", parent, count, kRestoreCapacity) {
  ReLoadAllTunables();
  for (sRTDmaEntry& entry : rtDma_) {
    entry = {};
  }
}

WexaTunableManager::sModeTables WexaTunableManager::TablesOf(eTunableMode mode) {
  switch (static_cast<uint32_t>(mode)) {
    case 0:
    case 2:
      return {mTunableTableDefault, mTunableTableDefaultSize, mRTDmaConfigDefault};
    case 1:
    case 3:
      return {mTunableTableM2M, mTunableTableM2MSize, mRTDmaConfigM2M};
    case 6:
      return {mTunableTableQelt, mTunableTableQeltSize, mRTDmaConfigQelt};
    case 7:
      return {mTunableTableM2MStats0, mTunableTableM2MStats0Size, mRTDmaConfigM2MStats0};
    case 8:
      return {mTunableTableM2MStats1, mTunableTableM2MStats1Size, mRTDmaConfigM2MStats1};
    default:
      return {nullptr, 0, nullptr};
  }
}

const uint32_t* WexaTunableManager::GetTunableTable(uint64_t* words, eTunableMode mode) {
  const sModeTables tables = TablesOf(mode);
  if (tables.table == nullptr) {
    VRM_ERROR("unsupported tunableMode=%d\n", static_cast<int>(mode));
    *words = 0;
    return nullptr;
  }
  *words = Words(tables.bytes);
  return tables.table;
}

void WexaTunableManager::DefaultShadowUpdate(const uint32_t* table, uint64_t words) {
  if (table == nullptr || !isp_engine::DefaultValuesExist()) {
    return;
  }
  for (uint64_t n = 0; n + kWordsPerRow <= words; n += kWordsPerRow) {
    isp_engine::DefaultValueMerge(table[n], table[n + 1], table[n + 2]);
  }
}

int WexaTunableManager::LoadTunables(uint32_t row, eTunableMode mode) {
  const uint32_t pipe = row & 1;
  if (loaded_[pipe] != 0 && mode == tunableMode_) {
    return 0;
  }
  if (mode != tunableMode_) {
    loaded_[0] = loaded_[1] = 0;
    uint64_t words = 0;
    const uint32_t* table = GetTunableTable(&words, mode);
    DefaultShadowUpdate(table, words);
  }

  const sModeTables tables = TablesOf(mode);
  uint64_t words = 0;
  if (tables.table == nullptr) {
    VRM_ERROR("unsupported tunableMode=%d\n", static_cast<int>(mode));
  } else {
    rtDmaConfigTable_ = tables.rtDma;
    words = Words(tables.bytes);
  }
  tunableMode_ = mode;

  {
    CGatedDomainHold hold;
    const uint64_t base = kBank[pipe];
    for (uint64_t n = 0; n + kWordsPerRow <= words; n += kWordsPerRow) {
      const uint64_t address = base + tables.table[n];
      const uint32_t mask = tables.table[n + 1];
      const uint32_t value = TunableRegisterRead(row, address, 0);
      base::port::Store<uint32_t>(address, (value & ~mask) | (tables.table[n + 2] & mask));
    }
  }
  loaded_[pipe] = 1;
  CompleteLoading(row);
  return 0;
}

int WexaTunableManager::RestoreTunables(uint32_t row) { return LoadTunables(row, eTunableMode{0}); }

void WexaTunableManager::StaticBanksLoad() {
  for (uint64_t base : kBank) {
    LoadStaticTunables(base, mTunableTableStatic, Words(mTunableTableStaticSize));
  }
}

void WexaTunableManager::DrusaLoad() {
  for (uint64_t base : kDrusa) {
    LoadStaticTunables(base, mTunableTableDrusa, Words(mTunableTableDrusaSize));
  }
}

int WexaTunableManager::ReLoadAllTunables() {
  StaticBanksLoad();
  DrusaLoad();
  LoadStaticTunables(kIspAXI2AF, mTunableTableIspAXI2AF, Words(mTunableTableIspAXI2AFSize));
  LoadStaticTunables(kCorvoOpral, mTunableTableCorvoOpral, Words64(mTunableTableCorvoOpralSize));
  LoadStaticTunables(kCORVOWrap, mTunableTableCORVOWrap, Words(mTunableTableCORVOWrapSize));
  for (uint64_t base : kPIODMA) {
    LoadStaticTunables(base, mTunableTablePIODMA, Words(mTunableTablePIODMASize));
  }
  for (uint64_t base : kSMB) {
    LoadStaticTunables(base, mTunableTableSMB, Words(mTunableTableSMBSize));
  }
  for (uint64_t base : kMIPICSI2ISP) {
    LoadStaticTunables(base, mTunableTableMIPICSI2ISP, Words(mTunableTableMIPICSI2ISPSize));
  }
  LoadStaticTunables(kISPCtrlR1U, mTunableTableISPCtrlR1U, Words(mTunableTableISPCtrlR1USize));
  LoadStaticTunables(kIspCpuDpe, mTunableTableIspCpuDpe, Words(mTunableTableIspCpuDpeSize));
  EnableDPE();
  loaded_[0] = loaded_[1] = 0;
  tunableMode_ = eTunableMode{0};
  LoadTunables(0, eTunableMode{0});
  LoadTunables(1, eTunableMode{0});
  return 0;
}

int WexaTunableManager::ReLoadStaticTunables(eStaticTunables which) {
  switch (which) {
    case kStaticTunablesBank:
      StaticBanksLoad();
      return 0;
    case kStaticTunablesDrusa:
      DrusaLoad();
      return 0;
    default:
      VRM_ERROR("unsupported staticTunable=%d\n", static_cast<int>(which));
      return 1;
  }
}

int WexaTunableManager::EnableDPE() {
  for (size_t n = 0; n < std::size(kDpeEnable); ++n) {
    const uint32_t value = base::port::Load<uint32_t>(kDpeEnable[n]);
    base::port::Store<uint32_t>(kDpeEnable[n], value | kDpeEnableBits[n]);
  }
  return 0;
}

int WexaTunableManager::CheckStaticTunables() {
  struct sCheck {
    const char* heading;
    uint64_t base;
    const uint32_t* table;
    uint32_t bytes;
  };
  const sCheck checks[] = {
      {"Checking ISPAXI2AF tunable table\n", kIspAXI2AF, mTunableTableIspAXI2AF,
       mTunableTableIspAXI2AFSize},
      {"Checking CORVO Opral tunable table\n", kCorvoOpral, nullptr, mTunableTableCorvoOpralSize},
      {"Checking CORVOWRAP tunable table\n", kCORVOWrap, mTunableTableCORVOWrap,
       mTunableTableCORVOWrapSize},
      {"Checking PIODMA0 tunable table\n", kPIODMA[0], mTunableTablePIODMA,
       mTunableTablePIODMASize},
      {"Checking PIODMA1 tunable table\n", kPIODMA[1], mTunableTablePIODMA,
       mTunableTablePIODMASize},
      {"Checking ISP SMB0 tunable table\n", kSMB[0], mTunableTableSMB, mTunableTableSMBSize},
      {"Checking ISP SMB1 tunable table\n", kSMB[1], mTunableTableSMB, mTunableTableSMBSize},
      {"Checking ISP SMB2 tunable table\n", kSMB[2], mTunableTableSMB, mTunableTableSMBSize},
      {"Checking ISP SMB3 tunable table\n", kSMB[3], mTunableTableSMB, mTunableTableSMBSize},
      {"Checking ISP MIPICSI2ISP0 tunable table\n", kMIPICSI2ISP[0], mTunableTableMIPICSI2ISP,
       mTunableTableMIPICSI2ISPSize},
      {"Checking ISP MIPICSI2ISP1 tunable table\n", kMIPICSI2ISP[1], mTunableTableMIPICSI2ISP,
       mTunableTableMIPICSI2ISPSize},
      {"Checking ISPCTRL_R1U tunable table\n", kISPCtrlR1U, mTunableTableISPCtrlR1U,
       mTunableTableISPCtrlR1USize},
      {"Checking ISP CPU DPE tunable table\n", kIspCpuDpe, mTunableTableIspCpuDpe,
       mTunableTableIspCpuDpeSize},
  };
  bool all = true;
  for (const sCheck& check : checks) {
    vrm::CLogger::Print("%s", check.heading);
    // The one 64-bit table has no 32-bit form.
    const bool matched =
        check.table != nullptr
            ? CheckStaticTunableTable(check.base, check.table, Words(check.bytes))
            : CheckStaticTunableTable(check.base, mTunableTableCorvoOpral, Words64(check.bytes));
    if (matched) {
      vrm::CLogger::Print("Matched!\n");
    }
    all = all && matched;
  }
  return all ? 1 : 0;
}

void WexaTunableManager::DumpDmaInfo(bool all) {
  if (tunableMode_ != 0) {
    VRM_ERROR("unsupported tunableMode=%d\n", static_cast<int>(tunableMode_));
  }
  const uint32_t* table = mTunableTableDefault;
  const uint64_t words = Words(mTunableTableDefaultSize);
  int enabled = 0;
  for (uint64_t n = 0; n + kWordsPerRow <= words; n += kWordsPerRow) {
    const uint32_t offset = table[n];
    const uint32_t first = base::port::Load<uint32_t>(kBank[0] + offset);
    const uint32_t second = base::port::Load<uint32_t>(kBank[1] + offset);
    const bool dma =
        table[n + 1] == kDmaConfigMask && ((first | second) & kDmaEnabled) == kDmaEnabled;
    if (all) {
      vrm::CLogger::Print("%#x: %#x, %#x\n", offset, first, second);
    } else if (dma) {
      vrm::CLogger::Print("DMACfg=%#x:\t(%#x,%#x)\n", offset, first, second);
    }
    enabled += dma ? 1 : 0;
  }
  vrm::CLogger::Print("%d DMA Chanels Enabled\n", enabled);
}

// Real-time DMA bandwidth.

int WexaTunableManager::ConfigRTDma(uint32_t channel, bool active, uint32_t dmaId,
                                    uint32_t bandWidth) {
  // The capture core passes its channel's sensor interface, which a host property can set to
  // anything: an id past the entries changes nothing.
  if (dmaId > kMaxDmaId) {
    return 1;
  }
  // A bandwidth of 0 keeps the one stored.
  sRTDmaEntry& entry = rtDma_[dmaId];
  entry.channel = channel;
  entry.active = active ? 1 : 0;
  if (bandWidth != 0) {
    entry.bandWidth = bandWidth;
  }
  return 0;
}

int WexaTunableManager::InitRTDmaConfig(uint32_t channel, bool release) {
  if (rtDmaConfigTable_ == nullptr) {
    return 0;
  }
  for (uint32_t n = 0; n < kRTDmaEntries; ++n) {
    const sRTDmaEntry& row = rtDmaConfigTable_[n];
    sRTDmaEntry& live = rtDma_[n];
    if (row.channel != channel) {
      continue;
    }
    if (release) {
      live.active = 0;
      continue;
    }
    if (live.active != 0) {
      continue;
    }
    if (row.bandWidth < live.bandWidth) {
      VRM_WARNING("ch=%ld, actual BWR=%d is bigger than expected BWR=%d\n",
                  static_cast<long>(channel), live.bandWidth, row.bandWidth);
    }
    live = row;
  }
  return 0;
}

uint32_t WexaTunableManager::GetRTBWR(uint32_t channel, uint32_t* read, uint32_t* write) {
  *read = *write = 0;
  for (const sRTDmaEntry& entry : rtDma_) {
    if (entry.active != 0 && entry.channel == channel) {
      (entry.read != 0 ? *read : *write) += entry.bandWidth;
    }
  }
  return *read + *write;
}

uint32_t WexaTunableManager::GetRTBWR(uint32_t* read, uint32_t* write) {
  *read = *write = 0;
  for (const sRTDmaEntry& entry : rtDma_) {
    if (entry.active != 0) {
      (entry.read != 0 ? *read : *write) += entry.bandWidth;
    }
  }
  return *read + *write;
}

uint32_t WexaTunableManager::GetRTBWR() {
  uint32_t read = 0, write = 0;
  return GetRTBWR(&read, &write);
}

void WexaTunableManager::DumpRTDmaConfig(uint32_t channel) const {
  for (uint32_t n = 0; n < kRTDmaEntries; ++n) {
    if (rtDma_[n].active != 0 && rtDma_[n].channel == channel) {
      InfoPrint("    RTDmaId=%ld: BWR=%d\n", static_cast<long>(n), rtDma_[n].bandWidth);
    }
  }
}

}  // namespace irisk
