/*
 * Joins the ISP's separate models into one device. The constructor connects them through
 * callbacks: a go word arriving at the top-level block is routed to the model that runs it,
 * front-end frames are passed on to the blocks that consume them live, and power switches reach
 * the registers they gate. Map then places the register windows on the bus, and LosePower resets
 * the parts together. The models share the two banks, the top-level block and one engine port.
 */
#include "sim/devices/isp/isp_hardware.h"

#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"

namespace sim {
namespace {

namespace board = irisk::board;
namespace bank = irisk::regmap::bank;

// Map sizes the depth windows by DepthEngine::kBytes while the PIO DMA checks addresses against
// the board's constant, so the two must agree.
static_assert(board::kDepthEngineBytes == DepthEngine::kBytes);

}  // namespace

// Members are built in declaration order, so the banks, top-level block and port exist before the
// engines that take references to them. The callbacks capture this, so the object must stay at its
// address once built.
IspHardware::IspHardware(Clock& clock, Bus& bus)
    : banks{{{clock, 0}, {clock, 1}}},
      top_level(clock),
      engine_port(bus, banks, top_level),
      engine(clock, engine_port),
      front_end(clock, banks, top_level, engine_port),
      statistics(clock, banks, top_level, engine_port),
      vision(clock, banks, top_level, engine_port),
      afe_proc(clock, banks, top_level, engine_port),
      cv_pipes(clock, banks, top_level, engine_port),
      pio{{{clock, bus, 0}, {clock, bus, 1}}},
      depth(clock, [this](uint64_t address,
                          uint64_t bytes) { return engine_port.HostMemory(address, bytes); }),
      power(clock, board::kIspPowerDomains),
      bus_(bus) {
  top_level.on_start = [this](unsigned source, uint32_t go) {
    if (source < IspFrontEnd::kInterfaces) {
      front_end.Go(source, go);
      return;
    }
    const uint32_t destinations = top_level.Destinations(source);
    const uint32_t extended = top_level.ExtendedDestinations(source);
    // A CV pipe is asked first and takes the whole start; a negative answer passes it on.
    if (const int pipe = cv_pipes.Takes(source, go, destinations); pipe >= 0) {
      cv_pipes.Start(static_cast<unsigned>(pipe), source, go);
      return;
    }
    const unsigned pipes = statistics.Takes(go, destinations);
    const unsigned blocks = vision.Takes(go, destinations);
    if (pipes == 0 && blocks == 0) {
      engine.Start(source, go, destinations, extended);
      return;
    }
    // The models of the blocks named end the source, unless the engine runs the rest: the
    // vision block when it is named, since its frame is the later to finish.
    const uint32_t rest =
        destinations & ~IspStatistics::DestinationsOf(pipes) & ~IspVision::DestinationsOf(blocks);
    // Exactly one model is told to end the source, so that done is not raised twice. With
    // statistics and vision both named and nothing left over, vision ends it; if other
    // destinations remain, or any extended ones, both get false and the engine ends it.
    const bool engine_too = rest != 0 || extended != 0;
    if (pipes != 0) {
      statistics.Start(source, go, pipes, !engine_too && blocks == 0);
    }
    if (blocks != 0) {
      vision.Start(source, go, blocks, !engine_too);
    }
    if (engine_too) {
      engine.Start(source, go, rest, extended);
    }
  };
  front_end.on_fep_picture = [this](unsigned fep, unsigned bank, uint32_t destinations,
                                    const front_end::Picture& picture) {
    statistics.Live(fep, bank, destinations, picture);
    vision.Live(fep, bank, destinations, picture);
  };
  front_end.on_readout = [this](unsigned interface, unsigned bank, uint32_t destinations,
                                const SensorFrame& frame) {
    afe_proc.Live(interface, bank, destinations, frame);
  };
  // A switch of any other domain changes nothing here.
  power.on_switch = [this](uint32_t domain, bool on) {
    if (domain == board::kGatedPowerDomain) {
      SetGatedPower(on);
    }
    if (domain == board::kDepthPowerDomain) {
      depth.SetPower(on);
    }
  };
}

void IspHardware::Map() {
  for (size_t n = 0; n < banks.size(); ++n) {
    bus_.Map(bank::kBankAddresses[n], bank::kModelledBytes, banks[n]);
  }
  // Has the same base address as bank 0, so this window overlaps the start of the one mapped by
  // the loop above.
  bus_.Map(bank::kBankAddresses[0], IspTopLevel::kBytes, top_level);
  bus_.Map(ThirdBank::base(), ThirdBank::bytes(), third_bank);
  bus_.Map(board::kDepthEngine, DepthEngine::kBytes, depth);
  bus_.Map(board::kDepthTunables, DepthEngine::kBytes, depth.tunables());
  for (size_t n = 0; n < pio.size(); ++n) {
    bus_.Map(board::kPioDma[n], board::kPioDmaBytes, pio[n]);
  }
  bus_.Map(kReadBandwidthOverride, sizeof(uint32_t), read_bandwidth_override);
  bus_.Map(kLatencyToleranceOverride, sizeof(uint32_t), latency_tolerance_override);
  bus_.Map(board::kIspPowerManager, power.bytes(), power);
}

// Covers the register storage of all three banks; the engine models are not told of the switch.
void IspHardware::SetGatedPower(bool on) {
  for (RegisterBank& bank : banks) {
    bank.SetGatedPower(on);
  }
  third_bank.SetGatedPower(on);
}

// Leaves the bus mappings alone, so Map need not run again afterwards. A new member that holds
// state has to be added here too.
void IspHardware::LosePower() {
  for (RegisterBank& bank : banks) {
    bank.LosePower();
  }
  engine.LosePower();
  front_end.LosePower();
  statistics.LosePower();
  vision.LosePower();
  afe_proc.LosePower();
  cv_pipes.LosePower();
  top_level.LosePower();
  third_bank.LosePower();
  for (PioDma& dma : pio) {
    dma.LosePower();
  }
  depth.LosePower();
  read_bandwidth_override.ForgetRegisters();
  latency_tolerance_override.ForgetRegisters();
  power.LosePower();
}

}  // namespace sim
