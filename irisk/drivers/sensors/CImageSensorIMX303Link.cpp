// The IMX303's serial link: the aux bridge to the receiver, link training, the output patch and
// swing of the later revisions, link rates with their tuning block, and the link test patterns.
//
// The link rate is a register value in units of 200 kHz of bit rate. On the first revision a rate
// change while streaming is spread over two frames (SensorAgileMipiTrigger moves it on); on later
// revisions it is queued with its apply bit and goes out with the next trigger of the queue.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "irisk/abi/sensor_imx303.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx303_tables.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace imx303;

namespace {

constexpr sLpdpAuxBridge kBridge = {
    .address = kAuxAddressHigh,
    .readStatus = kAuxStatus,
    .writeStatus = kAuxStatus,
    .ready = kAuxReady,
    .data = kAuxData,
    .readLengthMask = 0x0F,
    .readyPolls = 1002,
    .readyPauseTicks = 0,
};

// A register value of 13500 is 2.7 Gbit/s.
constexpr uint32_t kLinkRateUnitHz = 200000;
/// A raw override must be above this register value; smaller ones are table indexes or nonsense.
constexpr uint32_t kOverrideMin = 4096;
constexpr uint32_t kLaneStatusReads = 102;
/// Reads of the bridge's ready byte after a two-stream link turns the bridge on. The wait has no
/// end of its own on the sensor; after this many reads training goes on and reports its result.
constexpr uint32_t kBridgeEnableReads = 1002;
constexpr uint32_t kPatchReadyReads = 100;
constexpr int kPatchReadyWaitTicks = 10;

// DPCD registers of the two-stream set-up.
constexpr uint32_t kDpcdPayloadAllocate = 0x1C0;
constexpr uint32_t kDpcdPayloadTableStatus = 0x2C0;
constexpr uint32_t kDpcdMstControl = 0x111;

/// The swing codes of the output levels 200, 225, ... 400 mV.
constexpr uint16_t kSwingLowest = 200;
constexpr uint16_t kSwingHighest = 400;
constexpr uint16_t kSwingStep = 25;
constexpr uint16_t kSwingDefault = 400;
constexpr uint16_t kSwingDefaultVersion12 = 275;
constexpr uint8_t kProjectVersion12 = 12;

// The range is checked before the subtraction, which would wrap for values under 200. 275 passes,
// while 210 fails on the 25 mV step.
bool SwingLevelValid(uint32_t millivolts) {
  return millivolts >= kSwingLowest && millivolts <= kSwingHighest &&
         (millivolts - kSwingLowest) % kSwingStep == 0;
}

// The step number goes in the upper four bits: 275 mV is step 3 and gives 0x30, 400 mV is step 8
// and gives 0x80. Call it only with a level that SwingLevelValid accepts.
uint8_t SwingCode(uint32_t millivolts) {
  return static_cast<uint8_t>((millivolts - kSwingLowest) / kSwingStep << 4);
}

// Link test patterns.
constexpr uint32_t kPatternPn31 = 6;
constexpr uint32_t kPatternPrbs7 = 7;
constexpr uint32_t kPatternD102 = 8;
constexpr int kPn31WaitTicks = 300;
constexpr int kLinkPatternStepTicks = 100;
constexpr int kPatternSettleTicks = 60;

using sLinkPatternRow = CImageSensorIMX303::sLinkPatternRow;

// Stand-ins in a row's on value for the pattern's own selector and lane setting.
constexpr uint8_t kPatternSelector = 0xFE;
// LinkPatternWrite replaces 0xFE and 0xFD in the on column, so no row can use either of them as a
// real register value there.
constexpr uint8_t kPatternLanes = 0xFD;

// The columns are register, on value, off value and whether to wait before the write. Both tables
// are walked in the same order for on and off, so a row's place matters in both directions.
constexpr sLinkPatternRow kPn31Rows[] = {{0xB910, 2, 0, false}, {0xB911, 1, 0, false},
                                         {0xB913, 1, 0, false}, {0xB93B, 1, 0, false},
                                         {0xB93F, 1, 1, false}, {0xB903, 1, 0, false}};
// PRBS7 and D10.2: the pattern generator, then the lanes switched over one by one.
constexpr sLinkPatternRow kSequenceRows[] = {{0xA594, 1, 0, false},
                                             {0xA707, 0, 0x0F, false},
                                             {0xA71F, 0, 0x0F, false},
                                             {0xA0E2, 7, 0, false},
                                             {0xA0E3, 0xE0, 0, false},
                                             {0xA509, kPatternSelector, 0, false},
                                             {0xA543, kPatternLanes, 0, true},
                                             {0xA553, kPatternLanes, 0, true},
                                             {0xA703, 0, 0x0F, true},
                                             {0xA544, 1, 0, true},
                                             {0xA554, 1, 0, true}};

struct sSolidColour {
  uint16_t red, greenR, blue, greenB;
};
// Test patterns 1 to 4, found at index pattern - 1: mid grey, then red, green and blue at the full
// 10-bit value. TestPatternSet takes the number of solid patterns from the size of this table, so
// a fifth entry would take over pattern 5.
constexpr sSolidColour kSolidColours[] = {
    {0x200, 0x200, 0x200, 0x200}, {0x3FF, 0, 0, 0}, {0, 0x3FF, 0, 0x3FF}, {0, 0, 0x3FF, 0}};

}  // namespace

// ---- The aux bridge ----

int CImageSensorIMX303::LPDPAuxRead(uint32_t dpcdAddress, uint8_t length, uint8_t* out) {
  CLpdpAux aux(*this, kBridge);
  return aux.Read(dpcdAddress, length, out);
}

// Returns 0 on success and -1 on failure. The status bytes are logged only if the bridge reported
// ready; without that the failure shows in the return value alone.
int CImageSensorIMX303::LPDPAuxWrite(uint32_t dpcdAddress, uint8_t length, const uint8_t* data) {
  CLpdpAux aux(*this, kBridge);
  if (aux.Write(dpcdAddress, length, data) == 0) {
    return 0;
  }
  if (aux.LastReady() != 0) {
    const uint8_t* status = aux.LastStatus();
    vrm::CLogger::Print("::LPDPAuxWrite: 0x%05x failed,  status --- 0x%02x, 0x%02x, 0x%02x.\n",
                        static_cast<unsigned>(dpcdAddress), status[0], status[1], status[2]);
  }
  return -1;
}

// ---- Training ----

void CImageSensorIMX303::TrainTwoStreams() {
  RegOneByteUpdate(kAuxBridgeEnable, 1);
  CLpdpAux aux(*this, kBridge);
  for (uint32_t read = 0; read < kBridgeEnableReads && aux.Ready() == 0; ++read) {
  }
  // Virtual channel 1 from slot 1 for 58 slots, channel 2 from slot 59 for 5.
  const uint8_t first[3] = {0x01, 0x01, 0x3A};
  const uint8_t second[3] = {0x02, 0x3B, 0x05};
  const uint8_t updated = 0x01;
  uint8_t table[4] = {};
  LPDPAuxWrite(kDpcdPayloadAllocate, sizeof first, first);
  LPDPAuxWrite(kDpcdPayloadTableStatus, 1, &updated);
  LPDPAuxRead(kDpcdPayloadTableStatus + 1, sizeof table, table);
  LPDPAuxWrite(kDpcdPayloadAllocate, sizeof second, second);
  LPDPAuxWrite(kDpcdPayloadTableStatus, 1, &updated);
  // The receiver's slot table follows its status byte, so an offset equals a slot number: 0x3B is
  // slot 59, where channel 2 begins, as + 1 above is slot 1 for channel 1.
  LPDPAuxRead(kDpcdPayloadTableStatus + 0x3B, sizeof table, table);
  const uint8_t enable = 0x01;
  LPDPAuxWrite(kDpcdMstControl, 1, &enable);
  RegOneByteUpdate(kStreamControl, 1);
  RegOneByteUpdate(kStreamSplit, 1);
  RegOneByteUpdate(kStreamSecond, 2);
  RegOneByteUpdate(kStreamThird, 3);
  if (IsFirstRevision()) {
    RegOneByteUpdate(kStreamFirstRevision, 0x0B);
  }
}

// Returns 0 when training passed and 1 otherwise. Success needs two things in turn: the receiver
// must report lanes 0 and 1 locked, and then the sensor's own result bytes must read as passed.
int CImageSensorIMX303::FullLinkTraining() {
  constexpr uint32_t kTwoStreamMode = 4;
  if (static_cast<uint32_t>(currentConfig) == kTwoStreamMode) {
    TrainTwoStreams();
    RegOneByteUpdate(kLaneSetting, 2);
  } else {
    RegOneByteUpdate(kLaneSetting, 0x82);
  }
  // The training registers are set up before the link and its output are enabled, and the short
  // delay lets the link start before the lane status is polled.
  RegOneByteUpdate(kLinkStop, 0);
  RegOneByteUpdate(kLinkTraining1, 0);
  RegOneByteUpdate(kLinkTraining3, 0x11);
  RegOneByteUpdate(kLinkTraining2, 1);
  RegOneByteUpdate(kLinkEnable, 1);
  RegOneByteUpdate(kLinkOutputEnable, 1);
  Delay(2);
  CLpdpAux aux(*this, kBridge);
  uint8_t status[kDpcdLaneStatusBytes] = {};
  if (!aux.LaneStatusWait(kLaneStatusReads, kLanesZeroOneLocked, status)) {
    VRM_ERROR("LPDP full link training had failed: 0x%02x\n", status[0]);
    return 1;  // the lanes never locked: no link
  }
  uint8_t result[4] = {};
  ReadRegisters(kTrainingResult, result, sizeof result);
  constexpr uint8_t kPassed = 0x4D;  // 'M'
  // Byte 1 of the result is read but takes no part in the decision.
  if (result[2] == 2 && result[3] == 0 && result[0] == kPassed) {
    vrm::CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", 2, 0, kPassed);
    return 0;
  }
  vrm::CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", result[2], result[3],
                      result[0]);
  return 1;
}

// ---- The output patch and swing ----

void CImageSensorIMX303::UpdateLpdpOutPatch() {
  const sRegisterList access = PatchAccessList();
  SendList(access.pairs, access.count);
  for (uint32_t read = 1;; ++read) {
    if (ReadByte(kPatchReady) != 0) {
      break;
    }
    Delay(kPatchReadyWaitTicks);
    // The wait ends after 100 reads with 10 ticks after each, about 1000 ticks in all. A timeout
    // is logged, and the patch is sent all the same.
    if (read == kPatchReadyReads) {
      vrm::CLogger::Print("TIMEOUT in FW Update ready!\n");
      break;
    }
  }
  const sRegisterList patch = PatchList();
  SendList(patch.pairs, patch.count);
  // This value stays in place for an invalid level and equals the code of the lowest swing, 200
  // mV.
  uint8_t swing = 0x00;
  if (SwingLevelValid(outputLevel)) {
    swing = SwingCode(outputLevel);
  } else {
    vrm::CLogger::Print("LPDP output swing voltage override voltage not valid: %d mV\n",
                        int{outputLevel});
  }
  RegOneByteUpdate(kOutputSwing, swing);
  const sRegisterList closing = PatchClosingList();
  SendList(closing.pairs, closing.count);
}

// Only stores the level; UpdateLpdpOutPatch is what writes it to the sensor. An illegal value
// returns 1 and leaves the stored level as it was.
int CImageSensorIMX303::SensorHsOutputLevelSet(uint16_t millivolts) {
  if (SwingLevelValid(millivolts)) {
    outputLevel = millivolts;
    return 0;
  }
  // The default marker is not itself a valid level, so it gets past the check above and is turned
  // into a real voltage here: 275 mV for project version 12, 400 mV for the rest.
  if (millivolts == kHsOutputDefault) {
    outputLevel = Byte(2) == kProjectVersion12 ? kSwingDefaultVersion12 : kSwingDefault;
    vrm::CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", int{outputLevel});
    return 0;
  }
  vrm::CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", int{millivolts});
  return 1;
}

// ---- Link rates ----

float CImageSensorIMX303::FirstRevisionLineTime() const {
  if (currentConfig < 0 || static_cast<uint32_t>(currentConfig) >= kModes) {
    return 0.0f;
  }
  const sCImageSensorConfig& record = ModeTable(true)[currentConfig];
  return static_cast<float>(record.lineLength) * 1e6f / static_cast<float>(record.pixelRate);
}

uint8_t CImageSensorIMX303::LinkTuning55C(uint32_t rateRegister) const {
  if (rateRegister == 0 || tuning_.lineTimeUs <= 0.0f) {
    return 0;
  }
  // The term 2 x rate / 10000 is half the bit rate in units of 100 MHz divided by ten, so faster
  // links give a smaller h. Every register value up to 42000 reaches the limit of 100 applied
  // below.
  const auto h = static_cast<int>(32000.0 / (2.0 * rateRegister / 10000.0) / 100.0 + 62.0);
  const double lines = std::min(h, 100) / static_cast<double>(tuning_.lineTimeUs);
  // Rounds up to an even number of lines. With h at 100 and a line time of 6 microseconds, 16.67
  // lines become 18.
  return static_cast<uint8_t>(2 * std::ceil(lines * 0.5));
}

// Takes either a table index or, from mipiFreqCount upwards, a raw register value that goes to
// OverrideLinkRate. Nothing is sent from here: the change waits in the queue or in the two agile
// steps.
int CImageSensorIMX303::MipiFreqConfigSet(uint32_t selection) {
  if (selection < mipiFreqCount) {
    if (selection == mipiFreqIndex) {
      return 0;
    }
    // mipiFreqCount is a variable, so the index is also held to the size of the table.
    const uint32_t entry = IMX303_Narvo_Freq[std::min(selection, kLinkRates - 1)];
    if (IsFirstRevision()) {
      tuning_.lineTimeUs = FirstRevisionLineTime();
      tuning_.reg564 = 62;
      tuning_.reg554 = 1000;
      tuning_.reg556 = 1000;
      tuning_.reg551 = streaming != 0 ? 0x12 : 0x00;
      tuning_.reg567 = 0x02;
      // Without streaming there are no frames to spread the change over, so only the stored tuning
      // values are updated.
      if (streaming != 0) {
        agileSteps_ = 2;
      }
      tuning_.reg55C = LinkTuning55C(entry);
      tuning_.reg525 = 1;
    } else if (streaming != 0) {
      Queue(kLinkRate, 2, entry);
      Queue(kLinkRateApply, 1, 1);
    }
    mipiFreqIndex = selection;
    linkRateOverride_ = 0;
    return 0;
  }
  return OverrideLinkRate(selection);
}

int CImageSensorIMX303::OverrideLinkRate(uint32_t value) {
  // Refused before any state changes, so the rate in use stays as it was.
  if (value <= kOverrideMin) {
    return 1;
  }
  // Widened to 64 bits first: the product passes 32 bits for values above 21474.
  vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                      static_cast<long long>(uint64_t{value} * kLinkRateUnitHz));
  if (IsFirstRevision()) {
    linkRateOverride_ = value;
    tuning_.lineTimeUs = FirstRevisionLineTime();
    tuning_.reg564 = 62;
    tuning_.reg554 = 1000;
    tuning_.reg556 = 1000;
    tuning_.reg55C = LinkTuning55C(value);
    tuning_.reg551 = streaming != 0 ? 0x02 : 0x00;
    tuning_.reg567 = 0x02;
    if (streaming != 0) {
      agileSteps_ = 2;
    }
    tuning_.reg525 = 1;
    return 0;
  }
  if (streaming == 0) {
    return 0;
  }
  const uint32_t entry = IMX303_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)];
  // The check is given the override still in force, so linkRateOverride_ may only be replaced
  // after it. A refusal returns before anything is queued.
  if (LinkRateOverrideCheck(value, linkRateOverride_, entry, value & 0xFFFF, true) != 0) {
    return 1;
  }
  Queue(kLinkRate, 2, value & 0xFFFF);
  Queue(kLinkRateApply, 1, 1);
  linkRateOverride_ = value;
  return 0;
}

// The apply bit is queued last, after the values it applies. The caller has to send the block with
// Trigger.
void CImageSensorIMX303::QueueLinkTuning() {
  Queue(kTuning551, 1, tuning_.reg551);
  Queue(kTuning567, 1, tuning_.reg567);
  Queue(kTuning564, 1, tuning_.reg564);
  Queue(kTuning554, 2, tuning_.reg554);
  Queue(kTuning556, 2, tuning_.reg556);
  Queue(kTuning55C, 1, tuning_.reg55C);
  Queue(kTuning550, 1, tuning_.reg550);
  Queue(kLinkRateApply, 1, tuning_.reg525);
}

// Meant to be called once per frame while a change is pending. The counter runs 2, 1, 0: the first
// call sends the new rate with the tuning prepared when it was selected, the second sends the
// settled tuning, and later calls return without a trigger.
void CImageSensorIMX303::SensorAgileMipiTrigger() {
  if (agileSteps_ == 0) {
    return;
  }
  const uint32_t step = agileSteps_--;
  const uint32_t entry = IMX303_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)];
  // An override goes before the table entry and is cut to the 16 bits of the rate register.
  const uint32_t rate = linkRateOverride_ != 0 ? linkRateOverride_ & 0xFFFF : entry;
  if (step == 2) {
    Queue(kLinkRate, 2, rate);
    if (IsFirstRevision()) {
      QueueLinkTuning();
    }
  } else if (step == 1) {
    // The value prepared at selection serves only the frame of the change; this one replaces it
    // once the new rate has been sent.
    tuning_.reg551 = 0x10;
    tuning_.reg567 = 0x02;
    tuning_.reg564 = 62;
    tuning_.reg554 = 1000;
    tuning_.reg556 = 1000;
    if (IsFirstRevision()) {
      tuning_.lineTimeUs = FirstRevisionLineTime();
      tuning_.reg55C = LinkTuning55C(linkRateOverride_ != 0 ? linkRateOverride_ : entry);
      tuning_.reg525 = 1;
      QueueLinkTuning();
    }
  }
  Trigger(false, kI2CUpdateNone);
}

// Gives half the bit rate, the clock of a link that moves two bits per cycle: 13500 is 1.35 GHz
// here and 2.7 GHz from LpdpFreqGet. An override hides the table for every entry, and an entry
// past the table gives 0.
uint32_t CImageSensorIMX303::MipiFreqGet(uint32_t entry) {
  constexpr uint64_t kHalfUnitHz = kLinkRateUnitHz / 2;
  uint64_t hz = 0;
  if (linkRateOverride_ != 0) {
    hz = linkRateOverride_ * kHalfUnitHz;
  } else if (entry < kLinkRates) {
    hz = IMX303_Narvo_Freq[entry] * kHalfUnitHz;
  }
  // Register values above 42949 go past 32 bits and are reported as the largest value instead of
  // wrapping.
  return static_cast<uint32_t>(std::min<uint64_t>(hz, UINT32_MAX));
}

uint64_t CImageSensorIMX303::LpdpFreqGet(uint32_t entry) {
  if (linkRateOverride_ != 0) {
    return linkRateOverride_ * uint64_t{kLinkRateUnitHz};
  }
  return entry < kLinkRates ? IMX303_Narvo_Freq[entry] * uint64_t{kLinkRateUnitHz} : 0;
}

uint32_t CImageSensorIMX303::PixFreqGet(uint32_t) {
  return static_cast<uint32_t>(std::min<uint64_t>(timingClock_, UINT32_MAX));
}

// ---- Test patterns ----

void CImageSensorIMX303::LinkPatternWrite(const sLinkPatternRow* rows, uint32_t count, bool on,
                                          uint8_t selector, uint8_t lanes) {
  for (uint32_t i = 0; i < count; ++i) {
    const sLinkPatternRow& row = rows[i];
    if (row.waitBefore) {
      Delay(kLinkPatternStepTicks);
    }
    uint8_t value = on ? row.on : row.off;
    if (on && row.on == kPatternSelector) {
      value = selector;
    } else if (on && row.on == kPatternLanes) {
      value = lanes;
    }
    RegOneByteUpdate(row.reg, value);
  }
}

void CImageSensorIMX303::LinkPatternOn(uint32_t pattern) {
  const bool prbs7 = pattern == kPatternPrbs7;
  // The patterns need a running stream; without one a message is logged and no register is
  // written.
  if (streaming == 0) {
    vrm::CLogger::Print(pattern == kPatternPn31
                            ? "PN31 Test Pattern not available unless streaming started.\n"
                        : prbs7 ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                : "D10.2 Test Pattern not available unless streaming started.\n");
    return;
  }
  if (pattern == kPatternPn31) {
    vrm::CLogger::Print("PN31 selected.\n");
    Delay(kPn31WaitTicks);
    LinkPatternWrite(kPn31Rows, std::size(kPn31Rows), true, 0, 0);
    return;
  }
  vrm::CLogger::Print(prbs7 ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                            : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
  RegOneByteUpdate(kTuning550, 0);
  RegOneByteUpdate(kLinkRateApply, 1);
  RegOneWordUpdate(kTestPattern, 0x100);
  // The two patterns share all rows and differ only in these arguments. Five rows wait 100 ticks
  // each, so the call blocks for at least 500 ticks.
  LinkPatternWrite(kSequenceRows, std::size(kSequenceRows), true, prbs7 ? 0x0F : 0x00,
                   prbs7 ? 6 : 1);
}

// Chooses the rows to undo from testPattern_, so the caller must change that field only after this
// returns.
void CImageSensorIMX303::LinkPatternOff() {
  if (streaming == 0) {
    return;
  }
  if (testPattern_ == kPatternPrbs7 || testPattern_ == kPatternD102) {
    vrm::CLogger::Print("PRBS7/10.2 deselected.\n");
    RegOneByteUpdate(kTuning550, 1);
    RegOneByteUpdate(kLinkRateApply, 1);
    RegOneWordUpdate(kTestPattern, 0);
    LinkPatternWrite(kSequenceRows, std::size(kSequenceRows), false, 0, 0);
  } else if (testPattern_ == kPatternPn31) {
    vrm::CLogger::Print("PN31 deselected.\n");
    Delay(kPn31WaitTicks);
    LinkPatternWrite(kPn31Rows, std::size(kPn31Rows), false, 0, 0);
  }
}

// Pattern 0 is the colour bars, 1 to 4 solid colours, 5 a fixed selector value and 6 to 8 the link
// patterns; a higher number goes to the pattern register as it is.
int CImageSensorIMX303::TestPatternSet(uint32_t pattern, bool enable) {
  if (!enable) {
    RegOneWordUpdate(kTestPattern, 0);
    if (testPattern_ >= kPatternPn31 && testPattern_ <= kPatternD102) {
      LinkPatternOff();
      testPattern_ = pattern;
    }
    return 0;
  }
  // PN31 has registers of its own that the other patterns do not touch, so it is switched off and
  // given time to settle before another pattern is set.
  if (testPattern_ == kPatternPn31 && pattern != kPatternPn31) {
    TestPatternSet(0, false);
    Delay(kPatternSettleTicks);
  }
  if (pattern == 0) {
    RegOneByteUpdate(kTestPatternBars, 2);
  } else if (pattern <= std::size(kSolidColours)) {
    const sSolidColour& colour = kSolidColours[pattern - 1];
    // The colours are written before the pattern is selected, so the sensor does not show the
    // previous colour first.
    RegOneWordUpdate(kTestPatternRed, colour.red);
    RegOneWordUpdate(kTestPatternGreenR, colour.greenR);
    RegOneWordUpdate(kTestPatternBlue, colour.blue);
    RegOneWordUpdate(kTestPatternGreenB, colour.greenB);
    RegOneWordUpdate(kTestPattern, 1);
  } else if (pattern == 5) {
    RegOneWordUpdate(kTestPattern, 0x100);
  } else if (pattern <= kPatternD102) {
    LinkPatternOn(pattern);
  } else {
    // Only the low 16 bits reach the register: 0x10009 selects the same pattern as 9.
    RegOneWordUpdate(kTestPattern, static_cast<uint16_t>(pattern & 0xFFFF));
  }
  testPattern_ = pattern;
  return 0;
}

}  // namespace irisk
