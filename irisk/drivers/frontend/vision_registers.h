// The registers of the vision statistics block and of its resizers, by their offsets from the
// block (or the resizer), as the block's direct driver and its register-shadow driver both write
// them.

#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk::vision {

namespace stats {
// These are compile-time constants only, in two namespaces because each counts offsets from its
// own base: 0x004 is the input depth in stats but the source size in res. A Register32 gives a
// word's offset, and the Field constants give the bit positions inside such a word. Some field
// names, such as kWidth, occur in both namespaces with different widths, so the namespace used
// with a register matters.
inline constexpr base::Register32 kInputSize{0x000};
// Width takes bits 0-13 and height bits 16-28, so 1920 by 1080 packs as 1080 << 16 | 1920 =
// 0x04380780.
inline constexpr base::Field kWidth{.shift = 0, .width = 14};
inline constexpr base::Field kHeight{.shift = 16, .width = 13};
inline constexpr base::Register32 kInputDepth{0x004};
inline constexpr base::Field kDepth{.shift = 0, .width = 2};
inline constexpr base::Register32 kDpr{0x128};
inline constexpr base::Register32 kPre{0x1E0};
inline constexpr base::Field kDownSize{.shift = 0, .width = 2};
inline constexpr base::Field kPixelType{.shift = 2, .width = 2};
inline constexpr base::Field kSubsample{.shift = 4};
inline constexpr base::Field kFactor1{.shift = 8, .width = 2};
inline constexpr base::Field kFactor2{.shift = 10, .width = 2};
inline constexpr base::Register32 kPreOffset{0x1E4};
inline constexpr base::Field kOffsetA{.shift = 0, .width = 3};
inline constexpr base::Field kOffsetB{.shift = 4, .width = 3};
inline constexpr base::Register32 kLuma{0x1E8};
inline constexpr base::Register32 kYgoc{0x1F0};
inline constexpr base::Register32 kYgocGain{0x1FC};
// Bits 16-19 lie between these two fields and belong to neither.
inline constexpr base::Field kYgocA{.shift = 0, .width = 16};
inline constexpr base::Field kYgocB{.shift = 20, .width = 3};
inline constexpr base::Register32 kYgocC{0x200};
inline constexpr base::Register32 kYgocD{0x204};
inline constexpr base::Register32 kYgocE{0x208};
inline constexpr base::Register32 kYgocF{0x20C};
inline constexpr base::Field kSeventeen{.shift = 0, .width = 17};
inline constexpr base::Field kSixteen{.shift = 0, .width = 16};
inline constexpr base::Register32 kRvc{0x21C};
inline constexpr base::Field kRadialScale{.shift = 4, .width = 3};
inline constexpr base::Register32 kRvcAb{0x228};
inline constexpr base::Register32 kRvcCd{0x22C};
inline constexpr base::Register32 kRvcIndex{0x230};
// Only two words fit between here and kLut at 0x23C, so the 257 entries of kRvcEntries cannot be
// laid out by address; they go through the index and data pair. The 65 entries of kLutEntries use
// kLutIndex and kLutData likewise.
inline constexpr base::Register32 kRvcData{0x234};
inline constexpr base::Register32 kLut{0x23C};
inline constexpr base::Register32 kLutIndex{0x240};
inline constexpr base::Register32 kLutData{0x244};
inline constexpr base::Register32 kVnf{0x24C};
// The numbering runs against the bit order: first is bit 3, second bit 2, third bit 1.
inline constexpr base::Field kVnfThird{.shift = 1};
inline constexpr base::Field kVnfSecond{.shift = 2};
inline constexpr base::Field kVnfFirst{.shift = 3};
inline constexpr base::Field kVnfMode{.shift = 4};
inline constexpr base::Register32 kVnfA{0x258};
// This table and the next two are laid out by address, one 4-byte word per entry, with no gap: 33
// words from 0x25C end at 0x2E0, 33 more end at 0x364, and 25 coefficients end at 0x3C8, where
// kVnfBc begins. One entry too many would overwrite the next register.
inline constexpr base::Register32 kVnfStdY{0x25C};
inline constexpr base::Register32 kVnfDotDetect{0x2E0};
inline constexpr base::Register32 kVnfCoeff{0x364};
inline constexpr base::Register32 kVnfBc{0x3C8};
inline constexpr base::Register32 kVnfD{0x3CC};
inline constexpr base::Register32 kVnfE{0x3D0};
inline constexpr base::Register32 kVnfF{0x3D4};
inline constexpr base::Field kTwelve{.shift = 0, .width = 12};
inline constexpr base::Register32 kMms{0x40C};
inline constexpr base::Field kSwitch{.shift = 0};
inline constexpr uint32_t kRvcEntries = 257;
inline constexpr uint32_t kLutEntries = 65;
inline constexpr uint32_t kVnfEntries = 33;
inline constexpr uint32_t kVnfCoefficients = 25;
}  // namespace stats

namespace res {
inline constexpr base::Register32 kControl{0x00};
inline constexpr base::Field kBypass{.shift = 0};
inline constexpr base::Field kFirstMode{.shift = 4};
inline constexpr base::Field kSecondMode{.shift = 5};
inline constexpr base::Register32 kSourceSize{0x04};
inline constexpr base::Register32 kOutputSize{0x08};
// One bit narrower than the width in stats: 8191 is the largest value here, against 16383 there.
inline constexpr base::Field kWidth{.shift = 0, .width = 13};
inline constexpr base::Field kHeight{.shift = 16, .width = 13};
inline constexpr base::Register32 kStartX{0x0C};
inline constexpr base::Register32 kStartY{0x10};
inline constexpr base::Field kStart{.shift = 0, .width = 17};
inline constexpr base::Register32 kScaleX{0x14};
inline constexpr base::Register32 kScaleY{0x18};
inline constexpr base::Register32 kInverseX{0x1C};
inline constexpr base::Register32 kInverseY{0x20};
inline constexpr base::Field kScale{.shift = 0, .width = 19};
}  // namespace res

}  // namespace irisk::vision
