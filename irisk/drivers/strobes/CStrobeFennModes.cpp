// The projector's modes and firing: the built-in modes, a mode from a pattern and a level, the
// module's limits on every mode, the current codes and the context script, and LEDTorchControl,
// where the gate stands in front of every enable.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/drivers/strobes/fenn_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace fenn;
using vrm::kDebugLevelError;

namespace {

// kBuiltIns sizes the table below and is the count that GetProjectorDefaultLUT reports, so a new
// mode goes before it and takes the table row at the same position.
enum eBuiltIn : int { kOff, kDotA, kDotB, kDotC, kDotD, kFlood, kSafeDot, kBuiltIns };

/// The built-in modes in `eBuiltIn` order: currents of iout1, iout0 and iout2 (mA) and the width
/// of all three.
constexpr struct {
  uint32_t iout1;
  uint32_t iout0;
  uint32_t iout2;
  uint32_t width;
} kBuiltInModes[kBuiltIns] = {
    {0, 0, 0, 2940},     {1529, 0, 0, 2940}, {1242, 0, 0, 2940}, {1529, 1824, 0, 2940},
    {828, 986, 0, 2940}, {0, 0, 222, 1000},  {394, 0, 0, 2940},
};

// The width goes in even where the current is 0, so GetPrimaryPulseWidth finds one in a dark mode
// as well: 2940 for kOff.
ProjectorMode BuiltIn(eBuiltIn which) {
  const auto& row = kBuiltInModes[which];
  ProjectorMode mode = {};
  mode.groups[kGroupIout1] = {row.iout1, 0, row.width};
  mode.groups[kGroupIout0] = {row.iout0, 0, row.width};
  mode.groups[kGroupIout2] = {row.iout2, 0, row.width};
  if (which == kOff) {
    mode.slot = 1;
  }
  return mode;
}

/// The arming byte of register 0x49 for each channel select.
constexpr uint8_t kArming[8] = {0x00, 0x04, 0x02, 0x05, 0x01, 0x05, 0x03, 0x05};

/// A mode's current in mA, 0 for the values that mean none.
uint32_t ChannelCurrent(uint32_t value) { return value >= 0xFFFF ? 0 : value; }

// Levels run from 0 to this value, which leaves a pattern's currents unscaled.
constexpr uint32_t kLevelFull = 255;

}  // namespace

// The return value is the size of the whole table, whatever was copied, so a call with null modes
// just asks for it. A smaller count copies the first modes, and a count of 0 or less copies
// nothing.
uint32_t CStrobeFenn::GetProjectorDefaultLUT(ProjectorMode* modes, int count) {
  if (modes != nullptr) {
    for (int i = 0; i < std::min(count, static_cast<int>(kBuiltIns)); ++i) {
      modes[i] = BuiltIn(static_cast<eBuiltIn>(i));
    }
  }
  return kBuiltIns;
}

// Takes the first group, in storage order, that has a real width. Groups with 0 or the keep value
// are passed over, and 0 comes back when there is no such group.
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

// Turns a pattern into a mode and hands it to the overload below, which stores it in mode_. The
// chip sees nothing until LEDTorchControl builds and sends the context. The mode returned in out
// is limited but not paced: under protection or overheat the stored one can be dark while out
// still shows currents.
int CStrobeFenn::ProjectorModeControl(eStrobeType pattern, uint32_t kind, uint32_t level,
                                      uint32_t pulseWidth, ProjectorMode* out) {
  if (level > kLevelFull) {
    VRM_LOG_ERROR("%s: level %u above %u\n", "ProjectorModeControl", level, kLevelFull);
    level = kLevelFull;
  }
  // The product is taken in 64 bits and the division rounds down: level 128 of 1529 mA gives
  // 195712 / 255 = 767 mA.
  const auto scaled = [level](uint32_t full) {
    return static_cast<uint32_t>(uint64_t{level} * full / kLevelFull);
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
      mode = BuiltIn(kFlood);
      // The flood mode's width stays while its current goes, so the channel select comes out as 0
      // and the frame is dark.
      mode.groups[kGroupIout2].current = 0;
      break;
    case 1:
    case 2:
    case 5:
      mode = dots(kDotA);
      break;
    case 3:
      mode = BuiltIn(kFlood);
      // The calibration is in µA and the mode in mA, and this rounds up once the remainder reaches
      // 10 µA: 222009 gives 222, 222010 gives 223. Without a calibration the result is 0 and the
      // flood stays dark.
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
      mode = BuiltIn(kOff);
      break;
  }
  const uint32_t auxiliary = kelvaBuild_ == 81 ? 45 : 58;
  // Kind 1 adds iout3, kind 2 adds iout4, and other kinds add neither. SetContext drops the
  // auxiliary current again unless iout0 or iout1 fires with it.
  if (kind == 1) {
    mode.groups[kGroupIout3].current = auxiliary;
  } else if (kind == 2) {
    mode.groups[kGroupIout4].current = auxiliary;
  }
  // The explicit width travels in the slot word, and the control word says that slot holds one. It
  // then takes precedence over the groups' widths, which stay as they were.
  if (pulseWidth != 0) {
    mode.control = kExplicitPulseWidth;
    mode.slot = pulseWidth;
  }
  // The caller takes its exposure from the mode it gets back: it gets the mode as limited.
  Limit(mode);
  // The overload limits the mode a second time. That changes nothing here, since values already
  // cut pass the same checks.
  ProjectorModeControl(&mode);
  if (out != nullptr) {
    *out = mode;
  }
  return 1;
}

// Cuts the mode in place and never refuses it. It has to run before mode_ is filled, because the
// currents and the width are taken from the result.
void CStrobeFenn::Limit(ProjectorMode& mode) {
  const char* const kName = "ProjectorModeControl";
  // maxCurrent_ is indexed by channel number, the mode by group, so this table translates between
  // them.
  static const int kGroupOfChannel[3] = {kGroupIout0, kGroupIout1, kGroupIout2};
  for (int channel = 0; channel < 3; ++channel) {
    uint32_t& current = mode.groups[kGroupOfChannel[channel]].current;
    // Values of 0xFFFF and above count as 0 in this test, so they are left in the mode unchanged.
    if (ChannelCurrent(current) > maxCurrent_[channel]) {
      VRM_LOG_ERROR("%s: iout%d %d - max%d %d\n", kName, channel, ChannelCurrent(current), channel,
                    maxCurrent_[channel]);
      current = maxCurrent_[channel];
    }
  }
  uint32_t& flood = mode.groups[kGroupIout2].current;
  // The flood may exceed its calibration by up to 1000 µA, which leaves room for the rounding up
  // in the flood pattern. With 222500 µA, 223 mA passes and 224 mA is cut to 223500 / 1000 = 223
  // mA.
  if (calIout2_ != 0 && uint64_t{ChannelCurrent(flood)} * 1000 > uint64_t{calIout2_} + 1000) {
    VRM_LOG_ERROR("%s: IOUT2 %d - calI2 %d\n", kName, ChannelCurrent(flood) * 1000, calIout2_);
    flood = (calIout2_ + 1000) / 1000;
  }
  for (int aux : {kGroupIout3, kGroupIout4}) {
    if (ChannelCurrent(mode.groups[aux].current) * 1000 > kAuxiliaryMaxUa) {
      mode.groups[aux].current = kAuxiliaryMaxUa / 1000;
    }
  }
  // The width limit belongs to the flood calibration, so a mode without flood current, or a module
  // without a calibrated width, keeps its widths.
  if (calPulseWidth_ == 0 || ChannelCurrent(flood) == 0) {
    return;
  }
  // A flood pulse no longer than its calibration allows, whichever word gives the width.
  const uint32_t widest = calPulseWidth_ + 5;
  const auto cut = [&](uint32_t& width) {
    // The keep value is a marker, not a length, and must survive the comparison. With a calibrated
    // width of 1000, widths up to 1005 pass and longer ones become 1005.
    if (width != kProjectorKeepValue && width > widest) {
      VRM_LOG_ERROR("%s: PW %d - calPW %d\n", kName, width, calPulseWidth_);
      width = widest;
    }
  };
  // Slot is a width only under this control value. Otherwise it has another use, such as the 1 in
  // the off mode, and must not be cut.
  if (mode.control == kExplicitPulseWidth) {
    cut(mode.slot);
  }
  for (ProjectorMode::sPulseGroup& group : mode.groups) {
    cut(group.width);
  }
}

// Stores the request in mode_ as limited, and possibly paced, values; nothing is written to the
// chip. It works on a copy, so the caller's mode stays as it was. A null request returns 0 and
// leaves mode_ alone.
int CStrobeFenn::ProjectorModeControl(const ProjectorMode* requested) {
  if (requested == nullptr) {
    return 0;
  }
  ProjectorMode mode = *requested;
  const auto has = [&mode](int group) { return ChannelCurrent(mode.groups[group].current) != 0; };
  if (protection_ != 0 || overheat_ != 0) {
    // Pacing: ten requests off, then one in a safe mode, for as long as it lasts.
    uint32_t count = fireCounter_;
    // From a count of 1, ten requests go dark while the count climbs to 11. The eleventh gets a
    // safe mode and brings it back to 1. If the request at 11 has no current in iout0, iout1 or
    // iout2, the count keeps rising and the safe mode waits for the next one that has.
    if (count >= 11) {
      // The safe mode replaces the whole request, its width included, and dots win over flood when
      // both are asked for.
      if (has(kGroupIout1) || has(kGroupIout0)) {
        mode = BuiltIn(kSafeDot);
        count = 0;
      } else if (has(kGroupIout2)) {
        mode = BuiltIn(kFlood);
        count = 0;
      }
    }
    fireCounter_ = count + 1;
    // A count of 0 marks the one request allowed through, so everything that leaves count at 0
    // must already have put a safe mode in place.
    if (count != 0) {
      mode = BuiltIn(kOff);
    }
  }
  // Requests that come straight to this overload, and the safe modes just chosen, have not met the
  // limits yet.
  Limit(mode);
  const uint32_t pulseWidth =
      mode.control == kExplicitPulseWidth ? mode.slot : GetPrimaryPulseWidth(&mode);
  const uint32_t iout0 = ChannelCurrent(mode.groups[kGroupIout0].current);
  const uint32_t iout1 = ChannelCurrent(mode.groups[kGroupIout1].current);
  const uint32_t iout2 = ChannelCurrent(mode.groups[kGroupIout2].current);
  // mode_ holds currents in µA while the mode's groups hold mA. GetCurrentCode and ValidateConfig
  // depend on the µA values.
  mode_.iout0 = iout0 * 1000;
  mode_.iout1 = iout1 * 1000;
  mode_.iout2 = iout2 * 1000;
  // One bit for each main channel, used as the index into kArming: iout0 with iout1 gives 6 and
  // arms with 0x03.
  mode_.channelSelect =
      static_cast<uint8_t>((iout0 != 0 ? 4 : 0) | (iout1 != 0 ? 2 : 0) | (iout2 != 0 ? 1 : 0));
  // The context's delay comes from the iout1 group, whichever channel fires. The keep value leaves
  // the delay of the earlier mode in force.
  if (mode.groups[kGroupIout1].delay != kProjectorKeepValue) {
    mode_.delay = mode.groups[kGroupIout1].delay;
  }
  mode_.iout3 = static_cast<uint32_t>(
      std::min(uint64_t{mode.groups[kGroupIout3].current} * 1000, uint64_t{kAuxiliaryMaxUa}));
  mode_.iout4 = static_cast<uint32_t>(
      std::min(uint64_t{mode.groups[kGroupIout4].current} * 1000, uint64_t{kAuxiliaryMaxUa}));
  mode_.pulseWidth = pulseWidth;
  mode_.contextEnable = 1;
  mode_.mode = mode;
  return 1;
}

// ValidateConfig compares the chip's registers with this same function, so a change here moves
// both sides together. Channels other than 2 round to the nearest step of 9860 µA: 1529000 µA
// gives 155. From 2514301 µA upwards the code stays at 255 instead of wrapping round to a small
// one.
uint8_t CStrobeFenn::GetCurrentCode(uint32_t microamps, uint8_t channel) const {
  if (channel == 2) {
    // This scale has an offset: 222000 µA gives 309118 / 8297 = 37, and 0 µA still gives 10. A
    // dark channel 2 therefore rests on the channel select, not on its code. The cap keeps the
    // largest result at 255.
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

// Finds the first entry for a register, stopping at the end marker or the script's full length.
// Later entries for the same register are not reached, so patches do not change them.
CStrobeFenn::sScriptEntry* CStrobeFenn::ScriptEntry(uint16_t reg) {
  for (int i = 0; script_ != nullptr && i < kScriptEntries && script_[i].reg != kScriptEnd; ++i) {
    if (script_[i].reg == reg) {
      return &script_[i];
    }
  }
  return nullptr;
}

// A register that the script does not contain is skipped without a message.
void CStrobeFenn::ScriptPatch(uint16_t reg, uint8_t value) {
  if (sScriptEntry* entry = ScriptEntry(reg); entry != nullptr) {
    entry->value = value;
  }
}

uint8_t CStrobeFenn::ScriptValue(uint16_t reg) {
  const sScriptEntry* entry = ScriptEntry(reg);
  return entry != nullptr ? static_cast<uint8_t>(entry->value) : 0;
}

// Only edits the script in memory; ScriptRun has to follow before the chip has the new values.
// With the context disabled, the remaining entries keep what they held.
void CStrobeFenn::SetContext() {
  ScriptPatch(kIdleVoltageA, idleVoltageCode_);
  ScriptPatch(kIdleVoltageB, idleVoltageCode_);
  ScriptPatch(kContextEnable, mode_.contextEnable);
  if (mode_.contextEnable == 0) {
    return;
  }
  const uint8_t select = mode_.channelSelect;
  // These are the selects that join iout2 with iout0 or iout1. They are only reported, and the
  // context is still built.
  if ((select == 3 || select == 5 || select == 7) && DbgLevel() >= kDebugLevelError) {
    vrm::CLogger::Print("%s: unsupported buck boost configuration on context A! %x\n", "SetContext",
                        select);
  }
  // Delays in µs become 20-bit counts of the master clock, spread over three registers.
  const auto delay = [this](uint8_t first, uint32_t microseconds) {
    // Microseconds times kHz is a thousand times the count, so the divisors are 1000, 1000 * 256
    // and 1000 * 65536. At 19.2 MHz, 100 µs gives 1920000, a count of 1920 or 0x780: low byte
    // 0x80, middle byte 0x07, high part 0.
    const uint64_t d = uint64_t{microseconds} * (mclkHz_ / 1000);
    ScriptPatch(first, static_cast<uint8_t>((d / 1000) & 0xFF));
    ScriptPatch(first + 1, static_cast<uint8_t>((d / 256000) & 0xFF));
    // The third register has only four bits of the count; its upper four are kept from the script.
    const auto high = static_cast<uint8_t>(ScriptValue(first + 2) & 0xF0);
    ScriptPatch(first + 2, static_cast<uint8_t>(high | ((d / 65536000) & 0xF)));
  };
  delay(kDelay, mode_.delay);
  delay(kSecondDelay, mode_.secondDelay);
  ScriptPatch(kCurrentCode0, GetCurrentCode(mode_.iout0, 0));
  ScriptPatch(kCurrentCode1, GetCurrentCode(mode_.iout1, 1));
  ScriptPatch(kCurrentCode2, GetCurrentCode(mode_.iout2, 2));
  uint8_t sel34 = 0;
  // The auxiliary outputs go only with iout0 or iout1. For flood alone or a dark frame their old
  // codes stay in the script, and the select of 0 turns them off.
  if (select > 1) {
    const auto auxiliary = [&](uint8_t reg, uint32_t microamps, uint8_t bit) {
      if (microamps != 0) {
        // Rounds to the nearest step of 5254 µA, so 58000 µA gives 60627 / 5254 = 11.
        // ValidateConfig repeats this formula and must change with it.
        ScriptPatch(reg, static_cast<uint8_t>((microamps + 2627) / 5254));
        sel34 |= bit;
      } else {
        ScriptPatch(reg, 0);
      }
    };
    auxiliary(kCurrentCode3, mode_.iout3, 1u << 5);
    auxiliary(kCurrentCode4, mode_.iout4, 1u << 4);
  }
  // Kept as the value ValidateConfig expects in the register; it compares the iout3 and iout4
  // codes only when this is not 0.
  sel34_ = sel34;
  ScriptPatch(kSel34, sel34);
}

// Sends the entries in order up to the end marker. A wait entry delays the calling task by its
// value, and any other entry numbered 0x100 or above is skipped, as it fits no one-byte register.
void CStrobeFenn::ScriptRun(const sScriptEntry* script, int entries) {
  if (script == nullptr) {
    return;
  }
  flags_ |= kFlagScriptRunning;
  for (int i = 0; i < entries && script[i].reg != kScriptEnd; ++i) {
    if (script[i].reg == kScriptWait) {
      vrm::os::TaskDelay(script[i].value);
    } else if (script[i].reg < 0x100) {
      OneByteUpdateQueue(static_cast<uint8_t>(script[i].reg),
                         static_cast<uint8_t>(script[i].value));
    }
  }
  flags_ &= ~kFlagScriptRunning;
}

void CStrobeFenn::ClearFiringState() {
  mode_.iout0 = 0;
  mode_.iout2 = 0;
  mode_.mode.slot = 0;
}

// Returns false once it has stopped the projector, and the caller must then send nothing more.
// Only the message depends on projectorOn_; the stop is sent at every call with a closed gate.
bool CStrobeFenn::GateCheck() {
  const eEmitGate gate = EmitGate();
  if (gate == kEmitOpen) {
    return true;
  }
  if (projectorOn_ != 0) {
    VRM_ERROR("%s: PROJECTOR %s, stopped.\n", "GateCheck", EmitGateName(gate));
  }
  // Whatever the driver believes the chip holds, the stop goes to it again.
  Stop();
  ClearFiringState();
  return false;
}

// Carries out a command with the mode stored beforehand, so a new mode must be set first;
// ThermalCheck does this with ZeroMode before it passes 1. Commands 3, 4 and 5 return early and 6
// forces standby. The others send the context, then write the enable for 0 and 2 or just arm the
// channel select.
void CStrobeFenn::LEDTorchControl(uint32_t command) {
  const char* const kName = "LEDTorchControl";
  if (DbgLevel() >= kDebugLevelError && (IsPowerOn() == 0 || overheat_ != 0)) {
    VRM_ERROR("%s: PROJECTOR IS OFF.\n", kName);
  }
  switch (command) {
    case 3:
      // Once a frame: the frame after the watchdog expires or the permission goes is dark.
      if (GateCheck()) {
        OneByteUpdateQueue(kRestore46, restore46_);
      }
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
  // The gate is asked before the context is touched, so with a closed gate no current code or
  // select of the new mode is sent.
  const eEmitGate gate = EmitGate();
  if (gate != kEmitOpen || command == 6) {
    if (command == 6) {
      // The state is logged ahead of the stop, while the registers still show what the projector
      // was doing.
      ProjectorState(true, nullptr);
    }
    Stop();
    if (onPermission_ > 0 || command == 6) {
      if (gate != kEmitWatchdogExpired) {
        vrm::CLogger::Log("PROJECTOR Standby. %d @%llu\n", pulseCounter_ >> 2,
                          static_cast<unsigned long long>(IspTimeCodeGet() / 6));
      } else {
        VRM_ERROR("%s: PROJECTOR WDT EXPIRED.\n", kName);
      }
    } else {
      VRM_ERROR("%s: PROJECTOR ON DENIED.\n", kName);
    }
    ClearFiringState();
    return;
  }
  // The script must be patched before it runs, or the chip would get the previous mode's codes.
  SetContext();
  ScriptRun(script_, kScriptEntries);
  // During error recovery every command that gets this far writes the enable, not just 0 and 2.
  if (command == 0 || command == 2 || (flags_ & kFlagErrorRecovery) != 0) {
    OneByteUpdateQueue(kEnable, kFire);
  } else {
    // The armed value is remembered because ValidateConfig compares the chip's register with it.
    channelSelectValue_ = kArming[mode_.channelSelect & 7];
    OneByteUpdateQueue(kChannelSelectAB, channelSelectValue_);
    if (channelSelectValue_ == 0) {
      // A dark frame (every standby, the zero mode, a paced-off request) leaves the enable as it
      // is; the auxiliary outputs answer to their own select, so it goes dark as checked as the
      // main one, whatever the script's timed write of it met.
      StopRegister(kSel34, 0);
    }
  }
  if (projectorOn_ == 0) {
    ClearFiringState();
  }
}

uint32_t CStrobeFenn::PulseBudget(uint32_t frameRate, uint32_t width, uint64_t energy) {
  const uint64_t n = uint64_t{frameRate} * width * energy;
  // A zero factor would divide by zero below, so it gives a budget of 0.
  if (n == 0) {
    return 0;
  }
  // The integer division before the / 1000.0 keeps three decimals. A frame rate of 7680, a width
  // of 2940 and an energy of 3914 give 873, so 0.873. Below 1, the power then lowers the result
  // more than in proportion.
  const double budget = static_cast<double>(77205544554455ull / n) / 1000.0;
  return base::SaturatingCast<uint32_t>((frameRate * std::pow(budget, 4.0 / 3.0) + 128) / 256);
}

// More than a query: a closed gate makes it stop the projector and clear firing state. Either
// output may be null, and both are left unwritten when the answer is 0.
int CStrobeFenn::ProjectorIsFiring(uint32_t frameRate, bool* flood, uint32_t* value) {
  // Asked once a frame, also where the per-frame command is skipped: a closed gate stops here too.
  if (!GateCheck() || projectorOn_ == 0 || mode_.contextEnable == 0 || mode_.pulseWidth == 0 ||
      (mode_.iout0 == 0 && mode_.iout1 == 0 && mode_.iout2 == 0)) {
    return 0;
  }
  if (flood == nullptr && value == nullptr) {
    return 1;
  }
  const bool isFlood = mode_.iout2 != 0;
  uint64_t energy = 0;
  if (flood != nullptr) {
    *flood = isFlood;
  }
  if (isFlood) {
    // This result ignores the pulse width: a frame rate of 7680 gives 49.8, cut to 49.
    if ((variant_ & 1) != 0) {
      // The fixed-calibration module has its own budget, proportional to the frame rate.
      if (value != nullptr) {
        *value = static_cast<uint32_t>(frameRate * 1.66 / 256);
      }
      return 1;
    }
    energy = 439;
  } else {
    // The weight depends on which channels fire, not on how strong their currents are; the width
    // enters later, in PulseBudget.
    energy = mode_.iout0 != 0 ? (mode_.iout1 != 0 ? 3914 : 2091) : 1760;
    energy += mode_.iout3 != 0 || mode_.iout4 != 0 ? 65 : 0;
  }
  if (value != nullptr) {
    *value = PulseBudget(frameRate, mode_.pulseWidth, energy);
  }
  return 1;
}

// Classifies the given mode, or the stored one when mode is null. Any output may be null.
int CStrobeFenn::IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* pattern,
                                 uint16_t* aux) {
  const ProjectorMode& m = mode != nullptr ? *mode : mode_.mode;
  const uint32_t iout1 = m.groups[kGroupIout1].current, iout0 = m.groups[kGroupIout0].current;
  const uint32_t iout2 = m.groups[kGroupIout2].current;
  uint32_t kind = 0;
  uint16_t code = 0;
  auto auxiliary = static_cast<uint16_t>((m.groups[kGroupIout4].current != 0 ? 2 : 0) |
                                         (m.groups[kGroupIout3].current != 0 ? 1 : 0));
  int compatible = 1;
  // The mask accepts revisions 0x64 and 0x65, where iout0 alone decides. The built-in kDotC, with
  // 1824 mA on iout0, gives kind 5 and code 1 there, but kind 4 and code 2 on other revisions.
  if ((ChipRevisionGet() & 0xFE) == 0x64 && iout0 != 0) {
    kind = 5;
    code = iout0 <= 1000 ? 3 : 1;
  } else if (iout0 != 0) {
    kind = 4;
    code = iout1 <= 1300 ? 4 : 2;
  } else if (iout1 != 0) {
    kind = 5;
    code = iout1 > 1300 ? 1 : 3;
  } else {
    kind = iout2 != 0 ? 3 : 8;
    code = iout2 != 0 ? 4096 : 0;
    // Flood and dark modes report no auxiliary outputs, even if the mode carries a current for
    // them.
    auxiliary = 0;
    compatible = 0;
  }
  if (type != nullptr) {
    *type = static_cast<eStrobeType>(kind);
  }
  if (pattern != nullptr) {
    *pattern = code;
  }
  if (aux != nullptr) {
    *aux = auxiliary;
  }
  return compatible;
}

// Reports the stored mode in mA, after limits and pacing, so it can differ from what was
// requested.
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

}  // namespace irisk
