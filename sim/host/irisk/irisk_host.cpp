#include "sim/host/irisk/irisk_host.h"

namespace sim {
namespace {

namespace handshake = vrm::handshake;

/// Any value but 0 asks for a warm start. This one differs from the firmware's answer.
constexpr uint32_t kResumeRequest = 1;
constexpr Time kCrashReportTime = 2 * kMillisecond;

}  // namespace

BootRequest IriskHost::Boot(const BootOptions& options) {
  board.Load();
  return Restart(options);
}

BootRequest IriskHost::Restart(const BootOptions& options) {
  board.PowerOff();
  channels.ClearScratchRegisters();
  board.Start();
  const BootRequest request = channels.Handshake(options);
  channels.RunUntilQuiet();
  channels.DrainLogBuffer();
  return request;
}

void IriskHost::PowerDown() {
  channels.AwaitParked();
  channels.RunUntilQuiet();
  if ((board.power_control.Get(power_control::kControl) & power_control::kKeepAwake) != 0) {
    Fail("{} parked without releasing its power", board.core.name());
  }
  board.PowerOff();
}

void IriskHost::Resume() {
  board.mailbox.SetScratch(handshake::kState, kResumeRequest);
  board.Start();
  channels.chip().RunUntil("the firmware to resume", [this] {
    return board.mailbox.Scratch(handshake::kState) == handshake::kReady;
  });
}

vrm::sCoreDump IriskHost::CollectCoreDump() {
  const vrm::sCoreDump dump = channels.CollectCoreDump(board.ram);
  channels.chip().RunFor(kCrashReportTime);
  channels.DrainLogBuffer();
  return dump;
}

}  // namespace sim
