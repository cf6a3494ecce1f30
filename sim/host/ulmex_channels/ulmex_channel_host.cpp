#include "sim/host/ulmex_channels/ulmex_channel_host.h"

namespace sim {
namespace {

namespace handshake = vrm::handshake;

/// Any value but 0 asks for a warm start. This one differs from the firmware's answer.
constexpr uint32_t kResumeRequest = 1;

}  // namespace

void UlmexChannelHost::Boot() {
  board_.mailbox.LosePower();
  channels.ClearScratchRegisters();
  Start();
  boot_request = channels.Handshake(boot_options);
  management.StartUngreeted(kKernelEndpoints);
  channels.chip().RunUntilIdle();
  channels.chip().RunFor(2 * channels.latency);
  channels.DrainLogBuffer();
}

void UlmexChannelHost::PowerDown() {
  channels.AwaitParked();
  channels.chip().RunFor(2 * channels.latency);  // for the doorbells that are still ringing
  board_.wrapper.PowerOff();
  board_.mailbox.LosePower();
  board_.counters.ForgetRegisters();
}

void UlmexChannelHost::Resume() {
  board_.mailbox.SetScratch(handshake::kParked, 0);
  board_.mailbox.SetScratch(handshake::kState, kResumeRequest);
  Start();
  RunUntil("the firmware to resume",
           [this] { return board_.mailbox.Scratch(handshake::kState) == handshake::kReady; });
}

}  // namespace sim
