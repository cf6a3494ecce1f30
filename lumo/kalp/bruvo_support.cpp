// The structured log on endpoint 8, and the levels that it keeps while the host is awake and
// asleep.
//
// From boot until the host has been seen awake the records stay in the buffer ("persistence"): the
// host reads the boot log once it is up, and not while it is still starting.

#include "lumo/kalp/bruvo_support.h"

#include <cstring>

#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/threads.h"
#include "ulmex/abi/mailbox.h"
#include "ulmex/abi/power.h"
#include "ulmex/bruvo/log.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/power/power.h"

namespace lumo {
namespace {

constexpr uint32_t kBufferBytes = 65536;
constexpr uint32_t kFlushThreshold = 24676;
constexpr uint64_t kPersistenceUs = 30'000'000;

// The channel that the coalescer serves: its records carry the tag pair 0x0102, low byte first,
// which the identifier ties to this image's file; they wait in a ring of 2042 bytes, from level 2
// up, and go on to the host's buffer once 1021 bytes, half the ring, are waiting.
constexpr uint16_t kChannelTags = 258;
constexpr uint8_t kTag1 = kChannelTags & 0xFF;
constexpr uint8_t kTag2 = kChannelTags >> 8;
constexpr uint32_t kChannelRingBytes = 2042;
constexpr uint8_t kChannelMinimumLevel = 2;
constexpr uint32_t kChannelFlushBytes = 1021;

// "bruvo_wl" runs on this. Since it starts a page, its loop sees it again in a guarded window,
// where an overrun faults instead of overwriting the statics that lie below it.
alignas(ULX_PAGE_SIZE) constinit uint8_t _kalp_stack[threads::kBruvo.stackSize];
alignas(8) constinit uint8_t channel_ring[kChannelRingBytes];

constinit RunLoop* bruvo_loop = nullptr;
constinit ulmex::bruvo::Identifier identifier = {};
constinit ULX_log_buffer buffer = {};
constinit ULX_dev_log_coalescer coalescer = {};
constinit ULX_log_channel channel = {};
constinit bool initialised = false;

struct LogState {
  ULX_lock lock;
  uint8_t awakeLevel = kLogInfo;  // ours, as is the next
  uint8_t sleepLevel = kLogInfo;
  bool hostAwake = false;
  bool persistence = false;
  TimerEventSource persistenceSource;
};
constinit LogState state;

// Records pass at or below the current level: 7 lets everything through.
constinit uint8_t current_level = kLogInfo;

void ApplyLevel() {
  const uint8_t level = state.hostAwake ? state.awakeLevel : state.sleepLevel;
  if (level >= 2 && level <= 7) {
    current_level = level;
  }
}

}  // namespace

void Kalp_bruvo_persistence_source(void*) {
  ULX_lock_guard locked(&state.lock);
  if (!state.hostAwake || !state.persistence) {
    return;
  }
  state.persistence = false;
  TimerEventSource_stop(state.persistenceSource);
  RunLoop_removeEventSource(RunLoop_main(), state.persistenceSource);
  ulx_log_set_active(&buffer, true);
  KALP_INFO("LUMO bruvo persistence resumed");
  KALP_LOG("LUMO bruvo persistence resumed");
  // What the boot kept goes out now, rather than once the buffer reaches its threshold.
  ULX_dev_control(&coalescer, ULX_DEV_NOTIFY, uintptr_t{0});
}

namespace {

void WaitForEndpoint() {
  while (ULX_mbi_endpoint_is_enabled(ULX_EP_BRUVO) != ULX_ST_OK) {
    KALP_LOG("waiting for endpoint enable, routing=%x", ULX_EP_BRUVO);
    ULX_scheduler_pause(1'000'000);
  }
}

void StartDevices() {
  identifier.tag1 = kTag1;
  identifier.tag2 = kTag2;
  std::memcpy(identifier.uuid, ULX_image_build_id.bytes, sizeof identifier.uuid);
  buffer.size = kBufferBytes;
  buffer.identifiers = {&identifier, 1};
  ULX_dev_log_coalescer_tx_mbi.loop = bruvo_loop;
  KALP_ASSERT_OK(ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_DEV_INIT));
  KALP_ASSERT_OK(ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_LOG_TX_ADD_BUFFER, &buffer));
  ulx_log_wait_for_buffer(&buffer);
  if (buffer.size > kFlushThreshold - 1) {
    ulx_log_set_flush_threshold(&buffer, kFlushThreshold);
  }

  coalescer.methods = &ULX_dev_log_coalescer_dispatch;
  coalescer.buffer = &buffer;
  coalescer.loop = bruvo_loop;
  coalescer.identifier_interval = 0;
  KALP_ASSERT_OK(ULX_dev_control(&coalescer, ULX_DEV_INIT));
  channel.tag1 = kTag1;
  channel.tag2 = kTag2;
  channel.minimum_level = kChannelMinimumLevel;
  channel.ring = {.bytes = channel_ring};
  channel.flush_threshold = kChannelFlushBytes;
  KALP_ASSERT_OK(ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &channel));
}

}  // namespace

ULX_log_channel* Kalp_bruvo_channel(uint8_t level) {
  return initialised && level <= current_level ? &channel : nullptr;
}

void Kalp_bruvo_init() {
  KALP_LOG("Start LUMO Bruvo init");
  WaitForEndpoint();
  bruvo_loop = &RunLoop_create(threads::kBruvo, _kalp_stack);
  StartDevices();

  {
    ULX_lock_guard locked(&state.lock);
    ulx_log_set_active(&buffer, false);
    state.persistence = true;
    // A host that was up before the callback was registered reports no transition.
    state.hostAwake = ulx_power_local_state() == ULX_POWER_ON;
    ApplyLevel();
    TimerEventSource_init(state.persistenceSource, {Kalp_bruvo_persistence_source, nullptr});
    RunLoop_addEventSource(RunLoop_main(), state.persistenceSource);
    TimerEventSource_start(state.persistenceSource, kPersistenceUs);
  }
  ULX_power_add_callback(Kalp_bruvo_power_transition, nullptr);
  initialised = true;
  KALP_INFO("LUMO bruvo initialized");
  KALP_LOG("LUMO bruvo initialized");
}

void Kalp_bruvo_power_transition(void*, uint32_t from, uint32_t to) {
  const bool waking = to == ULX_POWER_ON;
  const bool sleeping = from == ULX_POWER_ON && to < ULX_POWER_ON;
  if (!waking && !sleeping) {
    return;
  }
  uint8_t level;
  bool flush = false;
  {
    ULX_lock_guard locked(&state.lock);
    if (state.persistence) {
      if (waking) {
        RunLoopEventSource_signal(state.persistenceSource);
      } else {
        TimerEventSource_cancel(state.persistenceSource);
      }
    } else {
      ulx_log_set_active(&buffer, waking);
    }
    flush = waking && !state.persistence;
    state.hostAwake = waking;
    ApplyLevel();
    level = state.hostAwake ? state.awakeLevel : state.sleepLevel;
  }
  KALP_BRUVO(kLogPower, "LUMO log power transition %s, new level = %d", waking ? "awake" : "sleep",
             level);
  if (flush) {
    // What was kept while the host slept goes out now.
    ULX_dev_control(&coalescer, ULX_DEV_NOTIFY, uintptr_t{0});
  }
}

KalpStatus Kalp_bruvo_set_levels(uint8_t awake, uint8_t asleep) {
  if (awake < 3 || awake > asleep || asleep > 7) {
    return KALP_ST_BAD_ARGUMENT;
  }
  ULX_lock_guard locked(&state.lock);
  state.awakeLevel = awake;
  state.sleepLevel = asleep;
  ApplyLevel();
  return KALP_ST_OK;
}

bool Kalp_bruvo_flush_threshold(uint32_t& bytes) {
  bytes = buffer.flush_threshold;
  return initialised;
}

KalpStatus Kalp_bruvo_set_flush_threshold(uint32_t bytes) {
  if (bytes > buffer.size) {
    return KALP_ST_ERROR;
  }
  ulx_log_set_flush_threshold(&buffer, bytes);
  return KALP_ST_OK;
}

void Kalp_bruvo_levels(uint8_t& awake, uint8_t& asleep) {
  ULX_lock_guard locked(&state.lock);
  awake = state.awakeLevel;
  asleep = state.sleepLevel;
}

namespace {

struct CrashLogEntry {
  void (*callback)(void* object) = nullptr;
  void* object = nullptr;
};
constinit CrashLogEntry crashlog_table[4];

void CrashLogCallback(void*) { Kalp_assert_fail("Kalp_crashlog", 35, 0); }

}  // namespace

void Kalp_crashlog_register(void* object) {
  for (CrashLogEntry& entry : crashlog_table) {
    if (entry.callback == nullptr) {
      entry = {CrashLogCallback, object};
      return;
    }
  }
  Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "crashlog table is full");
}

}  // namespace lumo
