// What the link script and the build-information records need to know about irisk. Macros only.

#pragma once

#define SYS_RAM_BASE 0
#define SYS_RAM_SIZE 0x1400000
#define SYS_SHARED_BASE 0x1400000
#define SYS_SHARED_SIZE 0x9F000000
#define SYS_EXTRA_HEAP_SIZE_MIN 0x3D00000

// Our own choice.
#define IMAGE_APPLICATION "irisk"
#define IMAGE_DEVICE "Dovel ISP"
#define IMAGE_DISCLAIMER "Camera image-signal-processor firmware"
