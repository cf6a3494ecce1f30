// One frame job through the ISP engine in the probe: the configurator makes the engine, a client
// writes a register and a table into its shadow, points a source at a destination and starts it;
// the simulator's banks, PIO engines and engine model run the job, and its source done comes back
// through the server and execution loop to the client's callback.

#include <vector>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/engine_ids.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/port/kernel.h"

namespace irisk_probe {
namespace {

/// The engine's own images and one for the client's request.
constexpr uint32_t kRegisterImages = 9;
constexpr int kJobWaitTicks = 200;

struct sCompletion {
  volatile uint32_t count;
  volatile uint32_t interrupt;
  volatile uint32_t status;
  volatile uint32_t value;
};

int Completed(void* context, uint32_t status, irisk::eHemrikInterruptSource source, uint32_t,
              uint32_t value) {
  auto* completion = static_cast<sCompletion*>(context);
  completion->interrupt = source;
  completion->status = status;
  completion->value = value;
  completion->count = completion->count + 1;
  return 1;
}

irisk::CIspEngineClientWexa* gClient;
sCompletion gCompletion;

}  // namespace

bool IsEngineCommand(Id id) { return id == Id::kEngineFrameJob; }

// words: source, destination, register (0: the shadow as it stands), value, table, result
// register -> callbacks, interrupt,
// status bits, user value, the result register as read back into the shadow.
int EngineFrameJob(irisk::CSystemConfigurator& configurator, Command& command) {
  uint64_t* words = command.words;
  const auto source = static_cast<uint32_t>(words[0]);
  const auto table = static_cast<uint32_t>(words[4]);
  if (source >= irisk::kDataSourceCount || table >= irisk::regmap::kTableCount) {
    return -1;
  }
  if (gClient == nullptr) {
    if (configurator.CreateISPEngine(kRegisterImages) != 0) {
      return -1;
    }
    gClient = new irisk::CIspEngineClientWexa("ProbeEngine", nullptr, 1, 0);
    for (irisk::eHemrikInterruptSource line : {irisk::kSourceDoneLow, irisk::kSourceDoneHigh}) {
      gClient->InterruptRegister(line, Completed, &gCompletion);
      gClient->Unmask(line);
    }
  }
  irisk::CIspHWRegConfigWexa* shadow = irisk::CIspEngineClientWexa::RequestConfig(0);
  if (const auto reg = static_cast<uint32_t>(words[2]); reg != 0) {
    shadow->WriteRegValue(reg, static_cast<uint32_t>(words[3]));
    shadow->WriteWindowWiden(reg);
    std::vector<uint32_t> entries(irisk::regmap::kMemTables[table].wordsPerCopy);
    for (uint32_t n = 0; n < entries.size(); ++n) {
      entries[n] = 0x100 + n;
    }
    shadow->AccessTable(table, entries.data(), static_cast<uint32_t>(entries.size()), 0, 0, 1);
  }
  gClient->DataDestinationConfig(irisk::eDataSource{source},
                                 irisk::eDataDestination{static_cast<uint32_t>(words[1])}, 0);
  gCompletion.count = 0;
  constexpr uint32_t kUserValue = 77;
  if (gClient->SourceGo(irisk::eDataSource{source}, 0, gClient->NoManagerIndex(), kUserValue, 0, 0,
                        false) != 0) {
    return -1;
  }
  for (int tick = 0; gCompletion.count == 0 && tick < kJobWaitTicks; ++tick) {
    vrm::os::TaskDelay(1);
  }
  uint32_t result = 0;
  shadow->ReadRegValue(static_cast<uint32_t>(words[5]), result);
  words[0] = gCompletion.count;
  words[1] = gCompletion.interrupt;
  words[2] = gCompletion.status;
  words[3] = gCompletion.value;
  words[4] = result;
  return gCompletion.count == 1 ? 0 : -1;
}

}  // namespace irisk_probe
