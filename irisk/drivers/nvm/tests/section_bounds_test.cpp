// Every section parser that the registry makes, over blocks cut at many lengths: in a heap block of
// exactly that size (so that a read past it faults), made or refused by its layout, and asked
// everything its family answers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

int Quiet(const char*, ...) { return 0; }

/// Asks a parser of `kind` everything that its family answers.
void AskEverything(eNVMParserListKind kind, vrm::CObject* parser) {
  auto aps = std::make_unique<sApsCalData>();
  auto ois = std::make_unique<sOisCalData>();
  uint16_t a = 0, b = 0, c = 0, d = 0;
  parser->Info(&Quiet);
  switch (kind) {
    case eNVMParserListBuildInfo: {
      auto* p = static_cast<CNVMParserBuildInfoBase*>(parser);
      p->Valid();
      p->GetBuildInfoCameraProject();
      p->GetBuildInfoProjectVersion();
      p->GetBuildInfoIntegratorPlantCode();
      p->GetBuildInfoCameraBuild();
      p->GetBuildInfoConfigNumber();
      p->GetBuildInfoIRCF();
      p->GetBuildInfoSubstrate();
      p->GetBuildInfoSensor();
      p->GetBuildInfoActuator();
      p->GetBuildInfoLens();
      p->GetBuildInfoDriver();
      p->GetBuildInfoTorviSensor();
      p->GetBuildInfoAPS();
      p->GetBuildInfoFlex();
      p->GetBuildInfoStiffener();
      p->GetBuildInfoPPPYWW();
      p->GetBuildInfoDSSSS();
      p->GetBuildInfoEEEERX();
      break;
    }
    case eNVMParserListColorAFCal: {
      auto* p = static_cast<CNVMParserColorAFCalBase*>(parser);
      p->GetABSColorCal(&a, &b, &c, &d);
      p->GetAFLimits(&a, &b);
      p->GetAFPeakLimits(&a, &b, &c);
      p->GetAPSCalFromColorAFCal(aps.get());
      p->GetOISCalFromColorAFCal(ois.get());
      break;
    }
    case eNVMParserListAPSComCal:
    case eNVMParserListAPSSingleCal:
      static_cast<CNVMParserAPSComCalBase*>(parser)->GetAPSCalData(aps.get());
      break;
    case eNVMParserListOisZCal:
      static_cast<CNVMParserOisZCalBase*>(parser)->GetOisZCalData(&aps->oisZCal);
      parser->SpecialFn(0, 0, 0, 1);
      break;
    case eNVMParserListTorviCal: {
      auto* p = static_cast<CNVMParserTorviCalBase*>(parser);
      p->GetOISCalData(ois.get(), -1.0f);
      p->GetAPSCalData(aps.get());
      break;
    }
    case eNVMParserListTorviReCal: {
      auto* p = static_cast<CNVMParserTorviReCalBase*>(parser);
      p->GetFudgeFactor();
      p->GetOISCalData(ois.get(), nullptr);
      p->GetAPSCalData(aps.get());
      break;
    }
    case eNVMParserListMultiBuildInfo: {
      auto* p = static_cast<CNVMParserDualBuildInfoBase*>(parser);
      auto cal = std::make_unique<sDistortionCalData>();
      p->GetMultiBuildInfoConfigNumber();
      p->ParseDistCalData(cal.get());
      break;
    }
    case eNVMParserListColorShading: {
      auto* p = static_cast<CNVMParserColorShadingBase*>(parser);
      std::vector<uint8_t> grid(64 * 1024);
      uint8_t revision = 0;
      p->GetLSC(grid.data(), static_cast<uint32_t>(grid.size()));
      p->GetLSCRevision(&revision);
      break;
    }
    case eNVMParserListColorReCal: {
      sDualColorReCalData recal{};
      static_cast<CNVMParserColorReCalBase*>(parser)->GetDualColorReCalData(&recal);
      break;
    }
    case eNVMParserListDistCal:
    case eNVMParserListDistOverlayCal: {
      auto* p = static_cast<CNVMParserDistCalBase*>(parser);
      auto cal = std::make_unique<sDistortionCalData>();
      p->modelNumber = 1;
      p->ParseDistCalData(cal.get());
      p->GetAPSCalData(aps.get());
      p->GetAPSCalDataOL(aps.get());
      parser->SpecialFn(0, 0, 0, 1);
      break;
    }
    case eNVMParserListFieldCurve:
      static_cast<CNVMParserFieldCurveBase*>(parser)->GetFieldCurveData(&aps->fieldCurve);
      break;
    case eNVMParserListExtCal: {
      auto* p = static_cast<CNVMParserExtCalBase*>(parser);
      auto cal = std::make_unique<sExtBaseCalData>();
      p->ParseExtBaseCalData(cal.get());
      p->GetAPSCalData(aps.get());
      p->PrintData();
      break;
    }
    case eNVMParserListOverrideCal:
      static_cast<CNVMParserOverrideCalBase*>(parser)->GetColorCalOverride(&a, &b, &c, &d);
      break;
    case eNVMParserListFPDC: {
      uCIspFPDCCoeff coeffs{};
      uint32_t revision = 0, valid = 0;
      static_cast<CNVMParserFPDCBase*>(parser)->GetCoeffs(&revision, &coeffs, &valid);
      break;
    }
    case eNVMParserListMultiDPCTagging: {
      auto* p = static_cast<CNVMParserMultiDPCTaggingBase*>(parser);
      uint8_t list[19];
      p->GetD50HermitDefectCount();
      p->GetDarkHermitDefectCount();
      p->GetD50HermitDefecList(list);
      p->GetDarkHermitDefecList(list);
      break;
    }
    case eNVMParserListImageRotationCorrection: {
      sImageRotationCorrection rotation{};
      static_cast<CNVMParserImageRotationCorrectionBase*>(parser)->GetImageRotationCorrection(
          &rotation);
      break;
    }
    default:
      break;
  }
}

TEST(SectionParserBounds, NoParserReadsPastItsSection) {
  vrm::CNativeRig rig;
  testing::CSectionOwner owner;
  const uint32_t sizes[] = {1,   3,   4,   7,   8,   9,   10,  11,  12,  38,  39,  45,  46,
                            48,  49,  53,  54,  57,  58,  63,  64,  65,  66,  68,  69,  71,
                            72,  76,  77,  101, 103, 104, 155, 156, 167, 168, 221, 222, 262,
                            263, 288, 289, 292, 293, 294, 296, 297, 298, 303, 304, 305, 306,
                            311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 480};
  int made = 0;
  for (int kind = 0; kind < eNVMParserListKinds; ++kind) {
    const sNVMParserList& list = kNVMParserLists[kind];
    for (int row = 0; row < list.count; ++row) {
      const sNVMParserListEntry& entry = list.entries[row];
      if (entry.Create == nullptr) {
        continue;
      }
      for (uint32_t size : sizes) {
        for (const uint16_t project : {0x28, 0x31, 0x39, 0x3C, 0x3F, 0x47, 0x48, 0x49, 0x4A}) {
          owner.project = project;
          std::vector<uint8_t> block(size, 0xA5);
          block[0] = entry.revision;
          // A shading grid of 3 x 26 points is 312 bytes: its section ends at 316 or 318, among
          // the sizes.
          if (kind == eNVMParserListColorShading && size > 3) {
            block[0] = static_cast<uint8_t>(entry.revision << 2 | 1);
            block[2] = 3;
            block[3] = 26;
          }
          block.shrink_to_fit();
          vrm::CObject* parser = entry.Create("Bounds", &owner, block.data(), size);
          if (parser != nullptr) {
            ++made;
            AskEverything(static_cast<eNVMParserListKind>(kind), parser);
            delete parser;
          }
        }
      }
    }
  }
  EXPECT_GT(made, 0);
}

}  // namespace
}  // namespace irisk
