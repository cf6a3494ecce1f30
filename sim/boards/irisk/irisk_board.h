#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "irisk/abi/projector_module.h"
#include "irisk/abi/soc_spmi.h"
#include "irisk/board.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/core/core.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/camera_power/power_chip.h"
#include "sim/devices/channel_mailbox/channel_mailbox.h"
#include "sim/devices/counter_block/counter_block.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/event_controller/event_controller.h"
#include "sim/devices/harro/harro_pmu.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/devices/isp_timers/isp_timers.h"
#include "sim/devices/laser/laser_module.h"
#include "sim/devices/lens/focus_chip.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lens/stabiliser_chip.h"
#include "sim/devices/module_memory/module_memory.h"
#include "sim/devices/projector/projector_module.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "sim/devices/receivers/mipi_csi2.h"
#include "sim/devices/sensor/imx248.h"
#include "sim/devices/sensor/register_sensor.h"
#include "sim/devices/sensor/virtual_sensor.h"
#include "sim/devices/strobe/flash_chip.h"
#include "sim/devices/tof_sensor/imx590.h"
#include "sim/devices/uart/uart.h"

namespace sim {

/// irisk's coprocessor, with the ISP's register banks, top-level block, engine model, front end,
/// PIO DMA engines, power-management unit, timers, SMBus masters, the LPDP and MIPI CSI-2
/// receivers, a sensor behind each sensor interface and the SoC's three SPMI controllers, but not
/// yet the blocks that turn frames into pictures. No chip
/// sits on the SMBus masters' buses until a test or a board attaches one, and no camera power chip
/// until they are fitted. What the UART prints goes to the core's log.
class IriskBoard {
 public:
  static constexpr uint32_t kSystemClockMHz = 24;
  // The timebase clocks the UART.
  static constexpr uint32_t kUartClockHz = kSystemClockMHz * 1'000'000;

  explicit IriskBoard(Chip& chip, std::string image = "irisk");
  ~IriskBoard();

  /// Copies the image into main memory.
  void Load();
  /// Lets the core out of reset, at EL3.
  void Start();
  /// The core and its devices forget everything. Memory and the scratch registers stay.
  void PowerOff();

  /// Puts a Harro on an SPMI bus as slave 9, held in reset while the ISP's pin `reset_pin` (4 to
  /// 19) is low.
  HarroPmu& FitPmu(unsigned bus, uint8_t revision, unsigned reset_pin);
  /// The camera power chips and bus chips of a board, by its number, as its board file in
  /// `board_directory` lists them (`board_file.h`), in place of those fitted before. A board
  /// without a file has none, and is the default board, with its camera on bus 0. The lines of
  /// an optical card are fitted only with that card, which the host reports in boot argument 13.
  static constexpr uint32_t kNoOpticalCard = UINT32_MAX;
  void FitCameraPower(uint32_t board_id, bool two_pmus, uint8_t revision,
                      uint32_t optical_card = kNoOpticalCard);
  bool HasCameraPmus() const;
  /// Sends the sensor of `interface` through MIPI CSI-2 receiver `receiver` on its way: its
  /// frames reach the interface only while the receiver's PHY runs, and the receiver raises bit
  /// 13 of its interrupt status (non-image data received) as each embedded packet ends.
  void RouteThroughMipi(unsigned interface, unsigned receiver);
  /// The same through LPDP link controller `controller`, whose link is up once its logical lane
  /// 0 has symbol lock.
  void RouteThroughLpdp(unsigned interface, unsigned controller);
  /// What the host tells the firmware of the SPMI block.
  irisk::sSocSpmiBlock SocSpmi() const;

  /// Every change of the board's power and camera lines, in order: of the ISP's pins 4 to 19
  /// ("ISP pin 13 on") and of each camera PMU, by its bus ("PMU0 output 18 1800 mV").
  const std::vector<std::string>& power_record() const { return power_record_; }

  Core core;
  Ram ram{irisk::board::kRamBase, irisk::board::kRamSize};
  ChannelMailbox mailbox;
  EventController interrupts;
  CounterBlock counters{core};
  Uart uart{core.clock(), kUartClockHz};
  IspHardware isp{core.clock(), core.bus};
  IspTimers isp_timers{core.clock()};
  /// The sensors' receivers. No sensor drives them: an LPDP link trains once its lanes are up.
  LpdpReceiver lpdp{core.clock()};
  MipiCsi2 mipi;
  /// A sensor behind each of the ISP's sensor interfaces, its embedded data into the sideband
  /// input of the same number. None streams until it is started, by a test or through its
  /// registers on I2C, once a test has put it on a bus (`smb[n].Attach(address, sensor.i2c())`).
  std::array<VirtualSensor, IspFrontEnd::kInterfaces> sensors{{{core.clock(), "sensor0"},
                                                               {core.clock(), "sensor1"},
                                                               {core.clock(), "sensor2"},
                                                               {core.clock(), "sensor3"},
                                                               {core.clock(), "sensor4"}}};
  /// The default board's camera (a board without a board file): an IMX248 on the ISP's I2C bus
  /// 0 at its address, its stream through MIPI CSI-2 receiver 0 into sensor interface 0. It
  /// looks at darkness until it is given a scene. A chip that a test attaches at its address
  /// before the board is fitted takes its place.
  Imx248 imx248{core.clock(), "imx248"};
  static constexpr unsigned kImx248Bus = 0, kImx248Interface = 0, kImx248Receiver = 0;
  std::array<SmbMaster, irisk::board::kSmbMasterCount> smb{
      {{core.clock(), 0}, {core.clock(), 1}, {core.clock(), 2}, {core.clock(), 3}}};
  // Plain storage.
  RegisterFile pins;
  RegisterFile power_control;
  RegisterFile cpu_dpe;
  /// The ISP's I2C masters, idle and with no chip on their buses: both lines read high, and no
  /// transfer completes.
  RegisterFile smb_blocks[irisk::board::kSmbBlockCount];
  /// The SPMI block: its CSR block, its controllers, and the Harro on each bus that has one.
  RegisterFile spmi_csr;
  std::array<IspSpmi, irisk::board::kSpmiBusCount> spmi{
      {{core.clock(), 0, spmi_csr}, {core.clock(), 1, spmi_csr}, {core.clock(), 2, spmi_csr}}};
  std::array<std::unique_ptr<HarroPmu>, irisk::board::kSpmiBusCount> pmus;
  /// The I2C power chips, where the board has them.
  std::unique_ptr<Quib> quib;
  std::unique_ptr<Ncp6904c> power_ic;
  std::unique_ptr<Cd3710> bias_dac;
  /// A plain memory of 16-bit register addresses, where a board file puts one.
  std::unique_ptr<I2cRegisterChip> eeprom;
  /// What the board's laser and projectors emitted, as their models lit.
  EmissionLog emissions{core.clock()};
  /// The camera modules' lens actuators, in their board file's order: each chip moves a lens of
  /// its own, whose true position judges the firmware's loops.
  struct Lens {
    std::unique_ptr<LensPlant> plant;
    std::unique_ptr<FocusChip> focus;  // or
    std::unique_ptr<StabiliserChip> stabiliser;
    BoardChip::Supply supply = BoardChip::kAlways;
    unsigned supply_pin = 0;
    unsigned bus = 0;  // where its chip answers
  };
  std::vector<Lens> lenses;
  /// The flash chips and depth projectors, in their board file's order.
  std::vector<std::unique_ptr<FlashChip>> flash_chips;
  std::vector<std::unique_ptr<ProjectorModule>> projectors;
  /// The camera module's calibration memory, where the board has one: a 24LS128/256 or an
  /// SN657095 (with its power IC), or the window of the NCP6904C above.
  std::unique_ptr<Eeprom24ls> memory_24ls;
  std::unique_ptr<Sn657095> memory_sn657095;
  /// The image sensors of the board's file, each at its chip's address on its bus, its stream
  /// through its receiver into its sensor interface; a sensor on the serial link is the far end
  /// of its link controller. Each looks at darkness until it is given a scene: `on_sensor_fitted`
  /// hears of each as it is fitted.
  struct FittedSensor {
    std::string model;
    unsigned bus;
    unsigned interface;
    std::unique_ptr<RegisterSensor> sensor;
  };
  std::vector<FittedSensor> fitted_sensors;
  std::function<void(std::string_view model, RegisterSensor&)> on_sensor_fitted;
  /// The time-of-flight camera, where the board has one: its IMX590 with the module memory
  /// beside it, and the laser module on its strobe bus.
  std::unique_ptr<Imx590> tof_sensor;
  std::unique_ptr<LaserModule> laser;
  /// The board's sensor of that model (the default board's IMX248 among them); none when the
  /// board has none.
  RegisterSensor* Sensor(std::string_view model);
  std::string board_directory = DefaultBoardDirectory();

 private:
  /// The part of the shared window that lies below the host's memory. An image without a host
  /// allocates from it.
  Ram low_shared_memory_{irisk::board::kSharedBase,
                         Chip::kHostMemoryBase - irisk::board::kSharedBase};
  RegisterFile clock_register_;
  class ReceiverRoute;
  std::unique_ptr<ReceiverRoute> Route(VirtualSensor& sensor, unsigned interface,
                                       unsigned receiver);
  std::unique_ptr<ReceiverRoute> Route(VirtualSensor& sensor, unsigned interface,
                                       std::function<bool()> link_up,
                                       std::function<void()> on_embedded = nullptr);
  std::array<std::unique_ptr<ReceiverRoute>, IspFrontEnd::kInterfaces> routes_;
  std::unique_ptr<ReceiverRoute> imx248_route_;
  std::vector<std::unique_ptr<ReceiverRoute>> sensor_routes_;
  void FitSensor(const BoardChip& chip);
  void FitTofSensor(const BoardChip& chip);
  void FitLaser(const BoardChip& chip);
  void WireLaserStrobe();
  void IspPinWritten(unsigned pin, bool level);
  /// I2C bus `number` as the configurator counts them: 0-3 the ISP's masters, then the bridges.
  I2cBus& I2cBusOf(unsigned number);
  void FitI2cChip(PowerChip& chip, uint8_t address, unsigned bus);
  void FitI2cTarget(I2cTarget& target, uint8_t address, unsigned bus);
  void FitModuleChip(const BoardChip& chip);
  /// Powers each actuator and projector as its supply stands now.
  void UpdateSupplies();
  /// Fills a module memory from the image that its board-file line names, if any.
  void LoadImage(MemoryCells& cells, const BoardChip& chip) const;

  std::array<bool, 20> isp_pin_levels_{};
  std::array<unsigned, irisk::board::kSpmiBusCount> pmu_reset_pins_{};
  std::vector<std::string> power_record_;
  /// Each projector's enable pin on the first camera PMU, by its place in `projectors`.
  std::vector<std::optional<unsigned>> projector_enables_;
  unsigned laser_bus_ = 0;
  /// The I2C chips fitted, by bus and address.
  std::vector<std::pair<unsigned, uint8_t>> fitted_i2c_;
};

}  // namespace sim
