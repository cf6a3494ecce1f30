// The activity engine's signal analysis: the windowed magnitude spectrum of a window of
// accelerometer samples, the half-band low-pass that halves a channel's rate, the spectral peak
// search, and the three consumers of each window's spectra: the peak finder that the pedometer
// reads, the low-band energy that the session machine reads and the feature vector that the class
// model classifies.
//
// A spectrum has 128 bins; bin k lies at k x rate / 256 Hz and bin 0 is always 0. Amplitudes are in
// the spectrum's own units: the transform's output magnitude over 32.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/float_ring.h"

namespace lumo::motion::activity {

inline constexpr size_t kWindow = 256;
inline constexpr size_t kBins = 128;

using Window = FloatRing<kWindow>;
using Spectrum = float[kBins];

/// One analysis channel: its sample rate and the three axis windows, in g.
struct sChannel {
  uint32_t rate;  // Hz: 100, 50 or 25
  uint64_t newestTime = 0;
  Window axis[3];

  size_t count() const { return axis[0].count(); }
};

/// The magnitude spectrum of the window's samples, oldest first; a window of fewer than 256 is
/// padded with zeros.
void ComputeSpectrum(const Window& window, Spectrum& out);

/// Low-passes `source` (the 100 Hz windows) from position `from` on and appends every second
/// output, those at even positions, to `target`. Positions below 40 pass unfiltered.
void DecimateHalfBand(const sChannel& source, size_t from, sChannel& target);

struct sPeak {
  float frequency;   // Hz
  float amplitude;   // spectrum units
  float prominence;  // 0..1
};

inline constexpr size_t kPeaks = 6;

struct sPeakList {
  sPeak peaks[kPeaks] = {};
};

struct sPeakSearch {
  float rate;        // Hz
  float lowest;      // Hz
  float highest;     // Hz
  float floor;       // below which a side does not count; negative: judged from the spectrum
  float prominence;  // the least that is kept
};

/// Fills `out` with the strongest peaks of `spectrum` in descending amplitude.
void FindPeaks(const Spectrum& spectrum, const sPeakSearch& search, sPeakList& out);

/// How many bins a peak at `peak` spans towards `direction` (-1 or +1) before the spectrum stops
/// falling. Never reads past the last bin.
int SideWalk(const Spectrum& spectrum, int peak, int direction, uint32_t rate);

/// The three questions that the spectral dispatch asks of each consumer.
class SpectralConsumer {
 public:
  virtual bool Accepts(uint32_t rate) const = 0;
  virtual bool WantsSpectrum(uint32_t rate) const = 0;
  virtual void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y,
                       const Spectrum& z, const Spectrum& sum) = 0;

  SpectralConsumer* next = nullptr;  // the dispatch's list, newest first

 protected:
  ~SpectralConsumer() = default;
};

/// The six strongest peaks of each axis and of the sum, per channel rate, and two band energies
/// of the 50 Hz sum spectrum.
class VorpelSpectralPeakFinder final : public SpectralConsumer {
 public:
  enum Axis { kX = 0, kY = 1, kZ = 2, kSum = 3 };
  struct sPeakSet {
    sPeakList lists[4];
  };

  bool Accepts(uint32_t) const override { return true; }
  bool WantsSpectrum(uint32_t) const override { return false; }
  void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
               const Spectrum& sum) override;

  /// The set of one rate: 100, 50 or 25 Hz.
  const sPeakSet& set(uint32_t rate) const;
  sPeakSet& set(uint32_t rate);

  float lowBandEnergy = 0;
  float highBandEnergy = 0;

 private:
  sPeakSet sets_[3];
};

/// The low-band energy of the 100 Hz axis spectra.
class VorpelSpectralEnergy final : public SpectralConsumer {
 public:
  bool Accepts(uint32_t rate) const override { return rate == 100; }
  bool WantsSpectrum(uint32_t) const override { return false; }
  void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
               const Spectrum& sum) override;

  float energy = 0;
};

inline constexpr size_t kFeatures = 25;

/// The feature vector of each analysis window, for the class model.
class VorpelActivityFeatures final : public SpectralConsumer {
 public:
  bool Accepts(uint32_t rate) const override { return rate == 100 || rate == 50; }
  bool WantsSpectrum(uint32_t rate) const override { return rate == 50; }
  void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
               const Spectrum& sum) override;

  const float* features() const { return features_; }
  bool ready() const { return ready_; }

 private:
  struct sSegment {
    enum Kind : uint8_t { kHigh = 0, kLow = 1, kNone = 2 };
    Kind kind = kNone;
    int first = 0;
    int last = 0;
    float mean = 0;
    float start = 0;   // Hz
    float width = 0;   // Hz
    float centre = 0;  // Hz
  };
  struct sRun {
    int first = -1;
    int last = -1;
    float mean = 0;
    float centre = 0;
    float width = 0;
    int length() const { return first < 0 ? 0 : last - first + 1; }
  };
  struct sScan;

  void ProcessFast(const sChannel& channel, const Spectrum& sum);
  void ProcessSlow(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
                   const Spectrum& sum);
  static sSegment MakeSegment(const Spectrum& s, sSegment::Kind kind, int first, int last);
  void SegmentStep(const Spectrum& s, const sSegment& segment, const sPeakList& peaks, sScan& scan);

  bool ready_ = false;
  Spectrum previous_ = {};
  float features_[kFeatures] = {};
  uint64_t previousTime_ = 0;
};

}  // namespace lumo::motion::activity
