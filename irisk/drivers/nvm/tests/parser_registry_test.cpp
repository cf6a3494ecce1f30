// The registry of section parsers: keys formed from image headers and sub-block bytes, the rows
// that they find in the lists, and the lookup's naming, logging and failures.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class CRecordingParser : public CNVMParserAPSComCalBase {
 public:
  using CNVMParserAPSComCalBase::CNVMParserAPSComCalBase;
  int GetAPSCalData(sApsCalData*) override { return 0; }

  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size) {
    auto* parser = new CRecordingParser(name, parent, data, size);
    lastParent = parent;
    lastData = data;
    lastSize = size;
    return parser;
  }
  static vrm::CObject* CreateNothing(const char*, vrm::CObject*, const void*, uint32_t) {
    return nullptr;
  }

  static inline vrm::CObject* lastParent = nullptr;
  static inline const void* lastData = nullptr;
  static inline uint32_t lastSize = 0;
};

const sNVMParserList& List(eNVMParserListKind kind) { return kNVMParserLists[kind]; }

/// The row index that `key` finds in the list of `kind`, or -1.
int RowOf(eNVMParserListKind kind, sNVMParserKey key) {
  const sNVMParserList& list = List(kind);
  const sNVMParserListEntry* entry = NVMParserListFind(key, list.entries, list.count);
  return entry != nullptr ? static_cast<int>(entry - list.entries) : -1;
}

/// The key of a sub-block whose first byte is `firstByte`, in an image with `header`.
sNVMParserKey KeyOf(eNVMParserListKind kind, uint8_t headerRevision, uint8_t firstByte,
                    const uint8_t* header = nullptr) {
  sNVMParserKey key = NVMParserHeaderKey(headerRevision, header);
  key.revision = NVMParserRevision(List(kind).revisionRule, firstByte, headerRevision);
  return key;
}

TEST(NvmParserRegistry, HeaderRevisionsGiveModuleAndVariant) {
  // Header revision 4 names module 0x0039 (little-endian at 4-5) and variant 32 (byte 6).
  const uint8_t header[8] = {4, 0, 0, 0, 0x39, 0x00, 32, 0};
  struct {
    uint8_t headerRevision;
    uint16_t module;
    uint8_t variant;
  } const cases[] = {
      {1, 0xFFFF, 1}, {2, 0xFFFF, 2}, {3, 0xFFFF, 2}, {4, 0x0039, 32}, {5, 0xFFFF, 0},
  };
  for (const auto& c : cases) {
    const sNVMParserKey key = NVMParserHeaderKey(c.headerRevision, header);
    EXPECT_EQ(key.module, c.module) << int{c.headerRevision};
    EXPECT_EQ(key.variant, c.variant) << int{c.headerRevision};
  }
}

TEST(NvmParserRegistry, RevisionRulesTakeTheirBitsOfTheFirstByte) {
  struct {
    eNVMParserListKind kind;
    uint8_t headerRevision;
    uint8_t firstByte;
    uint8_t revision;
  } const cases[] = {
      {eNVMParserListColorShading, 2, 0x8B, 2},   // bits 2-6
      {eNVMParserListColorShading, 1, 0x8B, 34},  // bits 2-7
      {eNVMParserListTorviCal, 2, 0x85, 5},       // bits 0-6
      {eNVMParserListTorviReCal, 2, 0x46, 4},     // bits 4-7
      {eNVMParserListOverrideCal, 2, 0x07, 1},    // bits 2-7
      {eNVMParserListOverrideCal, 1, 0x8B, 34},
      {eNVMParserListAPSComCal, 2, 0x93, 0x93},  // the whole byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NVMParserRevision(List(c.kind).revisionRule, c.firstByte, c.headerRevision),
              c.revision)
        << List(c.kind).tag << " " << int{c.firstByte};
  }
}

TEST(NvmParserRegistry, KeysFindTheirRows) {
  const uint8_t module39[8] = {4, 0, 0, 0, 0x39, 0x00, 32, 0};
  const uint8_t module39NoVariant[8] = {4, 0, 0, 0, 0x39, 0x00, 0, 0};
  const uint8_t module47[8] = {4, 0, 0, 0, 0x47, 0x00, 14, 0};
  const uint8_t module47C[8] = {4, 0, 0, 0, 0x47, 0x00, 12, 0};
  constexpr auto kAps = eNVMParserListAPSComCal;
  constexpr auto kShading = eNVMParserListColorShading;
  constexpr auto kRotation = eNVMParserListImageRotationCorrection;
  struct {
    const char* what;
    eNVMParserListKind kind;
    sNVMParserKey key;
    int row;
  } const cases[] = {
      {"0x13 under header 2 is H2V19", kAps, KeyOf(kAps, 2, 0x13), 12},
      {"0x13 under header 1 is nothing", kAps, KeyOf(kAps, 1, 0x13), -1},
      {"3 of module 0x39 W is Kq9xBaseV2", kAps, KeyOf(kAps, 4, 3, module39), 22},
      {"3 of module 0x39 without variant", kAps, KeyOf(kAps, 4, 3, module39NoVariant), -1},
      {"6 under header 1 is V6", kAps, KeyOf(kAps, 1, 6), 0},
      {"16 under header 1 is V16", kAps, KeyOf(kAps, 1, 16), 4},
      {"0x8B under header 2 is H2V2", kShading, KeyOf(kShading, 2, 0x8B), 3},
      {"0x8B under header 1 is V2", kShading, KeyOf(kShading, 1, 0x8B), 1},
      {"module 0x47 E", kRotation, KeyOf(kRotation, 4, 1, module47), 0},
      {"module 0x47 C", kRotation, KeyOf(kRotation, 4, 1, module47C), -1},
      {"module 0x47 E revision 2", kRotation, KeyOf(kRotation, 4, 2, module47), -1},
      {"21 of module 0x31 variant 1", eNVMParserListBuildInfo, {0x0031, 1, 21}, 26},
      {"0x85 under header 2 is H2V5", eNVMParserListTorviCal,
       KeyOf(eNVMParserListTorviCal, 2, 0x85), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowOf(c.kind, c.key), c.row) << List(c.kind).tag << " " << c.what;
  }
}

TEST(NvmParserRegistry, EveryListHasItsTagSizeAndUniqueKeys) {
  struct {
    const char* tag;
    int count;
  } const expected[eNVMParserListKinds] = {
      {"BldInfo", 27},    {"ClrAFCal", 28},    {"ClrShade", 31},
      {"AFCal", 26},      {"SingleAFCal", 12}, {"ZulpZCal", 6},
      {"ZulpCal", 24},    {"MultiBld", 16},    {"ClrReCal", 11},
      {"ZulpReCal", 15},  {"DistCal", 26},     {"DistOverlayCal", 4},
      {"FieldCurve", 16}, {"Ext", 17},         {"OvrdCal", 5},
      {"FPDCInfo", 17},   {"MultiDPCTag", 14}, {"ImageRotationCorrection", 1},
  };
  for (int kind = 0; kind < eNVMParserListKinds; ++kind) {
    const sNVMParserList& list = kNVMParserLists[kind];
    EXPECT_STREQ(list.tag, expected[kind].tag);
    EXPECT_EQ(list.count, expected[kind].count) << list.tag;
    std::set<std::tuple<uint16_t, uint8_t, uint8_t>> keys;
    for (int i = 0; i < list.count; ++i) {
      const sNVMParserListEntry& e = list.entries[i];
      EXPECT_TRUE(keys.insert({e.module, e.variant, e.revision}).second)
          << list.tag << " row " << i;
    }
  }
}

TEST(NvmParserRegistry, VariantCharacters) {
  const std::pair<uint8_t, char> cases[] = {{0, '-'},  {1, '1'},  {3, '3'},  {4, '-'},
                                            {9, '-'},  {10, 'A'}, {14, 'E'}, {32, 'W'},
                                            {35, 'Z'}, {36, '-'}, {255, '-'}};
  for (const auto& [variant, character] : cases) {
    EXPECT_EQ(NVMParserVariantChar(variant), character) << int{variant};
  }
}

class NvmParserLookup : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }

  vrm::CNativeRig rig_;
  const uint8_t subBlock_[4] = {3, 0, 0, 0};
};

TEST_F(NvmParserLookup, MakesTheParserOfTheMatchingRowNamedAfterParentAndTag) {
  vrm::CObject parent("NVMDual", nullptr);
  const sNVMParserListEntry list[] = {
      {&CRecordingParser::CreateNothing, 0x0039, 32, 2},
      {&CRecordingParser::Create, 0x0039, 32, 3},
  };
  vrm::CObject* parser =
      NVMParserListLookup(&parent, "AFCal", {0x0039, 32, 3}, list, 2, subBlock_, sizeof(subBlock_));
  ASSERT_NE(parser, nullptr);
  EXPECT_STREQ(parser->Name(), "NVMDualAFCal");
  EXPECT_EQ(CRecordingParser::lastParent, &parent);
  EXPECT_EQ(CRecordingParser::lastData, subBlock_);
  EXPECT_EQ(CRecordingParser::lastSize, sizeof(subBlock_));
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "AFCal module 0x39:W rev 0x3\n");
  delete parser;
}

TEST_F(NvmParserLookup, NameIsCutTo31Characters) {
  vrm::CObject parent("ParentWithATwentyEightCharNm", nullptr);
  const sNVMParserListEntry list[] = {{&CRecordingParser::Create, 0xFFFF, 2, 1}};
  vrm::CObject* parser = NVMParserListLookup(&parent, "ImageRotationCorrection", {0xFFFF, 2, 1},
                                             list, 1, subBlock_, sizeof(subBlock_));
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(std::string(parser->Name()), "ParentWithATwentyEightCharNmIma");
  delete parser;
}

TEST_F(NvmParserLookup, NoRowNullFactoryAndEmptyListFindNothing) {
  vrm::CObject parent("NVMDual", nullptr);
  const sNVMParserListEntry list[] = {
      {&CRecordingParser::CreateNothing, 0xFFFF, 1, 7},
      {nullptr, 0xFFFF, 1, 8},
      {&CRecordingParser::Create, 0xFFFF, 1, 9},
  };
  struct {
    sNVMParserKey key;
    int count;
    const char* log;
  } const cases[] = {
      {{0xFFFF, 1, 7},
       3,
       "AFCal module 0xffff:1 rev 0x7\nAFCal: Could not find a matching parser\n"},
      {{0xFFFF, 1, 8},
       3,
       "AFCal module 0xffff:1 rev 0x8\nAFCal: Could not find a matching parser\n"},
      {{0xFFFF, 2, 9},
       3,
       "AFCal module 0xffff:2 rev 0x9\nAFCal: Could not find a matching parser\n"},
      {{0xFFFF, 1, 9}, 0, "AFCal module 0xffff:1 rev 0x9\nAFCal: Parser list empty 0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        NVMParserListLookup(&parent, "AFCal", c.key, list, c.count, subBlock_, sizeof(subBlock_)),
        nullptr);
    EXPECT_EQ(vrm::CNativeRig::LogTake(), c.log);
  }
}

}  // namespace
}  // namespace irisk
