/*
 * Decodes a module's calibration section into two records: the extrinsic one, with camera poses,
 * and the actuator-position one, with focal-length temperature data. The H2 revisions share one
 * decoder driven by a table of byte offsets, and a revision adds code only where it differs, by
 * overriding a method and then calling its base. CNVMParserExtCalV2 stands apart, with a value
 * table of its own and corrections chosen by the parent's build information. Within both families
 * the printing or actuator-position paths go through the virtual ParseExtBaseCalData, so an
 * override of it affects them too. Decoded values are not kept in the parser; they go straight to
 * the caller's record.
 */
#include "irisk/drivers/nvm/CNVMParserExtCalH2.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// This byte sits just before the first pair, which starts at 12 in the layouts that have one. It
// is read even where that pair is absent.
constexpr uint32_t kModelAt = 11;
// Indexed by pair number, so the order must match pairAt in the layouts.
constexpr const char* kPairLabels[2] = {"TELE_WIDE", "WIDE_SWIDE"};
constexpr float kMillimetresToMicrometres = 1000.0f;

// Revision 7's module serial, big-endian, against the build information.
constexpr uint32_t kSerialAt[3] = {62, 66, 69};
// The three runs follow each other without a gap: 62 to 65, 66 to 68 and 69 to 72. They start
// where revision 3's data end and give the section its 73 bytes.
constexpr unsigned kSerialBytes[3] = {4, 3, 4};

// Revision 6's unscaled focal-length change.
constexpr uint32_t kV6DeflAt = 33;

}  // namespace

// The members are the two pair offsets, then deflAt, eflAt, tempAt, refTempAt, dumpLength and
// narrowPrint. Here there is no first pair; the second fills bytes 30 to 47, and the reference
// temperature at 75 and 76 ends the 77-byte section.
const sExtCalH2Layout CNVMParserExtCal_H2V2::kLayout = {{0, 30}, 51, 54, 58, 75, 77, true};
// Both pairs are present, back to back: 12 to 29 and 30 to 47. Revision 7 decodes with this table
// as well.
const sExtCalH2Layout CNVMParserExtCal_H2V3::kLayout = {{12, 30}, 51, 54, 58, 60, 62, false};
// With only the first pair, the temperature values move down by 18 bytes, the size of one pair:
// deflAt is 33 instead of 51.
const sExtCalH2Layout CNVMParserExtCal_H2V4::kLayout = {{12, 0}, 33, 36, 40, 48, 50, false};
// Differs from revision 4 in where the reference temperature lies, 42 instead of 48, and in the
// dump length. Revision 6 inherits this table.
const sExtCalH2Layout CNVMParserExtCal_H2V5::kLayout = {{12, 0}, 33, 36, 40, 42, 72, false};

// The layout is kept by reference, so it must outlive the parser; the static kLayout members do.
CNVMParserExtCalH2::CNVMParserExtCalH2(const char* name, vrm::CObject* parent, const void* data,
                                       uint32_t size, const sExtCalH2Layout& layout,
                                       const char* className)
    : CNVMParserExtCalBase(name, parent, data, size),
      // The parent is the whole-image parser that made this one through the registry.
      parent_(static_cast<CNVMParserBase*>(parent)),
      layout_(layout) {
  // className is passed in by the concrete class. A class that extends another revision's class
  // therefore logs twice, first under its base's name and then under its own.
  vrm::CLogger::Print("%s pExtCal = %p version = 0x%x\n", className, data,
                      unsigned{Section().U8(0)});
}

void CNVMParserExtCalH2::Info() const {
  InfoPrint("\n");
  // With no section data the version column shows -1, which no real version byte can be.
  InfoPrint("  pExtCal             %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

// Answers the model as stored in the section, not the common model that the decoded pose has been
// converted to.
uint8_t CNVMParserExtCalH2::GetModelNumber() { return Section().U8(kModelAt); }

// Answers 1 for a null record and 0 otherwise. The fields of a pair the layout lacks are left as
// they were, so a caller that reads them without looking at pairValid should pass a cleared
// record.
int CNVMParserExtCalH2::ParseExtBaseCalData(sExtBaseCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  const base::ByteView s = Section();
  cal->version = kExtCalVersionPairs;
  for (uint32_t pair = 0; pair < 2; ++pair) {
    const uint32_t at = layout_.pairAt[pair];
    // Offset 0 can stand for "no pair" because byte 0 holds the section's version.
    if (at == 0) {
      continue;
    }
    // Six three-byte values in a row: for a pair at 12, the translation is read at 12, 15 and 18
    // and the rotation at 21, 24 and 27.
    Coordinate3D t{LoadFloat24(s, at), LoadFloat24(s, at + 3), LoadFloat24(s, at + 6)};
    Coordinate3D r{LoadFloat24(s, at + 9), LoadFloat24(s, at + 12), LoadFloat24(s, at + 15)};
    // Converts t and r in place, so it must run before they are stored. Both pairs use the same
    // model byte, so the second pass writes the same convertedModel. An unsupported model is
    // logged, leaves the pose as read and still yields the common model number.
    cal->convertedModel = CoordinateConvertByModel(s.U8(kModelAt), t, r);
    cal->transX[pair] = t.x;
    cal->transY[pair] = t.y;
    cal->transZ[pair] = t.z;
    cal->rotX[pair] = r.x;
    cal->rotY[pair] = r.y;
    cal->rotZ[pair] = r.z;
  }
  // Set from the layout alone; the values read from the section play no part in it.
  cal->pairValid[0] = layout_.pairAt[0] != 0 ? 1 : 0;
  cal->pairValid[1] = layout_.pairAt[1] != 0 ? 1 : 0;
  cal->refTemp = LoadFloat16(s, layout_.refTempAt);
  cal->DEFLdt = LoadFloat24(s, layout_.deflAt);
  cal->tempCorrectedEFL = LoadFloat32(s, layout_.eflAt);
  cal->tempCorrectedTemp = LoadFloat16(s, layout_.tempAt);
  return 0;
}

// A null record or missing section also answers 0 and writes nothing, so the result does not tell
// whether the record was filled.
int CNVMParserExtCalH2::GetAPSCalData(sApsCalData* aps) {
  if (pSectionData == nullptr || aps == nullptr) {
    return 0;
  }
  // Decoded once more for what that reports (a model it cannot convert).
  sExtBaseCalData scratch{};
  // The call is virtual: on revision 7 it runs that class's override, with its own check of the
  // serial. The scratch record is then dropped, and the values below are read straight from the
  // section.
  ParseExtBaseCalData(&scratch);
  const base::ByteView s = Section();
  const float temperature = LoadFloat16(s, layout_.tempAt);
  // Both fields take the same stored temperature.
  aps->aps_EFL_Model_T = temperature;
  aps->EFL_Temp_Delta = temperature;
  // The stored change is scaled by 1000: 0.0008 in the section becomes 0.8 here.
  aps->EFL_Model_Temp_COE = LoadFloat24(s, layout_.deflAt) * kMillimetresToMicrometres;
  return 0;
}

uint64_t CNVMParserExtCalH2::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // The calibration is printed only when the helper answers true; the result is 0 in either case.
  if (SpecialFnDataAsked(a, b, c, d)) {
    PrintCalibration();
  }
  return 0;
}

void CNVMParserExtCalH2::PrintCalibration() {
  // Starts from a zeroed record because the decoder leaves absent pairs untouched.
  sExtBaseCalData cal{};
  ParseExtBaseCalData(&cal);
  const base::ByteView s = Section();
  InfoPrint("  Distortion model number %u converted to %u\n", unsigned{s.U8(kModelAt)},
            unsigned{cal.convertedModel});
  for (uint32_t pair = 0; pair < 2; ++pair) {
    if (cal.pairValid[pair] == 0) {
      continue;
    }
    const char* label = kPairLabels[pair];
    InfoPrint("  %s transX %f\n", label, double{cal.transX[pair]});
    InfoPrint("  %s transY %f\n", label, double{cal.transY[pair]});
    InfoPrint("  %s transZ %f\n", label, double{cal.transZ[pair]});
    InfoPrint("  %s rotX   %f\n", label, double{cal.rotX[pair]});
    InfoPrint("  %s rotY   %f\n", label, double{cal.rotY[pair]});
    InfoPrint("  %s rotZ   %f\n", label, double{cal.rotZ[pair]});
  }
  InfoPrint("  refTemp %f\n", double{cal.refTemp});
  InfoPrint(layout_.narrowPrint ? "  DEFLdt %f\n" : "  DEFLdt  %f\n", double{cal.DEFLdt});
  InfoPrint(layout_.narrowPrint ? "  tempCorrectedEFL %f\n" : "  tempCorrectedEFL  %f\n",
            double{cal.tempCorrectedEFL});
  InfoPrint("  tempCorrectedTemp %f\n", double{cal.tempCorrectedTemp});
  char label[64];
  // The number in the label is the section's own version byte, not the class's revision. Even
  // three digits fit the 64-byte buffer easily.
  std::snprintf(label, sizeof(label), "unsigned char EXTRINSIC_CAL_H2V%u", unsigned{s.U8(0)});
  // A size reported by the class wins over the table. This matters for revision 7, which shares
  // revision 3's table with its 62 bytes but reports 73, so the dump takes in the serial.
  const uint32_t length = GetSectionSize() != 0 ? GetSectionSize() : layout_.dumpLength;
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), pSectionData, static_cast<int>(length), label);
}

CNVMParserExtCal_H2V2::CNVMParserExtCal_H2V2(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCalH2(name, parent, data, size, kLayout, "CNVMParserExtCal_H2V2") {}

CNVMParserExtCal_H2V3::CNVMParserExtCal_H2V3(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCalH2(name, parent, data, size, kLayout, "CNVMParserExtCal_H2V3"),
      revision_(Section().U8(0)) {}

// Goes through the virtual SpecialFn, so on revision 7 this printout also warns when the serial
// does not match.
void CNVMParserExtCal_H2V3::PrintData() { SpecialFn(0, 0, 0, 1); }

CNVMParserExtCal_H2V4::CNVMParserExtCal_H2V4(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCalH2(name, parent, data, size, kLayout, "CNVMParserExtCal_H2V4") {}

CNVMParserExtCal_H2V5::CNVMParserExtCal_H2V5(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCalH2(name, parent, data, size, kLayout, "CNVMParserExtCal_H2V5") {}

CNVMParserExtCal_H2V6::CNVMParserExtCal_H2V6(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCal_H2V5(name, parent, data, size) {
  vrm::CLogger::Print("%s pExtCal = %p version = 0x%x\n", "CNVMParserExtCal_H2V6", data,
                      unsigned{Section().U8(0)});
}

int CNVMParserExtCal_H2V6::GetAPSCalData(sApsCalData* aps) {
  // Checked here as well as in the base, because this class reads the section and writes the
  // record before the base's own check runs.
  if (pSectionData != nullptr && aps != nullptr) {
    // Reads the same bytes as revision 5's deflAt but stores them unscaled. A stored 0.0008 gives
    // 0.0008 here, and the base call then puts 0.8 in EFL_Model_Temp_COE.
    aps->aps_EFL_TempCoef = LoadFloat24(Section(), kV6DeflAt);
  }
  return CNVMParserExtCal_H2V5::GetAPSCalData(aps);
}

CNVMParserExtCal_H2V7::CNVMParserExtCal_H2V7(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size)
    : CNVMParserExtCal_H2V3(name, parent, data, size) {
  // Replaces the version byte that the base constructor took from the section, since the data are
  // laid out as in revision 3.
  revision_ = 3;
  const unsigned first = Section().U8(0);
  vrm::CLogger::Print(
      "%s pExtCal = %p version = 0x%x, NOTE same as version 0x%x with moudle serial\n",
      "CNVMParserExtCal_H2V7", data, first, 3u);
  // A mismatch is only logged and construction goes on. The call is safe in the constructor body:
  // the base and parent_ are already set up, and the class is final.
  if (Valid() == 0) {
    const base::ByteView s = Section();
    VRM_ERROR("%s: inval %#08x%06x%08x != %#08x%06x%08x (BldInf)", Name(),
              s.BigEndian(kSerialAt[0], kSerialBytes[0]),
              s.BigEndian(kSerialAt[1], kSerialBytes[1]),
              s.BigEndian(kSerialAt[2], kSerialBytes[2]),
              parent_ != nullptr ? parent_->GetBuildInfoPPPYWW() : 0,
              parent_ != nullptr ? parent_->GetBuildInfoDSSSS() : 0,
              parent_ != nullptr ? parent_->GetBuildInfoEEEERX() : 0);
  }
}

int CNVMParserExtCal_H2V7::Valid() {
  // Without a parent there is no build information to compare with, so the section counts as
  // invalid.
  if (parent_ == nullptr) {
    return 0;
  }
  const base::ByteView s = Section();
  // All three parts must match. They are read most significant byte first, so bytes 01 02 03 at 66
  // compare as 0x010203.
  return s.BigEndian(kSerialAt[0], kSerialBytes[0]) == parent_->GetBuildInfoPPPYWW() &&
                 s.BigEndian(kSerialAt[1], kSerialBytes[1]) == parent_->GetBuildInfoDSSSS() &&
                 s.BigEndian(kSerialAt[2], kSerialBytes[2]) == parent_->GetBuildInfoEEEERX()
             ? 1
             : 0;
}

// Checks the serial again on each call and only warns; the caller carries on with the data. One
// request can warn more than once, as GetAPSCalData and the printout also reach
// ParseExtBaseCalData, which warns under its own name.
void CNVMParserExtCal_H2V7::WarnInvalid(const char* operation) {
  if (Valid() == 0) {
    VRM_WARNING("%s: %s: Calibration invalid", Name(), operation);
  }
}

int CNVMParserExtCal_H2V7::ParseExtBaseCalData(sExtBaseCalData* cal) {
  WarnInvalid("ParseExtBaseCalData");
  if (cal == nullptr) {
    return 1;
  }
  // Must come after the null check and before the base call, which fills the record and skips what
  // its layout lacks.
  std::memset(static_cast<void*>(cal), 0, sizeof(*cal));
  return CNVMParserExtCal_H2V3::ParseExtBaseCalData(cal);
}

int CNVMParserExtCal_H2V7::GetAPSCalData(sApsCalData* aps) {
  WarnInvalid("GetAPSCalData");
  return CNVMParserExtCal_H2V3::GetAPSCalData(aps);
}

uint64_t CNVMParserExtCal_H2V7::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  // Both the help and the printout warn of an invalid calibration; nothing else does.
  if (a == 0 && b == 0 && c == 0 && d <= 1) {
    WarnInvalid("SpecialFn");
  }
  return CNVMParserExtCal_H2V3::SpecialFn(a, b, c, d);
}

CNVMParserExtCalV2::CNVMParserExtCalV2(const char* name, vrm::CObject* parent, const void* data,
                                       uint32_t size)
    : CNVMParserExtCalBase(name, parent, data, size),
      parent_(static_cast<CNVMParserBase*>(parent)) {
  vrm::CLogger::Print("%s pExtCal = %p version = 0x%x\n", "CNVMParserExtCalV2", data,
                      unsigned{Section().U8(0)});
}

void CNVMParserExtCalV2::Info() const {
  InfoPrint("\n");
  InfoPrint("  pExtCal             %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

namespace {

using sFlat = sExtBaseCalDataFlat;

/// One value of the older layout: its offset, its encoding (F16 2, F24 3, f32 4) and its field.
struct sFlatValue {
  uint32_t at;
  uint8_t bytes;
  size_t field;
};
// The entries cover bytes 2 to 79 without a gap, each starting where the one before it ends; the
// last, four bytes at 76, ends the 80-byte section. The byte count also picks the decoder, so it
// must be 2, 3 or 4.
constexpr sFlatValue kFlatValues[] = {
    {2, 3, offsetof(sFlat, transX)},
    {5, 3, offsetof(sFlat, transY)},
    {8, 3, offsetof(sFlat, transZ)},
    {11, 3, offsetof(sFlat, rotX)},
    {14, 3, offsetof(sFlat, rotY)},
    {17, 3, offsetof(sFlat, rotZ)},
    {20, 3, offsetof(sFlat, disChart400)},
    {23, 3, offsetof(sFlat, disChart700)},
    {26, 3, offsetof(sFlat, disChart1000)},
    {29, 3, offsetof(sFlat, disChart2000)},
    {32, 2, offsetof(sFlat, errEuclideanMean)},
    {34, 2, offsetof(sFlat, errParallelMean)},
    {36, 2, offsetof(sFlat, errPerpendicularMean)},
    {38, 2, offsetof(sFlat, errEuclideanMax)},
    {40, 2, offsetof(sFlat, errParallelMax)},
    {42, 2, offsetof(sFlat, errPerpendicularMax)},
    {44, 3, offsetof(sFlat, wideDEFLdt)},
    {47, 3, offsetof(sFlat, teleDEFLdt)},
    {50, 4, offsetof(sFlat, wideTempCorrectedEFL)},
    {54, 2, offsetof(sFlat, wideTempCorrectedTemp)},
    {56, 4, offsetof(sFlat, teleTempCorrectedEFL)},
    {60, 2, offsetof(sFlat, teleTempCorrectedTemp)},
    {62, 2, offsetof(sFlat, refTemp)},
    {64, 4, offsetof(sFlat, wideAPSEFL)},
    {68, 4, offsetof(sFlat, teleAPSEFL)},
    {72, 4, offsetof(sFlat, wideAPSOffset)},
    {76, 4, offsetof(sFlat, teleAPSOffset)},
};

// Writes a double at a byte offset of the flat form laid over the same record. The offset must
// come from offsetof on a double field of sFlat; copying bytes avoids accessing the record through
// another type.
void StoreFlat(sExtBaseCalData* cal, size_t field, double value) {
  std::memcpy(reinterpret_cast<uint8_t*>(cal) + field, &value, sizeof(value));
}

double LoadFlat(const sExtBaseCalData& cal, size_t field) {
  double value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&cal) + field, sizeof(value));
  return value;
}

// Which lens of a module the actuator-position record describes, by camera project.
constexpr uint16_t kWideProjects[] = {13, 25, 23, 35, 44, 49, 57, 88};
// No project is in both lists, so the order in which they are searched does not matter.
constexpr uint16_t kTeleProjects[] = {14, 26, 24, 36, 54, 60, 63};

template <size_t N>
bool Listed(const uint16_t (&list)[N], uint16_t project) {
  for (const uint16_t entry : list) {
    if (entry == project) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Decodes by table and then applies corrections for certain modules, which must come last because
// they overwrite decoded values. Unlike the H2 decoder, it stores the pose as read, with no model
// conversion.
int CNVMParserExtCalV2::ParseExtBaseCalData(sExtBaseCalData* cal) {
  if (cal == nullptr) {
    return 1;
  }
  const base::ByteView s = Section();
  cal->version = kExtCalVersionFlat;
  for (const sFlatValue& value : kFlatValues) {
    // Each value is decoded as a float and widened to double when stored.
    const float decoded = value.bytes == 2   ? LoadFloat16(s, value.at)
                          : value.bytes == 3 ? LoadFloat24(s, value.at)
                                             : LoadFloat32(s, value.at);
    StoreFlat(cal, value.field, decoded);
  }
  // The corrections need the build information; without a parent the values stay as the section
  // gives them.
  if (parent_ == nullptr) {
    return 0;
  }
  const uint16_t project = parent_->GetBuildInfoCameraProject();
  const uint8_t version = parent_->GetBuildInfoProjectVersion();
  if (project == 35 && version == 27) {
    StoreFlat(cal, offsetof(sFlat, wideTempCorrectedTemp), 0.0);
  }
  if (project == 35 && version == 25 && parent_->GetBuildInfoCameraBuild() == 48) {
    // These modules' wide lens was measured wrongly; its coefficient is known by lens type.
    const uint8_t lens = parent_->GetBuildInfoLens();
    // Any other lens type keeps the coefficient decoded from the section.
    if (lens == 1) {
      StoreFlat(cal, offsetof(sFlat, wideDEFLdt), 0.0008f);
    } else if (lens == 2) {
      StoreFlat(cal, offsetof(sFlat, wideDEFLdt), 0.0009f);
    }
  }
  return 0;
}

int CNVMParserExtCalV2::GetAPSCalData(sApsCalData* aps) {
  if (pSectionData == nullptr || aps == nullptr) {
    return 0;
  }
  sExtBaseCalData cal{};
  // Working from the decoded record rather than the raw bytes brings in the corrections above: a
  // replaced coefficient of 0.0008 reaches the actuator-position record as 0.8.
  ParseExtBaseCalData(&cal);
  constexpr size_t kCharts[4] = {offsetof(sFlat, disChart400), offsetof(sFlat, disChart700),
                                 offsetof(sFlat, disChart1000), offsetof(sFlat, disChart2000)};
  for (uint32_t i = 0; i < 4; ++i) {
    aps->chartDistance[i] = static_cast<float>(LoadFlat(cal, kCharts[i]));
  }
  // Without a parent the project is 0, which is in neither list, so only the chart distances are
  // written.
  const uint16_t project = parent_ != nullptr ? parent_->GetBuildInfoCameraProject() : 0;
  const uint8_t version = parent_ != nullptr ? parent_->GetBuildInfoProjectVersion() : 0;
  const auto lens = [&](size_t tempField, size_t deflField) {
    const auto temperature = static_cast<float>(LoadFlat(cal, tempField));
    aps->aps_EFL_Model_T = temperature;
    aps->EFL_Temp_Delta = temperature;
    aps->EFL_Model_Temp_COE =
        static_cast<float>(LoadFlat(cal, deflField)) * kMillimetresToMicrometres;
  };
  // Must be tested before the lists, since project 35 is also a wide project. Only the coefficient
  // is written here, and both temperature fields keep what the caller had in them.
  if (project == 35 && version == 27) {
    aps->EFL_Model_Temp_COE =
        static_cast<float>(LoadFlat(cal, offsetof(sFlat, wideDEFLdt))) * kMillimetresToMicrometres;
  } else if (Listed(kWideProjects, project)) {
    lens(offsetof(sFlat, wideTempCorrectedTemp), offsetof(sFlat, wideDEFLdt));
  } else if (Listed(kTeleProjects, project)) {
    // A project in neither list, such as 50, reaches no branch and leaves the temperature fields
    // and the coefficient untouched.
    lens(offsetof(sFlat, teleTempCorrectedTemp), offsetof(sFlat, teleDEFLdt));
  }
  return 0;
}

// Each class needs the bytes of its own layout, or of the one it extends.
vrm::CObject* CNVMParserExtCal_H2V2::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H2V2>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H2V3::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H2V3>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H2V4::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H2V4>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H2V5::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCal_H2V5>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H2V6::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  // This class declares no kMinimumSize of its own, so the name resolves to revision 5's 72.
  return NVMSectionCreate<CNVMParserExtCal_H2V6>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCal_H2V7::Create(const char* name, vrm::CObject* parent,
                                            const void* data, uint32_t size) {
  // The class's own kMinimumSize of 73 hides revision 3's 62, which would stop just short of the
  // serial.
  return NVMSectionCreate<CNVMParserExtCal_H2V7>(name, parent, data, size);
}

vrm::CObject* CNVMParserExtCalV2::Create(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size) {
  return NVMSectionCreate<CNVMParserExtCalV2>(name, parent, data, size);
}

}  // namespace irisk
