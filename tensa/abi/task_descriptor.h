// The engine's task descriptors (TDs): a header of seven or eight words, then register writes, each
// a command word followed by its values. The engine fetches them from host memory.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace tensa {

namespace td {

inline constexpr base::Field kTaskId{.shift = 0, .width = 16};          // Hdr0
inline constexpr base::Field kNetId{.shift = 16, .width = 8};           // Hdr0: NID, 1-255
inline constexpr base::Field kLastNetId{.shift = 24, .width = 1};       // Hdr0: LNID
inline constexpr base::Field kEndOfNetwork{.shift = 25, .width = 1};    // Hdr0: EON
inline constexpr base::Field kNextSizeField{.shift = 16, .width = 16};  // Hdr1's high half
inline constexpr base::Field kNextSize{.shift = 16, .width = 8};        // Hdr1: next TD's words - 1
inline constexpr base::Field kLogEvents{.shift = 0, .width = 16};       // Hdr2
inline constexpr base::Field kExceptions{.shift = 16, .width = 16};     // Hdr2
inline constexpr base::Field kDebugEvents{.shift = 0, .width = 16};     // Hdr3: enables, bit = type
inline constexpr base::Field kTaskSwitch{.shift = 12, .width = 1};      // Hdr4
inline constexpr base::Field kNextAddressSize{.shift = 16, .width = 6};  // Hdr4
inline constexpr base::Field kExtended{.shift = 24, .width = 1};  // Hdr4: TDE, Hdr7 is present
// Hdr6. Each nibble says where one of the engine's DMA addresses is taken from: bit 3 makes it
// relative, and bits 0-2 name the base-address register that it is relative to.
inline constexpr base::Field kKernelSelect{.shift = 0, .width = 4};
inline constexpr base::Field kSourceSelect{.shift = 4, .width = 4};
inline constexpr base::Field kDestinationSelect{.shift = 8, .width = 4};
inline constexpr base::Field kNextSelect{.shift = 12, .width = 4};
inline constexpr base::Field kEngineEnables{.shift = 16, .width = 8};  // ENE
inline constexpr uint32_t kSelectRelative = 8;

// Register commands.
inline constexpr base::Field kCommandOffset{.shift = 0, .width = 26};  // a byte offset, 4-aligned
inline constexpr base::Field kCommandCountLess1{.shift = 26, .width = 6};

constexpr uint32_t Command(uint32_t byteOffset, uint32_t values) {
  return kCommandOffset(byteOffset) | kCommandCountLess1(values - 1);
}

inline constexpr uint32_t kHeaderBytes = 28;
inline constexpr uint32_t kExtendedHeaderBytes = 32;
inline constexpr uint32_t kMaxBytes = 4096;  // GetMaxTDSize
/// The engine takes a head TD only from within one such block.
inline constexpr uint64_t kHeadBlockBytes = 16 * 1024;
/// A TD list's address is aligned to this.
inline constexpr uint64_t kListAlignment = 256;

}  // namespace td

/// The parsed header: Hdr7 is 0 without TDE.
struct tensa_TD_HEADER_t {
  uint32_t Hdr0;
  uint32_t Hdr1;
  uint32_t Hdr2;
  uint32_t Hdr3;
  uint32_t Hdr4;
  uint32_t Hdr5;  // NextPointer: the next TD's offset in the text section
  uint32_t Hdr6;
  uint32_t Hdr7;

  uint32_t Bytes() const {
    return td::kExtended.Get(Hdr4) ? td::kExtendedHeaderBytes : td::kHeaderBytes;
  }
  uint32_t NextSize() const { return td::kNextSize.Get(Hdr1); }
  uint32_t NextPointer() const { return Hdr5; }
};
ASSERT_SIZE(tensa_TD_HEADER_t, td::kExtendedHeaderBytes);

/// The events of the task manager, numbered as in its event words and as the bits of the log and
/// debug-event masks.
enum eTensaTmEvent : uint32_t {
  TENSA_TM_EVENT_COMMIT = 1,  // the last TD of a list was committed
  TENSA_TM_EVENT_START = 3,
  TENSA_TM_EVENT_FINISH_EXECUTION = 5,
  TENSA_TM_EVENT_TASK_SWITCH = 6,
  TENSA_TM_EVENT_TD_0 = 10,  // the three per-TD events
  TENSA_TM_EVENT_TD_1 = 11,
  TENSA_TM_EVENT_TD_2 = 12,
  TENSA_TM_EVENT_BASE_ADDRESS_ERROR = 13,
  TENSA_TM_EVENT_MAX = 14,
};

namespace td {

constexpr uint32_t EventBit(eTensaTmEvent event) { return base::Bit(event); }
/// Start, end and switch: the events that the debug-event records keep with their times.
inline constexpr uint32_t kPerfEvents = 0x68;
inline constexpr uint32_t kPerTdEvents = 0x1C00;
/// A chained TD logs only base-address errors; the last one also its commit and its end.
inline constexpr uint32_t kChainedLogEvents = 0x2000;
inline constexpr uint32_t kLastLogEvents = 0x2022;

}  // namespace td

/// An event word, as the engine's event and debug FIFOs deliver it; the FIFOs' records give its
/// time stamp beside it.
struct _sTensaEventInfo {
  static constexpr base::Field kTaskId{.shift = 0, .width = 16};
  static constexpr base::Field kNetId{.shift = 16, .width = 8};
  static constexpr base::Field kType{.shift = 24, .width = 4};   // below TENSA_TM_EVENT_MAX
  static constexpr base::Field kExtra{.shift = 28, .width = 4};  // task switch: the previous queue

  uint32_t word;

  uint32_t tid() const { return kTaskId.Get(word); }
  uint32_t nid() const { return kNetId.Get(word); }
  uint32_t type() const { return kType.Get(word); }
  uint32_t extra() const { return kExtra.Get(word); }
};
ASSERT_SIZE(_sTensaEventInfo, 4);

}  // namespace tensa
