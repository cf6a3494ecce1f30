// Reservations of banks and sections, and their release.

#include "irisk/engine/CIspHwResourceService.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

bool CIspHwResourceServiceWexa::AcquireBanks(const uint8_t* sections, uint32_t count,
                                             uint8_t* banks, uint64_t user, bool wait,
                                             bool markPending) {
  return Acquire(eTable::kBanks, sections, count, banks, user, wait, markPending);
}

bool CIspHwResourceServiceWexa::AcquireSections(const uint8_t* sections, uint32_t count,
                                                uint64_t user, bool wait, bool markPending) {
  return Acquire(eTable::kSections, sections, count, nullptr, user, wait, markPending);
}

// A waiter holds no lock. Each release raises the semaphore of every waiting user, which then
// tries again; a release that comes between the unlock and the wait leaves the semaphore raised,
// so it is not lost.
bool CIspHwResourceServiceWexa::Acquire(eTable table, const uint8_t* sections, uint32_t count,
                                        uint8_t* banks, uint64_t user, bool wait,
                                        bool markPending) {
  VRM_ASSERT_TEXT(count <= regmap::kSectionCount, "more than 58 sections");
  for (bool first = true;; first = false) {
    _sUserEntry* entry = nullptr;
    {
      vrm::CScopedLock hold(lock_);
      entry = Registered(user);
      if (entry == nullptr || (first && entry->waiting != 0)) {
        return false;
      }
      bool acquired = count == 0;
      if (!acquired) {
        vrm::CScopedLock state(state_.Lock());
        acquired = table == eTable::kBanks ? TryBanks(sections, count, banks, user)
                                           : TrySections(sections, count, user);
      }
      if (acquired) {
        entry->waiting = 0;
        return true;
      }
      if (!wait) {
        if (markPending) {
          entry->pending = 1;
        }
        return false;
      }
      entry->waiting = 1;
    }
    if (!entry->semaphore.Wait(kReservationWaitTicks)) {
      vrm::CScopedLock hold(lock_);
      if (entry->waiting == 0) {
        // A release came as the wait ran out: take its signal and try once more.
        entry->semaphore.Clear();
        continue;
      }
      entry->waiting = 0;
      VRM_ERROR("user %llu waited %d ticks for a reservation of %u sections in vain\n",
                static_cast<unsigned long long>(user), kReservationWaitTicks, count);
      return false;
    }
  }
}

bool CIspHwResourceServiceWexa::TryBanks(const uint8_t* sections, uint32_t count, uint8_t* banks,
                                         uint64_t user) {
  for (uint32_t b = 0; b < state_.BankCount(); ++b) {
    bool free = true;
    for (uint32_t k = 0; k < count && free; ++k) {
      free = state_.Bank(sections[k], b).state == CIspHWState::kFree;
    }
    if (!free) {
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
      banks[k] = static_cast<uint8_t>(b);
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (state_.Power(sections[k]).state != CIspHWState::kPowered) {
        state_.PowerOnSection(sections[k]);
      }
      state_.Bank(sections[k], b) = {CIspHWState::kReserved, static_cast<uint32_t>(user)};
    }
    return true;
  }
  return false;
}

bool CIspHwResourceServiceWexa::TrySections(const uint8_t* sections, uint32_t count,
                                            uint64_t user) {
  for (uint32_t k = 0; k < count; ++k) {
    if (state_.Section(sections[k]).state != CIspHWState::kFree) {
      return false;
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    state_.Section(sections[k]) = {CIspHWState::kReserved, static_cast<uint32_t>(user)};
  }
  return true;
}

void CIspHwResourceServiceWexa::ReleaseBanks(const uint8_t* sections, uint32_t count,
                                             const uint8_t* banks, uint64_t user) {
  Release(eTable::kBanks, sections, count, banks, user);
}

void CIspHwResourceServiceWexa::ReleaseSections(const uint8_t* sections, uint32_t count,
                                                uint64_t user) {
  Release(eTable::kSections, sections, count, nullptr, user);
}

void CIspHwResourceServiceWexa::Release(eTable table, const uint8_t* sections, uint32_t count,
                                        const uint8_t* banks, uint64_t user) {
  VRM_ASSERT_TEXT(count <= regmap::kSectionCount, "more than 58 sections");
  vrm::CScopedLock hold(lock_);
  if (Registered(user) == nullptr) {
    return;
  }
  {
    vrm::CScopedLock state(state_.Lock());
    for (uint32_t k = 0; k < count; ++k) {
      CIspHWState::sEntry& entry = table == eTable::kBanks ? state_.Bank(sections[k], banks[k])
                                                           : state_.Section(sections[k]);
      entry = {CIspHWState::kFree, kUserTagFree};
    }
  }
  WakeAll();
}

void CIspHwResourceServiceWexa::WakeAll() {
  for (_sUserEntry& entry : users_) {
    if (entry.registered == 0) {
      continue;
    }
    if (entry.waiting != 0) {
      entry.semaphore.Signal();
      entry.waiting = 0;
    }
    if (entry.notification != 0 && entry.pending != 0) {
      vrm::os::SemaphoreSignal(entry.notification);
      entry.pending = 0;
    }
  }
}

}  // namespace irisk
