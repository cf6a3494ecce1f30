// The platform's own report groups, and the time that it has spent awake and asleep.
#pragma once

#include "ulmex/kernel/status.h"

/// The last part of platform start.
ULX_status ulx_statistics_start();

/// Add the time since the last of these calls to one total or the other.
void ulx_statistics_count_awake();
void ulx_statistics_count_asleep();
