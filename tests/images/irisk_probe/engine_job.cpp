// Frame jobs through the ISP engine in the probe: the configurator makes the engine, a client
// writes registers and a table into its shadows, points a source at a destination and starts it,
// alone, several on one source, or as a group; the simulator's banks, PIO engines and engine model
// run the jobs, and each source done comes back through the server and execution loop to the
// client's callback. With the power-control service given the unit's address, the engine switches
// the gated domain off when it is idle.

#include <vector>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/engine_ids.h"
#include "irisk/services/CPowerControlService.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/port/kernel.h"

namespace irisk_probe {
namespace {

/// The requests that the client may have out at once.
constexpr uint32_t kRequests = 3;
/// The engine keeps 8 images of its own; the rest are the client's requests.
constexpr uint32_t kRegisterImages = 8 + kRequests;
constexpr int kJobWaitTicks = 200;
constexpr uint32_t kUserValue = 77;

struct sCompletion {
  volatile uint32_t count;
  volatile uint32_t interrupt;
  volatile uint32_t status;
  volatile uint32_t value;
  volatile uint32_t values[kRequests];
  volatile uint32_t requests[kRequests];
  /// Whether the first callback counts the free group ids, and what it found.
  volatile bool countGroups;
  volatile uint32_t groupsFree;
};

irisk::CIspEngineClientWexa* gClient;
sCompletion gCompletion;

/// The group ids that the server can give now. Takes them all and gives them back, asking no more
/// than there are, so that a full set costs no complaint.
uint32_t FreeGroups() {
  irisk::CIspEngineServer* server = irisk::CIspEngineServer::pGlobalInstance;
  uint32_t ids[irisk::kGroupCount];
  uint32_t taken = 0;
  while (taken < irisk::kGroupCount &&
         (ids[taken] = server->AllocateGroupId(1, 0)) != irisk::kNoGroup) {
    ++taken;
  }
  for (uint32_t n = 0; n < taken; ++n) {
    server->FreeGroupId(ids[n] >> 16);
  }
  return taken;
}

// On the execution loop's task.
int Completed(void* context, uint32_t status, irisk::eHemrikInterruptSource source,
              uint32_t request, uint32_t value) {
  auto* completion = static_cast<sCompletion*>(context);
  const uint32_t n = completion->count;
  if (n == 0 && completion->countGroups) {
    completion->groupsFree = FreeGroups();
  }
  if (n < kRequests) {
    completion->values[n] = value;
    completion->requests[n] = request;
  }
  completion->interrupt = source;
  completion->status = status;
  completion->value = value;
  completion->count = n + 1;
  return 1;
}

int EngineReady(irisk::CSystemConfigurator& configurator) {
  if (gClient != nullptr) {
    return 0;
  }
  if (configurator.CreateISPEngine(kRegisterImages) != 0) {
    return -1;
  }
  gClient = new irisk::CIspEngineClientWexa("ProbeEngine", nullptr, 1, 0);
  for (irisk::eHemrikInterruptSource line : {irisk::kSourceDoneLow, irisk::kSourceDoneHigh}) {
    gClient->InterruptRegister(line, Completed, &gCompletion);
    gClient->Unmask(line);
  }
  return 0;
}

void CompletionsClear() {
  gCompletion.count = 0;
  gCompletion.countGroups = false;
  gCompletion.groupsFree = 0;
}

/// Waits for `count` callbacks; false when they do not all come.
bool Await(uint32_t count) {
  for (int tick = 0; gCompletion.count < count && tick < kJobWaitTicks; ++tick) {
    vrm::os::TaskDelay(1);
  }
  return gCompletion.count == count;
}

/// The first `count` values, one a byte from the lowest.
uint64_t Bytes(const volatile uint32_t* values, uint32_t count) {
  uint64_t packed = 0;
  for (uint32_t n = 0; n < count; ++n) {
    packed |= uint64_t{values[n] & 0xFF} << (8 * n);
  }
  return packed;
}

bool SourceValid(uint64_t source) { return source < irisk::kDataSourceCount; }

int Go(uint32_t source, uint32_t request, uint32_t value) {
  return gClient->SourceGo(irisk::eDataSource{source}, request, gClient->NoManagerIndex(), value, 0,
                           0, false);
}

// words: source, destination, register (0: the shadow as it stands), value, table, result
// register -> callbacks, interrupt, status bits, user value, the result register as read back
// into the shadow.
int FrameJob(Command& command) {
  uint64_t* words = command.words;
  const auto source = static_cast<uint32_t>(words[0]);
  const auto table = static_cast<uint32_t>(words[4]);
  if (!SourceValid(source) || table >= irisk::regmap::kTableCount ||
      words[1] >= irisk::kDataDestinationCount) {
    return -1;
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
  CompletionsClear();
  if (Go(source, 0, kUserValue) != 0) {
    return -1;
  }
  const bool completed = Await(1);
  uint32_t result = 0;
  shadow->ReadRegValue(static_cast<uint32_t>(words[5]), result);
  words[0] = gCompletion.count;
  words[1] = gCompletion.interrupt;
  words[2] = gCompletion.status;
  words[3] = gCompletion.value;
  words[4] = result;
  return completed ? 0 : -1;
}

// words: source, register, first value, count -> callbacks, their user values, their requests.
int Jobs(Command& command) {
  uint64_t* words = command.words;
  const auto source = static_cast<uint32_t>(words[0]);
  const auto reg = static_cast<uint32_t>(words[1]);
  const auto count = static_cast<uint32_t>(words[3]);
  if (!SourceValid(source) || count == 0 || count > kRequests) {
    return -1;
  }
  for (uint32_t n = 0; n < count; ++n) {
    irisk::CIspHWRegConfigWexa* shadow = irisk::CIspEngineClientWexa::RequestConfig(n);
    shadow->WriteRegValue(reg, static_cast<uint32_t>(words[2]) + n);
    shadow->WriteWindowWiden(reg);
    gClient->DataDestinationConfig(irisk::eDataSource{source}, irisk::kDataDestinationNone, n);
  }
  CompletionsClear();
  for (uint32_t n = 0; n < count; ++n) {
    if (Go(source, n, n + 1) != 0) {
      return -1;
    }
  }
  const bool completed = Await(count);
  words[0] = gCompletion.count;
  words[1] = Bytes(gCompletion.values, count);
  words[2] = Bytes(gCompletion.requests, count);
  return completed ? 0 : -1;
}

// words: sources one a byte, count -> callbacks, their user values, free group ids before the
// go, at the first callback and after the last.
int Group(Command& command) {
  uint64_t* words = command.words;
  const auto count = static_cast<uint32_t>(words[1]);
  if (count == 0 || count > kRequests) {
    return -1;
  }
  irisk::eDataSource sources[kRequests];
  uint32_t requests[kRequests];
  uint32_t managers[kRequests];
  uint32_t values[kRequests];
  for (uint32_t n = 0; n < count; ++n) {
    const uint64_t source = words[0] >> (8 * n) & 0xFF;
    if (!SourceValid(source)) {
      return -1;
    }
    sources[n] = irisk::eDataSource{static_cast<uint32_t>(source)};
    requests[n] = n;
    managers[n] = gClient->NoManagerIndex();
    values[n] = n + 1;
    gClient->DataDestinationConfig(sources[n], irisk::kDataDestinationNone, n);
  }
  CompletionsClear();
  const uint32_t before = FreeGroups();
  gCompletion.countGroups = true;
  if (gClient->SourceGoGroup(sources, requests, managers, values, count, 0) != 0) {
    return -1;
  }
  const bool completed = Await(count);
  words[0] = gCompletion.count;
  words[1] = Bytes(gCompletion.values, count);
  words[2] = before;
  words[3] = gCompletion.groupsFree;
  words[4] = FreeGroups();
  return completed ? 0 : -1;
}

// words: the power-management unit's address, the service switch.
int Power(vrm::CObject* parent, const Command& command) {
  if (irisk::CPowerControlService::instance == nullptr) {
    new irisk::CPowerControlServiceWexa("ProbePower", parent);
  }
  irisk::CPowerControlService* service = irisk::CPowerControlService::instance;
  service->PowerServiceEnable(command.words[1] != 0 ? 1 : 0);
  service->SetPMUBaseAddress(command.words[0]);
  return 0;
}

}  // namespace

bool IsEngineCommand(Id id) {
  return id == Id::kEngineFrameJob || id == Id::kEngineJobs || id == Id::kEngineGroup ||
         id == Id::kEnginePower;
}

int EngineExecute(irisk::CSystemConfigurator& configurator, Command& command) {
  if (command.header.id == Id::kEnginePower) {
    return Power(&configurator, command);
  }
  if (EngineReady(configurator) != 0) {
    return -1;
  }
  switch (command.header.id) {
    case Id::kEngineFrameJob:
      return FrameJob(command);
    case Id::kEngineJobs:
      return Jobs(command);
    case Id::kEngineGroup:
      return Group(command);
    default:
      return -1;
  }
}

}  // namespace irisk_probe
