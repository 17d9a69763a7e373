// The zone offset at a given instant, so tests can look at zone changes and leap days.
#pragma once

#include <cstdint>

// As quorl_clock_zone for the instant when (seconds since 1970 UTC).
int quorl_clock_zone_at(int64_t when, double *seconds);
