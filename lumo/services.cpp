// The image's services, in registry order, its host endpoints in the order of their construction,
// and which services share an endpoint.

#include "lumo/audio/platform/graph.h"
#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/app.h"
#include "lumo/kalp/historical.h"
#include "lumo/kalp/interrupt_endpoint.h"
#include "lumo/kalp/mailbox_endpoint.h"
#include "lumo/kalp/profile/profile_service.h"
#include "lumo/kalp/registry.h"
#include "lumo/kalp/startup.h"
#include "lumo/kalp/systick_service.h"
#include "lumo/kalp/wakehint.h"
#include "lumo/sensors/baseband/link/service.h"
#include "lumo/sensors/bus/controller_set.h"
#include "lumo/sensors/compass/hscdtd602a.h"
#include "lumo/sensors/imu/OrvakAccelGyroCombo.h"
#include "lumo/sensors/imu/bmi262.h"
#include "lumo/sensors/pressure/BMP284.h"
#include "lumo/sensors/proximity.h"
#include "lumo/sensors/torvi.h"
#include "lumo/voicetrigger/OrvakLumoVoiceTrigger.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/device_motion.h"
#include "lumo/wistra/dm_service.h"
#include "lumo/wistra/gesture_service.h"
#include "lumo/wistra/orientation_service.h"

namespace lumo {
namespace {

MirskApp app;
WakeHintService wakehint;
ProfileService profile_service;
SystickService systick;
TorviControl torvi_control;
VerIzired torvi_link;

// The link starts disabled, until the host lets it run. The boot starts it on "main" before the
// services' passes.
BasebandLink baseband_link(devices::uarts[board::kBasebandUart],
                           {.wake = board::kBasebandWakeLine, .peer = board::kBasebandPeerLine},
                           /*builtDisabled=*/true);
UartBasebandService baseband(baseband_link, {.present = board::kBasebandPresent,
                                             .wakeGpio = board::kBasebandWakeGpio});

constinit SequencerDeviceWith<Bmi262::kBurstBytes, Bmi262::kQueuedBursts> imu_bus(
    {.scm = &devices::spi_sequencer,
     .chipSelect = board::kImuChipSelect,
     .registerChannel = board::kImuRegisterChannel,
     .burstChannel = board::kImuFifoChannel,
     .frequency = board::kImuClockHz});
OrvakAccelGyroCombo<Accel> accel_sensor;
OrvakAccelGyroCombo<Gyro> gyro_sensor;
Bmi262 imu(accel_sensor, gyro_sensor, imu_bus);

constinit SequencerDeviceWith<HSCDTD602A::kMaxWatermark * sizeof(hscdtd602a::FifoPacket), 4>
    compass_bus({.scm = &devices::i2c_sequencers[board::kCompassSequencer],
                 .bus = SequencerDevice::Bus::kI2c,
                 .chipSelect = 0,
                 .address = board::kCompassAddress,
                 .registerChannel = board::kCompassRegisterChannel,
                 .burstChannel = board::kCompassFifoChannel,
                 .frequency = board::kCompassClockHz});
HSCDTD602A_scm compass_sensor(compass_bus);

constinit SequencerDeviceWith<bmp284::kDataBytes, 4> barometer_bus(
    {.scm = &devices::spi_sequencer,
     .chipSelect = board::kBarometerChipSelect,
     .registerChannel = board::kBarometerRegisterChannel,
     .burstChannel = board::kBarometerDataChannel,
     .frequency = board::kBarometerClockHz});
BMP284_scm pressure_sensor(barometer_bus);

wistra::VorpelKalpService motion_service;
wistra::VorpelKalpDMService devmotion_service(4, *wistra::Vorpel_dm_containers()[0]);
wistra::VorpelKalpDM6Service devmotion6_service(5, *wistra::Vorpel_dm_containers()[1]);
wistra::VorpelKalpDMService devmotion10_service(8, *wistra::Vorpel_dm_containers()[2]);
wistra::GestureService gesture_service;
wistra::OrientationService orientation_service;
OrvakLumoVoiceTriggerKalpService voice_trigger;

/// For a service named "prox", which this image does not have.
ProximityComponent proximity;

[[gnu::section("_kalp_service")]] constinit KalpServiceEntry registry[] = {
    {.name = "KalpApp", .flags = KALP_SERVICE_SYSTEM, .object = &app},
    {.name = "wakehint", .flags = 0, .object = &wakehint},
    {.name = "accel", .flags = 0, .object = &accel_sensor},
    {.name = "gyro", .flags = 0, .object = &gyro_sensor},
    {.name = "profile", .flags = KALP_SERVICE_SYSTEM, .object = &profile_service},
    {.name = "systick", .flags = KALP_SERVICE_SYSTEM, .object = &systick},
    {.name = "torvicontrol", .flags = KALP_SERVICE_SYSTEM, .object = &torvi_control},
    {.name = "torvi", .flags = KALP_SERVICE_SYSTEM, .object = &torvi_link},
    {.name = "baseband", .flags = KALP_SERVICE_SYSTEM, .object = &baseband},
    {.name = "bmi262", .flags = KALP_SERVICE_NO_HOST, .object = &imu},
    {.name = "compass", .flags = 0, .object = &compass_sensor},
    {.name = "pressure", .flags = 0, .object = &pressure_sensor},
    {.name = "devmotion6", .flags = 0, .object = &devmotion6_service},
    {.name = "wistra", .flags = 0, .object = &motion_service},
    {.name = "gesture", .flags = 0, .object = &gesture_service},
    {.name = "orientation", .flags = 0, .object = &orientation_service},
    {.name = "devmotion", .flags = 0, .object = &devmotion_service},
    {.name = "devmotion10", .flags = 0, .object = &devmotion10_service},
    {.name = "lumo-voicetrigger", .flags = KALP_SERVICE_SYSTEM, .object = &voice_trigger},
    {.name = "lumo-audio", .flags = KALP_SERVICE_SYSTEM, .object = &lumo_audio_controller},
};

constexpr EndpointBinding kalp_endpoint_map[] = {
    {"misc", 0, 0, "KalpApp"},           {"misc", 0, 1, "torvicontrol"},
    {"misc", 0, 3, "baseband"},          {"aggregate1", 0, 0, "gesture"},
    {"aggregate1", 0, 1, "orientation"}, {"aggregate1", 0, 2, "wakehint"},
};

constexpr uint32_t kPlain = kEndpointTransient;
constexpr uint32_t kShared = kEndpointWakeCapable;
constexpr uint32_t kWithHistory = kEndpointTransient | kEndpointWakeCapable | kEndpointHistorical;
constexpr uint32_t kWakeOnly = kEndpointTransient | kEndpointWakeCapable;

HistoricalRingClient ring_client;
SharedHistoricalQueue accel_history, ttw_history, wistra_history, audio_history;

template <uint8_t kCapacity>
struct HostEndpoint {
  HostEndpoint(const char* name, uint32_t config, HistoricalStore* historical = nullptr)
      : endpoint(name, config, adapter, historical) {}

  EndpointAdapterWith<kCapacity> adapter;
  MailboxSharedMemoryEndpoint endpoint;
};

HostEndpoint<1> gyro("gyro", kPlain);
HostEndpoint<1> compass("compass", kPlain);
HostEndpoint<1> pressure("pressure", kPlain);
HostEndpoint<1> devmotion("devmotion", kPlain);
HostEndpoint<1> devmotion6("devmotion6", kPlain);
HostEndpoint<1> devmotion10("devmotion10", kPlain);
HostEndpoint<1> profile("profile", kPlain);
HostEndpoint<1> prox("prox", kPlain);
HostEndpoint<10> misc("misc", kShared, &ring_client);
HostEndpoint<6> aggregate1("aggregate1", kShared, &ring_client);
HostEndpoint<6> aggregate2("aggregate2", kShared, &ring_client);
HostEndpoint<1> accel("accel", kWithHistory, &accel_history);
HostEndpoint<1> ttw("ttw", kWithHistory, &ttw_history);
HostEndpoint<1> wistra("wistra", kWithHistory, &wistra_history);
HostEndpoint<1> audio("lumo-audio", kWithHistory, &audio_history);
HostEndpoint<1> voicetrigger("lumo-voicetrigger", kWakeOnly, &ring_client);

/// The camera's link, which its service attaches once the host has named the rings.
EndpointAdapterWith<1> torvi_adapter;
InterruptSharedMemoryEndpoint torvi_endpoint("torvi", kEndpointTransient | kEndpointOwnerAttaches,
                                             torvi_adapter);

}  // namespace

std::span<KalpServiceEntry> Kalp_registry() { return registry; }

std::span<const EndpointBinding> Kalp_endpoint_map() { return kalp_endpoint_map; }

void bus_controllers_create() { scm_controllers_get(); }

void prox_component_attach() {
  if (scm_controllers_exist()) {
    proximity.setBus(scm_controllers_get().directController(0));
  }
  BasebandLink_start(baseband_link, RunLoop_main());
  Kalp_attach_component(registry, "prox", proximity);
}

}  // namespace lumo
