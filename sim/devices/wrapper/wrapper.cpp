#include "sim/devices/wrapper/wrapper.h"

namespace sim {
namespace {

constexpr SystemRegister kAuxiliaryId{3, 1, 0, 0, 7};
constexpr uint64_t kHasRetention = base::Bit64(2);

constexpr Time kIdlePollTime = kMicrosecond;
constexpr Time kPowerUpTime = 20 * kMicrosecond;

}  // namespace

Wrapper::Wrapper(Core& core, uint64_t base, bool core_has_retention)
    : mailbox(core.clock(), kic),
      core_(core),
      base_(base),
      falling_asleep_(core.clock(), [this] { SleepOnceIdle(); }),
      waking_(core.clock(), [this] {
        asleep_ = false;
        core_.Start(entry_, exception_level_);
      }) {
  using namespace ulmex;
  core.bus.Map(corvo_base(), corvo::kRegistersSize, corvo);
  core.bus.Map(base, kSize, kic);
  core.bus.Map(base + wrapper::kMailboxOffset, mailbox::kWindowSize, mailbox.registers);
  core.bus.Map(base + wrapper::kApMailboxOffset, mailbox::kWindowSize, mailbox.ap_registers);
  core.on_register_read[kAuxiliaryId] = [=] { return core_has_retention ? kHasRetention : 0; };

  core.physical_timer.line.Connect(kic.Input(kic::TimerInterrupt(0)));
  core.virtual_timer.line.Connect(kic.Input(kic::TimerInterrupt(kic::kLinesPerTimer)));
  kic.irq.OnChange([this](bool) { UpdateCoreLines(); });
  kic.fiq.OnChange([this](bool) { UpdateCoreLines(); });

  corvo.AfterWrite(corvo::kCoreControl, [this](uint64_t) {
    UpdateCoreLines();
    if (IsStopped()) {
      falling_asleep_.Start(kIdlePollTime);
    }
  });
  mailbox.on_delivery = [this] { Wake(); };
}

bool Wrapper::IsStopped() const {
  return ulmex::corvo::kStopped.Get(corvo.Get(ulmex::corvo::kCoreControl)) != 0;
}

void Wrapper::UpdateCoreLines() {
  const bool listening = !IsStopped();
  core_.irq.Set(listening && kic.irq.IsRaised());
  core_.fiq.Set(listening && kic.fiq.IsRaised());
}

void Wrapper::SleepOnceIdle() {
  if (!IsStopped()) {
    return;
  }
  if (!core_.IsIdle()) {
    falling_asleep_.Start(kIdlePollTime);
    return;
  }
  core_.clock().Trace(core_.name(), "asleep");
  CutPower();
  asleep_ = true;
  if (mailbox.InboxHasMessages()) {
    Wake();
  }
}

void Wrapper::CutPower() {
  core_.PowerOff();
  corvo.ForgetRegisters();
  mailbox.LosePower();
  kic.LosePower();
  if (on_power_loss) {
    on_power_loss();
  }
}

void Wrapper::Wake() {
  if (asleep_ && !waking_.IsRunning()) {
    waking_.Start(kPowerUpTime);
  }
}

void Wrapper::PowerOff() {
  falling_asleep_.Cancel();
  waking_.Cancel();
  asleep_ = false;
  mailbox.DiscardMessages();
  if (core_.IsPowered()) {
    CutPower();
  }
}

void Wrapper::PowerOn(uint64_t entry, unsigned exception_level) {
  PowerOff();
  entry_ = entry;
  exception_level_ = exception_level;
  core_.Start(entry, exception_level);
}

}  // namespace sim
