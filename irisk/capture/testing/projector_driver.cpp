// The projector driver's bring-up, register access, modes and firing.

#include "irisk/capture/testing/projector_driver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk::testing {

using namespace fenn;
using vrm::kDebugLevelError;

namespace {

// Detects the emitter chip on the SMBus, brings it up and turns requested light patterns into
// register writes. A request first lands in `mode_` through `ProjectorModeControl`, which touches
// no register. `LEDTorchControl` then has `SetContext` patch that state into the register script
// and `ScriptRun` send it, before a last write fires or arms the chip. The script's writes pass
// through a cache that drops repeats, so `Reset` has to invalidate it whenever the chip may have
// lost its registers. Permission and watchdog gate the firing in `LEDTorchControl`, while
// protection and overheating thin out the requests earlier, in `ProjectorModeControl`.
constexpr uint32_t kTimeout = 0x7FFFFFFF;
constexpr uint32_t kReadTimeoutTicks = 2;
constexpr uint16_t kDevid = 0x01B6;
constexpr uint16_t kOlderDevid = 0x00B6;
constexpr uint8_t kOlderVersion = 0x10;

/// The context registers as the constructor prepares them; `SetContext` patches the values.
constexpr struct {
  // Wider than the one-byte register address because the script also carries the markers
  // `kScriptWait` (0x1000) and `kScriptEnd` (0x8000), which must stay outside the range of real
  // registers.
  uint16_t reg;
  // For a register the low byte is what gets sent; for a wait entry it is the number of ticks.
  uint16_t value;
} kContextTemplate[] = {
    {0x28, 0x00}, {0x4A, 0x00}, {0x4B, 0x00}, {0x4C, 0x09},    {0x4D, 0x00}, {0x4E, 0x00},
    {0x4F, 0x00}, {0x48, 0x00}, {0xE0, 0x00}, {0xE1, 0x00},    {0x54, 0x01}, {0x55, 0x1F},
    {0x56, 0x00}, {0x57, 0x00}, {0x58, 0x00}, {0x59, 0x00},    {0x61, 0x00}, {0x62, 0x00},
    {0x63, 0x00}, {0x5F, 0x06}, {0x60, 0x06}, {kScriptEnd, 0},
};

// Groups of a `ProjectorMode` by channel: iout1 comes first in the record.
constexpr int kGroupIout1 = 0;
constexpr int kGroupIout0 = 1;
constexpr int kGroupIout2 = 2;
constexpr int kGroupIout3 = 3;
constexpr int kGroupIout4 = 4;

/// A built-in mode: currents of iout1, iout0 and iout2 (mA) and the pulse width of all three.
ProjectorMode BuiltInMode(uint32_t iout1, uint32_t iout0, uint32_t iout2, uint32_t width) {
  // Zeroing first leaves both auxiliary groups dark and `control` at 0, so the pulse width is
  // later taken from the groups and not from `slot`.
  ProjectorMode mode = {};
  mode.groups[kGroupIout1] = {iout1, 0, width};
  mode.groups[kGroupIout0] = {iout0, 0, width};
  mode.groups[kGroupIout2] = {iout2, 0, width};
  return mode;
}

// The order is a contract: it indexes `kBuiltInModes` and is also the order in which
// `GetProjectorDefaultLUT` hands the modes out. `kBuiltIns` stays last because it is the count.
enum eBuiltIn : int { kOff, kDotA, kDotB, kDotC, kDotD, kFlood, kSafeDot, kBuiltIns };

/// The built-in modes in `eBuiltIn` order: currents of iout1, iout0 and iout2 (mA) and the width.
constexpr struct {
  uint32_t iout1;
  uint32_t iout0;
  uint32_t iout2;
  // One width serves the three main groups of a row. The off mode has a width as well, so off is
  // recognised by its zero currents, not by a zero width.
  uint32_t width;
} kBuiltInModes[kBuiltIns] = {
    {0, 0, 0, 2940},     {1529, 0, 0, 2940}, {1242, 0, 0, 2940}, {1529, 1824, 0, 2940},
    {828, 986, 0, 2940}, {0, 0, 222, 1000},  {394, 0, 0, 2940},
};

ProjectorMode BuiltIn(eBuiltIn which) {
  // An index outside the table yields an all-zero mode, which drives no channel.
  if (which < 0 || which >= kBuiltIns) {
    return {};
  }
  const auto& row = kBuiltInModes[which];
  ProjectorMode mode = BuiltInMode(row.iout1, row.iout0, row.iout2, row.width);
  // The slot of 1 is not mistaken for a pulse width, since `control` stays 0 here and `slot`
  // counts as a width only next to `kExplicitPulseWidth`.
  if (which == kOff) {
    mode.slot = 1;
  }
  return mode;
}

/// The arming byte of register 0x49 for each channel select.
constexpr uint8_t kArming[8] = {0x00, 0x04, 0x02, 0x05, 0x01, 0x05, 0x03, 0x05};

/// A mode's current in mA, 0 for the values that mean none.
uint32_t ChannelCurrent(uint32_t value) { return value >= 0xFFFF ? 0 : value; }

// The code starts at 48 for 6 MHz and rises by 4 for each full 500 kHz: 12 MHz gives 48 + 4 * 12 =
// 96. From 27.5 MHz up there is no code, so the failure is logged and 0 returned.
uint8_t MclkCode(uint32_t hz, const char* name) {
  // Besides giving the lowest code, this keeps the unsigned subtraction below from wrapping for
  // clocks under 6 MHz.
  if (hz < 6500000) {
    return 48;
  }
  if (hz <= 27499999) {
    return static_cast<uint8_t>(48 + 4 * ((hz - 6000000) / 500000));
  }
  vrm::CLogger::Print("%s: %d not exists\n", name, static_cast<int>(hz));
  return 0;
}

// Steps of 50 mV above 800 mV: the default 1100 mV gives (1100 - 800) / 50 = 6, and 2349 mV gives
// the highest code, 30.
uint8_t IdleVoltageCode(uint32_t mv, const char* name) {
  // Catches voltages under 800 mV before the unsigned subtraction below could wrap.
  if (mv < 900) {
    return 1;
  }
  if (mv <= 2349) {
    return static_cast<uint8_t>((mv - 800) / 50);
  }
  vrm::CLogger::Print("%s: %d not exists\n", name, static_cast<int>(mv));
  return 0;
}

}  // namespace

CStrobeFenn* CStrobeFenn::IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                     uint64_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  uint8_t id[3] = {};
  const uint8_t reg = kIdentity;
  // A failed read is taken to mean that no chip is fitted, hence the quiet return without a log
  // line.
  if (bus->Read(kAddress, &reg, 1, id, sizeof id, kReadTimeoutTicks) != 0) {
    bus->ErrorCountAdjust(-1);  // a missing optional chip is no bus error
    return nullptr;
  }
  const uint16_t devid = static_cast<uint16_t>(id[0] << 8 | id[1]);
  // The older chip is accepted in version 0x10 alone, whereas `kDevid` passes with whatever
  // version it reports.
  if (devid == kOlderDevid && id[2] != kOlderVersion) {
    vrm::CLogger::Print("Unsupported Fenn version %02x%02x%02x\n", id[0], id[1], id[2]);
    return nullptr;
  }
  if (devid != kDevid && devid != kOlderDevid) {
    vrm::CLogger::Print("Unrecognized Fenn DEVID %02x%02x%02x\n", id[0], id[1], id[2]);
    return nullptr;
  }
  // Packs the identity as the constructor expects it: DEVID 0x01B6 with version 0x64 becomes
  // 0x01B66400, from which `IDGet` takes the upper half and the constructor the revision byte.
  auto* driver = new CStrobeFenn(name, parent, bus, uint32_t{devid} << 16 | uint32_t{id[2]} << 8);
  driver->CameraChannelSet(channel);
  const uint32_t version = driver->HardwareVersionGet();
  if (version <= 0x101) {
    vrm::CLogger::Print("%s: Unsupported PROJ HW version %x\n", name, version);
    // A version of 0 means that there is no capacitance chip to ask; the driver is kept after the
    // message. Versions from 1 to 0x101 are refused, and the driver just built is deleted again.
    if (version != 0) {
      delete driver;
      return nullptr;
    }
  }
  return driver;
}

// The order matters. The script must exist before `SetContext` patches it, and `Reset` must
// invalidate the cache before the first writes. `mode_` is still zero here, so this `SetContext`
// sets just the idle voltages and a cleared context enable.
CStrobeFenn::CStrobeFenn(const char* name, vrm::CObject* parent, CSMBusController* bus,
                         uint32_t identity)
    : CStrobeDriver(name, parent, nullptr, bus, kAddress), identity_(identity) {
  ChipRevisionSet(static_cast<uint8_t>(identity >> 8));
  // Zero-filled room for 32 entries, of which the template takes 22 including its end marker. If
  // the allocation fails, `script_` stays null and the script helpers turn into no-ops.
  script_ = static_cast<sScriptEntry*>(vrm::VrmCalloc(kScriptEntries, sizeof(sScriptEntry)));
  if (script_ != nullptr) {
    static_assert(sizeof kContextTemplate <= kScriptEntries * sizeof(sScriptEntry));
    std::memcpy(script_, kContextTemplate, sizeof kContextTemplate);
  }
  mclkCode_ = MclkCode(mclkHz_, "LUTSearch");
  idleVoltageCode_ = IdleVoltageCode(idleVoltageMv_, "LUTSearch");
  powerOn_ = 1;
  powered_ = 1;
  Reset();
  ChipInit();
  SetContext();
  // `GetOTPVersion` skips its read when it finds a nonzero byte here, so the buffer is cleared
  // right before the call.
  std::memset(otp_, 0, sizeof otp_);
  GetOTPVersion();
  Standby(false);
}

CStrobeFenn::~CStrobeFenn() { vrm::VrmFree(script_); }

// Maps two register ranges onto one dense array: 0x28 to 0x75 become 0 to 0x4D, and 0xE0 to 0xE5
// follow as 0x4E to 0x53. Both cache arrays are sized to this; -1 marks a register that is not
// cached and is therefore sent every time.
int CStrobeFenn::CacheIndex(uint8_t reg) {
  if (reg >= 0x28 && reg <= 0x75) {
    return reg - 0x28;
  }
  if (reg >= 0xE0 && reg <= 0xE5) {
    return 0x4E + (reg - 0xE0);
  }
  return -1;
}

// The common path for one-byte writes, apart from the output commands of `LEDTorchControl`. It
// drops a write whose value the cache holds as valid, else queues and triggers it, then records
// the result.
void CStrobeFenn::OneByteUpdateQueue(uint8_t reg, uint8_t value) {
  const int index = CacheIndex(reg);
  // The enable, the idle and the restore registers act on every write, whatever they hold.
  const bool skippable = index >= 0 && reg != kEnable && reg != kIdle && reg != kRestore46;
  if (skippable && cacheValid_[index] && cache_[index] == value) {
    return;
  }
  CSMBusController* bus = Bus();
  const bool sent = bus != nullptr &&
                    bus->EnqueueQuickWrite(kAddress, reg, 1, value, 1, kTimeout) == 0 &&
                    bus->Trigger(true, eDeviceI2CUpdateType{}, vrm::Semaphore{}) == 0;
  if (index >= 0) {
    // A write that never left must not be taken for the chip's value, or it would never be sent.
    cache_[index] = value;
    cacheValid_[index] = sent;
  }
  // `projectorOn_` follows the writes to the enable register, so stopping, locking down and firing
  // keep it current without setting it themselves.
  if (reg == kEnable) {
    projectorOn_ = value == kFire ? 1 : 0;
  }
}

// Returns nonzero on failure. Without a bus `data` is left untouched, so callers initialise their
// buffers first.
uint32_t CStrobeFenn::ReadRegisters(uint8_t reg, uint8_t* data, uint64_t length) {
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 1;
  }
  return bus->Read(kAddress, &reg, 1, data, length, kReadTimeoutTicks);
}

void CStrobeFenn::ChipInit() {
  // This driver keeps flags bits 1 and 2 as they start: the chip's current-control circuit stays
  // as it powers up and no debug entry is made, so the test-mode sequence is never needed here.
  temperatureReads_ = 254;
  // `kNoReading` lies below absolute zero, which is how the averaging and the thermal checks
  // recognise and leave out a value that was never read.
  std::fill(std::begin(ntc_), std::end(ntc_), kNoReading);
  std::fill(std::begin(die_), std::end(die_), kNoReading);
  std::fill(std::begin(earlierNtc_), std::end(earlierNtc_), kNoReading);
  reportedNtc_ = kNoReading;
}

int CStrobeFenn::Reset() {
  // Must come before the writes below: after a power cycle the cache may still match while the
  // chip does not, and the writes would then be dropped.
  std::fill(std::begin(cacheValid_), std::end(cacheValid_), false);
  SetWDTInterval(0);
  constexpr struct {
    uint8_t reg;
    uint8_t value;
  } kResetWrites[] = {
      {kIdle, kIdleValue},
      {0x32, 0x04},
      {0x73, 0x06},
      {0x74, 0x00},
      {kChannelSelectAB, 0},
      {kChannelSelectC, 0},
      {kFaultMask, 0x40},
      {0x86, 0},
      {0x87, 0},
      {0x88, 0},
      {0x89, 0},
      {kEnable29, 0},
  };
  for (const auto& write : kResetWrites) {
    OneByteUpdateQueue(write.reg, write.value);
  }
  // A reset also ends protection and forgets an overheat, so the pacing of requests stops here
  // until one of them is set again.
  overheat_ = overheatEvent_ = protection_ = projectorOn_ = 0;
  sel34_ = 0;
  // Any count above 247 makes the next temperature request read the die sensors at once instead of
  // waiting for its turn.
  temperatureReads_ = 254;
  fireCounter_ = 1;
  mode_.iout0 = mode_.iout1 = mode_.iout2 = mode_.iout3 = mode_.iout4 = 0;
  channelSelectValue_ = 0;
  // `Resume` clears this flag, and `AllowOn` then repeats the reset before it grants permission.
  resetDone_ = 1;
  return 0;
}

// Changes the driver's state alone; the chip keeps its registers until the next `LEDTorchControl`.
// Under protection or overheat this zero request is counted by the pacing like any other.
void CStrobeFenn::ZeroMode() {
  const ProjectorMode zero = {};
  ProjectorModeControl(&zero);
}

// The mode is zeroed first so that the command that follows finds no current to program. Entering
// arms with an empty channel select; leaving forgets the latched faults and stops with command 6,
// which works without permission.
int CStrobeFenn::Standby(bool enter) {
  ZeroMode();
  if (enter) {
    LEDTorchControl(1);
    overheatEvent_ = 0;
  } else {
    std::memset(latched_, 0, sizeof latched_);
    LEDTorchControl(6);
  }
  return 0;
}

void CStrobeFenn::RailsSet(bool on) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr) {
    return;
  }
  // The rail record's GPIOs at byte offsets 6, 8, 16 and 18.
  constexpr int kFirst = 3, kSecond = 4, kLast = 8, kThird = 9;
  const auto set = [&](int which) {
    // A board may leave some of the four rails without a GPIO; those are skipped.
    if (railInfo_.gpio[which] != sPowerRailInfo::kNone) {
      configurator->GpioSet(railInfo_.gpio[which], on);
    }
  };
  if (on) {
    set(kFirst);
    set(kSecond);
    set(kThird);
    set(kLast);
    // Gives the rails time to come up before `PowerOn` goes on to `Reset` and its register writes.
    // Switching off takes the rails down in the reverse order and needs no wait.
    ISP_delay(0, 10);
  } else {
    set(kLast);
    set(kThird);
    set(kSecond);
    set(kFirst);
  }
}

// The reset after the rails is required: a chip that lost its supply no longer matches the
// register cache.
void CStrobeFenn::PowerOn() {
  RailsSet(true);
  Reset();
}

void CStrobeFenn::PowerOff() { RailsSet(false); }

int CStrobeFenn::DurationGet(uint32_t* first, uint32_t* second) {
  if (first != nullptr) {
    *first = 350;
  }
  if (second != nullptr) {
    *second = 10;
  }
  return 0;
}

// Withdraws permission in the base class first, then stops a projector that may be firing. Both
// registers bypass the cache, so the stop is sent even if it repeats the last values.
void CStrobeFenn::LockDown() {
  CStrobeDriver::LockDown();
  OneByteUpdateQueue(kEnable, 0);
  OneByteUpdateQueue(kIdle, kIdleValue);
}

// After `Resume` the registers are written anew before the base class allows firing again.
void CStrobeFenn::AllowOn() {
  if (resetDone_ == 0) {
    Reset();
  }
  CStrobeDriver::AllowOn();
}

void CStrobeFenn::SetErrorRecovery(bool on) {
  constexpr uint32_t kErrorRecovery = 1u << 4;
  // While this bit is set, `LEDTorchControl` fires where it would otherwise arm.
  flags_ = on ? flags_ | kErrorRecovery : flags_ & ~kErrorRecovery;
}

int CStrobeFenn::EnterProtectionMode(bool on, uint32_t) {
  protection_ = on ? 1 : 0;
  // Counting from 1, as after a reset, the first request after entering is already paced: a
  // projector put into protection for a hazard must not fire its full pulse once more.
  fireCounter_ = on ? 1 : 0;
  return on ? 1 : 0;
}

// Returns the full number of modes even when `modes` is null or `count` is smaller, so a caller
// can ask for the size first.
uint32_t CStrobeFenn::GetProjectorDefaultLUT(ProjectorMode* modes, int count) {
  if (modes != nullptr) {
    for (int i = 0; i < std::min(count, static_cast<int>(kBuiltIns)); ++i) {
      modes[i] = BuiltIn(static_cast<eBuiltIn>(i));
    }
  }
  return kBuiltIns;
}

// Takes the first usable width in record order, iout1 before iout0 and iout2, and skips zero and
// the keep marker. 0 means that no group gives one.
uint32_t CStrobeFenn::GetPrimaryPulseWidth(ProjectorMode* mode) {
  if (mode == nullptr) {
    return 0;
  }
  for (const ProjectorMode::sPulseGroup& group : mode->groups) {
    if (group.width != 0 && group.width != kProjectorKeepValue) {
      return group.width;
    }
  }
  return 0;
}

int CStrobeFenn::ProjectorModeControl(eStrobeType pattern, uint32_t kind, uint32_t level,
                                      uint32_t pulseWidth, ProjectorMode* out) {
  const auto scaled = [level](uint32_t full) {
    // Widened to 64 bits so that the product cannot overflow. Level 128 of 1529 mA gives 195712 /
    // 255 = 767 mA, rounded down; 255 gives the full current.
    return static_cast<uint32_t>(uint64_t{level} * full / 255);
  };
  // A dot pattern fires its built-in mode with the iout1 and iout0 currents scaled to the level.
  const auto dots = [&scaled](eBuiltIn which) {
    ProjectorMode dot = BuiltIn(which);
    dot.groups[kGroupIout1].current = scaled(dot.groups[kGroupIout1].current);
    dot.groups[kGroupIout0].current = scaled(dot.groups[kGroupIout0].current);
    return dot;
  };
  ProjectorMode mode = {};
  switch (static_cast<uint32_t>(pattern)) {
    case 0:
      // Pattern 0 keeps the flood mode's width but drives no channel.
      mode = BuiltIn(kFlood);
      mode.groups[kGroupIout2].current = 0;
      break;
    case 1:
    case 2:
    case 5:
      mode = dots(kDotA);
      break;
    case 3:
      mode = BuiltIn(kFlood);
      // The calibrated current is in µA and becomes mA here, rounded almost fully up, before it is
      // scaled: 222000 gives 222. A calibration of 0 leaves the flood without current.
      mode.groups[kGroupIout2].current = scaled((calIout2_ + 990) / 1000);
      if (calPulseWidth_ != 0) {
        mode.groups[kGroupIout2].width = calPulseWidth_;
      }
      break;
    case 4:
      mode = dots(kDotC);
      break;
    case 6:
      mode = dots(kDotB);
      break;
    case 7:
      mode = dots(kDotD);
      break;
    case 8:
      mode = BuiltIn(kOff);
      break;
    default:
      VRM_ERROR("%s: unsupported projector pattern 0x%x\n", "ProjectorModeControl",
                static_cast<uint32_t>(pattern));
      // An unknown pattern falls back to off, so a wrong request never lights the projector. The
      // call still returns 1.
      mode = BuiltIn(kOff);
      break;
  }
  // Auxiliary current in mA for iout3 (`kind` 1) or iout4 (`kind` 2); it is not scaled by `level`.
  const uint32_t auxiliary = kelvaBuild_ == 81 ? 45 : 58;
  if (kind == 1) {
    mode.groups[kGroupIout3].current = auxiliary;
  } else if (kind == 2) {
    mode.groups[kGroupIout4].current = auxiliary;
  }
  if (pulseWidth != 0) {
    // The marker makes the other overload take the width from `slot` in place of the groups'
    // widths.
    mode.control = kExplicitPulseWidth;
    mode.slot = pulseWidth;
  }
  // The overload works on its own copy, so `out` receives the mode as built here, not what pacing
  // may have replaced it with.
  ProjectorModeControl(&mode);
  if (out != nullptr) {
    *out = mode;
  }
  return 1;
}

int CStrobeFenn::ProjectorModeControl(const ProjectorMode* requested) {
  if (requested == nullptr) {
    return 0;
  }
  ProjectorMode mode = *requested;
  const auto has = [&mode](int group) { return ChannelCurrent(mode.groups[group].current) != 0; };
  if (protection_ != 0 || overheat_ != 0) {
    // Pacing: ten requests off, then one in a safe mode, for as long as it lasts.
    uint32_t count = fireCounter_;
    // Counting from 1, requests one to ten see counts 1 to 10 and go dark. The eleventh sees 11
    // and, if it asks for light, resets the count to 0 and gets the replacement mode. A dark
    // request at that point leaves the count up, so the pulse stays due until light is asked for.
    if (count >= 11) {
      if (has(kGroupIout1) || has(kGroupIout0)) {
        mode = BuiltIn(kSafeDot);
        count = 0;
      } else if (has(kGroupIout2)) {
        mode = BuiltIn(kFlood);
        count = 0;
      }
    }
    fireCounter_ = count + 1;
    if (count != 0) {
      mode = BuiltIn(kOff);
    }
  }
  const uint32_t pulseWidth =
      mode.control == kExplicitPulseWidth ? mode.slot : GetPrimaryPulseWidth(&mode);
  const uint32_t iout0 = ChannelCurrent(mode.groups[kGroupIout0].current);
  const uint32_t iout1 = ChannelCurrent(mode.groups[kGroupIout1].current);
  const uint32_t iout2 = ChannelCurrent(mode.groups[kGroupIout2].current);
  // These limit checks only log and leave the request unchanged. The calibrated flood current is
  // allowed 1 mA of slack and the pulse width 5 µs.
  if (DbgLevel() >= kDebugLevelError) {
    const char* const kName = "ProjectorModeControl";
    const uint32_t currents[] = {iout0, iout1, iout2};
    for (int channel = 0; channel < 3; ++channel) {
      if (currents[channel] > maxCurrent_[channel]) {
        vrm::CLogger::Print("%s: iout%d %d - max%d %d\n", kName, channel, currents[channel],
                            channel, maxCurrent_[channel]);
      }
    }
    if (calIout2_ != 0 && uint64_t{iout2} * 1000 > uint64_t{calIout2_} + 1000) {
      vrm::CLogger::Print("%s: IOUT2 %d - calI2 %d\n", kName, iout2 * 1000, calIout2_);
    }
    if (calPulseWidth_ != 0 && iout2 != 0 && pulseWidth > calPulseWidth_ + 5) {
      vrm::CLogger::Print("%s: PW %d - calPW %d\n", kName, pulseWidth, calPulseWidth_);
    }
  }
  constexpr uint64_t kAuxiliaryMaxUa = 163000;
  mode_.iout0 = iout0 * 1000;
  mode_.iout1 = iout1 * 1000;
  mode_.iout2 = iout2 * 1000;
  // One bit per main channel, as `kArming` and `SetContext` expect: `kDotC`, with iout0 and iout1
  // lit, gives 4 | 2 = 6.
  mode_.channelSelect =
      static_cast<uint8_t>((iout0 != 0 ? 4 : 0) | (iout1 != 0 ? 2 : 0) | (iout2 != 0 ? 1 : 0));
  // The delay comes from the iout1 group alone; the keep marker leaves the previous one in force.
  if (mode.groups[kGroupIout1].delay != kProjectorKeepValue) {
    mode_.delay = mode.groups[kGroupIout1].delay;
  }
  // Multiplied in 64 bits and capped at 163000 µA, which `SetContext` turns into code (163000 +
  // 2627) / 5254 = 31.
  mode_.iout3 = static_cast<uint32_t>(
      std::min(uint64_t{mode.groups[kGroupIout3].current} * 1000, kAuxiliaryMaxUa));
  mode_.iout4 = static_cast<uint32_t>(
      std::min(uint64_t{mode.groups[kGroupIout4].current} * 1000, kAuxiliaryMaxUa));
  mode_.pulseWidth = pulseWidth;
  mode_.contextEnable = 1;
  mode_.mode = mode;
  return 1;
}

// Used both to program the chip and to compute what `ValidateConfig` expects, so the two cannot
// drift apart. On channels 0 and 1 a step is 9860 µA, rounded to nearest: 1529 mA gives 1533930 /
// 9860 = 155.
uint8_t CStrobeFenn::GetCurrentCode(uint32_t microamps, uint8_t channel) const {
  if (channel == 2) {
    // Channel 2 has an offset: 0 µA is already code 10, and 222 mA gives 309118 / 8297 = 37. The
    // clamp keeps the largest result at 255.
    return static_cast<uint8_t>((std::min(microamps, 2032760u) + 87118) / 8297);
  }
  if (microamps < 2514301) {
    return static_cast<uint8_t>(((microamps + 4930) / 9860) & 0xFF);
  }
  if (DbgLevel() >= kDebugLevelError) {
    vrm::CLogger::Print("current (%d uA) too high!\n", microamps);
  }
  return 0xFF;
}

CStrobeFenn::sScriptEntry* CStrobeFenn::ScriptEntry(uint16_t reg) {
  for (int i = 0; script_ != nullptr && i < kScriptEntries && script_[i].reg != kScriptEnd; ++i) {
    if (script_[i].reg == reg) {
      return &script_[i];
    }
  }
  return nullptr;
}

// A register that the script does not contain is ignored, so patching cannot make the script
// longer.
void CStrobeFenn::ScriptPatch(uint16_t reg, uint8_t value) {
  if (sScriptEntry* entry = ScriptEntry(reg); entry != nullptr) {
    entry->value = value;
  }
}

uint8_t CStrobeFenn::ScriptValue(uint16_t reg) {
  const sScriptEntry* entry = ScriptEntry(reg);
  return entry != nullptr ? static_cast<uint8_t>(entry->value) : 0;
}

void CStrobeFenn::SetContext() {
  ScriptPatch(kIdleVoltageA, idleVoltageCode_);
  ScriptPatch(kIdleVoltageB, idleVoltageCode_);
  ScriptPatch(kContextEnable, mode_.contextEnable);
  // With the context disabled, the delays and current codes in the script keep their earlier
  // values.
  if (mode_.contextEnable == 0) {
    return;
  }
  const uint8_t select = mode_.channelSelect;
  if ((select == 3 || select == 5 || select == 7) && DbgLevel() >= kDebugLevelError) {
    vrm::CLogger::Print("%s: unsupported buck boost configuration on context A! %x\n", "SetContext",
                        select);
  }
  // Delays in µs become 20-bit counts of the master clock, spread over three registers.
  const auto delay = [this](uint8_t first, uint32_t microseconds) {
    // `d` is the count times 1000, so the shifts by 8 and 16 bits become divisions by 256000 and
    // 65536000. At 12 MHz, 100 µs gives 1200 counts, 0x4B0: 0xB0 goes into the first register,
    // 0x04 into the second.
    const uint64_t d = uint64_t{microseconds} * (mclkHz_ / 1000);
    ScriptPatch(first, static_cast<uint8_t>((d / 1000) & 0xFF));
    ScriptPatch(first + 1, static_cast<uint8_t>((d / 256000) & 0xFF));
    // The third register holds only the top four bits of the count; its upper nibble belongs to
    // something else and is preserved.
    const auto high = static_cast<uint8_t>(ScriptValue(first + 2) & 0xF0);
    ScriptPatch(first + 2, static_cast<uint8_t>(high | ((d / 65536000) & 0xF)));
  };
  delay(kDelay, mode_.delay);
  delay(kSecondDelay, mode_.secondDelay);
  ScriptPatch(kCurrentCode0, GetCurrentCode(mode_.iout0, 0));
  ScriptPatch(kCurrentCode1, GetCurrentCode(mode_.iout1, 1));
  ScriptPatch(kCurrentCode2, GetCurrentCode(mode_.iout2, 2));
  uint8_t sel34 = 0;
  // The auxiliary channels are used only together with iout0 or iout1. For a flood or a dark mode
  // their select bits stay 0.
  if (select > 1) {
    const auto auxiliary = [&](uint8_t reg, uint32_t microamps, uint8_t bit) {
      if (microamps != 0) {
        // Rounded to nearest in steps of 5254 µA: 58 mA gives 60627 / 5254 = 11. `ValidateConfig`
        // repeats this formula, so the two must change together.
        ScriptPatch(reg, static_cast<uint8_t>((microamps + 2627) / 5254));
        sel34 |= bit;
      } else {
        ScriptPatch(reg, 0);
      }
    };
    auxiliary(kCurrentCode3, mode_.iout3, 1u << 5);
    auxiliary(kCurrentCode4, mode_.iout4, 1u << 4);
  }
  sel34_ = sel34;
  ScriptPatch(kSel34, sel34);
}

// Sends the entries in table order. Writes that the cache already holds cost no bus time, while
// wait entries block the calling task.
void CStrobeFenn::ScriptRun() {
  constexpr uint32_t kScriptRunning = 1u << 5;
  if (script_ == nullptr) {
    return;
  }
  flags_ |= kScriptRunning;
  for (int i = 0; i < kScriptEntries && script_[i].reg != kScriptEnd; ++i) {
    if (script_[i].reg == kScriptWait) {
      vrm::os::TaskDelay(script_[i].value);
    } else if (script_[i].reg < 0x100) {
      OneByteUpdateQueue(static_cast<uint8_t>(script_[i].reg),
                         static_cast<uint8_t>(script_[i].value));
    }
  }
  flags_ &= ~kScriptRunning;
}

void CStrobeFenn::Stop() {
  OneByteUpdateQueue(kEnable, 0);
  OneByteUpdateQueue(kIdle, kIdleValue);
}

void CStrobeFenn::ClearFiringState() {
  mode_.iout0 = 0;
  mode_.iout2 = 0;
  mode_.mode.slot = 0;
}

void CStrobeFenn::LEDTorchControl(uint32_t command) {
  const char* const kName = "LEDTorchControl";
  // Logs only; whether the command goes ahead is decided by the gate further down.
  if (DbgLevel() >= kDebugLevelError && (IsPowerOn() == 0 || overheat_ != 0)) {
    VRM_ERROR("%s: PROJECTOR IS OFF.\n", kName);
  }
  // Commands 3 to 5 return from this switch, ahead of the watchdog and permission gate.
  switch (command) {
    case 3:
      OneByteUpdateQueue(kRestore46, restore46_);
      return;
    case 4:
    case 5: {
      // The output register directly, past the cache.
      CSMBusController* bus = Bus();
      if (bus != nullptr) {
        bus->EnqueueQuickWrite(kAddress, kOutput, 1, command == 4 ? 0x00 : 0x1F, 1, kTimeout);
        bus->Trigger(true, eDeviceI2CUpdateType{}, vrm::Semaphore{});
      }
      return;
    }
    default:
      break;
  }
  const bool expired = WDTExpired();
  // The gate for firing and arming: an expired watchdog or missing permission turns the command
  // into a stop. Command 6 takes this path by design, whatever the permission.
  if (expired || onPermission_ < kAllowed || command == 6) {
    if (command == 6) {
      // Logged before `Stop`, so that the line shows the enable register as it was during
      // operation.
      ProjectorState(true, nullptr);
    }
    Stop();
    if (onPermission_ > 0 || command == 6) {
      if (!expired) {
        vrm::CLogger::Log("PROJECTOR Standby. %d @%llu\n", pulseCounter_ >> 2,
                          static_cast<unsigned long long>(IspTimeCodeGet() / 6));
      } else if (DbgLevel() >= kDebugLevelError) {
        VRM_ERROR("%s: PROJECTOR WDT EXPIRED.\n", kName);
      }
    } else if (DbgLevel() >= kDebugLevelError) {
      VRM_ERROR("%s: PROJECTOR ON DENIED.\n", kName);
    }
    ClearFiringState();
    return;
  }
  // The context is programmed before the enable or arming write below, so that the chip does not
  // start on the previous mode's currents.
  SetContext();
  ScriptRun();
  constexpr uint32_t kErrorRecovery = 1u << 4;
  if (command == 0 || command == 2 || (flags_ & kErrorRecovery) != 0) {
    OneByteUpdateQueue(kEnable, kFire);
  } else {
    // The table turns the select bits into the chip's arming value: 6 (iout0 and iout1) gives 3,
    // and 1 (iout2) gives 4. The value is kept for `ValidateConfig` to compare.
    channelSelectValue_ = kArming[mode_.channelSelect & 7];
    OneByteUpdateQueue(kChannelSelectAB, channelSelectValue_);
  }
  if (projectorOn_ == 0) {
    ClearFiringState();
  }
}

// Reports what was programmed, converted back to mA, so the cap shows: an auxiliary request of 200
// mA reads back as 163.
CStrobeDriver::sProjectorConfig CStrobeFenn::ProjectorConfigGet() const {
  sProjectorConfig config = {};
  config.pulseWidth = mode_.pulseWidth;
  config.current[kGroupIout1] = mode_.iout1 / 1000;
  config.current[kGroupIout0] = mode_.iout0 / 1000;
  config.current[kGroupIout2] = mode_.iout2 / 1000;
  config.current[kGroupIout3] = mode_.iout3 / 1000;
  config.current[kGroupIout4] = mode_.iout4 / 1000;
  return config;
}

}  // namespace irisk::testing
