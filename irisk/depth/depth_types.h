// The numbers that the depth filter, its use-case paths and the engine driver share: use cases,
// outputs and pools of the filter, engine configurations, and the engine's DMA channels.
#pragma once

#include <cstdint>

#include "irisk/records/flow_numbers.h"

namespace irisk {

enum eCPDEUseCase : uint32_t {
  CPDE_USECASE_DRUSA = 0,         // structured-light depth from the projector camera
  CPDE_USECASE_SDOF = 1,          // rear portrait depth
  CPDE_USECASE_FRONT_STEREO = 2,  // front stereo depth
  CPDE_USECASE_SPLIT_PD = 3,      // split phase-detection disparity
  CPDE_USECASE_UNKNOWN = 4,       // none; per-use-case tables hold the four above
};
inline constexpr unsigned kPDEUseCases = 4;

/// A frame's projector pattern, as its metadata carries it: 0 to 4, 0x1000 for a frame lit
/// without the structured pattern.
using eCIspProjectorSubMode = uint32_t;
/// The probing-pattern check that a frame's metadata asks for: 1 and 2 run it.
using eCIspProjectorProbeMode = uint32_t;

/// The filter's limits: six channels, six inputs, seven outputs and twelve pools a channel.
inline constexpr unsigned kPDEChannels = 6;
inline constexpr unsigned kPDEInputsPerChannel = 6;
inline constexpr unsigned kPDEOutputsPerChannel = 7;
inline constexpr unsigned kPDEPoolsPerChannel = 12;
/// A frame message carries at most this many buffers into the filter's records.
inline constexpr unsigned kPDEMaxFrameBuffers = 10;

/// The inputs of a channel.
enum ePDEInput : uint32_t {
  kPDEInputDrusa = 0,
  kPDEInputDepth = 1,  // rear portrait on channels 0, 1 and 4; front stereo on 2 and 3
  kPDEInputUnused = 2,
  kPDEInputDrusaAlt = 3,
  kPDEInputSplitPd = 4,
  kPDEInputGmsLoop = 5,  // the calibration task's result
};

// The outputs (`CPDEPROC_OUTPUT_FRAME` ...) and pools (`CPDEPROC_POOL_QELT` ...) of a channel are
// the image flow's wiring numbers, in irisk/flow/flow_numbers.h.

/// The engine configurations that the driver prepares; each loads a depth configuration preset.
enum eCPDERegsType : uint32_t {
  kRegsProjectorScaled = 0,         // preset 1, or 17 for the projector-side variants
  kRegsProjectorSwappedScaled = 1,  // preset 10
  kRegsProjectorNarrow = 2,         // preset 2
  kRegsPortraitScaled = 3,          // preset 8
  kRegsProjector = 4,               // preset 0, or 16 for the projector-side variants
  kRegsProjectorSwapped = 5,        // preset 9
  kRegsPortrait = 6,                // preset 7
  kRegsCurrent7 = 7,                // 7 to 11 build from the configuration as it stands
  kRegsCurrent8 = 8,
  kRegsCurrent9 = 9,
  kRegsCurrent10 = 10,
  kRegsCurrent11 = 11,
  kRegsRearPortrait = 12,           // preset 14, or 15 for a wide output
  kRegsCrop = 13,                   // preset 11, cached
  kRegsCropFit = 14,                // preset 12
  kRegsCropFitUnpredicted = 15,     // preset 13
  kRegsSplitPd = 16,                // preset 20, built but not copied
  kRegsRearPortraitCtmFirst = 17,   // preset 27
  kRegsRearPortraitCtmSecond = 18,  // preset 28
  kRegsStereoFirstPass = 19,        // preset 21, cached
  kRegsStereo = 20,                 // preset 22
  kRegsStereoThirdPass = 21,        // preset 23, cached
  kRegsStereoFirstPassAlt = 22,     // preset 24, cached
  kRegsStereoSip = 23,              // preset 25
  kRegsStereoThirdPassCtm = 24,     // preset 26, cached
  kRegsWideSuperwide = 25,          // preset 29
  kRegsWideSuperwideSip = 26,       // preset 30
  kRegsWideSuperwideCtm = 27,       // preset 31
  kRegsNone = 28,                   // the next frame must reprogram the engine
};

/// Read-DMA channels, and the two triggers that start several at once.
enum ePDERMACh : uint32_t {
  kRma0 = 0,
  kRma1 = 1,
  kRma2 = 2,
  kRma3 = 3,
  kRma4 = 4,
  kRmaGdr = 7,     // the GDR channels' go
  kRma0And1 = 12,  // channels 0 and 1
  kRma2To4 = 13,   // channels 2, 3 and 4
};

/// Write-DMA channels 0 to 14.
enum ePDEWMACh : uint32_t {
  kWma0 = 0,
  kWma1,
  kWma2,
  kWma3,
  kWma4,
  kWma5,
  kWma6,
  kWma7,
  kWma8,
  kWma9,
  kWma10,
  kWma11,
  kWma12,
  kWma13,
  kWma14,
};
inline constexpr unsigned kWmaChannels = 15;

/// The GDR unit's read channels 0 to 13 and write channels 0 to 7.
enum eGDRRMACh : uint32_t { kGdrRmaFirst = 0, kGdrRmaLast = 13 };
enum eGDRWMACh : uint32_t { kGdrWmaFirst = 0, kGdrWmaLast = 7 };

}  // namespace irisk
