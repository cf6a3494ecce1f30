// The registers of one of the SoC's SPMI controllers as the ISP sees it, and the words of its
// request, response and fault queues. Offsets are from the controller's own register base; the
// routing register lies in the shared CSR block.

#pragma once

#include "base/registers.h"

namespace irisk::spmi {

/// The ISP may be master 0 to 3 of a controller.
inline constexpr uint32_t kMasters = 4;
inline constexpr uint64_t kMasterStride = 0x100;

inline constexpr base::Register32 kMasterSelect{0x000};  // 1 << (4 x master)
inline constexpr base::Register32 kMasterReset{0x008};   // one word per master, written 1
inline constexpr base::Register32 kMasterRoute{0x028};   // master x 0x101
/// Bit n enables external interrupt n; kGroupEnable is shared by reference count.
inline constexpr base::Register32 kExternalInterruptEnable{0x040};
inline constexpr uint32_t kExternalGroupEnable = 0xF0000;
inline constexpr base::Register32 kClockPause{0x050};  // one word per slave
inline constexpr base::Register32 kBasesSet{0x090};

// One block of these per master, kMasterStride apart.
inline constexpr base::Register32 kQueueStatus{0x400};
inline constexpr base::Register32 kRequestQueue{0x404};   // the header, then its data words
inline constexpr base::Register32 kResponseQueue{0x408};  // the header, then its data words
inline constexpr base::Register32 kInterruptEnable{0x420};
inline constexpr base::Register32 kInterruptStatus{0x460};  // write 1 to clear

inline constexpr base::Register32 kFaultStatus{0xD00};
inline constexpr base::Register32 kFaultQueue{0xD04};  // the header, then its extension word

/// In the CSR block: one routing word per controller; the ISP's bit is master + 4 x group.
inline constexpr base::Register32 kRouteVorn{0x34};
inline constexpr base::Register32 kRouteWexa{0x24};

namespace queue_status {
inline constexpr uint32_t kRequestsFull = base::Bit(9);
inline constexpr base::Field kResponseWords{.shift = 16, .width = 7};
inline constexpr uint32_t kResponsesEmpty = base::Bit(24);
}  // namespace queue_status

namespace fault_status {
inline constexpr base::Field kWords{.shift = 16, .width = 3};
inline constexpr uint32_t kEmpty = base::Bit(24);
}  // namespace fault_status

/// Vectors: 32 to an interrupt word, nine words.
inline constexpr uint32_t kInterruptWords = 9;
inline constexpr uint32_t kVectorCount = kInterruptWords * 32;  // 288 also means "none pending"
/// The slaves' vectors 0-191 and 224-287 lie around the controller's own.
inline constexpr uint32_t kSlaveVectorsLow = 192;
inline constexpr uint32_t kResponseVector = 192;  // latched once per response with notify
inline constexpr uint32_t kFirstFaultVector = 196;
inline constexpr uint32_t kLastFaultVector = 223;
inline constexpr uint32_t kSlaveVectorsHigh = 224;
/// What word 6 enables after a reset: the fault vectors 196-223.
inline constexpr uint32_t kOwnWord = 6;
inline constexpr uint32_t kFaultVectorsEnabled = 0xFFFFFFF0;

/// A request's header word.
namespace request {
inline constexpr base::Field kCommand{.shift = 0, .width = 8};
inline constexpr base::Field kSlave{.shift = 8, .width = 4};
inline constexpr base::Field kMaster{.shift = 12, .width = 2};  // master read and write
inline constexpr base::Field kOption{.shift = 14};
inline constexpr base::Field kNotify{.shift = 15};
inline constexpr base::Field kAddress8{.shift = 16, .width = 8};
inline constexpr base::Field kAddress16{.shift = 16, .width = 16};
inline constexpr base::Field kAddress5{.shift = 16, .width = 5};
inline constexpr base::Field kData{.shift = 24, .width = 8};
inline constexpr base::Field kData7{.shift = 24, .width = 7};
}  // namespace request

/// A response's header word: the command byte as the bus frame carried it, with its count,
/// register address or data bits.
namespace response {
inline constexpr base::Field kCommand{.shift = 0, .width = 8};
inline constexpr base::Field kSlave{.shift = 8, .width = 4};
inline constexpr base::Field kMaster{.shift = 12, .width = 2};
}  // namespace response

/// A fault's header word; types 2 and 3 are an error word as a whole.
namespace fault {
inline constexpr base::Field kType{.shift = 30, .width = 2};
inline constexpr base::Field kCommand{.shift = 0, .width = 8};
inline constexpr base::Field kSlave{.shift = 8, .width = 4};
inline constexpr base::Field kMaster{.shift = 12, .width = 2};
inline constexpr base::Field kIsMaster{.shift = 14};
inline constexpr base::Field kAddress{.shift = 16, .width = 8};
inline constexpr base::Field kError{.shift = 24, .width = 3};  // type 1
inline constexpr base::Field kQueue{.shift = 27, .width = 3};  // type 1
// The extension word of type 0.
inline constexpr base::Field kExtensionError{.shift = 0, .width = 7};
inline constexpr base::Field kExtensionDataValid{.shift = 15};
inline constexpr base::Field kExtensionData{.shift = 16, .width = 8};
}  // namespace fault

}  // namespace irisk::spmi
