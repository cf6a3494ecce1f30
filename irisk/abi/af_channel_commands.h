// The payloads and replies of the generation's own focus channel commands that travel whole to the
// focus filter: the message as the host lays it out, header included.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// CISP_CMD_ORVAK_CH_AF_CONTINUOUS_FOCUS_ENABLE.
struct PACKED sCIspCmdOrvakChAFContinuousFocusEnable {
  sCIspCmdChHeader header;
  uint8_t enable;
  uint8_t kind;  // 1 or 2; any other value is the automatic kind
};
ASSERT_OFFSET(sCIspCmdOrvakChAFContinuousFocusEnable, kind, 13);
ASSERT_SIZE(sCIspCmdOrvakChAFContinuousFocusEnable, 14);

/// CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_CONFIG_SET: the five matrix-mode parameters in the order the
/// focus engine takes them.
struct PACKED sCIspCmdOrvakChAFMatrixModeConfigSet {
  sCIspCmdChHeader header;
  uint16_t values[5];
};
ASSERT_SIZE(sCIspCmdOrvakChAFMatrixModeConfigSet, 22);

/// CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_CONFIG_GET: the same parameters, read back.
using sCIspCmdOrvakChAFMatrixModeConfigGet = sCIspCmdOrvakChAFMatrixModeConfigSet;

/// CISP_CMD_ORVAK_CH_AF_MATRIX_MODE_DEBUG_GET: the candidates of the last matrix-mode search, the
/// lens positions it tried with their scores, and its three results.
struct PACKED sCIspCmdOrvakChAFMatrixModeDebugGet {
  sCIspCmdChHeader header;
  uint32_t candidatePosition[16];
  uint8_t candidateWeight[16];
  uint8_t candidateWindow[16];
  uint16_t lensPosition[20];
  uint64_t scores[320];
  uint16_t results[3];  // the result position, windows and positions
};
ASSERT_OFFSET(sCIspCmdOrvakChAFMatrixModeDebugGet, candidateWeight, 76);
ASSERT_OFFSET(sCIspCmdOrvakChAFMatrixModeDebugGet, candidateWindow, 92);
ASSERT_OFFSET(sCIspCmdOrvakChAFMatrixModeDebugGet, lensPosition, 108);
ASSERT_OFFSET(sCIspCmdOrvakChAFMatrixModeDebugGet, scores, 148);
ASSERT_OFFSET(sCIspCmdOrvakChAFMatrixModeDebugGet, results, 2708);
ASSERT_SIZE(sCIspCmdOrvakChAFMatrixModeDebugGet, 2714);

}  // namespace irisk
