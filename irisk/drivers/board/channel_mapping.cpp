// Board identification and the camera channels of the board: which table the board and its
// optical card choose, the multi-camera groups, the SPMI buses and extra I2C buses in use.

#include <algorithm>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/channel_tables.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

uint32_t BootArgOr(uint64_t index, uint32_t fallback) {
  uint32_t value = fallback;
  vrm::CEnvironment::instance->BootArg(index, &value);
  return value;
}

constexpr const char* kFn = "ChannelMappingInit";

struct sChoice {
  bool build;  // false: the bring-up card, which has no tables
  eChannelTable channels;
};

sChoice ChooseKq8x(const sBoardIdentity& id) {
  constexpr uint32_t kDevOptics = 0x100000;
  const int32_t optics = id.testECCvar == kDevOptics ? 6 : id.opticalBdId;
  switch (optics) {
    case 2:
      vrm::CLogger::Print("%s: Warning: BRINGUP optical card support deprecated\n", kFn);
      return {false, eChannelTable::kDefault};
    case 6:
      vrm::CLogger::Print("%s: Using Kq8x DEV Optical card 936-41582-03\n", kFn);
      return {true, eChannelTable::kKq8xDev03};
    case 10:
      vrm::CLogger::Print("%s: Using Kq8x DEV Optical card 936-41582-02\n", kFn);
      return {true, eChannelTable::kKq8xDev02};
    case sBoardIdentity::kProductionOptics:
      if (id.boardRev == 1) {
        vrm::CLogger::Print("%s: Using Kq8x P1 FF\n", kFn);
        return {true, eChannelTable::kKq8xP1};
      }
      if (id.boardRev == 2) {
        vrm::CLogger::Print("%s: Using P2 Kq8x POR FF\n", kFn);
        return {true, eChannelTable::kKq8xP2};
      }
      vrm::CLogger::Print("%s: Using EVT+ Kq8x POR FF\n", kFn);
      return {true, eChannelTable::kKq8x};
    default:
      if (optics == sBoardIdentity::kNoOpticalCard) {
        vrm::CLogger::Print("%s: Warning: No optical card connected, load POR\n", kFn);
      }
      vrm::CLogger::Print("%s: Using Kq8x DEV Optical card 936-41582-04\n", kFn);
      return {true, eChannelTable::kKq8xDev04};
  }
}

sChoice ChooseWq218(const sBoardIdentity& id) {
  const int32_t optics = (id.testECCvar & sBoardIdentity::kDevOpticsBit) != 0 ? 8 : id.opticalBdId;
  switch (optics) {
    case 0:
      vrm::CLogger::Print("%s: Warning: BRINGUP optical card support deprecated\n", kFn);
      return {false, eChannelTable::kDefault};
    case 8:
      vrm::CLogger::Print("%s: Using P1 Wq218 DEV Optical card 936-47715-01\n", kFn);
      return {true, eChannelTable::kWq218Dev01};
    case sBoardIdentity::kProductionOptics:
      if (id.boardRev == 1) {
        vrm::CLogger::Print("%s: Using P1 Wq218 P1 FF\n", kFn);
        return {true, eChannelTable::kWq218P1};
      }
      if (id.boardRev == 2) {
        vrm::CLogger::Print("%s: Using P2 Wq218 POR FF\n", kFn);
        return {true, eChannelTable::kWq218P2};
      }
      vrm::CLogger::Print("%s: Using EVT+ Wq218 POR FF\n", kFn);
      return {true, eChannelTable::kWq218};
    default:
      if (optics == sBoardIdentity::kNoOpticalCard) {
        vrm::CLogger::Print("%s: Warning: No optical card connected, load POR\n", kFn);
      }
      vrm::CLogger::Print("%s: Using P2 Wq218 DEV Optical card 936-47715-02\n", kFn);
      return {true, eChannelTable::kWq218Dev02};
  }
}

struct sBoardTables {
  sChoice channels;
  eGroupTable groups;
};

sBoardTables ChooseTables(const sBoardIdentity& id) {
  switch (id.board) {
    case kBoardYq746:
      vrm::CLogger::Print("%s: Using Yq746 Customized.\n", kFn);
      return {{true, eChannelTable::kYq746}, eGroupTable::kEmpty};
    case kBoardVq57x:
    case kBoardVq57xB:
      return {{true, eChannelTable::kVq57x}, eGroupTable::kEmpty};
    case kBoardVq918:
      return {{true, eChannelTable::kVq918}, eGroupTable::kEmpty};
    case kBoardYq759:
      vrm::CLogger::Print("%s: Yq759 Dev\n", kFn);
      return {{true, eChannelTable::kYq759}, eGroupTable::kKq8x};
    case kBoardKq8x:
    case kBoardKq8xB:
      return {ChooseKq8x(id), eGroupTable::kKq8x};
    case kBoardKq57:
      return {{true, eChannelTable::kKq57}, eGroupTable::kKq57};
    case kBoardWq218:
      return {ChooseWq218(id), eGroupTable::kWq218};
    default:
      return {{true, eChannelTable::kDefault}, eGroupTable::kDefault};
  }
}

}  // namespace

sBoardIdentity BoardIdentityGet() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return {.board = environment->PlatformId(),
          .testECCvar = BootArgOr(kBootArgTestEccVar, 0),
          .boardRev = BootArgOr(kBootArgBoardRev, 0),
          .opticalBdId = static_cast<int32_t>(BootArgOr(
              kBootArgOpticalBoardId, static_cast<uint32_t>(sBoardIdentity::kProductionOptics)))};
}

bool IsKq8xTwoPmu(const sBoardIdentity& id) {
  const int32_t optics = id.opticalBdId;
  return (id.testECCvar & sBoardIdentity::kDevOpticsBit) != 0 || optics == 2 || optics == 6 ||
         optics == 10 || (optics == sBoardIdentity::kProductionOptics && id.boardRev == 1);
}

bool IsWq218Development(const sBoardIdentity& id) {
  const int32_t optics = id.opticalBdId;
  return (id.testECCvar & sBoardIdentity::kDevOpticsBit) != 0 || optics == 0 || optics == 1 ||
         optics == 8 ||
         (optics == sBoardIdentity::kProductionOptics && (id.boardRev == 1 || id.boardRev == 2));
}

void CSystemConfigurator::ChannelMappingInit() {
  const sBoardIdentity id = BoardIdentityGet();
  vrm::CLogger::Print("%s: testECCvar %#x boardRev %#x opticalBdId %#x\n", kFn, id.testECCvar,
                      id.boardRev, static_cast<uint32_t>(id.opticalBdId));
  if (id.board == kBoardYq759 && instance != nullptr) {
    sSystemConfig* config = instance->SysConfigGet();
    config->sharedSifMask = 12;  // channels 2 and 3
    config->sharedSifOwner = 2;
  }
  const sBoardTables tables = ChooseTables(id);
  vcList = nullptr;
  totVCs = 0;
  multiChannelList = nullptr;
  totMultiChannels = 0;
  if (!tables.channels.build) {
    return;
  }
  const sChannelTable channels = ChannelTableGet(tables.channels.channels);
  vcList = new sVirtualChannel[channels.count];
  std::copy_n(channels.channels, channels.count, vcList);
  totVCs = channels.count;
  const sGroupTable groups = GroupTableGet(tables.groups);
  multiChannelList = new sMultiChannel[groups.count];
  std::copy_n(groups.groups, groups.count, multiChannelList);
  totMultiChannels = groups.count;

  for (uint64_t g = 0; g < totMultiChannels; ++g) {
    const sMultiChannel& group = multiChannelList[g];
    for (uint64_t m = 0; m < group.memberCount && m < sMultiChannel::kMembers; ++m) {
      if (static_cast<uint64_t>(group.member[m]) < totVCs) {
        vcList[group.member[m]].MultiC = static_cast<int32_t>(g);
      }
    }
  }
}

connectivity* CSystemConfigurator::ConnectivitiesGet(uint32_t channel) {
  return channel < totVCs ? &vcList[channel].connectivity : nullptr;
}

void CSystemConfigurator::SifInterfaceUpdate(uint32_t channel, int32_t sif) {
  // The channel comes with a host property; the board may have fewer channels.
  if (channel < totVCs) {
    vcList[channel].connectivity.SIF = sif;
  }
}

bool CSystemConfigurator::SpmiBusUsed(uint32_t bus) {
  const sBoardIdentity id = BoardIdentityGet();
  switch (id.board) {
    case kBoardVq57x:
    case kBoardVq57xB:
    case kBoardYq759:
    case kBoardWq218:
      return bus == 0;
    case kBoardKq8x:
    case kBoardKq8xB:
      return bus == 0 || (bus == 1 && IsKq8xTwoPmu(id));
    default:
      return false;
  }
}

void CSystemConfigurator::SmbDeviceAppend() {
  using Append = void (*)(uint32_t * mask);
  constexpr struct {
    uint32_t board;
    Append append;
  } kAppends[] = {
      {kBoardKq8x, SmbDeviceAppendKq8x},   {kBoardKq8xB, SmbDeviceAppendKq8x},
      {kBoardWq218, SmbDeviceAppendWq218}, {kBoardYq759, SmbDeviceAppendYq759},
      {kBoardKq57, SmbDeviceAppendKq57},   {kBoardVq918, SmbDeviceAppendVq918},
      {kBoardVq57x, SmbDeviceAppendVq57x}, {kBoardVq57xB, SmbDeviceAppendVq57x},
      {kBoardYq746, SmbDeviceAppendYq746},
  };
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  for (const auto& entry : kAppends) {
    if (entry.board == board) {
      entry.append(&busUsedMask_);
    }
  }
}

void OverwriteVirtualChannelParameters(sVirtualChannel* table) {
  const uint32_t revision = BoardIdentityGet().boardRev;
  if (table != nullptr && CSystemConfigurator::totVCs > 2 && (revision == 33 || revision == 17)) {
    table[2].connectivity.phySettings[1] = 8;
    table[2].connectivity.phySettings[2] = 15;
  }
}

uint32_t CSystemConfigurator::GetDeviceStrobeNTCVoltageMap() {
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  return board == kBoardKq57 || board == kBoardYq746 ? 400 : 450;
}

uint32_t CSystemConfigurator::GetDeviceStrobeIVFMVoltageMap() {
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  return board == kBoardKq57 || board == kBoardYq746 ? 3100 : 2900;
}

uint32_t CSystemConfigurator::GetDeviceSensorResetMap(uint32_t) {
  vrm::CLogger::Print("%s: %s: Wexa support deprecated, use new GPIODrv\n", Name(),
                      "GetDeviceSensorResetMap");
  return 0;
}

uint32_t CSystemConfigurator::GetDeviceSensorClockMap(uint32_t) {
  vrm::CLogger::Print("%s: %s: Wexa support deprecated, use new GPIODrv\n", Name(),
                      "GetDeviceSensorClockMap");
  return 0;
}

}  // namespace irisk
