// "KalpApp": the firmware as a whole, for the host. It is client 0 of "misc".
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/request_table.h"

namespace lumo {
namespace app {

enum Property : uint32_t {
  kVersion = 20,
  kProcessorHold = 44,
  kTestLock = 53,
  kPaired = 69,
  kInstanceProperty = 70,
  kServiceTimes = 71,
  kReserved = 72,
  kFlushThreshold = 220,
  kCpuPower = 221,
  kRadioLines = 222,
  kForceWakeCounts = 223,
  kLogLevels = 224,
  kFlushThresholdAgain = 225,
  kEndpointStatistics = 227,
  kSuspendSystick = 228,
};

}  // namespace app

class MirskApp final : public KalpService {
 public:
  KalpStatus start(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  void dispatch(KalpOpRecord& record, KalpClient client) override;

  /// Called by command 42 with (flag, input, output).
  using CommandHook = KalpStatus (*)(bool flag, Bytes input, Reply& output);
  void setCommandHook(CommandHook hook) { hook_ = hook; }

 private:
  friend struct MirskAppTables;

  // Properties to get.
  KalpStatus getVersion(const Request& request);
  KalpStatus getServiceTimes(const Request& request);
  KalpStatus getFlushThreshold(const Request& request);
  KalpStatus getForceWakeCounts(const Request& request);
  KalpStatus getLogLevels(const Request& request);
  KalpStatus getEndpointStatistics(const Request& request);
  KalpStatus getFromPairedServices(const Request& request);
  KalpStatus getFromHapticsAudio(const Request& request);
  KalpStatus getFromImbro(const Request& request);
  KalpStatus unsupported(const Request& request);

  // Properties to set.
  KalpStatus setProcessorHold(const Request& request);
  KalpStatus setOnPairedServices(const Request& request);
  KalpStatus setOnInstance(const Request& request);
  KalpStatus setServiceTimes(const Request& request);
  KalpStatus setReserved(const Request& request);
  KalpStatus setOnHapticsAudio(const Request& request);
  KalpStatus setOnImbro(const Request& request);
  KalpStatus setFlushThreshold(const Request& request);
  KalpStatus setCpuPower(const Request& request);
  KalpStatus setRadioLines(const Request& request);
  KalpStatus setLogLevels(const Request& request);
  KalpStatus setSystickSuspended(const Request& request);

  // Commands.
  KalpStatus echo(const Request& request);
  KalpStatus schedulePanic(const Request& request);
  KalpStatus scheduleWake(const Request& request);
  KalpStatus holdDram(const Request& request);
  KalpStatus drivePin(const Request& request);
  KalpStatus readPin(const Request& request);
  KalpStatus stallProcessor(const Request& request);
  KalpStatus setTestFlags(const Request& request);
  KalpStatus callInstance(const Request& request);
  KalpStatus measureClock(const Request& request);
  KalpStatus stallService(const Request& request);
  void runStall();
  KalpStatus runHook(const Request& request);
  KalpStatus passToComponents(const Request& request);
  KalpStatus repeatBanner(const Request& request);
  KalpStatus userPanic(const Request& request);

  void sendScheduledWake();
  void startDramHold();
  void powerChanged(uint32_t to);
  static void PowerCallback(void* user, uint32_t from, uint32_t to);

  RunLoop* loop_ = nullptr;
  TimerEventSource wakeTimer_;
  TimerEventSource panicTimer_;
  TimerEventSource holdStart_;
  TimerEventSource holdEnd_;
  TimerEventSource stallSource_;  // runs on the loop of the service that it stalls
  KalpServiceEntry* stallTarget_ = nullptr;
  uint32_t stallUs_ = 0;
  bool stallMasked_ = false;
  KalpServiceEntry* hapticsAudio_ = nullptr;
  KalpClient caller_;
  CommandHook hook_ = nullptr;

  // Time in each of the host's states, in µs.
  bool powerSeen_ = false;
  uint64_t lastChange_ = 0;
  uint64_t asleepUs_ = 0;
  uint64_t awakeUs_ = 0;
  uint32_t intoAsleep_ = 0;
  uint32_t intoAwake_ = 0;
  uint32_t lastLevel_ = 0;

  bool processorHeld_ = false;
  uint32_t dramHoldSeconds_ = 0;
  uint32_t testFlags_ = 0;
  uint32_t cpuHolds_ = 0;
};

}  // namespace lumo
