// The dual-camera parser's walk over the sections of one image: where the header of each revision
// keeps the section offsets, the module fixes for headers that some modules wrote wrong, and the
// rule by which each family takes a parser (once, or again whenever a valid newer one comes).

#include <cstring>

#include "base/bounds.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// A header field that holds no section offset in a revision.
constexpr uint8_t kNoField = 0;

/// Where each header revision (1 to 4) keeps a family's u16 section offset. Revision 1 keeps
/// several of them in its dual header instead.
constexpr uint8_t kFamilyFields[eNVMParserListKinds][CNVMParserDualCamera::kHeaderRevisions] = {
    /* BuildInfo */ {6, 6, 6, 9},
    /* ColorAFCal */ {8, 8, 8, 11},
    /* ColorShading */ {12, 10, 10, 13},
    /* APSComCal */ {24, 24, 24, 29},
    /* APSSingleCal */ {kNoField, kNoField, kNoField, 27},
    /* OisZCal */ {kNoField, kNoField, kNoField, 37},
    /* TorviCal */ {22, 14, 14, 17},
    /* MultiBuildInfo */ {kNoField, 20, 20, 23},
    /* ColorReCal */ {kNoField, 18, 18, 21},
    /* TorviReCal */ {kNoField, 16, 16, 19},
    /* DistCal */ {kNoField, 26, 26, 31},
    /* DistOverlayCal */ {kNoField, kNoField, kNoField, 51},
    /* FieldCurve */ {kNoField, kNoField, kNoField, 53},
    /* ExtCal */ {kNoField, 22, 22, 25},
    /* OverrideCal */ {kNoField, 38, 38, 39},
    /* FPDC */ {28, kNoField, 44, 41},
    /* MultiDPCTagging */ {kNoField, 34, 34, 35},
    /* ImageRotationCorrection */ {kNoField, kNoField, kNoField, 57},
};

// The raw tables and the other fields of the header.
constexpr uint8_t kDefectMapField[] = {16, kNoField, kNoField, kNoField};
constexpr uint8_t kFpcGainField[] = {18, 30, 30, 43};
constexpr uint8_t kFpcXTalkField[] = {20, 32, 32, 45};
constexpr uint8_t kDualHeaderField[] = {26, kNoField, kNoField, kNoField};
constexpr uint8_t kSensorCalField[] = {kNoField, 40, 40, 49};

/// The offsets that a revision-1 image keeps in its dual header (byte 0 is its revision).
struct sDualHeaderField {
  eNVMParserListKind kind;
  uint8_t at;
};
constexpr sDualHeaderField kDualHeaderFields[] = {
    {eNVMParserListMultiBuildInfo, 2}, {eNVMParserListColorReCal, 6},
    {eNVMParserListOverrideCal, 8},    {eNVMParserListTorviReCal, 10},
    {eNVMParserListExtCal, 12},        {eNVMParserListDistCal, 14},
};

enum eFamilyRule : uint8_t {
  /// The first parser stays; a later section is skipped.
  eFamilyOnce,
  /// A later parser replaces the held one when it is valid.
  eFamilyOverride,
  /// A later parser always replaces the held one.
  eFamilyReplace,
};

struct sFamilyRule {
  eFamilyRule rule;
  /// Once: printed for a section that comes too late. Override: logged when a newer parser
  /// replaces the held one.
  const char* held;
  /// Override: logged when the newer parser is not valid and is dropped.
  const char* refused;
  const char* noMatch;
  int (*valid)(vrm::CObject* parser);
};

template <typename Family>
int ValidOf(vrm::CObject* parser) {
  return static_cast<Family*>(parser)->Valid();
}

constexpr sFamilyRule kFamilyRules[eNVMParserListKinds] = {
    {eFamilyOverride, "%s: pNVMParserBuildInfo override existing instance\n",
     "%s: pNVMParserBuildInfo override inval ABORT!\n", "%s: %s: No matching BuildInfo parser",
     &ValidOf<CNVMParserBuildInfoBase>},
    {eFamilyOnce, "pNVMParserColorAFCal class already created\n", nullptr,
     "%s: %s: No matching ColorAFCal parser", nullptr},
    {eFamilyOnce, "pNVMParserColorShading class already created\n", nullptr,
     "%s: %s: No matching ColorShading parser", nullptr},
    {eFamilyOverride, "%s: pNVMParserAPSComCal override existing instance\n",
     "%s: pNVMParserAPSComCal override inval keep original\n", "%s: %s: No matching AFCal parser",
     &ValidOf<CNVMParserAPSComCalBase>},
    {eFamilyOnce, "pNVMParserAPSComSingleCal class already created\n", nullptr,
     "%s: %s: No matching SingleAFCal parser", nullptr},
    {eFamilyOnce, "pNVMParserOisZCal class already created\n", nullptr,
     "%s: %s: No matching OisZCal parser", nullptr},
    {eFamilyOnce, "pNVMParserTorviCal class already created\n", nullptr,
     "%s: %s: No matching TorviCal parser", nullptr},
    {eFamilyOverride, "%s: pNVMParserMultiBuildInfo override existing instance\n",
     "%s: pNVMParserMultiBuildInfo override inval keep original\n",
     "%s: %s: No matching MultiBuildInfo parser", &ValidOf<CNVMParserDualBuildInfoBase>},
    {eFamilyOverride, "%s: pNVMParserColorReCal override existing instance\n",
     "%s: pNVMParserColorReCal override inval keep original\n",
     "%s: %s: No matching ColorReCal parser", &ValidOf<CNVMParserColorReCalBase>},
    {eFamilyOverride, "%s: pNVMParserTorviReCal override existing instance\n",
     "%s: pNVMParserTorviReCal override inval keep original\n",
     "%s: %s: No matching TorviReCal parser", &ValidOf<CNVMParserTorviReCalBase>},
    {eFamilyOverride, "%s: pNVMParserDistCal override existing instance\n",
     "%s: pNVMParserDistCal override inval keep original\n", "%s: %s: No matching DistCal parser",
     &ValidOf<CNVMParserDistCalBase>},
    {eFamilyOverride, "%s: pNVMParserDistOverlayCal override existing instance\n",
     "%s: pNVMParserDistOverlayCal override inval keep original\n",
     "%s: %s: No matching DistOverlayCal parser", &ValidOf<CNVMParserDistCalBase>},
    {eFamilyOverride, "%s: pNVMParserFieldCurve override existing instance\n",
     "%s: pNVMParserFieldCurve override inval keep original\n",
     "%s: %s: No matching FieldCurve parser", &ValidOf<CNVMParserFieldCurveBase>},
    {eFamilyOverride, "%s: pNVMParserExtCal override existing instance\n",
     "%s: pNVMParserExtCal override inval keep original\n", "%s: %s: No matching ExtCal parser",
     &ValidOf<CNVMParserExtCalBase>},
    {eFamilyOnce, "pNVMParserOverrideCal class already created\n", nullptr,
     "%s: %s: No matching OverrideCal parser", nullptr},
    {eFamilyOnce, "pNVMParserFPDC class already created\n", nullptr,
     "%s: %s: No matching FPDC parser", nullptr},
    {eFamilyOverride, "%s: pNVMParserMultiDPCTagging override existing instance\n",
     "%s: pNVMParserMultiDPCTagging override inval keep original\n",
     "%s: %s: No matching MultiDPCTagging parser", &ValidOf<CNVMParserMultiDPCTaggingBase>},
    {eFamilyReplace, nullptr, nullptr, "%s: %s: No matching ImageRotationCorrection parser",
     nullptr},
};

// The module keys and build values that the fixes and the sensor-calibration note look for.
constexpr uint16_t kProjectMO = 0x58;
constexpr uint16_t kProjectWI = 0x31;
constexpr uint16_t kProjectAR = 0x3C;
constexpr uint16_t kProjectSensorCal = 0x2C;
constexpr uint8_t kBuildC5 = 0x50;
constexpr uint8_t kConfigMO20 = 0x20;

// Where the fixes read and write.
constexpr uint32_t kMOHeaderCopyFrom = 32;
constexpr uint32_t kMOBuildInfoCopyTo = 17;
constexpr uint32_t kMOBuildInfoCopyBytes = 14;
constexpr uint32_t kMOHeaderPatchAt = 33;
constexpr uint8_t kMOHeaderPatch[] = {0x00, 0x0A};
constexpr uint32_t kWIOisZSelectAt = 8;

constexpr const char* kWalk = "ParseData";

}  // namespace

/// The section offsets of one image, as its header (and the fixes) give them.
struct CNVMParserDualCamera::sSectionOffsets {
  uint16_t family[eNVMParserListKinds] = {};
  uint16_t defectMap = 0;
  uint16_t fpcGainTable = 0;
  uint16_t fpcXTalkMap = 0;
  uint16_t dualHeader = 0;
  uint16_t sensorCal = 0;
};

/// One walk: the image, its header and its module key.
struct CNVMParserDualCamera::sWalk {
  sBlock image;
  uint32_t headerOffset = 0;
  uint8_t revision = 0;
  sNVMParserKey key = {};
  sSectionOffsets offsets;

  /// Whether `bytes` at `offset` of the header lie inside the image.
  bool HeaderHolds(uint32_t offset, uint32_t bytes) const {
    return base::RangeInside(image.size, uint64_t{headerOffset} + offset, bytes);
  }
  uint8_t* HeaderByte(uint32_t offset) const {
    return HeaderHolds(offset, 1) ? image.data + headerOffset + offset : nullptr;
  }
  /// The u16 header field at `offset`; 0 (absent) for no field or one outside the image.
  uint16_t HeaderWord(uint8_t offset) const {
    if (offset == kNoField || !HeaderHolds(offset, 2)) {
      return 0;
    }
    const uint8_t* field = image.data + headerOffset + offset;
    return static_cast<uint16_t>(field[0] | field[1] << 8);
  }
  /// The block at `offset` of the image; none for offset 0 or one outside the image.
  sBlock BlockAt(uint32_t offset) const {
    if (offset == 0 || offset >= image.size) {
      return {};
    }
    return {image.data + offset, image.size - offset};
  }
};

int CNVMParserDualCamera::ParseData(uint8_t* image, uint32_t size, uint32_t headerOffset) {
  sWalk walk;
  walk.image = {image, image != nullptr ? size : 0};
  walk.headerOffset = headerOffset;
  if (const uint8_t* revision = walk.HeaderByte(2); revision != nullptr) {
    walk.revision = *revision;
  }
  ReadHeaderOffsets(walk);
  ParseSection(walk, eNVMParserListBuildInfo, walk.offsets.family[eNVMParserListBuildInfo]);
  ApplyModuleFixes(walk);
  ParseSection(walk, eNVMParserListColorAFCal, walk.offsets.family[eNVMParserListColorAFCal]);
  ReadDualHeader(walk);
  // The rest in their fixed order, in which the extrinsics come before the distortion parsers
  // that take their model number.
  static constexpr eNVMParserListKind kOrder[] = {
      eNVMParserListOverrideCal, eNVMParserListColorShading, eNVMParserListAPSSingleCal,
      eNVMParserListOisZCal,     eNVMParserListTorviCal,     eNVMParserListAPSComCal,
      eNVMParserListExtCal,      eNVMParserListDistCal,      eNVMParserListDistOverlayCal,
      eNVMParserListFieldCurve,  eNVMParserListTorviReCal,   eNVMParserListColorReCal,
  };
  for (eNVMParserListKind kind : kOrder) {
    if (ParseSection(walk, kind, walk.offsets.family[kind])) {
      ParseRetained(kind);
    }
    if (kind == eNVMParserListColorShading) {
      RecordDefectMap(walk);
    }
  }
  RecordFocusPixelTables(walk);
  static constexpr eNVMParserListKind kLast[] = {eNVMParserListFPDC, eNVMParserListMultiBuildInfo,
                                                 eNVMParserListMultiDPCTagging};
  for (eNVMParserListKind kind : kLast) {
    ParseSection(walk, kind, walk.offsets.family[kind]);
  }
  ReportSensorCalOffset(walk);
  ParseSection(walk, eNVMParserListImageRotationCorrection,
               walk.offsets.family[eNVMParserListImageRotationCorrection]);
  return 0;
}

void CNVMParserDualCamera::ReadHeaderOffsets(sWalk& walk) const {
  if (walk.revision < 1 || walk.revision > kHeaderRevisions) {
    return;  // no section offsets: only the module fixes run
  }
  const int column = walk.revision - 1;
  constexpr uint32_t kKeyBytes = 7;  // the module and variant of a revision-4 header
  if (walk.revision != 4 || walk.HeaderHolds(0, kKeyBytes)) {
    walk.key = NVMParserHeaderKey(walk.revision, walk.HeaderByte(0));
  }
  for (int kind = 0; kind < eNVMParserListKinds; ++kind) {
    walk.offsets.family[kind] = walk.HeaderWord(kFamilyFields[kind][column]);
  }
  walk.offsets.defectMap = walk.HeaderWord(kDefectMapField[column]);
  walk.offsets.fpcGainTable = walk.HeaderWord(kFpcGainField[column]);
  walk.offsets.fpcXTalkMap = walk.HeaderWord(kFpcXTalkField[column]);
  walk.offsets.dualHeader = walk.HeaderWord(kDualHeaderField[column]);
  walk.offsets.sensorCal = walk.HeaderWord(kSensorCalField[column]);
}

void CNVMParserDualCamera::ApplyModuleFixes(sWalk& walk) {
  const uint16_t project = GetBuildInfoCameraProject();
  const uint8_t build = GetBuildInfoCameraBuild();
  uint16_t* offsets = walk.offsets.family;
  if (project == kProjectMO && build == kBuildC5 && walk.revision == 4) {
    vrm::CLogger::Log("%s: %s: hack for C5.0 MO module bad header addr\n", Name(), kWalk);
    const sBlock buildInfo = sections_[eNVMParserListBuildInfo];
    if (GetBuildInfoConfigNumber() == kConfigMO20 && buildInfo.data != nullptr) {
      vrm::CLogger::Log("%s: %s: hack for C5020 MO module buildInfo override\n", Name(), kWalk);
      // Both ends must lie inside their images, or the copy is skipped.
      if (walk.HeaderHolds(kMOHeaderCopyFrom, kMOBuildInfoCopyBytes) &&
          base::RangeInside(buildInfo.size, kMOBuildInfoCopyTo, kMOBuildInfoCopyBytes)) {
        std::memmove(buildInfo.data + kMOBuildInfoCopyTo,
                     walk.image.data + walk.headerOffset + kMOHeaderCopyFrom,
                     kMOBuildInfoCopyBytes);
      }
    }
    for (uint32_t i = 0; i < sizeof(kMOHeaderPatch); ++i) {
      if (uint8_t* byte = walk.HeaderByte(kMOHeaderPatchAt + i); byte != nullptr) {
        *byte = kMOHeaderPatch[i];
      }
    }
    offsets[eNVMParserListDistCal] = 0x08DB;
    walk.offsets.fpcGainTable = 0x0CC0;
    walk.offsets.fpcXTalkMap = 0x0F02;
    offsets[eNVMParserListFPDC] = 0x0A5A;
    offsets[eNVMParserListMultiDPCTagging] = 0x0A22;
    offsets[eNVMParserListOisZCal] = 0;
    offsets[eNVMParserListOverrideCal] = 0;
  } else if (project == kProjectWI && build == kBuildC5 && walk.key.variant == 0) {
    vrm::CLogger::Log("%s: %s: hack for C5.0 WI module bad header addr\n", Name(), kWalk);
    const uint8_t* select = walk.HeaderByte(kWIOisZSelectAt);
    const bool early = select != nullptr && *select >= 1 && *select <= 4;
    offsets[eNVMParserListOisZCal] = early ? 0x0AA1 : 0x0AB0;
  } else if (project == kProjectAR && build == kBuildC5) {
    vrm::CLogger::Log("%s: %s: hack for C5.0 AR module bad header addr\n", Name(), kWalk);
    offsets[eNVMParserListOverrideCal] = 0;
  }
}

void CNVMParserDualCamera::ReadDualHeader(sWalk& walk) {
  if (walk.revision != 1 || walk.offsets.dualHeader == 0 || dualHeader_.data != nullptr) {
    return;
  }
  const sBlock dual = walk.BlockAt(walk.offsets.dualHeader);
  if (dual.data == nullptr) {
    return;  // the dual header lies outside the image
  }
  dualHeader_ = dual;
  vrm::CLogger::Print("pDualHeader->Revision 0x%02x\n", unsigned{dual.data[0]});
  for (const sDualHeaderField& field : kDualHeaderFields) {
    uint16_t offset = 0;
    if (base::RangeInside(dual.size, field.at, 2)) {
      offset = static_cast<uint16_t>(dual.data[field.at] | dual.data[field.at + 1] << 8);
    }
    walk.offsets.family[field.kind] = offset;
  }
}

void CNVMParserDualCamera::RecordDefectMap(sWalk& walk) {
  if (walk.revision != 1 || walk.offsets.family[eNVMParserListColorShading] == 0) {
    return;
  }
  if (defectMap_ != nullptr) {
    // A second map is not taken: the one recorded is dropped too.
    defectMap_ = nullptr;
    vrm::CLogger::Print("pDefectMap address already assigned\n");
  } else {
    defectMap_ = walk.BlockAt(walk.offsets.defectMap).data;
  }
}

void CNVMParserDualCamera::RecordFocusPixelTables(sWalk& walk) {
  // From header revision 2 on, the tables begin after two bytes of their own.
  const uint32_t skip = walk.revision == 1 ? 0 : 2;
  struct {
    uint16_t offset;
    const uint8_t** table;
    const char* already;
    const char* recorded;
  } const tables[] = {
      {walk.offsets.fpcGainTable, &fpcGainTable_, "pFPCGainTable address already assigned\n",
       "FPCGain module %#x:%c %p\n"},
      {walk.offsets.fpcXTalkMap, &fpcXTalkMap_, "pFPCXTalkMap address already assigned\n",
       "FPCXtalk module %#x:%c %p\n"},
  };
  for (const auto& entry : tables) {
    if (entry.offset == 0) {
      continue;
    }
    if (*entry.table != nullptr) {
      vrm::CLogger::Print("%s", entry.already);
      continue;
    }
    const sBlock table = walk.BlockAt(entry.offset + skip);
    if (table.data == nullptr) {
      continue;
    }
    *entry.table = table.data;
    vrm::CLogger::Print(entry.recorded, unsigned{walk.key.module},
                        NVMParserVariantChar(walk.key.variant),
                        static_cast<const void*>(table.data));
  }
}

void CNVMParserDualCamera::ReportSensorCalOffset(const sWalk& walk) {
  constexpr uint16_t kMisplaced = 0x0C10;
  const uint8_t config = GetBuildInfoConfigNumber();
  if (walk.offsets.sensorCal != 0 && GetBuildInfoCameraProject() == kProjectSensorCal &&
      GetBuildInfoProjectVersion() == 0x10 && GetBuildInfoCameraBuild() == 0x30 &&
      (config == 0x61 || config == 0x72) && GetBuildInfoIntegratorPlantCode() == 0x0B &&
      walk.offsets.sensorCal == kMisplaced) {
    vrm::CLogger::Print("Overwrite SENSOR CAL address from 0x0C10 to 0x0CC0\n");
  }
}

void CNVMParserDualCamera::CorrectFirstBytes(const sWalk& walk, eNVMParserListKind kind,
                                             sBlock block) {
  // Some C5.0 modules were written with wrong section revisions.
  const uint16_t project = GetBuildInfoCameraProject();
  const bool c5 = GetBuildInfoCameraBuild() == kBuildC5;
  const bool wiC5 = project == kProjectWI && c5 && walk.key.variant == 0;
  if (kind == eNVMParserListColorShading && wiC5) {
    block.data[0] = 0x8B;
    vrm::CLogger::Print("ColourShading rev on WI C5p0 modules were corrected in the FW\n");
  } else if (kind == eNVMParserListOisZCal && wiC5 && block.data[0] != 2) {
    vrm::CLogger::Log("%s: %s: hack for C5.0 WI module OISZ cal revision from %#02x to 0x02\n",
                      Name(), kWalk, unsigned{block.data[0]});
    block.data[0] = 2;
  } else if (kind == eNVMParserListTorviReCal && c5 &&
             (project == kProjectMO || project == kProjectWI || project == kProjectAR)) {
    block.data[0] = 0x13;
    vrm::CLogger::Print("TorviReCal rev on MO, WI and AR C5p0 modules were corrected in the FW\n");
  }
}

vrm::CObject* CNVMParserDualCamera::LookupSectionParser(const sWalk& walk, eNVMParserListKind kind,
                                                        sBlock block) {
  const sNVMParserList& list = lists_[kind];
  sNVMParserKey key = walk.key;
  key.revision = NVMParserRevision(list.revisionRule, block.data[0], walk.revision);
  return NVMParserListLookup(this, list.tag, key, list.entries, list.count, block.data, block.size);
}

bool CNVMParserDualCamera::ParseSection(const sWalk& walk, eNVMParserListKind kind,
                                        uint32_t offset) {
  if (offset == 0) {
    return false;
  }
  const sBlock block = walk.BlockAt(offset);
  const sFamilyRule& rule = kFamilyRules[kind];
  if (block.data == nullptr) {
    vrm::CLogger::Print("%s: %s: %s section at %#x lies outside the %u-byte image\n", Name(), kWalk,
                        lists_[kind].tag, offset, walk.image.size);
    return false;
  }
  if (rule.rule == eFamilyOnce && parsers_[kind] != nullptr) {
    vrm::CLogger::Print("%s", rule.held);
    return false;
  }
  if (rule.rule == eFamilyOnce) {
    sections_[kind] = block;
  }
  CorrectFirstBytes(walk, kind, block);
  vrm::CObject* parser = LookupSectionParser(walk, kind, block);
  if (parser == nullptr) {
    VRM_ERROR(rule.noMatch, Name(), kWalk);
    return false;
  }
  vrm::CObject*& held = parsers_[kind];
  if (rule.rule == eFamilyOverride && held != nullptr) {
    if (rule.valid(parser) == 0) {
      vrm::CLogger::Log(rule.refused, Name());
      delete parser;
      return false;
    }
    vrm::CLogger::Log(rule.held, Name());
  }
  delete held;
  held = parser;
  sections_[kind] = block;
  return true;
}

void CNVMParserDualCamera::ParseRetained(eNVMParserListKind kind) {
  auto* extrinsics = Parser<CNVMParserExtCalBase>(eNVMParserListExtCal);
  switch (kind) {
    case eNVMParserListExtCal:
      extrinsics->ParseExtBaseCalData(&extrinsic_);
      break;
    case eNVMParserListDistCal:
    case eNVMParserListDistOverlayCal: {
      const bool overlay = kind == eNVMParserListDistOverlayCal;
      auto* distortion = Parser<CNVMParserDistCalBase>(kind);
      if (extrinsics != nullptr) {
        distortion->modelNumber = extrinsics->GetModelNumber();
      } else if (overlay) {
        VRM_ERROR("%s: %s: Unknown ExtCal model number", Name(), kWalk);
      } else {
        VRM_WARNING("%s: %s: Unknown ExtCal model number", Name(), kWalk);
      }
      distortion->ParseDistCalData(overlay ? &distortionOverlay_ : &distortion_);
      break;
    }
    default:
      break;
  }
}

}  // namespace irisk
