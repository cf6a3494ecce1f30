// The generation-neutral half of the tunable manager: applying and checking tables, the restore
// lists, the performance monitor and the information page.

#include "irisk/drivers/board/TunableManager.h"

#include "base/registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

constexpr uint32_t kChipWithTunables = 6;
constexpr uint32_t kFirstChip = 9, kLastChip = 12;
constexpr uint32_t kBandWidthUnknown = 2408;  // MB/s, what a generation without entries says
constexpr int kMonitorPriority = 64;
constexpr size_t kMonitorStack = 1024;
constexpr uint32_t kChannels = 6;

template <typename Word>
Word RegisterRead(uint64_t address) {
  return base::port::Load<Word>(address);
}

template <typename Word>
void RegisterWrite(uint64_t address, Word value) {
  base::port::Store<Word>(address, value);
}

template <typename Word>
void Apply(uint64_t base, const Word* table, uint64_t words) {
  for (uint64_t n = 0; n + TunableManager::kWordsPerRow <= words; n += 3) {
    const uint64_t address = base + table[n];
    const Word mask = table[n + 1];
    RegisterWrite<Word>(address, (RegisterRead<Word>(address) & ~mask) | (table[n + 2] & mask));
  }
}

template <typename Word>
bool Check(uint64_t base, const Word* table, uint64_t words) {
  bool matched = true;
  for (uint64_t n = 0; n + TunableManager::kWordsPerRow <= words; n += 3) {
    const uint64_t address = base + table[n];
    const Word masked = RegisterRead<Word>(address) & table[n + 1];
    if (masked == table[n + 2]) {
      continue;
    }
    matched = false;
    if constexpr (sizeof(Word) == sizeof(uint64_t)) {
      vrm::CLogger::Print("Mismatch @ %#lx: %#llx vs. %#llx\n", static_cast<unsigned long>(address),
                          static_cast<unsigned long long>(table[n + 2]),
                          static_cast<unsigned long long>(masked));
    } else {
      vrm::CLogger::Print("Mismatch @ %#lx: %#x vs. %#x\n", static_cast<unsigned long>(address),
                          table[n + 2], masked);
    }
  }
  return matched;
}

}  // namespace

TunableManager* TunableManager::Create(uint32_t chipId, uint64_t count, vrm::CObject* parent) {
  if (mpInstance != nullptr) {
    return mpInstance;
  }
  if (chipId == kChipWithTunables || (chipId >= kFirstChip && chipId <= kLastChip)) {
    mpInstance = HxTunableManager(parent, count);
  }
  return mpInstance;
}

TunableManager::TunableManager(const char* name, vrm::CObject* parent, uint64_t count,
                               uint32_t capacity)
    : CObject(name, parent), restoreListCount_(count), restoreCapacity_(capacity) {
  restoreList_ = new sTunableRestoreList[count];
  for (uint64_t n = 0; n < count; ++n) {
    restoreList_[n] = {
        .complete = 0, .entryCount = 0, .entries = new sTunableRestoreEntry[capacity]};
  }
}

TunableManager::~TunableManager() {
  // The monitor reads through this object: it ends before the object does.
  const vrm::Task monitor = perfTask_;
  if (monitor != 0) {
    Abort();
    vrm::CTaskPool::instance->WaitTillDie(monitor);
  }
  for (uint64_t n = 0; n < restoreListCount_; ++n) {
    delete[] restoreList_[n].entries;
  }
  delete[] restoreList_;
  if (mpInstance == this) {
    mpInstance = nullptr;
  }
}

void TunableManager::LoadStaticTunables(uint64_t base, const uint32_t* table, uint64_t words) {
  Apply(base, table, words);
}

void TunableManager::LoadStaticTunables(uint64_t base, const uint64_t* table, uint64_t words) {
  Apply(base, table, words);
}

bool TunableManager::CheckStaticTunableTable(uint64_t base, const uint32_t* table, uint64_t words) {
  return Check(base, table, words);
}

bool TunableManager::CheckStaticTunableTable(uint64_t base, const uint64_t* table, uint64_t words) {
  return Check(base, table, words);
}

uint32_t TunableManager::TunableRegisterRead(uint32_t row, uint64_t base, uint32_t offset) {
  VRM_PRECONDITION(row < restoreListCount_);
  const uint64_t address = base + offset;
  const uint32_t value = RegisterRead<uint32_t>(address);
  sTunableRestoreList& list = restoreList_[row];
  if (list.complete == 0) {
    // A table longer than the list would be the build's fault; its tail is then not restored.
    if (list.entryCount < restoreCapacity_) {
      list.entries[list.entryCount++] = {.address = address, .value = value};
    } else {
      VRM_ERROR("restore list %u is full\n", row);
    }
  }
  return value;
}

void TunableManager::CompleteLoading(uint32_t row) {
  VRM_PRECONDITION(row < restoreListCount_);
  restoreList_[row].complete = 1;
}

int TunableManager::RestoreTunables(uint32_t row) {
  VRM_PRECONDITION(row < restoreListCount_);
  const sTunableRestoreList& list = restoreList_[row];
  if (list.complete == 0) {
    return 0;
  }
  for (uint32_t n = 0; n < list.entryCount; ++n) {
    RegisterWrite<uint32_t>(list.entries[n].address, list.entries[n].value);
  }
  return 0;
}

int TunableManager::CheckStaticTunables() { return 0; }
int TunableManager::ReLoadAllTunables() { return 0; }
int TunableManager::ReLoadStaticTunables(eStaticTunables) { return 0; }

void TunableManager::NotOverridden() const {
  VRM_ERROR("This function should be override in child class\n");
}

uint32_t TunableManager::GetRTBWR(uint32_t, uint32_t*, uint32_t*) {
  NotOverridden();
  return kBandWidthUnknown;
}

uint32_t TunableManager::GetRTBWR(uint32_t*, uint32_t*) {
  NotOverridden();
  return 0;
}

uint32_t TunableManager::GetRTBWR() {
  NotOverridden();
  return 0;
}

int TunableManager::ConfigRTDma(uint32_t, bool, uint32_t, uint32_t) {
  NotOverridden();
  return 0;
}

int TunableManager::InitRTDmaConfig(uint32_t, bool) {
  NotOverridden();
  return 0;
}

int TunableManager::EnableDPE() {
  NotOverridden();
  return 0;
}

uint32_t TunableManager::ReadSifQStat(uint32_t) {
  NotOverridden();
  return 0;
}

int TunableManager::SelectDma(uint32_t) {
  NotOverridden();
  return 0;
}

uint32_t TunableManager::ReadDmaStallCnt() {
  NotOverridden();
  return 0;
}

void TunableManager::DumpDmaInfo(bool) { NotOverridden(); }
void TunableManager::DumpRTDmaConfig(uint32_t) const { NotOverridden(); }

const uint32_t* TunableManager::GetTunableTable(uint64_t* words, eTunableMode) {
  NotOverridden();
  *words = 0;
  return nullptr;
}

int TunableManager::EnablePerfMonitorCounters(uint32_t) {
  NotOverridden();
  return 0;
}

int TunableManager::DisablePerfMonitorCounters(uint32_t) {
  NotOverridden();
  return 0;
}

int TunableManager::Spawn(uint64_t argument) {
  // The running monitor reads the selection and the period on every round: a refused request
  // leaves them as they are.
  if (perfTask_ != 0) {
    VRM_ERROR("trying to spawn a perf monitor task where there is one alrea!!.\n");
    return 0;
  }
  perfCounterSelect_ = static_cast<uint32_t>(argument & 0xFF);
  perfPeriod_ = static_cast<uint32_t>(argument >> 16);
  EnablePerfMonitorCounters(perfCounterSelect_);
  perfTask_ = vrm::CTaskPool::instance->Spawn("PerfMonitor", kMonitorPriority, kMonitorStack,
                                              &TunableManager::PerfMonitor, this);
  return perfTask_ != 0 ? 1 : 0;
}

void TunableManager::PerfMonitor(void* self) {
  auto* manager = static_cast<TunableManager*>(self);
  while (manager->perfAbort_ == 0) {
    manager->ReadSifQStat(manager->perfCounterSelect_);
    manager->ReadDmaStallCnt();
    vrm::os::TaskDelay(static_cast<int>(manager->perfPeriod_));
  }
  manager->perfAbort_ = 0;
  manager->perfTask_ = 0;
  manager->DisablePerfMonitorCounters(manager->perfCounterSelect_);
  // Returning from the entry ends the task and hands it back to the pool.
}

void TunableManager::Abort() {
  if (perfTask_ != 0) {
    perfAbort_ = 1;
  }
}

void TunableManager::Info() const {
  CObject::Info();
  auto* self = const_cast<TunableManager*>(this);
  InfoPrint("tunableMode =%d, BWR=%d\n", static_cast<int>(tunableMode_), self->GetRTBWR());
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    uint32_t read = 0, write = 0;
    const uint32_t total = self->GetRTBWR(ch, &read, &write);
    InfoPrint("  ch=%ld, BWR=%d, rBWR=%d, wBWR=%d\n", static_cast<long>(ch), total, read, write);
    DumpRTDmaConfig(ch);
  }
}

}  // namespace irisk
