// The IMX614's secure start-up (upload, keys, boot from the upload or the built-in
// initialisation), its reset, master sync, full and fast link training, the AUX bridge, the
// high-speed output level and the status dump.

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/registers.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/abi/sensor_imx614.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx414;

namespace {

constexpr uint64_t kTraceBootStart = 432;
constexpr uint64_t kTraceBootDone = 433;
// A bit in BootSequence's flags. When set, the sensor's key is not read after a provisioned boot.
constexpr uint32_t kNoKeyRead = 1u << 1;
// Each poll pauses kBootPollTicks first, so a part that never comes up costs 101 pauses of 10
// before the boot is given up.
constexpr int kBootPolls = 101;
constexpr int kBootPollTicks = 10;
// The most data bytes sendInit puts in one transfer, and the size of its buffer. A longer run of
// addresses is split.
constexpr uint32_t kMaxBurstBytes = 59;

/// The wait after a list of `count` entries: 500 us and 10 us an entry, in whole ticks.
int ListWait(uint32_t count) { return TicksOf(500 + 10 * uint64_t{count}); }

// Every bit asked for must be set, not just one of them: state 0b01 against bits 0b11 is false.
bool AllSet(uint64_t state, uint64_t bits) { return (state & bits) == bits; }

/// The AUX bridge of this part: its reads keep bit 7 of the length field.
constexpr sLpdpAuxBridge kBridge = [] {
  sLpdpAuxBridge bridge = kLpdpAuxBridge05E0;
  // 0x8F keeps bit 7 and the low four bits of the length field and drops bits 4 to 6.
  bridge.readLengthMask = 0x8F;
  return bridge;
}();

// The clock list: the input clock of 12 MHz for the boot code, then both boot commands.
constexpr sRegPair kClock[] = {{imx614::kBootClockMHz, 0x0C},
                               {imx614::kBootClockMHz + 1, 0x00},
                               {kBootTriggerA, 0x01},
                               {kBootTriggerB, 0x01}};

// The initialisation list of a part that is not provisioned: the clock, the boot commands, the
// sixteen certificate registers, the certificate and patch data runs and the boot commands again.
// Its certificate and patch values come with the part; these are our own placeholders of the
// same shape.
constexpr uint32_t kCertificateBytes = 1046;
constexpr uint32_t kPatchBytes = 392;
using InitList = std::array<sRegPair, CImageSensorIMX614::kInitEntries>;
// Fills the list at compile time: 4 clock entries, 16 certificate registers, 1046 certificate
// bytes, 392 patch bytes and 2 boot commands, 1460 in all. That sum has to match kInitEntries: one
// entry too many indexes past the array and stops the compile, while too few leave zero entries at
// the end.
constexpr InitList MakeInit() {
  InitList list{};
  uint32_t n = 0;
  for (const sRegPair& p : kClock) {
    list[n++] = p;
  }
  for (uint16_t i = 0; i < 16; ++i) {
    list[n++] = {static_cast<uint16_t>(imx614::kCertificate + i), 0};
  }
  for (uint16_t i = 0; i < kCertificateBytes; ++i) {
    list[n++] = {static_cast<uint16_t>(imx614::kCertificateData + i), 0};
  }
  for (uint16_t i = 0; i < kPatchBytes; ++i) {
    list[n++] = {static_cast<uint16_t>(imx614::kPatchData + i), 0};
  }
  list[n++] = {kBootTriggerA, 1};
  list[n++] = {kBootTriggerB, 1};
  return list;
}
constexpr InitList kInit = MakeInit();
// Checks that the fill ended exactly in the last slot. Whoever changes a run's length must change
// kInitEntries with it.
static_assert(kInit[CImageSensorIMX614::kInitEntries - 1].address == kBootTriggerB);

// The link lists: set-up (26 entries), mode without and with the AUX channel, start. Ours.
constexpr sRegPair kLinkSetup[] = {
    {0x0512, 0x01}, {0x0513, 0x01}, {0x0514, 0x02}, {0x0515, 0x01}, {0x0516, 0x03}, {0x0517, 0x01},
    {0x051C, 0x01}, {0x051D, 0x01}, {0x051E, 0x00}, {0x051F, 0x00}, {0x0520, 0x02}, {0x0521, 0x02},
    {0x0522, 0x00}, {0x0523, 0x00}, {0x0530, 0x01}, {0x0531, 0x00}, {0x0532, 0x01}, {0x0533, 0x00},
    {0x0534, 0x03}, {0x0535, 0x03}, {0x0536, 0x00}, {0x0537, 0x00}, {0x0600, 0x00}, {0x0601, 0x00},
    {0x0602, 0x00}, {0x0603, 0x00}};
static_assert(std::size(kLinkSetup) == 26);
constexpr sRegPair kLinkModeAuxLess[] = {{0x0540, 0x01}, {0x0541, 0x00}, {0x0542, 0x01},
                                         {0x0543, 0x14}, {0x0544, 0x83}, {0x0545, 0x00},
                                         {0x0546, 0x01}, {0x0547, 0x01}};
constexpr sRegPair kLinkModeAux[] = {{0x0540, 0x01}, {0x0541, 0x01}};
constexpr sRegPair kLinkStartList[] = {{kLinkStart, 0x01}, {kLinkControl, 0x01}};

// Master synchronisation: the mode-select register and the sync controls. Ours.
constexpr sRegPair IMX614_KX_MASTER_SYNC_MODE[] = {
    {0x0108, 0x01}, {0x0659, 0x01}, {0x065A, 0x00}, {0x065B, 0x10}, {0x065C, 0x01},
    {0x065D, 0x00}, {0x0660, 0x01}, {0x0661, 0x00}, {0x0662, 0x00}, {0x0663, 0x08},
    {0x0670, 0x01}, {0x0671, 0x00}, {0x0672, 0x00}, {0x0680, 0x01}, {0x0681, 0x02},
    {0x06A0, 0x01}, {0x06A1, 0x00}, {0x06C0, 0x01}, {0x06CF, 0x01}};
static_assert(std::size(IMX614_KX_MASTER_SYNC_MODE) == 19);

}  // namespace

// Points the link and boot lists at this part's tables. The link mode is chosen from auxPresent_
// as it stands now, so a later change of auxPresent_ takes effect only when this runs again. It
// has to run before SecureBootSeqSet, which hands boot_.clock to the upload.
void CImageSensorIMX614::LoadPatchPointers() {
  linkSetup_ = ListOf(kLinkSetup);
  linkMode_ = auxPresent_ ? ListOf(kLinkModeAux) : ListOf(kLinkModeAuxLess);
  linkStart_ = ListOf(kLinkStartList);
  boot_.clock = ListOf(kClock);
  if (!boot_.Uploaded()) {
    // The list is passed as a flat run of 16-bit words, address then value, which relies on
    // sRegPair holding just those two in that order. An upload's own sections are left alone.
    boot_.section[0] = {&kInit[0].address, static_cast<uint32_t>(kInit.size())};
    boot_.section[1] = {};
    boot_.section[2] = {};
  }
}

void CImageSensorIMX614::SendMasterSync() {
  sendSensorConfig(std::size(IMX614_KX_MASTER_SYNC_MODE), &IMX614_KX_MASTER_SYNC_MODE[0].address);
}

// The secure start-up.

int CImageSensorIMX614::SecureBootSeqSet(void* blob, uint32_t size) {
  return boot_.Upload(blob, size, boot_.clock);
}

// Only the key and its length are used; the last three arguments are ignored.
int CImageSensorIMX614::PublicKeySet(uint8_t* key, uint32_t length, uint64_t, uint8_t*, uint32_t) {
  return boot_.KeySet(key, length);
}

int CImageSensorIMX614::PublicKeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                                     uint32_t auxLength) {
  return boot_.KeyGet(destination, length, aux, auxLength);
}

// Brings the part up and returns 1 on success, 0 on failure, the reverse of the link training
// methods. With an upload it sends the clock list and the uploaded sections, unless the part is
// already booted; without one, a part that is not provisioned falls back to Reset. A provisioned
// part needs an upload that carries the host key.
int CImageSensorIMX614::BootSequence(uint32_t flags) {
  const uint64_t start = IspTimeCodeGet();
  const sBus sensor = Sensor();
  // A dummy bus counts as success, and returns before the lock is taken and before streaming is
  // touched.
  if (sensor.IsDummy()) {
    return 1;
  }
  // From here to Unlock no path may return: failures are carried in ok, so that the lock is
  // released in one place.
  boot_.Lock();
  bool ok = true;
  if (boot_.Uploaded()) {
    BoardTracePoint(kTraceBootStart);
    const uint64_t state = SensorState(sensor, true);
    const bool booted =
        boot_.provisioned ? AllSet(state, kBootedProvisioned) : AllSet(state, kBootedPlain);
    if (booted) {
      // Already up: nothing is sent.
    } else if (boot_.provisioned && !boot_.hostKeyMerged) {
      // The sequence carries no host key: the key exchange cannot succeed without one.
      VRM_ERROR_AT(DbgLevel(), "IMX614: no host key in the boot sequence! %016llx\n",
                   static_cast<unsigned long long>(state));
      ok = false;
    } else {
      // The clock goes out before any section. For the four entries of kClock the wait is 500 + 4
      // * 10 = 540 us, in whole ticks, plus the short delay.
      if (boot_.clock.count != 0) {
        SendList(boot_.clock);
        vrm::os::TaskDelay(ListWait(boot_.clock.count));
        ISP_delay(0, 5);
      }
      // The sections go out in index order, each followed by a wait that grows with its length.
      // Empty sections cost neither a transfer nor a wait.
      for (const sList& s : boot_.section) {
        if (s.count != 0) {
          SendList(s);
          vrm::os::TaskDelay(ListWait(s.count));
        }
      }
      if (boot_.provisioned) {
        bool done = false;
        uint64_t last = 0;
        // The pause comes before each read, and the loop ends at the first state with all the
        // provisioned bits. The last state is kept for the error message.
        for (int i = 0; i < kBootPolls && !done; ++i) {
          ISP_delay(0, kBootPollTicks);
          last = SensorState(sensor, true);
          done = AllSet(last, kBootedProvisioned);
        }
        if (!done) {
          VRM_ERROR_AT(DbgLevel(), "IMX614 timeout! %016llx\n",
                       static_cast<unsigned long long>(last));
          ok = false;
        }
        // The key comes in two halves, and the second is read only when the first read returned 0.
        // A timeout above does not skip this read.
        if ((flags & kNoKeyRead) == 0 &&
            sensor.Read(kSensorKeyA, boot_.sensorKey, sSecureBoot::kKeyBytes) == 0) {
          // The second half lands directly behind the first, so sensorKey must hold twice
          // kKeyBytes.
          boot_.sensorKeyAvailable =
              sensor.Read(kSensorKeyB, boot_.sensorKey + sSecureBoot::kKeyBytes,
                          sSecureBoot::kKeyBytes) == 0;
        }
      } else {
        // A part that is not provisioned is not polled: it gets a fixed wait, and the boot counts
        // as good.
        vrm::os::TaskDelay(20);
      }
    }
  } else {
    const uint64_t state = SensorState(sensor, true);
    if (boot_.provisioned) {
      VRM_ERROR_AT(DbgLevel(), "IMX614: no boot sequence available! %016llx\n",
                   static_cast<unsigned long long>(state));
      ok = false;
    } else if ((state >> 48 & imx614::kBootFlagsInitialised) == 0) {
      // The flags lie in the top 16 bits of the state. A part that already shows them is not reset
      // again.
      Reset();
    }
  }
  BoardTracePoint(kTraceBootDone);
  boot_.Unlock();
  const uint64_t now = IspTimeCodeGet();
  vrm::CLogger::Print("IMX614 bootseq syscfg %016llx %llu ~ %llu\n",
                      static_cast<unsigned long long>(SensorState(sensor, true)),
                      static_cast<unsigned long long>(start / 6),
                      static_cast<unsigned long long>((now - start) / 6));
  // Cleared on success and failure alike. NVMDataLoadFromSensor refuses to read the memory while
  // streaming is set.
  streaming = 0;
  // The dump comes after Unlock, so the lock is not held during its bus reads.
  if (!ok) {
    StatusRegistersDump();
    return 0;
  }
  return 1;
}

// Resets the hardware and loads the built-in list. It sends kInit itself, not boot_.section, so an
// upload is not used here.
int CImageSensorIMX614::Reset() {
  HWReset();
  sendInit(static_cast<uint32_t>(kInit.size()), &kInit[0].address);
  vrm::os::TaskDelay(25);
  streaming = 0;
  return 0;
}

// Sends address and value pairs in list order, joining neighbours with consecutive addresses into
// one transfer. A run of 1046 addresses by itself takes 18 transfers, 17 of 59 bytes and one of
// 43. Only the low byte of each value is sent.
void CImageSensorIMX614::sendInit(uint32_t count, const uint16_t* pairs) {
  CSMBusController* bus = Bus();
  uint32_t i = 0;
  while (i < count) {
    const uint16_t first = pairs[2 * i];
    uint8_t bytes[kMaxBurstBytes];
    uint32_t n = 0;
    // With n at 0 the address test is true by definition, so each pass takes at least one entry;
    // the outer loop therefore advances, and bytes[0] is set for the event log. The sum is wider
    // than 16 bits, so a run does not wrap from 0xFFFF to 0.
    while (i + n < count && n < kMaxBurstBytes && pairs[2 * (i + n)] == first + n) {
      bytes[n] = static_cast<uint8_t>(pairs[2 * (i + n) + 1]);
      ++n;
    }
    // The register address goes out high byte first.
    const uint8_t sub[2] = {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first)};
    if (bus != nullptr) {
      bus->Write(deviceAddress, sub, sizeof sub, bytes, n, CIOController::kDefaultTimeout);
    }
    vrm::os::TaskDelay(1);
    EventLog(kEvtI2CWrite, first, bytes[0]);
    i += n;
  }
}

void CImageSensorIMX614::StatusRegistersDump() {
  constexpr int kDumpLevel = 255;
  const sBus sensor = Sensor();
  const int level = DbgLevel();
  // The raised level covers just the two raw reads; the caller's level is back before StatusDump
  // runs.
  DbgLevelSet(kDumpLevel);
  uint8_t a[12] = {};
  uint8_t b[8] = {};
  sensor.Read(kStateA, a, sizeof a);
  sensor.Read(kStateB, b, sizeof b);
  DbgLevelSet(level);
  StatusDump(sensor);
}

// The link.

uint8_t CImageSensorIMX614::LaneCode() {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  const uint32_t lanes = c != nullptr ? c->lanes : 0;
  return static_cast<uint8_t>(lanes >= 4 ? 0x80 : 0x81 + lanes);
}

// Lets the part train the link by itself: lanes and polarity, set-up, mode and output level first,
// the start list last, then the outcome is read. It returns 0 on every path; a failure shows in
// the log and the status dump.
int CImageSensorIMX614::FullLinkTraining() {
  const sBus sensor = Sensor();
  const connectivity* wiring = Wiring();
  const uint32_t polarity = wiring != nullptr ? wiring->polaritySwapMask : 0;
  sensor.Write8(kLaneCount, LaneCode());
  if (polarity != 0) {
    vrm::CLogger::Print("IMX614 %s: Lane Polarity swapped %x\n", "FullLinkTraining", polarity);
    sensor.Write8(kLanePolarity, static_cast<uint8_t>(polarity));
  }
  uint8_t mode[4] = {};
  sensor.Read(kOperationMode, mode, sizeof mode);
  SendList(linkSetup_);
  SendList(linkMode_);
  // The level is the one stored by ModuleInfoGet or SensorHsOutputLevelSet, and it is written
  // before the link starts.
  SetHSOutputReg(hsOutputLevel_);
  vrm::os::TaskDelay(20);
  SendList(linkStart_);
  vrm::os::TaskDelay(60);
  uint8_t state[4] = {};
  sensor.Read(kTrainingState, state, sizeof state);
  uint8_t ready = 0;
  sensor.Read(kAuxReady, &ready, 1);
  if (ready == 1) {
    uint8_t status[kDpcdLaneStatusBytes] = {};
    CLpdpAux aux(*this, kBridge);
    if (aux.LaneStatusWait(kLaneStatusPolls, kLanesZeroOneLocked, status)) {
      vrm::CLogger::Print("LPDP full link training done. %02x\n", status[0]);
    } else {
      VRM_ERROR_AT(DbgLevel(), "LPDP full link training had failed: 0x%02x\n", status[0]);
      StatusRegistersDump();
    }
  } else {
    // Read again so that the message shows the mode after the attempt, not the one from before the
    // lists.
    sensor.Read(kOperationMode, mode, sizeof mode);
    VRM_ERROR_AT(DbgLevel(),
                 "IMX614 LPDP FL No AuxReady():%d IMX614_OPERATION_MODE:  0x%02x%02x%02x%02x\n",
                 ready, mode[0], mode[1], mode[2], mode[3]);
    StatusRegistersDump();
  }
  sensor.Write8(kLinkLowPower, 2);
  return 0;
}

// Trains the link step by step, setting up the receiver's registers as well as the sensor's. Step
// 3 is held while the receiver is asked for CR_DONE, step 2 for LT_DONE, and step 0 ends the
// sequence. Returns 0 when the part reports a trained link, otherwise 1.
int CImageSensorIMX614::FastLinkTraining() {
  constexpr uint32_t kRate = 0x14;
  constexpr base::Register32 kLinkRateSet{0x400};
  constexpr base::Register32 kLaneCountSet{0x404};
  constexpr base::Register32 kLaneAlign{0x810};
  const sBus sensor = Sensor();
  const connectivity* wiring = Wiring();
  const uint8_t code = LaneCode();
  const uint8_t lanes = code & 7;
  // Missing wiring or a negative link number selects channel 0.
  const uint32_t channel =
      wiring != nullptr && wiring->lpdpLink >= 0 ? static_cast<uint32_t>(wiring->lpdpLink) : 0;
  const uint32_t polarity = wiring != nullptr ? wiring->polaritySwapMask : 0;
  sensor.Write8(kLaneCount, code);
  if (polarity != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", "FastLinkTraining", polarity, __LINE__);
    sensor.Write8(kLanePolarity, static_cast<uint8_t>(polarity));
  }
  // Each channel has its own register block: channel 2 starts two strides above the base.
  const base::RegisterBlock link(lpdp::kControllerConfiguration +
                                 channel * lpdp::kControllerStride);
  link.Write(kLinkRateSet, kRate);
  link.Write(kLaneCountSet, code);
  SendList(linkSetup_);
  SetHSOutputReg(hsOutputLevel_);
  if (linkMode_.count != 0) {
    // sendInit joins the addresses: the eight entries without AUX, 0x0540 to 0x0547, go out as one
    // transfer.
    sendInit(linkMode_.count, linkMode_.pairs);
  }
  uint8_t dpcd[4] = {};
  if (auxPresent_) {
    VRM_WARNING_AT(DbgLevel(), "Using aux during fast link training.\n");
    sensor.Write8(kLinkStart, 1);
    sensor.Trigger(false, kI2CUpdateNone);
    vrm::os::TaskDelay(2);
    // The rate code must be the one given to the receiver above, hence the shared kRate.
    const uint8_t rate[2] = {kRate, 0x83};
    LPDPAuxWrite(0x100, sizeof rate, rate);
  } else {
    vrm::CLogger::Print("***** IMX614: Using AUX-LESS LPDP configuration *****\n");
  }
  CLPDPWexa* receiver = CSystemConfigurator::instance != nullptr
                            ? CSystemConfigurator::instance->LPDPInstanceGet()
                            : nullptr;
  // Each lane pair's state as the receiver sees it; a receiver that is not there never reports
  // a trained lane. A failure is reported and the training goes on: the part's own result decides.
  auto ask = [&](bool (CLPDPWexa::*done)(uint32_t&, uint8_t, uint8_t), int tries,
                 const char* failure) {
    uint32_t status = 0;
    for (int i = 0; i < tries; ++i) {
      // Without a receiver the loop still spends all its ticks, so the pace of the sequence stays
      // the same, and the failure prints a status of 0.
      if (receiver != nullptr && (receiver->*done)(status, static_cast<uint8_t>(channel), lanes)) {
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
  ask(&CLPDPWexa::LANE0_1_CR_DONE, 6, "%s: FAIL LANE0_1_STATUS: 0x%x,  Line: %d\n");
  if (lanes > 2) {
    ask(&CLPDPWexa::LANE2_3_CR_DONE, 3, "%s: FAIL LANE2_3_STATUS: 0x%x,  Line: %d\n");
  }
  if (auxPresent_) {
    // Four bytes from 0x102 reach up to 0x105, so the pattern and the settings behind it change in
    // one write.
    const uint8_t pattern1[4] = {0x21, 3, 3, 3};
    LPDPAuxWrite(0x102, sizeof pattern1, pattern1);
    vrm::os::TaskDelay(2);
    LPDPAuxRead(0x202, 4, dpcd);
  }
  sensor.Write8(kTrainingStep, 2);
  sensor.Read(kTrainingStep, &step, 1);
  ask(&CLPDPWexa::LANE0_1_LT_DONE, 3, "%s: FAIL LANE0_1_STATUS: 0x%x,  Line: %d\n");
  if (lanes > 2) {
    ask(&CLPDPWexa::LANE2_3_LT_DONE, 3, "%s: FAIL LANE2_3_STATUS: 0x%x,  Line: %d\n");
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
  // Up to five more reads, a tick apart, until bit 0 is set. A value of 0x80 keeps waiting and
  // 0x81 ends the wait; 0 also ends it, and is not reported as a failure.
  for (int i = 1; i < 6 && align != 0 && (align & 1) == 0; ++i) {
    vrm::os::TaskDelay(1);
    align = link.Read(kLaneAlign);
  }
  if (align != 0 && (align & 1) == 0) {
    vrm::CLogger::Print("%s: FAIL LANE_ALIGN_STATUS_UPDATED: 0x%x,  Line: %d\n", "FastLinkTraining",
                        align, __LINE__);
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
  uint8_t result = 0;
  sensor.Read(kTrainingPhase, &result, 1);
  // Any non-zero phase result fails the training, and the low-power write at the end is then not
  // reached.
  if (result != 0) {
    VRM_ERROR_AT(DbgLevel(), "IMX614 LPDP Man fast link training has failed: 0x%02x\n", result);
    return 1;
  }
  uint8_t trained = 0;
  sensor.Read(kTrainingState, &trained, 1);
  // 0x4D passes silently, 0x4C and 0x44 pass with a note, and anything else fails, including the
  // initial 0.
  if (trained == 0x4C) {
    vrm::CLogger::Print("L: %d: Link Training State\n", __LINE__);
  } else if (trained == 0x44) {
    vrm::CLogger::Print("L: %d: Manual DPCD RW State\n", __LINE__);
  } else if (trained != 0x4D) {
    VRM_ERROR_AT(DbgLevel(), "IMX614 LPDP fast link training has failed: 0x%02x\n", trained);
    return 1;
  }
  vrm::CLogger::Print("IMX614 Man Fast Link Training Passed: 0x%x\n", trained);
  sensor.Read(kTrainingStatus, &step, 1);
  sensor.Read(kTrainingStep, &step, 1);
  sensor.Write8(kLinkLowPower, 2);
  return 0;
}

// The AUX object lives for this one call. The length is cut to 8 bits, so 256 would become 0; the
// callers here ask for 3 or 4 bytes.
int CImageSensorIMX614::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
  CLpdpAux aux(*this, kBridge);
  return aux.Read(address, static_cast<uint8_t>(length), buffer);
}

int CImageSensorIMX614::LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* buffer) {
  CLpdpAux aux(*this, kBridge);
  if (aux.Write(address, static_cast<uint8_t>(length), buffer) == 0) {
    return 0;
  }
  const uint8_t* status = aux.LastStatus();
  // The details are logged only when the ready value or the first status byte is non-zero;
  // otherwise the caller just gets -1.
  if (aux.LastReady() != 0 || status[0] != 0) {
    vrm::CLogger::Print(
        "CImageSensorIMX614::LPDPAuxWrite:L: %d: AUX buf read at dpcd address 0x%05x failed: "
        "val: 0x%x, status (0x05F0-2) 0x%02x, 0x%02x, 0x%02x.\n",
        __LINE__, static_cast<unsigned>(address), aux.LastReady(), status[0], status[1], status[2]);
    StatusRegistersDump();
  }
  return -1;
}

int CImageSensorIMX614::SetHSOutputReg(uint32_t mV) {
  return static_cast<int>(HsOutputLevelWrite(*this, mV, kHsLevelA, 2, false));
}

// Both limits are inclusive. A level outside them is not stored, so later link training keeps the
// previous one, but it is still passed to SetHSOutputReg, whose result is returned.
int CImageSensorIMX614::SensorHsOutputLevelSet(uint16_t mV) {
  if (mV >= kHsOutputMinMillivolts && mV <= kHsOutputMaxMillivolts) {
    hsOutputLevel_ = mV;
  }
  return SetHSOutputReg(mV);
}

}  // namespace irisk
