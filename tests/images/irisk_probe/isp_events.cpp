// The ISP's own interrupt sources and timers in the probe: a handler that counts what each source
// brings, and a timer whose expiries are stamped with the ISP's time code.

#include <array>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/port/kernel.h"

namespace irisk_probe {
namespace {

constexpr uint32_t kSources = 77;

struct sSourceRecord {
  int key;
  volatile uint32_t taken;
  volatile uint32_t bits;
};
std::array<sSourceRecord, kSources> gSources;

int Count(void* context, uint32_t status, irisk::eHemrikInterruptSource) {
  auto* record = static_cast<sSourceRecord*>(context);
  record->taken = record->taken + 1;
  record->bits = status;
  return 1;
}

constexpr int kMostExpiries = 4;
constexpr int kTimerWaitTicks = 100;
std::array<uint64_t, kMostExpiries> gExpiredAt;
volatile int gExpiries;

void Expired(uint64_t, void*) {
  if (gExpiries < kMostExpiries) {
    gExpiredAt[gExpiries] = irisk::IspTimeCodeGet();
  }
  gExpiries = gExpiries + 1;
}

int TimerRun(irisk::CSystemConfigurator& configurator, uint64_t* words) {
  irisk::CISPTimer* timer = configurator.ISPTimerGet();
  const int expiries = static_cast<int>(words[1]);
  if (timer == nullptr || expiries < 1 || expiries > kMostExpiries) {
    return -1;
  }
  gExpiries = 0;
  const uint64_t start = irisk::IspTimeCodeGet();
  const int started =
      timer->Start(static_cast<uint32_t>(words[0]), expiries, Expired, nullptr, irisk::kTriggerFree,
                   irisk::kTriggerSource3, irisk::kTriggerEdge0);
  for (int tick = 0; started == 0 && timer->IsRunning() && tick < kTimerWaitTicks; ++tick) {
    vrm::os::TaskDelay(1);
  }
  timer->Stop();
  configurator.ISPTimerReturn(timer);
  words[0] = static_cast<uint64_t>(gExpiries);
  uint64_t last = start;
  for (int n = 0; n < gExpiries && n < kMostExpiries; ++n) {
    words[1 + n] = gExpiredAt[n] - last;
    last = gExpiredAt[n];
  }
  return started;
}

}  // namespace

bool IsIspEventCommand(Id id) {
  return id == Id::kIspSourceArm || id == Id::kIspSourceTaken || id == Id::kIspTimer;
}

int IspEventExecute(irisk::CSystemConfigurator& configurator, Command& command) {
  uint64_t* words = command.words;
  if (command.header.id == Id::kIspTimer) {
    return TimerRun(configurator, words);
  }
  irisk::CConfigDrv* driver = irisk::CConfigDrv::instance;
  if (driver == nullptr || words[0] >= kSources) {
    return -1;
  }
  const auto source = static_cast<irisk::eHemrikInterruptSource>(words[0]);
  sSourceRecord& record = gSources[words[0]];
  if (command.header.id == Id::kIspSourceArm) {
    record.taken = 0;
    record.bits = 0;
    record.key = driver->InterruptRegister(source, Count, &record);
    if (record.key == 0) {
      return -1;
    }
    driver->Unmask(source);
    return 0;
  }
  words[0] = record.taken;
  words[1] = record.bits;
  driver->Mask(source);
  driver->InterruptUnregister(record.key);
  record.key = 0;
  return 0;
}

}  // namespace irisk_probe
