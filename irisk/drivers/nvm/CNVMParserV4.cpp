// The fourth and fifth layouts: where their blocks lie, the colour ratios with their correction
// and override, the focus limits, the colour re-calibration, and what they show of themselves.

#include "irisk/drivers/nvm/CNVMParserV4.h"

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_layout.h"
#include "irisk/records/dual_colour_recal.h"

namespace irisk {
namespace {

using namespace whole_image;

// What these layouts read of each block.
constexpr uint32_t kColorAFCalBytes = 62;
// Enough to read the first byte, whose bit 7 tells whether the longer length is needed.
constexpr uint32_t kTorviCalBytes = 86;
constexpr uint32_t kTorviCalF24Bytes = 134;  // with the 24-bit-float layout of bit 7
// The last value read is the float24 at 295, and 295 + 3 = 298.
constexpr uint32_t kAPSCommonCalBytes = 298;
constexpr uint32_t kDualColorReCalBytes = 8;
constexpr uint32_t kTorviReCalBytes = 8;
constexpr uint32_t kOverrideBytes = 10;

constexpr uint8_t kTorviF24Layout = 0x80;
constexpr uint8_t kOverrideValid = 1u << 1;

// The colour ratios of the colour and focus block (and of the override), in units of 2^-11.
constexpr uint32_t kARG = 2;
constexpr uint32_t kABG = 4;
constexpr uint32_t kD50RG = 6;
constexpr uint32_t kD50BG = 8;
// Lifts 2^-11 units to 2^-14: a stored 2048, which is 1.0, becomes 16384.
constexpr unsigned kColourShift = 3;
// Indexes both the correction table and the kept factors. This order differs from the order in
// which the colour getters return their outputs.
enum eFactor { kFactorARG, kFactorABG, kFactorD50RG, kFactorD50BG };

// The one module whose colour ratios are corrected, and by how much.
constexpr uint32_t kCorrectedProject = 25;
constexpr uint32_t kCorrectedVersion = 14;
constexpr uint32_t kCorrectedBuild = 48;
constexpr uint32_t kCorrectedPlant = 1;
constexpr float kCorrection[4] = {1.0168f, 0.99943f, 1.0156f, 0.99881f};

// The re-calibration of the D50 ratios.
constexpr uint32_t kRecalD50RG = 2;
constexpr uint32_t kRecalD50BG = 4;
constexpr uint32_t kRecalD50Ratio = 6;
// Turns the stored 2^-11 units into plain ratios for printing, so 2048 shows as 1.0.
constexpr float kRecalScale = 1.0f / 2048.0f;

}  // namespace

CNVMParserV4::CNVMParserV4(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV3(name, parent, image, size) {
  // The third layout's constructor has already run and may have accepted a block at the same
  // offsets; since the revisions tested differ, an image fills the common block and the
  // stabilisation re-calibration of one of the two layouts at most.
  if (!newFormat_) {
    return;
  }
  const Block colour = BlockAt(header_.U16(header::kColorAFCal), kColorAFCalBytes);
  pColorAFCalV4 = Accept(colour, colour.U8(0) == 3);
  const Block torvi = BlockAt(header_.U16(header::kTorviCal), kTorviCalBytes);
  // The length depends on the block's own first byte: 0x04 needs nothing beyond the 86 bytes,
  // while 0x84 must also hold 134.
  const uint32_t torviBytes = (torvi.U8(0) & kTorviF24Layout) != 0 ? kTorviCalF24Bytes : 0;
  pTorviCalV4 = Accept(torvi, (torvi.U8(0) & 0x7F) == 4 && torvi.Holds(0, torviBytes));
  const Block common = BlockAt(header_.U16(header::kAPSCal), kAPSCommonCalBytes);
  pAPSCommonCalV4 = Accept(common, common.U8(0) == 6);
  if (!pDualHeaderV2.empty()) {
    const Block recal = BlockAt(pDualHeaderV2.U16(dual::kDualColorReCal), kDualColorReCalBytes);
    pDualColorReCalV4 = Accept(recal, recal.U8(0) == 3);
    const Block torviRecal = BlockAt(pDualHeaderV2.U16(dual::kTorviReCal), kTorviReCalBytes);
    // High nibble 4, so 0x40 to 0x4F; the third layout takes 0x30 to 0x3F from the same offset.
    pTorviReCalV4 = Accept(torviRecal, (torviRecal.U8(0) >> 4) == 4);
  }
}

// Returns 1 on a null output before touching the factors. Otherwise it picks the factors for the
// module, stores them in the caller's array and applies them to the four ratios.
int CNVMParserV4::CorrectedColour(Block block, float (&factors)[4], uint16_t* first,
                                  uint16_t* second, uint16_t* third, uint16_t* fourth) {
  if (first == nullptr || second == nullptr || third == nullptr || fourth == nullptr) {
    return 1;
  }
  // Project, version, build and plant must all match; one difference leaves the ratios
  // uncorrected.
  const bool corrected = GetBuildInfoCameraProject() == kCorrectedProject &&
                         GetBuildInfoProjectVersion() == kCorrectedVersion &&
                         GetBuildInfoCameraBuild() == kCorrectedBuild &&
                         GetBuildInfoIntegratorPlantCode() == kCorrectedPlant;
  for (int i = 0; i < 4; ++i) {
    // Written on both paths, so factors from an earlier call do not linger.
    factors[i] = corrected ? kCorrection[i] : 1.0f;
  }
  // The ratio in the 2.14 scale, corrected and rounded in single precision, kept to 16 bits.
  const auto ratio = [&](uint32_t offset, eFactor factor) {
    // Shifted in 32 bits, since the result can exceed 16. The largest value, 65535 * 8 = 524280,
    // is below 2^24, so the float holds it exactly and a factor of 1 changes nothing.
    const auto shifted = static_cast<float>(uint32_t{block.U16(offset)} << kColourShift);
    // Adding 0.5 before the cut to an integer rounds to nearest: a stored 2048 with factor 1.0168
    // gives 16384 * 1.0168 = 16659.25, hence 16659.
    return static_cast<uint16_t>(base::SaturatingCast<int32_t>(factors[factor] * shifted + 0.5f));
  };
  *first = ratio(kABG, kFactorABG);
  *second = ratio(kD50BG, kFactorD50BG);
  *third = ratio(kARG, kFactorARG);
  *fourth = ratio(kD50RG, kFactorD50RG);
  return 0;
}

int CNVMParserV4::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  if (pColorAFCalV4.empty()) {
    return CNVMParserV3::GetABSColorCal(first, second, third, fourth);
  }
  // The factors are kept in the member because Info() prints them; until this call has run they
  // show as 1.0.
  return CorrectedColour(pColorAFCalV4, correctionFactor, first, second, third, fourth);
}

int CNVMParserV4::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV4.empty()) {
    return CNVMParserV3::GetAFLimits(infinity, macro);
  }
  return FocusLimitsFrom(pColorAFCalV4, FocusOffset(), infinity, macro);
}

int CNVMParserV4::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV4.empty()) {
    return CNVMParserV3::GetAFPeakLimits(infinity, macro);
  }
  return PeakLimitsFrom(pColorAFCalV4, infinity, macro);
}

int CNVMParserV4::GetDualColorReCalData(sDualColorReCalData* out) {
  if (pDualColorReCalV4.empty() || out == nullptr) {
    return CNVMParserV3::GetDualColorReCalData(out);
  }
  out->mode = 1;
  // Same scale as the colour getters: a stored 2048 comes out as 16384.
  out->D50_R_G = static_cast<uint16_t>(pDualColorReCalV4.U16(kRecalD50RG) << kColourShift);
  out->D50_B_G = static_cast<uint16_t>(pDualColorReCalV4.U16(kRecalD50BG) << kColourShift);
  // This revision is read for D50 alone, so the outputs for the other illuminant are zeroed
  // instead of left unset.
  out->A_R_G = 0;
  out->A_B_G = 0;
  out->D50_AE_ratio = LoadFloat16(pDualColorReCalV4, kRecalD50Ratio);
  out->A_AE_ratio = 0;
  return 0;
}

bool CNVMParserV4::OverriddenColour(Block dualHeader, uint16_t* first, uint16_t* second,
                                    uint16_t* third, uint16_t* fourth) const {
  const uint16_t offset = dualHeader.U16(dual::kOverrideColour);
  // Offset 0 means that the image names no override. The colour block is required too, although
  // the ratios do not come from it.
  if (dualHeader.empty() || offset == 0 || pColorAFCalV4.empty()) {
    return false;
  }
  const Block block = BlockAt(offset, kOverrideBytes);
  // Bit 1 of the first byte marks the override as valid. The ratios are taken without the module
  // correction, and a failure to read them counts as no override.
  return (block.U8(0) & kOverrideValid) != 0 &&
         ColourFrom(block, first, second, third, fourth) == 0;
}

CNVMParserV3::sListing CNVMParserV4::ListingV4(const char* heading) const {
  return {.heading = heading,
          .dualHeader = pDualHeaderV2,
          .colorAFCal = pColorAFCalV4,
          .torviCal = pTorviCalV4,
          .apsCommonCal = pAPSCommonCalV4,
          .dualColorReCal = pDualColorReCalV4,
          .torviReCal = pTorviReCalV4,
          .blankBeforeOffsets = true,
          .fpdc = false};
}

void CNVMParserV4::Info() const {
  CNVMParserV3::Info();
  sListing listing = ListingV4("CNVMParserV4\n");
  // ListingV4() asks for a blank line before the offsets, which the fifth layout keeps; this
  // layout's own listing goes without it.
  listing.blankBeforeOffsets = false;
  InfoListing(listing);
  InfoPrint("\n");
  InfoPrint("    A R/G correctionFactor        %f\n", double{correctionFactor[kFactorARG]});
  InfoPrint("    A B/G correctionFactor        %f\n", double{correctionFactor[kFactorABG]});
  InfoPrint("  D50 R/G correctionFactor        %f\n", double{correctionFactor[kFactorD50RG]});
  InfoPrint("  D50 B/G correctionFactor        %f\n", double{correctionFactor[kFactorD50BG]});
  InfoPrint("\n");
}

// The format must hold exactly one integer conversion, for the override flag. The re-calibration
// that follows is printed in plain ratios, not in the scaled integers the getter returns, and is
// left out when the block is empty.
void CNVMParserV4::InfoOverride(const char* format, uint8_t overridden) const {
  InfoPrint("\n");
  InfoPrint("\n");
  InfoPrint(format, int{overridden});
  if (pDualColorReCalV4.empty()) {
    InfoPrint("\n");
    return;
  }
  InfoPrint("\n");
  InfoPrint("    Dual Color ReCal Data\n");
  InfoPrint("        Revision      %d\n", int{pDualColorReCalV4.U8(0)});
  // Not read from the block: the same constant that GetDualColorReCalData() reports.
  InfoPrint("        Mode          %d\n", 1);
  InfoPrint("        D50_R_G       %f\n",
            double{static_cast<float>(pDualColorReCalV4.U16(kRecalD50RG)) * kRecalScale});
  InfoPrint("        D50_B_G       %f\n",
            double{static_cast<float>(pDualColorReCalV4.U16(kRecalD50BG)) * kRecalScale});
  InfoPrint("        D50_AE_ratio  %f\n", double{LoadFloat16(pDualColorReCalV4, kRecalD50Ratio)});
  InfoPrint("\n");
}

CNVMParserV5::CNVMParserV5(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV4(name, parent, image, size) {}

int CNVMParserV5::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  const uint32_t project = GetBuildInfoCameraProject();
  // The project is tested first, so for other projects the dual header's override is not even
  // looked up.
  if ((project == 25 || project == 26) &&
      OverriddenColour(pDualHeaderV2, first, second, third, fourth)) {
    // Records which source answered the latest query, for Info(). The correction factors are not
    // updated on this path, so they still show the last uncovered query.
    overrideColorCal = 1;
    return 0;
  }
  overrideColorCal = 0;
  return CNVMParserV4::GetABSColorCal(first, second, third, fourth);
}

void CNVMParserV5::Info() const {
  CNVMParserV4::Info();
  // The fifth layout adds no block members, so it lists the fourth layout's blocks under its own
  // heading.
  InfoListing(ListingV4("CNVMParserV5\n"));
  InfoOverride("    Override Color Cal                    %d\n", overrideColorCal);
}

}  // namespace irisk
