// The dual-camera parser's queries that one family answers: each goes to the family's section
// parser, or answers what CNVMParserBase answers for an absent section.

#include <cstring>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

// Answers the base-class queries from whichever section parsers the walk has kept. Most queries
// cast their family's entry of parsers_ to the family's base class and forward the call; with no
// parser held they return a fallback, which is 0 for some queries and 1 for others. The distortion
// and extrinsic queries instead copy records held in this object, and the family's entry in
// sections_ decides whether there is one to copy. The focus-pixel queries hand out recorded
// pointers or a header word. Nothing is parsed here, so the answers depend on the images walked so
// far.
CNVMParserBuildInfoBase* CNVMParserDualCamera::BuildInfo() const {
  return Parser<CNVMParserBuildInfoBase>(eNVMParserListBuildInfo);
}

// The build-information getters answer 0 without a section.
#define IRISK_BUILD_INFO_GETTER(type, getter)                        \
  type CNVMParserDualCamera::getter() {                              \
    return BuildInfo() != nullptr ? BuildInfo()->getter() : type{0}; \
  }
// The macro uses the one name for both the outer method and the forwarded call, so
// CNVMParserBuildInfoBase must offer each getter under exactly this name.
IRISK_BUILD_INFO_GETTER(uint16_t, GetBuildInfoCameraProject)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoProjectVersion)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoIntegratorPlantCode)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoCameraBuild)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoConfigNumber)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoIRCF)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoSubstrate)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoSensor)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoActuator)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoLens)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoDriver)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoFlex)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoStiffener)
IRISK_BUILD_INFO_GETTER(uint32_t, GetBuildInfoPPPYWW)
IRISK_BUILD_INFO_GETTER(uint32_t, GetBuildInfoDSSSS)
IRISK_BUILD_INFO_GETTER(uint32_t, GetBuildInfoEEEERX)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoTorviSensor)
IRISK_BUILD_INFO_GETTER(uint8_t, GetBuildInfoAPS)
#undef IRISK_BUILD_INFO_GETTER

uint8_t CNVMParserDualCamera::GetMultiBuildInfoConfigNumber() {
  // This number comes from a family of its own, so it can be 0 while GetBuildInfoConfigNumber is
  // not, and the other way round.
  auto* multi = Parser<CNVMParserDualBuildInfoBase>(eNVMParserListMultiBuildInfo);
  return multi != nullptr ? multi->GetMultiBuildInfoConfigNumber() : 0;
}

int CNVMParserDualCamera::UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  // Without a build-information section each getter gives 0, so these six fields are overwritten
  // with 0 and the call still answers 0. Other members of the record keep what the caller put
  // there.
  info->integrator = GetBuildInfoIntegratorPlantCode();
  info->actuatorId = GetBuildInfoActuator();
  info->lensId = GetBuildInfoLens();
  info->irFilterId = GetBuildInfoIRCF();
  info->focusId = GetBuildInfoDriver();
  info->moduleBuild = GetBuildInfoCameraBuild();
  return 0;
}

// The answer 1 for an absent section leaves all four outputs unwritten, so callers must test the
// result before using them.
int CNVMParserDualCamera::GetABSColorCal(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  auto* colour = Parser<CNVMParserColorAFCalBase>(eNVMParserListColorAFCal);
  return colour != nullptr ? colour->GetABSColorCal(a, b, c, d) : 1;
}

int CNVMParserDualCamera::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  auto* colour = Parser<CNVMParserColorAFCalBase>(eNVMParserListColorAFCal);
  return colour != nullptr ? colour->GetAFLimits(infinity, macro) : 1;
}

int CNVMParserDualCamera::GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) {
  auto* colour = Parser<CNVMParserColorAFCalBase>(eNVMParserListColorAFCal);
  return colour != nullptr ? colour->GetAFPeakLimits(a, b, c) : 1;
}

int CNVMParserDualCamera::GetDualColorReCalData(sDualColorReCalData* cal) {
  auto* recal = Parser<CNVMParserColorReCalBase>(eNVMParserListColorReCal);
  return recal != nullptr ? recal->GetDualColorReCalData(cal) : 1;
}

// With no shading parser the answer is 0 and the table is untouched, while GetLSCRevision answers
// 1 in the same case. One shared test for absence would misread one of the two.
int CNVMParserDualCamera::GetLSC(uint8_t* table, uint32_t tableSize) {
  auto* shading = Parser<CNVMParserColorShadingBase>(eNVMParserListColorShading);
  return shading != nullptr ? shading->GetLSC(table, tableSize) : 0;
}

int CNVMParserDualCamera::GetLSCRevision(uint8_t* revision) {
  auto* shading = Parser<CNVMParserColorShadingBase>(eNVMParserListColorShading);
  return shading != nullptr ? shading->GetLSCRevision(revision) : 1;
}

// Absence is 0 here but 1 in GetABSColorCal, although both have the same parameters.
int CNVMParserDualCamera::GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  auto* override = Parser<CNVMParserOverrideCalBase>(eNVMParserListOverrideCal);
  return override != nullptr ? override->GetColorCalOverride(a, b, c, d) : 0;
}

uint32_t CNVMParserDualCamera::GetD50HermitDefectCount() {
  auto* tagging = Parser<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging);
  return tagging != nullptr ? tagging->GetD50HermitDefectCount() : 0;
}

uint32_t CNVMParserDualCamera::GetDarkHermitDefectCount() {
  auto* tagging = Parser<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging);
  return tagging != nullptr ? tagging->GetDarkHermitDefectCount() : 0;
}

// Without a tagging section this answers 0 and writes nothing to the list; the matching count is 0
// as well, so reading the count first avoids using an unfilled buffer.
int CNVMParserDualCamera::GetD50HermitDefecList(uint8_t* list) {
  auto* tagging = Parser<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging);
  return tagging != nullptr ? tagging->GetD50HermitDefecList(list) : 0;
}

int CNVMParserDualCamera::GetDarkHermitDefecList(uint8_t* list) {
  auto* tagging = Parser<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging);
  return tagging != nullptr ? tagging->GetDarkHermitDefecList(list) : 0;
}

int CNVMParserDualCamera::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs,
                                        uint32_t* valid) {
  auto* fpdc = Parser<CNVMParserFPDCBase>(eNVMParserListFPDC);
  // The fallback is the base class's own answer, not a constant. The qualified name matters: a
  // plain GetFPDCCoeffs call would dispatch back to this override and recurse without end.
  return fpdc != nullptr ? fpdc->GetCoeffs(revision, coeffs, valid)
                         : CNVMParserBase::GetFPDCCoeffs(revision, coeffs, valid);
}

int CNVMParserDualCamera::GetImageRotationCorrection(sImageRotationCorrection* correction) {
  auto* rotation =
      Parser<CNVMParserImageRotationCorrectionBase>(eNVMParserListImageRotationCorrection);
  return rotation != nullptr ? rotation->GetImageRotationCorrection(correction) : 1;
}

int CNVMParserDualCamera::GetDistortionCalData(sDistortionCalData* cal) {
  // The test is on the section pointer because distortion_ always exists and starts as zeros, so
  // its address says nothing about a section.
  if (cal == nullptr || sections_[eNVMParserListDistCal].data == nullptr) {
    return 1;
  }
  // The caller gets a snapshot of the whole record; a section image parsed later does not change
  // it.
  std::memcpy(cal, &distortion_, sizeof(*cal));
  return 0;
}

int CNVMParserDualCamera::GetDistortionOverlayCalData(sDistortionCalData* cal) {
  // The two results have opposite senses: the validity query answers 1 when the overlay is there,
  // this getter answers 0 when it has copied it.
  if (cal == nullptr || !IsValidDistortionOverlayCalData()) {
    return 1;
  }
  std::memcpy(cal, &distortionOverlay_, sizeof(*cal));
  return 0;
}

int CNVMParserDualCamera::IsValidDistortionOverlayCalData() {
  return sections_[eNVMParserListDistOverlayCal].data != nullptr ? 1 : 0;
}

int CNVMParserDualCamera::GetExtBaseCalData(sExtBaseCalData* cal) {
  if (cal == nullptr || sections_[eNVMParserListExtCal].data == nullptr) {
    return 1;
  }
  std::memcpy(cal, &extrinsic_, sizeof(*cal));
  return 0;
}

// Null until the walk has recorded a table. The parser owns no image, so the pointer is good only
// while the image behind it lives.
const uint8_t* CNVMParserDualCamera::GetFocusPixelGainMap() { return fpcGainTable_; }

const uint8_t* CNVMParserDualCamera::GetFocusPixelXtalk() { return fpcXTalkMap_; }

uint16_t CNVMParserDualCamera::GetFocusPixelXtalkAddress() {
  // Only a revision-1 header names the map by its offset.
  constexpr uint32_t kXTalkField = 20;
  // Entry 0 holds the revision-1 header and is filled only from the parser's own image, so with a
  // header of revision 2 to 4 this answers 0.
  const uint8_t* header = header_[0];
  if (header == nullptr) {
    return 0;
  }
  // The read counts from the start of the image, so the header's own position is added back. With
  // the header at byte 64 the field lies at 64 + 20 = 84. The word is returned as stored, an
  // offset, whereas GetFocusPixelXtalk returns a pointer.
  const uint64_t offset = static_cast<uint64_t>(header - image_.data) + kXTalkField;
  return Image().U16(offset);
}

}  // namespace irisk
