/*
 * Builds the board's audio objects as one static graph and hands it to the controller that serves
 * the host's commands. Microphone data has two paths: in the low-power chain 'pdm0' feeds 'in0 ',
 * which feeds the mailbox, the RMS node and the data callback, while the high-power manager drives
 * the Vomb and 'pdm1'. The objects hold each other's addresses, so the constructor links them
 * first and then sets up the shared packers and the list of managers in its body. The timer at the
 * end gives 'in0 ' its periodic event and has to be attached before it is started.
 */
#include "lumo/audio/platform/graph.h"

#include "lumo/audio/platform/audio_devices.h"
#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "ulmex/kernel/abort.h"

namespace lumo {

namespace {

using base::FourCc;
using namespace audio_devices;

// Both the low-power chain's identifier and the last argument of the mailbox node, so the two
// cannot drift apart.
constexpr uint32_t kLpai = FourCc("lpai");

// Where the Vomb's memories are, as its cores and as this processor see them. Ours.
ULX_cpu_region vomb_regions[] = {
    {.target = 0x000000, .physical = board::audio::kVomb.base, .size = 0x80000},
    {.target = 0x100000, .physical = board::audio::kVomb.base + 0x100000, .size = 0x80000},
};

// The cluster's two power domains in the power manager. Ours.
constexpr ULX_pmgr_domain kVombCoreDomain{ULX_DEV_PMGR, 0x4d};
constexpr ULX_pmgr_domain kVombMemoryDomain{ULX_DEV_PMGR, 0x4e};

// Paired by index with kMuxValues. numFrameGenMuxWrites below is 2, the length of both, so a new
// entry needs a partner there and a higher count.
constexpr uint8_t kMuxNumbers[] = {0x25, 0x24};
constexpr uint8_t kMuxValues[] = {0x22, 0x22};
constexpr uint8_t kBoardMuxNumbers[] = {0};
constexpr uint8_t kBoardMuxValues[] = {0x10};
constexpr VOMBWMiscBoardConfig kVombWMiscConfig{{.control = 0,
                                                 .frameGenLow = 0,
                                                 .frameGenHigh = 0,
                                                 .FrameGenMuxNum = kMuxNumbers,
                                                 .FrameGenMuxVal = kMuxValues,
                                                 .numFrameGenMuxWrites = 2},
                                                10,
                                                4,
                                                1,
                                                kBoardMuxNumbers,
                                                kBoardMuxValues,
                                                1};

// The high-power route: the Vomb's receive FIFO 1, two channels, to DMA FIFO 1. Board data, ours.
constexpr HPMicsRouteInfo kRoute{
    .rxFifoId = 1, .rxChannels = 2, .sampleFormat = 1, .routeIndex = 0, .routeValue = 1};

constexpr OrvakLumoAudioVOMBPDM2Device::GpioEntry kLowPowerPins[] = {
    {board::audio::kPdmClockPin, 8, 0xB}, {board::audio::kPdmDataPin, 8, 0xB}};
// The same two pins as in kLowPowerPins; only the last value differs, by the added bit 0x400. Each
// table's length must match the gpioCount of 2 given to its node.
constexpr OrvakLumoAudioVOMBPDM2Device::GpioEntry kHighPowerPins[] = {
    {board::audio::kPdmClockPin, 8, 0x40B}, {board::audio::kPdmDataPin, 8, 0x40B}};

// Sets two fields and leaves the others at their defaults.
constexpr PdmLowPowerConfig HighPowerRecord() {
  PdmLowPowerConfig record{};
  record.clockSource = FourCc("xi0 ");
  record.pdmFrequency = 2'400'000;
  return record;
}
// The node with pdmIndex 1 keeps a pointer to this record, hence the static storage; the node with
// pdmIndex 0 gets null instead.
constexpr PdmLowPowerConfig kHighPowerRecord = HighPowerRecord();

// Must hold the product of the two sizes given to `history` in the constructor: 128 * 1000 =
// 128000 bytes. Change them together.
alignas(16) uint8_t history_ring[128000];
alignas(16) uint8_t event_buffer[2304];

// Runs while the graph is still being constructed, before the four nodes are, so it passes on
// their addresses and reads nothing through them.
NodeVector LowPowerNodeSet(OrvakLumoAudioNodeBase* lpai, OrvakLumoAudioNodeBase* pdm1,
                           OrvakLumoAudioNodeBase* mbx0, OrvakLumoAudioNodeBase* gosv) {
  const GraphListEntry members[] = {
      {lpai, "audio panic.. cond fail: !(sLPAudioInputChainNodeSet.AddNode(&lpai))"},
      {pdm1, "audio panic.. cond fail: !(sLPAudioInputChainNodeSet.AddNode(&pdm1))"},
      {mbx0, "audio panic.. cond fail: !(sLPAudioInputChainNodeSet.AddNode(&mbx0))"},
      {gosv, "audio panic.. cond fail: !(sLPAudioInputChainNodeSet.AddNode(&gosv))"},
  };
  NodeVector set;
  AddToGraphList(set, members);
  return set;
}

}  // namespace

// The panic line goes in as an argument and not as the format, so a percent sign in it would be
// printed as it stands.
void AddToGraphList(NodeVector& list, std::span<const GraphListEntry> entries) {
  for (const GraphListEntry& entry : entries) {
    if (!list.AddNode(entry.object)) {
      ULX_abort("%s", entry.panic);
    }
  }
}

// Members are built in the order graph.h declares them, whatever the order here. The node set
// therefore has to be declared before the two chains that take it, and the mapper before the
// cluster. Nodes receive the address of clientManagers while that list is still empty.
AudioGraph::AudioGraph()
    : history(history_ring, 128, 1000, &sHistoryDataPacker),
      mapper(vomb_regions, &gDev_LUMO_VOMB),
      cluster(mapper, kVombCoreDomain, kVombMemoryDomain, &gDev_LUMO_VOMB, &gDev_lumo_vomb_gregs),
      wmisc(&gDev_VOMBW_MISC, {0, 0, 0, 4}, &gDev_lumo_vomb_gregs),
      shim(&devices::shims[1]),
      rxFifo(&gDev_LUMO_AUDIO_VOMB_DMA_wrap[0], false, &gDev_LUMO_VOMB),
      rxVombFifo(&gDev_VOMBW_MISC, kRoute.rxFifoId, true, board::audio::kVombFifoLine),
      fifos{&rxFifo, &rxFifoConfig, &rxVombFifo, &rxVombFifoConfig},
      mca0(&gDev_MCA0),
      sLPAudioInputChainNodeSet(LowPowerNodeSet(&lpai, &pdm1, &mbx0, &gosv)),
      sLPAudioInputChain(kLpai, lpaiTable, sLPAudioInputChainNodeSet,
                         {FourCc("pdm0"), FourCc("in0 "), FourCc("mbx0"), FourCc("gosv"),
                          &sHistoryDataPacker, &sVoiceTriggerDataPacker}),
      sEnableListeningAudioInputChain(FourCc("lai "), laiTable, sLPAudioInputChainNodeSet),
      pdm1(FourCc("pdm0"), pdm0Table, {.downstream = {&lpai}, .clientManagers = &clientManagers},
           {.pdmIndex = 0,
            .gpios = kLowPowerPins,
            .gpioCount = 2,
            .decimatorMask = 3,
            .clocksOnly = false,
            .builtIn = nullptr},
           {.VOMBPDM2DeviceRefClkSel = 1,
            .outputs = 0x15,
            .VOMBPDM2DeviceSrcClkSel = 1,
            .refDivider = 1,
            .senseDivider = 0,
            .audioCfg = 0x22}),
      lpai(FourCc("in0 "), in0Table, &sLPAudioInputChain,
           {.downstream = {&mbx0, &rms, &gosv},
            .upstream = {&pdm1},
            .clientManagers = &clientManagers},
           {event_buffer, sizeof event_buffer}, ticker, 20),
      mbx0(FourCc("mbx0"), mbx0Table, {.upstream = {&lpai}, .clientManagers = &clientManagers},
           FourCc("in0 "), &history, kLpai),
      vombFirmwareAsset(FourCc("lpfw"), lpfwTable),
      vomb(FourCc("vomb"), vombTable, {.clientManagers = &clientManagers},
           {.firmware = &vombFirmwareAsset,
            .cluster = &cluster,
            .mapper = &mapper,
            .clock = {FourCc("pllf"), 288'000'000},
            .vombOnState = AudioNodeStates::kStatePreWarm1,
            .gainRegister = 0x120110,
            .rampRegister = 0x1101C0,
            .mutePin = board::audio::kMutePin,
            .wrapper = {&wmisc, &kVombWMiscConfig},
            .route = {.configured = false, .index = 0, .value = 0}}),
      gosv(FourCc("gosv"), gosvTable, {.upstream = {&lpai}, .clientManagers = &clientManagers},
           &sVoiceTriggerDataPacker),
      rms(FourCc("rms "), rmsTable, {.upstream = {&lpai}, .clientManagers = &clientManagers}),
      pdm0(FourCc("pdm1"), pdm1Table, {.clientManagers = &clientManagers},
           {.pdmIndex = 1,
            .gpios = kHighPowerPins,
            .gpioCount = 2,
            .decimatorMask = 3,
            .clocksOnly = true,
            .builtIn = &kHighPowerRecord},
           {.VOMBPDM2DeviceRefClkSel = 0,
            .outputs = 0x17,
            .VOMBPDM2DeviceSrcClkSel = 0,
            .refDivider = 2,
            .senseDivider = 0,
            .audioCfg = 0}),
      sHPMicsManager(FourCc("hpai"), hpaiTable, NodeVector({&vomb, &pdm0}), &vomb, &pdm0, &kRoute,
                     &fifos, &shim) {
  // `history`, the chain and 'gosv' already hold pointers to these packers, so setting them up
  // here reaches all their users.
  sHistoryDataPacker.ReInit(4, 4, 3, 2);
  sVoiceTriggerDataPacker.ReInit(4, 2, 1, 2);
  // Fills the list that the nodes were given by address above; it has to be complete before the
  // graph starts to run.
  clientManagers.AddNode(&sLPAudioInputChain);
  clientManagers.AddNode(&sHPMicsManager);
  clientManagers.AddNode(&sEnableListeningAudioInputChain);
  // The low-power path's default channel control is 'in0 ''s property 201.
  static LumoChannelControl defaultControl = kDefaultChannelControl;
  // The object is static, so this address stays valid after the constructor returns.
  in0Table.defineData(201, &defaultControl, sizeof defaultControl);
  in0Table.defineValue(LPAudioInputManagerProperties::kLPAISupportsHistoricalData, 1);
}

namespace {

// Defined above the controller on purpose: objects in one source file are constructed in order of
// definition, so the controller receives a finished graph.
AudioGraph graph;

}  // namespace

OrvakLumoAudioController lumo_audio_controller(graph);

// -- The input node's timer ----------------------------------------------------------------------

KalpStatus AudioTimerTicker::attach(RunLoop* loop, void (*entry)(void*), void* context) {
  // Without a loop the event has nowhere to run, so nothing is registered.
  if (loop == nullptr) {
    return KALP_ST_NO_RESOURCE;
  }
  RunLoop_attach(*loop, event_, {entry, context});
  // The event stays disabled until start(), so attaching alone never runs the entry.
  RunLoopEventSource_disable(event_);
  SystickClient_startOnAccel(client_, *loop, Bind<&AudioTimerTicker::tick>(this));
  return KALP_ST_OK;
}

// Enables the event before the client, so that the first tick already finds it enabled. The period
// is in microseconds.
void AudioTimerTicker::start(uint64_t periodUs) {
  RunLoopEventSource_enable(event_);
  SystickClient_activate(client_, periodUs);
}

// The reverse of start(): the source of ticks goes quiet before the event is disabled.
void AudioTimerTicker::stop() {
  SystickClient_deactivate(client_);
  RunLoopEventSource_disable(event_);
}

// Only signals, so the entry's work is done on the loop and not in the tick's own context. The
// time is not used.
void AudioTimerTicker::tick(uint64_t) { RunLoopEventSource_signal(event_); }

}  // namespace lumo
