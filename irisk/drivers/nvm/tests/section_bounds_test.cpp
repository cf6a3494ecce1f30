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
#include "irisk/records/distortion_records.h"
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
    default:
      break;
  }
}

TEST(SectionParserBounds, NoParserReadsPastItsSection) {
  vrm::CNativeRig rig;
  testing::CSectionOwner owner;
  constexpr eNVMParserListKind kKinds[] = {
      eNVMParserListBuildInfo,    eNVMParserListColorAFCal,     eNVMParserListAPSComCal,
      eNVMParserListAPSSingleCal, eNVMParserListOisZCal,        eNVMParserListTorviCal,
      eNVMParserListTorviReCal,   eNVMParserListMultiBuildInfo,
  };
  const uint32_t sizes[] = {1,   7,   8,   38,  39,  48,  49,  53,  54,  63,  64,  65,
                            66,  101, 103, 104, 155, 156, 167, 168, 221, 222, 296, 297,
                            298, 303, 304, 305, 314, 315, 317, 318, 319, 320, 480};
  int made = 0;
  for (eNVMParserListKind kind : kKinds) {
    const sNVMParserList& list = kNVMParserLists[kind];
    for (int row = 0; row < list.count; ++row) {
      const sNVMParserListEntry& entry = list.entries[row];
      if (entry.Create == nullptr) {
        continue;
      }
      for (uint32_t size : sizes) {
        for (const uint16_t project : {0x31, 0x39, 0x3C, 0x3F, 0x48, 0x49, 0x4A}) {
          owner.project = project;
          std::vector<uint8_t> block(size, 0xA5);
          block[0] = entry.revision;
          block.shrink_to_fit();
          vrm::CObject* parser = entry.Create("Bounds", &owner, block.data(), size);
          if (parser != nullptr) {
            ++made;
            AskEverything(kind, parser);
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
