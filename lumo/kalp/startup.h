// The image's start: the platform, the threads that hand the boot to "main", and the boot passes.
#pragma once

namespace lumo {

/// Called by `main`. Returns only if "init" is ever resumed.
int Kalp_main();

}  // namespace lumo
