// The LPDP serial-link receiver of generation 12, a link of the DisplayPort family: twelve PHY
// lanes in two PHYs of six, a lane-routing crossbar, five link controllers with their back ends,
// and the five sideband inputs and outputs that carry a sensor's metadata to memory.
//
// Every operation that takes a camera channel reads the channel's wiring (link controller, back
// end, sideband, PHY lanes, auxiliary lane, link rate, equalisation) from the board. A PHY starts
// when its first channel powers on and stops when its last one powers off. There is no interrupt
// and no lock: callers serialise PowerOnOff and LinkTraining.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "base/registers.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/drivers/frontend/CLPDP.h"

namespace irisk {

struct connectivity;
class CSideBandInDrvWexa;
class CSideBandOutDrvWexa;

/// One register store of a list that `sendWR` makes, relative to the receiver's top.
struct sLPDPLaneConfig {
  uint32_t offset;
  uint32_t value;
};
ASSERT_SIZE(sLPDPLaneConfig, 8);

/// A stream of one sideband input, as a sensor driver gives it.
struct sStreamIDSel {
  uint8_t index;
  uint8_t id;
  uint8_t enable;
};
ASSERT_SIZE(sStreamIDSel, 3);

/// Interrupt sources as bits of the enable register; 0 means all of them.
enum eCLPDPIntSrc : uint32_t {
  kLpdpAllSources = 0,
};

/// The two sideband data types that have a destination.
enum eImageSensorSideBandDataType : uint32_t {
  kSideBandDataType0 = 0,
  kSideBandDataType1 = 1,
};

namespace lpdp {
inline constexpr uint64_t kTop = 0x2'2BC1'0000;
inline constexpr uint64_t kControllerConfiguration = 0x2'2BC2'0000;
inline constexpr uint64_t kControllerControl = 0x2'2BC3'0000;
inline constexpr uint64_t kControllerStride = 0x30000;
inline constexpr uint64_t kBackEnd = 0x2'2BD1'0000;
inline constexpr uint64_t kBackEndStride = 0x4000;
inline constexpr uint64_t kRouting = 0x2'2BD5'0000;
inline constexpr uint64_t kLanePower = 0x2'2BD5'4000;
inline constexpr uint64_t kPhyCommon[2] = {0x2'2BD5'8000, 0x2'2BD5'C000};
inline constexpr uint64_t kLaneBlock[2] = {0x2'2BD5'9000, 0x2'2BD5'D000};
inline constexpr uint64_t kLaneBlockStride = 0x800;

inline constexpr int kLanes = 12;
inline constexpr int kLanesPerPhy = 6;
inline constexpr int kPhys = 2;
inline constexpr int kControllers = 5;
inline constexpr int32_t kNoLane = -1;
/// An auxiliary lane of -2: the channel has none.
inline constexpr int32_t kNoAuxLane = -2;

// The top.
inline constexpr base::Register32 kInterruptEnable{0x10};

// A link controller's configuration page: one DisplayPort configuration byte a word.
inline constexpr base::Register32 kLinkRate{0x400};  // in 270 Mbit/s
inline constexpr base::Register32 kLaneCountSet{0x404};
inline constexpr base::Register32 kTrainingPattern{0x408};
inline constexpr base::Register32 kConfiguration10A{0x428};
inline constexpr base::Register32 kTrainingLane{0x42C};  // one word per main lane
inline constexpr base::Register32 kAlpmEnable{0x458};
inline constexpr base::Register32 kLaneStatus01{0x808};
inline constexpr base::Register32 kLaneStatus23{0x80C};
inline constexpr base::Register32 kConfiguration270{0x9C0};
inline constexpr uint32_t kEnhancedFraming = 0x80;
inline constexpr uint32_t kRateUnit = 270'000'000;

// A link controller's control page.
inline constexpr base::Register32 kResetPulse{0x018};
inline constexpr base::Register32 kLaneDisable{0x024};
inline constexpr base::Register32 kLaneBitmask{0x064};
inline constexpr base::Register32 kControl114{0x114};
inline constexpr base::Register32 kControl118{0x118};
inline constexpr base::Register32 kControl11C{0x11C};
inline constexpr base::Register32 kBackEndRoute{0x180};
inline constexpr uint32_t kEveryLaneDisabled = 0x3F;

// Lane routing.
inline constexpr base::Register32 kControllerLanes{0x000};  // one word per controller
inline constexpr base::Register32 kBackEndSource{0x020};
inline constexpr base::Register32 kAuxOwner[2] = {{0x024}, {0x028}};
inline constexpr base::Register32 kLaneOwner[2] = {{0x02C}, {0x030}};

// A PHY's power control.
inline constexpr uint64_t kPhyPower[2] = {0x2'2BD5'4028, 0x2'2BD5'40BC};
inline constexpr uint32_t kPhyStart = base::Bit(0);
inline constexpr uint32_t kPhyStarted = base::Bit(8);
inline constexpr uint32_t kPhyResetRelease = base::Bit(21);  // reads 1 once out of reset

// A lane's status.
inline constexpr uint32_t kLaneAcknowledged = base::Bit(24);

// The error counter in a lane block.
inline constexpr base::Register32 kErrorCounterControl{0x040};
inline constexpr base::Register32 kErrorCounter{0x044};
inline constexpr base::Register32 kAuxSetup{0x00C};
}  // namespace lpdp

class CLPDPWexa : public CLPDP {
 public:
  using Callback = void (*)(void* user, uint32_t status);
  /// How a channel is wired; the system configurator installs it. Null, or null for a channel:
  /// not known.
  using ConnectivityGet = const connectivity* (*)(uint32_t channel);
  static inline ConnectivityGet connectivityGet = nullptr;

  static constexpr int kSidebands = 5;
  /// Ours: the camera channels whose PHY use is kept apart; the boards have at most six.
  static constexpr uint32_t kChannels = 8;
  /// The adapted-coefficient arrays, each with an entry per PHY lane.
  static constexpr int kCoefficientArrays = 6;

  /// The integer means nothing to this receiver.
  CLPDPWexa(const char* name, vrm::CObject* parent, uint64_t registerBase, int);
  /// The sidebands are its children and go with it.
  ~CLPDPWexa() override = default;

  /// Equalisation back to its defaults, the sidebands and lane error counters reset, and the PHY
  /// user counts cleared without stopping a PHY.
  int Reset() override;
  int Standby(bool) override { return 0; }

  // The register sequences, each on one controller, back end or lane.
  virtual void sendWR(uint32_t count, const sLPDPLaneConfig* list);
  virtual void BackEndSourceSelect(uint32_t backEnd, uint32_t controller);
  virtual void AuxLaneOwnerSet(int32_t lane, uint32_t controller);
  virtual void LinkLaneSetup(const int32_t* lanes, uint32_t controller, uint32_t);
  virtual void LaneBitmaskSet(uint32_t controller, const int32_t* lanes, uint32_t bits);
  /// Routes and starts one channel's lanes at `rate` bit/s. 0; 2 for a rate out of range or a
  /// lane that does not acknowledge.
  virtual int PHYLaneConfig(const int32_t* lanes, int32_t auxLane, uint32_t controller,
                            uint64_t rate);
  virtual void LinkControllerReset(uint32_t controller);
  virtual void LinkBackEndRoute(uint32_t controller, uint32_t backEnd);
  virtual void LinkQualityPatternSet(uint32_t controller);
  virtual void BEProgramming(uint32_t backEnd);
  virtual void MainLinkProgramming(uint32_t backEnd);
  virtual void AlpmConfig(uint32_t controller, bool enable);
  virtual void DPRX_PHY_ErrorCounterEnable(int32_t lane);
  virtual void DPRX_PHY_ErrorCounterReset(int32_t lane);
  virtual uint32_t DPRX_PHY_ErrorCounterRead(int32_t lane);
  virtual void DPRX_PHY_PMU_REG1(int32_t) {}

  // Equalisation.
  /// Programs each listed lane's equaliser in the equalisation mode.
  virtual void DPRX_PHY_Tunables(const int32_t* lanes);
  virtual void lpdprx_lane_eq_common_settings(int32_t lane);
  virtual void lpdprx_lane_eq_vm1_cva_dfe(int32_t lane);
  virtual void lpdprx_lane_eq_vm2_pca_dfe(int32_t lane);
  virtual void lpdprx_lane_eq_vm3_dfe(int32_t lane);
  virtual void lpdprx_lane_eq_vm7_cha_dfe(int32_t lane);
  virtual void lpdprx_lane_eq_vm5_pca_dfe_cva(int32_t lane);
  /// Captures what each listed lane's adaptation found.
  virtual void ReadAdaptationEqualizationCoefficients(const int32_t* lanes);

  // Sidebands: inputs and outputs 0-4.
  virtual void SidebandDataLinkEnable(bool enable, uint32_t input, uint32_t output, uint32_t chain,
                                      uint32_t bandwidth1, uint32_t bandwidth2);
  virtual int Init() { return 0; }
  virtual void InterruptEnable(eCLPDPIntSrc sources);
  virtual void InterruptDisable(eCLPDPIntSrc sources);
  virtual void FullLinkTrainingStatus() {}
  virtual void EqualizationWorkaround() {}
  /// Twelve entries to each output, one per PHY lane.
  virtual void GetAdaptiveEqualizationCoefficients(uint32_t* a1, uint32_t* a2, uint32_t* a3,
                                                   uint32_t* a4, uint32_t* a5, uint32_t* a6);

  // Per camera channel.
  /// 0; 2 when a PHY does not come out of reset or the channel has no LPDP wiring.
  virtual int PowerOnOff(bool on, uint32_t channel, uint16_t);
  /// This generation has no interrupt to call back from.
  virtual void InstallCallback(Callback, void*) {}
  /// Powers the channel's lanes, routes and starts them, and sets its link controller and back
  /// end up for the sensor's own training. 0; 2 when a PHY or lane does not come up, the rate is
  /// out of range or the channel has no LPDP wiring.
  virtual int LinkTraining(uint32_t channel, uint16_t option, int);
  /// The destination of `type`, or -1 for none.
  virtual int SidebandDMAConfig(uint32_t channel, int, eImageSensorSideBandDataType type,
                                uint64_t bytes, void* address);
  virtual void SidebandDMAEnable(uint32_t channel, bool enable, eImageSensorSideBandDataType type);
  virtual void SidebandDataGo(uint32_t channel, int);
  virtual void SidebandDataConfigure(uint32_t channel, int, eImageSensorSideBandDataType type,
                                     uint16_t id, bool enable, uint32_t chain, uint32_t bandwidth1,
                                     uint32_t bandwidth2);
  virtual void SidebandDataConfigure(uint32_t channel, bool enable,
                                     eImageSensorSideBandDataType type, const sStreamIDSel* list,
                                     uint32_t count, uint32_t chain, uint32_t bandwidth1,
                                     uint32_t bandwidth2);
  /// The errors that the channel's lanes counted.
  uint32_t ErrorCheck(uint32_t channel, uint16_t, int) override;
  virtual void PHYExternalFilterEnable(bool enable) { externalFilter_ = enable ? 1 : 0; }
  /// Sets the equalisation bypass of the channel's lanes when the mode allows it.
  virtual void PHYCheckEqualizationBypass(uint32_t channel);
  /// Takes these equalisation settings over the board's, and captures the adapted coefficients
  /// when the lanes power off.
  virtual void PHYAdaptiveEqualization(uint16_t mode, uint32_t valueA, uint32_t valueB,
                                       uint32_t dfe1, uint32_t dfe2, uint32_t dfe3,
                                       uint16_t adaptiveDfeMode, uint16_t);
  virtual void ResolSet(uint32_t width, uint32_t height);

  // The link status that the sensor's own training polls; `lanes` is the lane count.
  virtual bool LANE0_1_CR_DONE(uint32_t& status, uint8_t controller, uint8_t lanes);
  virtual bool LANE0_1_LT_DONE(uint32_t& status, uint8_t controller, uint8_t lanes);
  virtual bool LANE2_3_LT_DONE(uint32_t& status, uint8_t controller, uint8_t lanes);
  virtual bool LANE2_3_CR_DONE(uint32_t& status, uint8_t controller, uint8_t lanes);

  void LinkRateOverrideSet(uint64_t bitsPerSecond) { linkRateOverride_ = bitsPerSecond; }
  uint64_t LinkRateOverrideGet() const { return linkRateOverride_; }
  int32_t PhyUsersGet(int phy) const { return phy >= 0 && phy < lpdp::kPhys ? phyUsers_[phy] : 0; }
  CSideBandInDrvWexa* SideBandInGet(uint32_t index) const;
  CSideBandOutDrvWexa* SideBandOutGet(uint32_t index) const;

  /// The registers of a link controller, a back end or a PHY lane.
  static base::RegisterBlock Configuration(uint32_t controller);
  static base::RegisterBlock Control(uint32_t controller);
  static base::RegisterBlock BackEnd(uint32_t backEnd);
  static base::RegisterBlock LaneBlock(int32_t lane);
  /// A PHY lane's power control, setting and status, which lie at irregular addresses.
  static base::Register32 LanePowerControl(int32_t lane);
  static base::Register32 LaneSetting(int32_t lane);
  static base::Register32 LaneStatus(int32_t lane);
  static bool IsPhyLane(int32_t lane) { return lane >= 0 && lane < lpdp::kLanes; }
  /// Equalisation values go to the hardware as their Gray code.
  static uint32_t Gray(uint32_t value) { return value ^ (value >> 1); }

 private:
  /// Logs and answers null when the channel is not known.
  const connectivity* Wiring(uint32_t channel, const char* caller) const;
  /// The PHYs that the channel's lanes and auxiliary lane use; logs any other index.
  void PhysUsed(const connectivity& wiring, bool used[lpdp::kPhys]) const;
  /// Waits for a started PHY's register interface, then sets its common registers.
  bool PhyStart(int phy, uint32_t* startValue);
  int PowerOn(uint32_t channel, const connectivity& wiring, const bool used[lpdp::kPhys]);
  int PowerOff(uint32_t channel, const connectivity& wiring, const bool used[lpdp::kPhys]);
  void LaneEqualiserSet(int32_t lane);
  void ValuesOnly(int32_t lane);
  void AdaptiveVariant(int32_t lane, uint32_t adaptationWord);
  /// The output of a channel's sideband destination, or null.
  CSideBandOutDrvWexa* Destination(const connectivity& wiring, uint32_t type) const;

  uint32_t equalisationMode_ = 1;
  uint32_t equalisationA_ = 10;
  uint32_t equalisationB_ = 12;
  uint32_t dfe_[3] = {};
  uint32_t adaptiveDfeMode_ = 7;
  uint8_t coefficientReadback_ = 0;
  uint8_t boardEqualisation_ = 1;
  uint8_t externalFilter_ = 0;
  uint32_t frameHeight_ = 1080;
  uint32_t frameWidth_ = 1920;
  uint8_t coefficientCapture_ = 1;
  uint64_t linkRateOverride_ = 0;
  int32_t phyUsers_[lpdp::kPhys] = {};
  /// What each channel added to the user counts: a power-off takes back only that, so that a
  /// channel stopped after a failed start cannot stop a PHY that its neighbour still uses.
  int32_t channelPhyUsers_[kChannels][lpdp::kPhys] = {};
  uint32_t adaptedCoefficients_[kCoefficientArrays][lpdp::kLanes] = {};
  CSideBandInDrvWexa* sidebandIn_[kSidebands] = {};
  CSideBandOutDrvWexa* sidebandOut_[kSidebands] = {};
};

}  // namespace irisk
