// The parameter block: tagged values in the image's data that the loader overwrites before start.
//
// Records lie end to end, unaligned and without a terminator; the size in the image descriptor
// ends the walk.

#pragma once

#include <cstdint>

#include "base/fourcc.h"
#include "base/layout.h"

/// Precedes each value.
struct PACKED ULX_parameter_header {
  uint32_t tag;     // four characters, the first in the top byte
  uint32_t length;  // of the value, in bytes
};
ASSERT_SIZE(ULX_parameter_header, 8);

/// Size of a block that holds the kernel's records alone.
inline constexpr uint32_t ULX_KERNEL_PARAMETER_BYTES = 415;

/// The value of the chip identifier and revision until the loader sets them.
inline constexpr uint32_t ULX_PARAMETER_UNSET = 0xffffffff;

/// The kernel's tags, in block order, each with the type of its value.
enum ULX_parameter_tag : uint32_t {
  ULX_TAG_STACK_GUARD = base::FourCc("STKG"),         // u64, fresh for every start
  ULX_TAG_ASLR_SLIDE = base::FourCc("SLID"),          // u64, for the loader
  ULX_TAG_CHAIN_STARTS = base::FourCc("CSSS"),        // u64, for the loader; 0: nothing to slide
  ULX_TAG_TIMER_FREQUENCY = base::FourCc("v8Fq"),     // u32, Hz; 0 leaves CNTFRQ_EL0 alone
  ULX_TAG_DATA_RELOCATE = base::FourCc("DSRL"),       // u8, the bootstrap copies initialised data
  ULX_TAG_DATA_SOURCE = base::FourCc("DSVS"),         // u64, virtual; 0: the copy after the text
  ULX_TAG_DATA_COPY_LENGTH = base::FourCc("DSCL"),    // u64
  ULX_TAG_RUNTIME_SIZE = base::FourCc("RTSZ"),        // u32, memory the loader must reserve
  ULX_TAG_PAGE_TABLE_BASE = base::FourCc("PTPB"),     // u64
  ULX_TAG_IGNORE_NT_HINT = base::FourCc("IGNT"),      // u8
  ULX_TAG_SINGLE_ISSUE_NEON = base::FourCc("SNeo"),   // u8
  ULX_TAG_PRIVATE_SPACE_BASE = base::FourCc("PTVB"),  // u64
  ULX_TAG_PRIVATE_SPACE_SIZE = base::FourCc("T1Ps"),  // u64
  ULX_TAG_GPU_TABLE_BASE = base::FourCc("GptB"),      // u64, physical
  ULX_TAG_GPU_TABLE_SIZE = base::FourCc("GptS"),      // u64, bytes
  ULX_TAG_HANDOFF_BASE = base::FourCc("QnsB"),        // u64, physical
  ULX_TAG_PAGE_TABLE_SIZE = base::FourCc("PTPS"),     // u64
  ULX_TAG_ZEROFILL_START = base::FourCc("DSZS"),      // u64, virtual; 0: the image's own section
  ULX_TAG_ZEROFILL_LENGTH = base::FourCc("DSZL"),     // u64
  ULX_TAG_TUNABLES_START = base::FourCc("TUNS"),      // u64
  ULX_TAG_TUNABLES_SIZE = base::FourCc("TUNZ"),       // u32
  ULX_TAG_TIMEBASE_OFFSET = base::FourCc("RTTO"),     // u64, ticks added to the counter
  ULX_TAG_REMOTE_ALIGNMENT = base::FourCc("McRA"),    // u32, the host's page size
  ULX_TAG_SOC = base::FourCc("SOC_"),                 // u32
  ULX_TAG_SOC_REVISION = base::FourCc("SOCR"),        // u32
  ULX_TAG_CPU_ADDRESS = base::FourCc("CpAd"),         // u64, physical
  ULX_TAG_WRAPPER_ADDRESS = base::FourCc("WrAd"),     // u64, physical
  ULX_TAG_IO_BASE = base::FourCc("IOBA"),             // u64
  ULX_TAG_IO_SIZE = base::FourCc("IOSZ"),             // u32
};
