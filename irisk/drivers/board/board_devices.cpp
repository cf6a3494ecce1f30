// The devices that the configurator finds for the board: the ISP's own I2C controllers, the
// strobe of a sensor, and the board's power supply.

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CPowerSupplyVq918.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/power_sequence.h"
#include "irisk/drivers/board/probe_tables.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

uint32_t Board() { return vrm::CEnvironment::instance->PlatformId(); }

constexpr uint32_t kNoProbe = kStrobeProbes;

/// Which strobes a sensor may have on this board, in the order they are tried, and the LED type
/// that the one found is given.
struct sStrobeChoice {
  uint32_t probes[2];
  uint32_t ledType;
  const char* error;  // printed when there is nothing to try; null: silently nothing
};

bool OneOf(uint32_t value, std::initializer_list<uint32_t> list) {
  for (uint32_t item : list) {
    if (item == value) {
      return true;
    }
  }
  return false;
}

sStrobeChoice StrobeChoiceGet(uint32_t board, uint32_t sensorId) {
  constexpr sStrobeChoice kLm3566Then3567{{kStrobeLM3566, kStrobeLM3567}, 10, nullptr};
  if (OneOf(sensorId, {0x337, 0x343, 0x353, 0x356, 0x372, 0x403, 0x405, 0x503})) {
    return kLm3566Then3567;
  }
  if (OneOf(sensorId, {0x190, 0x314, 0x354, 0x414, 0x514})) {
    switch (board) {
      case kBoardKq8x:
      case kBoardKq8xB:
        return {{kStrobeDisplay, kNoProbe}, 11, nullptr};
      case kBoardKq57:
      case kBoardWq218:
        return {{kStrobeDrobel, kNoProbe}, 11, nullptr};
      case kBoardYq746:
        return {{kStrobeLM3566, kStrobeLM3567}, 0, nullptr};
      default:
        return {{kNoProbe, kNoProbe}, 0, "Unknown Sensor: 0x%x\n"};
    }
  }
  if (sensorId == 0x590) {
    return {{kStrobeGosk, kNoProbe}, 12, nullptr};
  }
  if (sensorId == 0x614) {
    const bool vq57x = board == kBoardVq57x || board == kBoardVq57xB;
    return {{vq57x ? kStrobeDisplay : kNoProbe, kNoProbe}, 11, nullptr};
  }
  if (sensorId == 0xD56) {
    return {{kStrobeFenn, kNoProbe}, 4, nullptr};
  }
  return {{kNoProbe, kNoProbe}, 0, "Unknown Strobe combination, 0x%x\n"};
}

}  // namespace

void CSystemConfigurator::SmbChannelInit() {
  SmbDeviceAppend();
  for (uint64_t ch = 0; ch < totVCs; ++ch) {
    const connectivity& c = vcList[ch].connectivity;
    for (int32_t bus : {c.sensorI2C, c.focusI2C, c.strobeAI2C, c.strobeBI2C}) {
      if (bus >= 0 && bus < 32) {
        busUsedMask_ |= 1u << bus;
      }
    }
  }
  char name[kNameSize];
  for (uint32_t i = 0; i < kIspBuses; ++i) {
    if ((busUsedMask_ & (1u << i)) != 0) {
      smb_[i] = new CSMBusController(NameAppend(name, "Smb", static_cast<int>(i)), this,
                                     kSmbBase + i * kSmbStride, i, kSmbPriority);
      smb_[i]->SetSMBRegisters(i, false);
    } else {
      smb_[i] = new CSMBusControllerDummy(NameAppend(name, "DummySmb1", 0), this);
    }
  }
}

CSMBusController* CSystemConfigurator::SMBInstanceGet(uint32_t index) {
  return index < kIspBuses ? smb_[index] : nullptr;
}

CStrobeDriver* StrobeFind(const StrobeProbe* probes, uint32_t board, CSMBusController* smb,
                          const char* name, uint32_t sensorId, CSystemConfigurator* configurator,
                          uint32_t channel) {
  const sStrobeChoice choice = StrobeChoiceGet(board, sensorId);
  if (choice.probes[0] == kNoProbe) {
    if (choice.error != nullptr) {
      vrm::CLogger::Print(choice.error, sensorId);
    }
    return nullptr;
  }
  for (uint32_t probe : choice.probes) {
    if (probe == kNoProbe) {
      break;
    }
    // A strobe whose driver is not in the image answers as an absent one does.
    const StrobeProbe attach = probes[probe];
    CStrobeDriver* strobe = attach != nullptr ? attach(smb, name, configurator, channel) : nullptr;
    if (strobe != nullptr) {
      // The LED type is the sensor's and the board's, not the chip's: the strobe learns it here.
      strobe->SetLEDType(static_cast<eFlashLEDType>(choice.ledType), 0);
      return strobe;
    }
  }
  return nullptr;
}

CStrobeDriver* CSystemConfigurator::StrobeConfiguratorGet(CSMBusController* smb, const char* name,
                                                          uint32_t sensorId, uint32_t channel) {
  return StrobeFind(_strobeArray, Board(), smb, name, sensorId, this, channel);
}

CPowerSupply* CSystemConfigurator::PowerDiscoverSMB(const char*, vrm::CObject* parent) {
  switch (Board()) {
    case kBoardYq746: {
      const char* name = "PowerSupplyDrvYq746";
      CPowerSupply* supply = new CPowerSupplyYq746(name, parent);
      vrm::CLogger::Print("%s: %s, TS: %f \n", "PowerDiscoverSMB", name, PowerTimeSeconds());
      return supply;
    }
    case kBoardVq918: {
      CPowerSupply* supply = nullptr;
      CSystemConfigurator* configurator = instance;
      for (uint32_t bus = 0; bus < kIspBuses && supply == nullptr; ++bus) {
        CSMBusController* smb =
            configurator != nullptr ? configurator->SMBInstanceGet(bus) : nullptr;
        if (smb != nullptr && !smb->IsDummy()) {
          supply = CPowerSupplyVq918::IsAttached(smb, "PowerSupplyDrvVq918", parent);
        }
      }
      vrm::CLogger::Print("%s: %p, TS: %f \n", "PowerDiscoverSMB", static_cast<void*>(supply),
                          PowerTimeSeconds());
      if (supply == nullptr) {
        vrm::CLogger::Print("ERROR: Power Supply Driver not found!\n");
      }
      return supply;
    }
    default:
      return nullptr;
  }
}

CPowerSupply* CSystemConfigurator::PowerDiscoverSPMI(const char*, vrm::CObject* parent) {
  CPowerSupply* supply = nullptr;
  switch (Board()) {
    case kBoardKq8x:
    case kBoardKq8xB:
      supply = new CPowerSupplyKq8x("PowerSupplyDrvKq8x", parent);
      break;
    case kBoardYq759:
      supply = new CPowerSupplyYq759("PowerSupplyDrvYq759", parent);
      break;
    case kBoardKq57:
      supply = new CPowerSupplyKq57("PowerSupplyDrvKq57", parent);
      break;
    case kBoardWq218:
      supply = new CPowerSupplyWq218("PowerSupplyDrvWq218", parent);
      break;
    case kBoardVq57x:
    case kBoardVq57xB:
      supply = new CPowerSupplyVq57x("PowerSupplyDrvVq57x", parent);
      break;
    default:
      vrm::CLogger::Print("ERROR: Wexa %s unsupported platformID %x\n", "PowerDiscoverSPMI",
                          Board());
      return nullptr;
  }
  vrm::CLogger::Print("%s: %p, TS: %f \n", "PowerDiscoverSPMI", static_cast<void*>(supply),
                      PowerTimeSeconds());
  return supply;
}

}  // namespace irisk
