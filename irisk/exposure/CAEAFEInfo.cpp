// The exposure engine's status dump.

#include <cstdio>

#include "irisk/exposure/CAEAFE.h"

namespace irisk {

// Prints the exposure engine's configuration, limits, current exposure, tile weights and first
// gain table as text after the base object's own lines, and changes no state in doing so.
void CAEAFE::Info() const {
  vrm::CObject::Info();
  const EITModeRanges& r = exposureModeRanges;
  const EITUpdateParams& u = currentUpdate;
  InfoPrint("  numTilesX=%d, numTilesY=%d, numTilePixels=%d\n", numTilesX, numTilesY,
            numTilePixels);
  InfoPrint("  Metering mode: %d, aeMode %d\n", meteringMode, aeMode);
  InfoPrint("  floatingWindowEnabled: %d\n", floatingWindowEnabled);
  InfoPrint("  virtFrmWidth=%d,  virtFrmHeight=%d maxVirtFrmHeight=%d\n", virtFrmWidth,
            virtFrmHeight, maxVirtFrmHeight);
  InfoPrint(
      "  outlierClipCnt=%d, brightnessConvSpeed=%d, flickerFreq=%d, stableRangeGoOut=%d, "
      "stableRangeGoIn=%d\n",
      outlierClipCnt, brightnessConvSpeed, flickerFreq, stableRangeGoOut, stableRangeGoIn);
  InfoPrint("  isStable: %s, exposureMode = %d, gainConvSpeed = (l2s %d, s2l %d)\n",
            isStable != 0 ? "YES" : "NO", exposureMode, gainConvSpeedL2S, gainConvSpeedS2L);
  InfoPrint("  contextSwitchMode %d\n", contextSwitchMode);
  // The 64-bit values are cast to long long because %lld expects exactly that type, whatever the
  // platform's 64-bit typedef is.
  InfoPrint("  maxAGC=%d, maxHighAGC=%d, maxEITOfOneFrame=%lld\n", maxAGC, maxHighAGC,
            static_cast<long long>(maxEITOfOneFrame));
  InfoPrint("  maxShutterEIT=%lld, maxFlickerEIT=%lld, maxAGCEIT=%lld, maxFrameEIT=%lld\n",
            static_cast<long long>(r.maxShutterEIT), static_cast<long long>(r.maxFlickerEIT),
            static_cast<long long>(r.maxAGCEIT), static_cast<long long>(r.maxFrameEIT));
  InfoPrint(" minAG = 0x%x, maxGainCapInIntegration= 0x%x minEITwGainCapInMicroSec %d \n", minAG,
            maxGainCapInIntegration, minEITwGainCapInMicroSec);
  InfoPrint("  currentEIT=%lld, curSceneBrightnessEstimate=%d, targetSceneBrightness=%d\n",
            static_cast<long long>(u.eit), curSceneBrightnessEstimate, targetSceneBrightness);
  InfoPrint("  exposure=%d, analogGain=%d, digitalGain=%d, vFrameSize=%d\n", u.exposure,
            u.analogGain, u.digitalGain, u.vFrameSize);
  InfoPrint(
      "  strobeManualOverride=%d, manualITime=%d, manualAnalogGain=%d, manualDigitalGain=%d\n",
      manualFlash.enable, manualFlash.exposureTime, manualFlash.analogGain,
      manualFlash.digitalGain);
  InfoPrint(" inputTargetBrightness = %d\n", inputTargetBrightness);
  // The debug words are printed as two groups of six, so the array must hold at least twelve.
  for (unsigned group = 0; group < 2; ++group) {
    const uint32_t* d = fdAEDebugParam + 6 * group;
    InfoPrint(" fdAEDebugParam %d %d %d %d %d %d\n", d[0], d[1], d[2], d[3], d[4], d[5]);
  }
  InfoPrint("  tileWeights (%d x %d): \n", numTilesX, numTilesY);
  // The heading above reports the grid as configured, while the loops stop at the array's limits.
  const unsigned rows = numTilesY < kAETileRows ? numTilesY : kAETileRows;
  const unsigned columns = numTilesX < kAETileColumns ? numTilesX : kAETileColumns;
  for (unsigned row = 0; row < rows; ++row) {
    // Allows six characters a column, enough for a five-digit weight and its space, plus room for
    // the five-character prefix and the terminator.
    char line[6 * kAETileColumns + 8] = {};
    int used = std::snprintf(line, sizeof line, "   %s ", ":");
    // snprintf returns the length it wanted to write, so used can pass the end of the buffer. This
    // test stops the row before the remaining size below would wrap to a huge value.
    for (unsigned column = 0; column < columns && used >= 0 && used < int{sizeof line}; ++column) {
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%04d ",
                            tileWeights[row][column]);
    }
    InfoPrint("%s \n", line);
  }
  const sExposureGainTable& table = exposureGainTables[0];
  // The count is also held to kAEExpGainEntries, which keeps the index inside the array whatever
  // the table claims.
  for (unsigned i = 0; i < table.count && i < kAEExpGainEntries; ++i) {
    InfoPrint(" OIS_LONG expGain [%d] (exp %d, gain 0x%x)\n", i,
              static_cast<int>(table.entries[i].ticks), table.entries[i].gain);
  }
}

}  // namespace irisk
