#include "irisk/engine/CIspHWState.h"

#include <algorithm>

#include "irisk/bases/isp_utilities.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/log/report.h"

namespace irisk {

CIspHWState::CIspHWState(const char* name, vrm::CObject* parent, uint32_t banks, uint32_t sections)
    : vrm::CObject(name, parent),
      bankCount_(banks),
      sectionCount_(sections),
      sectionState_(sections),
      sectionPowerState_(sections),
      bankState_(uint64_t{sections} * banks) {
  vrm::os::ResourceInit(lock_);
  for (auto* table : {&sectionState_, &sectionPowerState_, &bankState_}) {
    for (sEntry& entry : *table) {
      entry = {0, kUserTagFree};
    }
  }
}

uint32_t CIspHWState::Checked(uint32_t section) const {
  VRM_ASSERT_TEXT(section < sectionCount_, "section beyond the hardware state");
  return section;
}

CIspHWState::sEntry& CIspHWState::Bank(uint32_t section, uint32_t bank) const {
  VRM_ASSERT_TEXT(bank < bankCount_, "bank beyond the hardware state");
  return bankState_[Checked(section) * bankCount_ + bank];
}

void CIspHWState::Info() const {
  vrm::CObject::Info();
  for (uint32_t s = 0; s < sectionCount_; ++s) {
    InfoPrint("sectionState[%d] = %d\n", s, sectionState_[s].state);
  }
  for (uint32_t s = 0; s < sectionCount_; ++s) {
    InfoPrint("sectionPowerState[%d] = %d\n", s, sectionPowerState_[s].state);
  }
  for (uint32_t s = 0; s < sectionCount_; ++s) {
    for (uint32_t b = 0; b < bankCount_; ++b) {
      InfoPrint("bankState[%d][%d] = %d\n", s, b, Bank(s, b).state);
    }
  }
}

void CIspHWStateWexa::Info() const { vrm::CObject::Info(); }

// Membership is tested against the domain's own list: section 43 belongs to it and section 38
// does not, so a face-detection job gets its domain powered like any other of the domain's.
bool CIspHWStateWexa::IsGated(uint32_t section) {
  return std::find(regmap::kGatedSections.begin(), regmap::kGatedSections.end(), section) !=
         regmap::kGatedSections.end();
}

void CIspHWStateWexa::DomainPowerSet(uint32_t state) {
  for (uint32_t section : regmap::kGatedSections) {
    Power(section).state = state;
  }
}

void CIspHWStateWexa::PowerOnSection(uint32_t section) {
  VRM_ASSERT_TEXT(section < regmap::kSectionCount, "section beyond the register space");
  if (!IsGated(section) || !DomainOff()) {
    return;
  }
  if (CPowerControlService::instance != nullptr) {
    CPowerControlService::instance->PowerControl(POWER_DOMAIN_WARP, true);
  }
  lastPowerOn_ = IspTimeCodeGet();
  DomainPowerSet(kPowered);
}

bool CIspHWStateWexa::DomainInUse() const {
  for (uint32_t section : regmap::kGatedSections) {
    if (Section(section).state != kFree) {
      return true;
    }
    for (uint32_t b = 0; b < bankCount_; ++b) {
      if (Bank(section, b).state != kFree) {
        return true;
      }
    }
  }
  return false;
}

const uint32_t* CIspHWStateWexa::PowerOffOneDomain(uint32_t domain, uint32_t& count) {
  if (domain != kGatedDomain) {
    return nullptr;
  }
  if (DomainOff() || DomainInUse()) {
    count = 0;
    return nullptr;
  }
  lastPowerOff_ = IspTimeCodeGet();
  if (CPowerControlService::instance != nullptr) {
    CPowerControlService::instance->PowerControl(POWER_DOMAIN_WARP, false);
  }
  DomainPowerSet(kPoweredOff);
  count = regmap::kGatedSectionCount;
  return regmap::kGatedSections.data();
}

}  // namespace irisk
