// What every flow offers the filter that feeds it frames: the video and still flows take the frame
// messages that algorithm control posts on its flow pins and signal the semaphore that came with
// the frame's engine request once for each message they have taken.
//
// The operations below post a command to the flow's own task and wait for it; algorithm control
// calls them on its task as it sends each frame's engine request and when a channel stops.
#pragma once

#include <cstdint>

namespace irisk {

struct sFlowBaseSetupInfo;
struct sFlowBaseStartInfo;
struct sFlowBaseInputConfig;
struct sFlowBaseStatsBufferInfo;
struct sFlowBaseOutStrmConfig;
struct sFlowBasePyramidConfig;
struct sFlowBaseVisProcDmaDstConfigInfo;
struct sFlowBaseHueMapDmaDstConfigInfo;
using sFlowBaseAlgDataInfo = sFlowBaseStartInfo;

class CFlowControl {
 public:
  virtual ~CFlowControl() = default;

  /// Stops the temporal filter's use of its reference buffers for the channel.
  virtual int StopCTF(uint64_t channel, bool pending) = 0;
  virtual int StopFlow(uint64_t channel) = 0;
  virtual int ExitFlow(uint64_t channel, bool release) = 0;
  /// Has the flow's task look at its queue again.
  virtual void QueueSignal() = 0;

  // What a frame's engine request sends: the channel's set-up and start, then per frame its
  // algorithm data and whatever changed of its input, output streams, modes and DMAs.
  virtual int SetupFlow(sFlowBaseSetupInfo* info, uint64_t channel) = 0;
  virtual int StartFlow(sFlowBaseStartInfo* info, uint64_t channel) = 0;
  virtual int UpdateAlgData(sFlowBaseAlgDataInfo* info, unsigned word, unsigned* out,
                            uint64_t channel) = 0;
  virtual int UpdateInputConfig(const sFlowBaseInputConfig* config, uint64_t channel) = 0;
  virtual int EnableDma(uint32_t group, uint32_t bit, bool on, uint64_t channel) = 0;
  virtual int StatsBufferConfig(const sFlowBaseStatsBufferInfo* info, uint64_t which,
                                uint64_t channel) = 0;
  virtual int ConfigOutStreamSelect(uint32_t select, uint32_t pass, uint64_t channel, bool on,
                                    bool toSink) = 0;
  virtual int ConfigOutStream(uint32_t select, const sFlowBaseOutStrmConfig* configs, uint32_t n,
                              uint64_t channel) = 0;
  virtual int EnableSyncOutput(bool on, uint64_t channel) = 0;
  virtual int StartCTF(uint32_t format, uint32_t packType, bool first, bool second, uint16_t width,
                       uint16_t height, uint64_t channel) = 0;
  virtual int EnableOptionalPipeDst(uint32_t flags, uint64_t channel) = 0;
  virtual int ConfigureMultiPassMultiStep(uint32_t passMode, uint32_t maxPass, uint32_t stepMode,
                                          uint32_t maxStep, uint64_t channel) = 0;
  virtual int SetPyramidConfig(const sFlowBasePyramidConfig* config, uint64_t channel) = 0;
  virtual int EnableTileGDC(bool first, bool second, uint64_t channel) = 0;
  virtual int SetVisProcDmaDstConfig(const sFlowBaseVisProcDmaDstConfigInfo* config,
                                     uint64_t channel) = 0;
  virtual int SetHueMapDmaDstConfig(const sFlowBaseHueMapDmaDstConfigInfo* config,
                                    uint64_t channel) = 0;
  /// The multi-scale noise reduction's geometry (the 68 bytes of `sMsMbnrM$ConfigInfo`); -1 from
  /// a flow that has no multi-scale stages.
  virtual int SetMsMBNRM$Config(const uint8_t (&)[68], uint64_t) { return -1; }
  /// The frame companion's word of `group` (0 to 2), and the strips of a two-strip warp
  /// (`sFlowBaseStripConfig`), for the channel's next jobs.
  virtual int SetFrameCompanionM$Config(uint32_t word, uint32_t group, uint64_t channel) = 0;
  virtual int SetStripConfig(const uint8_t (&config)[44], uint64_t channel) = 0;
};

}  // namespace irisk
