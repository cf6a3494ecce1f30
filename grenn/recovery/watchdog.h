// The compute slots' watches of the progress check: the time limit of a channel's commands, and
// stop requests that never complete. On grenn_background, once per check period.
#pragma once

namespace grenn {

/// Stops a compute command that has run for the configured number of check periods, when its
/// channel has a time limit, and posts the host an event record of it.
void ColthComputeWatchdog();
/// Counts the checks for which a compute slot's stop request has stayed unanswered by the same
/// command; from the tenth on, each asks grenn_recovery for a quiesce.
void ColthStopWaitCheck();

}  // namespace grenn
