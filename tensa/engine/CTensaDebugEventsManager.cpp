#include "tensa/engine/CTensaDebugEventsManager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ulmex/heap.h"
#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/system.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

const char* EventName(uint32_t type) {
  switch (type) {
    case TENSA_TM_EVENT_START:
      return "Start";
    case TENSA_TM_EVENT_FINISH_EXECUTION:
      return "End";
    case TENSA_TM_EVENT_TASK_SWITCH:
      return "Switch";
    default:
      return "";
  }
}

}  // namespace

CTensaDebugEventsManager::CTensaDebugEventsManager(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  TENSA_TRACE(this, "Creating TensaDebugEventsManager");
  instance = this;
  initDbgEventMem(false);
}

CTensaDebugEventsManager::~CTensaDebugEventsManager() {
  vrm::CSharedMemory::instance->Free(memory_, MemoryTag("DPTD"));
  instance = nullptr;
}

uint32_t CTensaDebugEventsManager::RecordBytes() const { return recordBytes_; }

int CTensaDebugEventsManager::initDbgEventMem(bool perTd) {
  vrm::CScopedLock lock(lock_);
  if (pool_.InUse() != 0) {
    VRM_ERROR("initDbgEventMem failed due to outstanding entries being used.");
    return 0;
  }
  if (memory_ != nullptr) {
    vrm::CSharedMemory::instance->Free(memory_, MemoryTag("DPTD"));
  }
  const uint32_t events = perTd ? kPerTdEvents : kDefaultEvents;
  recordBytes_ = static_cast<uint32_t>(offsetof(sRecord, events) + sizeof(sPerfEvent) * events);
  memory_ = static_cast<uint8_t*>(vrm::CSharedMemory::instance->Malloc(
      size_t{kRecords} * recordBytes_, MemoryTag("DPTD"), this));
  VRM_ASSERT_TEXT(memory_ != nullptr, "mpDbgEventBufBase != __null");
  TENSA_TRACE(this, "initDbgEventMem with dbgEventPerTd %d, entry size %d, total mem size %d",
              perTd, recordBytes_, kRecords * recordBytes_);
  return 1;
}

int CTensaDebugEventsManager::propertyWrite(uint32_t property, uint32_t value) {
  if (property != kPerTdProperty) {
    VRM_ERROR("Unknown property");
    return -1;
  }
  if (value == 1 && (flags_ & 1) == 0) {
    TENSA_TRACE(this, "CTensaDebugEventsManager reallocate DbgEventMem");
    flags_ |= initDbgEventMem(true);
  } else {
    TENSA_TRACE(this,
                "No action since extra memory has already been allocated for "
                "TensaDebugEventsManager.");
  }
  return 0;
}

CTensaDebugEventsManager::sRecord& CTensaDebugEventsManager::Record(uint64_t index) const {
  VRM_ASSERT_TEXT(index < kRecords, "idx >= 0 && idx < mNumOfEntries");
  return *reinterpret_cast<sRecord*>(memory_ + index * recordBytes_);
}

uint64_t CTensaDebugEventsManager::allocDbgEventIdx(uint32_t nid, uint32_t tdCount, uint32_t,
                                                    _sCTensaStatsDataDbgEvent* area) {
  uint64_t index = vrm::CIndexPool::invalidIndex;
  {
    vrm::CScopedLock lock(lock_);
    index = pool_.Get();
  }
  if (index == vrm::CIndexPool::invalidIndex || tdCount > 0xFFFF) {
    VRM_ERROR("no debug-event record for network %u of %u TDs: ASSERT: %s", nid, tdCount,
              index == vrm::CIndexPool::invalidIndex ? "idx != CIndexPool::invalidIndex"
                                                     : "tdCount <= 0xFFFF");
    if (index != vrm::CIndexPool::invalidIndex) {
      freeDbgEventPoolIdx(index);
    }
    return kInvalid;
  }
  sRecord& record = Record(index);
  std::memset(&record, 0, offsetof(sRecord, events));
  const bool perTd = (flags_ & 1) != 0;
  record.capacity = perTd || tdCount <= kDefaultTds ? 3 * tdCount : kDefaultEvents;
  if (!perTd && tdCount > kDefaultTds) {
    TENSA_TRACE(this,
                "TD debug event record overflow may occur. b_debugEventPerTd %d, tdCount %d, "
                "default td num %d",
                0, tdCount, kDefaultTds);
  }
  record.nid = nid;
  record.tdCount = tdCount;
  std::fill_n(record.firstTids, TENSA_TM_EVENT_MAX, 0xFFFFFFFF);
  if (area != nullptr && area->totalSpace != 0) {
    TENSA_TRACE(this, "debug event buffer: totalSpace=%d", area->totalSpace);
    area->seen = 0;
    area->stored = 0;
    record.area = area;
  }
  return index;
}

void CTensaDebugEventsManager::addEntry(uint64_t index, _sTensaEventInfo event, uint64_t tick) {
  sRecord& record = Record(index);
  const uint32_t type = event.type();
  const uint32_t tid = event.tid();
  if (event.nid() != record.nid || type >= TENSA_TM_EVENT_MAX) {
    VRM_ERROR("pEntry->event.info.nid == pDbgEventCtrlBuf->nid");
    return;
  }
  if (record.counts[type] == 0) {
    record.firstTids[type] = tid;
  }
  if (record.area != nullptr) {
    _sCTensaStatsDataDbgEvent& area = *record.area;
    if (area.seen < area.totalSpace) {
      auto* stored = reinterpret_cast<sCTensaStatsDataDbgEventRecord*>(&area + 1) + area.seen;
      *stored = {tid, record.nid, type | event.extra() << 16, tick};
      ++area.stored;
    }
    ++area.seen;
  }
  ++record.counts[type];
  if ((td::EventBit(static_cast<eTensaTmEvent>(type)) & td::kPerfEvents) == 0) {
    return;
  }
  if (record.stored < record.capacity) {
    record.events[record.stored++] = {event, 0, tick};
  } else if ((record.flags & kDropped) == 0) {
    record.flags |= kDropped;
    TENSA_TRACE(this, "Event stats: perf debug event %d dropped for NID %d TID %d due to overflow.",
                type, record.nid, tid);
  }
  if (type == TENSA_TM_EVENT_TASK_SWITCH) {
    if ((record.flags & kSwitchSeen) == 0) {
      record.firstSwitchTid = tid;
    }
    record.flags |= kSwitchSeen;
  } else if (type == TENSA_TM_EVENT_START) {
    if ((record.flags & kStartSeen) == 0) {
      record.firstStartTid = tid;
      record.firstStartTick = tick;
      record.flags |= kStartSeen;
    } else if (tid < record.firstStartTid) {
      record.firstStartTid = tid;
    }
  } else if (type == TENSA_TM_EVENT_FINISH_EXECUTION && (record.flags & kEndSeen) == 0 &&
             tid == record.firstStartTid + record.tdCount - 1) {
    record.lastEndTid = tid;
    record.lastEndTick = tick;
    record.flags |= kEndSeen;
  }
}

uint32_t CTensaDebugEventsManager::getDebugEventCount(uint64_t index, uint32_t type) const {
  VRM_ASSERT_TEXT(type < TENSA_TM_EVENT_MAX, "event_type < TENSA_TM_EVENT_MAX");
  return Record(index).counts[type];
}

uint32_t CTensaDebugEventsManager::getDebugEventFirstTID(uint64_t index, uint32_t type) const {
  VRM_ASSERT_TEXT(type < TENSA_TM_EVENT_MAX, "event_type < TENSA_TM_EVENT_MAX");
  return Record(index).firstTids[type];
}

void CTensaDebugEventsManager::Sort(sRecord& record, bool byTid) const {
  std::sort(record.events, record.events + record.stored,
            [byTid](const sPerfEvent& a, const sPerfEvent& b) {
              const uint32_t ta = a.info.tid();
              const uint32_t tb = b.info.tid();
              if (byTid && ta != tb) {
                return ta < tb;
              }
              return a.tick < b.tick;
            });
}

void CTensaDebugEventsManager::print(uint64_t index, uint32_t type) {
  if (type == 0) {
    return;
  }
  sRecord& record = Record(index);
  if (record.stored == 0) {
    vrm::CLogger::Print("No Event Received yet!");
    return;
  }
  if ((record.flags & kDropped) != 0) {
    vrm::CLogger::Print(
        "Debug event manager detected overflow number of perf events for TDs, max event number "
        "allowed: %d\n",
        record.capacity);
    vrm::CLogger::Print("If perf event per TD is required, please use PROPERTY WRITE 0x%x\n",
                        kPerTdProperty);
    return;
  }
  Sort(record, type != 2);
  switch (type) {
    case 1:
    case 2:
      PrintEvents(record, type == 2);
      return;
    case 3:
      PrintPerTd(record);
      return;
    case 4:
      PrintTaskSwitches(record);
      return;
    case 5:
      PrintNetwork(record);
      return;
    default:
      return;
  }
}

void CTensaDebugEventsManager::PrintEvents(const sRecord& record, bool byTick) {
  vrm::CLogger::Print("Net ID : %d\n", record.nid);
  vrm::CLogger::Print(!byTick ? " TID         Event           Tick\n"
                                "---------------------------------------\n"
                              : " TID         Event           Tick\n"
                                "--------------------------------------------\n");
  for (uint32_t i = 0; i < record.stored; ++i) {
    const sPerfEvent& event = record.events[i];
    vrm::CLogger::Print(!byTick ? " %5d     %7s     %12lld\n" : " %5d       %7s       %12lld\n",
                        event.info.tid(), EventName(event.info.type()),
                        static_cast<long long>(event.tick));
  }
  if (byTick) {
    const uint64_t total = record.events[record.stored - 1].tick - record.events[0].tick;
    vrm::CLogger::Print("\n******** Total time: %d ticks, %d us ********\n\n",
                        static_cast<int>(total),
                        ClockToMicroSecondConvert(static_cast<uint32_t>(total)));
  }
}

bool CTensaDebugEventsManager::NetworkComplete(const sRecord& record) {
  if ((record.flags & (kStartSeen | kEndSeen)) == (kStartSeen | kEndSeen)) {
    return true;
  }
  vrm::CLogger::Print("Network Profilng incomplete. b_firstTdStartValid %d, b_lastTdEndValid %d\n",
                      (record.flags & kStartSeen) != 0, (record.flags & kEndSeen) != 0);
  return false;
}

void CTensaDebugEventsManager::PrintTotal(const sRecord& record) {
  const uint64_t total = record.lastEndTick - record.firstStartTick;
  vrm::CLogger::Print("******** Total time: %llu ticks, %d us ********\n",
                      static_cast<unsigned long long>(total),
                      ClockToMicroSecondConvert(static_cast<uint32_t>(total)));
}

void CTensaDebugEventsManager::PrintPerTd(const sRecord& record) {
  vrm::CLogger::Print("Net performance stats for %d TDs\n", record.tdCount);
  vrm::CLogger::Print("    TDs,      Start,        End,      Time(in us)\n");
  // The events are in TID order, each TD's start before its end: a start opens a TD, and the end
  // of the same TID closes it.
  bool open = false;
  uint32_t openTid = 0;
  uint64_t openTick = 0;
  for (uint32_t i = 0; i < record.stored; ++i) {
    const sPerfEvent& event = record.events[i];
    const uint32_t tid = event.info.tid();
    const uint32_t kind = event.info.type();
    if (kind == TENSA_TM_EVENT_START) {
      if (open) {
        VRM_LOG_ERROR("Profilng incomplete for task %d: no finish execution event", openTid);
        break;
      }
      open = true;
      openTid = tid;
      openTick = event.tick;
    } else if (kind == TENSA_TM_EVENT_FINISH_EXECUTION) {
      if (!open || openTid != tid) {
        VRM_LOG_ERROR("Profilng incomplete for task %d: no start execution event", tid);
        break;
      }
      open = false;
      vrm::CLogger::Print("TD[%5d],%12lld,%12lld,%5d\n", tid, static_cast<long long>(openTick),
                          static_cast<long long>(event.tick),
                          ClockToMicroSecondConvert(static_cast<uint32_t>(event.tick - openTick)));
    }
  }
  if (NetworkComplete(record)) {
    PrintTotal(record);
  }
}

void CTensaDebugEventsManager::PrintTaskSwitches(const sRecord& record) {
  uint32_t switches = 0;
  for (uint32_t i = 0; i < record.stored; ++i) {
    const sPerfEvent& event = record.events[i];
    const uint32_t tid = event.info.tid();
    if (event.info.type() == TENSA_TM_EVENT_TASK_SWITCH && tid != record.firstSwitchTid) {
      vrm::CLogger::Print("TaskSwitchEvent to TD[%5d] (nTd %d), %12lld\n", tid, record.tdCount,
                          static_cast<long long>(event.tick));
      ++switches;
    }
  }
  vrm::CLogger::Print("TaskSwitchStat: %d times for Net %d\n", switches, record.nid);
}

void CTensaDebugEventsManager::PrintNetwork(const sRecord& record) {
  if (!NetworkComplete(record)) {
    return;
  }
  vrm::CLogger::Print("Net ID : %d\n", record.nid);
  vrm::CLogger::Print("Net performance stats for %d TDs\n", record.tdCount);
  vrm::CLogger::Print(
      " TID         Event       Ticks\n--------------------------------------------\n");
  vrm::CLogger::Print(" %5d       %7s       %12lld\n", record.firstStartTid, "Start",
                      static_cast<long long>(record.firstStartTick));
  vrm::CLogger::Print(" %5d       %7s       %12lld\n", record.lastEndTid, "End",
                      static_cast<long long>(record.lastEndTick));
  PrintTotal(record);
}

void CTensaDebugEventsManager::freeDbgEventPoolIdx(uint64_t index) {
  vrm::CScopedLock lock(lock_);
  VRM_ASSERT_TEXT(pool_.Return(index) >= 0, "rc >= 0");
}

}  // namespace tensa
