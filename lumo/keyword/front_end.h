// The cepstral front end: 16-bit samples in, one feature vector per hop out.
//
// Each frame is pre-emphasised, optionally made zero-mean, windowed and transformed; the spectrum
// goes through a triangular mel filterbank whose log outputs are either the features themselves
// or, through a cosine transform and a lifter, the cepstrum. Samples are taken as they come, so
// that a frame may begin in one call and end in a later one. Not safe in an interrupt handler;
// it never blocks.
#pragma once

#include <cstdint>

#include "lumo/abi/keyword_model.h"
#include "lumo/keyword/work_area.h"

namespace lumo::keyword {

class CCepstralFrontEnd {
 public:
  /// The defaults that a model's block is copied over.
  static sFrontEndParameters Defaults();

  /// Sizes every buffer from the block and the sample rate. False refuses the model: a frame
  /// length outside 257-512 samples, no channels, no outputs, deltas, or no room in `area`.
  bool configure(const sFrontEndParameters& parameters, uint32_t sampleRate, CWorkArea& area);

  /// Takes `count` more samples. True when a frame was finished in this call; the features of
  /// the last one are then in output(). Give it at most a hop at a time to see every frame.
  bool process(const int16_t* samples, uint32_t count);

  /// Forgets the samples held for the next frame.
  void reset();

  const float* output() const { return output_; }
  uint32_t outputSize() const { return outputSize_; }
  uint32_t hop() const { return hop_; }
  uint32_t frameLength() const { return length_; }

 private:
  static constexpr uint32_t kTransformSize = 512;
  static constexpr uint32_t kBins = kTransformSize / 2 + 1;

  struct sChannel {
    uint32_t firstBin;
    uint32_t weightCount;  // those past the last bin are never used
    float* weights;
  };

  bool configureFilterbank(CWorkArea& area);
  bool configureCosineTransform(CWorkArea& area);
  float sampleAt(uint64_t index, const int16_t* samples) const;
  void analyseFrame(const int16_t* samples);
  void keepTail(const int16_t* samples, uint64_t end);

  sFrontEndParameters parameters_{};
  uint32_t rate_ = 0;
  uint32_t length_ = 0;  // N
  uint32_t hop_ = 0;     // H
  uint32_t outputSize_ = 0;

  float* window_ = nullptr;
  float* frame_ = nullptr;
  float* transform_ = nullptr;  // kTransformSize, then the bins in place
  float* spectrum_ = nullptr;   // kBins
  sChannel* channels_ = nullptr;
  float* filterbank_ = nullptr;
  float* cosine_ = nullptr;  // outputSize_ rows of the channel count
  float* lifter_ = nullptr;
  float* cepstrum_ = nullptr;
  float* output_ = nullptr;

  // Samples are counted from the last reset. The history holds those from historyBase_ on that
  // the next frame still needs; the current call's input starts at inputBase_.
  float* history_ = nullptr;
  uint32_t historyCount_ = 0;
  uint64_t historyBase_ = 0;
  uint64_t inputBase_ = 0;
  uint64_t nextFrame_ = 0;
};

}  // namespace lumo::keyword
