// The audio graph of this board: every object, its settings and its links, built at start-up.
#pragma once

#include <span>

#include "lumo/audio/data_path.h"
#include "lumo/audio/platform/controller.h"
#include "lumo/audio/platform/hp_mics.h"
#include "lumo/audio/platform/pdm_device.h"
#include "lumo/audio/platform/vomb_device.h"
#include "lumo/kalp/systick.h"

namespace lumo {

/// The Vomb image built into the firmware. The placeholder that the tree carries is weak: an image
/// linked in under the same name replaces it.
std::span<const uint8_t> vq571aon_default_firmware();

/// The input node's periodic event, a client of "systick" that follows the accelerometer: while
/// the accelerometer delivers at least once a period, the event comes with its deliveries, so that
/// the processor wakes once for both; otherwise from the client's own timer.
class AudioTimerTicker : public AudioTicker {
 public:
  KalpStatus attach(RunLoop* loop, void (*entry)(void*), void* context) override;
  void start(uint64_t periodUs) override;
  void stop() override;

 private:
  void tick(uint64_t time);

  RunLoopEventSource event_;  // on the graph's loop, whatever thread the tick comes on
  SystickClient client_;
};

/// An object to add to a list of the graph, and the panic line that a full list stops with.
struct GraphListEntry {
  OrvakLumoAudioNodeBase* object;
  const char* panic;
};

/// Adds the objects in order; a list that cannot take one stops the firmware with its line.
void AddToGraphList(NodeVector& list, std::span<const GraphListEntry> entries);

struct AudioGraph {
  AudioGraph();

  // The tables come first, so that they exist when their objects are built.
  PropertyTableWith<20> lpaiTable, laiTable, hpaiTable;
  PropertyTableWith<35> pdm0Table, pdm1Table;
  PropertyTableWith<30> in0Table, mbx0Table, gosvTable;
  PropertyTableWith<28> vombTable, rmsTable;
  PropertyTableWith<12> lpfwTable;

  AudioDataPacker sHistoryDataPacker;
  AudioDataPacker sVoiceTriggerDataPacker;
  AudioTimerTicker ticker;
  OrvakLumoAudioLocalCircularBuffer history;
  VombMapper mapper;
  VombCluster cluster;
  OrvakLumoAudioVOMBWMiscComponentSlatto3 wmisc;
  OrvakLumoAudioDMAComponentShim shim;
  OrvakLumoAudioDMAComponentFIFOYq9107 rxFifo;
  OrvakLumoAudioVOMBFIFOComponent rxVombFifo;
  OrvakLumoAudioDMAComponentFIFO::Config rxFifoConfig{};
  OrvakLumoAudioVOMBFIFOComponent::Config rxVombFifoConfig{};
  HPMicsFifoConfig fifos;
  OrvakLumoAudioMCAComponentI2S mca0;

  NodeVector sGlobalNodeList;
  NodeVector sLPAudioInputChainNodeSet;
  NodeVector clientManagers;

  OrvakLumoAudioPlatformChain sLPAudioInputChain;
  OrvakLumoAudioChain sEnableListeningAudioInputChain;
  // The variables of the two microphone devices are named across: `pdm1` is 'pdm0'.
  OrvakLumoAudioVOMBPDM2Device pdm1;
  OrvakLumoAudioTimerEventIO lpai;
  OrvakLumoAudioOnDemandMailbox mbx0;
  OrvakLumoAudioFirmwareAsset vombFirmwareAsset;
  Slatto9pVOMBManagerDevice vomb;
  OrvakLumoDataCallback gosv;
  OrvakLumoAudioRMSDevice rms;
  OrvakLumoAudioVOMBPDM2Device pdm0;
  HPMicsManager sHPMicsManager;
};

extern OrvakLumoAudioController lumo_audio_controller;

}  // namespace lumo
