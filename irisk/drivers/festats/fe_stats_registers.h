// The registers of a front-end statistics pipe: offsets from its main area, its DMA area and its
// secondary area in the bank in use.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk::fe_stats {

using base::Field;
using base::Register32;

// Region packings. An aligned region keeps x and y to multiples of 4, a precise one does not;
// both keep bits 13-15 and 29-31 of each word.
inline constexpr uint32_t kAligned = 0x1FFC;
// With this mask RegionWrite stores x = 0x43 as it is, where the aligned mask stores 0x40.
inline constexpr uint32_t kPrecise = 0x1FFF;
inline constexpr uint32_t kRegionKept = 0xE000E000;
// Thirteen bits hold coordinates from 0 to 8191. The word 0x1D00240 unpacks to x 576 and y 464.
inline constexpr Field kRegionX{.shift = 0, .width = 13};
inline constexpr Field kRegionY{.shift = 16, .width = 13};

// The main area.
inline constexpr Register32 kFrameSize{0x000};
// One bit wider than a region's x, so a frame width can be as large as 16383.
inline constexpr Field kFrameWidth{.shift = 0, .width = 14};
inline constexpr Field kFrameHeight{.shift = 16, .width = 13};
inline constexpr Register32 kFirstPixel{0x004};
inline constexpr Field kFirstPixelType{.shift = 0, .width = 2};
inline constexpr Register32 kSLin{0x050};
// Index and data form a port: the defaults write 0x10000 here and then send the table's words to
// the data register.
inline constexpr Register32 kSLinIndex{0x084};
inline constexpr Register32 kSLinData{0x088};
inline constexpr Register32 kDpr{0x184};
inline constexpr Register32 kDefectCount{0x19C};
inline constexpr Register32 kDecimation{0x23C};
inline constexpr Field kNoDecimation{.shift = 0};
inline constexpr Field kDecimationFirst{.shift = 1};
inline constexpr Field kDecimationSecond{.shift = 2};
inline constexpr Field kClipPreserve{.shift = 4};
inline constexpr Register32 kDecimationStart{0x240};
inline constexpr Register32 kDecimationEnd{0x244};
inline constexpr Register32 kBlcClipMax{0x2A4};
inline constexpr Register32 kLscRegionStart{0xA3C};
inline constexpr Register32 kLscRegionEnd{0xA40};
// The frame size and first pixel appear again 0x4000 above the first pair; the defaults write the
// same first-pixel value, 2, to both.
inline constexpr Register32 kBackEndFrameSize{0x4000};
inline constexpr Register32 kBackEndFirstPixel{0x4004};
inline constexpr Register32 kAfInput{0x4048};
inline constexpr Field kAfInputSelect{.shift = 8};
// Nine words, up to 0x4070, followed by three for each offset set. The default offsets, 0xE2C5 and
// 0x1D3B, add up to 0x10000.
inline constexpr Register32 kCcm{0x4050};
inline constexpr Register32 kCcmOffsetA{0x4074};
inline constexpr Register32 kCcmOffsetB{0x4080};
inline constexpr Register32 kGammaEnable{0x40A4};
// Port for the gamma table; the defaults write this index before sending 257 entries to the data
// register.
inline constexpr Register32 kGammaIndex{0x40A8};
inline constexpr Register32 kGammaData{0x40AC};
inline constexpr Register32 kGammaOffsetIn{0x40B0};
inline constexpr Register32 kGammaOffsetOut{0x40BC};
inline constexpr Register32 kCscAControl{0x40C8};
// Nine words, which end where the input offsets begin at 0x40F0.
inline constexpr Register32 kCscAMatrix{0x40CC};
inline constexpr Register32 kCscAOffsetIn{0x40F0};
/// The shadow's driver writes the conversion's output offsets here.
inline constexpr Register32 kCscAInputOffset{0x40FC};
// Six words, up to 0x411C. The defaults resume here after stopping at 0x40F8, so the three words
// from 0x40FC keep whatever they held.
inline constexpr Register32 kCscAFurther{0x4108};
inline constexpr Register32 kCscAPair{0x4120};
// The second conversion repeats the first one's layout 0x5C bytes higher, from control word to
// pair, so a change to one set of offsets has to be matched in the other. The defaults write 0x100
// here and 0 to the first control word, which enables this conversion alone.
inline constexpr Register32 kCscBControl{0x4124};
inline constexpr Register32 kCscBMatrix{0x4128};
inline constexpr Register32 kCscBOffsetA{0x414C};
inline constexpr Register32 kCscBOffsetB{0x4158};
inline constexpr Register32 kCscBFurther{0x4164};
inline constexpr Register32 kCscBPair{0x417C};
inline constexpr uint32_t kCscEnable = 1u << 8;
// The shift binds tighter than the OR, so this is 0x101: bit 0 and the enable bit.
inline constexpr uint32_t kCscControlBits = 1u << 0 | kCscEnable;
inline constexpr Register32 kColorHist{0x4180};
inline constexpr Field kColorHistEnable{.shift = 0};
inline constexpr Field kColorHistColor4{.shift = 8};
// The default region runs from (32, 32) to (608, 464), that is 576 by 432.
inline constexpr Register32 kColorHistStart{0x4188};
inline constexpr Register32 kColorHistEnd{0x418C};
// Sixteen words lie between here and the codes, one more than kColorHistThresholds; the defaults
// clear all sixteen.
inline constexpr Register32 kColorHistThreshold{0x4190};
inline constexpr Register32 kColorHistCode{0x41D0};
inline constexpr Register32 kZoomPanA{0x4214};
inline constexpr Register32 kZoomPanB{0x4218};
inline constexpr Register32 kZoomPanC{0x421C};
inline constexpr Register32 kZoomPanD{0x4220};
inline constexpr Register32 kColorHistOffset{0x4224};
inline constexpr Register32 kColorHistGain{0x4230};
inline constexpr Register32 kColorHistIndex{0x4254};
inline constexpr Register32 kColorHistData{0x4258};
// This and the seven pixel-filter registers after it are arrays of eight words, one per filter,
// spaced 0x20 bytes apart. Filter 3's word is therefore 12 bytes above each base.
inline constexpr Register32 kPixelFilter{0x427C};
inline constexpr Register32 kPixelFilterWindowA{0x429C};
inline constexpr Register32 kPixelFilterWindowB{0x42BC};
inline constexpr Register32 kPixelFilterE{0x42DC};
inline constexpr Register32 kPixelFilterF{0x42FC};
inline constexpr Register32 kPixelFilterG{0x431C};
inline constexpr Register32 kPixelFilterH{0x433C};
inline constexpr Register32 kPixelFilterLuma{0x435C};
inline constexpr Register32 kAeAwbOffset{0x4384};
inline constexpr Register32 kAeAwbGain{0x43CC};
// Control, start and end are arrays of eight words, so window w is found 4w bytes above each base.
inline constexpr Register32 kAeAwbWindow{0x4414};
// Tested in the AF window words as well as in the AE/AWB ones, so both kinds of control word must
// keep their enable at bit 31.
inline constexpr Field kWindowEnable{.shift = 31};
inline constexpr Field kWindowFlag{.shift = 30};
// Wide enough for the four 4-bit selectors of PixelSelect: selectors 0, 1, 2 and 3 give 0x0123.
inline constexpr Field kPixelSelect{.shift = 0, .width = 16};
inline constexpr Register32 kAeAwbStart{0x4434};
inline constexpr Register32 kAeAwbEnd{0x4454};
inline constexpr Register32 kTilePixelSelect{0x4474};
inline constexpr Register32 kTileStart{0x4478};
inline constexpr Register32 kTileEnd{0x447C};
inline constexpr Register32 kTileInterval{0x4480};
inline constexpr Register32 kLumaSums{0x4484};
inline constexpr Field kRowSums{.shift = 0};
inline constexpr Field kColumnSums{.shift = 1};
inline constexpr Register32 kLumaSumStart{0x4488};
inline constexpr Register32 kLumaSumEnd{0x448C};
// The default 0x403 sets the enable bit and puts 4 in the colour field.
inline constexpr Register32 kHist{0x470C};
inline constexpr Register32 kHistOffset{0x4710};
inline constexpr Register32 kHistScale{0x471C};
inline constexpr Register32 kHistStart{0x4758};
inline constexpr Register32 kHistEnd{0x475C};
inline constexpr Register32 kComponentHistIndex{0x4760};
inline constexpr Register32 kComponentHistData{0x4764};
// The second histogram has the first one's control, offset, scale and region layout 0x5C bytes
// higher.
inline constexpr Register32 kHist0B{0x4768};
inline constexpr Register32 kHist0BOffset{0x476C};
inline constexpr Register32 kHist0BScale{0x4778};
inline constexpr Register32 kHist0BStart{0x47B4};
inline constexpr Register32 kHist0BEnd{0x47B8};
inline constexpr Field kHistEnable{.shift = 0};
inline constexpr Field kHistColor{.shift = 8, .width = 3};
// Seventeen bits, so the scale can reach 0x10000, which 16 bits could not hold.
inline constexpr Field kHistScaleBits{.shift = 0, .width = 17};
inline constexpr Register32 kLocalStatMatrix{0x4874};
inline constexpr Register32 kLocalStatOffsetA{0x4898};
inline constexpr Register32 kLocalStatOffsetB{0x48A4};
// A window takes 16 bytes of each group, so eight windows fill 0x80. The fifth group starts at
// 0x4D80 rather than 0x4C00, which is why the bases are listed and not computed from a stride.
inline constexpr Register32 kAeAwbResult[6] = {{0x4A00}, {0x4A80}, {0x4B00},
                                               {0x4B80}, {0x4D80}, {0x4E00}};
inline constexpr Register32 kLtmAverageLuma{0x6630};
inline constexpr Register32 kThumbnail{0x66B0};
inline constexpr Field kThumbnailEnable{.shift = 0};
inline constexpr Field kThumbnailInput{.shift = 8, .width = 3};
inline constexpr Field kThumbnailGenerator{.shift = 16, .width = 2};
inline constexpr Register32 kThumbnailStart{0x66C8};
inline constexpr Register32 kThumbnailEnd{0x66CC};
inline constexpr Register32 kThumbnailStep{0x66D0};
// The step register comes before this one, while sThumbnailWords puts the size first, so the
// structure cannot be copied across as a block.
inline constexpr Register32 kThumbnailSize{0x66D4};
inline constexpr Register32 kThumbnailScale{0x66D8};
inline constexpr Register32 kLocalHist{0x66DC};
inline constexpr Field kLocalHistEnable{.shift = 0};
inline constexpr Field kLocalHistInput{.shift = 8, .width = 3};
inline constexpr Register32 kLocalHistStart{0x66E0};
inline constexpr Register32 kLocalHistEnd{0x66E4};
inline constexpr Register32 kLocalHistBlock{0x66E8};
inline constexpr Register32 kBeVnf{0x6700};
inline constexpr Register32 kBeVnfMaxStdY{0x670C};
// 0x84 bytes, room for 33 words, separate this register from the next, and the same distance
// follows that one.
inline constexpr Register32 kBeVnfStdY{0x6710};
inline constexpr Register32 kBeVnfDotDetect{0x6794};
inline constexpr Register32 kBeVnfCoeff{0x6818};
inline constexpr Register32 kBeVnfPhi{0x687C};
inline constexpr Register32 kBeVnfMinDenom{0x6880};
inline constexpr Register32 kBeVnfClipMin{0x6884};
inline constexpr Register32 kBeVnfClipMax{0x6888};
/// Read once at each defaults load; its value is not used.
inline constexpr Register32 kDefaultsRead{0x486C};

// The autofocus registers.
inline constexpr Register32 kAfWindow{0x4490};
// Sixteen words for the starts and sixteen for the ends, one per window. By default window 0
// covers (64, 16) to (576, 464).
inline constexpr Register32 kAfStart{0x44D0};
inline constexpr Register32 kAfEnd{0x4510};
inline constexpr Field kAfHorizontalSum{.shift = 0, .width = 4};
// In the header, bit 24 feeds the part A mask and bit 25 the part B mask; bits 26 and 27 both feed
// the count mask. The default control word of window 0, 0x80000300, has none of the four set.
inline constexpr Field kAfSum{.shift = 24};
inline constexpr Field kAfSum2{.shift = 25};
inline constexpr Field kAfCount{.shift = 26};
inline constexpr Field kAfCamYCount{.shift = 27};
inline constexpr Register32 kAfThresholdModes{0x455C};
inline constexpr Register32 kAfFilters{0x4560};
inline constexpr Register32 kAfIirBoundary{0x4564};
inline constexpr Register32 kAfLut{0x4568};
inline constexpr Register32 kAfLutIndex{0x456C};
inline constexpr Register32 kAfLutData{0x4570};
// Four sets of four words, ending just below 0x45B4.
inline constexpr Register32 kAfHorizontalCoeff{0x4574};
inline constexpr Register32 kAfBayerLuma{0x45B4};
inline constexpr Register32 kAfVnf{0x45C0};
inline constexpr Register32 kAfBayerBandPass{0x45C4};
inline constexpr Register32 kAfBayerBandPassFilter{0x45C8};
inline constexpr Register32 kAfCamBandPass{0x4678};
inline constexpr Register32 kAfCamBandPassFilter{0x467C};
// Eleven words per filter. The four Bayer filters start at 0x45C8, 0x45F4, 0x4620 and 0x464C and
// end at the camera control word 0x4678; the two camera filters start at 0x467C and 0x46A8 and end
// at 0x46D4.
inline constexpr uint32_t kBandPassStride = 0x2C;
inline constexpr Register32 kAfCamOutput{0x46D4};
inline constexpr Register32 kAfBayerOutput{0x46D8};
inline constexpr Register32 kAfHorizontalThreshold{0x46DC};
inline constexpr Register32 kAfBandPassThreshold{0x46EC};
inline constexpr Register32 kAfCamThresholdF0{0x46FC};
inline constexpr Register32 kAfCamThresholdF1{0x4700};
inline constexpr Register32 kAfHiirThreshold{0x4704};
inline constexpr Register32 kAfViirThreshold{0x4708};
inline constexpr Register32 kAfHorizontalClip{0x480C};
inline constexpr Register32 kAfCamClip{0x481C};
inline constexpr Register32 kAfBayerClip{0x4820};
// Six words that the defaults set to 0x2000; the six from 0x483C are not in the default list.
inline constexpr Register32 kAfHiirCoeff{0x4824};
inline constexpr Register32 kAfViirCoeff{0x483C};
// The AF tile grid has its own region and interval, apart from the one at 0x4478 that
// HeaderTilesFill reports.
inline constexpr Register32 kAfTile{0x4854};
inline constexpr Register32 kAfTileStart{0x4858};
inline constexpr Register32 kAfTileEnd{0x485C};
inline constexpr Register32 kAfTileInterval{0x4860};
inline constexpr Register32 kAfTileOutput{0x4864};
inline constexpr Register32 kAfTileIntegral{0x4868};
// The AF results of window a.
inline constexpr Register32 kAfFirstSum{0x5000};      // + 16a, four words
// The high words sit 0x200 above their low words, here and in the part A, part B and second-sum
// banks.
inline constexpr Register32 kAfFirstSumHigh{0x5200};  // + 16a
// Sixteen windows of 32 bytes fill 0x200 exactly, so a window index of 16 would read from the high
// bank.
inline constexpr Register32 kAfPartA{0x5400};         // + 32a, six words
inline constexpr Register32 kAfPartAHigh{0x5600};
inline constexpr Register32 kAfPartB{0x5800};
inline constexpr Register32 kAfPartBHigh{0x5A00};
// Indexed by count first and window second: count 2 of window 5 is at 0x5C94. The reduced element
// takes counts 0 and 2.
inline constexpr Register32 kAfCounts[4] = {{0x5C00}, {0x5C40}, {0x5C80}, {0x5CC0}};  // + 4a
inline constexpr Register32 kAfSecondSum{0x5E00};  // + 32a, six words
inline constexpr Register32 kAfSecondSumHigh{0x6000};
// Sixteen windows of 8 bytes fill 0x80, which brings the second pair of each window to 0x6280.
inline constexpr Register32 kAfAuxFirst{0x6200};  // + 8a, two words
inline constexpr Register32 kAfAuxSecond{0x6280};
// These counts have no high bank and are read as single words.
inline constexpr Register32 kAfCountPart{0x6400};  // + 32a, six words

// The DMA area.
inline constexpr Register32 kFpns{0x000};
// Offsets from here are relative to the DMA area, so they need that area's base even where they
// equal a main-area offset. The five outputs, from this one to the local histogram, share a
// layout: control word, address 0x10 above it and size 0x14 above it, with 0x1C bytes from one
// output to the next.
inline constexpr Register32 kTileOutput{0x0EC};
inline constexpr Register32 kStatsAddressA{0x0FC};
inline constexpr Register32 kStatsSizeA{0x100};
inline constexpr Register32 kMiscOutput{0x108};
inline constexpr Register32 kStatsAddressB{0x118};
inline constexpr Register32 kStatsSizeB{0x11C};
inline constexpr Register32 kAfTileOutputEnable{0x124};
inline constexpr Register32 kAfTileAddress{0x134};
inline constexpr Register32 kAfTileSize{0x138};
inline constexpr Register32 kThumbnailOutput{0x140};
inline constexpr Register32 kThumbnailAddress{0x150};
inline constexpr Register32 kThumbnailBytes{0x154};
inline constexpr Register32 kLocalHistOutput{0x15C};
inline constexpr Register32 kLocalHistAddress{0x16C};
inline constexpr Register32 kLocalHistBytes{0x170};
inline constexpr Register32 kStrides{0x1F4};
inline constexpr Register32 kColorHistCopy{0x200};
inline constexpr Register32 kHistCopy{0x204};
inline constexpr Register32 kHist0BCopy{0x208};
inline constexpr Field kOn{.shift = 0};
// AddressWrite leaves these six bits of the register alone, so a buffer address is taken in steps
// of 64 bytes: 0x12345678 would be stored as 0x12345640 plus the old low bits.
inline constexpr uint32_t kAddressKept = 0x3F;

/// The pipe-reset register of the ISP's system block, outside the banks: bit 13 resets pipe 0's
/// processing block and bit 14 pipe 1's.
inline constexpr uint64_t kPipeReset = 0x2'2BAE'4300;

}  // namespace irisk::fe_stats
