// The IMX514's secure start-up (upload, keys, boot from the upload or the built-in patch), its
// full and fast link training, the AUX bridge, the status dump and the high-speed output level;
// and its calibration memory: the header's map, module information, defects and lens shading.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/registers.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/sensors/CImageSensorIMX514.h"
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

/// The wait after a list of `count` entries: (count x 10,000 + 500,000) ns, in whole ticks.
int ListWait(uint32_t count) { return TicksOf((uint64_t{count} * 10000 + 500000) / 1000); }

// The secure start-up's clock lists, for a 24 MHz input clock and for any other. Ours.
constexpr sRegPair kClock24[] = {{0x0301, 0x05}, {0x0303, 0x02}, {0x0305, 0x03}, {0x0307, 0x55}};
constexpr sRegPair kClock12[] = {{0x0301, 0x05}, {0x0303, 0x02}, {0x0305, 0x01}, {0x0307, 0x55}};

// The link lists of the full training (A: equalisation and lane set-up, B: start, C: the
// training itself) and of the fast training, with and without the AUX channel. Ours.
constexpr sRegPair kLinkA[] = {
    {0x0510, 0x01}, {0x0512, 0x01}, {0x0513, 0x01}, {0x0514, 0x02}, {0x0515, 0x01}, {0x0516, 0x03},
    {0x0517, 0x01}, {0x051C, 0x01}, {0x051D, 0x01}, {0x051E, 0x00}, {0x051F, 0x00}, {0x0520, 0x02},
    {0x0521, 0x02}, {0x0522, 0x00}, {0x0523, 0x00}, {0x0530, 0x01}, {0x0531, 0x00}, {0x0532, 0x01},
    {0x0533, 0x00}, {0x0534, 0x03}, {0x0535, 0x03}, {0x0536, 0x00}, {0x0537, 0x00}, {0x0538, 0x01},
    {0x0539, 0x01}, {0x053A, 0x00}, {0x0101, 0x01}};
constexpr sRegPair kLinkB[] = {{0x0500, 0x01}, {0x0501, 0x01}};
constexpr sRegPair kLinkC[] = {{0x0502, 0x01}, {0x0503, 0x01}};
constexpr sRegPair kFastAux[] = {{0x0540, 0x01}, {0x0541, 0x01}, {0x0542, 0x00}, {0x0543, 0x14},
                                 {0x0544, 0x83}, {0x0545, 0x00}, {0x0546, 0x01}, {0x0547, 0x01}};
constexpr sRegPair kFastAuxLess[] = {
    {0x0540, 0x01}, {0x0541, 0x00}, {0x0542, 0x01}, {0x0543, 0x14}, {0x0544, 0x83}, {0x0545, 0x00},
    {0x0546, 0x01}, {0x0547, 0x01}, {0x0548, 0x21}, {0x0549, 0x03}, {0x054A, 0x03}, {0x054B, 0x03},
    {0x054C, 0x22}, {0x054D, 0x03}, {0x054E, 0x03}, {0x054F, 0x03}, {0x0550, 0x01}};

// The development boot patches of parts that are not provisioned: by project (before project 3,
// and from it) and by fuse class. Ours: the patch loader's registers and a start.
constexpr sRegPair kPatch0928TN[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x1180, 0x09}, {0x1181, 0x28}, {0x1182, 0x01}};
constexpr sRegPair kPatch0928TY[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x1180, 0x09}, {0x1181, 0x28}, {0x1182, 0x02}};
constexpr sRegPair kPatch1210TN[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x1180, 0x12}, {0x1181, 0x10}, {0x1182, 0x01}};
constexpr sRegPair kPatch1210TY[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x1180, 0x12}, {0x1181, 0x10}, {0x1182, 0x02}};

bool AllSet(uint64_t state, uint64_t bits) { return (state & bits) == bits; }

// Where the module's fields lie, relative to the header's pointers.
constexpr uint32_t kHeader = 0x300;
constexpr uint32_t kDefectCounts = 0xF00;
constexpr uint32_t kColourFilter = 0x13C9;
constexpr uint32_t kBaseFields = 61;   // the base's fields reach base + 60
constexpr uint32_t kBlockFields = 10;  // a calibration block: two bytes on, eight bytes
constexpr uint32_t kLscFields = 4 + kLscBytes;

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The secure start-up.

void CImageSensorIMX514::LoadPatchPointers() {
  linkA_ = ListOf(kLinkA);
  linkB_ = ListOf(kLinkB);
  linkC_ = ListOf(kLinkC);
  fastLink_ = auxPresent_ ? ListOf(kFastAux) : ListOf(kFastAuxLess);
  const connectivity* wiring = Wiring();
  boot_.clock =
      wiring != nullptr && wiring->inputClockSelect == 2 ? ListOf(kClock24) : ListOf(kClock12);
  const bool later = projectVersion_ >= 3;
  const char* text = later ? (tn_ ? "IMX514: %s load IMX514_ES1_dev_fwp_1210_tn\n"
                                  : "IMX514: %s load IMX514_ES1_dev_fwp_1210_ty\n")
                           : (tn_ ? "IMX514: %s load IMX514_ES1_dev_fwp_0928_tn\n"
                                  : "IMX514: %s load IMX514_ES1_dev_fwp_0928_ty\n");
  patch_ = later ? (tn_ ? ListOf(kPatch1210TN) : ListOf(kPatch1210TY))
                 : (tn_ ? ListOf(kPatch0928TN) : ListOf(kPatch0928TY));
  vrm::CLogger::Print(text, "LoadPatchPointers");
  if (!boot_.Uploaded()) {
    boot_.section[0] = patch_;
    boot_.section[1] = {};
    boot_.section[2] = {};
  }
}

int CImageSensorIMX514::SecureBootSeqSet(void* blob, uint32_t size) {
  return boot_.Upload(blob, size, boot_.clock);
}

int CImageSensorIMX514::PublicKeySet(uint8_t* key, uint32_t length, uint64_t, uint8_t*, uint32_t) {
  return boot_.KeySet(key, length);
}

int CImageSensorIMX514::PublicKeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                                     uint32_t auxLength) {
  return boot_.KeyGet(destination, length, aux, auxLength);
}

int CImageSensorIMX514::BootSequence(uint32_t flags) {
  const uint64_t start = NowUs();
  vrm::CLogger::Print("IMX514 boot @%llu, flags 0x%x\n", static_cast<unsigned long long>(start),
                      static_cast<unsigned>(flags));
  const sBus sensor = Sensor();
  if (sensor.IsDummy()) {
    return 1;
  }
  boot_.Lock();
  bool ok = true;
  bool run = false;
  if (boot_.Uploaded() && boot_.provisioned && !boot_.hostKeyMerged) {
    // The sequence carries no host key: the key exchange cannot succeed without one.
    vrm::CLogger::Print("ERR: IMX514: no host key in the boot sequence! %016llx\n",
                        static_cast<unsigned long long>(SensorState(sensor, true)));
    ok = false;
  } else if (boot_.Uploaded() || !boot_.provisioned) {
    run = true;
  } else {
    vrm::CLogger::Print("ERR: IMX514: no boot sequence available! %016llx\n",
                        static_cast<unsigned long long>(SensorState(sensor, true)));
    ok = false;
  }
  if (run) {
    BoardTracePoint(kTraceBootStart);
    const uint64_t state = SensorState(sensor, true);
    const bool booted =
        boot_.provisioned ? AllSet(state, kBootedProvisioned) : AllSet(state, kBootedPlain);
    if (!booted) {
      if (boot_.clock.count != 0) {
        SendList(boot_.clock);
        vrm::os::TaskDelay(ListWait(boot_.clock.count));
        vrm::os::TaskDelay(2);
      }
      for (const sList& s : boot_.section) {
        if (s.count != 0) {
          SendList(s);
          vrm::os::TaskDelay(ListWait(s.count));
        }
      }
      if (boot_.provisioned) {
        bool done = false;
        for (int i = 0; i < kBootPolls && !done; ++i) {
          vrm::os::TaskDelay(kBootPollTicks);
          done = AllSet(SensorState(sensor, true), kBootedProvisioned);
        }
        if (!done) {
          vrm::CLogger::Print("ERR: IMX514 timeout! %016llx\n",
                              static_cast<unsigned long long>(SensorState(sensor, true)));
          ok = false;
        }
        if ((flags & kNoKeyRead) == 0) {
          const bool first = sensor.Read(kSensorKeyA, boot_.sensorKey, 64) == 0;
          const bool second = sensor.Read(kSensorKeyB, boot_.sensorKey + 64, 64) == 0;
          boot_.sensorKeyAvailable = first && second;
        }
      } else {
        vrm::os::TaskDelay(20);
      }
    }
    BoardTracePoint(kTraceBootDone);
  }
  boot_.Unlock();
  if (run) {
    vrm::CLogger::Print("IMX514 bootseq syscfg %016llx %llu ~ %llu\n",
                        static_cast<unsigned long long>(SensorState(sensor, true)),
                        static_cast<unsigned long long>(start),
                        static_cast<unsigned long long>(NowUs() - start));
  }
  streaming = 0;
  if (!ok) {
    StatusRegistersDump();
    return 0;
  }
  return 1;
}

void CImageSensorIMX514::StatusRegistersDump() {
  const sBus sensor = Sensor();
  uint8_t a[12] = {};
  uint8_t b[8] = {};
  sensor.Read(kStateA, a, sizeof a);
  sensor.Read(kStateB, b, sizeof b);
  StatusDump(sensor);
}

// The link.

int CImageSensorIMX514::FullLinkTraining() {
  const sBus sensor = Sensor();
  const connectivity* wiring = Wiring();
  if (wiring != nullptr && wiring->polaritySwapMask != 0) {
    vrm::CLogger::Print("IMX514 %s: Lane Polarity swapped %x\n", "FullLinkTraining",
                        wiring->polaritySwapMask);
    sensor.Write8(kLanePolarity, static_cast<uint8_t>(wiring->polaritySwapMask));
  }
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  const uint32_t lanes = c != nullptr ? c->lanes : 0;
  sensor.Write8(kLaneCount, static_cast<uint8_t>(lanes < 4 ? 0x81 + lanes : 0x80));
  uint8_t mode[4] = {};
  sensor.Read(kOperationMode, mode, sizeof mode);
  SendList(linkA_);
  SendList(linkB_);
  SetHSOutputReg(hsOutputLevel_);
  vrm::os::TaskDelay(20);
  SendList(linkC_);
  vrm::os::TaskDelay(60);
  uint8_t state[4] = {};
  sensor.Read(kTrainingState, state, sizeof state);
  uint8_t ready = 0;
  sensor.Read(kAuxReady, &ready, 1);
  if (ready == 1) {
    uint8_t status[kDpcdLaneStatusBytes] = {};
    CLpdpAux aux(*this, kLpdpAuxBridge05E0);
    if (aux.LaneStatusWait(kLaneStatusPolls, kLanesZeroOneLocked, status)) {
      vrm::CLogger::Print("LPDP full link training done. %02x\n", status[0]);
      if (projectVersion_ != 0) {
        sensor.Write8(kLinkLowPower, 2);
      }
      return 0;
    }
    vrm::CLogger::Print("ERR: LPDP full link training had failed: 0x%02x\n", status[0]);
  } else {
    sensor.Read(kOperationMode, mode, sizeof mode);
    vrm::CLogger::Print(
        "ERR: IMX514 LPDP FL No AuxReady():%d IMX514_OPERATION_MODE:  0x%02x%02x%02x%02x\n", ready,
        mode[0], mode[1], mode[2], mode[3]);
  }
  StatusRegistersDump();
  if (projectVersion_ != 0) {
    sensor.Write8(kLinkLowPower, 2);
  }
  return 0;
}

int CImageSensorIMX514::FastLinkTraining() {
  constexpr uint32_t kRate = 0x14;
  constexpr base::Register32 kLinkRateSet{0x400};
  constexpr base::Register32 kLaneCountSet{0x404};
  constexpr base::Register32 kLaneAlign{0x810};
  const sBus sensor = Sensor();
  const connectivity* wiring = Wiring();
  uint32_t lanes = 0;
  uint32_t channel = 0;
  uint32_t polarity = 0;
  if (wiring != nullptr) {
    for (int32_t lane : wiring->lanes) {
      lanes += lane != -1 ? 1 : 0;
    }
    channel = wiring->lpdpLink >= 0 ? static_cast<uint32_t>(wiring->lpdpLink) : 0;
    polarity = wiring->polaritySwapMask;
  }
  CLPDPWexa* receiver = CSystemConfigurator::instance != nullptr
                            ? CSystemConfigurator::instance->LPDPInstanceGet()
                            : nullptr;
  vrm::os::TaskDelay(7);
  sensor.Write8(kLaneCount, static_cast<uint8_t>(lanes | 0x80));
  if (polarity != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FastLinkTraining", polarity, __LINE__);
    sensor.Write8(kLanePolarity, static_cast<uint8_t>(polarity));
  }
  const base::RegisterBlock link(lpdp::kControllerConfiguration +
                                 channel * lpdp::kControllerStride);
  link.Write(kLinkRateSet, kRate);
  link.Write(kLaneCountSet, lanes | 0x80);
  SendList(linkA_);
  SendList(fastLink_);
  uint8_t dpcd[4] = {};
  if (auxPresent_) {
    vrm::CLogger::Print("WRN: Using aux during fast link training.\n");
    sensor.Write8(kLinkStart, 1);
    sensor.Trigger(false, kI2CUpdateNone);
    vrm::os::TaskDelay(2);
    const uint8_t rate[2] = {kRate, 0x83};
    LPDPAuxWrite(0x100, sizeof rate, rate);
  } else {
    vrm::CLogger::Print("***** IMX514: Using AUX-LESS LPDP configuration *****\n");
  }
  // Each lane pair's state as the receiver sees it; a receiver that is not there never reports
  // a trained lane.
  auto ask = [&](bool (CLPDPWexa::*done)(uint32_t&, uint8_t, uint8_t), int tries,
                 const char* failure) {
    uint32_t status = 0;
    for (int i = 0; i < tries; ++i) {
      if (receiver != nullptr &&
          (receiver->*done)(status, static_cast<uint8_t>(channel), static_cast<uint8_t>(lanes))) {
        return;
      }
      vrm::os::TaskDelay(1);
    }
    vrm::CLogger::Print(failure, "FastLinkTraining", status, __LINE__);
  };
  uint8_t step = 0;
  vrm::os::TaskDelay(1);
  sensor.Write8(kTrainingStep, 3);
  sensor.Read(kTrainingStep, &step, 1);
  ask(&CLPDPWexa::LANE0_1_CR_DONE, 6, "ERR: %s: FAIL LANE0_1_STATUS: 0x%x,  Line: %d\n");
  if (lanes > 2) {
    ask(&CLPDPWexa::LANE2_3_CR_DONE, 3, "ERR: %s: FAIL LANE2_3_STATUS: 0x%x,  Line: %d\n");
  }
  if (auxPresent_) {
    const uint8_t pattern1[4] = {0x21, 3, 3, 3};
    LPDPAuxWrite(0x102, sizeof pattern1, pattern1);
    vrm::os::TaskDelay(2);
    LPDPAuxRead(0x202, 4, dpcd);
  }
  sensor.Write8(kTrainingStep, 2);
  sensor.Read(kTrainingStep, &step, 1);
  ask(&CLPDPWexa::LANE0_1_LT_DONE, 3, "ERR: %s: FAIL LANE0_1_STATUS: 0x%x,  Line: %d\n");
  if (lanes > 2) {
    ask(&CLPDPWexa::LANE2_3_LT_DONE, 3, "ERR: %s: FAIL LANE2_3_STATUS: 0x%x,  Line: %d\n");
  }
  if (auxPresent_) {
    vrm::os::TaskDelay(2);
    const uint8_t pattern2[4] = {0x22, 3, 3, 3};
    LPDPAuxWrite(0x102, sizeof pattern2, pattern2);
    sensor.Trigger(false, kI2CUpdateNone);
    vrm::os::TaskDelay(2);
    LPDPAuxRead(0x202, 3, dpcd);
  }
  uint32_t align = link.Read(kLaneAlign);
  for (int i = 1; i < 6 && align != 0 && (align & 1) == 0; ++i) {
    vrm::os::TaskDelay(1);
    align = link.Read(kLaneAlign);
  }
  if (align != 0 && (align & 1) == 0) {
    vrm::CLogger::Print("ERR: %s: FAIL LANE_ALIGN_STATUS_UPDATED: 0x%x,  Line: %d\n",
                        "FastLinkTraining", align, __LINE__);
  }
  if (auxPresent_) {
    vrm::os::TaskDelay(1);
    const uint8_t off[4] = {0, 3, 3, 3};
    LPDPAuxWrite(0x102, sizeof off, off);
    vrm::os::TaskDelay(1);
    LPDPAuxRead(0x202, 3, dpcd);
    vrm::os::TaskDelay(1);
  }
  sensor.Write8(kTrainingStep, 0);
  sensor.Read(kTrainingStep, &step, 1);
  uint8_t phase = 0;
  sensor.Read(kTrainingPhase, &phase, 1);
  if (phase != 0) {
    vrm::CLogger::Print("ERR: IMX514 LPDP Man fast link training has failed: 0x%02x\n", phase);
    return 1;
  }
  uint8_t trained = 0;
  sensor.Read(kTrainingState, &trained, 1);
  if (trained == 'L') {
    vrm::CLogger::Print("L: %d: Link Training State\n", __LINE__);
  } else if (trained == 'D') {
    vrm::CLogger::Print("L: %d: Manual DPCD RW State\n", __LINE__);
  } else if (trained != 'M') {
    vrm::CLogger::Print("ERR: IMX514 LPDP fast link training has failed: 0x%02x\n", trained);
    return 1;
  }
  vrm::CLogger::Print("IMX514 Man Fast Link Training Passed: 0x%x\n", trained);
  for (int i = 0; i < 2; ++i) {
    sensor.Read(kTrainingStatus, &step, 1);
    sensor.Read(kTrainingStep, &step, 1);
  }
  if (projectVersion_ < 2) {
    sensor.Write8(kLinkLowPower, 2);
  }
  return 0;
}

int CImageSensorIMX514::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  return aux.Read(address, static_cast<uint8_t>(length), buffer);
}

int CImageSensorIMX514::LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* buffer) {
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  if (aux.Write(address, static_cast<uint8_t>(length), buffer) == 0) {
    return 0;
  }
  const uint8_t* status = aux.LastStatus();
  if (aux.LastReady() != 0 || status[0] != 0) {
    vrm::CLogger::Print(
        "CImageSensorIMX514::LPDPAuxWrite:L: %d: AUX buf read at dpcd address 0x%05x failed: "
        "val: 0x%x, status (0x05F0-2) 0x%02x, 0x%02x, 0x%02x.\n",
        __LINE__, static_cast<unsigned>(address), aux.LastReady(), status[0], status[1], status[2]);
    StatusRegistersDump();
  }
  return -1;
}

int CImageSensorIMX514::SetHSOutputReg(uint32_t mV) {
  return static_cast<int>(HsOutputLevelWrite(*this, mV, kHsLevelA, 2, false));
}

int CImageSensorIMX514::SensorHsOutputLevelSet(uint16_t mV) {
  if (mV >= kHsOutputMinMillivolts && mV <= kHsOutputMaxMillivolts) {
    hsOutputLevel_ = mV;
  }
  return SetHSOutputReg(mV);
}

// The calibration memory.

bool CImageSensorIMX514::NVMDataAccessible(uint16_t address, CSMBusController* bus) {
  return NvmAccessible({bus, address});
}

void CImageSensorIMX514::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
  if (IsExternalNVMDataLoaded(offset, size) || nvmLoaded_ || streaming != 0) {
    return;
  }
  const uint32_t bootArg = BootArgument0();
  HWReset();
  BootSequence(0);
  constexpr sNvmOpen kOpen = {.ecc = kNvmEcc514,
                              .settleTicks = 200,
                              .polls = 100,
                              .pauseTicks = 2,
                              .model = "514",
                              .missText = "IMX514 Error NVM Read: StatByte: 0x%x, i=%d\n",
                              .eccOffText = "ECC_OFF camFWArg2 (514): 0x%x\n",
                              .printHeader = false};
  nvmLoaded_ = NvmLoad(Sensor(), kOpen, Nvm(), offset, size, bootArg);
}

void CImageSensorIMX514::NVMSetMap() {
  const uint8_t* h = Nvm() + kHeader;
  if (h[2] != 0) {
    vrm::CLogger::Print(
        "IMX514 NVM0: ecc 0x%02x, type 0x%02x, rev 0x%02x, crc 0x%02x, global 0x%02x\n", h[0], h[1],
        h[2], h[3], Little16(h + 4));
    return;
  }
  const sNvmMap map = {.base = Little16(h + 6),
                       .block = Little16(h + 8),
                       .selector = Little16(h + 10),
                       .lsc = Little16(h + 12),
                       .valid = true};
  // The pointers come from the memory, which the host may have supplied: every field they
  // locate must lie inside it.
  if (map.base + kBaseFields > kNvmBytes || map.block + kBlockFields > kNvmBytes ||
      map.selector + kBlockFields > kNvmBytes || map.lsc + kLscFields > kNvmBytes) {
    vrm::CLogger::Print("ERR: IMX514 NVM map outside the memory: %x %x %x %x\n", map.base,
                        map.block, map.selector, map.lsc);
    return;
  }
  map_ = map;
}

int CImageSensorIMX514::ModuleInfoGet() {
  NVMDataGet(0, nullptr, nvmSize, false);
  NVMSetMap();
  const uint8_t* nvm = Nvm();
  sCImageSensorModuleInfo& info = *moduleInfo;
  if (map_.valid) {
    const uint8_t* base = nvm + map_.base;
    projectVersion_ = base[4];
    info.integrator = base[5] >> 3;
    info.lensPresent = 1;
    info.lensId = base[25] >> 5;
    info.irFilterPresent = 1;
    info.irFilterId = base[21] >> 5;
    info.ledPresent = 1;
    info.ledId = 1;
    info.actuatorPresent = 0;
    info.focusPresent = 0;
    info.moduleId = static_cast<uint32_t>(base[6] << 8 | base[7]);
    const uint8_t* block =
        (nvm[map_.selector] & 0x0F) != 0 ? nvm + map_.selector + 2 : nvm + map_.block + 2;
    for (int i = 0; i < 4; ++i) {
      info.absColour[i] =
          static_cast<uint16_t>(((block[2 * i] & 0x0F) << 8 | block[2 * i + 1]) * 8);
    }
    info.rawSerial[0] = base[5];
    std::memcpy(info.rawSerial + 1, base + 8, 7);
    uint8_t id[11];
    std::memcpy(id, base + 8, sizeof id);
    Base34SNString(id, serial_, sizeof serial_);
    std::memcpy(info.serial, serial_, sizeof info.serial);
    info.year = serial_[3] & 0xF;
    info.month = static_cast<uint16_t>((serial_[4] & 0xF) * 10 + (serial_[5] & 0xF));
    info.day = serial_[6] & 0xF;
  }
  LoadDefectTable();
  const connectivity* wiring = Wiring();
  if (wiring != nullptr) {
    hsOutputLevel_ = wiring->hsOutputLevel;
  }
  const uint32_t filter = nvm[kColourFilter] >> 3 & 7;
  const uint32_t process = filter >= 3 ? 5 : 4;
  info.colourFilterProcess = process;
  const uint8_t lsc = map_.valid ? nvm[map_.lsc] : 0;
  info.lscVersion = lsc >> 2;
  vrm::CLogger::Print("IMX514: clrFilterType = %d process = %d lsc = %x projVer = %x\n",
                      static_cast<int>(filter), static_cast<int>(process),
                      static_cast<unsigned>(lsc >> 2), projectVersion_);
  // The built-in patch follows the module's project, now that it is known.
  LoadPatchPointers();
  return 0;
}

void CImageSensorIMX514::LoadDefectTable() {
  defects_.Load(Nvm(), kNvmBytes, kDefectCounts, 0, true);
}

void CImageSensorIMX514::StaticDefectTableGet(uint32_t configuration,
                                              sCImageSensorStaticDefecTableInfo* info,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    return;
  }
  uint16_t window[6];
  WindowGet(configuration, window);
  defects_.TableGet(*c, window, 0, 0, info, count, dpc);
}

void CImageSensorIMX514::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

void CImageSensorIMX514::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* x, float* y) {
  constexpr uint8_t kCrcPolynomial = 234;
  if (x != nullptr && y != nullptr) {
    LscPositions(x, y);
  }
  if (!map_.valid) {
    std::memset(grid, 0, kLscBytes);
    *valid = 0;
    return;
  }
  const uint8_t* nvm = Nvm();
  std::memcpy(grid, nvm + map_.lsc + 4, kLscBytes);
  const uint8_t header = nvm[map_.lsc];
  *valid = (header & 3) == 3 && ComputeCRC8(nvm + map_.lsc + 2, kLscBytes + 2, kCrcPolynomial) ==
                                    nvm[map_.lsc + 1]
               ? 1
               : 0;
}

}  // namespace irisk
