// The progress check's watch over the data masters: stall states for the host, and a quiesce
// request when one changes. Runs on grenn_background.
#pragma once

namespace grenn {

/// One check period of the watch.
void ColthProgressWatch();

}  // namespace grenn
