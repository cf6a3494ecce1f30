// What the dual-camera parser shows of itself: the offsets of a revision-1 header and its dual
// header, and the section parsers that it holds.

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {
namespace {

/// The u16 at `at` of `block`, when the `size` bytes from the block on hold it; else `missing`.
uint16_t WordOf(const uint8_t* block, uint64_t size, uint32_t at, uint16_t missing) {
  if (block == nullptr || uint64_t{at} + 2 > size) {
    return missing;
  }
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

struct sShownField {
  const char* format;
  uint8_t at;
};

// The offsets of a revision-1 header, by their names in that header; the actuator-position
// calibration served both cameras, hence its two lines.
constexpr sShownField kHeaderV1Fields[] = {
    {"  BuildInfo           %04x\n", 6},  {"  ColorAFCal          %04x\n", 8},
    {"  ColorCalSpec        %04x\n", 10}, {"  ColorShading        %04x\n", 12},
    {"  DefectMap           %04x\n", 16}, {"  FPCGainTable        %04x\n", 18},
    {"  FPCXTalkMap         %04x\n", 20}, {"  TorviCal           %04x\n", 22},
    {"  APSWideCal          %04x\n", 24}, {"  APSTeleCal          %04x\n", 24},
    {"  DualHeader          %04x\n", 26}, {"  FPDC                %04x\n", 28},
};

constexpr sShownField kDualHeaderShownFields[] = {
    {"  DualBuildInfo       %04x\n", 2},  {"  DualOvrdColor       %04x\n", 8},
    {"  TorviReCal         %04x\n", 10},  {"  Distortion          %04x\n", 14},
    {"  Extrinsic           %04x\n", 12}, {"  Override            %04x\n", 8},
};

/// The families whose parsers Info shows, in its order.
constexpr eNVMParserListKind kShownFamilies[] = {
    eNVMParserListBuildInfo,      eNVMParserListColorAFCal,
    eNVMParserListColorShading,   eNVMParserListAPSComCal,
    eNVMParserListAPSSingleCal,   eNVMParserListTorviCal,
    eNVMParserListTorviReCal,     eNVMParserListDistCal,
    eNVMParserListDistOverlayCal, eNVMParserListFieldCurve,
    eNVMParserListExtCal,         eNVMParserListOverrideCal,
    eNVMParserListFPDC,           eNVMParserListImageRotationCorrection,
};

}  // namespace

void CNVMParserDualCamera::Info() const {
  CNVMParserBase::Info();
  InfoPrint("CNVMParserDualCamera\n");
  InfoPrint("pHeadr_V1 = %p \n", static_cast<const void*>(header_[0]));
  if (header_[0] != nullptr) {
    InfoHeaderOffsets();
  }
  InfoSectionParsers();
}

void CNVMParserDualCamera::InfoHeaderOffsets() const {
  const uint8_t* header = header_[0];
  const uint64_t headerBytes = image_.size - static_cast<uint64_t>(header - image_.data);
  InfoPrint("  NVM offsets\n");
  for (const sShownField& field : kHeaderV1Fields) {
    InfoPrint(field.format, unsigned{WordOf(header, headerBytes, field.at, 0)});
  }
  constexpr uint16_t kNoDualHeader = 0xFFFF;
  for (const sShownField& field : kDualHeaderShownFields) {
    InfoPrint(field.format,
              unsigned{WordOf(dualHeader_.data, dualHeader_.size, field.at, kNoDualHeader)});
  }
}

void CNVMParserDualCamera::InfoSectionParsers() const {
  InfoPrint("  NVM pointer         addresses / Revision\n");
  for (eNVMParserListKind kind : kShownFamilies) {
    if (const vrm::CObject* parser = parsers_[kind]; parser != nullptr) {
      parser->Info(InfoOutputter());
    }
  }
  InfoPrint("  pFPCGainTable       %p\n", static_cast<const void*>(fpcGainTable_));
  InfoPrint("  pFPCXTalkMap        %p\n", static_cast<const void*>(fpcXTalkMap_));
  InfoPrint("  pDualHeader         %p / %3d\n", static_cast<const void*>(dualHeader_.data),
            dualHeader_.data != nullptr ? int{dualHeader_.data[0]} : -1);
}

}  // namespace irisk
