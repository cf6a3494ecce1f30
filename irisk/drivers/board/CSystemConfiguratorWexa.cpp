// The generation-12 configurator: construction, the camera PMUs on SPMI and their bridge
// channels, the bus look-ups and the GPIO reset after a loss of power.

#include "irisk/drivers/board/CSystemConfiguratorWexa.h"

#include <cstdio>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CGPIODriver.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/buses/CSMBusControllerHarroBridge.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

uint32_t Board() { return vrm::CEnvironment::instance->PlatformId(); }

/// The boards whose camera PMUs sit on SPMI.
bool HasSpmiPmu(uint32_t board) {
  switch (board) {
    case kBoardKq8x:
    case kBoardKq8xB:
    case kBoardWq218:
    case kBoardVq57x:
    case kBoardVq57xB:
    case kBoardYq759:
      return true;
    default:
      return false;
  }
}

using MapAppend = int (*)(sGPIOConfig* map, vrm::CObject* parent);

struct sBoardAppend {
  uint32_t board;
  MapAppend append;
};

constexpr sBoardAppend kMapAppends[] = {
    {kBoardVq918, GpioMapAppendVq918}, {kBoardKq8x, GpioMapAppendKq8x},
    {kBoardKq8xB, GpioMapAppendKq8x},  {kBoardWq218, GpioMapAppendWq218},
    {kBoardVq57x, GpioMapAppendVq57x}, {kBoardVq57xB, GpioMapAppendVq57x},
    {kBoardYq759, GpioMapAppendYq759}, {kBoardYq746, GpioMapAppendYq746},
    {kBoardKq57, GpioMapAppendKq57},
};

void Mark(const char* label) {
  if (vrm::CTimeProfiler::instance != nullptr) {
    vrm::CTimeProfiler::instance->Profiling(label);
  }
}

void ProgressWord(uint64_t value) {
  constexpr uint64_t kProgressRegister = 6;
  vrm::CEnvironment::instance->LogToGPR(value, kProgressRegister);
}

}  // namespace

CSystemConfiguratorWexa::CSystemConfiguratorWexa(const char* name, vrm::CObject* parent,
                                                 bool restoreTunables)
    : CSystemConfigurator(name, parent, restoreTunables) {
  if (debugUtilityMake != nullptr) {
    debugUtility_ = debugUtilityMake(this);
  }
  CLPDPWexa::connectivityGet = [](uint32_t channel) -> const connectivity* {
    return ConnectivitiesGet(channel);
  };
  CSensorInterfaceWexa::connectivityGet = [](uint32_t channel) -> const connectivity* {
    return ConnectivitiesGet(channel);
  };
  char lpdpName[kNameSize];
  lpdp_ = new CLPDPWexa(NameAppend(lpdpName, "LPDP"), this, kLpdpBase, 0);
  char timerName[kNameSize];
  for (int i = 0; i < kIspTimers; ++i) {
    snprintf(timerName, sizeof timerName, "ISPTimer%d", i);
    timer_[i].timer = new CISPTimerWexa(timerName, this, isp_timer::kBase + i * isp_timer::kStride,
                                        isp_timer::kFirstInterrupt + i, IspTimerFrequency());
    timer_[i].free = 1;
  }
  block0Supported_ = false;
  for (uint32_t bus = 0; bus < kIspBuses; ++bus) {
    smbAll_[bus] = CSystemConfigurator::SMBInstanceGet(bus);
  }
  const uint32_t board = Board();
  if (HasSpmiPmu(board)) {
    SpmiControllerInit();
  }
  for (const sBoardAppend& entry : kMapAppends) {
    if (entry.board == board) {
      entry.append(&gpio_, this);
    }
  }
  if (board == kBoardVq57x || board == kBoardVq57xB) {
    OverwriteVirtualChannelParameters(vcList);
  }
  if (powerSupply_ == nullptr) {
    powerSupply_ = PowerDiscoverSPMI(nullptr, this);
    if (powerSupply_ != nullptr) {
      powerSupply_->WaitTaskReady();
      powerSupply_->Init();
    }
  }
}

CSystemConfiguratorWexa::~CSystemConfiguratorWexa() {
  if (powerSupply_ != nullptr) {
    powerSupply_->WaitHWReady();
  }
  for (int bus = kIspBuses; bus < kBuses; ++bus) {
    delete smbAll_[bus];
    smbAll_[bus] = nullptr;
  }
  // The PMUs' drivers reach their chips through the SPMI controllers, so they go first.
  GeneralGpioDeinit();
  for (CSpmiController*& spmi : spmi_) {
    delete spmi;
    spmi = nullptr;
  }
  debugUtility_ = nullptr;
}

CSMBusController* CSystemConfiguratorWexa::SMBInstanceGet(uint32_t index) {
  // Host properties name buses too: any index beyond the table has no controller.
  if (index >= kBuses) {
    return nullptr;
  }
  if (index < kIspBuses && smbAll_[index] == nullptr) {
    return CSystemConfigurator::SMBInstanceGet(index);
  }
  return smbAll_[index];
}

CSpmiController* CSystemConfiguratorWexa::SpmiInstanceGet(uint32_t index) {
  return index < kSpmiBuses ? spmi_[index] : nullptr;
}

int CSystemConfiguratorWexa::SpmiControllerInit() {
  uint32_t blockAddress = 0;
  if (vrm::CEnvironment::instance->BootArg(kBootArgSpmiCsr, &blockAddress) != 0) {
    vrm::CLogger::Print("%s: Fail to get SOC_SPMI boot arg \n", Name());
    return 1;
  }
  const void* pointer = base::ToPointer<const void>(blockAddress);
  if (vrm::CMMU::instance->WireShared(pointer, sizeof(sSocSpmiBlock), 0, 0, false) != 0) {
    vrm::CLogger::Print("%s: Fail to wire shared SOC_SPMI boot arg \n", Name());
    return 1;
  }
  sSocSpmiBlock block;
  std::memcpy(&block, pointer, sizeof block);
  int result = 0;
  if (block.csrBase == 0) {
    VRM_ERROR("Invalid SOC_SPMI_CSR base address %#08zx", static_cast<size_t>(0));
    result = 1;
  } else {
    for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
      if (!SpmiBusUsed(bus)) {
        continue;
      }
      const uint32_t address = block.busBase[bus];
      if (address == 0) {
        VRM_ERROR("Invalid SOC_SPMI_%u base address %#08zx", bus, static_cast<size_t>(0));
        spmi_[bus] = nullptr;
        continue;
      }
      if (spmi_[bus] != nullptr) {
        // After a loss of power the controller takes its addresses again.
        spmi_[bus]->ConfigAndBaseAddressSet(block.csrBase, address);
        continue;
      }
      char name[kNameSize];
      spmi_[bus] = new CSpmiControllerWexa(NameAppend(name, "Spmi", static_cast<int>(bus)), this,
                                           block.csrBase, address, kSpmiFirstInterrupt + bus,
                                           kSpmiTaskPriority);
      const int appended = GpioMapAppendSpmiDev(bus, spmi_[bus]);
      if (appended != 0) {
        VRM_ERROR("GPIO map append failed for bus %u", bus);
        if (result == 0) {
          result = appended;
        }
      }
    }
    Mark("MSC_SPMI_DONE");
  }
  // The block is unwired on every way out, the failed ones included.
  vrm::CMMU::instance->UnwireShared(pointer, sizeof(sSocSpmiBlock), 0, 0);
  return result;
}

int CSystemConfiguratorWexa::GpioMapAppendSpmiDev(uint32_t bus, CSpmiController* spmi) {
  if (bus >= kSpmiBuses - 1) {
    vrm::CLogger::Print("%s: Unsupported SPMI bus %u\n", "GpioMapAppendSpmiDev", bus);
    return 1;
  }
  const uint32_t board = Board();
  CGPIODriverHarro* pmu = nullptr;
  if (bus == 1) {
    pmu = new CGPIODriverHarroPMU2("GPIODrvPMU2", this, spmi);
  } else if (board == kBoardVq57x || board == kBoardVq57xB) {
    pmu = new CGPIODriverHarroPMUVq57x("GPIODrvPMU", this, spmi);
  } else if (board == kBoardKq8x || board == kBoardKq8xB) {
    pmu = new CGPIODriverHarroPMU1("GPIODrvPMU1", this, spmi);
  } else if (board == kBoardYq759) {
    pmu = new CGPIODriverHarroPMUYq759("GPIODrvPMU", this, spmi);
  } else {
    pmu = new CGPIODriverHarroPMU("GPIODrvPMU", this, spmi);
  }
  if (const int result = pmu->Init(); result != 0) {
    VRM_ERROR("%s: Harro %u one time config failed!", Name(), bus);
    delete pmu;
    return result;
  }
  if (!GpioMapDriverAdd(&gpio_, pmu)) {
    delete pmu;
    return 1;
  }
  int result = 0;
  const uint32_t first = kIspBuses + bus * kBridgeChannelsPerPmu;
  for (uint32_t channel = first; channel < first + kBridgeChannelsPerPmu; ++channel) {
    if ((busUsedMask_ >> channel & 1) == 0) {
      continue;
    }
    const int initialised = SmbBridgeControllerInit(channel, pmu);
    if (initialised != 0) {
      VRM_ERROR("%s: Failed to initialize Harro %u SMB bridge %u", Name(), bus, channel);
      if (result == 0) {
        result = initialised;
      }
    }
  }
  return result;
}

int CSystemConfiguratorWexa::SmbBridgeControllerInit(uint32_t bus, CGPIODriver* gpio) {
  if (bus < kIspBuses || bus >= kBuses) {
    VRM_ERROR("%s: Invalid I2C bus %u", Name(), bus);
    return 1;
  }
  const uint32_t spmiBus = (bus - kIspBuses) / kBridgeChannelsPerPmu;
  const uint32_t sib = (bus - kIspBuses) % kBridgeChannelsPerPmu;
  if (spmi_[spmiBus] == nullptr) {
    VRM_ERROR("%s SPMI_%u missing, skip bus %u", Name(), spmiBus, bus);
    return 1;
  }
  // The GPIO driver of a bus's PMU is always its Harro driver.
  const uint8_t revision =
      gpio != nullptr ? static_cast<CGPIODriverHarro*>(gpio)->ChipRevisionGet() : 0xFF;
  char name[kNameSize];
  NameAppend(name, "Smb", static_cast<int>(bus));
  CSMBusControllerHarroBridge* bridge = nullptr;
  if (revision == CGPIODriverHarro::kRevisionA0 || revision == CGPIODriverHarro::kRevisionA0b) {
    bridge =
        new CSMBusControllerHarroBridge(name, this, spmi_[spmiBus], spmiBus, sib, kSmbPriority);
  } else if (revision == CGPIODriverHarro::kRevisionB0 ||
             revision == CGPIODriverHarro::kRevisionB0b) {
    bridge =
        new CSMBusControllerHarroBridgeB0(name, this, spmi_[spmiBus], spmiBus, sib, kSmbPriority);
  } else {
    VRM_ERROR("%s Unsupported chip revision %#x", "SmbBridgeControllerInit", revision);
  }
  if (bridge != nullptr) {
    delete smbAll_[bus];
    smbAll_[bus] = bridge;
    bridge->SetSMBRegisters(sib, false);
  }
  Mark("MSC_SPMI_DONE");
  // A channel left without its controller is a failure of the bring-up, not a success.
  return bridge != nullptr ? 0 : 1;
}

void CSystemConfiguratorWexa::GpioReset() {
  const uint32_t board = Board();
  if (HasSpmiPmu(board)) {
    SpmiControllerInit();
  }
  int k = 0;
  if (gpio_.driver[0] != nullptr) {
    gpio_.driver[0]->Reset();
    k = 1;
  }
  ProgressWord(0x5A060280);
  for (uint32_t bus = 0; bus < kSpmiBuses; ++bus) {
    if (!SpmiBusUsed(bus) || spmi_[bus] == nullptr) {
      continue;
    }
    if (k >= sGPIOConfig::kDrivers || gpio_.driver[k] == nullptr) {
      VRM_ERROR("%s: GPIO driver index %d is null pointer", "GpioReset", k);
      break;
    }
    gpio_.driver[k]->Reset();
    ProgressWord(0x5A060200 + bus);
    const uint32_t first = kIspBuses + bus * kBridgeChannelsPerPmu;
    for (uint32_t channel = first; channel < first + kBridgeChannelsPerPmu; ++channel) {
      CSMBusController* bridge = smbAll_[channel];
      if (bridge == nullptr) {
        continue;
      }
      bridge->Reset();
      bridge->SetSMBRegisters(channel - first, false);
      bridge->CounterClear();
      ProgressWord(0x5A060200 + channel);
    }
    ++k;
  }
  for (; k < sGPIOConfig::kDrivers; ++k) {
    if (gpio_.driver[k] != nullptr) {
      gpio_.driver[k]->Reset();
    }
  }
}

}  // namespace irisk
