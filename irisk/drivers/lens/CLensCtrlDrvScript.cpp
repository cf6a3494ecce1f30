// AF test scripts: the host loads a text of set-points (one line each: a type and up to seven
// numbers) into a channel's lens driver, starts it through the driver's property, and the sample
// handlers apply one line per combined sample until the last, for step responses, actuator sweeps
// and disturbance injection. The loader runs on the host command task and the lines on the lens
// task; the script lock keeps a load, a control request and a line from overlapping.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// Script text becomes a table of entries, and the table is played back one entry per call. Loading
// copies the host's text, cuts it into terminated lines in place, parses each line and then fills
// a store sized from the number of line ends. Playback applies the entry at scriptPosition through
// the driver's ordinary set commands and clears scriptRunning after the last one. The store, its
// count, the position and the running flag are shared state, and the entry points that touch them
// take scriptLock first.
constexpr int kScriptValues = 8;
constexpr int kScriptNumbers = 10;  // the parser's mode for decimal fractions
constexpr int kScriptIntegers = 0;
// The absent markers: -1000 in the text, x 256 for the scaled values.
constexpr int32_t kAbsentScaled = -256000;
// Actuator lines have their own marker because -1000 is an ordinary drive value there; it marks an
// absent value only for positions.
constexpr int32_t kAbsentActuator = -9999;
constexpr int32_t kAbsentPosition = -1000;
// Ours: no script needs a megabyte, and the text is copied whole before it is parsed.
constexpr uint32_t kScriptTextLimit = 1u << 20;

bool Blank(char c) { return c == ' '; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

/// One field of mode 10: signs, the integer digits, a '.' and the fraction digits. Accumulated in
/// double, so that a long run of digits saturates rather than overflows.
float ParseDecimal(const char* field) {
  // The first character alone decides the sign, although further signs are skipped: "-+5" gives -5
  // and "+-5" gives 5. Parsing stops at the first character that does not fit, so "12.5e3" gives
  // 12.5, and a field without digits gives 0.
  bool negative = *field == '-';
  while (*field == '+' || *field == '-') {
    ++field;
  }
  double value = 0.0;
  while (Digit(*field)) {
    value = value * 10.0 + (*field++ - '0');
  }
  if (*field == '.') {
    ++field;
    double scale = 0.1;
    while (Digit(*field)) {
      value += (*field++ - '0') * scale;
      scale /= 10.0;
    }
  }
  value = negative ? -value : value;
  // The clamp keeps the result within a float's finite range, even if the double has run to
  // infinity.
  return static_cast<float>(std::clamp(value, -3.0e38, 3.0e38));
}

/// One field of mode 0, saturated at the ends of 32 bits.
int32_t ParseInteger(const char* field) {
  const bool negative = *field == '-';
  if (*field == '+' || *field == '-') {
    ++field;
  }
  int64_t value = 0;
  while (Digit(*field)) {
    // Capped at 2147483648 on each digit, so the next multiplication cannot overflow 64 bits. The
    // cap is one above INT32_MAX so that "-2147483648" is still reached exactly; the positive side
    // is clamped below.
    value = std::min<int64_t>(value * 10 + (*field++ - '0'), int64_t{INT32_MAX} + 1);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

// Puts text values into Q8: 12.5 becomes 3200, and -1000 becomes kAbsentScaled, which is how the
// marker survives scaling.
int32_t Scaled256(float value) { return base::SaturatingCast<int32_t>(value * 256.0f); }
int32_t Whole(float value) { return base::SaturatingCast<int32_t>(value); }
// Multiplies in 64 bits and clamps, since a large whole number from a script would overflow 32
// bits.
int32_t Times256(int32_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} * 256, INT32_MIN, INT32_MAX));
}

// The caller zeroes the array first, so a value missing at the end of a line arrives as 0. That is
// a real position or drive, not an absent one; leaving an axis alone takes the explicit marker.
sAFTestScriptEntry EntryFrom(const float (&values)[kScriptValues]) {
  return {.type = base::SaturatingCast<uint32_t>(values[0]),
          .oisX = Scaled256(values[1]),
          .oisY = Scaled256(values[2]),
          .aps = Scaled256(values[3]),
          .secondX = Whole(values[4]),
          .secondY = Whole(values[5]),
          .secondAps = Whole(values[6]),
          .spare = Whole(values[7])};
}

/// Turns every line end into a terminator; the number of them.
uint64_t SplitLines(char* text, uint64_t size) {
  // A CR LF pair counts twice and leaves an empty line between the two. That makes the count an
  // upper bound on the entries, which suits its use for sizing the store.
  uint64_t ends = 0;
  for (uint64_t i = 0; i < size; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      text[i] = '\0';
      ++ends;
    }
  }
  return ends;
}

}  // namespace

// Returns how many fields were followed by a space, not how many were stored: "3 10 20" stores
// three values and returns 2, and a lone "3" stores one and returns 0. Lines starting with '#' or
// '/' return 0. Tabs are skipped at the start of a line but do not separate fields.
int CLensCtrlDrv::ParseScriptCmd(char* line, void* values, int maxCount, int mode) {
  while (*line == ' ' || *line == '\t') {
    ++line;
  }
  if (*line == '#' || *line == '/' || maxCount < 1) {
    return 0;
  }
  int followed = 0;
  for (int index = 0; index < maxCount && *line != '\0'; ++index) {
    if (mode == kScriptNumbers) {
      static_cast<float*>(values)[index] = ParseDecimal(line);
    } else if (mode == kScriptIntegers) {
      static_cast<int32_t*>(values)[index] = ParseInteger(line);
    }
    while (*line != '\0' && !Blank(*line)) {
      ++line;
    }
    if (!Blank(*line)) {
      break;
    }
    ++followed;
    while (Blank(*line)) {
      ++line;
    }
  }
  return std::min(followed, maxCount);
}

int CLensCtrlDrv::CmdAFTestScriptSet(void* driver, uint64_t channel, uint32_t size,
                                     uint32_t address, bool append) {
  constexpr const char* kName = "CmdAFTestScriptSet";
  const auto ch = static_cast<unsigned long>(channel);
  vrm::CLogger::Print("%s ch %lu, script %x %u %p\n", kName, ch, address, size, driver);
  // Everything is checked before the host's memory is touched; the size limit also bounds the
  // allocation below.
  if (size == 0 || address == 0 || size > kScriptTextLimit || driver == nullptr) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n", kName, ch, address,
                        size);
    return -5;
  }
  auto& self = *static_cast<CLensCtrlDrv*>(driver);
  const uint64_t length = uint64_t{size} + 2;
  char* text = new (std::nothrow) char[length];
  if (text == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", kName);
    return -1;
  }
  const char* host = base::ToPointer<const char>(address);
  // The host writes this memory behind the processor's cache, so stale lines are discarded before
  // the copy.
  vrm::InvalidateDataCacheRange(host, size);
  std::memcpy(text, host, size);
  // Ends the last line when the text has no line end of its own; the strlen in ScriptLoad depends
  // on it.
  text[size] = text[size + 1] = '\0';
  const int result = self.ScriptLoad(text, size, append, ch);
  delete[] text;
  return result;
}

int CLensCtrlDrv::ScriptLoad(char* text, uint64_t size, bool append, unsigned long channel) {
  constexpr const char* kName = "CmdAFTestScriptSet";
  // Held to the end of the load, so playback cannot see a store that is only partly filled.
  vrm::CScopedLock lock(scriptLock);
  if (scriptRunning != 0) {
    vrm::CLogger::Print("%s ERROR: Script of ch %lu is running, cannot load new script.\n", kName,
                        channel);
    return -2;
  }
  // A last line without its end, or a text of one line, has an entry too.
  const uint64_t lines = SplitLines(text, size) + 1;
  // Appending to nothing is treated as a plain load.
  const bool keep = append && scriptStore != nullptr && scriptEntries != 0;
  if (!keep && scriptStore != nullptr) {
    vrm::CLogger::Print("%s ERROR: Script of ch %lu not cleared yet, will dump anyway.\n", kName,
                        channel);
    AFTestScriptFree();
  }
  // Taken now because AFTestScriptFree sets scriptEntries to 0.
  const uint64_t kept = keep ? scriptEntries : 0;
  auto* store = new (std::nothrow) sAFTestScriptEntry[kept + lines];
  // When appending, the old script is still in place at this point and survives the failure; when
  // replacing, it has already been freed.
  if (store == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", kName);
    return -1;
  }
  if (keep) {
    std::copy_n(scriptStore, kept, store);
    AFTestScriptFree();
  }
  scriptStore = store;
  scriptEntries = static_cast<uint32_t>(kept);
  // An append rewinds as well, so the next start plays the kept entries first.
  scriptPosition = 0;

  int added = 0;
  // Steps over one terminator at a time. "1 2\r\n3 4" has two line ends, so room for three
  // entries; its lines are "1 2", an empty one and "3 4", and two entries are stored.
  for (char* line = text; line < text + size; line += std::strlen(line) + 1) {
    float values[kScriptValues] = {};
    if (ParseScriptCmd(line, values, kScriptValues, kScriptNumbers) >= 1) {
      scriptStore[scriptEntries++] = EntryFrom(values);
      ++added;
    }
  }
  vrm::CLogger::Print("CHA-%s: %d commands loaded (total commands %d).\n", kName, added,
                      static_cast<int>(scriptEntries));
  return 0;
}

// Takes no lock itself: its callers already hold scriptLock. It leaves scriptRunning alone.
void CLensCtrlDrv::AFTestScriptFree() {
  delete[] scriptStore;
  scriptStore = nullptr;
  scriptEntries = 0;
  scriptPosition = 0;
}

void CLensCtrlDrv::AFTestScriptRelease() {
  vrm::CScopedLock lock(scriptLock);
  AFTestScriptFree();
  scriptRunning = 0;
}

int CLensCtrlDrv::AFTestScriptControl(uint32_t type, bool write) {
  vrm::CScopedLock lock(scriptLock);
  // A read answers with the running flag whatever the type is.
  if (!write || type == kScriptControlRead) {
    return static_cast<int>(scriptRunning);
  }
  switch (type) {
    case kScriptControlStart:
      if (scriptRunning != 0) {
        VRM_ERROR("%s WARN: Script is running already, will restart.", "PropertyAccess");
        // Only a start during a run rewinds. Stopping keeps the position, so a later start goes on
        // from the line where the script stopped.
        scriptPosition = 0;
      }
      scriptRunning = 1;
      return 0;
    case kScriptControlStop:
      scriptRunning = 0;
      return 0;
    case kScriptControlClear:
      // Clearing needs a stop first, so the table is not removed in the middle of a run.
      if (scriptRunning != 0) {
        VRM_ERROR("%s ERROR: Script is running, cannot clean.", "PropertyAccess");
        return -1;
      }
      AFTestScriptFree();
      return 0;
    default:
      return 0;
  }
}

void CLensCtrlDrv::RunAFTestScript() {
  vrm::CScopedLock lock(scriptLock);
  if (scriptStore == nullptr || scriptEntries == 0 || scriptRunning == 0) {
    return;
  }
  // The index is held to the last entry, so the access stays inside the store.
  const sAFTestScriptEntry& line = scriptStore[std::min(scriptPosition, scriptEntries - 1)];
  ScriptLineApply(line);
  // Advances after the line has been applied, so each call plays exactly one entry.
  if (++scriptPosition >= scriptEntries) {
    // A started script runs through once.
    scriptPosition = 0;
    scriptRunning = 0;
  }
}

void CLensCtrlDrv::ScriptLineApply(const sAFTestScriptEntry& line) {
  const sLCCmd head{.channel = channel, .posted = 1, .reserved = {}};
  // One of the two devices reporting its flag is enough.
  const bool sensed =
      focusDevice->ApsFlagGet() != 0 || (oisDevice != nullptr && oisDevice->ApsFlagGet() != 0);
  const auto focusAt = [&](int32_t position) {
    const sLCCmdApsPositionSet command{head, position};
    ApsPositionSet(&command);
  };
  const auto oisAt = [&](int32_t x, int32_t y) {
    const sLCCmdOisPositionSet command{head, x, y};
    OisPositionSet(&command);
  };
  // Both axes must be present; a marker on either one leaves the stabiliser alone.
  const bool ois = oisDevice != nullptr && line.oisX != kAbsentScaled && line.oisY != kAbsentScaled;
  switch (line.type) {
    case kScriptPosition:
      // Set-points need position readings to act on, so without a sensed or self-sampling device
      // the line does nothing, though it still uses up its turn.
      if (sensed || focusDevice->SelfSamplingFlagGet() != 0 ||
          (oisDevice != nullptr && oisDevice->SelfSamplingFlagGet() != 0)) {
        if (line.aps != kAbsentScaled) {
          focusAt(line.aps);
        }
        if (ois) {
          oisAt(line.oisX, line.oisY);
        }
      }
      break;
    case kScriptActuator:
      // Actuator lines read the unscaled second group and, unlike positions, need no sensing.
      if (line.secondAps != kAbsentActuator) {
        const sLCCmdApsActuator command{
            head, base::SaturatingCast<int16_t>(static_cast<double>(line.secondAps))};
        ApsActuatorSet(&command);
      }
      if (oisDevice != nullptr && line.secondX != kAbsentActuator &&
          line.secondY != kAbsentActuator) {
        const sLCCmdOisActuator command{
            head, base::SaturatingCast<int16_t>(static_cast<double>(line.secondX)),
            base::SaturatingCast<int16_t>(static_cast<double>(line.secondY))};
        OisActuatorSet(&command);
      }
      break;
    case kScriptOutputDisturbance:
    case kScriptInputDisturbance: {
      // Both disturbance types share this body: the first group holds the disturbance, already in
      // Q8, and the second an optional new set-point in whole units. A second value of 20 becomes
      // a position of 5120. The disturbance is applied before the set-point.
      const bool output = line.type == kScriptOutputDisturbance;
      if (sensed) {
        if (line.aps != kAbsentScaled) {
          const sLCCmdApsPositionSet command{head, line.aps};
          output ? ApsOutputDisturbanceSet(&command) : ApsInputDisturbanceSet(&command);
        }
        if (line.secondAps != kAbsentPosition) {
          focusAt(Times256(line.secondAps));
        }
      }
      // Not tied to the sensing test, which covers the focus part alone.
      if (oisDevice != nullptr) {
        if (ois) {
          const sLCCmdOisPositionSet command{head, line.oisX, line.oisY};
          output ? OisOutputDisturbanceSet(&command) : OisInputDisturbanceSet(&command);
        }
        if (line.secondX != kAbsentPosition && line.secondY != kAbsentPosition) {
          oisAt(Times256(line.secondX), Times256(line.secondY));
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace irisk
