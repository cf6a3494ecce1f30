// The two packet kinds that the ISP's PIO DMA engines walk. A classic packet is one header word
// followed by its data words, written to registers; a generic packet is four words that point at
// their data and may move between memory and registers either way.
//
// Register offsets inside packets count from register bank 0 (0x22B800000). The engine reaches
// the second megabyte (bank 1) through window 1, and the face-detection bank through base 1.

#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"

namespace irisk {

/// The window of bank 1, relative to bank 0.
inline constexpr uint32_t kPioWindowBytes = 0x100000;
/// A classic packet carries at most this many data words.
inline constexpr uint32_t kPioMaxPacketWords = 4096;

union PIODMA_PacketHeader_u {
  uint32_t word;

  static constexpr base::Field kAdvance{.shift = 0};  // clear when every word goes to one port
  static constexpr base::Field kSecondFlag{.shift = 1};
  static constexpr base::Field kOffset{.shift = 0, .width = 18};  // only bits 2-17 are carried
  static constexpr uint32_t kOffsetMask = 0x3FFFC;
  static constexpr base::Field kWordsMinusOne{.shift = 18, .width = 12};
  static constexpr base::Field kWindow1{.shift = 30};
  static constexpr base::Field kBase1{.shift = 31};
};
ASSERT_SIZE(PIODMA_PacketHeader_u, 4);

union PIODMA_Generic_PacketHeader_u {
  uint32_t words[4];

  /// Word 0.
  static constexpr base::Field kMarker{.shift = 0, .width = 3};
  static constexpr uint32_t kMarkerValue = 7;
  static constexpr base::Field kSourceAdvances{.shift = 14};
  static constexpr base::Field kDestinationAdvances{.shift = 15};
  static constexpr base::Field kSourceIsRegister{.shift = 16};
  static constexpr base::Field kDestinationIsRegister{.shift = 17};
  static constexpr base::Field kSourceWindow1{.shift = 18};
  static constexpr base::Field kSourceBase1{.shift = 19};
  static constexpr base::Field kSourceIsMemory{.shift = 20};
  static constexpr base::Field kDestinationWindow1{.shift = 21};
  static constexpr base::Field kDestinationBase1{.shift = 22};
  static constexpr base::Field kDestinationIsMemory{.shift = 23};
  static constexpr base::Field kSourceLow{.shift = 24, .width = 8};  // source bits 0-7
  /// Word 1: source bits 8-35, then destination bits 0-3. Word 2: destination bits 4-35. Word 3:
  /// the length in bytes.
  static constexpr base::Field kSourceHigh{.shift = 0, .width = 28};
  static constexpr base::Field kDestinationLow{.shift = 28, .width = 4};
};
ASSERT_SIZE(PIODMA_Generic_PacketHeader_u, 16);

}  // namespace irisk
