// The registry of section parsers: for each kind of sub-block of a sectioned calibration image, a
// constant list that says which parser class reads a sub-block of a given module, header variant
// and sub-block revision. Supporting a new module or revision is a parser class and a row here.
//
// Invariants: no two rows of one list carry the same key, so the direction of the scan never
// changes its result; one factory may stand under several keys. A row whose parser class is not
// in this image has no factory, and a lookup that lands on it finds no parser.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

/// Makes a section parser over the sub-block at `data`, named `name`, under `parent` (the
/// whole-image parser); `size` is what the image or block holds from `data` to its end. A parser
/// whose layout does not fit in `size` bytes is not made (null), as for an unknown revision. The
/// caller owns the result.
using NVMParserFactory = vrm::CObject* (*)(const char* name, vrm::CObject* parent, const void* data,
                                           uint32_t size);

struct sNVMParserListEntry {
  NVMParserFactory Create;
  /// The integrator's module; kNVMModuleNone for images whose header names none.
  uint16_t module;
  uint8_t variant;
  uint8_t revision;
};

/// What a sub-block is looked up by.
struct sNVMParserKey {
  uint16_t module;
  uint8_t variant;
  uint8_t revision;
};

inline constexpr uint16_t kNVMModuleNone = 0xFFFF;

/// How a list takes the revision out of a sub-block's first byte.
enum eNVMRevisionRule : uint8_t {
  eNVMRevisionByte,
  /// Bits 2-7 under header revision 1, bits 2-6 under the others.
  eNVMRevisionShadingBits,
  eNVMRevisionBits0to6,
  eNVMRevisionBits4to7,
  eNVMRevisionBits2to7,
};

extern const sNVMParserListEntry CNVMParserBuildInfoListByModule[27];
extern const sNVMParserListEntry CNVMParserColorAFCalListByModule[28];
extern const sNVMParserListEntry CNVMParserColorShadingListByModule[31];
extern const sNVMParserListEntry CNVMParserAPSComCalListByModule[26];
extern const sNVMParserListEntry CNVMParserAPSSingleCalListByModule[12];
extern const sNVMParserListEntry CNVMParserOisZCalListByModule[6];
extern const sNVMParserListEntry CNVMParserTorviCalListByModule[24];
extern const sNVMParserListEntry CNVMParserMultiBuildInfoListByModule[16];
extern const sNVMParserListEntry CNVMParserColorReCalListByModule[11];
extern const sNVMParserListEntry CNVMParserTorviReCalListByModule[15];
extern const sNVMParserListEntry CNVMParserDistCalListByModule[26];
extern const sNVMParserListEntry CNVMParserDistOverlayCalListByModule[4];
extern const sNVMParserListEntry CNVMParserFieldCurveListByModule[16];
extern const sNVMParserListEntry CNVMParserExtCalListByModule[17];
extern const sNVMParserListEntry CNVMParserOverrideCalListByModule[5];
extern const sNVMParserListEntry CNVMParserFPDCListByModule[17];
extern const sNVMParserListEntry CNVMParserMultiDPCTaggingListByModule[14];
extern const sNVMParserListEntry CNVMParserImageRotationCorrectionListByModule[1];

/// A list with the tag that the whole-image parser looks it up under and its revision rule.
struct sNVMParserList {
  const char* tag;
  const sNVMParserListEntry* entries;
  int count;
  eNVMRevisionRule revisionRule;
};

/// The kinds of sub-block, in the order of kNVMParserLists.
enum eNVMParserListKind : uint8_t {
  eNVMParserListBuildInfo,
  eNVMParserListColorAFCal,
  eNVMParserListColorShading,
  eNVMParserListAPSComCal,
  eNVMParserListAPSSingleCal,
  eNVMParserListOisZCal,
  eNVMParserListTorviCal,
  eNVMParserListMultiBuildInfo,
  eNVMParserListColorReCal,
  eNVMParserListTorviReCal,
  eNVMParserListDistCal,
  eNVMParserListDistOverlayCal,
  eNVMParserListFieldCurve,
  eNVMParserListExtCal,
  eNVMParserListOverrideCal,
  eNVMParserListFPDC,
  eNVMParserListMultiDPCTagging,
  eNVMParserListImageRotationCorrection,
  eNVMParserListKinds,
};

extern const sNVMParserList kNVMParserLists[eNVMParserListKinds];

/// The module and variant of a sub-block's key from the image header (its first bytes, at least 7
/// of them for header revision 4); the revision is 0. A header revision other than 1 to 4 gives a
/// key that no list holds.
sNVMParserKey NVMParserHeaderKey(uint8_t headerRevision, const uint8_t* header);
/// The revision of a sub-block whose first byte is `firstByte`.
uint8_t NVMParserRevision(eNVMRevisionRule rule, uint8_t firstByte, uint8_t headerRevision);
/// "1" to "3" for variants 1 to 3, "A" to "Z" for 10 to 35, "-" otherwise.
char NVMParserVariantChar(uint8_t variant);

/// The row that serves `key`, scanning from the last to the first; null when none does.
const sNVMParserListEntry* NVMParserListFind(sNVMParserKey key, const sNVMParserListEntry* list,
                                             int count);
/// Makes the parser of the sub-block at `data`, of which `size` bytes lie inside the image, named
/// after `parent` and `tag`, logging the key and the outcome; null when the list is empty, no row
/// serves the key, its parser does not exist here or its layout does not fit.
vrm::CObject* NVMParserListLookup(vrm::CObject* parent, const char* tag, sNVMParserKey key,
                                  const sNVMParserListEntry* list, int count, const void* data,
                                  uint32_t size);

}  // namespace irisk
