// The back-end scaler's two micro-controllers: the warp processor and the sensor one. Their program
// memories and control words lie in the ISP's third bank and are written directly. Writing 14 to a
// control word holds its controller in reset; writing 1 runs it.
//
// The programs come with the build. A build without them loads nothing, and the controllers stay
// held in reset.
//
// One lock keeps the driver count and both loaded flags: drivers are made and destroyed on the
// algorithm control's and the engine agent's tasks, while the power-control service loads and
// stops the warp controller on its own. The lock is made once, by the first driver, and kept.

#include <atomic>

#include "base/registers.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/engine/blocks/bes_data.h"
#include "irisk/regmap/isp_map.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr uint32_t kHold = 14;
constexpr uint32_t kRun = 1;

struct sController {
  uint64_t memory;
  uint32_t clearWords;
  uint64_t control;
  std::span<const uint32_t> (*program)();
};
constexpr sController kWarp = {regmap::direct::kWarpMemory, 1023, regmap::direct::kWarpControl,
                               &bes_data::WarpProgram};
constexpr sController kSensor = {regmap::direct::kSensorMemory, 4095,
                                 regmap::direct::kSensorControl, &bes_data::SensorProgram};

std::atomic<long> staticCountLock{0};
uint32_t staticCount = 0;
uint32_t staticWarpM3Loaded = 0;
uint32_t staticSensorM3Loaded = 0;

/// The lock, made by whichever caller comes first; a second caller that raced it returns its own.
long Lock() {
  long lock = staticCountLock.load(std::memory_order_acquire);
  if (lock != 0) {
    return lock;
  }
  const long made = vrm::CResourcePool::instance->ObjectAcquire();
  VRM_ASSERT_TEXT(made != 0, "no resource for the back-end scaler's micro-controllers");
  long expected = 0;
  if (staticCountLock.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    return made;
  }
  vrm::CResourcePool::instance->Return(made);
  return expected;
}

class CLocked {
 public:
  CLocked() : lock_(Lock()) { vrm::os::ResourceLock(lock_); }
  ~CLocked() { vrm::os::ResourceUnlock(lock_); }
  CLocked(const CLocked&) = delete;
  CLocked& operator=(const CLocked&) = delete;

 private:
  long lock_;
};

void Load(const sController& c, uint32_t& loaded) {
  const std::span<const uint32_t> program = c.program();
  // Without a program there is nothing to run: the controller stays as it is, held.
  if (loaded != 0 || program.empty()) {
    return;
  }
  const base::RegisterBlock memory(c.memory);
  for (uint32_t n = 0; n < c.clearWords; ++n) {
    memory.Write(base::Register32{4 * n}, 0);
  }
  for (uint32_t n = 0; n < program.size() && n < c.clearWords; ++n) {
    memory.Write(base::Register32{4 * n}, program[n]);
  }
  const base::RegisterBlock control(c.control);
  control.Write(base::Register32{0}, kHold);
  vrm::os::TaskDelay(1);
  control.Write(base::Register32{0}, kRun);
  loaded = 1;
}

void Stop(const sController& c, uint32_t& loaded) {
  if (loaded == 0) {
    return;
  }
  base::RegisterBlock(c.control).Write(base::Register32{0}, kHold);
  vrm::os::TaskDelay(1);
  loaded = 0;
}

}  // namespace

void CISPBESProcDrvWexa::LoadWarpM3() {
  CLocked locked;
  Load(kWarp, staticWarpM3Loaded);
}

void CISPBESProcDrvWexa::StopWarpM3() {
  CLocked locked;
  Stop(kWarp, staticWarpM3Loaded);
}

void CISPBESProcDrvWexa::Suspend() {
  CLocked locked;
  Stop(kWarp, staticWarpM3Loaded);
  Stop(kSensor, staticSensorM3Loaded);
}

void CISPBESProcDrvWexa::Resume() {
  CLocked locked;
  Load(kSensor, staticSensorM3Loaded);
  Load(kWarp, staticWarpM3Loaded);
}

void CISPBESProcDrvWexa::MicroControllerLockCreate() { Lock(); }

bool CISPBESProcDrvWexa::WarpM3Loaded() {
  CLocked locked;
  return staticWarpM3Loaded != 0;
}

bool CISPBESProcDrvWexa::SensorM3Loaded() {
  CLocked locked;
  return staticSensorM3Loaded != 0;
}

void CISPBESProcDrvWexa::MicroControllersAcquire() {
  CPowerControlServiceWexa::warpProgramLoad = &CISPBESProcDrvWexa::LoadWarpM3;
  CPowerControlServiceWexa::warpProgramStop = &CISPBESProcDrvWexa::StopWarpM3;
  CLocked locked;
  if (staticCount++ == 0) {
    Load(kWarp, staticWarpM3Loaded);
    Load(kSensor, staticSensorM3Loaded);
  }
}

void CISPBESProcDrvWexa::MicroControllersRelease() {
  CLocked locked;
  if (staticCount == 0) {
    return;
  }
  if (--staticCount == 0) {
    Stop(kWarp, staticWarpM3Loaded);
    Stop(kSensor, staticSensorM3Loaded);
  }
}

}  // namespace irisk
