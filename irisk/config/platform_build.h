// What the link script and the build-information records need to know about irisk. Macros only.

#pragma once

#define SYS_RAM_BASE 0
#define SYS_RAM_SIZE 0x1400000
#define SYS_SHARED_BASE 0x1400000
#define SYS_SHARED_SIZE 0x9F000000
// Our own choice: six dual-prime cameras with a still flow beside each video flow need some
// 1.4 MB of heap more than 0x3D00000 leaves them, as this image's code and task stacks take more
// of main memory; the rest is room for the still flow's set-ups.
#define SYS_EXTRA_HEAP_SIZE_MIN 0x4500000

// Our own choice.
#define IMAGE_APPLICATION "irisk"
#define IMAGE_DEVICE "Dovel ISP"
#define IMAGE_DISCLAIMER "Camera image-signal-processor firmware"
