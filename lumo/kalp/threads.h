// Every thread of the image, with its stack in bytes and its priority.
#pragma once

#include "lumo/kalp/RunLoop.h"

namespace lumo::threads {

// The kernel's own are "power", the terminator and the endpoint loop. "power" has a static stack
// and starts at 62; it runs at 63 while it changes state.
inline constexpr ThreadSettings kPower{"power", 2048, 62};
inline constexpr ThreadSettings kInit{"init", 0, 62};  // the boot context
inline constexpr ThreadSettings kPhase1{"phase1", 1024, 61};
inline constexpr ThreadSettings kI2cWorker{"i2c_worker", 2048, 21};
inline constexpr ThreadSettings kAudio{"audio", 4096, 17};
inline constexpr ThreadSettings kMain{"main", 8192, 15};  // takes over the boot stack
inline constexpr ThreadSettings kBruvo{"bruvo_wl", 2048, 13};
inline constexpr ThreadSettings kVoiceTrigger{"voicetrigger", 6144, 13};
inline constexpr ThreadSettings kWistra{"wistra", 12288, 11};

}  // namespace lumo::threads
