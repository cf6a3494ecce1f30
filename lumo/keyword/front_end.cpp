#include "lumo/keyword/front_end.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/dsp/fft.h"
#include "lumo/dsp/vector.h"

namespace lumo::keyword {
namespace {

float Mel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }

/// Rounds to the nearest whole number, ties to even, as the vector unit's conversion does.
int32_t Nearest(float value) { return base::SaturatingCast<int32_t>(std::nearbyint(value)); }

}  // namespace

sFrontEndParameters CCepstralFrontEnd::Defaults() { return kFrontEndDefaults; }

bool CCepstralFrontEnd::configure(const sFrontEndParameters& parameters, uint32_t sampleRate,
                                  CWorkArea& area) {
  parameters_ = parameters;
  rate_ = sampleRate;
  const float rate = static_cast<float>(sampleRate);
  length_ = base::SaturatingCast<uint32_t>(parameters.windowLength * rate / 10000000.0f);
  hop_ = base::SaturatingCast<uint32_t>(parameters.frameShift * rate / 10000000.0f);
  if (hop_ == 0) {
    hop_ = 1;
  }
  // Only the 512-point transform is built in, and it must not be padded by more than half.
  if (length_ <= kTransformSize / 2 || length_ > kTransformSize) {
    return false;
  }
  if (parameters.channels < 1 || parameters.channels > static_cast<int32_t>(kBins) ||
      parameters.cepstra < 0 || parameters.cepstra > 1024 || parameters.deltaOrder != 0) {
    return false;
  }
  outputSize_ = parameters.logFilterbank != 0
                    ? static_cast<uint32_t>(parameters.channels)
                    : static_cast<uint32_t>(parameters.cepstra) + (parameters.addC0 != 0 ? 1 : 0);
  if (outputSize_ == 0) {
    return false;
  }
  window_ = area.allocateArray<float>(length_);
  frame_ = area.allocateArray<float>(length_);
  history_ = area.allocateArray<float>(length_);
  transform_ = area.allocateArray<float>(kTransformSize);
  spectrum_ = area.allocateArray<float>(kBins);
  cepstrum_ = area.allocateArray<float>(outputSize_);
  output_ = area.allocateArray<float>(outputSize_);
  if (window_ == nullptr || frame_ == nullptr || history_ == nullptr || transform_ == nullptr ||
      spectrum_ == nullptr || cepstrum_ == nullptr || output_ == nullptr) {
    return false;
  }
  for (uint32_t i = 0; i < length_; ++i) {
    window_[i] = parameters.hamming != 0
                     ? 0.54f - 0.46f * std::cos(6.28318f * static_cast<float>(i) /
                                                static_cast<float>(length_ - 1))
                     : 1.0f;
  }
  if (!configureFilterbank(area) || !configureCosineTransform(area)) {
    return false;
  }
  reset();
  return true;
}

bool CCepstralFrontEnd::configureFilterbank(CWorkArea& area) {
  const uint32_t channels = static_cast<uint32_t>(parameters_.channels);
  channels_ = area.allocateArray<sChannel>(channels);
  filterbank_ = area.allocateArray<float>(channels);
  if (channels_ == nullptr || filterbank_ == nullptr) {
    return false;
  }
  const float nyquist = static_cast<float>(rate_ / 2);
  const float low = parameters_.lowHz < 0 ? 0.0f : Mel(parameters_.lowHz);
  float high;
  if (parameters_.highHz < 0 ||
      (parameters_.highHz > nyquist && parameters_.highHz <= nyquist + 1)) {
    high = Mel(nyquist);
  } else if (parameters_.highHz <= parameters_.lowHz || parameters_.highHz > nyquist + 1) {
    high = 0.0f;
  } else {
    high = Mel(parameters_.highHz);
  }
  // Filter edges in bins. The scaling by the bin count rather than the last bin index is the
  // model's own convention, which trained models depend on.
  auto position = [&](uint32_t i) {
    const float mel = low + static_cast<float>(i) * (high - low) / static_cast<float>(channels + 1);
    return parameters_.frequencyScale * 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f) / nyquist *
           static_cast<float>(kBins);
  };
  const float halfWidth = parameters_.minimumHalfWidthHz / nyquist * static_cast<float>(kBins);
  for (uint32_t j = 0; j < channels; ++j) {
    float lower = position(j);
    const float centre = position(j + 1);
    float upper = position(j + 2);
    if (centre - lower < halfWidth) {
      lower = centre - halfWidth;
    }
    if (upper - centre < halfWidth) {
      upper = centre + halfWidth;
    }
    // Bins past the spectrum carry no weight that is ever used, so the range stops there.
    const int32_t first = std::max(0, std::min(Nearest(lower), static_cast<int32_t>(kBins)));
    const int32_t last = std::min(Nearest(upper), static_cast<int32_t>(kBins) - 1);
    const int64_t roundedCentre = Nearest(centre);
    const int64_t rising = roundedCentre + (centre > static_cast<float>(roundedCentre) ? 1 : 0);
    sChannel& channel = channels_[j];
    channel.firstBin = static_cast<uint32_t>(first);
    channel.weightCount = last >= first ? static_cast<uint32_t>(last - first + 1) : 0;
    channel.weights = area.allocateArray<float>(channel.weightCount);
    if (channel.weights == nullptr) {
      return false;
    }
    for (uint32_t m = 0; m < channel.weightCount; ++m) {
      const int32_t bin = first + static_cast<int32_t>(m);
      const float b = static_cast<float>(bin);
      const float weight =
          bin < rising ? (b - lower) / (centre - lower) : (upper - b) / (upper - centre);
      channel.weights[m] = weight < 0 ? 0.0f : weight;
    }
  }
  return true;
}

bool CCepstralFrontEnd::configureCosineTransform(CWorkArea& area) {
  if (parameters_.logFilterbank != 0) {
    return true;
  }
  const uint32_t channels = static_cast<uint32_t>(parameters_.channels);
  cosine_ = area.allocateArray<float>(static_cast<size_t>(outputSize_) * channels);
  lifter_ = area.allocateArray<float>(outputSize_);
  if (cosine_ == nullptr || lifter_ == nullptr) {
    return false;
  }
  const float c = static_cast<float>(channels);
  const float gain = std::sqrt(2.0f / c);
  for (uint32_t j = 0; j < outputSize_; ++j) {
    for (uint32_t k = 0; k < channels; ++k) {
      cosine_[j * channels + k] =
          gain * std::cos(3.14159f / c * static_cast<float>(j) * (static_cast<float>(k) + 0.5f));
    }
  }
  const float lq = static_cast<float>(parameters_.lifter);
  lifter_[0] = 1.4144271226587684f / std::sqrt(2.0f);
  for (uint32_t j = 1; j < outputSize_; ++j) {
    lifter_[j] = parameters_.lifter != 0
                     ? 1.0f + (lq / 2.0f) * std::sin(3.14159f * static_cast<float>(j) / lq)
                     : 1.0f;
  }
  return true;
}

void CCepstralFrontEnd::reset() {
  historyCount_ = 0;
  historyBase_ = 0;
  inputBase_ = 0;
  nextFrame_ = 0;
}

float CCepstralFrontEnd::sampleAt(uint64_t index, const int16_t* samples) const {
  if (index < inputBase_) {
    return history_[index - historyBase_];
  }
  return static_cast<float>(samples[index - inputBase_]);
}

bool CCepstralFrontEnd::process(const int16_t* samples, uint32_t count) {
  const uint64_t end = inputBase_ + count;
  bool produced = false;
  while (nextFrame_ + length_ + 1 <= end) {
    analyseFrame(samples);
    nextFrame_ += hop_;
    produced = true;
  }
  keepTail(samples, end);
  return produced;
}

/// Keeps what the next frame needs of the history and of this call's input. A frame would have
/// been made if that were more than a frame, so it always fits.
void CCepstralFrontEnd::keepTail(const int16_t* samples, uint64_t end) {
  const uint64_t from = std::max(nextFrame_, historyBase_);
  uint32_t kept = 0;
  if (from < inputBase_) {
    kept = static_cast<uint32_t>(inputBase_ - from);
    std::memmove(history_, history_ + (from - historyBase_), kept * sizeof(float));
  }
  for (uint64_t i = std::max(from, inputBase_); i < end; ++i) {
    history_[kept++] = static_cast<float>(samples[i - inputBase_]);
  }
  historyBase_ = end - kept;
  historyCount_ = kept;
  inputBase_ = end;
}

void CCepstralFrontEnd::analyseFrame(const int16_t* samples) {
  const uint32_t n = length_;
  for (uint32_t i = 0; i < n; ++i) {
    frame_[i] = sampleAt(nextFrame_ + i, samples);
  }
  const float after = sampleAt(nextFrame_ + n, samples);
  const float k = parameters_.preEmphasis;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    frame_[i] = frame_[i + 1] - k * frame_[i];
  }
  frame_[n - 1] = after - k * frame_[n - 1];
  if (parameters_.removeMean != 0) {
    dsp_add_scalar(frame_, 1, -dsp_mean(frame_, 1, n), frame_, 1, n);
  }
  dsp_mul(frame_, 1, window_, 1, transform_, 1, n);
  std::memset(transform_ + n, 0, (kTransformSize - n) * sizeof(float));

  // The transform is scaled by 2, so a quarter of each squared bin is its power; the 1.0 keeps
  // the logarithm of a silent bin at 0.
  auto* bins = reinterpret_cast<sFftBin*>(transform_);
  fft_real_512(transform_, bins);
  const float nyquist = bins[0].im;
  bins[0].im = 0.0f;
  dsp_mag_squared(transform_, 1, spectrum_, 1, kBins - 1);
  spectrum_[kBins - 1] = nyquist * nyquist;
  dsp_scale_add_scalar(spectrum_, 1, 0.25f, 1.0f, spectrum_, 1, kBins);
  if (parameters_.usePower == 0) {
    dsp_sqrt(spectrum_, 1, spectrum_, 1, kBins);
  }

  const uint32_t channels = static_cast<uint32_t>(parameters_.channels);
  const float floor = parameters_.floorA * parameters_.floorB;
  for (uint32_t j = 0; j < channels; ++j) {
    const sChannel& channel = channels_[j];
    const uint32_t used = std::min(channel.weightCount, kBins - channel.firstBin);
    filterbank_[j] = dsp_dot(spectrum_ + channel.firstBin, 1, channel.weights, 1, used) + floor;
  }
  dsp_log(filterbank_, 1, filterbank_, 1, channels);

  if (parameters_.logFilterbank != 0) {
    std::memcpy(cepstrum_, filterbank_, outputSize_ * sizeof(float));
  } else {
    for (uint32_t j = 0; j < outputSize_; ++j) {
      cepstrum_[j] = dsp_dot(cosine_ + j * channels, 1, filterbank_, 1, channels) * lifter_[j];
    }
  }
  // The flags move the first value to the end in either kind of output: with the log filterbank
  // that is channel 0, which models trained on such features expect there.
  if (parameters_.addC0 != 0 && parameters_.c0First == 0) {
    const float c0 = cepstrum_[0];
    std::memmove(cepstrum_, cepstrum_ + 1, (outputSize_ - 1) * sizeof(float));
    cepstrum_[outputSize_ - 1] = c0;
  }
  std::memcpy(output_, cepstrum_, outputSize_ * sizeof(float));
}

}  // namespace lumo::keyword
