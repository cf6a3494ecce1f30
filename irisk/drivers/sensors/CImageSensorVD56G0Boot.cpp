// The B revisions' secure start-up: the boot of the sensor's own firmware from register lists,
// the upload of a boot sequence by the host, the exchange of public keys, the key-derivation
// input, attestation and secure streaming.
//
// The sensor's system state (0x00AC) goes from 3 or less (powered) to 4 after the preboot list,
// through the clock, certificate and patch sections (accepted bits in 0x00A8/0x00A9), an optional
// key exchange and the start command to 7 (booted, standing by), and between 7 and 8 (streaming)
// by the streaming command. 0xFF is a halt that only a power cycle leaves.
//
// The firmware holds no key material: it passes on the keys, the epoch and the key-derivation
// input that the host gave, and without a host key it sends none.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/CSecureBootUpload.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/drivers/sensors/vd56g0_upload.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace vd56g0;

constexpr uint64_t kTraceBoot = 359;
constexpr uint64_t kTraceBootDone = 360;
constexpr uint8_t kAllBits = 0xFF;
constexpr uint8_t kPrebootDoneBit = 0x04;
constexpr uint32_t kUpPolls = 20;
constexpr uint32_t kPrebootPolls = 30;
constexpr uint32_t kSectionPolls = 100;
constexpr uint32_t kStartPolls = 45;
constexpr uint16_t kClockAccepted = 0x0006;  // clock configured, and the bit beside it
constexpr uint16_t kCertAccepted = 0x7B7E;
constexpr uint32_t kDiagnosticHook = 0xADC;

}  // namespace

void CImageSensorVD56G0::BootFailureDiagnostics() {
  if (CPowerSupply* supply = CPowerSupply::instance) {
    supply->SpecialFn(kDiagnosticHook, 0, 0, 0);
  }
}

uint32_t CImageSensorVD56G0B0::Preboot() {
  UpdateTimeStamp("Preboot start");
  if (!WaitForState(kSystemState, kPrebootDoneBit, kPrebootDoneBit, kUpPolls)) {
    vrm::CLogger::Print("sensor not ready!\n");
    return 0;
  }
  uint8_t low = 0;
  uint8_t high = 0;
  Read(kPrebootLow, &low, 1);
  Read(kPrebootHigh, &high, 1);
  UpdateTimeStamp("Preboot end");
  return uint32_t{high} << 8 | low;
}

uint32_t CImageSensorVD56G0::QueryBootStatus(uint32_t) {
  uint8_t status[2] = {};
  if (Read(kBootStatus, status, sizeof status) != 0) {
    vrm::CLogger::Print("QueryBootStatus fail!\n");
    return 0;
  }
  uint8_t state = 0;
  GetSysModeStatus(&state);
  return uint32_t{status[0]} << 8 | status[1];
}

void CImageSensorVD56G0B0::BootSeqLoad() {
  prebootList = {vd56g0_lists::kPreboot, std::size(vd56g0_lists::kPreboot)};
  clockList = vd56g0_lists::kBootB0.clock;
  certList = vd56g0_lists::kBootB0.cert;
  patchList = vd56g0_lists::kBootB0.patch;
}

void CImageSensorVD56G0B2::BootSeqLoad() {
  const vd56g0_lists::sBuiltInBoot& boot =
      (chipStatus >> 8 & 0x7F) == 0x0A ? vd56g0_lists::kBootB2Alt : vd56g0_lists::kBootB2;
  prebootList = {vd56g0_lists::kPreboot, std::size(vd56g0_lists::kPreboot)};
  clockList = boot.clock;
  certList = boot.cert;
  patchList = boot.patch;
}

void CImageSensorVD56G0BA::BootSeqLoad() {
  if (clockList.count != 0) {
    return;
  }
  uint8_t high = 0;
  if (Read(kPrebootHigh, &high, 1) != 0) {
    vrm::CLogger::Print("%s BootSeqLoad fail!\n", Name());
    high = 0;
  }
  const vd56g0_lists::sBuiltInBoot& boot =
      high == 0x0A ? vd56g0_lists::kBootBAAlt : vd56g0_lists::kBootBA;
  prebootList = {vd56g0_lists::kPreboot, std::size(vd56g0_lists::kPreboot)};
  clockList = boot.clock;
  certList = boot.cert;
  patchList = boot.patch;
}

int CImageSensorVD56G0::BootSequence(uint32_t flags) {
  BoardTracePoint(kTraceBoot);
  if (IsDummyBusGet()) {
    return 1;
  }
  BootLockTake();
  if (chipStatus == 0) {
    const uint32_t preboot = Preboot();
    chipStatus = (uint32_t{chipVersion} << 20) + (preboot & 0xFFFFF);
    vrm::CLogger::Print("VD56G0 chip status: %08x %s\n", chipStatus,
                        (preboot & kProvisioned) != 0 ? "provisioned" : "non-provisioned");
  }
  ++bootCount;
  vrm::CLogger::Print("VD56G0 %s(%d)(0x%x) started 0x%x %llu\n", "BootSequence",
                      static_cast<int>(bootCount), chipStatus, flags,
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  UpdateTimeStamp("BootSequence Start");
  uint8_t state = 0;
  GetSysModeStatus(&state);
  if ((debugFlags & kDebugState) != 0) {
    vrm::CLogger::Print("VD56G0 state %02x\n", state);
  }
  if (state == kStateHalted) {
    return BootFinish(false, flags, "Sensor in Halt state! A power cycle is needed.\n", false);
  }
  if (state >= kStateStandby) {
    isBooted = 1;
    vrm::CLogger::Print("Fenvik already boot up.\n");
    return BootFinish(true, flags, nullptr, (flags & kBootPartial) != 0);
  }
  if (uploadedBootSeq == nullptr || uploadedCount == 0) {
    if (IsProvisioned()) {
      // A provisioned sensor boots only what the host uploaded.
      return BootFinish(false, flags, "no boot sequence uploaded for a provisioned sensor\n",
                        false);
    }
    BootSeqLoad();
  } else if (!IsProvisioned()) {
    VRM_WARNING("attempt to secure boot a non-provisioned sensor!!!\n");
  }
  UpdateTimeStamp("BootSequence 1");
  if (!WaitForState(kPrebootLow, kSensorUp, kSensorUp, kUpPolls)) {
    return BootFinish(false, flags, "system not up!\n", false);
  }
  if (state <= 3 && prebootList.count != 0) {
    isSensorKeyRead = 0;
    isSecureArmed = 0;
    SensorConfigUpdate(prebootList.list, prebootList.count);
    if (!WaitForState(kSystemState, kStatePrebootDone, kAllBits, kPrebootPolls)) {
      return BootFinish(false, flags, "VD56G0_Bx_DEV_0_clock_config time out\n", false);
    }
  }
  UpdateTimeStamp("BootSequence clk");
  if ((QueryBootStatus(1) & kClockAccepted) != kClockAccepted) {
    SensorConfigUpdate(clockList.list, clockList.count);
    if (!WaitForState(kBootStatus + 1, kClockConfigured, kClockConfigured, kSectionPolls)) {
      return BootFinish(false, flags, "VD56G0_Bx_DEV_0_patch_header time out\n", false);
    }
  }
  UpdateTimeStamp("BootSequence cert");
  if ((QueryBootStatus(2) & kCertAccepted) != kCertAccepted) {
    SensorConfigUpdate(certList.list, certList.count);
    constexpr uint8_t kCertBit = kCertificateTaken >> 8;
    if (!WaitForState(kBootStatus, kCertBit, kCertBit, kSectionPolls)) {
      return BootFinish(false, flags, "VD56G0_Bx_DEV_0_patch_header time out\n", false);
    }
  }
  UpdateTimeStamp("BootSequence patch");
  QueryBootStatus(3);
  SensorConfigUpdate(patchList.list, patchList.count);
  if ((flags & kBootSkipKeys) == 0) {
    isSecureArmed = 0;
    if (PublicKeyExchange(flags) != 0) {
      return BootFinish(false, flags, nullptr, false);
    }
  }
  if ((flags & kBootPartial) != 0) {
    return BootFinish(true, flags, nullptr, true);
  }
  if ((flags & kBootAfterKeys) != 0) {
    BootLockGive();
    return 1;
  }
  const char* failure = nullptr;
  const bool started = BootStart(&failure);
  return BootFinish(started, flags, failure, false);
}

bool CImageSensorVD56G0::BootStart(const char** failure) {
  SensorConfigUpdate(vd56g0_lists::kStart, std::size(vd56g0_lists::kStart));
  if (!WaitForState(kSystemState, kStateStandby, kAllBits, kStartPolls)) {
    *failure = "VD56G0_Bx_VT_patch time out\n";
    uint8_t state = 0;
    GetSysModeStatus(&state);
    if ((debugFlags & kDebugState) != 0) {
      vrm::CLogger::Print("VD56G0 state %02x\n", state);
    }
    vrm::CLogger::Print("sensorStatus %d\n", state);
    return false;
  }
  Read(kNvmRevision, &kcvStatus[0], 1);
  Read(kKeyCheck, &kcvStatus[1], 3);
  UpdateTimeStamp("BootSequence done");
  BoardTracePoint(kTraceBootDone);
  isBooted = 1;
  return true;
}

int CImageSensorVD56G0::BootFinish(bool ok, uint32_t flags, const char* failure, bool partial) {
  if (ok) {
    BootLockGive();
    vrm::CLogger::Print("VD56G0 %s boot up(%d). %x %d\n", partial ? "partially" : "successfully",
                        static_cast<int>(bootCount), flags, isBooted);
    return 1;
  }
  if (failure != nullptr) {
    VRM_ERROR("%s", failure);
  }
  BootLockGive();
  vrm::CLogger::Print("VD56G0 boot up(%d) failed. %x\n", static_cast<int>(bootCount), flags);
  BootFailureDiagnostics();
  if (!IsDummyBusGet()) {
    StatusRegistersDump((flags & kBootReadKey) != 0);
  }
  return 0;
}

int CImageSensorVD56G0::Boot() {
  isBooted = 0;
  return BootSequence(kBootPartial | kBootSkipKeys);
}

}  // namespace irisk
