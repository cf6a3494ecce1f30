// The frame inputs and channel values that the Bayer, noise and tone set-ups share, taken once
// from a frame's metadata and its channel, and the reads of the host's metadata sections that
// these set-ups make.
//
// Where the metadata record knows a value under another name, the input reads that field:
//   tuning identifier        tuningId
//   flash bytes F1, F2       flash.mainFlashFrame, flash.preflashOn
//   separate flash byte      flashFrame
//   HR byte, HR ratio (4.12) algo.hrOn, tone.hdrExposureRatio
//   input-kind byte          frameKind (5 and 6: host-supplied raw processing)
//   first-pixel code         formatWord bits 24-31
//   mode word bits 8-11      bayerModeWord bits 8-11 (1 selects the bypass colour mode)
//   mode value               modeValue
//   gainA, gainB, third gain frameGainA, frameGainB, frameGainC (8.8)
//   post-sensor factor       ispGain
//   noise values 1 and 2     statsGen12.noiseModelInput[0] and [1]
//   bracket mode             ae.bracketMode
//   override bytes           statsGen12.overrideFlag[0] and [1]
//   WB gains                 wbGain (R, Gr, Gb, B)
//   LSC gain words           calValue[0] and [1] (13-bit fraction)
//   extra-gain byte          algo.extraGainFlag
//   binning flag             algo.binning[0] or [1] (the block drivers' fields)
//   noise-model flag         algo.noiseModelFlagA or noiseModelFlagB
//   noise selector           algo.noiseSelector
//   noise parameter          algo.noiseModelValue4
// and the channel values are those that the controller computes before the set-ups run (total
// gain, post-sensor gain, black-level range factor and front-scaler factor of `tuning`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/host_metadata.h"

namespace irisk {

struct sAlgoControlChDescr;
struct sIspNrSharpeningTuning;
struct sWexaBayerState;
struct sAlgoControlWexaCh;
struct sWexaFrame;

/// The host's metadata sections as these set-ups count them: by header word.
inline constexpr unsigned kWexaRawSection = HostMetaSectionOfWord(12);      // raw processing
inline constexpr unsigned kWexaNoiseSection = HostMetaSectionOfWord(14);    // noise levels
inline constexpr unsigned kWexaExposureSection = HostMetaSectionOfWord(7);  // exposure
// The frame description, which these set-ups call the geometry section.
inline constexpr unsigned kWexaGeometrySection = HostMetaSectionOfWord(5);
/// The geometry section's byte (the frame description's `secondPdp`) that, at 1 in a host frame,
/// lets the raw section's switches turn raw stages off and fixes the statistics' colour values.
inline constexpr size_t kWexaHostProcessedByte = 73;
/// Where in the raw-processing section the temporal filter's strength word goes: ours, in a span
/// of the section that no other field or copy uses.
inline constexpr size_t kWexaRawCtfStrength = 172;

/// The channel's DMA switches that the shading and tone set-ups own.
namespace bayer_dma {
inline constexpr unsigned kLscTable = 8;    // the shading block's gain-table input
inline constexpr unsigned kHith = 9;        // histogram and thumbnail output
inline constexpr unsigned kLocalHist = 10;  // local-histogram output
inline constexpr unsigned kLtmCurves = 11;  // LTM-curve output
inline constexpr unsigned kHpp = 16;        // the HPP grid output
inline constexpr unsigned kSbmFirst = 25;
inline constexpr unsigned kBackEndOut = 26;  // the back end's output
inline constexpr unsigned kSbmSecond = 27;
}  // namespace bayer_dma

struct sWexaBayerInputs {
  uint64_t channel;
  uint32_t frameNumber;
  uint32_t tuningId;
  bool f1;
  bool f2;
  bool flashByte;
  bool hr;
  uint16_t hrRatio;  // 4.12
  uint8_t inputKind;
  uint8_t firstPixel;
  bool bypassColour;
  uint32_t modeValue;
  uint16_t gainA;  // 8.8
  uint16_t gainB;
  uint16_t gainC;
  uint16_t noise;
  uint16_t noise2;
  // The noise model's keys that the raw block drivers read from the metadata themselves: either
  // binning flag, and the noise-model flag that flags A and B make together.
  bool binned;
  bool noiseModelFlag;
  uint16_t noiseSelector;
  uint16_t noiseParam;
  uint8_t bracketMode;
  uint8_t override[2];
  uint16_t wb[4];
  uint32_t lscGain[2];
  bool extraGain;
  uint32_t totalGain;       // 8.8
  uint32_t postSensorGain;  // 8.8
  uint32_t blackRange;      // 8.8
  float fsclScale;
  uint8_t flowKind;
  bool still;
  bool prevStill;
  bool firstFrame;
  bool multiScale;
  bool preservePedestalSwitch;
  bool preservePedestal;   // the switch and a bracket mode of 15 to 17
  bool flashSwitch;        // the channel's flash state
  uint32_t pathWord;       // algo.passWord: 0 for the ordinary processing path
  uint32_t frameSize[2];   // exposure.imageWidth and imageHeight
  uint32_t sensorSize[2];  // statsGen12.rawWidth and rawHeight
  uint32_t exposure[2];    // the first and second exposures, vhdrExposure[0] and [1]
};

/// Fills the inputs of the frame in work; false (and all zero) without its metadata.
bool BayerInputsGet(const sWexaFrame& frame, const sAlgoControlChDescr& d,
                    const sAlgoControlWexaCh& w, sWexaBayerInputs* in);

/// The noise and sharpening tuning of the frame's conditions, every slot 128 and not valid where
/// the tuning gives none (or there is no tuning).
void NrTuningRead(const sWexaFrame& frame, const sWexaBayerInputs& in, bool ctfBypass,
                  sIspNrSharpeningTuning* tuning);
/// Whether the decimation service lets slot `slot` run on the frame; false without the service.
bool DecimationSlotReady(const sWexaFrame& frame, unsigned slot);
/// Whether a set-up recomputes its parameters: on the first frame, a still, the frame after a
/// still, with the input-kind switch, or when the decimation slot is ready.
bool BayerParamsDue(const sWexaFrame& frame, const sWexaBayerInputs& in, const sWexaBayerState& b,
                    unsigned slot);

/// A value at `offset` of a host section counted by word; `fallback` when the host's buffer does
/// not hold it.
uint8_t HostByte(const sWexaFrame& frame, unsigned section, size_t offset, uint8_t fallback = 0);
uint16_t HostHalf(const sWexaFrame& frame, unsigned section, size_t offset, uint16_t fallback = 0);
uint32_t HostWord(const sWexaFrame& frame, unsigned section, size_t offset, uint32_t fallback = 0);
bool HostSectionPresent(const sWexaFrame& frame, unsigned section);

}  // namespace irisk
