// The distortion driver's debug operations: the fixed crop window, the crop smoothing switch, the
// printed model and the self-test of the static tables.
#include "irisk/geometry/distortion/CDistDrv.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint64_t kSpecialCropDenoise = 0;
constexpr uint64_t kSpecialPrintModel = 1;
constexpr uint64_t kSpecialSelfTest = 12;
constexpr uint32_t kUnchanged = 0xFFFFFFFF;

void PrintPair(const char* label, const sFloatPair& p) {
  vrm::CLogger::Print("  %s: %f, %f\n", label, static_cast<double>(p.x), static_cast<double>(p.y));
}

void PrintDynamic(const char* title, const sDistortion& d) {
  vrm::CLogger::Print("%s\n", title);
  vrm::CLogger::Print("  sensor: %u x %u scale %f pixel %f mm focal %f px\n", d.sensorWidth,
                      d.sensorHeight, static_cast<double>(d.scale),
                      static_cast<double>(d.pixelSizeMm), static_cast<double>(d.focalPx));
  PrintPair("centre", d.centre);
  PrintPair("centre2", d.centre2);
  PrintPair("centreCorr", d.centreCorr);
  PrintPair("centreAdj", d.centreAdj);
  PrintPair("centre2Adj", d.centre2Adj);
  PrintPair("postureShift", d.postureShift);
}

void PrintTable(const char* title, const int16_t* table) {
  vrm::CLogger::Print("%s", title);
  for (unsigned row = 0; row < CDistDrv::kTableEntries / 8; ++row) {
    const int16_t* t = table + 8 * row;
    vrm::CLogger::Print("#%03d:    %04d, %04d, %04d, %04d, %04d, %04d, %04d, %04d\n", row * 8, t[0],
                        t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
  }
}

}  // namespace

void CDistDrv::DbgFixedCropWindow(uint32_t xy, uint32_t wh) {
  if (xy != kUnchanged) {
    fixedCrop_[0] = static_cast<int32_t>(xy >> 16);
    fixedCrop_[1] = static_cast<int32_t>(xy & 0xFFFF);
  }
  if (wh != kUnchanged) {
    fixedCrop_[2] = static_cast<int32_t>(wh >> 16);
    fixedCrop_[3] = static_cast<int32_t>(wh & 0xFFFF);
  }
}

uint64_t CDistDrv::SpecialFn(uint64_t type, uint64_t kind, uint64_t, uint64_t) {
  switch (type) {
    case kSpecialCropDenoise:
      cropDenoise_ = kind != 0 ? 1 : 0;
      vrm::CLogger::Print("bCropWinDeNoise : %d\n", cropDenoise_);
      return 0;
    case kSpecialPrintModel:
      PrintModel();
      return 0;
    case kSpecialSelfTest:
      SelfTest();
      return 0;
    default:
      return CObject::SpecialFn(type, kind, 0, 0);
  }
}

void CDistDrv::PrintModel() {
  vrm::CLogger::Print("ext:\n");
  vrm::CLogger::Print("  version %#x params %f %f %f %f %f %f\n", ext_.version, ext_.params[0],
                      ext_.params[1], ext_.params[2], ext_.params[3], ext_.params[4],
                      ext_.params[5]);
  PrintDynamic("src:", src_);
  PrintDynamic("dst:", dst_);
  vrm::CLogger::Print("rMat:\n");
  for (const auto& row : rotDst_) {
    vrm::CLogger::Print("  %f %f %f\n", static_cast<double>(row[0]), static_cast<double>(row[1]),
                        static_cast<double>(row[2]));
  }
  vrm::CLogger::Print("tVec:\n  %f %f %f\n", static_cast<double>(tDst_[0]),
                      static_cast<double>(tDst_[1]), static_cast<double>(tDst_[2]));
  sBTRect crop1 = {};
  GetCropWindow(&crop1, nullptr, imageDistCode_[1], imageDistCode_[0], nullptr, 0);
  vrm::CLogger::Print("GetCropWindow: {%d, %d, %d, %d}\n", crop1.x, crop1.y,
                      static_cast<int>(crop1.width), static_cast<int>(crop1.height));
}

void CDistDrv::SelfTest() {
  // Both lenses on the full 12 MP sensor; lens 1's image size sets the sampling of the tables.
  SetSensorSize(0, 4032, 3024);
  SetSensorSize(1, 4032, 3024);
  SetImageSize(0, 1440, 1080);
  SetImageSize(1, 4032, 3024);
  int16_t table[kTableEntries] = {};
  unsigned radius = 0;
  if (GetStaticGDCMemTable(table, 0, &radius) == 0) {
    PrintTable("SRC GDM Mem Table:\n", table);
  }
  if (GetStaticGDCMemTable(table, 1, &radius) == 0) {
    PrintTable("DST GDM Mem Table:\n", table);
  }
}

void CDistDrv::Info() const {
  CObject::Info();
  InfoPrint("  pair %u flags %#x out %u x %u crop %u x %u\n", pair_, flags_, outWindow_[0],
            outWindow_[1], cropWindowSize_[0], cropWindowSize_[1]);
  InfoPrint("  lens 0: sensor %u x %u pixel %f mm focal %f px\n", sensorSize_[0][0],
            sensorSize_[0][1], static_cast<double>(pixelSizeMm_[0]),
            static_cast<double>(src_.focalPx));
  InfoPrint("  lens 1: sensor %u x %u pixel %f mm focal %f px\n", sensorSize_[1][0],
            sensorSize_[1][1], static_cast<double>(pixelSizeMm_[1]),
            static_cast<double>(dst_.focalPx));
}

}  // namespace irisk
