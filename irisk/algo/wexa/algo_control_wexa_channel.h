// The generation-12 part of a channel of algorithm control: the channel's block drivers and the
// sub-drivers cached from them, the values that the per-block set-ups keep between frames, and
// what they leave for the engine request of the frame (statistics buffers, side buffers, DMA
// switches, output streams) together with the copies last sent to each flow. One record per
// channel, beside the generation-neutral descriptor; only the filter's task touches it.
//
// The set-ups of one concern keep their own values in the sub-record of that concern (statistics,
// the Bayer and YUV path, the back end); the members of this record are those that more than one
// concern reads.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/algo/algo_control_channel.h"
#include "irisk/algo/wexa/wexa_backend_state.h"
#include "irisk/algo/wexa/wexa_bayer_state.h"
#include "irisk/algo/wexa/wexa_stats_state.h"
#include "irisk/records/flow_records.h"
#include "irisk/records/gdc_config.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/pdaf_isp.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CIspHWRegConfigWexa;
class CISPRawProcDrvWexa;
class CISPMSProcDrvWexa;
class CISPNOIProcDrvWexa;
class CISPCLRProcDrvWexa;
class CISPBESProcDrvWexa;
class CISPFuseProcDrvWexa;
class CISPFEStatsDrvWexa;
class CISPVisionStatsDrvWexa;
class CISPRawScaleDrvWexa;
class CISPGOCDrv;
class CISPLSCDrv;
class CISPPDPDrv;
class CISPHueMapDrvWexa;
class CISPVisionResDrvWexa;
class CISPVisionDetKeyDrvWexa;
class CSensorTuningParam;
struct sMetaData;
struct sFrameExtraInfo;

inline constexpr unsigned kWexaRawScalers = 2;
/// DMA switches sent one by one with EnableDma, and the further switches of group 2.
inline constexpr unsigned kWexaDmaSwitches = kDmaEnableBytes;  // 42
inline constexpr unsigned kWexaFurtherDmaSwitches = 14;
/// The flows that a channel's engine requests go to.
enum eWexaFlow : unsigned { kWexaVideoFlow = 0, kWexaStillFlow = 1, kWexaFlows = 2 };

/// The sub-drivers of one front-end statistics driver.
struct sWexaFEStatsSubDrivers {
  CISPGOCDrv* blc;
  CISPGOCDrv* iblc;
  CISPGOCDrv* afIblc;
  CISPLSCDrv* lsc;
  CISPPDPDrv* pdp;
};

/// The colour tables kept for one front-end statistics block (2.14 fixed point).
struct sWexaFEStatsColour {
  int16_t ccm[9];          // read back from the driver
  int16_t csc2[9];         // read back from the driver
  int16_t lumaChroma[19];  // a luma row and four chroma rows
};

/// The HDR-score model that the base evaluates.
struct sWexaHdrScoreModel {
  float bias;
  int16_t featureCount;  // at most 16
  int16_t featureKinds[16];
  uint16_t featureBins[16];
  float weights[16];
  float exponent;
  uint16_t constantA;  // 3
  uint16_t constantB;  // 16
  float constants[3];  // -4.8929, 0.0001, 9.5199
};

/// The SBM start record.
struct sWexaSbmStart {
  uint32_t header[2];  // 8, 6
  uint64_t word;
  uint32_t curve[257];  // a copy of the inverse transfer table
};

/// One flow's output stream as last configured.
struct sWexaStreamCrop {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
};

/// What each flow was last sent, so that only changes are sent again.
struct sWexaFlowSent {
  uint32_t passMode;  // the multi-pass and multi-step modes last configured
  uint32_t stepMode;
  uint8_t dma[kWexaDmaSwitches];
  uint8_t furtherDma[kWexaFurtherDmaSwitches];
  uint8_t statsEnable[2];
  uint8_t syncOutput;
  sWexaStreamCrop outputCrop;   // output 0's crop from the metadata (video); the still output crop
  sWexaStreamCrop fourthCrop;   // the fourth stream's crop
  sWexaStreamCrop stream1Crop;  // still: the fourth-stream crop as stream 1 last had it
  sBTRect inputWindow;          // the input window and crop last sent
  sBTRect crop;
  uint16_t fullSize[2];   // the full-resolution processing size last sent
  uint16_t inputSize[2];  // still: the input width and height last sent
};

/// One statistics kind's DMA description, kept by the statistics set-up for the engine request:
/// two areas, each an address and a byte count, the stride word and one more word.
struct sWexaStatsDma {
  vrm::CBuffer* buffer;  // the first address, lent to the flow; null: no description
  uint64_t secondAddress;
  uint32_t size[2];
  uint32_t stride;  // two 16-bit halves
  uint32_t word;
};

/// A side buffer that a set-up provides for the frame's job, with its words.
struct sWexaSideBuffer {
  vrm::CBuffer* buffer;  // null: none this frame
  uint32_t words[4];
};

/// A back-end output as the back-end set-up leaves it; its size, format and enable are the
/// descriptor's.
struct sWexaBesOutput {
  uint16_t cropWidth;  // the picture
  uint16_t cropHeight;
  uint16_t outWidth;  // the buffer that the picture is centred in
  uint16_t outHeight;
  uint8_t extraRows;  // written below the picture
  uint8_t compressed;
  uint32_t stride;  // the stride word: the output's pack type
};

/// Back-end output `o` (below kBackEndOutputs) as the host's output commands left it in the
/// channel descriptor.
inline sWexaBesOutput BesOutputOf(const sAlgoControlChDescr& d, unsigned o) {
  return {.cropWidth = static_cast<uint16_t>(d.bes[o].outW),
          .cropHeight = static_cast<uint16_t>(d.bes[o].outH),
          .outWidth = d.params.outBufW[o],
          .outHeight = d.params.outBufH[o],
          .extraRows = static_cast<uint8_t>(d.params.outExtraLines[o]),
          .compressed = d.params.outFlag[o],
          .stride = d.params.outPackType[o]};
}

/// The miscellaneous region of the host metadata: header word 6, section 1.
inline constexpr unsigned kWexaMiscSection = 1;

/// The flow pixel format of a back-end output format (0 to 6); -1 for any other.
constexpr int32_t BesFlowFormat(uint32_t format) {
  constexpr int32_t kFormats[7] = {16, 18, 17, 19, 20, 21, 5};
  return format < 7 ? kFormats[format] : -1;
}

/// The generation-12 record of a channel.
struct sAlgoControlWexaCh {
  // Register configurations, borrowed from the channel's engine client.
  CIspHWRegConfigWexa* regConfig;
  CIspHWRegConfigWexa* fdRegConfig;

  // Block drivers, children of the controller; each stays null until its class exists. The
  // raw-processing, colour-processing, back-end scaler and face-detection drivers, and the lens
  // shading objects, are the descriptor's, where the commands find them.
  CISPMSProcDrvWexa* msProcDrv;
  CISPNOIProcDrvWexa* noiProcDrv;
  CISPFuseProcDrvWexa* fuseProcDrv;
  CISPFEStatsDrvWexa* feStatsDrv[kStatBlocks];
  CISPVisionStatsDrvWexa* visStatsDrv;
  // Sub-drivers cached from their parents; owned by the parent, never freed here.
  CISPGOCDrv* blc[kWexaRawScalers];
  CISPRawScaleDrvWexa* rscl[kWexaRawScalers];
  CISPLSCDrv* lsc;
  CISPGOCDrv* wbg;
  sWexaFEStatsSubDrivers feStatsSub[kStatBlocks];
  CISPVisionResDrvWexa* procPipe0Res;
  CISPVisionResDrvWexa* procKeyRes;
  CISPVisionDetKeyDrvWexa* detKey;
  CISPHueMapDrvWexa* hueMap;
  sWexaFEStatsColour feStatsColour[kStatBlocks];

  // Reset values and channel initialisation.
  uint8_t tfBufferFormat;  // the host's temporal-filter format plus one; 3 at reset
  uint8_t tfConfigSwitch;
  uint8_t tfDataFormat;         // 1 after initialisation
  uint8_t hrdStrength;          // 128 at reset
  uint16_t rnfRadialGain[257];  // 4096 at reset
  uint8_t imageSizeStart;       // 1 at reset
  uint8_t secondRawScaler;      // raw scaler 1 runs beside raw scaler 0
  uint8_t tileGdcActive;
  float tileGdcStrength[2];  // -1.0 until the host sets them
  uint8_t ultraWideGdc;
  sGdcCfg gdcBase;
  sGdcCfg gdcDerived;
  float lensImageDistance;
  float lensConstant;
  sWexaSbmStart sbmStart;
  uint8_t hppDoubleSize;
  uint8_t useTable109;
  uint8_t sbmBytes[2];
  uint64_t multiPassStep[2];
  sWexaHdrScoreModel hdrScore;

  // Kept component switches and regions (the host's component commands).
  // By component id, for the switches that no set-up of their own reads; the others are kept
  // where their set-ups read them.
  uint8_t componentOn[45];
  uint8_t noiGammaBypass[2];  // components 21 and 26
  uint8_t goc1Bypass;
  uint8_t clrGammaBypass;
  sBTRegion componentRegion[45];  // (x0, y0, x1, y1), by component id

  // The frame in work.
  uint8_t stepGated;        // the multi-scale stages run on this frame
  uint8_t tileGdcFrame;     // tile GDC on this frame
  uint8_t feStatSetupDone;  // the statistics set-up ran for the frame
  uint8_t property5139;     // per-frame copy of the property
  uint8_t multiScaleSwitch;
  uint8_t preservePedestal;
  uint8_t historyFollower;  // frames come from another channel's history
  uint8_t refreshDue[2];
  uint32_t inputKind;
  uint32_t slaveProcConfig;
  uint8_t slaveSelector;
  uint8_t hrRan;  // the highlight-recovery set-up ran for the frame
  struct {
    uint32_t pitch;
    uint32_t planeSize;
    uint32_t rows;
    uint32_t rowBytes;
  } hueMapPlane;
  sFlowBaseInputConfig storedInput;  // the channel's stored input description

  // Left by the set-ups for the engine request.
  uint8_t statsEnable[2];  // effective statistics enables of instances 0 and 1
  sWexaStatsDma statsDma[2];
  sWexaSideBuffer lscTable;
  uint32_t tfLtmGeometry[4];
  sWexaSideBuffer sbmBuffer;
  vrm::CBuffer* staticDefect[2];
  // The phase-detection processor's records of the raw scalers, generated for each frame that has
  // no configuration of its own.
  PDAF::ISP::PDP pdpRecord[kWexaRawScalers];
  // And the focus-pixel correction's records, generated or bypassed every frame.
  PDAF::ISP::PDC pdcRecord[kWexaRawScalers];
  sWexaSideBuffer motionTable;
  sWexaSideBuffer motionTableMode5;
  sWexaSideBuffer motionTableFallback;
  sWexaStreamCrop stripX[2];  // the strips of multi-step mode 5: x and width
  uint16_t rawInputSize[2];
  uint8_t dma[kWexaDmaSwitches];  // the desired DMA switches
  uint8_t furtherDma[kWexaFurtherDmaSwitches];
  uint8_t flowRestart;
  uint8_t yuvReplayChanged;
  uint8_t yuvReplay;
  uint8_t replay;
  uint8_t pipeUpdate[2];
  uint8_t fourthStream;
  sWexaStreamCrop fourthCrop;
  sWexaStreamCrop stillOutputCrop;
  sWexaStreamCrop rawCrop;
  uint32_t rawFormat;
  uint8_t rawCompressed;
  uint8_t auxRawSuppressed;
  uint8_t visionSourceFlag;
  uint8_t visionRequest[2];
  uint8_t visionDestFlag;
  uint8_t visionDestByte;
  uint32_t visionRawResizeWord;
  uint32_t visionDestWord;
  uint32_t visionDefaultWord;
  uint32_t visionInput[2];
  sFlowBasePyramidConfig pyramid;
  struct {
    uint32_t stride;
    int32_t format;
    uint16_t width;
    uint16_t height;
  } pyramidVio;
  uint32_t requestWord;     // the request word of the engine (62 for the auxiliary pyramid)
  uint32_t sourceWords[4];  // statistics 0 and 1, vision 0 and 1
  uint32_t destWords[2];    // statistics 0 and 1

  // The chroma temporal filter as last started (its stopped and started flags are the channel
  // descriptor's).
  uint8_t ctfMode;
  uint16_t ctfSent[2];  // width, height

  // The flows (whether each runs is the channel descriptor's).
  uint32_t outputConfigSent;
  sWexaFlowSent sent[kWexaFlows];

  // The concerns' own values.
  sWexaStatsState stats;
  sWexaBayerState bayer;
  sWexaBackEndState backEnd;
};

/// What a frame's set-ups share, built once at the start of its processing.
struct sWexaFrame {
  uint64_t channel;
  sEntry* entry;
  vrm::CBuffer* frame;     // buffer 1; its payload is the metadata
  sMetaData* meta;         // null without a frame buffer
  vrm::CBuffer* hostMeta;  // buffer 2
  vrm::CBuffer* buffer3;
  vrm::CBuffer* buffer4;
  vrm::CBuffer* buffer7;
  const sFrameExtraInfo* extra;
  uint8_t flowKind;  // eAlgoControlFlowType
  bool still;
  CSensorTuningParam* tuning;  // null without the tuning service
  // The host metadata of the frame: its sections only through the accessor, which refuses a
  // section that the buffer does not hold.
  CHostMetaBuffer hostMetaSections{nullptr, 0};
};

}  // namespace irisk
