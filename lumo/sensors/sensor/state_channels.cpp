/*
 * Records which power, sample interval and batch interval state a sensor is in, and publishes the
 * time spent in each. SensorStateChannels::create builds four logs over the object's own arrays,
 * resets them and registers a channel group for each. ReadState later gets the log back through
 * the user pointer, so the object must stay in place for as long as the groups can be read.
 */
#include "lumo/sensors/sensor/state_channels.h"

#include <algorithm>
#include <cstdio>

#include "lumo/kalp/kalp.h"
#include "ulmex/zorvik/zorvik.h"

namespace lumo {
namespace {

constexpr uint32_t kBatchIntervals[] = {1000000, 500000, 200000, 100000, 50000,
                                        20000,   10000,  5000,   2000,   1000};
// In the order of kBatchIntervals, with "off" one past its end; a change to one list needs the
// same change in the other.
constexpr const char* kBatchNames[] = {"1000000", "500000", "200000", "100000", "50000", "20000",
                                       "10000",   "5000",   "2000",   "1000",   "off"};
constexpr const char* kOnOffNames[] = {"OFF", "ON"};
constexpr const char* kPowerModeNames[] = {"OFF", "LNM", "LPM"};

uint64_t ReadState(void* user, uint32_t channel, uint64_t* entries) {
  const PowerLog::StateRecord record = static_cast<PowerLog*>(user)->read(channel);
  *entries = record.entries;
  return record.ticks;
}

void AddGroup(uint64_t key, const char* name, const char* group, PowerLog& log,
              std::span<const char* const> names) {
  ulx_zorvik_group_add({.key = key,
                        .name = name,
                        .group = group,
                        .unit = ULX_ZORVIK_UNIT_MICROSECONDS,
                        .channels = static_cast<uint32_t>(names.size()),
                        .kind = ULX_ZORVIK_STATE_SET,
                        .routine = ReadState,
                        .user = &log,
                        .names = names});
}

}  // namespace

void SensorStateChannels::create(uint64_t key, const char* name,
                                 std::span<const uint32_t> intervals) {
  // Intervals beyond kMaxIntervals are dropped. The rest are copied before the logs are built,
  // because sampleInterval_ works on the copy and not on the caller's span.
  const size_t count = std::min(intervals.size(), kMaxIntervals);
  std::copy_n(intervals.begin(), count, intervals_.begin());
  onOff_.emplace(Kalp_get_current_timestamp, onOffStates_, std::span<const uint32_t>(), kOff);
  powerMode_.emplace(Kalp_get_current_timestamp, powerModeStates_, std::span<const uint32_t>(),
                     kPowerOff);
  // The last state, "off", is where 0 lands.
  sampleInterval_.emplace(Kalp_get_current_timestamp, std::span(intervalStates_).first(count + 1),
                          std::span<const uint32_t>(intervals_).first(count),
                          static_cast<uint32_t>(count));
  // The starting state is the number of intervals, 10, which is the index of "off" among the
  // eleven names.
  batchInterval_.emplace(Kalp_get_current_timestamp, batchStates_, kBatchIntervals,
                         static_cast<uint32_t>(std::size(kBatchIntervals)));
  for (std::optional<PowerLog>* log : {&onOff_, &powerMode_, &sampleInterval_, &batchInterval_}) {
    (*log)->reset();
  }

  char group[32];
  std::snprintf(group, sizeof group, "%s power", name);
  AddGroup(key, name, "Lumo Sensors", *onOff_, kOnOffNames);
  AddGroup(key + 1, "power mode", group, *powerMode_, kPowerModeNames);
  // Without intervals there is no sample interval group and key + 2 stays unused. The batch group
  // keeps key + 3 either way, so each sensor needs four consecutive keys.
  if (count != 0) {
    char texts[kMaxIntervals + 1][12];
    const char* names[kMaxIntervals + 1];
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(texts[i], sizeof texts[i], "%u", static_cast<unsigned>(intervals_[i]));
      names[i] = texts[i];
    }
    names[count] = "off";
    AddGroup(key + 2, "sample interval", group, *sampleInterval_, std::span(names, count + 1));
  }
  AddGroup(key + 3, "batch interval", group, *batchInterval_, kBatchNames);
}

}  // namespace lumo
