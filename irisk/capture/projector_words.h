// The words of the capture core's projector control: the flags of a mode record, the control words
// of its tables, the driver's states and the bits of the core's debug flags that concern it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "irisk/bases/isp_utilities.h"
#include "irisk/records/projector_mode.h"

namespace irisk::projector {

inline constexpr uint32_t kTicksPerMicrosecond = 6;  // of the ISP time code

/// The ISP time code in µs.
inline uint64_t NowUs() { return IspTimeCodeGet() / kTicksPerMicrosecond; }

/// The watchdog interval in ms for the host's seconds. One past the range of a 32-bit count of
/// milliseconds saturates: it must neither wrap to 0, which turns the watchdog off, nor to an
/// interval a fraction of the one asked for.
constexpr uint32_t WatchdogMs(uint32_t seconds) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000, UINT32_MAX));
}

/// Kinds 4 and 5 of the strobe are the depth projectors.
constexpr bool IsProjectorKind(uint32_t kind) { return kind == 4 || kind == 5; }

/// The words of a projector's specification: its version, its type and its last identity word.
constexpr uint16_t SpecVersion(const ProjectorSpec& spec) {
  return static_cast<uint16_t>(spec.kind >> 16);
}
constexpr uint16_t SpecType(const ProjectorSpec& spec) { return static_cast<uint16_t>(spec.kind); }
constexpr uint16_t SpecLastWord(const ProjectorSpec& spec) {
  return static_cast<uint16_t>(spec.further[3] >> 16);
}

// The flags word of a mode handed in.
inline constexpr uint32_t kKeepValues = 1u << 31;       // leave the look-up entry's values alone
inline constexpr uint32_t kKeepControl = 1u << 30;      // leave its control word alone
inline constexpr uint32_t kPlaceInSequence = 1u << 29;  // also place the mode in the sequence
inline constexpr uint32_t kControlWordMask = 0x00FFFFFF;
inline constexpr uint32_t kModeForDriver = 0x10000000;  // a mode handed to the driver
inline constexpr uint32_t kHalfExposure = 0xCA1C;
// Control words of a sequence's modes.
inline constexpr uint32_t kSkipMarker = 0xC000;       // both bits: the slot adds nothing
inline constexpr uint32_t kLoopMarker = 0xA000;       // either bit: the slot closes a loop
inline constexpr uint32_t kLoopBackControl = 0xA000;  // the control word of a loop-back entry

// Control entries.
inline constexpr uint32_t kEntryValid = 1u << 4;
inline constexpr uint32_t kShadowPulse = 1u << 0;     // the projector fires this frame
inline constexpr uint32_t kShadowLoopBack = 1u << 1;  // a loop-back was taken
inline constexpr int32_t kLastEntry = -1;
/// The largest control table built from a sequence: 64 slots of up to 64 frames each.
inline constexpr uint64_t kMaxControlEntries = 64 * 64;

// The driver.
inline constexpr uint32_t kStatusGood = 21;
inline constexpr uint8_t kStateOn = 3;
inline constexpr uint8_t kStateIdle = 3;
inline constexpr uint8_t kStateActive = 4;
inline constexpr unsigned kOffHard = 6;  // off without standby
inline constexpr int kEnablePolls = 100;
inline constexpr int kEnableResend = 16;
inline constexpr uint32_t kSpecTypeCycled = 7;  // a module whose rail may be cycled
inline constexpr uint32_t kModeOff = 8;
inline constexpr uint32_t kModeFlood = 3;
inline constexpr uint32_t kFloodPattern = 4096;
inline constexpr uint8_t kBrightnessFull = 255;
inline constexpr uint8_t kBrightnessCold = 204;

// Doppler.
inline constexpr uint32_t kDopplerNone = 255;
inline constexpr uint32_t kDopplerWindowDefault = 2020;  // µs, the least lead
inline constexpr uint32_t kDopplerWindowOff = 7u << 28;
inline constexpr uint32_t kDopplerStop = 0;
inline constexpr uint32_t kDopplerStart = 1;
inline constexpr uint32_t kDopplerWindowResponse = 2;
inline constexpr uint32_t kDopplerWindowRequest = 3;
inline constexpr uint32_t kDopplerStartFromWindow = 254;

// The core's debug flags.
inline constexpr uint32_t kDebugDefault = 0x400;
inline constexpr uint32_t kStartLogging = 1u << 0;
inline constexpr uint32_t kLookUpLogging = 1u << 1;
inline constexpr uint32_t kControlTableLogging = 1u << 2;  // also the Doppler signals
inline constexpr uint32_t kNoDopplerSignals = 1u << 3;
inline constexpr uint32_t kMetaLogging = 1u << 4;
inline constexpr uint32_t kTemperatureLogging = 1u << 5;
inline constexpr uint32_t kSafetyLogging = 1u << 6;
inline constexpr uint32_t kSafetyQueryLogging = 1u << 7;
inline constexpr uint32_t kErrorRecoveryValue = 1u << 8;
inline constexpr uint32_t kSetErrorRecovery = 1u << 9;
inline constexpr uint32_t kNoWindowUpdate = 1u << 18;
inline constexpr uint32_t kDopplerOverride = 1u << 28;
inline constexpr uint32_t kFloodChecks = 1u << 10;  // the second byte's bit 2
inline constexpr uint32_t kNoPdeSafety = 1u << 16;  // the third byte's bits
inline constexpr uint32_t kNoMotionLink = 1u << 17;
inline constexpr uint32_t kNoDopplerWhenOff = 1u << 18;
inline constexpr uint32_t kKeepStateAtCheck = 1u << 19;

}  // namespace irisk::projector
