// DisplayAll: the frame's set-up, then each element in its order. Text lines are laid out in the
// display region (the exposure filter's window as it falls on the preview scaler's output), the
// horizon and the hybrid-autofocus regions over the whole frame.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/overlay_layout.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

constexpr float kPickerAt = 0.4921875f;
constexpr double kPi = 3.14159265358979323846;

// The statistics sources that a hybrid-autofocus region may name.
constexpr const char* kSourceNames[] = {"15X3F2", "15X3F3", "15X3F0", "15X3F1", "HIIRF0",
                                        "VIIRF0", "RAW_GR", "RAW_R",  "RAW_B",  "RAW_GB",
                                        "SH_L1",  "SH_L2",  "BE-BC"};

int32_t EvenUp(int32_t v) { return v + (v & 1); }
// Converting a double outside int32_t's range with a plain cast is undefined behaviour in C++, so
// drawing coordinates go through here. Callers that want rounding add 0.5 themselves.
int32_t Trunc(double v) { return base::SaturatingCast<int32_t>(v); }

/// The region that text is laid out in: the window mapped onto the output, or the whole frame.
void DisplayRegion(sOverlayLayout& l, const sDebugOverlay_cameraState& snap, uint32_t channel) {
  // The whole frame is the fallback, kept when the camera has no window recorded or the window
  // service does not exist. It is set before the tests, so the region is filled in on either path.
  l.X0 = 0, l.Y0 = 0, l.Wr = l.W, l.Hr = l.H;
  CProcWindowService* windows = CProcWindowService::instance;
  if (snap.window.width == 0 || windows == nullptr) {
    return;
  }
  // Starts zeroed, so a mapping that writes nothing gives origin 0, 0 and sizes that the tests
  // below replace with the frame's. A size of zero must not get through: DrawPicker divides by Wr
  // and Hr.
  sBTRect mapped = {};
  windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_SENSOR,
                           PROC_WINDOW_DOMAIN_SCL0, &snap.window, &mapped,
                           snap.windowFrame != 0 ? snap.windowFrame : 1, false, true, true);
  l.X0 = static_cast<int32_t>(mapped.x);
  l.Y0 = static_cast<int32_t>(mapped.y);
  l.Wr = mapped.width != 0 ? static_cast<int32_t>(mapped.width) : l.W;
  l.Hr = mapped.height != 0 ? static_cast<int32_t>(mapped.height) : l.H;
}

// Draws a cross and, from its centre, a line whose end shows the colour cast of the sample:
// log2(G/R) to the right and log2(G/B) upwards, in arm lengths. With arm 100 and RGB 100, 200, 200
// the line ends 100 pixels to the right and level with the centre; a neutral grey leaves a point
// at the centre.
void DrawChart(const sOverlayLayout& l, int32_t cx, int32_t cy, int32_t arm, sOverlayYUV colour,
               int32_t letterScale) {
  sOverlayFrame planar = l.frame;
  planar.packed = false;
  const sOverlaySample& p = l.picker;
  drawLine(cx - arm, cy, cx + arm, cy, planar, colour, true);
  drawLine(cx, cy - arm, cx, cy + arm, planar, colour, true);
  // A zero divisor or a ratio of zero counts as 0, which means no displacement; log2 of zero would
  // be minus infinity.
  auto logRatio = [](int32_t g, int32_t d) {
    return d != 0 && static_cast<double>(g) / d > 0 ? std::log2(static_cast<double>(g) / d) : 0.0;
  };
  drawLine(cx, cy, cx + Trunc(arm * logRatio(p.g, p.r)), cy - Trunc(arm * logRatio(p.g, p.b)),
           planar, colour, true);
  int32_t pen = cx - l.H / 64;
  drawChar('B', &pen, cy - arm - l.H / 64, planar, colour, true, letterScale);
  pen = cx + arm + l.H / 64;
  drawChar('R', &pen, cy, planar, colour, true, letterScale);
}

}  // namespace

// The array reference fixes the buffer's size at compile time. vsnprintf cuts longer text at 126
// characters and ends it with a zero, so callers may pass the result straight on as a string.
void OverlayFormat(char (&text)[128], const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, 127, format, arguments);
  va_end(arguments);
}

// Draws at the layout's text position and then moves that position down 10 units, which is how
// successive elements end up below one another. The step depends on l.s and not on `scale`, so a
// line in another letter size takes up the same room.
void OverlayLine(sOverlayLayout& l, const char* text, _eColor colour, int32_t scale) {
  const sOverlayYUV yuv = OverlayColour(colour);
  drawString(text, l.x, l.y, l.frame, yuv, true, scale, yuv.y + 128);
  l.y += 10 * l.s;
}

// One layout is passed through all the Draw methods, and its y moves down as they add lines, so
// the order of the calls is the order on the screen. DrawText must run before the second
// DrawPicker, because it takes the sample that both picker passes show.
void COverlayService::DisplayAll(uint64_t channel, vrm::CBuffer* buffer, int32_t width,
                                 int32_t height, uint32_t /*frameNumber*/, uint32_t xOffset,
                                 uint32_t yOffset, uint32_t /*spare*/) {
  if (buffer == nullptr || channel >= kCameras) {
    return;
  }
  const uint32_t ch = static_cast<uint32_t>(channel);
  // Read once, since the controller may change the flags while a frame is being drawn. With a
  // fresh read further down, the second picker pass could run without DrawText having taken a
  // sample.
  const uint32_t flags = overlayFlags;
  const uint64_t now = IspTimeCodeGet();
  // Camera returns null for a channel past 5, which the test above has already turned away, so the
  // result can be dereferenced.
  sDebugOverlay_camera& camera = *Camera(ch);
  // The text reads one consistent copy; maps, tables and status bytes are read live.
  const sDebugOverlay_cameraState snap = camera;

  sOverlayLayout l = {};
  l.W = width;
  l.H = height;
  DisplayRegion(l, snap, ch);
  if (flags == 0) {
    return;
  }
  l.frame.luma = buffer->Data<uint8_t>(0);
  l.frame.chroma = buffer->PlaneCount() > 1 ? buffer->Data<uint8_t>(1) : nullptr;
  l.frame.width = width;
  l.frame.height = height;
  l.frame.stride = buffer->Stride(0);
  // A single plane whose rows hold at least two bytes per pixel is taken as packed: at width 1920,
  // a stride of 3840 or more. The max keeps a negative width from turning into a huge unsigned
  // number.
  l.frame.packed =
      l.frame.chroma == nullptr && l.frame.stride >= 2 * static_cast<uint64_t>(std::max(width, 0));
  l.frame.xOffset = xOffset;
  l.frame.yOffset = yOffset;
  // The unit for text spacing, about one per 200 lines of the region: 1080 lines give 5, so lines
  // are 50 pixels apart. It is held at 1 or more, as a unit of 0 would put every line at the same
  // y.
  l.s = std::max(1, std::min(Trunc(l.Hr / 200.0 + 0.5), l.Hr / 72));
  // Returns with the pixels untouched, which is why the write-back at the end can be skipped here,
  // as it is for flags of 0.
  if (flags & OVERLAY_FLAG_SUSPEND) {
    return;
  }
  l.textScale = OverlayDefaultScale(height);
  l.x = l.X0 + 10 * l.s;
  l.y = l.Y0 + 20 * l.s;
  l.flags = flags;

  DrawText(l, snap, ch, now);
  if (flags & OVERLAY_FLAG_AE) {
    DrawHistory(l, ch);
  }
  DrawGrids(l, snap, ch);
  if (camera.registrations != 0) {
    DrawMapsAndTables(l, camera, now);
  }
  // Reuses the sample from DrawText, so marks drawn over the middle of the picture since then do
  // not change the values shown.
  if (flags & OVERLAY_FLAG_PICKER) {
    DrawPicker(l, true);
  }
  if (flags & OVERLAY_FLAG_AF) {
    char text[128];
    OverlayFormat(text, "AF: D=%.3fm DF=%u PDAFRes=%u canStart=%u oneSh=%u",
                  static_cast<double>(camera.afDistance), camera.afDf, camera.afPdafResult,
                  camera.afCanStart, camera.afOneShot);
    OverlayLine(l, text, 28);
  }
  if (flags & OVERLAY_FLAG_HYBRID_AF) {
    DrawHybridAf(l, snap, ch);
  }
  if (flags & OVERLAY_FLAG_HORIZON) {
    DrawHorizon(l);
  }
  if (flags &
      (OVERLAY_FLAG_TONE_CURVES | OVERLAY_FLAG_LOCAL_TONE_CURVES | OVERLAY_FLAG_LTM_HISTOGRAMS)) {
    DrawToneMapping(l, camera);
  }
  buffer->WriteBack();
}

// Writes the text block from the top down. Apart from its flag, a line mostly needs a sign that
// its producer has delivered something, such as a validTime or icExposure other than 0, so a
// zeroed record prints no empty readings.
void COverlayService::DrawText(sOverlayLayout& l, const sDebugOverlay_cameraState& snap,
                               uint32_t /*channel*/, uint64_t now) {
  char text[128];
  const int32_t s = l.s;
  if ((l.flags & OVERLAY_FLAG_MESSAGE) && messageTime != 0) {
    // A message set by another task after `now` was taken has a later time; the subtraction would
    // wrap, so it is treated as new and shown. With a duration of 2000 ms, an age of 2000 still
    // shows and 2001 clears messageTime. That field is shared by all cameras, so the first frame
    // to find the message expired ends it for the others too.
    if (now > messageTime) {
      const uint32_t ageMs = ClockToMicroSecondConvert(OverlayTicks(now - messageTime)) / 1000;
      if (ageMs > messageDurationMs) {
        messageTime = 0;
      }
    }
    if (messageTime != 0) {
      OverlayLine(l, messageText, 9, s);
    }
  }
  if (l.flags & OVERLAY_FLAG_PICKER) {
    // For a region 1920 wide at 0 the sample starts at pixel 945 and is 30 wide, so it is centred
    // on 960. It is taken before the lines below are drawn; a message line may already be on the
    // frame.
    l.picker = getYUVRGB(l.X0 + Trunc(l.Wr * kPickerAt), l.Y0 + Trunc(l.Hr * kPickerAt), l.Wr / 64,
                         l.Hr / 64, l.frame, true);
  }
  if (l.flags & OVERLAY_FLAG_FPS) {
    const float interval = snap.frameInterval;
    OverlayFormat(text, "FPS: Fr:%.3f s=%.2ffps", static_cast<double>(interval),
                  interval > 0 ? 1.0 / interval : -1.0);
    OverlayLine(l, text, 24);
  }
  if ((l.flags & OVERLAY_FLAG_AE) && snap.ae.validTime != 0) {
    const sDebugOverlay_ae& ae = snap.ae;
    // The two lines belong together, so y is set by hand in place of OverlayLine's step of 10
    // units: the second line starts 8 units down and the next element 16. With s = 5 the pair
    // takes 80 pixels and not 100.
    const int32_t y = l.y;
    OverlayFormat(text, "AE:avg=%u tgt=%u {%.2fx%.1f} SIFR{%.2fx%.1f) %.1f lux", ae.average,
                  ae.target, ae.exposure * 1000.0, static_cast<double>(ae.gain),
                  ae.sifrExposure * 1000.0, static_cast<double>(ae.sifrGain),
                  static_cast<double>(ae.lux));
    OverlayLine(l, text, 5);
    l.y = y + 8 * s;
    OverlayFormat(text, "  FDAE:scen{av=%d tgt=%d} fac{av=%d tgt=%d}x%d LTMx%.2f", ae.sceneAverage,
                  ae.sceneTarget, ae.faceAverage, ae.faceTarget, ae.faceCount,
                  static_cast<double>(ae.ltmGain));
    OverlayLine(l, text, 5);
    l.y = y + 16 * s;
  }
  if ((l.flags & OVERLAY_FLAG_AE) && snap.icExposure != 0) {
    // Compares exposure times gain of the two settings in stops. 0.02 at gain 2 against 0.01 at
    // gain 1 is 0.04 against 0.01, a ratio of 4 and so 2 stops. A product of zero prints 0 stops
    // and avoids its logarithm.
    const double sifr = static_cast<double>(snap.icSifrExposure) * snap.icSifrGain;
    const double stops =
        sifr > 0 ? std::log2(static_cast<double>(snap.icExposure) * snap.icGain) - std::log2(sifr)
                 : 0.0;
    OverlayFormat(text, "   AE/IC: {%.2f x%.1f} SIFR={%.2f x%.1f %.2f stop}  req=%x",
                  snap.icExposure * 1000.0, static_cast<double>(snap.icGain),
                  snap.icSifrExposure * 1000.0, static_cast<double>(snap.icSifrGain), stops,
                  snap.icRequest);
    OverlayLine(l, text, 5);
  }
  if ((l.flags & OVERLAY_FLAG_HR) && snap.hrGainDown != 0) {
    OverlayFormat(text, "HR: HR=%u SIFR=%u GainDown=%.3f}", snap.hrMode, snap.hrSifr,
                  static_cast<double>(snap.hrGainDown));
    OverlayLine(l, text, 44);
  }
  if ((l.flags & OVERLAY_FLAG_WB) && snap.wb.rScale > 0) {
    const sDebugOverlay_wb& wb = snap.wb;
    const int32_t y = l.y;
    // The preCcm values are scaled so that 4096 is 1.0: 6144 prints as 1.50.
    OverlayFormat(text, "WB: %d lux stab=%u preCCM=[%.2f,%.2f,%.2f]", static_cast<int>(wb.lux),
                  wb.stability, wb.preCcm[0] / 4096.0, wb.preCcm[1] / 4096.0,
                  wb.preCcm[2] / 4096.0);
    OverlayLine(l, text, 9);
    l.y = y + 8 * s;
    OverlayFormat(text, "   cct=%d K RBsc=%.3f,%.3f daySc=%.4f lightTblS=%.4f",
                  static_cast<int>(wb.cct), static_cast<double>(wb.rScale),
                  static_cast<double>(wb.bScale), static_cast<double>(wb.daylightScale),
                  static_cast<double>(wb.lightTableScale));
    OverlayLine(l, text, 9);
    l.y = y + 18 * s;
  }
  if (l.flags & OVERLAY_FLAG_PICKER) {
    DrawPicker(l, false);
  }
}

// Runs twice per frame on the sample in l.picker. The first pass prints the ratios scaled by 4096
// and puts the chart in the display region; the second prints them as decimals and centres a chart
// on the whole frame. With G and R of 200 and 100 the passes show 8192 and 2.000.
void COverlayService::DrawPicker(sOverlayLayout& l, bool second) {
  const sOverlaySample& p = l.picker;
  char text[128];
  if (second) {
    OverlayFormat(text, "Picker: Y=%3d RGB={%3d, %3d, %3d} G/R=%.3f G/B=%.3f", p.y, p.r, p.g, p.b,
                  p.r != 0 ? static_cast<double>(p.g) / p.r : 0.0,
                  p.b != 0 ? static_cast<double>(p.g) / p.b : 0.0);
  } else {
    OverlayFormat(text, "Picker: Y=%3d RGB={%3d, %3d, %3d} G/R=%d G/B=%d", p.y, p.r, p.g, p.b,
                  p.r != 0 ? p.g * 4096 / p.r : 0, p.b != 0 ? p.g * 4096 / p.b : 0);
  }
  const sOverlayYUV ink = {static_cast<uint8_t>(p.y), static_cast<uint8_t>(p.u),
                           static_cast<uint8_t>(p.v)};
  drawString(text, l.x, l.y, l.frame, ink, true, second ? 0 : l.s, (p.y + 128) % 256);
  l.y += 10 * l.s;
  // Moves the luma half its range away from the sample's, wrapping at 256: 200 becomes 72 and 50
  // becomes 178. The outline and chart therefore stand out from the spot they describe.
  const sOverlayYUV contrast = {static_cast<uint8_t>((p.y + 128) % 256), ink.u, ink.v};
  // One pixel outside the sampled square on each side, so the outline does not cover it: with Wr
  // of 1920 it runs from 944 to 976 round a sample from 945 to 975. The second pass goes a further
  // pixel out and leaves the first outline visible.
  _sWindowtem window = {kPickerAt - 1.0f / l.Wr, kPickerAt - 1.0f / l.Hr, 2.0f / l.Wr + 1 / 64.0f,
                        2.0f / l.Hr + 1 / 64.0f};
  if (second) {
    window = {window.x - 1.0f / l.W, window.y - 1.0f / l.H, window.width + 2.0f / l.W,
              window.height + 2.0f / l.H};
  }
  drawWholeRect(window, l.frame, contrast, true);
  if (p.g == 0) {
    return;
  }
  if (second) {
    DrawChart(l, l.W / 2, l.H / 2, l.H / 8, contrast, 0);
  } else {
    DrawChart(l, l.X0 + l.Wr / 2, l.Y0 + l.Hr / 2, l.Hr / 8, contrast, l.s);
  }
}

// Plots the exposure history with the newest entry at the right and older ones to its left.
// Exposure with gain stacked on it rises from e, the SIFR pair hangs down from f, and small ticks
// measured from the bottom line g mark target and average.
void COverlayService::DrawHistory(sOverlayLayout& l, uint32_t channel) {
  const int32_t index = aeHistoryIndex[channel];
  const sDebugOverlay_aeHistoryEntry* ring = aeHistory[channel];
  if (index < 0 || ring == nullptr) {
    return;
  }
  const int32_t u = std::min(2, l.H / 152);
  // Bars have an even width. At 1920 by 1080, b is 8 and xr is the smaller of 960 + 960 and 1280,
  // so 120 entries start between x = 328 and x = 1280.
  const int32_t b = std::max(2, l.W / 200) & ~1;
  const int32_t xr = std::min(EvenUp(l.W / 2) + 120 * b, 2 * l.W / 3);
  const int32_t n = std::min<int32_t>(index, kHistoryEntries);
  const int32_t y0 = EvenUp(l.y);
  const int32_t e = y0 + 19 * u;
  const int32_t f = y0 + 21 * u;
  const int32_t g = l.y + 38 * u + (l.y % 2);
  auto fill = [&](int32_t x, int32_t top, int32_t h, _eColor colour) {
    fillRect(x, top, b, h, l.frame, OverlayColour(colour), true);
  };
  for (int32_t j = 0; j < n; ++j) {
    // j stays below n, which is at most index, so the subtraction cannot go negative. With index
    // 125, j = 6 reads entry 119, the end of the ring.
    const sDebugOverlay_aeHistoryEntry& entry = ring[(index - j) % kHistoryEntries];
    const int32_t x = xr - j * b;
    if (entry.gainLog2 >= 0) {
      // Adding 12 puts the zero of the bar at 1/4096, and anything shorter is held at no height;
      // 1/64 has log2 -6 and gives 6 units. The gain part adds 1 so that a gain of 1, whose log2
      // is 0, still shows as one unit.
      const double h1 = u * std::max(0.0f, entry.exposureLog2 + 12);
      const int32_t t1 = Trunc(e - h1 - 0.5);
      fill(x, t1, e - t1, 40);
      const int32_t t2 = Trunc(e - (h1 + u * std::max(0.0f, entry.gainLog2 + 1)) - 0.5);
      fill(x, t2, t1 - t2, 8);
    }
    if (entry.sifrGainLog2 >= 0) {
      const double h1 = u * std::max(0.0f, entry.sifrExposureLog2 + 12);
      const int32_t b1 = Trunc(f + h1 + 0.5);
      fill(x, f, b1 - f, 38);
      const int32_t b2 = Trunc(f + (h1 + u * std::max(0.0f, entry.sifrGainLog2 + 1)) + 0.5);
      fill(x, b1, b2 - b1, 6);
    }
    // A level of 400 fills the plot's 38 units. With u = 2 that is 76 pixels, so level 100 sits 19
    // above the bottom and higher levels stop at the top. The average is drawn last and covers the
    // target where they agree.
    const double perLevel = 38.0 * u / 400;
    fill(x, g - std::min(38 * u, Trunc(perLevel * entry.target)), u, 34);
    fill(x, g - std::min(38 * u, Trunc(perLevel * entry.average)), u, 44);
  }
  l.y += 8 * l.s + 38 * u;
}

void COverlayService::DrawHybridAf(sOverlayLayout& l, const sDebugOverlay_cameraState& snap,
                                   uint32_t channel) {
  // The regions are fractions of the whole frame, so they are drawn through a copy of the frame
  // without offsets and with packed off. l.frame itself must stay as it is for the horizon that
  // follows.
  sOverlayFrame plain = l.frame;
  plain.packed = false;
  plain.xOffset = plain.yOffset = 0;
  // Copied whole, so that the counts, set selection and regions used by the loops below do not
  // change under them while the producer writes its record.
  const sDebugOverlay_hybridAF af = Camera(channel)->hybridAf;
  if (af.channel == channel) {
    const uint32_t primary = af.tfActive ? 16 : 15;
    for (uint32_t i = 0; af.drawPrimary && i < primary; ++i) {
      const sFloatRect& r = af.primaryRoi[i];
      drawWholeRect({r.x, r.y, r.width, r.height}, plain, _eColor{8}, true);
    }
    for (uint32_t i = 0; af.drawSecondary && af.roiSetSelect == 1 && i < kHybridAfRegions; ++i) {
      const sFloatRect& r = af.secondaryRoi[i];
      drawWholeRect({r.x, r.y, r.width, r.height}, plain, _eColor{3}, true);
    }
    const bool secondary = af.roiSetSelect == 1;
    const sFloatRect* set = secondary ? af.secondaryRoi : af.primaryRoi;
    const uint32_t regions = (af.tfActive || secondary) ? 16 : 15;
    for (uint32_t i = 0; af.drawDetails && i < regions; ++i) {
      const sFloatRect& r = set[i];
      const int32_t windows = std::min<int32_t>(af.subWindowCount, kHybridAfRegions);
      // The colour comes from the producer and is looked up in the overlay's colours, so a number
      // outside 0 to 45 becomes 0.
      const _eColor colour =
          af.roiColour[i] >= 0 && af.roiColour[i] < 46 ? static_cast<_eColor>(af.roiColour[i]) : 0;
      for (int32_t k = 0; k < windows; ++k) {
        // U runs to the right and V upwards, hence 1 - V for a y that grows downwards. A region at
        // x = 0.4 with width 0.2 and U = 0.5 gives a centre of 0.5 and a box 0.025 wide, an eighth
        // of the region.
        const float cx = r.x + r.width * af.subWindowU[k];
        const float cy = r.y + r.height * (1 - af.subWindowV[k]);
        drawWholeRect({cx - r.width / 16, cy - r.height / 16, r.width / 8, r.height / 8}, plain,
                      colour, true);
      }
      if (!af.drawLabels) {
        continue;
      }
      const double step = regions == 16 ? 10.0 * l.s / 1.25 : 10.0 * l.s;
      const bool chroma = (regions == 16 ? l.s / 5 : l.s / 4) != 0;
      const int32_t penX = Trunc(l.W * (r.x + 17 * r.width / 24));
      const double baseline = static_cast<double>(l.H) * r.y;
      char text[128];
      OverlayFormat(text, "P%3d", static_cast<int>(af.roiP[i]));
      drawStringWithShadow(text, penX, Trunc(baseline), plain, 45, chroma, 0);
      OverlayFormat(text, "C%3d", Trunc(af.roiC[i]));
      drawStringWithShadow(text, penX, Trunc(baseline + step), plain, 45, chroma, 0);
      const int8_t source = af.roiSource[i];
      drawStringWithShadow(source >= 0 && source < 13 ? kSourceNames[source] : kSourceNames[2],
                           penX, Trunc(baseline + 2 * step), plain, 45, chroma, 0);
    }
  }
  if (!snap.hybridAf.drawLabels) {
    return;
  }
  // OverlayLine draws through l.frame, so the plain copy is swapped in for the status lines and
  // the saved one put back after the loop. The loop covers every camera, not just the one being
  // drawn, and Camera makes any record it has not yet got.
  const sOverlayFrame saved = l.frame;
  l.frame = plain;
  for (uint32_t camera = 0; camera < kCameras; ++camera) {
    const sDebugOverlay_hybridAF& other = Camera(camera)->hybridAf;
    if ((other.valid & 1) == 0) {
      continue;
    }
    const char* mode = other.dfActive ? "DF" : other.fdActive ? "FD" : other.tfActive ? "TF" : "";
    char text[128];
    OverlayFormat(text, "CH[%zu]M[%1d,%1d]LP[%3d]R[%s]P[%1d]", static_cast<size_t>(camera),
                  other.modeA, other.modeB, other.lensPosition, mode, other.pActive & 1);
    OverlayLine(l, text, 28, l.textScale);
  }
  l.frame = saved;
}

void COverlayService::DrawHorizon(sOverlayLayout& l) {
  float angle = 0, gz = 1;
  getHorizon(&angle, &gz);
  // With gravity almost along z little is left in x and y to give an angle, so no line is drawn.
  // The starting gz of 1 ends here too when getHorizon leaves the values alone, and the negated
  // test also turns away a NaN.
  if (!(std::fabs(gz) < 0.95f && angle >= -10)) {
    return;
  }
  _eColor colour = 17;
  int32_t thickness = 0;
  // Looks for a quarter turn close to the angle, from -2 pi to 2 pi. Within about 0.1 degree the
  // bars are 8 thick, within about 0.4 degree they are 4: an angle of 1.575 is 0.0042 from pi / 2
  // and gets the thinner ones.
  for (int k = -4; k <= 4; ++k) {
    const double multiple = k * kPi / 2;
    const double off = std::fabs(angle - multiple);
    if (off < 0.001745) {
      angle = static_cast<float>(multiple), colour = 36, thickness = 8;
      break;
    }
    if (off < 0.00698) {
      colour = 34, thickness = 4;
      break;
    }
  }
  const sOverlayYUV yuv = OverlayColour(colour);
  if (thickness != 0) {
    fillRect(0, l.H / 3, l.W, thickness, l.frame, yuv, true);
    fillRect(0, 2 * l.H / 3, l.W, thickness, l.frame, yuv, true);
    return;
  }
  // Half the diagonal, about 1101 pixels at 1920 by 1080 against 960 from the middle to a side, so
  // a moderately tilted line still spans the frame. Screen y grows downwards, so a positive angle
  // lowers the left end and raises the right.
  const double half =
      0.5 * std::sqrt(static_cast<double>(l.W) * l.W + static_cast<double>(l.H) * l.H);
  const double dx = half * std::cos(angle), dy = half * std::sin(angle);
  for (int32_t yc : {l.H / 3, 2 * l.H / 3}) {
    drawLine(Trunc(l.W / 2 - dx), Trunc(yc + dy), Trunc(l.W / 2 + dx), Trunc(yc - dy), l.frame, yuv,
             true);
  }
}

void COverlayService::DrawGrids(sOverlayLayout& l, const sDebugOverlay_cameraState& snap,
                                uint32_t channel) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr || !(l.flags & (OVERLAY_FLAG_LTC_GRID | OVERLAY_FLAG_SCCM_GRID))) {
    return;
  }
  auto mapGrid = [&](const sDebugOverlay_grid& grid, uint32_t frame) {
    // The grid's origin is a negated fraction of its width and height in 65535ths: x = -32768 with
    // width 200 gives 100. An origin below zero is carried in the unsigned field as its wrapped
    // value.
    const sBTRect in = {static_cast<uint32_t>(Trunc(-grid.x / 65535.0 * grid.width)),
                        static_cast<uint32_t>(Trunc(grid.height * (-grid.y / 65535.0))), grid.width,
                        grid.height};
    sBTRect out = {};
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                             PROC_WINDOW_DOMAIN_SCL0, &in, &out, frame, false, true, true);
    return out;
  };
  char text[128];
  if (l.flags & OVERLAY_FLAG_LTC_GRID) {
    // The mapped rectangle is one cell, and the markers are placed by stepping its width over 8
    // columns and its height over 6 rows.
    const sBTRect g = mapGrid(snap.ltcGrid, snap.gridFrame);
    const auto gx = static_cast<int32_t>(g.x), gy = static_cast<int32_t>(g.y);
    const auto gw = static_cast<int32_t>(g.width), gh = static_cast<int32_t>(g.height);
    OverlayFormat(text, "LTC grid: ch=%zu, cnt=%u", static_cast<size_t>(channel), snap.gridFrame);
    const sOverlayYUV c5 = OverlayColour(5);
    drawString(text, gx + gw / 2, gy + gh / 2, l.frame, c5, true, l.textScale, c5.y + 128);
    const sOverlayYUV cross = OverlayColour(34);
    for (int32_t r = 0; r < 6; ++r) {
      for (int32_t c = 0; c < 8; ++c) {
        // The first marker is wider and shifted, to tell the grid's origin.
        const bool origin = r == 0 && c == 0;
        const int32_t reach = origin ? 5 : 2;
        const int32_t cx = gx + c * gw - (origin ? 3 : 0);
        const int32_t cy = gy + r * gh - (origin ? 3 : 0);
        for (int32_t o = -reach; o <= reach; ++o) {
          drawLine(cx - 10, cy + o, cx + 10, cy + o, l.frame, cross, true);
          drawLine(cx + o, cy - 10, cx + o, cy + 10, l.frame, cross, true);
        }
      }
    }
    l.y += 10 * l.s;
    const sDebugOverlay_grid box = {static_cast<int32_t>(snap.ltcBoxGrid.x),
                                    static_cast<int32_t>(snap.ltcBoxGrid.y), snap.ltcBoxGrid.width,
                                    snap.ltcBoxGrid.height};
    sBTRect b = {};
    const sBTRect in = {static_cast<uint32_t>(box.x), static_cast<uint32_t>(box.y), box.width,
                        box.height};
    windows->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS,
                             PROC_WINDOW_DOMAIN_SCL0, &in, &b, snap.ltcBoxGridFrame, false, true,
                             true);
    const sOverlayYUV square = OverlayColour(18);
    for (int32_t r = 0; r < 6; ++r) {
      for (int32_t c = 0; c < 8; ++c) {
        // Summed as unsigned and converted afterwards, which brings a wrapped negative origin
        // back: -10 held as 4294967286 plus a width of 50 wraps to 40, the right place for column
        // 1.
        const int32_t cx = static_cast<int32_t>(b.x + c * b.width);
        const int32_t cy = static_cast<int32_t>(b.y + r * b.height);
        drawLine(cx - 10, cy - 10, cx + 10, cy - 10, l.frame, square, true);
        drawLine(cx - 10, cy + 10, cx + 10, cy + 10, l.frame, square, true);
        drawLine(cx - 10, cy - 10, cx - 10, cy + 10, l.frame, square, true);
        drawLine(cx + 10, cy - 10, cx + 10, cy + 10, l.frame, square, true);
      }
    }
  }
  if (l.flags & OVERLAY_FLAG_SCCM_GRID) {
    const sBTRect g = mapGrid(snap.sccmGrid, snap.gridFrame);
    OverlayFormat(text, "sCCM Grid ch=%zu, cnt=%i", static_cast<size_t>(channel),
                  static_cast<int>(snap.gridFrame));
    const sOverlayYUV c5 = OverlayColour(5);
    drawString(text, static_cast<int32_t>(g.x + g.width), static_cast<int32_t>(g.y + g.height),
               l.frame, c5, true, l.textScale, c5.y + 128);
    l.y += 10 * l.s;
  }
}

}  // namespace irisk
