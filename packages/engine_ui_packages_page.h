// The clocks a package's flow reads (clock.wall, clock.zone) can be held at fixed values for
// repeatable test runs; the hold applies to every layer of the process.
#pragma once

// Holds clock.wall at wall when it is finite and not negative, else releases it; holds clock.zone
// at zone (seconds east of UTC) when it is finite within -50400..50400, else releases it.
void engine_ui_packages_hold_clock(double wall, double zone);
