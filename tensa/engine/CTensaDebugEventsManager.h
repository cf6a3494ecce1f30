// A record, for each request on the engine, of the debug events that its descriptors raise: counts
// and first task ids by type, the start, end and switch events with their times, and a copy of
// each event in the call's statistics buffer when it brings one. The execution loop opens a record
// when it pushes a request, adds each event, reads the counts at completion and closes it.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/abi/task_descriptor.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace tensa {

class CTensaDebugEventsManager : public vrm::CObject {
 public:
  static inline CTensaDebugEventsManager* instance = nullptr;
  static constexpr uint32_t kRecords = 16;
  static constexpr uint32_t kDefaultEvents = 192;
  static constexpr uint32_t kDefaultTds = 64;
  static constexpr uint32_t kPerTdEvents = 3 * 0xFFFF;
  static constexpr uint32_t kPerTdProperty = 0x1301;
  static constexpr uint64_t kInvalid = ~uint64_t{0};

  CTensaDebugEventsManager(const char* name, vrm::CObject* parent);
  ~CTensaDebugEventsManager() override;

  /// 1, or 0 while records are in use.
  int initDbgEventMem(bool perTd);
  int propertyWrite(uint32_t property, uint32_t value);

  /// A record for a request of `tdCount` descriptors; kInvalid when none is free.
  uint64_t allocDbgEventIdx(uint32_t nid, uint32_t tdCount, uint32_t mode,
                            _sCTensaStatsDataDbgEvent* area);
  void addEntry(uint64_t index, _sTensaEventInfo event, uint64_t tick);
  uint32_t getDebugEventCount(uint64_t index, uint32_t type) const;
  uint32_t getDebugEventFirstTID(uint64_t index, uint32_t type) const;
  void print(uint64_t index, uint32_t type);
  void freeDbgEventPoolIdx(uint64_t index);

 private:
  struct sPerfEvent {
    _sTensaEventInfo info;
    uint32_t reserved;
    uint64_t tick;
  };
  struct sRecord {
    uint32_t nid;
    uint32_t reserved[3];
    uint32_t flags;
    uint32_t tdCount;
    uint32_t stored;
    uint32_t capacity;
    uint32_t firstStartTid;
    uint32_t lastEndTid;
    uint32_t firstSwitchTid;
    uint32_t reserved2;
    uint64_t firstStartTick;
    uint64_t lastEndTick;
    uint32_t counts[TENSA_TM_EVENT_MAX];
    uint32_t firstTids[TENSA_TM_EVENT_MAX];
    _sCTensaStatsDataDbgEvent* area;
    sPerfEvent events[1];  // capacity of them
  };
  enum eFlags : uint32_t { kDropped = 1, kStartSeen = 2, kEndSeen = 4, kSwitchSeen = 8 };

  sRecord& Record(uint64_t index) const;
  uint32_t RecordBytes() const;
  void Sort(sRecord& record, bool byTid) const;
  // The print types: 1 and 2 every stored event, by TID or by tick; 3 each TD's time; 4 the task
  // switches; 5 the network's first start and last end.
  static void PrintEvents(const sRecord& record, bool byTick);
  static void PrintPerTd(const sRecord& record);
  static void PrintTaskSwitches(const sRecord& record);
  static void PrintNetwork(const sRecord& record);
  /// Says so when the first TD's start or the last TD's end is missing.
  static bool NetworkComplete(const sRecord& record);
  static void PrintTotal(const sRecord& record);

  vrm::CPooledResource lock_{"mutex != (VRMMUTEX)0"};
  uint32_t flags_ = 0;  // bit 0: per-TD records
  vrm::CIndexPool pool_{kRecords};
  uint8_t* memory_ = nullptr;
  uint32_t recordBytes_ = 0;
};

}  // namespace tensa
