// What the hardware resource service arbitrates: for each section of the ISP whether a job runs in
// it and for whom, whether it is powered, and which of its register banks are reserved and by
// whom. The generation-12 state also switches the gated section domain, whose 23 sections share
// one power domain of the power-control service.
//
// The tables are guarded by the state's lock, which the service takes inside its own. Not for
// interrupt handlers.

#pragma once

#include <array>
#include <cstdint>

#include "irisk/engine/engine_ids.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CIspHWState : public vrm::CObject {
 public:
  /// State 0 free (or powered), 1 reserved (or powered off); the owner is a user index while
  /// reserved and kUserTagFree otherwise.
  struct sEntry {
    uint32_t state;
    uint32_t owner;
  };
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kReserved = 1;
  static constexpr uint32_t kPowered = 0;
  static constexpr uint32_t kPoweredOff = 1;

  CIspHWState(const char* name, vrm::CObject* parent, uint32_t banks, uint32_t sections);

  /// Powers the section's domain on when it is off. Called with the state's lock held.
  virtual void PowerOnSection(uint32_t /*section*/) {}
  /// Powers a whole domain off when none of its sections is in use, and lists its sections; null
  /// with `count` 0 when it stays on.
  virtual const uint32_t* PowerOffOneDomain(uint32_t /*domain*/, uint32_t& count) {
    count = 0;
    return nullptr;
  }
  void Info() const override;

  uint32_t BankCount() const { return bankCount_; }
  uint32_t SectionCount() const { return sectionCount_; }
  /// A section or bank beyond the tables stops the firmware.
  sEntry& Section(uint32_t section) const { return sectionState_[Checked(section)]; }
  sEntry& Power(uint32_t section) const { return sectionPowerState_[Checked(section)]; }
  sEntry& Bank(uint32_t section, uint32_t bank) const;
  vrm::Resource Lock() const { return lock_; }

 protected:
  uint32_t Checked(uint32_t section) const;

  uint32_t bankCount_;
  uint32_t sectionCount_;
  vrm::CHeapArray<sEntry> sectionState_;
  vrm::CHeapArray<sEntry> sectionPowerState_;
  vrm::CHeapArray<sEntry> bankState_;
  vrm::CPooledResource lock_;
};

/// Domain 1 is the gated section domain, power domain 7 of the power-control service; the state
/// of its first section stands for the domain's.
class CIspHWStateWexa : public CIspHWState {
 public:
  static constexpr uint32_t kGatedDomain = 1;

  using CIspHWState::CIspHWState;

  void PowerOnSection(uint32_t section) override;
  const uint32_t* PowerOffOneDomain(uint32_t domain, uint32_t& count) override;
  void Info() const override;

  static bool IsGated(uint32_t section);
  bool DomainOff() const { return Power(regmap::kGatedSections[0]).state != kPowered; }
  uint64_t LastPowerOn() const { return lastPowerOn_; }
  uint64_t LastPowerOff() const { return lastPowerOff_; }

 private:
  bool DomainInUse() const;
  void DomainPowerSet(uint32_t state);

  uint64_t lastPowerOn_ = 0;
  uint64_t lastPowerOff_ = 0;
};

}  // namespace irisk
