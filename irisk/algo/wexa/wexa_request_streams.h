// The output streams and records that a frame's engine request sends to the video or still flow.
#pragma once

#include <cstdint>

#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/frame_metadata.h"

namespace irisk::wexa_request {

/// A raw output format as the flow takes it: its pixel format and whether it is packed.
struct sRawFormat {
  int32_t flow;
  bool packed;
};
sRawFormat RawFormat(uint32_t format);

/// Back-end output `o` centred in its output: x and y rounded down to even; the set-up's form
/// carries the extra rows and the compression switch.
sFlowBaseOutStrmConfig CentredStream(const sAlgoControlChDescr& d, unsigned o, bool setup);
/// The raw output from the raw-output crop; the set-up's form carries the compression switch.
sFlowBaseOutStrmConfig RawStream(const sAlgoControlWexaCh& w, bool setup);
/// The auxiliary raw stream: the channel's raw input size, the frame's auxiliary format.
sFlowBaseOutStrmConfig AuxRawStream(const sAlgoControlWexaCh& w, const sMetaData* m);
/// Multi-step mode 5's output 0 for the step's strip: the first strip at step 1, the second at
/// step 2, nothing at other steps.
sFlowBaseOutStrmConfig StripStream(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w);
/// The fourth stream: the raw input size on the video flow, the fourth-stream crop on the still
/// flow; format 3, word 1.
sFlowBaseOutStrmConfig FourthStream(const sAlgoControlWexaCh& w, bool video);
/// The vision-processing destination: the raw-resize description, the vision destination's or
/// the default one.
void VisionDestinationSend(CFlowControl& flow, const sAlgoControlChDescr& d,
                           const sAlgoControlWexaCh& w, uint64_t channel);

/// The output pass of each multi-pass mode on the still flow.
constexpr uint32_t kStillOutputPass[kMultiPassModes] = {0, 1, 4, 1, 2};

/// Whether a still sends the raw output in the place of the third back-end output, which is off.
bool StillRawUsed(const sAlgoControlChDescr& d, const sMetaData* m);
/// Where a still's picture lands in its buffer: the origin and size that the image-size set-up
/// worked out from the third back-end output.
sWexaStreamCrop StillOutputCrop(const sAlgoControlChDescr& d);
/// The still flow's output stream: the raw output when the still sends it, else the still output
/// crop in the third back-end output's format and stride; the set-up's form carries the
/// compression switch.
sFlowBaseOutStrmConfig StillOutputStream(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                                         const sMetaData* m, bool setup);
/// The still flow's per-frame streams: the strip of multi-step mode 5, or the still output crop
/// when it changed; then stream 1 with the fourth-stream crop.
void StillStreamsUpdate(CFlowControl& flow, const sAlgoControlChDescr& d, sAlgoControlWexaCh& w,
                        sWexaFlowSent& sent, const sMetaData* m, uint64_t channel);
/// The still flow's stream selection for a step: its output pass at the last step, the streams
/// off for the others.
void StillStepSelects(CFlowControl& flow, const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                      const sMetaData* m, uint64_t channel);
/// The statistics record of kind `i`: its DMA description, then the six areas of its header.
sFlowBaseStatsBufferInfo StatsRecord(const sAlgoControlChDescr& d, const sAlgoControlWexaCh& w,
                                     unsigned i);

}  // namespace irisk::wexa_request
