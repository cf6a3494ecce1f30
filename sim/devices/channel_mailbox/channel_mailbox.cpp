#include "sim/devices/channel_mailbox/channel_mailbox.h"

#include <utility>

namespace sim {

using namespace mailbox_block;

ChannelMailbox::ChannelMailbox() {
  RegisterFile& file = doorbell_registers;
  file.OnRead(kToTarget, [this] { return ringing_target_; });
  file.OnWrite(kToTarget, [this](uint32_t bits) { SetToTarget(ringing_target_ | bits); });
  file.OnWrite(kToTargetClear, [this](uint32_t bits) { SetToTarget(ringing_target_ & ~bits); });
  file.OnRead(kToHost, [this] { return ringing_host_; });
  file.OnWrite(kToHost, [this](uint32_t bits) { RingHost(bits); });
  file.OnWrite(kToHostClear, [this](uint32_t bits) { ringing_host_ &= ~bits; });
}

void ChannelMailbox::SetToTarget(uint32_t doorbells) {
  ringing_target_ = doorbells;
  any_to_target.Set(doorbells != 0);
  for (unsigned doorbell = 0; doorbell < to_target.size(); ++doorbell) {
    to_target[doorbell].Set((doorbells & base::Bit(doorbell)) != 0);
  }
}

void ChannelMailbox::RingHost(uint32_t doorbells) {
  ringing_host_ |= doorbells;
  for (unsigned doorbell = 0; doorbell < rings_.size(); ++doorbell) {
    rings_[doorbell] += doorbells >> doorbell & 1;
  }
  if (on_host_doorbell) {
    on_host_doorbell();
  }
}

uint32_t ChannelMailbox::TakeHostDoorbells() { return std::exchange(ringing_host_, 0); }

void ChannelMailbox::LosePower() {
  SetToTarget(0);
  ringing_host_ = 0;
}

}  // namespace sim
