/*
 * Wires the ISP processor's simulated devices to its bus and interrupt controller, and fits one
 * board's camera chips to them. The constructor makes the fixed connections; FitCameraPower then
 * reads the board's file and has a helper create each chip, attach it and note its address for
 * later removal. Frames from a fitted sensor pass through a ReceiverRoute, which lets them into
 * the ISP while the link is up. Pin writes, PMU pin changes and power chip changes meet in
 * UpdateSupplies, which switches actuators and projectors. Load must come before Start, which
 * begins execution in the RAM that Load fills.
 */
#include "sim/boards/irisk/irisk_board.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "irisk/regmap/bank_description.h"
#include "platform/abi/channel_table.h"
#include "sim/core/error.h"
#include "sim/core/files.h"
#include "sim/devices/sensor/lpdp_link.h"
#include "sim/devices/sensor/sensor_models.h"

namespace sim {

using namespace irisk::board;

namespace {

// The engine keeps up to 50 register shadows in the host's memory, each a bank's registers and a
// copy of every table with a 16-byte header before each copy; the frames need some hundreds of MiB
// besides.
constexpr uint64_t ShadowBytes() {
  uint64_t bytes = irisk::regmap::bank::kModelledBytes;
  for (const irisk::regmap::bank::TablePort& table : irisk::regmap::bank::kTablePorts) {
    // A table of 256 words with two copies adds 2 * (16 + 1024) = 2080 bytes.
    bytes += table.copies * (16 + uint64_t{4} * table.words);
  }
  return bytes;
}
constexpr uint64_t kShadows = 50;
constexpr uint64_t kFrameBytes = 512 * base::kMiB;
// If the register map outgrows the host's memory, the build stops here instead of the simulated
// host running out of room.
static_assert(kShadows * ShadowBytes() + kFrameBytes <= Chip::kHostMemorySize);

static_assert(kIspTimerCount == IspTimers::kTimers && kIspTimerStride == IspTimers::kStride);
// The timers are mapped inside the mailbox block, just below the scratch registers, and must not
// reach into them.
static_assert(kIspTimers + IspTimers::kBytes <= kScratchRegisters);
static_assert(kSpmiBusCount == irisk::sSocSpmiBlock::kBuses);
// SocSpmi narrows these addresses to 32 bits and relies on this check.
static_assert(kSpmiBuses + kSpmiBusStride * kSpmiBusCount <= UINT32_MAX, "the host gives 32 bits");

// I2C buses 0 to 3 are the ISP's own masters, and those from 4 up are bridges inside the camera
// PMUs. Bridge buses go away with their PMU, which is why removal treats the two ranges
// differently.
constexpr unsigned kFirstBridgeBus = 4;

// The ISP's pins 4 to 19 are configuration registers of the pin block, one a word; bit 0 is the
// level.
constexpr unsigned kFirstConfiguredPin = 4, kLastPin = 19;
// The Nasker bridge's lines among the ISP's pins: low holds it in reset, low shuts it down.
constexpr unsigned kNaskerResetPin = 5, kNaskerShutdownPin = 7;

}  // namespace

/// A sensor's stream through a receiver, which passes a frame only when its link is up at the
/// frame's V-sync.
class IriskBoard::ReceiverRoute final : public FrameSink {
 public:
  // `next` is kept by reference and must outlive the route. `on_embedded` may be empty, for
  // receivers that raise no interrupt for embedded data.
  ReceiverRoute(std::function<bool()> link_up, std::function<void()> on_embedded, FrameSink& next)
      : link_up_(std::move(link_up)), on_embedded_(std::move(on_embedded)), next_(next) {}

  void FrameStart(const SensorFrame& frame) override {
    // The link is sampled once for the whole frame. If it drops halfway the frame still ends
    // properly, and if it comes up halfway the rest is held back, so the ISP does not get a part
    // without its start.
    passing_ = link_up_();
    if (passing_) {
      next_.FrameStart(frame);
    }
  }
  void EmbeddedData(const SensorFrame& frame) override {
    if (passing_) {
      if (on_embedded_) {
        on_embedded_();
      }
      next_.EmbeddedData(frame);
    }
  }
  void FrameEnd(const SensorFrame& frame) override {
    if (passing_) {
      next_.FrameEnd(frame);
    }
  }
  void SecondaryData(const SensorFrame& frame, uint8_t stream_id,
                     std::span<const uint8_t> bytes) override {
    if (passing_) {
      next_.SecondaryData(frame, stream_id, bytes);
    }
  }

 private:
  std::function<bool()> link_up_;
  std::function<void()> on_embedded_;
  FrameSink& next_;
  bool passing_ = false;
};

// Defined here, where ReceiverRoute is complete, because destroying the unique_ptrs that hold the
// routes needs the full type.
IriskBoard::~IriskBoard() = default;

std::unique_ptr<IriskBoard::ReceiverRoute> IriskBoard::Route(VirtualSensor& sensor,
                                                             unsigned interface,
                                                             std::function<bool()> link_up,
                                                             std::function<void()> on_embedded) {
  // The sensor is given a bare pointer to the route, so the caller has to keep the returned object
  // for as long as the sensor may stream.
  auto route = std::make_unique<ReceiverRoute>(std::move(link_up), std::move(on_embedded),
                                               isp.front_end.Input(interface));
  sensor.Connect(route.get());
  return route;
}

std::unique_ptr<IriskBoard::ReceiverRoute> IriskBoard::Route(VirtualSensor& sensor,
                                                             unsigned interface,
                                                             unsigned receiver) {
  if (receiver >= MipiCsi2::kReceivers) {
    Fail("the ISP has no MIPI receiver {}", receiver);
  }
  // Bit 13 of the receiver's interrupt status: non-image data received.
  return Route(
      sensor, interface, [this, receiver] { return mipi.Running(receiver); },
      [this, receiver] { mipi.RaiseInterrupt(receiver, 1u << 13); });
}

void IriskBoard::RouteThroughMipi(unsigned interface, unsigned receiver) {
  // The right side runs first, so the sensor is already connected to its new route when the
  // assignment destroys the old one.
  routes_.at(interface) = Route(sensors.at(interface), interface, receiver);
}

void IriskBoard::RouteThroughLpdp(unsigned interface, unsigned controller) {
  if (controller >= LpdpReceiver::kControllers) {
    Fail("the LPDP receiver has no link controller {}", controller);
  }
  routes_.at(interface) = Route(sensors.at(interface), interface, [this, controller] {
    // Lane 0 stands for the whole link: frames pass once it has symbol lock.
    return (lpdp.LaneStatus(controller, 0) & LpdpReceiver::kSymbolLocked) != 0;
  });
}

IriskBoard::IriskBoard(Chip& chip, std::string image) : core(chip, std::move(image)) {
  Bus& bus = core.bus;
  bus.Map(ram);
  bus.Map(low_shared_memory_);
  bus.Map(chip.host_memory());
  bus.Map(kMailboxBlock, ChannelMailbox::kDoorbellBlockBytes, mailbox.doorbell_registers);
  // The rest of the block below the scratch registers is the doorbells' plain storage.
  bus.Map(kIspTimers, IspTimers::kBytes, isp_timers);
  for (unsigned master = 0; master < kSmbMasterCount; ++master) {
    bus.Map(kSmbMasters + kSmbMasterStride * master, SmbMaster::kBytes, smb[master]);
  }
  bus.Map(kScratchRegisters, ChannelMailbox::kScratchBytes, mailbox.scratch_registers);
  bus.Map(kInterruptController, EventController::kBytes, interrupts);
  bus.Map(kPinConfiguration, kDevicePageSize, pins);
  bus.Map(kPowerControl, kDevicePageSize, power_control);
  bus.Map(kCpuDpe, kCpuDpeBytes, cpu_dpe);
  bus.Map(kClockRegister, sizeof(uint32_t), clock_register_);
  bus.Map(kCounterBlock, kDevicePageSize, counters);
  bus.Map(kUart, kDevicePageSize, uart);
  // The block's status word: SDA in bit 3 and SCL in bit 4, high on an idle bus.
  constexpr base::Register32 kSmbStatus{0x14};
  constexpr uint32_t kLinesHigh = 0x18;
  for (unsigned n = 0; n < kSmbBlockCount; ++n) {
    bus.Map(kSmbBlocks + n * kSmbBlockStride, kSmbBlockStride, smb_blocks[n]);
    smb_blocks[n].OnRead(kSmbStatus, [] { return kLinesHigh; });
  }
  isp.Map();
  // The engine's DMA reaches the host's memory, never the core's own.
  isp.engine_port.AddHostMemory(low_shared_memory_.base(), low_shared_memory_.size());
  isp.engine_port.AddHostMemory(chip.host_memory().base(), chip.host_memory().size());
  for (unsigned n = 0; n < sensors.size(); ++n) {
    // By default these sensors feed the front end directly, with no link to wait for.
    // RouteThroughMipi and RouteThroughLpdp put a receiver in between.
    sensors[n].Connect(&isp.front_end.Input(n));
    isp.front_end.ConnectSideband(n, static_cast<int>(n));
  }
  // The built-in camera's stream is routed here once. Whether the firmware can reach the camera
  // over I2C is decided in FitCameraPower.
  imx248_route_ = Route(imx248.stream(), kImx248Interface, kImx248Receiver);
  lpdp.Map(bus);
  mipi.Map(bus);
  bus.Map(kSpmiCsr, IspSpmi::kCsrBytes, spmi_csr);
  for (unsigned n = 0; n < kSpmiBusCount; ++n) {
    bus.Map(kSpmiBuses + kSpmiBusStride * n, IspSpmi::kBytes, spmi[n]);
    spmi[n].interrupt.Connect(interrupts.lines[kFirstSpmiInterrupt + n]);
  }

  interrupts.output.Connect(core.irq);
  // The core's own timers enter the controller by its timer inputs, apart from the numbered lines
  // that the devices below use.
  core.physical_timer.line.Connect(interrupts.timers[0]);
  core.virtual_timer.line.Connect(interrupts.timers[1]);
  for (unsigned doorbell = 0; doorbell < vrm::kDoorbellCount; ++doorbell) {
    mailbox.to_target[doorbell].Connect(interrupts.lines[vrm::kFirstDoorbellInterrupt + doorbell]);
  }

  for (size_t engine = 0; engine < isp.pio.size(); ++engine) {
    isp.pio[engine].interrupt.Connect(interrupts.lines[kPioDmaInterrupts[engine]]);
  }
  isp.depth.interrupt.Connect(interrupts.lines[kDepthEngineInterrupt]);
  isp.depth.gdr_interrupt.Connect(interrupts.lines[kDepthGdrInterrupt]);
  for (unsigned timer = 0; timer < kIspTimerCount; ++timer) {
    isp_timers.lines[timer].Connect(interrupts.lines[kFirstIspTimerInterrupt + timer]);
  }
  for (unsigned master = 0; master < kSmbMasterCount; ++master) {
    smb[master].interrupt.Connect(interrupts.lines[kFirstSmbInterrupt + master]);
  }
  mipi.interrupt.Connect(interrupts.lines[MipiCsi2::kInterruptLine]);
  for (unsigned line = 0; line < IspTopLevel::kLines; ++line) {
    isp.top_level.lines[line].Connect(interrupts.lines[IspTopLevel::kFirstLine + line]);
  }

  for (unsigned pin = kFirstConfiguredPin; pin <= kLastPin; ++pin) {
    // Pin 4 is at offset 0 and pin 19 at offset 60. Each callback keeps its own pin number, and
    // passes on bit 0 alone.
    pins.AfterWrite(base::Register32{4 * (pin - kFirstConfiguredPin)},
                    [this, pin](uint64_t value) { IspPinWritten(pin, (value & 1) != 0); });
  }

  clock_register_.OnRead(base::Register32{0}, [] { return kSystemClockMHz; });
  uart.on_line = [this](std::string_view line) { core.Log(line); };
}

void IriskBoard::Load() { ram.CopyIn(kRamBase, core.firmware().binary()); }

void IriskBoard::Start() {
  // PowerOff forgets this register, so it is set again at every start, before the core runs and
  // can read it.
  power_control.Set(::power_control::kControl, ::power_control::kKeepAwake);
  core.Start(kRamBase, 3);
}

void IriskBoard::PowerOff() {
  // The core stops first, and the devices lose their state after it. The chips stay fitted, so the
  // same board can be loaded and started again without FitCameraPower.
  core.PowerOff();
  mailbox.LosePower();
  interrupts.LosePower();
  uart.LosePower();
  isp.LosePower();
  for (VirtualSensor& sensor : sensors) {
    sensor.Stop();
  }
  imx248.LosePower();
  for (FittedSensor& fitted : fitted_sensors) {
    fitted.sensor->LosePower();
  }
  // The camera modules' supplies go with the board's: each comes back as it was at power-on.
  if (tof_sensor != nullptr) {
    tof_sensor->SetPowered(false);
    tof_sensor->SetPowered(true);
  }
  if (laser != nullptr) {
    laser->SetPowered(false);
    laser->SetPowered(true);
  }
  isp_timers.LosePower();
  lpdp.LosePower();
  mipi.LosePower();
  for (SmbMaster& master : smb) {
    master.LosePower();
  }
  for (RegisterFile* device :
       std::initializer_list<RegisterFile*>{&counters, &pins, &power_control, &cpu_dpe}) {
    device->ForgetRegisters();
  }
  for (RegisterFile& block : smb_blocks) {
    block.ForgetRegisters();
  }
  // The pins read low again, and the PMUs that they held in reset are in reset once more.
  for (unsigned pin = kFirstConfiguredPin; pin <= kLastPin; ++pin) {
    // Forgetting the pin block's registers does not update the recorded levels, so they are
    // lowered here. IspPinWritten ignores pins that were low already; the others go into the power
    // record and take their supplies and PMU resets with them.
    IspPinWritten(pin, false);
  }
  for (IspSpmi& controller : spmi) {
    controller.LosePower();
  }
  spmi_csr.ForgetRegisters();
}

HarroPmu& IriskBoard::FitPmu(unsigned bus, uint8_t revision, unsigned reset_pin) {
  // The PMU's slot in `pmus` is its SPMI bus number, and its reset must be on a pin that has a
  // configuration register, 4 to 19, as no other pin reports its writes.
  if (bus >= kSpmiBusCount || reset_pin < kFirstConfiguredPin || reset_pin > kLastPin) {
    Fail("no Harro on SPMI bus {} with its reset on pin {}", bus, reset_pin);
  }
  pmus[bus] = std::make_unique<HarroPmu>(core.clock(), revision);
  HarroPmu& pmu = *pmus[bus];
  pmu.raise_vector = [this, bus](unsigned vector) {
    spmi[bus].RaiseSlaveVector(HarroPmu::kSlave, vector);
  };
  pmu.on_change = [this, bus](const HarroPmu::Change& change) {
    power_record_.push_back(fmt::format("PMU{} {}", bus, change.Text()));
    // Projectors can be enabled by a PMU pin, so a pin change may switch a supply; other changes
    // are just recorded.
    if (change.kind == HarroPmu::Change::kPin) {
      UpdateSupplies();
    }
  };
  spmi[bus].Attach(HarroPmu::kSlave, pmu);
  pmu_reset_pins_[bus] = reset_pin;
  // IspPinWritten reports changes alone, so a PMU fitted while its pin is already high has to be
  // given the present level here.
  pmu.SetReset(isp_pin_levels_[reset_pin]);
  return pmu;
}

void IriskBoard::IspPinWritten(unsigned pin, bool level) {
  // Firmware may write a level again. Without this return the power record would show switching
  // that did not happen, and the PMU would see its reset set once more.
  if (level == isp_pin_levels_[pin]) {
    return;
  }
  // The new level is stored before UpdateSupplies, which reads it from this array.
  isp_pin_levels_[pin] = level;
  power_record_.push_back(fmt::format("ISP pin {} {}", pin, level ? "on" : "off"));
  UpdateSupplies();
  for (unsigned bus = 0; bus < kSpmiBusCount; ++bus) {
    if (pmus[bus] != nullptr && pmu_reset_pins_[bus] == pin) {
      pmus[bus]->SetReset(level);
    }
  }
}

void IriskBoard::FitCameraPower(uint32_t board_id, bool two_pmus, uint8_t revision,
                                uint32_t optical_card) {
  // Replaces the fitted chips with those of `board_id`, and may be called repeatedly. Removal goes
  // from users to providers: chips leave the ISP's buses before they are destroyed, and the PMUs
  // go last because their bridges carry chips too. The laser is detached by itself because
  // AttachTo does not enter its addresses in fitted_i2c_.
  if (laser != nullptr && laser_bus_ < kFirstBridgeBus) {
    laser->DetachFrom(smb[laser_bus_]);
  }
  for (const auto& [bus, address] : fitted_i2c_) {
    // Chips on bridge buses need no detaching, as the bridge is destroyed with its PMU below.
    if (bus < kFirstBridgeBus) {
      smb[bus].Detach(address);
    }
  }
  fitted_i2c_.clear();
  quib.reset();
  power_ic.reset();
  bias_dac.reset();
  eeprom.reset();
  lenses.clear();
  flash_chips.clear();
  projectors.clear();
  projector_enables_.clear();
  memory_24ls.reset();
  memory_sn657095.reset();
  for (FittedSensor& fitted : fitted_sensors) {
    if (LpdpSensorLink* link = fitted.sensor->serial_link()) {
      // Both ends of an LPDP link know each other. The sensor's end is cut here, before the sensor
      // is destroyed, and the receiver's end below.
      link->Connect(nullptr, 0);
    }
  }
  sensor_routes_.clear();
  fitted_sensors.clear();
  tof_sensor.reset();
  laser.reset();
  for (unsigned controller = 0; controller < LpdpReceiver::kControllers; ++controller) {
    lpdp.SetFarEnd(controller, nullptr);
  }
  for (unsigned bus = 0; bus < kSpmiBusCount; ++bus) {
    spmi[bus].Detach(HarroPmu::kSlave);
    pmus[bus].reset();
  }
  const std::optional<std::vector<BoardChip>> chips = ReadBoardFile(board_directory, board_id);
  // A chip that a test has put at the camera's address stands in for it.
  if (!chips && !smb[kImx248Bus].HasChipAt(irisk::imx248::kBusAddress)) {
    // A board without a file gets the built-in camera. Recording the address lets the next fitting
    // remove it, and lets Sensor tell it from a test's chip.
    smb[kImx248Bus].Attach(irisk::imx248::kBusAddress, imx248);
    fitted_i2c_.emplace_back(kImx248Bus, irisk::imx248::kBusAddress);
  }
  for (const BoardChip& chip : chips.value_or(std::vector<BoardChip>{})) {
    // A line with no "optical-card" fits whatever card is reported. One with "optical-card 3" is
    // skipped when the host reports 5.
    if ((chip.two_pmus_only && !two_pmus) ||
        (chip.optical_card && *chip.optical_card != optical_card)) {
      continue;
    }
    switch (chip.kind) {
      case BoardChip::kPmu:
        // Chips are fitted in the file's order, so a PMU must be listed before what hangs on its
        // bridges; I2cBusOf fails otherwise.
        FitPmu(chip.bus, revision, chip.reset_pin).otp_outputs = chip.pmu_outputs;
        break;
      case BoardChip::kQuib:
        quib = std::make_unique<Quib>();
        FitI2cChip(*quib, Quib::kAddress, chip.bus);
        break;
      case BoardChip::kPowerIc:
        power_ic = std::make_unique<Ncp6904c>(&core.clock());
        LoadImage(power_ic->memory, chip);
        FitI2cChip(*power_ic, Ncp6904c::kAddress, chip.bus);
        break;
      case BoardChip::kBiasDac:
        bias_dac = std::make_unique<Cd3710>();
        FitI2cChip(*bias_dac, Cd3710::kAddress, chip.bus);
        break;
      case BoardChip::kEeprom:
        eeprom = std::make_unique<I2cRegisterChip>(2, chip.bytes);
        FitI2cTarget(*eeprom, chip.address, chip.bus);
        break;
      case BoardChip::kFocus:
      case BoardChip::kStabiliser:
      case BoardChip::kFlash:
      case BoardChip::kProjector:
        FitModuleChip(chip);
        break;
      case BoardChip::k24ls128:
      case BoardChip::k24ls256:
        // The part numbers count kilobits: 128 Kbit is 16384 bytes and 256 Kbit is 32768.
        memory_24ls = std::make_unique<Eeprom24ls>(
            core.clock(), chip.kind == BoardChip::k24ls128 ? 16384 : 32768);
        LoadImage(memory_24ls->cells, chip);
        FitI2cTarget(*memory_24ls, Eeprom24ls::kAddress, chip.bus);
        break;
      case BoardChip::kSn657095:
        memory_sn657095 = std::make_unique<Sn657095>(chip.address);
        LoadImage(memory_sn657095->cells, chip);
        FitI2cTarget(*memory_sn657095, chip.address, chip.bus);
        // The module answers at two addresses, its memory's and its power IC's, and both are
        // recorded for removal.
        FitI2cTarget(memory_sn657095->power_ic, Sn657095::kPowerIcAddress, chip.bus);
        break;
      case BoardChip::kSensor:
        if (chip.model == "imx590") {
          FitTofSensor(chip);
        } else {
          FitSensor(chip);
        }
        break;
      case BoardChip::kLaser:
        FitLaser(chip);
        break;
    }
  }
  // The flash chips fire on the strobe output of the first sensor that has one: the rear wide
  // camera's, which times the main flash.
  for (FittedSensor& fitted : fitted_sensors) {
    if (Signal* strobe = fitted.sensor->strobe_output(); strobe != nullptr) {
      // The callback goes through flash_chips at each change, so it holds no pointer to a single
      // chip. Only one sensor is wired, so two strobes cannot drive the same flash.
      strobe->OnChange([this](bool level) {
        for (const std::unique_ptr<FlashChip>& flash : flash_chips) {
          flash->strobe().Set(level);
        }
      });
      break;
    }
  }
  // A chip's supply may come from something listed after it, so the supplies are settled once more
  // when everything is in place.
  UpdateSupplies();
}

void IriskBoard::FitI2cTarget(I2cTarget& target, uint8_t address, unsigned bus) {
  // Attaching comes first, as I2cBusOf can fail; an address is recorded only once a chip is really
  // there.
  I2cBusOf(bus).Attach(address, target);
  fitted_i2c_.emplace_back(bus, address);
}

namespace {

// Finds the behaviour for a model's name, or nullptr. Some names share one: "rohm64290" and
// "rohm64742" act as the rohm64241.
const FocusChip::Kind* FocusKind(const std::string& model) {
  static const std::pair<const char*, const FocusChip::Kind*> kRows[] = {
      {"ad5816", &FocusChip::kAd5816},       {"ad5820", &FocusChip::kAd5820},
      {"ad5823", &FocusChip::kAd5823},       {"dw9712", &FocusChip::kDw9712},
      {"dw9717a", &FocusChip::kDw9717a},     {"dw9718", &FocusChip::kDw9718},
      {"rohm64241", &FocusChip::kRohm64241}, {"rohm64290", &FocusChip::kRohm64241},
      {"rohm64742", &FocusChip::kRohm64241}, {"sx8750", &FocusChip::kSx8750},
      {"rohm64305", &FocusChip::kRohm64305}, {"rohm64303", &FocusChip::kRohm64303},
      {"rohm64293", &FocusChip::kRohm64293}, {"stamfi", &FocusChip::kStamfi},
  };
  for (const auto& [name, kind] : kRows) {
    if (model == name) {
      return kind;
    }
  }
  return nullptr;
}

const StabiliserChip::Kind* StabiliserKind(const std::string& model) {
  return model == "ad5840"   ? &StabiliserChip::kAd5840
         : model == "ad5841" ? &StabiliserChip::kAd5841
         : model == "ad5842" ? &StabiliserChip::kAd5842
         : model == "ad5843" ? &StabiliserChip::kAd5843
         : model == "ad5844" ? &StabiliserChip::kAd5844
                             : nullptr;
}

}  // namespace

// Works out every supply afresh from the present pins and voltages, so it may be called after any
// change and in any order. SetPowered is called only on a real change; calling it each time would
// disturb chips whose supply stayed as it was.
void IriskBoard::UpdateSupplies() {
  for (Lens& lens : lenses) {
    bool on = true;
    if (lens.supply == BoardChip::kQuibPin) {
      // The Quib's buck is the actuator's supply: on from the expander's bring-up, and its
      // voltage is what the actuator-supply requests set. Its pin is a plain GPIO beside it.
      on = quib != nullptr && quib->BuckMillivolts() > 0;
    } else if (lens.supply == BoardChip::kIspPin) {
      on = isp_pin_levels_.at(lens.supply_pin);
    }
    if (lens.focus != nullptr && lens.focus->registers.powered() != on) {
      lens.focus->SetPowered(on);
    }
    if (lens.stabiliser != nullptr && lens.stabiliser->registers.powered() != on) {
      lens.stabiliser->SetPowered(on);
    }
  }
  for (size_t i = 0; i < projectors.size(); ++i) {
    // projector_enables_ runs parallel to `projectors`. A projector without an enable pin is on,
    // and one whose PMU is not fitted is off.
    const std::optional<unsigned> pin = projector_enables_.at(i);
    const bool on = !pin || (pmus[0] != nullptr && pmus[0]->PinLevel(*pin));
    if (projectors[i]->fenn.powered() != on) {
      projectors[i]->SetPowered(on);
    }
  }
}

// The board file's parser knows the same model names; a name that no row answers is a fault of
// this table.
void IriskBoard::FitModuleChip(const BoardChip& chip) {
  Clock& clock = core.clock();
  switch (chip.kind) {
    case BoardChip::kFocus: {
      const FocusChip::Kind* kind = FocusKind(chip.model);
      if (kind == nullptr) {
        Fail("the board has no focus chip model \"{}\"", chip.model);
      }
      Lens& lens = lenses.emplace_back();
      // The plant is made first, as the chip is built around a reference to it. Being on the heap,
      // it keeps its address even if the Lens moves.
      lens.plant = std::make_unique<LensPlant>(clock);
      lens.focus = std::make_unique<FocusChip>(clock, *kind, *lens.plant);
      lens.supply = chip.supply;
      lens.supply_pin = chip.supply_pin;
      lens.bus = chip.bus;
      FitI2cTarget(lens.focus->i2c(), kind->address, chip.bus);
      // Kinds with a Hall sensor answer at a second address, which exists on the bus only for
      // them.
      if (kind->hall != FocusChip::HallFormat::kNone) {
        FitI2cTarget(lens.focus->hall_port(), kind->hall_address, chip.bus);
      }
      break;
    }
    case BoardChip::kStabiliser: {
      const StabiliserChip::Kind* kind = StabiliserKind(chip.model);
      if (kind == nullptr) {
        Fail("the board has no stabiliser chip model \"{}\"", chip.model);
      }
      Lens& lens = lenses.emplace_back();
      lens.plant = std::make_unique<LensPlant>(clock);
      // The board line's address may be 0, meaning the chip's usual one. The addresses attached
      // below are therefore asked of the chip and not taken from the line.
      lens.stabiliser =
          std::make_unique<StabiliserChip>(clock, *kind, *lens.plant, "", chip.address);
      lens.supply = chip.supply;
      lens.supply_pin = chip.supply_pin;
      lens.bus = chip.bus;
      FitI2cTarget(lens.stabiliser->i2c(), lens.stabiliser->address(), chip.bus);
      FitI2cTarget(lens.stabiliser->stream(), lens.stabiliser->stream_address(), chip.bus);
      break;
    }
    case BoardChip::kFlash: {
      // The parser admits just "lm3566" and "lm3567" for a flash chip, so whatever is not the
      // second is the first.
      const FlashChip::Kind& kind =
          chip.model == "lm3567" ? FlashChip::kLm3567 : FlashChip::kLm3566;
      FlashChip& flash =
          *flash_chips.emplace_back(std::make_unique<FlashChip>(clock, kind, chip.address));
      FitI2cTarget(flash, flash.address(), chip.bus);
      break;
    }
    case BoardChip::kProjector: {
      // The name is formed before the module joins the list, so the first is "projector0".
      ProjectorModule& module = *projectors.emplace_back(
          std::make_unique<ProjectorModule>(clock, fmt::format("projector{}", projectors.size())));
      module.fenn.emissions = &emissions;
      FitI2cTarget(module.fenn, irisk::projector::fenn::kBusAddress, chip.bus);
      FitI2cTarget(module.kelva, irisk::projector::kelva::kBusAddress, chip.second_bus);
      module.kelva.status = chip.kelva_status;
      // Pushed even when there is no pin, to keep the index in step with `projectors`.
      projector_enables_.push_back(chip.pmu_enable);
      // A projector that names PMU pins must come after the PMU of SPMI bus 0 in the file.
      if ((chip.pmu_enable || chip.pmu_interrupt) && pmus[0] == nullptr) {
        Fail("the projector's pins are on a camera PMU that is not fitted");
      }
      if (chip.pmu_interrupt) {
        module.fenn.interrupt.OnChange([this, pin = *chip.pmu_interrupt](bool level) {
          if (pmus[0] != nullptr) {
            pmus[0]->SetInput(pin, level);
          }
        });
        // The callback reports later changes only, so the alarm's present level is copied to the
        // PMU's pin once here.
        pmus[0]->SetInput(*chip.pmu_interrupt, module.fenn.interrupt.IsRaised());
      }
      break;
    }
    default:
      break;
  }
}

void IriskBoard::FitSensor(const BoardChip& chip) {
  const SensorModel* model = FindSensorModel(chip.model);
  if (model == nullptr) {
    Fail("no sensor model is called \"{}\"", chip.model);
  }
  if (chip.interface >= IspFrontEnd::kInterfaces) {
    Fail("the ISP has no sensor interface {}", chip.interface);
  }
  // The name joins model and bus, as in "imx343@0", which tells two sensors of one model on
  // different buses apart.
  FittedSensor& fitted = fitted_sensors.emplace_back(FittedSensor{
      .model = chip.model,
      .bus = chip.bus,
      .interface = chip.interface,
      .sensor = model->make(core.clock(), fmt::format("{}@{}", chip.model, chip.bus))});
  RegisterSensor& sensor = *fitted.sensor;
  if (!chip.lens.empty()) {
    const LensFalloff* lens = FindModuleLens(chip.lens);
    if (lens == nullptr) {
      Fail("no module lens is called \"{}\"", chip.lens);
    }
    sensor.FitLens(*lens);
  }
  if (!chip.image.empty()) {
    // A model without a loader has no memory for the image, and the board file is refused instead
    // of the image being dropped silently.
    if (model->load_memory == nullptr) {
      Fail("the {} model keeps no calibration memory to load \"{}\" into", chip.model, chip.image);
    }
    model->load_memory(sensor, ReadFile(std::filesystem::path(board_directory) / chip.image));
  }
  FitI2cTarget(sensor, model->bus_address, chip.bus);
  if (chip.link == BoardChip::kMipi) {
    sensor_routes_.push_back(Route(sensor.stream(), chip.interface, chip.receiver));
  } else if (chip.link == BoardChip::kNasker) {
    // The bridge configures itself from its own memory and passes the sensor's lanes on while
    // it is out of reset and out of shutdown.
    sensor_routes_.push_back(Route(sensor.stream(), chip.interface, [this] {
      // Both pins are low after PowerOff, so no frame gets through until the firmware has raised
      // both. They are read at each frame's start.
      return isp_pin_levels_[kNaskerResetPin] && isp_pin_levels_[kNaskerShutdownPin];
    }));
  } else {
    LpdpSensorLink* link = sensor.serial_link();
    // Serial_link gives null for a sensor that has no LPDP output, so a board file cannot put such
    // a sensor on an LPDP link.
    if (link == nullptr || chip.receiver >= LpdpReceiver::kControllers) {
      Fail("the {} cannot be the far end of LPDP link controller {}", chip.model, chip.receiver);
    }
    link->Connect(&lpdp, chip.receiver);
    const unsigned controller = chip.receiver;
    sensor_routes_.push_back(Route(sensor.stream(), chip.interface, [this, controller] {
      return (lpdp.LaneStatus(controller, 0) & LpdpReceiver::kSymbolLocked) != 0;
    }));
  }
  // Called last, when the sensor is on its bus and routed, so the hook may work with it fully
  // connected.
  if (on_sensor_fitted) {
    on_sensor_fitted(fitted.model, sensor);
  }
}

void IriskBoard::FitTofSensor(const BoardChip& chip) {
  if (tof_sensor != nullptr) {
    Fail("the board has one time-of-flight camera");
  }
  // The checks come before the sensor is created, so a refused line leaves tof_sensor empty.
  if (chip.interface >= IspFrontEnd::kInterfaces || chip.link != BoardChip::kLpdp ||
      chip.receiver >= LpdpReceiver::kControllers) {
    Fail("the imx590 streams through an LPDP link controller into a sensor interface");
  }
  tof_sensor = std::make_unique<Imx590>(core.clock(), fmt::format("imx590@{}", chip.bus));
  // Its image is the module's memory beside it, which names the module and its build.
  if (!chip.image.empty()) {
    const std::vector<uint8_t> image =
        ReadFile(std::filesystem::path(board_directory) / chip.image);
    std::vector<uint8_t>& memory = tof_sensor->module_memory().registers;
    // A shorter image is accepted and fills the start of the memory; the bytes after it keep their
    // values.
    if (image.size() > memory.size()) {
      Fail("the imx590's module memory holds {} bytes, not the {} of \"{}\"", memory.size(),
           image.size(), chip.image);
    }
    std::ranges::copy(image, memory.begin());
  }
  FitI2cTarget(*tof_sensor, Imx590::kAddress, chip.bus);
  FitI2cTarget(tof_sensor->module_memory(), Imx590::kModuleMemoryAddress, chip.bus);
  // The sensor trains against the receiver as soon as the receiver's lanes are up.
  const unsigned controller = chip.receiver;
  sensor_routes_.push_back(Route(tof_sensor->stream(), chip.interface, [this, controller] {
    return (lpdp.LaneStatus(controller, 0) & LpdpReceiver::kSymbolLocked) != 0;
  }));
  WireLaserStrobe();
}

void IriskBoard::FitLaser(const BoardChip& chip) {
  if (laser != nullptr) {
    Fail("the board has one time-of-flight laser");
  }
  laser = std::make_unique<LaserModule>(core.clock(), "gosk");
  laser->laser.emissions = &emissions;
  // The module attaches its several chips itself, so their addresses are not in fitted_i2c_. The
  // bus number kept below is what FitCameraPower uses to detach them.
  laser->AttachTo(I2cBusOf(chip.bus));
  laser_bus_ = chip.bus;
  WireLaserStrobe();
}

// Called after either half is fitted, so the file may list them in any order: the first call finds
// one missing and does nothing, the second connects them.
void IriskBoard::WireLaserStrobe() {
  // The time-of-flight sensor fires the laser while its frames integrate.
  if (laser != nullptr && tof_sensor != nullptr) {
    tof_sensor->strobe.Connect(laser->laser.strobe);
  }
}

// Gives the first fitted sensor of that model, or nullptr. The time-of-flight sensor is kept in
// tof_sensor and is not found here.
RegisterSensor* IriskBoard::Sensor(std::string_view model) {
  for (FittedSensor& fitted : fitted_sensors) {
    if (fitted.model == model) {
      return fitted.sensor.get();
    }
  }
  // The address must be both occupied and recorded as fitted by the board. A test's own chip there
  // is not recorded, so it is not mistaken for the built-in camera.
  if (model == "imx248" && smb[kImx248Bus].HasChipAt(irisk::imx248::kBusAddress) &&
      std::ranges::find(fitted_i2c_,
                        std::pair<unsigned, uint8_t>{kImx248Bus, irisk::imx248::kBusAddress}) !=
          fitted_i2c_.end()) {
    return &imx248;
  }
  return nullptr;
}

I2cBus& IriskBoard::I2cBusOf(unsigned number) {
  if (number < kFirstBridgeBus) {
    return smb[number];
  }
  // With four bridges to a PMU, bus 9 is bridge 5 overall, which is bridge 1 of the PMU on SPMI
  // bus 1.
  const unsigned bridge = number - kFirstBridgeBus;
  HarroPmu* pmu = pmus[bridge / HarroPmu::kBridges].get();
  if (pmu == nullptr) {
    Fail("I2C bus {} is a bridge of a camera PMU that is not fitted", number);
  }
  return pmu->bridge(bridge % HarroPmu::kBridges);
}

void IriskBoard::FitI2cChip(PowerChip& chip, uint8_t address, unsigned bus) {
  // Unlike FitI2cTarget, this also listens to the chip: a change of the Quib's buck voltage can
  // switch an actuator on or off.
  chip.on_change = [this](const std::string& change) {
    power_record_.push_back(change);
    UpdateSupplies();
  };
  I2cBusOf(bus).Attach(address, chip.chip);
  fitted_i2c_.emplace_back(bus, address);
}

void IriskBoard::LoadImage(MemoryCells& cells, const BoardChip& chip) const {
  // With no image named, the cells stay as the chip was built. The path is taken from the board
  // folder.
  if (!chip.image.empty()) {
    cells.Load(ReadFile(std::filesystem::path(board_directory) / chip.image));
  }
}

bool IriskBoard::HasCameraPmus() const {
  return std::ranges::any_of(pmus, [](const auto& pmu) { return pmu != nullptr; });
}

// Gives the host the addresses at which the constructor mapped the SPMI blocks, so the two must
// use the same base and stride.
irisk::sSocSpmiBlock IriskBoard::SocSpmi() const {
  irisk::sSocSpmiBlock block{.csrBase = static_cast<uint32_t>(kSpmiCsr), .reserved = 0};
  for (unsigned n = 0; n < kSpmiBusCount; ++n) {
    block.busBase[n] = static_cast<uint32_t>(kSpmiBuses + kSpmiBusStride * n);
  }
  return block;
}

}  // namespace sim
