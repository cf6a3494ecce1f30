// The app service's properties and commands, one row each. Inputs are checked by the rows' sizes
// before a handler runs.

#include "lumo/kalp/app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lumo/devices/devices.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/bruvo_support.h"
#include "lumo/kalp/dram.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/force_wake.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/radio.h"
#include "lumo/kalp/systick_service.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/pulse.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/vm.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

using namespace app;

constexpr uint32_t kAsleepState = 16;
constexpr uint32_t kAwakeState = 33;
constexpr size_t kServiceTimeRecord = 12;
constexpr size_t kPairedRecord = 32;

constexpr char kWhatMarker[] = "@(#)";
constexpr char kWhatString[] = "@(#)lumo sensor hub";
/// The image's modules and their versions.
constexpr const char* kVersionList[] = {kWhatString + sizeof kWhatMarker - 1};

struct PACKED EndpointStatistics {
  char name[16];
  uint32_t kind;
  uint8_t valid;
  uint8_t reserved[3];
  uint32_t a[3];
  uint32_t b[3];
};
ASSERT_SIZE(EndpointStatistics, 48);

KalpServiceEntry* FindByName(const char* name) { return Kalp_service_find_by_name(name); }

}  // namespace

struct MirskAppTables {
  using Row = RequestRow<MirskApp>;
  static constexpr Row kGets[] = {
      {kVersion, kAnySize, &MirskApp::getVersion},
      {kPaired, kAnySize, &MirskApp::getFromPairedServices},
      {kServiceTimes, kAnySize, &MirskApp::getServiceTimes},
      {210, kAnySize, &MirskApp::getFromHapticsAudio},
      {213, kAnySize, &MirskApp::unsupported},
      {218, kAnySize, &MirskApp::getFromImbro},
      {kFlushThreshold, kAnySize, &MirskApp::getFlushThreshold},
      {kFlushThresholdAgain, kAnySize, &MirskApp::getFlushThreshold},
      {kForceWakeCounts, kAnySize, &MirskApp::getForceWakeCounts},
      {kLogLevels, kAnySize, &MirskApp::getLogLevels},
      {kEndpointStatistics, kAnySize, &MirskApp::getEndpointStatistics},
  };
  static constexpr Row kSets[] = {
      {kProcessorHold, {4, 4}, &MirskApp::setProcessorHold},
      {kPaired, kAnySize, &MirskApp::setOnPairedServices},
      {kInstanceProperty, kWord, &MirskApp::setOnInstance},
      {kServiceTimes, kAnySize, &MirskApp::setServiceTimes},
      {kReserved, kAnySize, &MirskApp::setReserved},
      {208, kAnySize, &MirskApp::setOnHapticsAudio},
      {209, kAnySize, &MirskApp::setOnHapticsAudio},
      {210, kAnySize, &MirskApp::setOnHapticsAudio},
      {211, kAnySize, &MirskApp::setOnHapticsAudio},
      {218, kAnySize, &MirskApp::setOnImbro},
      {kFlushThreshold, kWord, &MirskApp::setFlushThreshold},
      {kFlushThresholdAgain, kWord, &MirskApp::setFlushThreshold},
      {kCpuPower, {8}, &MirskApp::setCpuPower},
      {kRadioLines, {4, 4}, &MirskApp::setRadioLines},
      {kLogLevels, {2}, &MirskApp::setLogLevels},
      {kSuspendSystick, kWord, &MirskApp::setSystickSuspended},
  };
  static constexpr Row kCommands[] = {
      {0, kAnySize, &MirskApp::echo},
      {32, kWord, &MirskApp::schedulePanic},
      {33, kWord, &MirskApp::scheduleWake},
      {34, {8}, &MirskApp::holdDram},
      {35, {2}, &MirskApp::drivePin},
      {36, {1}, &MirskApp::readPin},
      {37, kAnySize, &MirskApp::stallProcessor},
      {38, kWord, &MirskApp::setTestFlags},
      {39, {12}, &MirskApp::callInstance},
      {40, kAnySize, &MirskApp::measureClock},
      {41, {12}, &MirskApp::stallService},
      {42, {1}, &MirskApp::runHook},
      {44, kAnySize, &MirskApp::passToComponents},
      {45, {1}, &MirskApp::repeatBanner},
      {121, kAnySize, &MirskApp::userPanic},
  };
};

KalpStatus MirskApp::start(RunLoop& loop) {
  loop_ = &loop;
  ULX_power_add_callback(PowerCallback, this);
  TimerEventSource_init(wakeTimer_, Bind<&MirskApp::sendScheduledWake>(this));
  TimerEventSource_init(panicTimer_, {[](void*) { ULX_abort("scheduled panic"); }, nullptr});
  TimerEventSource_init(holdStart_, Bind<&MirskApp::startDramHold>(this));
  TimerEventSource_init(holdEnd_, {[](void*) { dram_run_once_release(); }, nullptr});
  for (TimerEventSource* source : {&wakeTimer_, &panicTimer_, &holdStart_, &holdEnd_}) {
    RunLoop_addEventSource(loop, *source);
  }
  return KALP_ST_OK;
}

void MirskApp::systemReady(RunLoop&) {
  hapticsAudio_ = Kalp_service_find(12, 1);
  if (hapticsAudio_ == nullptr) {
    hapticsAudio_ = FindByName("lumo-haptics-audio");
    if (hapticsAudio_ != nullptr) {
      KALP_INFO("MirskApp Haptics Audio Service Found");
    }
  }
}

void MirskApp::PowerCallback(void* user, uint32_t, uint32_t to) {
  static_cast<MirskApp*>(user)->powerChanged(to);
}

void MirskApp::powerChanged(uint32_t to) {
  const uint64_t now = Kalp_get_current_timestamp();
  if (!powerSeen_) {
    powerSeen_ = true;
    lastChange_ = now;
  }
  if (to == kAsleepState) {
    asleepUs_ += now - lastChange_;
  } else if (to == kAwakeState) {
    awakeUs_ += now - lastChange_;
  }
  if (to != lastLevel_) {
    ++(to == kAsleepState ? intoAsleep_ : intoAwake_);
    lastChange_ = now;
    lastLevel_ = to;
  }
}

void MirskApp::dispatch(KalpOpRecord& record, KalpClient client) {
  if ((record.op == KALP_OP_ADD_EVENT_SOURCE || record.op == KALP_OP_REMOVE_EVENT_SOURCE) &&
      !client.isHost() && record.input.size() == sizeof(RunLoopEventSource*)) {
    auto* source = record.input.as<RunLoopEventSource*>();
    if (record.op == KALP_OP_ADD_EVENT_SOURCE) {
      RunLoop_addEventSource(*loop_, *source);
      RunLoopEventSource_enable(*source);
    } else {
      RunLoop_removeEventSource(*loop_, *source);
    }
    record.complete(KALP_ST_OK);
    return;
  }
  caller_ = client;
  KalpService::dispatch(record, client);
}

KalpStatus MirskApp::getProperty(uint32_t id, Reply& out, KalpClient client) {
  const Request request{id, {}, client, &out};
  if (const auto status = RouteRequest(MirskAppTables::kGets, *this, request)) {
    return *status;
  }
  return KalpService::getProperty(id, out, client);
}

KalpStatus MirskApp::setProperty(uint32_t id, Bytes value, KalpClient client) {
  const Request request{id, value, client};
  if (const auto status = RouteRequest(MirskAppTables::kSets, *this, request)) {
    return *status;
  }
  return KalpService::setProperty(id, value, client);
}

KalpStatus MirskApp::processCommand(uint32_t op, Bytes in, Reply& out) {
  const Request request{op, in, caller_, &out};
  if (const auto status = RouteRequest(MirskAppTables::kCommands, *this, request)) {
    return *status;
  }
  return KalpService::processCommand(op, in, out);
}

KalpStatus MirskApp::unsupported(const Request&) { return KALP_ST_UNSUPPORTED; }

KalpStatus MirskApp::getVersion(const Request& request) {
  Reply& out = *request.output;
  char text[160];
  const auto append = [&](int length) {
    out.appendSome(Bytes(text, std::clamp<size_t>(length, 0, sizeof text - 1)));
  };
  append(std::snprintf(text, sizeof text, "Ulmex: %s - Client: %s\nModules:\n",
                       ULX_kernel_version_string, ULX_client_version_string));
  for (const char* module : kVersionList) {
    append(std::snprintf(text, sizeof text, "    %s\n", module));
  }
  append(std::snprintf(text, sizeof text, "\n"));
  // Every what-string of the image's constant data, as it stands. The image's first page may be
  // unmapped, so only mapped pages are read.
  const ULX_memory_range& image = ulx_image_layout.text;
  const size_t page = ULX_mmu_get_page_size();
  const char* const end = reinterpret_cast<const char*>(image.start + image.size);
  for (const char* at = reinterpret_cast<const char*>(image.start); at + sizeof kWhatMarker < end;
       ++at) {
    uint64_t physical = 0;
    const auto address = reinterpret_cast<uintptr_t>(at);
    if (address % page == 0 && ULX_vm_virt_to_phys(address, &physical) != ULX_ST_OK) {
      at += page - 1;
      continue;
    }
    if (std::memcmp(at, kWhatMarker, sizeof kWhatMarker - 1) != 0) {
      continue;
    }
    const char* const text_start = at + sizeof kWhatMarker - 1;
    const char* text_end = text_start;
    while (text_end < end && *text_end != 0) {
      ++text_end;
    }
    out.appendSome(Bytes(text_start, text_end - text_start));
    at = text_end;
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::getFromPairedServices(const Request& request) {
  Reply& out = *request.output;
  KALP_CHECK(out.room() >= 2 * kPairedRecord, KALP_ST_NO_MEMORY);
  for (const char* name : {"arc", "btmspk"}) {
    uint8_t value[kPairedRecord] = {};
    if (KalpServiceEntry* entry = FindByName(name)) {
      Reply reply(value, sizeof value);
      Kalp_service_get_property(entry, kPaired, reply, KalpClient(this->entry()));
    }
    out.appendSome(Bytes(value, sizeof value));
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::getServiceTimes(const Request& request) {
  Reply& out = *request.output;
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    if (entry == this->entry() || out.room() < kServiceTimeRecord) {
      continue;
    }
    uint8_t record[kServiceTimeRecord];
    Reply reply(record, sizeof record);
    if (Kalp_service_get_property(entry, kServiceTimes, reply, KalpClient(this->entry())) ==
            KALP_ST_OK &&
        reply.size() == kServiceTimeRecord) {
      out.appendSome(reply.bytes());
    }
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::getFromHapticsAudio(const Request& request) {
  KALP_CHECK(hapticsAudio_ != nullptr, KALP_ST_BAD_ARGUMENT);
  return Kalp_service_get_property(hapticsAudio_, request.id, *request.output, KalpClient(entry()));
}

KalpStatus MirskApp::getFromImbro(const Request& request) {
  KalpServiceEntry* imbro = FindByName("imbro");
  if (imbro == nullptr) {
    return KALP_ST_NOT_FOUND;
  }
  return Kalp_service_get_property(imbro, request.id, *request.output, KalpClient(entry()));
}

KalpStatus MirskApp::getFlushThreshold(const Request& request) {
  uint32_t threshold = 0;
  if (!Kalp_bruvo_flush_threshold(threshold)) {
    return KALP_ST_UNSUPPORTED;
  }
  KALP_CHECK(request.output->room() > sizeof threshold, KALP_ST_BAD_ARGUMENT);
  return request.output->put(threshold);
}

KalpStatus MirskApp::getForceWakeCounts(const Request& request) {
  const ForceWakeCounts counts = ForceWakeManager_counts();
  if (request.output->room() < sizeof counts.perType) {
    return Kalp_assert_log("Kalp_ap_force_wake", 45, KALP_ST_BAD_ARGUMENT);
  }
  return request.output->put(counts.perType);
}

KalpStatus MirskApp::getLogLevels(const Request& request) {
  KALP_CHECK(request.output->room() > 2, KALP_ST_BAD_ARGUMENT);
  uint8_t levels[2];
  Kalp_bruvo_levels(levels[0], levels[1]);
  return request.output->put(levels);
}

KalpStatus MirskApp::getEndpointStatistics(const Request& request) {
  Reply& out = *request.output;
  for (Endpoint* endpoint = Endpoint::First(); endpoint != nullptr; endpoint = endpoint->next()) {
    if (out.room() < sizeof(EndpointStatistics)) {
      break;
    }
    EndpointStatistics record{};
    std::strncpy(record.name, endpoint->name(), sizeof record.name - 1);
    record.kind = endpoint->routeKind();
    record.valid = 1;
    uint64_t words[2];
    endpoint->getStatistics(words);
    for (unsigned i = 0; i < 3; ++i) {
      record.a[i] = static_cast<uint16_t>(words[0] >> (16 * i));
    }
    record.b[0] = static_cast<uint16_t>(words[0] >> 48);
    record.b[1] = static_cast<uint16_t>(words[1]);
    record.b[2] = static_cast<uint16_t>(words[1] >> 16);
    out.appendSome(Bytes::Of(record));
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::setProcessorHold(const Request& request) {
  const uint32_t value = request.word();
  if (value == 2) {
    return KALP_ST_UNSUPPORTED;
  }
  KALP_CHECK(value < 2, KALP_ST_BAD_ARGUMENT);
  if ((value == 1) != processorHeld_) {
    processorHeld_ = value == 1;
    ULX_power_hold(processorHeld_);
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::setOnPairedServices(const Request& request) {
  for (const char* name : {"arc", "btmspk"}) {
    if (KalpServiceEntry* entry = FindByName(name)) {
      Kalp_service_set_property(entry, kPaired, request.input, KalpClient(this->entry()));
    }
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::setOnInstance(const Request& request) {
  KalpServiceEntry* target = Kalp_service_find_by_instance(request.word());
  if (target == nullptr) {
    return KALP_ST_ABSENT;
  }
  return Kalp_service_set_property(target, kInstanceProperty, request.input.from(4),
                                   KalpClient(entry()));
}

KalpStatus MirskApp::setServiceTimes(const Request& request) {
  // Only whole records: a short one would hand its service a value cut off.
  KALP_CHECK(request.input.size() % kServiceTimeRecord == 0, KALP_ST_BAD_ARGUMENT);
  for (Bytes rest = request.input; !rest.empty(); rest = rest.from(kServiceTimeRecord)) {
    const Bytes record = rest.first(kServiceTimeRecord);
    KalpServiceEntry* target = Kalp_service_find_by_instance(record.as<uint32_t>());
    if (target == nullptr) {
      return Kalp_assert_log("MirskApp", 782, KALP_ST_ABSENT);
    }
    if (target == entry()) {
      return Kalp_assert_log("MirskApp", 783, KALP_ST_SELF_CALL);
    }
    const KalpStatus status =
        Kalp_service_set_property(target, kServiceTimes, record, KalpClient(entry()));
    if (status != KALP_ST_OK) {
      return Kalp_assert_log("MirskApp", 786, status);
    }
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::setReserved(const Request& request) {
  if (!request.input.empty()) {
    return Kalp_assert_log("MirskApp", 794, KALP_ST_BAD_ARGUMENT);
  }
  return KALP_ST_UNSUPPORTED;
}

KalpStatus MirskApp::setOnHapticsAudio(const Request& request) {
  if (hapticsAudio_ == nullptr) {
    return Kalp_assert_log("MirskApp", 728, KALP_ST_BAD_ARGUMENT);
  }
  return Kalp_service_set_property(hapticsAudio_, request.id, request.input, KalpClient(entry()));
}

KalpStatus MirskApp::setOnImbro(const Request& request) {
  KalpServiceEntry* imbro = FindByName("imbro");
  if (imbro == nullptr) {
    return KALP_ST_NOT_FOUND;
  }
  return Kalp_service_set_property(imbro, request.id, request.input, KalpClient(entry()));
}

KalpStatus MirskApp::setFlushThreshold(const Request& request) {
  uint32_t threshold = 0;
  if (!Kalp_bruvo_flush_threshold(threshold)) {
    return KALP_ST_UNSUPPORTED;
  }
  return Kalp_bruvo_set_flush_threshold(request.word());
}

KalpStatus MirskApp::setCpuPower(const Request& request) {
  KALP_CHECK(request.word(0) == 1, KALP_ST_BAD_ARGUMENT);
  const bool on = request.word(1) != 0;
  if (on) {
    ++cpuHolds_;
    ULX_power_hold(true);
  } else if (cpuHolds_ != 0) {
    --cpuHolds_;
    ULX_power_hold(false);
  }
  KALP_INFO("Seting LUMO_CPU power state: %d [count=%d]", on ? 1 : 0, cpuHolds_);
  return KALP_ST_OK;
}

KalpStatus MirskApp::setRadioLines(const Request& request) {
  return radio_set_state(request.word());
}

KalpStatus MirskApp::setLogLevels(const Request& request) {
  const KalpStatus status = Kalp_bruvo_set_levels(request.input[0], request.input[1]);
  if (status != KALP_ST_OK) {
    return Kalp_assert_log("MirskApp", 835, status);
  }
  return KALP_ST_OK;
}

KalpStatus MirskApp::setSystickSuspended(const Request& request) {
  const bool suspend = request.word() != 0;
  systick_suspend(systick_service_get(), kSuspendByHost, suspend);
  if (suspend) {
    ULX_pulse_stop();
  }
  return KALP_ST_OK;
}

}  // namespace lumo
