// The app service's commands: the test commands among them stop, stall or wake on purpose.

#include <cstring>

#include "lumo/devices/devices.h"
#include "lumo/kalp/app.h"
#include "lumo/kalp/dram.h"
#include "lumo/kalp/kalp.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/pulse.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

using namespace app;

constexpr uint64_t kSecondUs = 1'000'000;
constexpr uint32_t kMaxDramHoldSeconds = 9;
constexpr uint32_t kWakeChannel = 1;
constexpr uint32_t kStallUs = 1'000'000;
constexpr uint64_t kClockWindowUs = 1000;

enum CallKind : uint32_t { kGet = 0, kSet = 1, kOperation = 2 };

struct PACKED ScheduledWake {
  RecordHeader header;
  uint8_t zero;
  char text[sizeof "scheduled wake"];
};

/// Stops at the end of the bytes, so that a text without a terminator is no risk.
bool IsTerminated(Bytes text) { return std::memchr(text.data(), 0, text.size()) != nullptr; }

/// Loops of a known number of instructions until the timebase has moved on by `ticks`.
uint64_t CountInstructions(uint64_t ticks) {
  constexpr uint64_t kPerLoop = 20;  // the sixteen below, the read, the compare, two branches
  const uint64_t start = ulx_timebase_get_ticks();
  uint64_t now = start;
  while ((now = ulx_timebase_get_ticks()) == start) {
  }
  const uint64_t end = now + ticks;
  uint64_t loops = 0;
  uint64_t counter = 0;
  do {
    asm volatile(
        "nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
        "nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
        "mrs %0, cntpct_el0\n"
        : "=r"(counter));
    ++loops;
  } while (counter < end);
  return loops * kPerLoop;
}

}  // namespace

KalpStatus MirskApp::echo(const Request& request) {
  request.output->appendSome(request.input);
  return KALP_ST_OK;
}

KalpStatus MirskApp::schedulePanic(const Request& request) {
  TimerEventSource_start(panicTimer_, uint64_t{request.word()} * kSecondUs);
  return KALP_ST_OK;
}

KalpStatus MirskApp::scheduleWake(const Request& request) {
  TimerEventSource_start(wakeTimer_, uint64_t{request.word()} * kSecondUs);
  return KALP_ST_OK;
}

void MirskApp::sendScheduledWake() {
  ScheduledWake record{};
  Kalp_record_header_init(record.header, kRecordScheduledWake,
                          sizeof record - sizeof record.header);
  std::memcpy(record.text, "scheduled wake", sizeof record.text);
  const Bytes piece = Bytes::Of(record);
  sendToHost(kWakeChannel, kReportWake, {&piece, 1});
}

KalpStatus MirskApp::holdDram(const Request& request) {
  const uint32_t delay = request.word(0);
  const uint32_t hold = request.word(1);
  KALP_CHECK(hold <= kMaxDramHoldSeconds, KALP_ST_BAD_ARGUMENT);
  dramHoldSeconds_ = hold;
  if (delay == 0) {
    startDramHold();
  } else {
    TimerEventSource_start(holdStart_, uint64_t{delay} * kSecondUs);
  }
  return KALP_ST_OK;
}

void MirskApp::startDramHold() {
  dram_run_once({[](void* user) {
                   auto* app = static_cast<MirskApp*>(user);
                   if (app->dramHoldSeconds_ == 0) {
                     dram_run_once_release();
                   } else {
                     TimerEventSource_start(app->holdEnd_, app->dramHoldSeconds_ * kSecondUs);
                   }
                 },
                 this},
                /*autoRelease=*/false);
}

KalpStatus MirskApp::drivePin(const Request& request) {
  const uint8_t pin = request.input[0];
  ULX_device* pins = &devices::gpio[0];
  if (ULX_gpio_configure(pins, pin, devices::kDrivenPin, nullptr) != ULX_ST_OK) {
    return KALP_ST_ERROR;
  }
  const uint64_t times[2] = {
      Kalp_get_current_timestamp(),
      (ULX_gpio_set_level(pins, pin, request.input[1] != 0), Kalp_get_current_timestamp())};
  return request.output->put(times, KALP_ST_NO_MEMORY);
}

KalpStatus MirskApp::readPin(const Request& request) {
  bool level = false;
  if (ULX_gpio_get_level(&devices::gpio[0], request.input[0], &level) != ULX_ST_OK) {
    return KALP_ST_ERROR;
  }
  return request.output->put(static_cast<uint8_t>(level), KALP_ST_NO_MEMORY);
}

KalpStatus MirskApp::stallProcessor(const Request&) {
  dram_run_once({[](void*) {
                   ULX_pulse_stop();
                   ULX_power_hold(true);
                   ULX_scheduler_pause(kStallUs);
                   ULX_power_hold(false);
                 },
                 nullptr},
                /*autoRelease=*/true);
  return KALP_ST_OK;
}

KalpStatus MirskApp::setTestFlags(const Request& request) {
  const uint32_t flags = request.word();
  const uint32_t changed = flags ^ testFlags_;
  testFlags_ = flags;
  if ((changed & 1) != 0) {
    const uint32_t value = flags & 1;
    const std::span<KalpServiceEntry* const> active = Kalp_active_services();
    for (size_t i = 0; i < active.size(); ++i) {
      KalpServiceEntry* target = value != 0 ? active[active.size() - 1 - i] : active[i];
      Kalp_service_set_property(target, kTestLock, Bytes::Of(value), KalpClient(entry()));
    }
  }
  if ((changed & 2) != 0) {
    if ((flags & 2) != 0) {
      dram_keep_powered(true);
      dram_access_acquire();
    } else {
      dram_access_release();
      dram_keep_powered(false);
    }
  }
  if ((changed & 4) != 0) {
    const uint32_t hold = (flags >> 2) & 1;
    setProperty(kProcessorHold, Bytes::Of(hold), KalpClient(entry()));
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::callInstance(const Request& request) {
  KalpServiceEntry* target = Kalp_service_find_by_instance(request.word(0));
  if (target == nullptr) {
    return KALP_ST_ABSENT;
  }
  const uint32_t kind = request.word(1);
  const uint32_t code = request.word(2);
  const Bytes data = request.input.from(12);
  // The caller's host-ness goes along, so that the target judges the write as its own request.
  const KalpClient client = caller_.isHost() ? KalpClient::Host(entry()) : KalpClient(entry());
  switch (kind) {
    case kGet:
      return Kalp_service_get_property(target, code, *request.output, client);
    case kSet:
      return Kalp_service_set_property(target, code, data, client);
    case kOperation:
      if (IsInternalOperation(code)) {
        return KALP_ST_UNSUPPORTED;
      }
      if (target == entry()) {
        return KALP_ST_SELF_CALL;
      }
      return Kalp_service_call(target, code, data, request.output, client);
    default:
      return KALP_ST_BAD_ARGUMENT;
  }
}

KalpStatus MirskApp::runHook(const Request& request) {
  if (hook_ != nullptr) {
    hook_(request.flag(), request.input, *request.output);
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::passToComponents(const Request& request) {
  uint8_t scratch[1024] = {};
  return KalpService::processCommand(request.id, Bytes(scratch, sizeof scratch), *request.output);
}

KalpStatus MirskApp::repeatBanner(const Request& request) {
  for (uint8_t i = 0; i < request.input[0]; ++i) {
    KALP_INFO("===( LUMO IS READY )===");
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::userPanic(const Request& request) {
  const char* text = !request.input.empty() && request.input[0] != 0 && IsTerminated(request.input)
                         ? reinterpret_cast<const char*>(request.input.data())
                         : "<unknown>";
  ULX_abort("user panic: %s", text);
}

KalpStatus MirskApp::measureClock(const Request& request) {
  uint64_t instructions;
  {
    ULX_interrupt_guard masked;
    instructions = CountInstructions(ulx_timebase_us_to_ticks(kClockWindowUs));
  }
  const uint64_t hertz = instructions * (kSecondUs / kClockWindowUs);
  return request.output->put(hertz, KALP_ST_NO_MEMORY);
}

KalpStatus MirskApp::stallService(const Request& request) {
  RunLoopEventSource* source = &stallSource_;
  if (stallTarget_ != nullptr) {
    const KalpStatus status =
        Kalp_service_call(stallTarget_, KALP_OP_REMOVE_EVENT_SOURCE, Bytes::Of(source));
    if (status != KALP_ST_OK) {
      return Kalp_assert_log("MirskApp", 223, status);
    }
    TimerEventSource_stop(stallSource_);
    stallTarget_ = nullptr;
  }
  const uint32_t period = request.word(0);
  if (period == 0) {
    return KALP_ST_OK;
  }
  char name[kMaxPropertyName + 1] = {};
  request.input.from(12).copyTo(name, kMaxPropertyName);
  KalpServiceEntry* target = Kalp_service_find_by_name(name);
  if (target == nullptr) {
    return Kalp_assert_log("MirskApp", 232, KALP_ST_NOT_FOUND);
  }
  TimerEventSource_init(stallSource_, Bind<&MirskApp::runStall>(this));
  const KalpStatus status = Kalp_service_call(target, KALP_OP_ADD_EVENT_SOURCE, Bytes::Of(source));
  if (status != KALP_ST_OK) {
    return Kalp_assert_log("MirskApp", 235, status);
  }
  stallTarget_ = target;
  stallUs_ = request.word(1);
  stallMasked_ = request.word(2) != 0;
  TimerEventSource_start(stallSource_, 0, period);
  return KALP_ST_OK;
}

void MirskApp::runStall() {
  if (stallMasked_) {
    ULX_interrupt_guard masked;
    ULX_timebase_delay_us(stallUs_);
  } else {
    ULX_timebase_delay_us(stallUs_);
  }
}

}  // namespace lumo
