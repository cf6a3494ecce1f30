// The generation-12 resource manager: its block drivers, its reset to the fixed rule, and the
// getters through which the capture core, the statistics filter and the front end find their
// blocks.

#include <cstdio>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/fep_index.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Channels 0 and 3 use bank 0 of their blocks first; the others bank 1.
bool FirstBankIsZero(uint32_t channel) { return channel == 0 || channel == 3; }

/// What the configurator asks when it chooses its tunables: the two blocks' modes, once the
/// manager has left the fixed rule.
bool StatsModesForTunables(uint32_t modes[2]) {
  // The manager is looked up on each call. A false return leaves `modes` unwritten, so the caller
  // may use the entries only after true.
  CIspRTResourceManager* manager = CIspRTResourceManager::instance;
  if (manager == nullptr || manager->FixedAssignment()) {
    return false;
  }
  modes[0] = manager->GetStatsMode(0);
  modes[1] = manager->GetStatsMode(1);
  return true;
}

}  // namespace

CIspRTResourceManagerWexa::CIspRTResourceManagerWexa(const char* name, vrm::CObject* parent)
    : CIspRTResourceManager(name, parent) {
  instance = this;
  char driverName[kNameSize];
  // Runs on across both loops, so the number is block * 2 + bank: block 1, bank 0 gets 2.
  int index = 0;
  for (uint32_t block = 0; block < kStatsBlocks; ++block) {
    for (uint32_t bank = 0; bank < kBanks; ++bank) {
      statsDrv[block][bank] =
          new CFEStatsDrvWexa(NameAppend(driverName, "Driver", index++), this, block, bank);
    }
  }
  static constexpr const char* kAfeNames[kBanks] = {"AfeProcBank0Pipe", "AfeProcBank1Pipe"};
  for (uint32_t pipe = 0; pipe < kAFEPipes; ++pipe) {
    for (uint32_t bank = 0; bank < kBanks; ++bank) {
      afeProcDrv[pipe][bank] = new CAFEProcDrvWexa(
          NameAppend(driverName, kAfeNames[bank], static_cast<int>(pipe)), this, pipe, bank);
    }
  }
  // Must follow the two loops above: Reset skips null entries, so a driver made later would miss
  // its reset. It also writes through CConfigDrv, which therefore has to be available when the
  // manager is constructed.
  Reset();
  sessionFixedAssignment = 0;
  warnLevel = DbgLevel();
  CSystemConfigurator::rtStatsModesGet = StatsModesForTunables;
}

CIspRTResourceManagerWexa::~CIspRTResourceManagerWexa() {
  // Tested here because the base destructor, which clears `instance`, runs only after this body. A
  // manager that is no longer the current one leaves the hook alone.
  if (instance == this) {
    CSystemConfigurator::rtStatsModesGet = nullptr;
  }
  for (auto& pair : statsDrv) {
    for (CFEStatsDrvWexa*& driver : pair) {
      delete driver;
      driver = nullptr;
    }
  }
  for (auto& pair : afeProcDrv) {
    for (CAFEProcDrvWexa*& driver : pair) {
      delete driver;
      driver = nullptr;
    }
  }
}

// Serves both construction and the end of a session. The host's requested statistics modes are
// dropped too, while sessionFixedAssignment and warnLevel keep their values.
void CIspRTResourceManagerWexa::Reset() {
  for (uint32_t c = 0; c < kChannels; ++c) {
    statsIndex[c] = 0;
    requestedStatsMode[c] = -1;
    sessionChannels[c] = -1;
  }
  statsMode[0] = kStatsOnline;
  statsMode[1] = kStatsOnline;
  // Channels 0-4 have their pipes of the fixed rule; channel 5 has none, and says so every time.
  for (uint32_t c = 0; c < kChannels - 1; ++c) {
    // The qualifier matters: the bare name would find the virtual member, which returns this same
    // table's old entry while fixedAssignment is still 0.
    fepIndex[c] = static_cast<int32_t>(irisk::GetFEPIndex(c));
  }
  if (WarningsOn()) {
    VRM_LOG_WARNING("Invalid channelId %d\n", static_cast<int>(kChannels - 1));
  }
  for (auto& pair : statsDrv) {
    for (CFEStatsDrvWexa* driver : pair) {
      if (driver != nullptr) {
        driver->Reset();
      }
    }
  }
  for (auto& pair : afeProcDrv) {
    for (CAFEProcDrvWexa* driver : pair) {
      if (driver != nullptr) {
        driver->Reset();
      }
    }
  }
  CConfigDrv* top = CConfigDrv::Instance(nullptr);
  for (uint32_t sif = 0; sif < kSensorInterfaces; ++sif) {
    top->SensorInterfaceQChainSet(sif, kRegisterBank0, 0);
    top->SensorInterfaceQChainSet(sif, kRegisterBank1, 0);
  }
  sessionChannelCount = 0;
  fixedAssignment = 1;
  for (uint32_t c = 0; c < kChannels; ++c) {
    // The bit of 0x36 (binary 110110) at the channel's position is the block: channel 2 gives 0x36
    // >> 2 = 13, low bit 1; channel 3 gives 6, low bit 0.
    statsIndex[c] = FixedStatsIndex(c);
  }
}

int CIspRTResourceManagerWexa::DestroySession() {
  Reset();
  return 0;
}

bool CIspRTResourceManagerWexa::ChannelValid(uint32_t channel, const char* caller) const {
  if (channel < kChannels) {
    return true;
  }
  VRM_LOG_ERROR("%s: Invalid channelId %d\n", caller, static_cast<int>(channel));
  return false;
}

// Returns 0 even when nothing was read, and `*out` then keeps its old value, so a caller should
// set it beforehand. Under the fixed rule channel 4 reads statsMode[1].
int CIspRTResourceManagerWexa::PropertyRead(uint32_t channel, uint32_t property, uint32_t* out) {
  // The channel is tested last, so other properties and a null `out` log no channel error.
  if (property == kPropertyStatsMode && out != nullptr && ChannelValid(channel, "PropertyRead")) {
    *out = statsMode[GetStatsIndex(channel)];
  }
  return 0;
}

uint16_t CIspRTResourceManagerWexa::GetFEPIndex(uint32_t channel) {
  if (fixedAssignment != 0) {
    // The fixed rule's own report of a channel without a pipe.
    return static_cast<uint16_t>(irisk::GetFEPIndex(channel));
  }
  if (!ChannelValid(channel, "GetFEPIndex")) {
    return 0;
  }
  // An entry of -1 wraps to 0xFFFF in the 16-bit result.
  return static_cast<uint16_t>(fepIndex[channel]);
}

int32_t CIspRTResourceManagerWexa::GetStatsIndex(uint32_t channel) {
  if (!ChannelValid(channel, "GetStatsIndex")) {
    return 0;
  }
  // The tables hold blocks 0 and 1 only; the test keeps a reader in bounds whatever they hold.
  return statsIndex[channel] == 1 ? 1 : 0;
}

// Consults no table, so the answer is the same inside and outside a session. Other channels log an
// error and fall back to pipe 0.
int32_t CIspRTResourceManagerWexa::GetAFEProcIndex(uint32_t channel) {
  if (channel == 0 || channel == 1) {
    return static_cast<int32_t>(channel);
  }
  VRM_LOG_ERROR("Invalid channelId %d\n", static_cast<int>(channel));
  return 0;
}

// Takes a block number, not a channel; callers holding a channel go through GetStatsIndex first.
uint32_t CIspRTResourceManagerWexa::GetStatsMode(uint32_t block) {
  return block < kStatsBlocks ? statsMode[block] : kStatsOnline;
}

uint16_t CIspRTResourceManagerWexa::GetSIFIndex(uint32_t channel) {
  return static_cast<uint16_t>(channel);
}

CFEStatsDrvWexa* CIspRTResourceManagerWexa::GetStatsDrvHandle(uint32_t channel) {
  // Under the fixed rule channels 0 and 3 share block 0, bank 0, and channels 1, 2, 4 and 5 share
  // block 1, bank 1. An invalid channel logs an error and gets block 0, bank 1.
  return statsDrv[GetStatsIndex(channel)][FirstBankIsZero(channel) ? 0 : 1];
}

// `out` needs room for two pointers. Channel 1 gets pipe 1 with bank 1 first, then bank 0.
void CIspRTResourceManagerWexa::GetAFEProcDrvHandle(uint32_t channel, CAFEProcDrvWexa** out) {
  const int32_t pipe = GetAFEProcIndex(channel);
  const uint32_t first = FirstBankIsZero(channel) ? 0 : 1;
  out[0] = afeProcDrv[pipe][first];
  out[1] = afeProcDrv[pipe][1 - first];
}

void CIspRTResourceManagerWexa::Info() const {
  CObject::Info();
  InfoPrint("  fixedAssignment = %d, sessionFixedAssignment = %d, sessionChannelCount = %d\n",
            fixedAssignment, sessionFixedAssignment, static_cast<int>(sessionChannelCount));
  for (uint32_t c = 0; c < kChannels; ++c) {
    // The first value is indexed by session slot, the other three by channel, so one line can
    // describe two different channels. The fep value is not what GetFEPIndex returns while the
    // fixed rule holds.
    InfoPrint("   ch %u: slot channel %d, fep %d, stats %d, requested mode %d\n", c,
              static_cast<int>(sessionChannels[c]), static_cast<int>(fepIndex[c]),
              static_cast<int>(statsIndex[c]), static_cast<int>(requestedStatsMode[c]));
  }
  InfoPrint("  statsMode = 0x%x, 0x%x\n", statsMode[0], statsMode[1]);
}

}  // namespace irisk
