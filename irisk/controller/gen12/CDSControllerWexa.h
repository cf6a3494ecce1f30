// The product controller that this image makes: the generation-12 layer on the generation-8 one.
// At construction it makes the board's system configurator, the real-time resource manager, the
// ISP engine sized for the board, the optional engine sanity checker, the services (through the
// common initialisation), the generation-8 records and the dual-stream state machine; the image
// flow and the neural-engine client that it would make next have no class in this image yet, so
// their members stay null and every user tests them.

#pragma once

#include <cstdint>

#include "irisk/controller/gen8/CDSControllerSule.h"

namespace irisk {

class CIspEngineSanityCheckWexa;
class CIspRTResourceManagerWexa;
class CSystemConfiguratorWexa;
class CTensaClient;

class CDSControllerWexa : public CDSControllerSule {
 public:
  /// The engine's register sets on a board: 32 on boards 6 and 175, 31 on 16 and 174, 34 on 172
  /// and 173, 50 on every other.
  static uint32_t RegisterSetCount(uint32_t board);

  static CDSControllerWexa* ControllerCreate(const char* name, vrm::CObject* parent, int priority,
                                             bool sharedCached,
                                             vrm::CBufferPoolDynamicManagerSynch* poolManager,
                                             uint64_t channelCount, bool verbosePrint, bool flagC);

  CDSControllerWexa(const char* name, vrm::CObject* parent, int priority, bool sharedCached,
                    vrm::CBufferPoolDynamicManagerSynch* poolManager, uint64_t channelCount,
                    bool verbosePrint, bool flagC);
  ~CDSControllerWexa() override;

  void Info() const override;

  /// The flow's refresh of the channel's sensor; false without a flow.
  bool GetSensorInfo(uint32_t channel) override;
  /// The flow's start of the channel's camera; -1 without a flow.
  int SetupHardware(uint32_t channel) override;
  /// The local streaming buffers of the channel's capture, its own and, when `synced`, those of
  /// its group into `outLocal`; the sensor-interface repeater's into `outSifr` when it has one.
  uint64_t LocalStreamingBufferCountGet(const sDSCChannelInfo* info, bool synced,
                                        uint64_t* outLocal, uint64_t* outSifr) const override;
  /// Asks for the ISP clock that the started channels need; the current channel is the one that
  /// asks. Always 0.
  int PipelineFrequencyRequest() override;
  int ProcessBackEndInit() override;
  int ProcessBackEndDeInit() override;

  CSystemConfiguratorWexa* SysConfiguratorGet() const { return sysConfigurator; }
  CIspRTResourceManagerWexa* ResourceManagerGet() const { return resourceManager; }
  CIspEngineSanityCheckWexa* EngineSanityCheckGet() const { return engineSanityCheck; }
  uint32_t RegisterSetCountGet() const { return registerSetCount; }

 private:
  /// The generation-12 and generation-8 starting values of every channel's records.
  void ChannelRecordsInit();

  int priority_;
  CSystemConfiguratorWexa* sysConfigurator = nullptr;
  uint8_t bProcessBackEndReady = 0;
  CIspEngineSanityCheckWexa* engineSanityCheck = nullptr;
  CIspRTResourceManagerWexa* resourceManager = nullptr;
  CTensaClient* tensaClient = nullptr;  // not made: its class is not in this image
  uint32_t registerSetCount = 0;
};

}  // namespace irisk
