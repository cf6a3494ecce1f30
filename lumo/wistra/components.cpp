// The motion components, in the order in which they start and see the host's commands.

#include "lumo/wistra/activity_engine.h"
#include "lumo/wistra/compass_calibration.h"
#include "lumo/wistra/device_motion.h"
#include "lumo/wistra/elevation.h"
#include "lumo/wistra/gyro_bias_components.h"
#include "lumo/wistra/gyro_stores.h"
#include "lumo/wistra/ois_fusion.h"
#include "lumo/wistra/on_body.h"
#include "lumo/wistra/pressure_component.h"
#include "lumo/wistra/relays.h"
#include "lumo/wistra/sensor_buffers.h"

namespace lumo::wistra {
namespace {

StepRecordRepublisher step_republisher;
ActivityEngineComponent activity_engine;
// Declared after the activity engine that it is built with: objects in one file are constructed in
// the order of their declarations.
OnBodyComponent on_body(activity_engine);
VorpelMotionAlarms motion_alarms;
SensorBufferComponent sensor_buffers;
FullRateGyroComponent full_rate_gyro;
DecimatedGyroComponent decimated_gyro;
ElevationComponent elevation;
GpsSpeedForwarder gps_speed;
// The same class serves twice, with kTable here and kLinearFit below, and each instance has its
// own place in the chain.
VorpelGyroBiasComponent table_bias(VorpelGyroBiasComponent::kTable);
ActivityRecordFilter activity_filter;
CompassRelay compass_relay;
PressureComponent pressure;
VorpelGyroBiasComponent fit_bias(VorpelGyroBiasComponent::kLinearFit);
GyroBiasForwarder gyro_bias_forwarder;

// This order, not that of the declarations above, decides who starts first; on_body, for one,
// comes before the activity engine it refers to. Three entries come from function calls, so the
// array is filled at start-up and must not be read from another file's static initialisers.
VorpelServiceComponent* const chain[] = {
    &Vorpel_dm_provider(),
    &step_republisher,
    &Vorpel_torvi_ois(),
    &on_body,
    &activity_engine,
    &motion_alarms,
    &sensor_buffers,
    &full_rate_gyro,
    &Vorpel_compass_calibrator(),
    &decimated_gyro,
    &elevation,
    &gps_speed,
    &table_bias,
    &activity_filter,
    &compass_relay,
    &pressure,
    &fit_bias,
    &gyro_bias_forwarder,
};

}  // namespace

std::span<VorpelServiceComponent* const> Vorpel_components() { return chain; }

}  // namespace lumo::wistra
