// The image's start: the platform, the threads that hand the boot to "main", and the boot passes.
#pragma once

namespace lumo {

/// Called by `main`. Returns only if "init" is ever resumed.
int Kalp_main();

/// Makes the bus controllers, unless they are made already; the image defines it beside its
/// services. Threads only.
void bus_controllers_create();

/// The last of the pin set-up, on "main" before the services' passes; the image defines it beside
/// its services. Hands the proximity component its bus, starts the baseband link on "main" and
/// attaches the component to a "prox" service, if there is one.
void prox_component_attach();

}  // namespace lumo
