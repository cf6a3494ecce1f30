// The arithmetic of the generation-12 back-end set-ups that does not touch a driver: the warp size
// class, DMA pixel formats, scaler steps, pyramid levels, the radial noise gain, the lens's image
// distance, the distortion configuration from a camera's static distortion or a sensor's
// calibration, and the vision pipe's pre-scale steps. Each is a plain function of its arguments.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"

namespace irisk {

struct sDistStatic;
struct sDistortionCalData;
struct sGdcCfg;

namespace wexa {

inline constexpr unsigned kRadialGainEntries = 257;

/// The warp size class of a back-end source `width` pixels wide: 0 from 2305 (a wide frame),
/// 1 from 1537, 2 from 1153, else 3.
uint32_t WarpSizeClass(uint32_t width);

/// The DMA pixel format of a back-end output format: in YUV-replay mode by the replay table
/// (-1 for a format beyond it), else 20 for the formats 4 to 6 and 18 for the others.
int32_t OutputDmaFormat(uint32_t format, bool replay);

/// True for the output formats 4 to 6.
inline bool FormatIsTiled(uint32_t format) { return format >= 4 && format <= 6; }

/// A scaler step in 16.16 from `span` input pixels to `out` output pixels, rounded to nearest
/// and held at 4:1 (0x40000). An output size of 0 gives 0.
uint32_t ScalerStep(uint32_t span, uint32_t out);

/// The auxiliary pyramid's level count for a video-HDR input of `width` x `height`.
uint32_t VhdrPyramidLevels(uint32_t width, uint32_t height);

/// Resamples the radial gain `profile` (over the normalised radius of a `width` x `height` raw
/// image) into the hardware's table, whose entry k stands for radius k x 2^shift pixels. Entries
/// beyond the corner continue the last segment, held to 0..0xFFFF. False, with `table`
/// untouched, for an image without a radius.
bool RadialGainTable(const uint16_t* profile, uint32_t shift, uint32_t width, uint32_t height,
                     uint16_t* table);

/// The thin lens's image distance f x 1000 / (1000 - f), millimetres; 0 at the pole.
double ImageDistance(double focalLength);

/// Fills `cfg` from a camera's static distortion, with strength 0.5 for an ultra-wide correction
/// and 1.0 otherwise.
void GdcCfgFromStatic(const sDistStatic& source, bool ultraWide, sGdcCfg* cfg);

/// Fills `cfg` from a sensor's calibration; the configuration's lens constant stays and the
/// calibration's is returned.
float GdcCfgFromCalibration(const sDistortionCalData& source, sGdcCfg* cfg);

/// The vision pipe's pre-scale step for a ratio `r` of crop to target: 4 for 64..128, 3 for
/// 32..64, 2 for 16..32, 1 for 8..16, else 0 (1 when `minimumStep`).
uint32_t VisionPreScaleStep(float r, bool minimumStep);

/// The pre-processing shifts of the vision pipe for a PDE input of `width` x `height` and a
/// target of `targetWidth` x `targetHeight`.
void PdePreShifts(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                  uint32_t* n, uint32_t* m);

/// The rectangle shrunk about its centre to width / 1.1 and height / 1.1, rounded to nearest.
sBTRect ShrinkBy11(const sBTRect& r);

}  // namespace wexa
}  // namespace irisk
