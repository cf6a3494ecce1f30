// What the host reaches of a time-of-flight sequencer, whichever capture filter owns it: the
// frame, sequence, compliance and built-in commands, and the properties 0x5D0 to 0x5D9.
#pragma once

#include <cstdint>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/tof/CTofSequencer.h"

namespace irisk {
class CStrobeDriver;
}  // namespace irisk

namespace irisk::tof {

/// Whether `code` is one of the sequencer's commands.
constexpr bool IsCommand(uint64_t code) {
  return code == ic_cmd::TofPreloadFrameSet::code || code == ic_cmd::TofFrameSet::code ||
         code == ic_cmd::TofOffsetFrameSet::code || code == ic_cmd::TofFrameSequenceSet::code ||
         code == ic_cmd::TofComplianceModeSet::code || code == ic_cmd::TofBuiltinSequenceSet::code;
}

/// Runs host command `code` on `tof` when it is a sequencer command: true, with its result in
/// `result` (1 when the record does not hold the arguments whole); false for any other code.
/// `locate(command)` gives the command's arguments in its record, or null.
template <typename Locate>
bool CommandRun(CTofSequencer& tof, uint64_t code, Locate&& locate, int* result) {
  *result = 1;
  switch (code) {
    case ic_cmd::TofPreloadFrameSet::code:
      if (const auto* a = locate(ic_cmd::TofPreloadFrameSet{})) {
        *result = tof.TofPreloadFrame(a->bank, a->frame, true);
      }
      return true;
    case ic_cmd::TofFrameSet::code:
      if (const auto* a = locate(ic_cmd::TofFrameSet{})) {
        *result = tof.TofFrameSeqAddFrame(a->bank, a->frame, a->index, true);
      }
      return true;
    case ic_cmd::TofOffsetFrameSet::code:
      if (const auto* a = locate(ic_cmd::TofOffsetFrameSet{})) {
        *result = tof.TofFrameSeqAddOffsetFrame(a->bank, a->shift, a->offsets, a->global, a->first,
                                                a->second);
      }
      return true;
    case ic_cmd::TofFrameSequenceSet::code:
      if (const auto* a = locate(ic_cmd::TofFrameSequenceSet{})) {
        *result = tof.TofFrameSeqCreateSequence(a->value);
      }
      return true;
    case ic_cmd::TofComplianceModeSet::code:
      if (const auto* a = locate(ic_cmd::TofComplianceModeSet{})) {
        *result = tof.TofStartComplianceMode(a->mode, a->enable);
      }
      return true;
    case ic_cmd::TofBuiltinSequenceSet::code:
      if (const auto* a = locate(ic_cmd::TofBuiltinSequenceSet{})) {
        const uint32_t* v = a->values;
        *result = tof.TofConfigureBuiltinSequence(v[0], v[1], v[2], v[3], v[4]);
      }
      return true;
    default:
      return false;
  }
}

/// Reads or writes one of the sequencer's properties (0x5D0 to 0x5D6, 0x5D8, 0x5D9): true with
/// the value read in `out`; false for any other id.
bool PropertyAccess(CTofSequencer& tof, uint32_t id, uint32_t value, bool write, uint32_t* out);

/// Puts `strobe` to standby when it is the time-of-flight laser (strobe kind 12) and its
/// watchdog has run out, or a stop that its chip refused is still owed; any other strobe, or
/// none, is left alone.
void LaserWatchdogStandby(CStrobeDriver* strobe);

}  // namespace irisk::tof
