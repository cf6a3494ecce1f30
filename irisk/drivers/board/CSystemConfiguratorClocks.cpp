// The configurator's clocks (through the top-level ISP driver), its forwards to the register
// tunables, the choice of a pipe's tunable mode, and the bookkeeping of the clock and bandwidth
// requests to the power-manager processor.

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kSensorClockMHz = 18;

}  // namespace

void CSystemConfigurator::IspClockInit() {
  IspSensorInputClockInit(0, kSensorClockMHz, false);
  IspSensorInputClockInit(1, kSensorClockMHz, false);
}

int CSystemConfigurator::IspSensorInputClockInit(uint32_t sensor, uint32_t frequency, bool) {
  if (configDrv_ != nullptr) {
    configDrv_->SensorClockEnable(sensor, true, frequency);
  }
  return 0;
}

uint32_t CSystemConfigurator::IspTimestampFrequency() {
  return configDrv_ != nullptr ? configDrv_->IspTimestampFrequency() : 0;
}

uint32_t CSystemConfigurator::IspTimerFrequency() {
  return configDrv_ != nullptr ? configDrv_->IspTimerFrequency() : 0;
}

uint32_t CSystemConfigurator::IspSMBFrequency() {
  return configDrv_ != nullptr ? configDrv_->IspSMBFrequency() : 0;
}

void CSystemConfigurator::IspClockOff() {
  if (configDrv_ != nullptr) {
    configDrv_->IspClockOff();
  }
}

uint32_t CSystemConfigurator::ClockToMicroSecondConvert(uint32_t ticks) {
  return configDrv_ != nullptr ? configDrv_->ClockToMicroSecondConvert(ticks) : 0;
}

// Tunables.

int CSystemConfigurator::StaticTunablesCheck() {
  return tunableManager_ != nullptr ? tunableManager_->CheckStaticTunables() : 0;
}

int CSystemConfigurator::IspHPerfBlockReset() {
  return tunableManager_ != nullptr ? tunableManager_->ReLoadAllTunables() : 0;
}

void CSystemConfigurator::LoadRawReprocessingTunables(uint32_t) {
  if (tunableManager_ != nullptr) {
    tunableManager_->RestoreTunables(0);
    tunableManager_->RestoreTunables(1);
  }
}

int CSystemConfigurator::RTBandWidthGet(uint32_t channel, uint32_t* read, uint32_t* write) {
  return tunableManager_ != nullptr ? tunableManager_->GetRTBWR(channel, read, write) : 0;
}

int CSystemConfigurator::RTBandWidthTotalGet(uint32_t* read, uint32_t* write) {
  return tunableManager_ != nullptr ? tunableManager_->GetRTBWR(read, write) : 0;
}

int CSystemConfigurator::RTDmaBandWidthConfig(uint32_t channel, uint32_t dmaId, uint32_t a,
                                              uint32_t b, float rate) {
  if (tunableManager_ == nullptr) {
    return 0;
  }
  // Bytes per unit of time, rounded up.
  const float bytes = static_cast<float>((uint64_t{a} * b) >> 3);
  const uint32_t value = base::SaturatingCast<uint32_t>(bytes / rate + 0.99f);
  return tunableManager_->ConfigRTDma(channel, true, dmaId, value);
}

namespace {

constexpr int kModeDefault = 0;
constexpr int kModeM2M = 1;
constexpr int kModeDefaultLarge = 2;
constexpr int kModeM2MLarge = 3;
constexpr int kModeQelt = 6;
constexpr int kModeStats0 = 7;
constexpr int kModeStats1 = 8;

/// The mode that the host's selector or the streaming mode chooses (before a forced M2M).
int ModeFromSelector(uint32_t selector, uint32_t channel, eImageFlowStreamingMode mode) {
  // Selectors 7, 11, 13, 14 and 15 choose a mode of their own.
  constexpr int kBySelector[] = {4, 4, 4, 4, 4, 4, 4, 4, 5};
  const uint32_t s = selector - 7;
  if (s == 0 || s == 4 || s == 6 || s == 7 || s == 8) {
    return kBySelector[s];
  }
  const bool small = channel < 2 || channel == 4;
  switch (static_cast<uint32_t>(mode)) {
    case 1:
      return small ? kModeDefault : kModeDefaultLarge;
    case 3:
      return small ? kModeM2M : kModeM2MLarge;
    default:
      return kModeDefault;
  }
}

/// The mode for the statistics blocks' modes: which of them work memory-to-memory.
int ModeFromStatsModes(uint32_t block0, uint32_t block1) {
  constexpr uint32_t kStatsM2M = 1;
  if (block0 == kStatsM2M) {
    return block1 == kStatsM2M ? kModeM2M : kModeStats0;
  }
  return block1 == kStatsM2M ? kModeStats1 : kModeDefault;
}

int LoadBothPipes(TunableManager* manager, int mode) {
  if (manager == nullptr) {
    return 0;
  }
  const int first = manager->LoadTunables(0, static_cast<eTunableMode>(mode));
  const int second = manager->LoadTunables(1, static_cast<eTunableMode>(mode));
  return first != 0 ? first : second;
}

}  // namespace

int CSystemConfigurator::IspHPerfBlockInit(uint32_t channel, bool, eImageFlowStreamingMode mode,
                                           bool forceM2M) {
  // The run-time resource manager's statistics modes take precedence once it has left its fixed
  // rule; otherwise the host's selector decides.
  uint32_t statsModes[2] = {};
  int chosen = rtStatsModesGet != nullptr && rtStatsModesGet(statsModes)
                   ? ModeFromStatsModes(statsModes[0], statsModes[1])
                   : ModeFromSelector(sysConfig_.tunableModeSelector, channel, mode);
  if (forceM2M) {
    chosen = kModeQelt;
  }
  return LoadBothPipes(tunableManager_, chosen);
}

int CSystemConfigurator::IspHPerfBlockInit(uint32_t, bool flag, bool second, bool forceM2M) {
  int chosen = flag ? (second ? kModeDefault : kModeStats1) : (second ? kModeStats0 : kModeM2M);
  if (forceM2M) {
    chosen = kModeQelt;
  }
  return LoadBothPipes(tunableManager_, chosen);
}

int CSystemConfigurator::IspHPerfBlockInitDual(uint32_t channel, bool, eImageFlowStreamingMode mode,
                                               bool forceM2M) {
  int chosen = ModeFromSelector(sysConfig_.tunableModeSelector, channel, mode);
  if (forceM2M) {
    chosen = kModeQelt;
  }
  return LoadBothPipes(tunableManager_, chosen);
}

// Requests to the power-manager processor. The base keeps the books; the generation-12 class
// writes the registers.

int CSystemConfigurator::ENRIKControlSetup(const sCIspENRIKControlDescriptor* clock,
                                           const sCIspENRIKControlDescriptor* bandwidth) {
  enrikClockDescr_ = *clock;
  enrikBandWidthDescr_ = *bandwidth;
  enrikCtrlEnabled_ = 1;
  return ENRIKFrequencyRequest(kISPClock300MHz);
}

int CSystemConfigurator::ENRIKBandWidthRequest(uint32_t, uint32_t) {
  VRM_ERROR("%s: %s not implemented!", Name(), "ENRIKBandWidthRequest");
  return 0;
}

int CSystemConfigurator::ENRIKFrequencyRequest(eISPClock) {
  VRM_ERROR("%s: %s not implemented!", Name(), "ENRIKFrequencyRequest");
  return 0;
}

int CSystemConfigurator::ENRIKFrequencyRequest(uint32_t) { return 0; }

int CSystemConfigurator::ENRIKFrequencyRequestDefault() {
  if (defaultClockMHz_ != 0) {
    return ENRIKFrequencyRequest(defaultClockMHz_);
  }
  return ENRIKFrequencyRequest(static_cast<eISPClock>(defaultClock_));
}

void CSystemConfigurator::DefaultISPClkControlSet(eISPClock clock, uint32_t mhz) {
  defaultClock_ = clock;
  defaultClockMHz_ = mhz;
  ENRIKFrequencyRequestDefault();
}

uint32_t CSystemConfigurator::ISPClockToMHzConvert(eISPClock clock) {
  switch (clock) {
    case kISPClock300MHz:
      return 300;
    case kISPClock533MHz:
      return 533;
    default:
      VRM_ERROR("ISP_CLOCK_UNDEFINED - eISPClock 0x%x", static_cast<unsigned>(clock));
      return 0;
  }
}

// The engine is the generation-12 class's.

int CSystemConfigurator::CreateISPEngine(uint32_t) {
  TracePoint(kTraceIspEngineCreated);
  return 0;
}

int CSystemConfigurator::DeleteISPEngine() {
  VRM_ERROR("%s: %s not implemented!", Name(), "DeleteISPEngine");
  return 0;
}

}  // namespace irisk
