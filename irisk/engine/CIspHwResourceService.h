// The arbiter of the ISP hardware. It knows which of each section's register banks are reserved
// and by whom, which sections run a job, and whether the gated section domain is powered. The
// engine server reserves banks and the execution loop reserves sections through it; it starts data
// sources and routes their destinations on a user's behalf, and forwards each source-done
// interrupt to the user that last started or routed that source.
//
// Users call the reservations from their own tasks; a reservation that may wait holds no lock
// while it waits, and waits a bounded time. The two interrupt handlers only write their buffers
// and raise the service task's signals; the task does the forwarding.

#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/engine/CIspHWState.h"
#include "irisk/engine/CSignalSemaphore.h"
#include "irisk/engine/engine_ids.h"
#include "vrm/containers/CFifo.h"
#include "vrm/hw/CInterruptBuffer.h"
#include "vrm/io/CFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CPipe;
}

namespace irisk {

class CIspHwResourceService : public vrm::CFilter {
 public:
  static inline CIspHwResourceService* instance = nullptr;

  CIspHwResourceService(const char* name, vrm::CObject* parent, int priority);
  ~CIspHwResourceService() override;

  void Info() const override {}

 protected:
  vrm::CPooledResource lock_;
};

/// What a user gives when it registers: its tag, and, for a user that hears of completions, the
/// signal to raise and the buffer that receives its source-done records. A notification is raised
/// for a user that asked to be told when a failed reservation may succeed.
struct _sUserRegInfo {
  uint32_t tag;
  vrm::Semaphore notification;  // 0: none
  vrm::Semaphore signal;        // 0: none
  vrm::CInterruptBuffer* interruptBuffer;
};

class CIspHwResourceServiceWexa : public CIspHwResourceService {
 public:
  /// The name that the engine server gives the one service it makes.
  static constexpr const char* kName = "CIspHWWexa";
  static constexpr uint64_t kNoUser = ~uint64_t{0};
  static constexpr uint32_t kInterruptRecords = 100;
  /// How long a reservation that may wait waits for one release, in kernel ticks. Chosen: one
  /// second, far beyond any job, so that only a lost release or a stuck job reaches it.
  static constexpr int kReservationWaitTicks = 1000;

  CIspHwResourceServiceWexa(const char* name, vrm::CObject* parent, int priority, bool dualBank);
  ~CIspHwResourceServiceWexa() override;

  /// The user's index, 0 to 15, or kNoUser when 16 are registered.
  uint64_t RegisterOneUser(const _sUserRegInfo& registration);
  void UnRegisterOneUser(uint64_t user);

  /// Reserves, for all `count` sections, the lowest bank that is free in every one of them and
  /// writes it into `banks` per section, powering the gated domain on first where it is off. With
  /// `wait` it retries after each release, for at most kReservationWaitTicks each time; without,
  /// a failure leaves the user pending when `markPending` asks for it. False on failure.
  bool AcquireBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, uint64_t user,
                    bool wait, bool markPending);
  void ReleaseBanks(const uint8_t* sections, uint32_t count, const uint8_t* banks, uint64_t user);
  /// The same for the sections themselves, which run one job at a time; powers nothing on.
  bool AcquireSections(const uint8_t* sections, uint32_t count, uint64_t user, bool wait,
                       bool markPending);
  void ReleaseSections(const uint8_t* sections, uint32_t count, uint64_t user);

  /// Start a source, or route it, for a registered user, who becomes the source's owner.
  void SourceGo(uint64_t user, eDataSource source, eRegisterBank bank);
  void DataDestinationConfig(uint64_t user, eDataSource source, eDataDestination destination,
                             eRegisterBank bank);
  /// The gated domain's sections when it went off; null with `count` 0 when it stays on.
  const uint32_t* PowerOffOneDomain(uint32_t domain, uint32_t& count);

  /// The interrupt handlers of source-done interrupts 67 and 68. Interrupt context.
  static int SourceDoneISR2Fe(void* service, uint32_t status, eHemrikInterruptSource interrupt);
  static int SourceDoneISR2Be(void* service, uint32_t status, eHemrikInterruptSource interrupt);

  CIspHWStateWexa& State() { return state_; }
  /// kNoUser when no user owns the source.
  uint64_t SourceOwner(eDataSource source) const;

 protected:
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  struct _sUserEntry {
    uint8_t registered;
    uint8_t waiting;
    uint8_t pending;
    uint64_t index;
    uint32_t tag;
    CSignalSemaphore semaphore;
    vrm::Semaphore notification;
    vrm::Semaphore signal;
    vrm::CInterruptBuffer* interruptBuffer;
  };
  enum class eTable { kBanks, kSections };

  _sUserEntry* Registered(uint64_t user);
  bool Acquire(eTable table, const uint8_t* sections, uint32_t count, uint8_t* banks, uint64_t user,
               bool wait, bool markPending);
  void Release(eTable table, const uint8_t* sections, uint32_t count, const uint8_t* banks,
               uint64_t user);
  bool TryBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, uint64_t user);
  bool TrySections(const uint8_t* sections, uint32_t count, uint64_t user);
  /// Wakes every waiting task and notifies every pending user. Called under the service lock.
  void WakeAll();
  static void Record(vrm::CInterruptBuffer& buffer, vrm::Semaphore raised, uint32_t status,
                     eHemrikInterruptSource interrupt);
  void Drain(vrm::CInterruptBuffer& buffer, uint32_t firstSource, uint32_t bits);
  void Forward(uint64_t user, const vrm::sInterruptBufferNode& record, uint32_t bit);

  CIspHWStateWexa state_;
  vrm::CInterruptBuffer backEnd_;
  vrm::CInterruptBuffer frontEnd_;
  vrm::CPipe* pipe_ = nullptr;
  int backEndHandle_ = 0;
  int frontEndHandle_ = 0;
  vrm::Semaphore backEndSignal_ = 0;
  vrm::Semaphore frontEndSignal_ = 0;
  _sUserEntry users_[kResourceUserCount];
  vrm::CIndexPool userIndexes_{kResourceUserCount};
  uint64_t sourceOwner_[kDataSourceCount];
};

}  // namespace irisk
