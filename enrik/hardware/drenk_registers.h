// Drenk, the interrupt controller of the SoC. It masks a line as it delivers it.
#pragma once

#include "base/registers.h"

namespace enrik::drenk {

inline constexpr base::Register32 kInformation{0x0004};
inline constexpr base::Register32 kControl{0x0010};
inline constexpr base::Register32 kEvent{0x2004};  // reading takes the event
inline constexpr base::Register32 kIpiSend{0x2008};
inline constexpr base::Register32 kIpiAcknowledge{0x200c};
inline constexpr base::Register32 kIpiMaskSet{0x2024};  // reads back the mask
inline constexpr base::Register32 kIpiMaskClear{0x2028};
inline constexpr base::Register32 kTarget{0x3000};  // one per line: a bit for each processor
// A bit per line.
inline constexpr base::Register32 kTriggerSet{0x4000};
inline constexpr base::Register32 kTriggerClear{0x4080};
inline constexpr base::Register32 kMaskSet{0x4100};  // reads back the mask
inline constexpr base::Register32 kMaskClear{0x4180};

inline constexpr base::Field kLineCount{.shift = 0, .width = 10};
inline constexpr uint32_t kEnable = 1;

inline constexpr base::Field kEventSource{.shift = 0, .width = 10};
inline constexpr base::Field kEventKind{.shift = 16, .width = 3};
inline constexpr uint32_t kHardwareEvent = 1;
inline constexpr uint32_t kIpiEvent = 4;
inline constexpr uint32_t kLocalIpiSource = 1;

inline constexpr uint32_t kLocalIpiBit = 1;
inline constexpr uint32_t kOtherIpiBit = base::Bit(31);

}  // namespace enrik::drenk
