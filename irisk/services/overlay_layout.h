// The layout of one frame's overlay, shared by the files that draw its elements.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "irisk/services/overlay_draw.h"

namespace irisk {

struct sOverlayLayout {
  sOverlayFrame frame;  // with the caller's offsets and the packed flag
  int32_t W, H;         // the frame
  int32_t X0, Y0;       // the display region, where text and plots are laid out
  int32_t Wr, Hr;
  int32_t s;          // the layout unit: lines are 10 s apart
  int32_t textScale;  // the glyph scale of ordinary lines
  int32_t x, y;       // the text column and the next baseline
  uint32_t flags;
  sOverlaySample picker;  // the colour at the image centre, when the picker is on
};

/// A span of the ISP timer as the clock conversions take it, saturated.
inline uint32_t OverlayTicks(uint64_t ticks) {
  return ticks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ticks);
}

/// Formats a line into 127 characters at most.
void OverlayFormat(char (&text)[128], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// A text line at the layout's pen over a box of contrasting luma; the pen moves down 10 s.
void OverlayLine(sOverlayLayout& l, const char* text, _eColor colour, int32_t scale = 0);

/// Overlay colour numbers of the tables' values, with U, V.
sOverlayYUV OverlayLinearGrey(uint32_t index);
sOverlayYUV OverlayGammaGrey(uint32_t index);
sOverlayYUV OverlayJet(uint32_t index);

}  // namespace irisk
