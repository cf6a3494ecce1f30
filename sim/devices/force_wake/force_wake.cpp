/*
 * A write to the request register starts or cancels the target's wake timer and then copies each
 * bit to its request line. When the timer fires, the status register shows the target awake,
 * unless stuck is set by then.
 */
#include "sim/devices/force_wake/force_wake.h"

#include <bit>

namespace sim {
namespace {

constexpr base::Register32 kWord{0};

}  // namespace

ForceWake::ForceWake(Clock& clock, Bus& bus, const Wiring& wiring)
    : wake_timer_(
          clock, [this, wiring] { status_register_.Set(kWord, stuck ? 0 : wiring.target_awake); }) {
  request_register_.AfterWrite(kWord, [this, wiring](uint64_t requests) {
    if ((requests & wiring.target_request) == 0) {
      wake_timer_.Cancel();
      // Dropping the request puts the target to sleep at once, even halfway through waking.
      status_register_.Set(kWord, 0);
    } else if (!request(wiring.target_request).IsRaised()) {
      // The lines still show the previous write here, so repeating a held request does not restart
      // the latency. Were they set first, the timer would never start.
      wake_timer_.Start(wake_latency);
    }
    for (unsigned bit = 0; bit < lines_.size(); ++bit) {
      lines_[bit].Set((requests & base::Bit(bit)) != 0);
    }
  });
  bus.Map(wiring.request_address, sizeof(uint32_t), request_register_);
  bus.Map(wiring.status_address, sizeof(uint32_t), status_register_);
}

// The lowest set bit picks the line. A mask of 0 gives 32, which at() rejects with an exception.
Signal& ForceWake::request(uint32_t mask) { return lines_.at(std::countr_zero(mask)); }

}  // namespace sim
