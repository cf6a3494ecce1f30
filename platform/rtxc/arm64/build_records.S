// The build-information records, at the start of the code, where host tools look for them.

#include "base/build_stamp.h"
#include "platform_build.h"

.macro WORD name, value
  .global \name
\name:
  .long \value
.endm

.macro RECORD name, alignment=16
  .balign \alignment, 0
  .global \name
\name:
.endm

  .section .build_records, "a", %progbits
  .balign 4
  WORD sys_ram_base, SYS_RAM_BASE
  WORD sys_ram_size, SYS_RAM_SIZE
  WORD sys_shared_base, SYS_SHARED_BASE
  WORD sys_shared_size, SYS_SHARED_SIZE

  RECORD disclaimer
  .asciz IMAGE_DISCLAIMER
  RECORD application
  .asciz IMAGE_APPLICATION
  RECORD compilemode
  .asciz "release"
  RECORD linkdate
  .asciz BUILD_DATE
  RECORD linktime, 1
  .asciz BUILD_TIME
  RECORD device_name
  .asciz IMAGE_DEVICE
  RECORD release
  .asciz BUILD_VERSION
  // Two lists that run side by side. An empty string ends each.
  RECORD reponames
  .asciz IMAGE_APPLICATION, "vrm64_rtxc", ""
  RECORD repoversions
  .asciz BUILD_COMMIT, BUILD_COMMIT, ""
  RECORD toolchainname
  .asciz "gcc"
  RECORD toolchainversion
  .asciz __VERSION__
  RECORD toolchaintype
  .asciz "aarch64-elf"
  RECORD sys_extra_heap_size_min
  .long SYS_EXTRA_HEAP_SIZE_MIN

// Reserved for the host.
  .section _fwinfo, "aw", %progbits
  RECORD fwInfo
  .space 256
