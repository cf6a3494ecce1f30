// The generation-neutral local tone-mapping driver: the settings that the tone-mapping filter's
// commands change (temporal strength, update start, stop, suspend and N-shot, HLG output, the RGB
// tone-curve state, the grid warp) and the latest faces. A hardware generation derives from it and
// does the arithmetic. The filter calls it on its own task; it holds no lock.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct sCIspFDProcDescr;
struct sCIspFDProcFaceDescr;
struct sCLRProcHITHStat;
struct sMetaData;
struct sLTMMetaDataBuffer;
struct sLTMConfigureParams;

enum eLTMMode : uint32_t {
  kLTMModeDefault = 0,
};

inline constexpr unsigned kLtmFaceMax = 10;

/// What the driver keeps of a face-detection result.
struct fdLTMMetaData {
  uint8_t descriptor[52];  // the head of the descriptor, its face count a s32 at byte 24
  struct {
    int32_t x;  // pixels of the image that the grid covers
    int32_t y;
    uint32_t width;
    uint32_t height;
  } faces[kLtmFaceMax];
  uint16_t imageWidth;
  uint16_t imageHeight;
};
ASSERT_OFFSET(fdLTMMetaData, faces, 52);
ASSERT_OFFSET(fdLTMMetaData, imageWidth, 212);
ASSERT_SIZE(fdLTMMetaData, 216);

/// Where the face-detection descriptor keeps what the driver reads.
inline constexpr unsigned kFdDescriptorWidthOffset = 16;   // u32, low 16 bits used
inline constexpr unsigned kFdDescriptorHeightOffset = 20;  // u32, low 16 bits used
inline constexpr unsigned kFdDescriptorCountOffset = 24;   // s32
inline constexpr unsigned kFdFaceRecordBytes = 104;

/// The properties that the filter writes and reads through the driver.
enum eLTMProperty : uint32_t {
  kLtmPropertyHold = 512,
  kLtmPropertyStrength = 513,
  kLtmPropertyDriver = 514,  // the filter's own
  kLtmPropertyGridWarp = 515,
  kLtmPropertyAuxB = 516,
  kLtmPropertyAuxA = 517,
  kLtmPropertyAuxC = 518,
  kLtmPropertyGenRgbToneCurve = 519,
  kLtmPropertyHlgGamma = 520,
  kLtmPropertyUpdateStart = 521,
  kLtmPropertyUpdateStop = 522,
  kLtmPropertyUpdateSuspend = 523,
  kLtmPropertyUpdateResume = 524,
  kLtmPropertyNShot = 525,
};

/// The optional core driver that a generation may attach. Nothing in this system attaches one.
class CLTMCoreDriver {
 public:
  virtual int InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode) = 0;
  virtual int ResetParams(uint16_t width, uint16_t height) = 0;
  virtual int Reset() = 0;
  virtual int DeInit() = 0;
  virtual int Configure(const sLTMConfigureParams* params) = 0;
  virtual int SetMode(eLTMMode mode) = 0;

 protected:
  ~CLTMCoreDriver() = default;
};

class CLTMDrv : public vrm::CObject {
 public:
  static constexpr uint16_t kStrengthMax = 256;  // holds the previous result unchanged
  static constexpr uint16_t kStrengthDefault = 192;

  CLTMDrv(const char* name, vrm::CObject* parent);
  ~CLTMDrv() override = default;

  void Info() const override;
  virtual int InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode);
  virtual int ResetParams(uint16_t width, uint16_t height);
  virtual int DeInit();
  virtual int Reset();
  /// The generation-neutral entry of the older hardware; this generation does not use it.
  virtual int ProcessLegacy(const void*, const void*, const void*, const void*, const void*,
                            const void*, const void*, uint32_t);
  virtual int Process(const sCLRProcHITHStat* stats, const sMetaData* md, sLTMMetaDataBuffer* out);
  virtual CLTMDrv* Self() { return this; }

  int SetMode(eLTMMode mode);
  int Configure(const sLTMConfigureParams* params);
  void SetIIRStrength(uint16_t strength);
  uint16_t GetIIRStrength() const { return iirStrength; }
  void PropertyWrite(uint32_t id, uint32_t value);
  /// Writes nothing for an id that has no read.
  void PropertyRead(uint32_t id, uint32_t* value) const;
  void SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces);

  // The filter's RGB tone-curve commands write these two directly.
  bool genRGBToneCurve = false;
  uint32_t rgbToneCurveState = 0;

  bool HlgGammaEnable() const { return hlgGammaEnable; }
  bool UpdateStarted() const { return ltmUpdateStarted; }
  bool UpdateSuspended() const { return ltmUpdateSuspended; }
  uint32_t NShotCount() const { return nShotCount; }
  bool GridWarpEnable() const { return gridWarpEnable; }
  const fdLTMMetaData& FaceData() const { return faceData; }

 protected:
  // The defaults of a reset, without the core driver.
  void ResetSettings();

  CLTMCoreDriver* coreDriver = nullptr;
  uint16_t iirStrength = kStrengthDefault;
  uint16_t savedIirStrength = kStrengthDefault;
  bool gridWarpEnable = false;
  uint16_t auxParamA = 0;
  uint32_t auxParamB = 0;
  uint32_t auxParamC = 9;
  bool hlgGammaEnable = false;
  bool ltmUpdateStarted = true;
  bool ltmUpdateSuspended = false;
  bool captureOnSuspend = false;
  uint32_t nShotCount = 0;
  fdLTMMetaData faceData = {};
};

}  // namespace irisk
