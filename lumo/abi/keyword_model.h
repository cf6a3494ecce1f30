// The keyword model blob that the host gives the voice-trigger service. All integers are
// little-endian, all offsets count from the start of the blob, and every section lies inside it.
//
//   header | parameters | front end | normaliser | network | decoder | work area
//
// The work area is room that the firmware fills with the loaded model's buffers; the host sends
// it as zeros.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::keyword {

inline constexpr char kBlobMagic[4] = {'C', 'B', 'L', 'O'};
inline constexpr char kBlobKind[4] = {'B', 'v', '1', '\n'};
inline constexpr uint32_t kBlobVersion = 2;
/// The network section's first 16 bytes (the terminating zero is not part of it).
inline constexpr char kNetworkText[17] = "# DNNLb v1.00\n\n\n";

struct sBlobHeader {
  char magic[4];  // kBlobMagic
  char kind[4];   // kBlobKind
  uint32_t version;
  uint32_t parametersOffset;
  uint32_t frontEndOffset;    // at least parametersOffset
  uint32_t normaliserOffset;  // at least frontEndOffset
  uint32_t networkOffset;     // at least normaliserOffset
  uint32_t networkLength;
  uint32_t decoderOffset;  // at least the network's end
  uint32_t decoderLength;
  uint32_t workOffset;  // at least the decoder's end
  uint32_t workLength;  // the work area ends inside the blob
};
ASSERT_OFFSET(sBlobHeader, networkLength, 28);
ASSERT_OFFSET(sBlobHeader, workLength, 44);
ASSERT_SIZE(sBlobHeader, 48);

struct sModelParameters {
  uint32_t sampleRate;  // Hz
  uint32_t keywordModel;
  int32_t fillerModel;  // negative: the filler score is the largest network output
  uint32_t fillerSeconds;
  uint32_t latencyFrames;
  uint32_t decoderSkip;     // the decoder runs on every (skip + 1)-th frame
  uint32_t secondaryState;  // 0 = no secondary keyword
  float primaryThreshold;
  float secondaryThreshold;
  float holdSeconds;  // negative = 0
  uint8_t normaliserEnabled;
  uint8_t reserved[3];
};
ASSERT_OFFSET(sModelParameters, primaryThreshold, 28);
ASSERT_OFFSET(sModelParameters, normaliserEnabled, 40);
ASSERT_SIZE(sModelParameters, 44);

/// Times are in units of 100 ns.
struct sFrontEndParameters {
  float frameShift;
  float windowLength;
  float preEmphasis;
  uint8_t removeMean;
  uint8_t hamming;        // else a rectangular window
  uint8_t logFilterbank;  // output the log filterbank, no cosine transform
  uint8_t usePower;       // else the magnitude
  int32_t channels;
  float lowHz;   // negative = 0 Hz
  float highHz;  // negative = Nyquist
  float frequencyScale;
  float minimumHalfWidthHz;
  int32_t cepstra;
  int32_t lifter;  // 0 = none
  uint8_t addC0;
  uint8_t c0First;  // else coefficient 0 goes last
  uint8_t mustBeZero;
  uint8_t reserved0;
  float floorA;
  float floorB;        // floorA x floorB is added to every channel before the logarithm
  uint8_t deltaOrder;  // must be 0
  uint8_t reserved1[3];
  int32_t deltaWindow;
  int32_t accelerationWindow;
};
ASSERT_OFFSET(sFrontEndParameters, channels, 16);
ASSERT_OFFSET(sFrontEndParameters, cepstra, 36);
ASSERT_OFFSET(sFrontEndParameters, addC0, 44);
ASSERT_OFFSET(sFrontEndParameters, floorA, 48);
ASSERT_OFFSET(sFrontEndParameters, deltaOrder, 56);
ASSERT_SIZE(sFrontEndParameters, 68);

/// What the firmware holds before a model's block is copied over it: 25 ms frames every 10 ms,
/// 26 channels up to 7999 Hz, 12 cepstra and coefficient 0.
inline constexpr sFrontEndParameters kFrontEndDefaults = {
    .frameShift = 100000.0f,
    .windowLength = 250000.0f,
    .preEmphasis = 0.97f,
    .removeMean = 1,
    .hamming = 1,
    .logFilterbank = 0,
    .usePower = 0,
    .channels = 26,
    .lowHz = -1.0f,
    .highHz = 7999.0f,
    .frequencyScale = 1.0f,
    .minimumHalfWidthHz = 0.0f,
    .cepstra = 12,
    .lifter = 22,
    .addC0 = 1,
    .c0First = 0,
    .mustBeZero = 0,
    .reserved0 = 0,
    .floorA = 0.0f,
    .floorB = 1.0f,
    .deltaOrder = 0,
    .reserved1 = {},
    .deltaWindow = 2,
    .accelerationWindow = 2,
};

struct sNormaliserSection {
  uint32_t window;  // frames
  uint32_t reserved;
  float leak;
};
ASSERT_SIZE(sNormaliserSection, 12);

/// Followed by a text of `textLength` bytes padded to a multiple of 4, then `layers` sLayerEntry.
struct sNetworkHeader {
  char text[16];  // kNetworkText
  uint8_t reserved[12];
  uint32_t inputSize;
  uint32_t outputSize;
  uint32_t layers;
  uint32_t splicedFrames;
  uint32_t valuesPerFrame;  // 0 = the whole frame
  uint32_t textLength;
};
ASSERT_OFFSET(sNetworkHeader, inputSize, 28);
ASSERT_OFFSET(sNetworkHeader, textLength, 48);
ASSERT_SIZE(sNetworkHeader, 52);

/// A layer's parameters lie at the end of the layer table plus `parameterOffset`.
struct sLayerEntry {
  uint32_t type;
  uint32_t outputSize;
  uint32_t parameterOffset;
  uint32_t parameterLength;
};
ASSERT_SIZE(sLayerEntry, 16);

enum eLayerType : uint32_t {
  kAffineSigmoid = 1,
  kAffineLogSoftmax = 2,
  kShiftScale = 3,
  kBias = 4,
  kQAffineSigmoid = 8,
  kQAffineLogSoftmax = 9,
  kAffine = 10,
  kClip = 11,
  kQAffine = 12,
  kSigmoid = 13,
  kSplice = 14,
  kTiedBlockAffine = 17,
  kGather = 18,
  kScale = 19,
  kLogSoftmax = 21,
  kQuantize8 = 22,
  kInt8Affine = 23,
};

/// The decoder section: a u32 model count, then per model a u32 state count and that many states.
struct sDecoderState {
  uint32_t outputIndex;
  float meanDuration;  // in decoder frames
};
ASSERT_SIZE(sDecoderState, 8);

/// The detector's state, as the host gets it in an event. Times count samples since the reset.
struct sKeywordState {
  uint32_t samples;       // wraps
  uint32_t keywordStart;  // the best keyword's, since the last trigger
  uint32_t keywordEnd;
  float bestScore;  // length-normalised
  uint8_t reserved[4];
};
ASSERT_SIZE(sKeywordState, 20);

/// A detection, after the controller's event header.
struct PACKED sKeywordEvent {
  uint64_t timeStamp;  // µs, of the keyword's start
  uint64_t sampleCount;
  uint64_t triggerLength;  // samples
  uint32_t stateLength;    // 20
  uint8_t state[128];      // an sKeywordState, then zeros
};
ASSERT_OFFSET(sKeywordEvent, stateLength, 24);
ASSERT_SIZE(sKeywordEvent, 156);

}  // namespace lumo::keyword
