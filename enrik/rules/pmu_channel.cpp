/*
 * Turns a channel's summed samples into thousandths and fills its group's four event values on the
 * way. Add averages and scales the sum, then stores it by kind. A current is multiplied by the
 * voltage that an earlier channel left in the group, or by an assumed one, so a measured voltage
 * must be added first.
 */
#include "enrik/rules/pmu_channel.h"

#include <algorithm>

#include "base/arithmetic.h"
#include "enrik/abi/events.h"

namespace enrik {

uint32_t enrik_channel_event_code(const PmuChannel& channel) {
  constexpr uint8_t kClasses[] = {0xc0, 0xc1, 0xc2, 0xc4, 0xc3, 0xc5, 0xd0, 0xd0, 0xe0,
                                  0xd0, 0xd0, 0xe0, 0xe0, 0xe0, 0xc6, 0xf0, 0xf0, 0xf0};
  if (channel.kind >= std::size(kClasses)) {
    return 0;
  }
  // Plain sensors ignore the key, while the others add it to their class: kPower with key 3 gives
  // class 0xd3.
  const bool is_plain = channel.kind < PmuChannel::kPower || channel.kind == PmuChannel::kPlainLast;
  return abi::event::kBase |
         (kClasses[channel.kind] + (is_plain ? 0 : channel.key)) * abi::event::kClassStep;
}

PmuGroup PmuGroup::KeepingVoltage() const {
  PmuGroup next;
  next.microvolts_ = microvolts_;
  next.values_[1] = values_[1];
  return next;
}

uint32_t PmuGroup::AddCurrent(int64_t microamperes, uint16_t regulated_millivolts,
                              uint32_t before) {
  values_[2] = microamperes / 1000;
  // A directly measured power stands. microwatts_ stays at the 0 that Add set, so the group's
  // power is not given twice.
  if (has_power_) {
    return before;
  }
  // 500000 uA at 800 mV make 400000000 nW, thus 400000 uW; a voltage in microvolts needs one more
  // division by 1000.
  microwatts_ =
      (microvolts_ != 0 ? microamperes * microvolts_ / 1000 : microamperes * regulated_millivolts) /
      1000;
  return values_[0] = microwatts_ / 1000;
}

PmuGroup::Converted PmuGroup::Add(const PmuChannel& channel, uint32_t sum, uint32_t samples,
                                  AssumedMillivolts assumed, Converted before) {
  // A trim can take the sum of a channel that reads nothing below zero.
  const int64_t raw =
      channel.kind <= PmuChannel::kPlainLast ? int64_t{static_cast<int32_t>(sum)} : int64_t{sum};
  // With a scale of 100, a sum of 48000 over 4 samples gives 1200000. No samples leave just the
  // offset.
  const int64_t micro = base::DivideOrZero(channel.scale * raw, samples) + channel.offset;
  const auto milli = static_cast<uint32_t>(micro / 1000);
  microwatts_ = 0;

  switch (channel.kind) {
    case PmuChannel::kPower:
    case PmuChannel::kExtraPower:
      values_[0] = milli;
      has_power_ = true;
      microwatts_ = micro;
      return {milli, milli};
    case PmuChannel::kVoltage:
    case PmuChannel::kLdoVoltage:
      microvolts_ = micro;
      values_[1] = milli;
      return {milli, milli};
    case PmuChannel::kCurrent: {
      const uint32_t milliwatts =
          AddCurrent(std::max<int64_t>(micro, 0), assumed.regulated, before.for_accessory);
      return {values_[2], milliwatts};
    }
    case PmuChannel::kDetail:
    case PmuChannel::kLdoDetail:
      values_[3] = milli;
      return {milli, milli};
    case PmuChannel::kLdoCurrent:
      microwatts_ =
          microvolts_ != 0 ? micro * microvolts_ / 1'000'000 : micro * assumed.nominal / 1000;
      values_[0] = microwatts_ / 1000;
      values_[2] = milli;
      return {milli, values_[0]};
    case PmuChannel::kBatteryVoltage:
    case PmuChannel::kBatteryCurrent:
      // The comparison serves as the index: 0 for the voltage, 1 for the current.
      values_[channel.kind == PmuChannel::kBatteryCurrent] = micro >> 16;
      return {sum / 1000, sum / 1000};
    case PmuChannel::kBatteryPower:
      values_[2] = uint64_t{sum} * 1000 >> 16;
      return {sum, values_[2]};
    case 0 ... PmuChannel::kPower - 1:
    case PmuChannel::kPlainLast:
      values_ = {milli, values_[1], sum, samples};
      return {milli, milli};
    default:
      return {};
  }
}

}  // namespace enrik
