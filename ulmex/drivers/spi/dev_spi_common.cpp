#include <optional>

#include "base/arithmetic.h"
#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/spi/dev_spi.h"

using namespace ulmex::spi;

namespace {

uint32_t clock_b_cycles(const ULX_dev_spi& spi, uint32_t microseconds) {
  return uint64_t{spi.config.clock_b_hz} * microseconds / 1'000'000;
}

std::optional<uint32_t> mode_bits(const ULX_spi_settings& settings) {
  switch (settings.mode) {
    case 0:
      return configuration::kSingleLane;
    case 1:
      if (settings.lanes != 1 && settings.lanes != 4 && settings.lanes != 8) {
        return std::nullopt;
      }
      return configuration::kLanes(settings.lanes) | configuration::kMode1;
    case 2:
      return configuration::kSingleLane | configuration::kMode2;
    default:
      return std::nullopt;
  }
}

ULX_status build_config(const ULX_dev_spi& spi, const ULX_spi_settings& settings,
                        ULX_spi_transfer_config& out) {
  using namespace configuration;
  out = {};
  const std::optional<uint32_t> mode = mode_bits(settings);
  const bool has_word_size =
      settings.word_bits == 8 || settings.word_bits == 16 || settings.word_bits == 32;
  if (!mode || !has_word_size || settings.clock_source > 1 || settings.polarity > 1 ||
      settings.phase > 1) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const bool on_clock_a = settings.clock_source == 0;
  out.configuration = *mode | kWordSize(settings.word_bits / 16) |
                      (settings.least_significant_first != 0 ? 0 : kMostSignificantFirst) |
                      (settings.option_d != 0 ? kOptionD : 0) | (on_clock_a ? kClockA : 0) |
                      (settings.polarity != 0 ? kPolarity : 0) |
                      (settings.phase != 0 ? kPhase : 0) | settings.low_configuration_bits |
                      kAlways;
  out.pin_control = spi.config.is_peripheral ? kPinsAsPeripheral : kPinsAsController;
  out.clock_divider = base::DivideOrZero(on_clock_a ? spi.config.clock_a_hz : spi.config.clock_b_hz,
                                         settings.frequency);
  out.first_delay_cycles = clock_b_cycles(spi, settings.first_delay_us);
  out.second_delay_cycles = clock_b_cycles(spi, settings.second_delay_us);
  return ULX_ST_OK;
}

void reset(ULX_dev_spi& spi) {
  std::optional<ULX_lock_guard> guard;
  if (ULX_arch_in_thread_context()) {
    guard.emplace(&spi.lock);
  }
  ulx_registers(&spi).Write(kControl, kResetFifos);
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  ULX_dev_spi& spi = *static_cast<ULX_dev_spi*>(device);
  switch (operation) {
    case ULX_DEV_INIT:
      if (const ULX_status status = ULX_dev_map_registers(device); ULX_ST_IS_ERROR(status)) {
        return status;
      }
      ULX_lock_init(&spi.lock);
      [[fallthrough]];
    case ULX_DEV_WAKE:
      ulx_registers(device).Write(kTimeoutCycles, clock_b_cycles(spi, spi.config.timeout_us));
      return ULX_ST_OK;
    case ULX_DEV_RESET:
      reset(spi);
      return ULX_ST_OK;
    case ULX_SPI_BUILD_CONFIG:
      return build_config(spi, *ulx_argument_as<const ULX_spi_settings>(argument),
                          *static_cast<ULX_spi_transfer_config*>(out));
    default:
      return ulx_dev_control_default<ULX_spi_methods>(device, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_spi_methods ULX_dev_spi_dispatch{{control}};
