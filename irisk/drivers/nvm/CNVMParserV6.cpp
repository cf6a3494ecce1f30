// The sixth and seventh layouts: where their blocks lie, the colour ratios and focus limits of the
// seventh, its pixel-defect coefficients, and what both show of themselves.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/whole_image_layout.h"

namespace irisk {
namespace {

using namespace whole_image;

constexpr uint32_t kAPSCommonCalBytes = 298;
constexpr uint32_t kColorAFCalBytes = 62;
constexpr uint32_t kTorviCalBytes = 118;  // with the contact hard stops
constexpr uint32_t kDistortionBytes = 442;
constexpr uint32_t kExtrinsicBytes = 5;  // the longer block is checked by its parser
constexpr uint32_t kDualColorReCalBytes = 8;
constexpr uint32_t kTorviReCalBytes = 8;

// The pixel-defect coefficients: a revision, a CRC-8 over the fourteen words that follow.
constexpr uint32_t kFpdcCrc = 1;
constexpr uint32_t kFpdcWords = 2;
constexpr uint32_t kFpdcWordCount = 14;
constexpr uint32_t kFpdcBytes = kFpdcWords + 4 * kFpdcWordCount;
constexpr uint8_t kCalibrationPolynomial = 0xEA;

// The one project whose focus limits lie around the middle of the range in this layout.
constexpr uint32_t kFocusProject = 25;
constexpr uint16_t kFocusMiddle = 1024;

}  // namespace

CNVMParserV6::CNVMParserV6(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV5(name, parent, image, size) {
  if (!newFormat_) {
    return;
  }
  const Block common = BlockAt(header_.U16(header::kAPSCal), kAPSCommonCalBytes);
  pAPSCommonCalV6 = Accept(common, common.U8(0) == 7);
  const Block dualHeader = BlockAt(header_.U16(header::kDualHeader), dual::kBytes);
  pDualHeaderV6 = Accept(dualHeader, dualHeader.U8(0) == 3);
  if (!pDualHeaderV6.empty()) {
    LocateDualBlocks();
  }
}

void CNVMParserV6::LocateDualBlocks() {
  const Block& dh = pDualHeaderV6;
  const uint16_t extrinsic = dh.U16(dual::kExtrinsic);
  pExtCal = extrinsic == 0 ? Block() : BlockAt(extrinsic, kExtrinsicBytes);
  if (pExtCal.U8(0) != 2 || CNVMParserV2::ParseExtBaseCalData() != 0) {
    pExtCal = Block();
  }
  pDistCalV5 = BlockAt(dh.U16(dual::kDistortion), kDistortionBytes);
  if (pDistCalV5.U8(0) == 5) {
    ParseDistCalData();
  } else {
    pDistCalV5 = Block();
  }
  const Block torviRecal = BlockAt(dh.U16(dual::kTorviReCal), kTorviReCalBytes);
  pTorviReCalV4 = Accept(torviRecal, (torviRecal.U8(0) >> 4) == 4);
  const Block recal = BlockAt(dh.U16(dual::kDualColorReCal), kDualColorReCalBytes);
  pDualColorReCalV4 = Accept(recal, recal.U8(0) == 3);
  pDualCamera = BlockAt(dh.U16(dual::kDualCamera), kDualCameraBytes);
}

int CNVMParserV6::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  if (OverriddenColour(pDualHeaderV6, first, second, third, fourth)) {
    overrideColorCalV6 = 1;
    return 0;
  }
  overrideColorCalV6 = 0;
  return CNVMParserV5::GetABSColorCal(first, second, third, fourth);
}

void CNVMParserV6::Info() const {
  CNVMParserV5::Info();
  sListing listing = ListingV4("CNVMParserV6\n");
  listing.dualHeader = pDualHeaderV6;
  listing.apsCommonCal = pAPSCommonCalV6;
  InfoListing(listing);
  InfoOverride("    Override Color Cal                      %d\n", overrideColorCalV6);
}

CNVMParserV7::CNVMParserV7(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV6(name, parent, image, size) {
  if (!newFormat_) {
    return;
  }
  const Block colour = BlockAt(header_.U16(header::kColorAFCal), kColorAFCalBytes);
  pColorAFCalV7 = Accept(colour, colour.U8(0) == 6);
  const Block torvi = BlockAt(header_.U16(header::kTorviCal), kTorviCalBytes);
  pTorviCalV7 = Accept(torvi, (torvi.U8(0) & 0x7F) == 7);
  const Block common = BlockAt(header_.U16(header::kAPSCal), kAPSCommonCalBytes);
  pAPSCommonCalV7 = Accept(common, common.U8(0) == 17);
  const Block dualHeader = BlockAt(header_.U16(header::kDualHeader), dual::kBytes);
  pDualHeaderV7 = Accept(dualHeader, dualHeader.U8(0) == 4);
  if (pDualHeaderV7.empty()) {
    return;
  }
  pDistCalV5 = BlockAt(pDualHeaderV7.U16(dual::kDistortion), kDistortionBytes);
  if (pDistCalV5.U8(0) == 5 || pDistCalV5.U8(0) == 6) {
    CNVMParserV3::ParseDistCalData();
  } else {
    pDistCalV5 = Block();
  }
}

int CNVMParserV7::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  overrideColorCalV7 = 0;
  if (pColorAFCalV7.empty()) {
    return CNVMParserV6::GetABSColorCal(first, second, third, fourth);
  }
  return CorrectedColour(pColorAFCalV7, correctionFactorV7, first, second, third, fourth);
}

int CNVMParserV7::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV7.empty()) {
    return CNVMParserV4::GetAFLimits(infinity, macro);
  }
  const uint16_t offset = GetBuildInfoCameraProject() == kFocusProject ? kFocusMiddle : 0;
  return FocusLimitsFrom(pColorAFCalV7, offset, infinity, macro);
}

int CNVMParserV7::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV7.empty()) {
    return CNVMParserV4::GetAFPeakLimits(infinity, macro);
  }
  if (infinity == nullptr || macro == nullptr) {
    return 1;
  }
  if (GetBuildInfoCameraProject() != kFocusProject) {
    *infinity = 0;
    *macro = 0;
    return 1;
  }
  *infinity = static_cast<uint16_t>(pColorAFCalV7.U16(16) + kFocusMiddle);
  *macro = static_cast<uint16_t>(pColorAFCalV7.U16(18) + kFocusMiddle);
  return 0;
}

int CNVMParserV7::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) {
  if (!pFPDC.Holds(0, kFpdcBytes)) {
    return CNVMParserV6::GetFPDCCoeffs(revision, coeffs, valid);
  }
  const uint8_t crc = ComputeCRC8(pFPDC.At(kFpdcWords, kFpdcBytes - kFpdcWords),
                                  kFpdcBytes - kFpdcWords, kCalibrationPolynomial);
  int result = 0;
  if (revision != nullptr) {
    *revision = pFPDC.U8(0);
  } else {
    result = 1;
  }
  if (valid != nullptr) {
    *valid = crc == pFPDC.U8(kFpdcCrc) ? 1 : 0;
  } else {
    result = 1;
  }
  if (coeffs == nullptr) {
    return 1;
  }
  for (uint32_t i = 0; i < kFpdcWordCount; ++i) {
    coeffs->words[i] = pFPDC.U32(kFpdcWords + 4 * i);
  }
  return result;
}

void CNVMParserV7::Info() const {
  CNVMParserV6::Info();
  sListing listing = ListingV4("CNVMParserV7\n");
  listing.dualHeader = pDualHeaderV7;
  listing.colorAFCal = pColorAFCalV7;
  listing.torviCal = pTorviCalV7;
  listing.apsCommonCal = pAPSCommonCalV7;
  listing.fpdc = true;
  InfoListing(listing);
  InfoOverride("    Override Color Cal                      %d\n", overrideColorCalV7);
}

}  // namespace irisk
