// The engine base's life: construction, the two resets, the statistics intake and properties.

#include "irisk/whitebalance/CAWBAFE.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/bytes.h"
#include "irisk/whitebalance/CAWBAFEFDAssistWexa.h"
#include "irisk/whitebalance/awb_defaults.h"
#include "irisk/whitebalance/fd_awb_metadata.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace defaults = awb_defaults;

/// The tile grid that the engine's tables are sized for: 16 x 16.
constexpr unsigned kTileSide = 16;
/// A class-0 red sum this large means the tile has saturated its counter.
constexpr uint32_t kTileSumSuspect = 1u << 30;

/// The engine's switches that the host sets as properties.
enum eAWBProperty : uint32_t {
  // These numbers are matched in PropertyMember; an id without an entry there is ignored by both
  // PropertyWrite and PropertyRead.
  kPropertyFreezeAfterSettle = 1024,
  kPropertyFlickerAWB = 1025,
  kPropertySpatialCCM = 1026,
  kPropertySceneHint = 1027,
};

// T is deduced from the array and from the value, so the two types must agree exactly. That is why
// callers write 4096u or uint16_t{16384}.
template <typename T, size_t N>
void Fill(T (&array)[N], T value) {
  std::fill(array, array + N, value);
}

// Both arrays must have the same element type and length, or the call does not compile. The bytes
// are copied raw, so T has to be trivially copyable.
template <typename T, size_t N>
void Copy(T (&to)[N], const T (&from)[N]) {
  std::memcpy(to, from, sizeof to);
}

}  // namespace

// Sets only what neither reset touches. As schemeUpdated is cleared here and not in MinimalReset,
// a scheme choice recorded in it survives that reset. Neither reset is called here, so the
// remaining members get their values when the resets are run.
CAWBAFE::CAWBAFE(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {
  schemeUpdated = 0;
  projector = new CDualLEDsWhitePointProjector;
  fdAssist = new CAWBAFEFDAssistWexa;
  fdMeta = new fdAWBMetaData{};
}

// The engine owns the three helpers made in the constructor.
CAWBAFE::~CAWBAFE() {
  delete projector;
  delete fdAssist;
  delete fdMeta;
}

void CAWBAFE::Info() const {
  vrm::CObject::Info();
  if (stats.Valid()) {
    const _FE_3A_Stats_Wexa& h = stats.Header();
    InfoPrint("  numTilesX=%d, numTilesY=%d, tileW=%d, tileH=%d, windowSize=%d\n", h.tileColumns,
              h.tileRows, h.tileRegionWidth, h.tileRegionHeight, h.awbWindowSize[kAWBWindow]);
  }
  InfoPrint("  newCCTEstimate=%d \n", cct);
  InfoPrint(" stable = %s\n", stable != 0 ? "YES" : "NO");
}

// Restores tuning, calibration and lookup tables to their defaults. Running state such as
// frameCount, stable and manualMode is left to MinimalReset, so a full restart needs both.
void CAWBAFE::InitialReset(bool flag) {
  cscConfig = {};
  std::copy(std::begin(defaults::kLumaWeight), std::end(defaults::kLumaWeight),
            cscConfig.lumaWeight);
  cscConfig.rotationCos = defaults::kRotationCos;
  cscConfig.rotationSin = defaults::kRotationSin;
  std::copy(std::begin(defaults::kChromaOffset), std::end(defaults::kChromaOffset),
            cscConfig.chromaOffset);
  colorHistConfig = {};
  colorHistConfig.xScale = defaults::kXScale;
  colorHistConfig.yScale = defaults::kYScale;

  cct = 4000;
  const uint32_t neutral[3] = {7611, 4096, 9183};
  Copy(wbGain, neutral);
  Copy(calibratedGain, neutral);
  Fill(ccm, 0);
  // Indices 0, 4 and 8 are the diagonal of the 3 x 3 matrix. Equal values there and zeros
  // elsewhere keep the channels unmixed until another matrix is set.
  ccm[0] = ccm[4] = ccm[8] = 4096;
  Fill(secondGain, 4096u);
  Fill(manualSecondGain, 4096u);
  cctStep = 100;
  resetFlag = flag;
  manualCCT = 4000;
  const uint16_t manual[3] = {11146, 4096, 6527};
  Copy(manualGain, manual);
  Fill(grayWorldGain, uint16_t{4096});
  displayCCT = 4000;
  chromaFilterStrength = 0.5f;
  Copy(mixLightingXLoc, defaults::kMixLightingXLoc);
  Copy(mixLightingCCM, defaults::kMixLightingCCM);
  tileStatsYThreshold[0] = 256;
  tileStatsYThreshold[1] = 56576;
  ratioSpace2ndGainThreshold[0] = 1;
  ratioSpace2ndGainThreshold[1] = 2;
  Copy(trimFilterV, defaults::kTrimFilterV);
  Copy(trimFilterH, defaults::kTrimFilterH);
  Copy(trimScaleProfile, defaults::kTrimScaleProfile);
  ccmLuxClip = 100;
  settleFrames = 16;
  frameCountMax = 18;
  // memset fills bytes, so each weight is 1 only as long as the elements are one byte wide.
  std::memset(histWeight, 1, sizeof histWeight);
  Copy(zoneLux, defaults::kZoneLux);
  zoneCount = kAWBLuxZones;
  Fill(flashWPGain, 4096u);
  // The sizes here are those of the destination, so each default table must be at least as large
  // as the member it fills. The count that follows a table has to change along with it.
  std::memcpy(projectionPoint, defaults::kProjectionPoint, sizeof projectionPoint);
  std::memcpy(daylightProjectionPoint, defaults::kDaylightProjectionPoint,
              sizeof daylightProjectionPoint);
  projectionPointCount = kAWBProjectionPoints;
  std::memcpy(xToCCTLut, defaults::kXToCCTLut, sizeof xToCCTLut);
  xToCCTLutCount = kAWBXToCCTEntries;
  std::memcpy(ccm2DCoef, defaults::kCCM2DCoef, sizeof ccm2DCoef);
  Copy(snowSceneX, defaults::kSnowSceneX);

  frameMeta = nullptr;
  klThreshold = 0.2f;
  // The histogram comparison starts over: the current one is the first row, and null says that
  // there is no previous one yet.
  probHistCur = probHist[0];
  probHistPrev = nullptr;
  klDivergence = 0;
  temporalAlpha = 128;
  temporalFilterEnable = 0;
  tapBlendWeight = 64;
  rgbColorspace = kAWBColorspaceSRGB;

  Fill(sensorCalBias, uint16_t{16384});
  // Fill handles one dimension, so the two-dimensional array is filled row by row.
  for (auto& camera : sensorCalBiasCh) {
    Fill(camera, uint16_t{16384});
  }
  std::memset(multiSensorColorCalAbs, 0, sizeof multiSensorColorCalAbs);
  std::memset(sensorCalIdeal, 0, sizeof sensorCalIdeal);
  Fill(colorCalGain, uint16_t{16384});
  Fill(colorCalGainInUse, uint16_t{16384});
  ccmDesatThreshold[0] = 1023;
  ccmDesatThreshold[1] = 0;
  ccmDesatThreshold[2] = 128;
  pfMixThreshold[0] = 1023;
  pfMixThreshold[1] = 0;
  lowLightWPBlending = defaults::kLowLightWPBlending;
  ccmStrengthCurve = defaults::kCCMStrengthCurve;
  skinDesatValue = 0.0f;
  skinDesatEnable = 0;
  fdAWBEnable = 0;
  spatialCCMEnable = 0;
  flickerAWBEnable = 0;
  unlockWPEnable = 0;
  faceReportDisable = 0;
  Fill(skinGain, 4096u);
  std::memcpy(skinToWhiteLut, defaults::kSkinToWhiteLut.data(), sizeof skinToWhiteLut);
  std::memset(fileVersion, 0, sizeof fileVersion);

  // Clears the skin and white-point measurements only; the face tracking fields of the same record
  // are cleared in MinimalReset.
  if (fdMeta != nullptr) {
    fdMeta->skinCount = 0;
    fdMeta->skinSpread = 0.0f;
    fdMeta->minTableDistance = 0.0f;
    fdMeta->insideFraction = 0.0f;
    fdMeta->skinX = fdMeta->skinY = 0.0f;
    fdMeta->skinSumX = fdMeta->skinSumY = 0.0f;
    fdMeta->whiteX = fdMeta->whiteY = 0.0f;
    fdMeta->rawWhiteX = fdMeta->rawWhiteY = 0.0f;
  }
}

// Puts the engine back to its first frame while gains, matrices and tables keep their values. It
// also clears the freeze-after-settle and scene-hint switches, so the host has to write those
// properties again afterwards.
void CAWBAFE::MinimalReset() {
  manualGainTag = 0xDEADBEEF;
  manualCCTTag = 0xDEADBEEF;
  stable = 0;
  freezeAfterSettle = 0;
  manualMode = 0;
  frameCount = 0;
  holdFlag = 0;
  frameFlag = 0;
  suspended = 0;
  run3AFlag = 0;
  manualColorCalEnable = 0;
  flashState = 0;
  skinBlend = 0.0f;
  flickerStatus = 0;
  sceneHintFlag = 0;
  sceneHintIndex = 0;
  Fill(sceneHintHistory, uint16_t{0});
  internalParams = {};
  // Until the host chooses a scheme the engine runs on gray world.
  scheme = schemeUpdated != 0 ? kAWBSchemeAuto : kAWBSchemeGrayWorld;
  ccmStrengthScale = 1.0f;
  auxRatioA = 1.0f;
  auxRatioB = 1.0f;
  cctRGB[0] = 65535;
  cctRGB[1] = 62209;
  cctRGB[2] = 57303;
  if (fdMeta != nullptr) {
    // With no faces yet, -1 cannot be mistaken for the index of a face, as 0 could.
    fdMeta->mainFace = -1;
    fdMeta->faceCount = 0;
    fdMeta->status = 5;
    fdMeta->faceFrames = 0;
    fdMeta->valid = 0;
    std::memset(fdMeta->tileProb, 0, sizeof fdMeta->tileProb);
  }
}

void CAWBAFE::Process(sMetaData*) {}

// Returns true when the first block can be used; the second is optional and does not affect the
// result. statsValid stays false on each early return, and since stats still refers to a block
// refused for its grid, statsValid is the flag to go by.
bool CAWBAFE::SetStats(const _FE_3A_Stats_Wexa* s, size_t length, const _FE_3A_Stats_Wexa* s2,
                       size_t length2) {
  // A null pointer is paired with length 0, whatever length the caller gave.
  stats = CFEStatsReader(s, s != nullptr ? length : 0);
  stats2 = CFEStatsReader(s2, s2 != nullptr ? length2 : 0);
  windowStat = {};
  statsValid = false;
  if (!stats.Valid()) {
    return false;
  }
  const _FE_3A_Stats_Wexa& h = stats.Header();
  // The scene-lux array and the face grid hold 16 x 16 tiles; a larger grid can only come from a
  // block that the host wrote, and the frame is not used.
  if (h.tileColumns > kTileSide || h.tileRows > kTileSide) {
    VRM_ERROR("%s: statistics with %u x %u tiles refused\n", Name(), h.tileColumns, h.tileRows);
    return false;
  }
  statsValid = true;
  // A missing window does not cost the frame: windowStat is zeroed and the statistics still count
  // as valid.
  if (!stats.AeAwbSlot(kAWBWindow, &windowStat)) {
    windowStat = {};
  }
  // This scan only logs and changes no result, so it is skipped at lower debug levels.
  if (DbgLevel() >= vrm::kDebugLevelError) {
    static constexpr const char* kClass[3] = {"PF0", "PF1", "PF2"};
    const sFEStatsTiles tiles = stats.Tiles();
    // Where the area holds every tile, a look at a tile's first sum tells whether it is suspect.
    const bool whole =
        uint64_t{tiles.rows} * tiles.columns * sizeof(_TILE_Stat_Elem) <= tiles.area.size();
    for (unsigned row = 0; row < h.tileRows; ++row) {
      for (unsigned column = 0; column < h.tileColumns; ++column) {
        // The header is the host's and is read again by the loops; only a tile inside the grid
        // measured above is read in place.
        const size_t at = (size_t{row} * tiles.columns + column) * sizeof(_TILE_Stat_Elem);
        // The order matters: the bounds are tested before the load. The area may start at any
        // address, hence the unaligned read. A tile below the limit is passed over without being
        // copied.
        if (whole && row < tiles.rows && column < tiles.columns &&
            base::LoadUnaligned<uint32_t>(tiles.area.data() + at +
                                          offsetof(_TILE_Stat_Elem, redSum)) < kTileSumSuspect) {
          continue;
        }
        _TILE_Stat_Elem tile{};
        // Reached by suspect tiles and by tiles that could not be read in place. Only class 0
        // decides, with a limit of 2^30, a quarter of the 32-bit range.
        if (!tiles.Tile(column, row, &tile) || tile.redSum[0] < kTileSumSuspect) {
          continue;
        }
        // Tiles are numbered row by row: row 2, column 3 in a grid 16 wide is 2 x 16 + 3 = 35.
        const unsigned number = row * h.tileColumns + column;
        for (unsigned c = 0; c < 3; ++c) {
          VRM_LOG_ERROR("CAWBAFE::SetStats TileNo=%d %s [R G B N]: %d %d %d %d\n", number,
                        kClass[c], tile.redSum[c], tile.secondSum[c], tile.blueSum[c],
                        tile.pixelCount[c]);
        }
      }
    }
  }
  return true;
}

void CAWBAFE::SetFlashStateForHistAWB(uint16_t flash, uint16_t l0, uint16_t l1, uint16_t l2) {
  flashLevel[0] = l0;
  flashLevel[1] = l1;
  flashLevel[2] = l2;
  // Bit 0 holds whether the flash is on and bit 1 whether that changed with this call; higher bits
  // are kept. From 0, a call with flash on gives 3, a second one gives 1, then flash off gives 2
  // and off again gives 0.
  const uint16_t on = flash != 0 ? 1 : 0;
  const uint16_t changed = (flashState & 1) != on ? 2 : 0;
  flashState = static_cast<uint16_t>((flashState & ~3u) | on | changed);
}

// Finds the byte switch behind a property id, or null for an unknown id. Reading and writing both
// go through this table, so a new switch needs just an id and an entry here.
uint8_t* CAWBAFE::PropertyMember(uint32_t id) {
  struct sProperty {
    uint32_t id;
    uint8_t CAWBAFE::*member;
  };
  static constexpr sProperty kProperties[] = {
      {kPropertyFreezeAfterSettle, &CAWBAFE::freezeAfterSettle},
      {kPropertyFlickerAWB, &CAWBAFE::flickerAWBEnable},
      {kPropertySpatialCCM, &CAWBAFE::spatialCCMEnable},
      {kPropertySceneHint, &CAWBAFE::sceneHintFlag},
  };
  for (const sProperty& p : kProperties) {
    if (p.id == id) {
      return &(this->*p.member);
    }
  }
  return nullptr;
}

void CAWBAFE::PropertyWrite(uint32_t id, uint32_t value) {
  // Any non-zero value is stored as 1, so writing 7 reads back as 1. An unknown id changes
  // nothing.
  if (uint8_t* member = PropertyMember(id)) {
    *member = value != 0 ? 1 : 0;
  }
}

void CAWBAFE::PropertyRead(uint32_t id, uint32_t* out) {
  // For an unknown id, out is left untouched and nothing is reported, so the caller should set it
  // beforehand.
  if (const uint8_t* member = PropertyMember(id)) {
    *out = *member;
  }
}

}  // namespace irisk
