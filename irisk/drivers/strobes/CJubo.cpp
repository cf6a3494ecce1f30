// Jubo's identity, status and temperature, and its debug commands.

#include "irisk/drivers/strobes/CJubo.h"

#include <algorithm>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace projector::jubo;

namespace {

// The chip's bus on the always-on side, as the link names it.
constexpr uint32_t kLinkBus = 0;
constexpr uint8_t kLinkSelector = 0;
constexpr int kConversionPolls = 20;
constexpr uint32_t kStatusFailed = 0xFFFFFFFF;

// Both bytes must match, so a half-correct answer counts as no identity.
bool IsIdentity(const uint8_t (&id)[2]) {
  return id[0] == kIdentityBytes[0] && id[1] == kIdentityBytes[1];
}

}  // namespace

// A missing motion link is the only case that gives null. A failed or wrong identity read still
// yields a driver, and its later accesses try the identity again through IdentityCheck.
CJubo* CJubo::IsAttached(CSMBusController*, const char* name, vrm::CObject* parent) {
  CMotionCaptureBase* link = CMotionCaptureBase::pInstance;
  if (link == nullptr) {
    vrm::CLogger::Print("JB not detected.\n");
    return nullptr;
  }
  uint8_t id[2] = {0xFF, 0xFF};
  if (link->SendI2CReadMsgToLUMO(kLinkBus, kLinkSelector, kBusAddress, kIdentity, 2, id) < 0) {
    // A failed read may have left the buffer partly written, so both bytes go back to the filler
    // before they are compared.
    id[0] = id[1] = 0xFF;
  }
  auto* jubo = new CJubo(name, parent, link, IsIdentity(id));
  if (jubo->Identified()) {
    jubo->GetTemperature(true);  // reads the trim and starts the first conversion
  }
  return jubo;
}

CJubo::CJubo(const char* name, vrm::CObject* parent, CMotionCaptureBase* link, bool identified)
    : CDeviceDriverPeripheral(name, parent, uint32_t{0}),
      link_(link),
      identified_(identified ? 1 : 0) {}

// The time code is taken as six ticks to the microsecond; the division drops the remainder.
uint64_t CJubo::NowUs() { return IspTimeCodeGet() / 6; }

int CJubo::Read(uint8_t reg, uint8_t length, uint8_t* buffer) {
  return link_ != nullptr ? link_->SendI2CReadMsgToLUMO(kLinkBus, kLinkSelector, kBusAddress, reg,
                                                        length, buffer)
                          : -1;
}

int CJubo::Write(uint8_t reg, uint8_t value) {
  return link_ != nullptr
             ? link_->SendI2CWriteMsgToLUMO(kLinkBus, kLinkSelector, kBusAddress, reg, 1, &value)
             : -1;
}

// Success is latched: once the identity has matched, later calls return at once without a bus
// access. Until then each call reads the identity again, so a chip that answers late is still
// picked up.
bool CJubo::IdentityCheck() {
  if (identified_ == 0) {
    uint8_t id[2] = {};
    if (Read(kIdentity, 2, id) >= 0 && IsIdentity(id)) {
      identified_ = 1;
    }
  }
  return identified_ != 0;
}

int CJubo::Converted(uint8_t value) const {
  // Steps of 2.58 degrees from 30 at the chip's own trim, truncated toward zero.
  const double t = ((value & 0x3F) - static_cast<int>(trim_)) * 2.58 + 30;
  return static_cast<int>(t);
}

int CJubo::GetTemperature(bool startOnly) {
  const uint64_t t0 = NowUs();
  int failed = 0;
  const auto fail = [&](int result) {
    VRM_ERROR("Cannot access jubo (%d). %d\n", result, static_cast<int>(NowUs() - t0));
    return kNoTemperature;
  };
  // 0xFF means the trim is not read yet. A stored trim is masked to at most 0x3F, so it can't be
  // mistaken for that, and a failed read leaves the mark for the next call to retry.
  if (trim_ == 0xFF) {
    if (!IdentityCheck()) {
      return fail(-1);
    }
    uint8_t trim = 0;
    if ((failed = Read(kTrim, 1, &trim)) < 0) {
      return fail(failed);
    }
    trim_ = trim & 0x3F;
  }
  uint8_t v = 0;
  if (startOnly) {
    if (!IdentityCheck()) {
      return fail(-1);
    }
    // The result and the start command share one register, so the old result is read before the
    // write that starts the next conversion.
    if ((failed = Read(kResult, 1, &v)) < 0) {
      return fail(failed);
    }
    if ((v & kBusy) != 0) {
      VRM_ERROR("JB temperature read BUSY. %02x (started @%llu - %d)\n", v,
                static_cast<unsigned long long>(lastStart_),
                static_cast<int>(NowUs() - lastStart_));
    }
    if (!IdentityCheck()) {
      return fail(-1);
    }
    if ((failed = Write(kResult, kStart)) < 0) {
      return fail(failed);
    }
    lastStart_ = NowUs();
    return Converted(v);
  }
  if (!IdentityCheck()) {
    return fail(-1);
  }
  if ((failed = Write(kResult, kStart)) < 0) {
    return fail(failed);
  }
  lastStart_ = NowUs();
  // Each poll waits before it reads, so the calling task is held for up to kConversionPolls delays
  // plus the link's own time.
  for (int poll = 0; poll < kConversionPolls; ++poll) {
    ISP_delay(0, 1);
    if (!IdentityCheck()) {
      return fail(-1);
    }
    if ((failed = Read(kResult, 1, &v)) < 0) {
      return fail(failed);
    }
    if ((v & kBusy) == 0) {
      return Converted(v);
    }
  }
  VRM_ERROR("JB temperature read timeout. %02x (started @%llu %llu - %d)\n", v,
            static_cast<unsigned long long>(t0), static_cast<unsigned long long>(lastStart_),
            static_cast<int>(NowUs() - lastStart_));
  return kNoTemperature;
}

// A status byte is at most 0xFF, so the failure value can't collide with a real one.
uint32_t CJubo::Status() {
  if (!IdentityCheck()) {
    return kStatusFailed;
  }
  uint8_t status = 0;
  return Read(kStatus, 1, &status) < 0 ? kStatusFailed : status;
}

uint64_t CJubo::SpecialFn(uint64_t command, uint64_t kind, uint64_t a, uint64_t) {
  switch (command) {
    case 1:
      if (kind == 5) {
        // Only `a` equal to 1 waits for a fresh conversion; other values take the start-only path.
        const int t = GetTemperature(a != 1);
        vrm::CLogger::Print("JUBO temp: %d C.\n", t);
        // Sign-extended, so kNoTemperature comes back as 0xFFFFFFFFFFFFFC19 and the caller must
        // read it as signed.
        return static_cast<uint64_t>(static_cast<int64_t>(t));
      }
      if (kind == 4) {
        const uint32_t status = Status();
        vrm::CLogger::Print("JUBO status: %02x\n", status);
        return status;
      }
      return 0;
    case 2: {
      uint8_t buffer[32] = {};
      if (IdentityCheck()) {
        // The length is capped to the buffer before it is narrowed: 256 becomes 32, where
        // narrowing first would make it 0.
        Read(static_cast<uint8_t>(kind), static_cast<uint8_t>(std::min<uint64_t>(a, 32)), buffer);
      }
      vrm::CLogger::Print("JUBO read: %02x %02x %02x %02x\n", buffer[0], buffer[1], buffer[2],
                          buffer[3]);
      return 0;
    }
    case 3:
      if (IdentityCheck()) {
        Write(static_cast<uint8_t>(kind), static_cast<uint8_t>(a));
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace irisk
