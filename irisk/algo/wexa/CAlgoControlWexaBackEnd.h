// The steps that the generation-12 back-end set-ups share: the channel's records of a frame, its
// DMA switches, the M3 warp buffers of the `WarperM3Buf` pool and the pyramid level table. A
// friend of the control, so that the set-ups' files reach its pools and frame without widening
// its interface.
#pragma once

#include <cstdint>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/records/gdc_config.h"
#include "irisk/services/proc_window_records.h"

namespace vrm {
class CBuffer;
class CBufferPool;
}  // namespace vrm

namespace irisk {

class CISPVisionResDrv;

/// The channel's DMA switches that the back-end set-ups write (of the 42 of the engine request).
namespace wexa_dma {
inline constexpr unsigned kVisionPipe0 = 12;
inline constexpr unsigned kVisionPipe1 = 13;
inline constexpr unsigned kFirstPass = 15;
inline constexpr unsigned kPdeFromBes = 17;
inline constexpr unsigned kM3Ready = 18;
inline constexpr unsigned kFourthStream = 20;
inline constexpr unsigned kAuxRaw = 21;
inline constexpr unsigned kPyramidLevel0 = 29;   // to 34, the enables of levels 0 to 5
inline constexpr unsigned kPyramidSecond0 = 35;  // to 40, their second bytes
inline constexpr unsigned kHdrOutput = 41;
}  // namespace wexa_dma

/// The back end's destination codes, by their number 1 to 5.
enum eWexaDestCode : unsigned {
  kDestCode1 = 1,
  kDestCode2 = 2,
  kDestScaler1Input = 3,
  kDestBesMain = 4,
  kDestPyramidSource = 5,
};

class CAlgoControlWexaBackEnd {
 public:
  /// The channel's records; null beyond the filter's channels.
  struct sChannel {
    sAlgoControlChDescr* d;
    sAlgoControlWexaCh* ch;
  };
  static sChannel Channel(CAlgoControlWexa& control, uint64_t channel);

  static void DestCodeSet(sAlgoControlWexaCh& ch, eWexaDestCode code, uint32_t value) {
    ch.backEnd.destCode[code - 1] = value;
  }
  static uint32_t DestCodeGet(const sAlgoControlWexaCh& ch, eWexaDestCode code) {
    return ch.backEnd.destCode[code - 1];
  }

  /// The frame's tile GDC: the base's choice for the frame's kind, unless the frame's processing
  /// cut it for this pass or step.
  static bool FrameGdc(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& ch) {
    return d.gdc != 0 && ch.tileGdcFrame != 0;
  }

  /// The channel's mesh buffer and M3 buffers (`index` 0 the first strip's, 1 the second's).
  static vrm::CBuffer*& MeshBuffer(sAlgoControlChDescr& d) {
    return d.generationHeld[kWexaHeldMesh];
  }
  static vrm::CBuffer*& M3Buffer(sAlgoControlChDescr& d, unsigned index) {
    return d.generationHeld[kWexaHeldM3 + index];
  }
  /// Gives back M3 buffer `index` and its size.
  static void M3BufferRelease(sAlgoControlChDescr& d, sAlgoControlWexaCh& ch, unsigned index);
  /// Gives back M3 buffer `index` and takes a fresh one from `WarperM3Buf`; null when the pool
  /// is empty.
  static vrm::CBuffer* M3BufferRenew(CAlgoControlWexa& control, sAlgoControlChDescr& d,
                                     sAlgoControlWexaCh& ch, unsigned index);
  /// What the mesh and M3 step takes of the frame's back-end set-up.
  struct sWarpFrame {
    bool gdc;         // the frame's tile GDC
    bool replayKind;  // the frame kind is 5 or 6
    uint8_t kind;     // the extra info's flow kind
    uint32_t sizeClass;
  };
  /// The mesh GDC, or the M3 warp and CPU-built GDC tables with their buffers.
  static void MeshAndM3(CAlgoControlWexa& control, uint64_t channel, const sWarpFrame& frame);

  /// What the back-end set-up leaves for the report of the frame's outputs.
  struct sOutputReport {
    uint8_t kind;              // the extra info's flow kind
    bool replayKind;           // the frame kind is 5 or 6
    sBTRect mainCrop;          // the crop that the main output was programmed with
    uint32_t frontScalerZoom;  // the smaller of the front scaler's two ratios, 1/1024
  };
  /// A replayed frame's outputs, from the report of its first pass in the frame's host metadata:
  /// true when the geometry section held the back end's report.
  static bool ReplayOutputs(CAlgoControlWexa& control, sAlgoControlChDescr& d);
  /// The report of the frame's outputs: the frame description's crops, zoom factors and output
  /// sizes, and the geometry section's main output, valid rectangle and output windows.
  static void OutputReport(CAlgoControlWexa& control, uint64_t channel, const sOutputReport& r);

  /// A rectangle of the channel's frame mapped from one of its grids to another, by the geometry
  /// of frame `m`; empty without the processing-window service.
  static sBTRect Mapped(uint64_t channel, eProcWindowDomain from, eProcWindowDomain to,
                        const sBTRect& r, const sMetaData* m, bool still);

  /// The driver's geometry record of the frame, from what the per-frame analysis recorded.
  static sGdcMetaInfo DriverMetaOf(const sAlgoControlChDescr& d);
  /// The channel's pool of mesh buffers, which the image flow binds; null when none is bound.
  static vrm::CBufferPool* MeshPool(CAlgoControlWexa& control, uint64_t channel);

  /// The vision pipe's first resizer, "ProcPipe0Res", a child of the vision statistics driver;
  /// null without one.
  static CISPVisionResDrv* Pipe0Resizer(const sAlgoControlWexaCh& ch);

  /// The buffer's capacity in 32-bit words.
  static uint32_t Words(const vrm::CBuffer* buffer);

  /// The pyramid level table: level 0 as `level0` with second byte 0, level k (1 to 5) on while
  /// `on` and k <= `levels`, its second byte `second` when on (level 1's only with
  /// `secondOnLevel1`).
  static void PyramidLevels(sAlgoControlWexaCh& ch, bool level0, bool on, uint32_t levels,
                            uint8_t second, bool secondOnLevel1);
};

}  // namespace irisk
