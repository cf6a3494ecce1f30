// The IMX414's secure start-up (upload, keys, boot), its link training, the AUX bridge, the status
// dump and the high-speed output level.

#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx414;

namespace {

constexpr uint64_t kTraceBootStart = 432;
constexpr uint64_t kTraceBootDone = 433;
constexpr uint32_t kNoKeyRead = 1u << 1;
constexpr int kBootPolls = 100;
constexpr int kBootPollTicks = 10;
constexpr uint32_t kUsPerEntry = 25;  // the wait after a list, per entry

// The secure start-up's clock list (also the ES2 identity read's). Ours.
constexpr sRegPair kClockList[] = {{0x0301, 0x05}, {0x0303, 0x02}, {0x0305, 0x04}, {0x0307, 0x96}};

// The second sample's link-training lists (10 and 2 entries). Ours.
constexpr sRegPair kLinkTrainingES2[] = {
    {0x0510, 0x01}, {0x0512, 0x01}, {0x0513, 0x01}, {0x0514, 0x02}, {0x0515, 0x01},
    {0x0516, 0x03}, {0x0517, 0x01}, {0x051C, 0x01}, {0x051D, 0x01}, {0x0101, 0x01}};
constexpr sRegPair kLinkTrainingStartES2[] = {{0x0500, 0x01}, {0x0501, 0x02}};

bool AllSet(uint64_t state, uint64_t bits) { return (state & bits) == bits; }

}  // namespace

sList CImageSensorIMX414::ClockList() { return ListOf(kClockList); }

void CImageSensorIMX414::LoadPatchPointers() {
  linkFirst_ = ListOf(kLinkTrainingES2);
  linkSecond_ = ListOf(kLinkTrainingStartES2);
}

int CImageSensorIMX414::SecureBootSeqSet(void* blob, uint32_t size) {
  return boot_.Upload(blob, size, ClockList());
}

int CImageSensorIMX414::PublicKeySet(uint8_t* key, uint32_t length, uint64_t, uint8_t*, uint32_t) {
  return boot_.KeySet(key, length);
}

int CImageSensorIMX414::PublicKeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                                     uint32_t auxLength) {
  return boot_.KeyGet(destination, length, aux, auxLength);
}

uint64_t CImageSensorIMX414::GetSensorState() { return SensorState(Sensor(), false); }

int CImageSensorIMX414::BootSequence(uint32_t flags) {
  const sBus sensor = Sensor();
  if (sensor.IsDummy()) {
    return 1;
  }
  boot_.Lock();
  const uint64_t start = NowUs();
  bool ok = true;
  bool run = false;
  if (boot_.Uploaded()) {
    if (boot_.provisioned && !boot_.hostKeyMerged) {
      // The sequence carries no host key: the key exchange cannot succeed without one.
      vrm::CLogger::Print("ERR: IMX414: no host key in the boot sequence! %016llx\n",
                          static_cast<unsigned long long>(GetSensorState()));
      ok = false;
    } else {
      run = true;
    }
  } else if (boot_.provisioned) {
    vrm::CLogger::Print("ERR: IMX414: no boot sequence available! %016llx\n",
                        static_cast<unsigned long long>(GetSensorState()));
    ok = false;
  } else {
    const uint64_t state = GetSensorState();
    if ((state & kAlreadyBooted) != 0) {
      vrm::CLogger::Print("IMX414 %s: sensor already boot up.  %016llx\n", "BootSequence",
                          static_cast<unsigned long long>(state));
    } else {
      vrm::CLogger::Print("IMX414 Reset %016llx\n", static_cast<unsigned long long>(state));
      Reset();
    }
  }
  if (run) {
    BoardTracePoint(kTraceBootStart);
    const uint64_t state = GetSensorState();
    const bool booted =
        boot_.provisioned ? AllSet(state, kBootedProvisioned) : AllSet(state, kBootedPlain);
    if (!booted) {
      LoadPatchPointers();
      const sList& clock = boot_.clock;
      if (clock.count != 0) {
        sendSensorConfig(clock.count, clock.pairs);
        ISP_delay(0, TicksOf(uint64_t{clock.count} * kUsPerEntry));
        vrm::os::TaskDelay(20);
      }
      for (const sList& s : boot_.section) {
        if (s.count != 0) {
          sendSensorConfig(s.count, s.pairs);
          ISP_delay(0, TicksOf(uint64_t{s.count} * kUsPerEntry));
        }
      }
      if (boot_.provisioned) {
        bool done = false;
        for (int i = 0; i < kBootPolls && !done; ++i) {
          vrm::os::TaskDelay(kBootPollTicks);
          done = AllSet(GetSensorState(), kBootedProvisioned);
        }
        if (!done) {
          vrm::CLogger::Print("ERR: IMX414 timeout! %016llx\n",
                              static_cast<unsigned long long>(GetSensorState()));
          ok = false;
        }
        if ((flags & kNoKeyRead) == 0) {
          const bool first = sensor.Read(kSensorKeyA, boot_.sensorKey, 64) == 0;
          const bool second = sensor.Read(kSensorKeyB, boot_.sensorKey + 64, 64) == 0;
          boot_.sensorKeyAvailable = first && second;
        }
      }
    }
    BoardTracePoint(kTraceBootDone);
  }
  boot_.Unlock();
  if (run) {
    vrm::CLogger::Print("IMX414 bootseq syscfg %016llx tm %llu\n",
                        static_cast<unsigned long long>(GetSensorState()),
                        static_cast<unsigned long long>(NowUs() - start));
  }
  streaming = 0;
  if (!ok) {
    StatusRegistersDump();
    return 0;
  }
  return 1;
}

int CImageSensorIMX414::FullLinkTraining() {
  const sBus sensor = Sensor();
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  const uint32_t lanes = c != nullptr ? c->lanes : 0;
  sensor.Write8(kLaneCount, static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80));
  uint8_t mode[4] = {};
  sensor.Read(kOperationMode, mode, sizeof mode);
  if (linkFirst_.count != 0) {
    sendSensorConfig(linkFirst_.count, linkFirst_.pairs);
  }
  SetHSOutputReg(hsOutputLevel_);
  vrm::os::TaskDelay(20);
  if (linkSecond_.count != 0) {
    sendSensorConfig(linkSecond_.count, linkSecond_.pairs);
  }
  vrm::os::TaskDelay(60);
  uint8_t state[4] = {};
  sensor.Read(kTrainingState, state, sizeof state);
  uint8_t ready = 0;
  sensor.Read(kAuxReady, &ready, 1);
  if (ready == 1) {
    uint8_t status[kDpcdLaneStatusBytes] = {};
    CLpdpAux aux(*this, kLpdpAuxBridge05E0);
    if (aux.LaneStatusWait(kLaneStatusPolls, kLaneZeroLocked, status)) {
      vrm::CLogger::Print("LPDP full link training done. %02x\n", status[0]);
      return 0;
    }
    vrm::CLogger::Print("ERR: LPDP full link training had failed: 0x%02x\n", status[0]);
  } else {
    sensor.Read(kOperationMode, mode, sizeof mode);
    vrm::CLogger::Print(
        "ERR: IMX414 LPDP FL No AuxReady():%d IMX414_OPERATION_MODE:  0x%02x%02x%02x%02x\n", ready,
        mode[0], mode[1], mode[2], mode[3]);
  }
  StatusRegistersDump();
  return 0;
}

int CImageSensorIMX414::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  return aux.Read(address, static_cast<uint8_t>(length), buffer);
}

int CImageSensorIMX414::SetHSOutputReg(uint32_t mV) {
  return static_cast<int>(HsOutputLevelWrite(*this, mV, kHsLevelA, 2, false));
}

int CImageSensorIMX414::SensorHsOutputLevelSet(uint16_t mV) {
  if (mV >= 200 && mV <= 450) {
    hsOutputLevel_ = mV;
  }
  return SetHSOutputReg(mV);
}

void CImageSensorIMX414::StatusRegistersDump() {
  const int level = DbgLevel();
  DbgLevelSet(255);
  GetSensorState();
  DbgLevelSet(level);
  StatusDump(Sensor());
}

}  // namespace irisk
