// What the capture core's projector tests do to a core: a projector command sent as the host's
// channel record, and the ways that its projector is stopped, which the stop tests take in turn:
// a capture stop and a power-off, each completed by the next readout's configuration check, the
// host's force-off (which locks the projector down for good), a hard stop, a hard stop of a
// driver in protection, and a plain stop.

#pragma once

#include <cstdint>
#include <functional>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/ic_commands.h"

namespace irisk::testing {

/// Hands `core` the projector command `Command` with `args`; false when it is not the core's.
template <typename Command, typename Core>
bool Send(Core& core, typename Command::Arguments args) {
  tChannelRecord<Command> record = {};
  record.args = args;
  return core.ProjectorCommand(Command::code, sizeof record, reinterpret_cast<uint8_t*>(&record));
}

enum class eProjectorStop { kCaptureStop, kPowerOff, kForceOff, kHardStop, kProtected, kStop };

/// Stops the projector of `core` as `how` says; `protect` puts the test's driver into protection
/// first for a protected stop.
template <typename Core>
void ProjectorStopBy(Core& core, eProjectorStop how, const std::function<void()>& protect) {
  switch (how) {
    case eProjectorStop::kCaptureStop:
      core.projectorRun_ = Core::kProjectorStopRequested;
      core.ProjectorConfigCheck(0);
      break;
    case eProjectorStop::kPowerOff:
      core.ProjectorPowerOff();
      core.ProjectorConfigCheck(0);
      break;
    case eProjectorStop::kForceOff: {
      tChannelRecord<ic_cmd::ProjectorForceOff> record = {};
      core.ProjectorCommand(ic_cmd::ProjectorForceOff::code, sizeof record,
                            reinterpret_cast<uint8_t*>(&record));
      core.ProjectorConfigCheck(0);
      break;
    }
    case eProjectorStop::kHardStop:
      core.ProjectorStop(true);
      break;
    case eProjectorStop::kProtected:
      protect();
      core.ProjectorStop(true);
      break;
    case eProjectorStop::kStop:
      core.ProjectorStop(false);
      break;
  }
}

}  // namespace irisk::testing
