// Keeps time across power states: the local timebase follows a source that never stops, and a
// follower, a one-shot timer that never stops either, stands in for the core's own while it sleeps.
// An image that has such devices names them here before platform start.
#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"

struct ULX_dev_timesync : ULX_device {
  ULX_device* source = nullptr;
  ULX_device* follower = nullptr;
  bool keep_difference = false;  // local time runs on from where it was; else it is the source's
  ULX_device* local = nullptr;   // null for the system timebase

  int64_t difference_us = 0;  // local minus source
  int64_t idle_time_us = 0;
};

extern ULX_dev_timesync ULX_dev_timesync_0;
