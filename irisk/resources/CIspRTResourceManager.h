// The real-time resource manager: the ISP has two front-end statistics blocks and two AFE
// processing pipes, each with two register banks, four front-end pipes and five sensor interfaces,
// shared by up to six camera channels. Outside a multi-camera session a fixed rule assigns them;
// a session gets tables of its own, the choice per statistics block between online statistics
// (from the sensor stream) and memory-to-memory statistics, and queue chains for its channels'
// sensor interfaces sized by their data rates.
//
// One exists, made by the generation-12 product controller; the capture core, the statistics
// filter and the front end read it through `instance`. The tables change only on the controller's
// task while the channels concerned do not stream, so nothing is locked.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CAFEProcDrvWexa;
class CFEStatsDrvWexa;
struct sCIspCmdMultiCamSessionCreate;

/// A statistics block's mode.
enum eStatsMode : uint32_t {
  kStatsOnline = 0,
  kStatsM2M = 1,
};

class CIspRTResourceManager : public vrm::CObject {
 public:
  static constexpr uint32_t kChannels = 6;
  static constexpr uint32_t kStatsBlocks = 2;
  static constexpr uint32_t kAFEPipes = 2;
  static constexpr uint32_t kBanks = 2;
  static constexpr uint32_t kSensorInterfaces = 5;

  // The properties that the controller's property path hands on.
  static constexpr uint32_t kPropertyStatsMode = 1;
  static constexpr uint32_t kPropertySessionFixed = 0x6600;
  static constexpr uint32_t kPropertyWarnLevel = 0x6601;
  /// A requested statistics mode that asks for memory-to-memory statistics.
  static constexpr int32_t kRequestM2M = 3;

  static inline CIspRTResourceManager* instance = nullptr;

  CIspRTResourceManager(const char* name, vrm::CObject* parent);
  ~CIspRTResourceManager() override;

  /// Also the level at which this object's warnings print.
  int DbgLevelSet(int level) override;
  /// 0x6601 the warning level, 0x6600 whether a session keeps the fixed rule, 1 a channel's
  /// requested statistics mode; others are ignored. Returns 0.
  virtual int PropertyWrite(uint32_t channel, uint32_t property, uint32_t value);
  virtual int PropertyRead(uint32_t, uint32_t, uint32_t*) { return 0; }
  /// `dataRates` holds the six channels' maximum data rates, in bits per second.
  virtual int CreateSession(const sCIspCmdMultiCamSessionCreate*, const uint64_t*) { return 0; }
  virtual int DestroySession() { return 0; }
  virtual uint16_t GetFEPIndex(uint32_t) { return 0; }
  virtual int32_t GetStatsIndex(uint32_t) { return 0; }
  virtual int32_t GetAFEProcIndex(uint32_t) { return 0; }
  virtual uint32_t GenerateStatsModeForConfigIndex(uint32_t, uint32_t) { return 0; }
  virtual uint32_t GetStatsMode(uint32_t) { return 0; }
  virtual uint16_t GetSIFIndex(uint32_t) { return 0; }
  virtual CFEStatsDrvWexa* GetStatsDrvHandle(uint32_t) { return nullptr; }
  virtual void GetAFEProcDrvHandle(uint32_t, CAFEProcDrvWexa**) {}

  bool FixedAssignment() const { return fixedAssignment != 0; }
  /// Whether the channel has a front-end pipe of its own to stream through. The fixed rule has
  /// one for every channel; a session's tables give pipes to its channels 0-4 only, so a channel
  /// outside the session, and channel 5 inside it, has none.
  bool FrontEndPipeAssigned(uint32_t channel) const;
  int32_t SessionChannelCount() const { return sessionChannelCount; }

 protected:
  /// The fixed rule's statistics block: block 1 for channels 1, 2, 4 and 5, block 0 for 0 and 3.
  static int32_t FixedStatsIndex(uint32_t channel) { return (0x36u >> (channel & 31)) & 1; }
  /// Warnings of this class print at this level or above.
  bool WarningsOn() const { return warnLevel >= vrm::kDebugLevelWarning; }

  uint8_t fixedAssignment = 1;
  int32_t sessionChannelCount = 0;
  int32_t sessionChannels[kChannels] = {};  // slot order; -1 empty
  int32_t fepIndex[kChannels] = {};         // used only outside the fixed rule
  int32_t statsIndex[kChannels] = {};
  int32_t requestedStatsMode[kChannels] = {};  // -1 none
  uint8_t sessionFixedAssignment = 0;
  int32_t warnLevel;
  uint32_t statsMode[kStatsBlocks] = {};  // eStatsMode; anything else: not assigned
  CFEStatsDrvWexa* statsDrv[kStatsBlocks][kBanks] = {};
  CAFEProcDrvWexa* afeProcDrv[kAFEPipes][kBanks] = {};
};

class CIspRTResourceManagerWexa : public CIspRTResourceManager {
 public:
  /// Makes the eight block drivers under itself and resets.
  CIspRTResourceManagerWexa(const char* name, vrm::CObject* parent);
  ~CIspRTResourceManagerWexa() override;

  void Info() const override;
  /// Property 1 reads the mode of the channel's statistics block.
  int PropertyRead(uint32_t channel, uint32_t property, uint32_t* out) override;
  /// Nothing changes while a session is active. -1, with nothing changed, for a session of more
  /// channels than there are or whose count is not that of its mask.
  int CreateSession(const sCIspCmdMultiCamSessionCreate* create,
                    const uint64_t* dataRates) override;
  int DestroySession() override;
  /// 0xFFFF for a session channel without a front-end pipe.
  uint16_t GetFEPIndex(uint32_t channel) override;
  int32_t GetStatsIndex(uint32_t channel) override;
  int32_t GetAFEProcIndex(uint32_t channel) override;
  /// The mode chosen for the channel's statistics block, which it keeps.
  uint32_t GenerateStatsModeForConfigIndex(uint32_t channel, uint32_t configIndex) override;
  uint32_t GetStatsMode(uint32_t block) override;
  uint16_t GetSIFIndex(uint32_t channel) override;
  CFEStatsDrvWexa* GetStatsDrvHandle(uint32_t channel) override;
  /// out[0] is the bank that the channel uses first.
  void GetAFEProcDrvHandle(uint32_t channel, CAFEProcDrvWexa** out) override;

  /// Programs the queue chains of the session's channels from their data rates.
  void SIFQueueConfig(const uint64_t* dataRates);
  /// The fixed rule, no session, every driver reset and every queue chain cleared.
  void Reset();

  /// Queue bits of one channel for its data rate in bits per second: round(rate x 0.8 / 8 / 10^6
  /// x 80 / 2^14).
  static int64_t QueuesForRate(uint64_t rate);

 private:
  bool ChannelValid(uint32_t channel, const char* caller) const;
  /// The statistics block's mode under the session's tables.
  uint32_t SessionStatsMode(uint32_t channel, uint32_t tuningMode) const;
};

}  // namespace irisk
