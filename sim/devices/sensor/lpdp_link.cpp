/*
 * Models the sensor's end of the link on top of the sensor's own registers, reached through get_
 * and put_. Written reacts to stored bytes: the link enables set or clear sending_since_, which
 * the receiver can ask for through the callback from Connect, and a read command starts the timer
 * that ends in FinishAuxRead. Computed answers for registers whose value depends on the state at
 * the moment of reading.
 */
#include "sim/devices/sensor/lpdp_link.h"

#include <algorithm>

namespace sim {

LpdpSensorLink::LpdpSensorLink(Clock& clock, LpdpBridge bridge,
                               std::function<uint8_t(uint16_t)> get,
                               std::function<void(uint16_t, uint8_t)> put)
    : clock_(clock),
      bridge_(std::move(bridge)),
      get_(std::move(get)),
      put_(std::move(put)),
      aux_timer_(clock, [this] { FinishAuxRead(); }) {}

void LpdpSensorLink::Connect(LpdpReceiver* receiver, unsigned controller) {
  receiver_ = receiver;
  controller_ = controller;
  if (receiver_ != nullptr) {
    receiver_->SetFarEnd(controller_, [this] { return sending_since_; });
  }
}

bool LpdpSensorLink::Enabled() const {
  // all_of is true for an empty list, so without this test a link with no enables would count as
  // sending.
  return !bridge_.link_enables.empty() &&
         std::ranges::all_of(bridge_.link_enables,
                             [this](uint16_t reg) { return (get_(reg) & 1) != 0; });
}

void LpdpSensorLink::Reset() {
  sending_since_.reset();
  aux_busy_ = false;
  aux_timer_.Cancel();
}

void LpdpSensorLink::Written(uint16_t reg) {
  if (std::ranges::find(bridge_.link_enables, reg) != bridge_.link_enables.end()) {
    if (!Enabled()) {
      sending_since_.reset();
    } else if (!sending_since_) {
      // Reached only while silent, so rewriting an enable that is already 1 does not move the
      // start time.
      sending_since_ = clock_.Now();
    }
  } else if (reg == bridge_.aux_command && (get_(reg) & kAuxRead) != 0 && !aux_busy_) {
    aux_busy_ = true;
    aux_timer_.Start(kAuxTime);
  }
}

void LpdpSensorLink::FinishAuxRead() {
  aux_busy_ = false;
  // Address and length are read now, not when the command came, so changes made meanwhile count.
  // Bytes 0x00, 0x02, 0x02 give 0x202, and command 0x81 gives a length of 2.
  const uint32_t address = uint32_t{get_(bridge_.aux_address) & 0x0Fu} << 16 |
                           uint32_t{get_(bridge_.aux_address + 1)} << 8 |
                           get_(bridge_.aux_address + 2);
  const unsigned length = (get_(bridge_.aux_command) & 0x0F) + 1u;
  aux_reads_.push_back(address);
  put_(bridge_.aux_status + 1, 0);
  put_(bridge_.aux_status + 2, 0);
  if (receiver_ == nullptr) {
    put_(bridge_.aux_status, 0);
    return;
  }
  for (unsigned n = 0; n < length; ++n) {
    put_(static_cast<uint16_t>(bridge_.aux_data + n), receiver_->Dpcd(controller_, address + n));
  }
  put_(bridge_.aux_status, 1);
}

bool LpdpSensorLink::trained() const {
  return receiver_ != nullptr &&
         (receiver_->Dpcd(controller_, kLaneStatus) & kLaneLocked) == kLaneLocked;
}

std::optional<uint8_t> LpdpSensorLink::Computed(uint16_t reg) const {
  if (reg == bridge_.aux_ready) {
    return aux_busy_ ? 0 : 1;
  }
  if (reg >= bridge_.training_result && reg < bridge_.training_result + 4) {
    return reg == bridge_.training_result && trained() ? kTrainingGood : 0;
  }
  return std::nullopt;
}

}  // namespace sim
