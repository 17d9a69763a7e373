// The least of the host modules that the frame and the backend call before those modules land:
// each section goes when its module brings the whole behaviour.
#include <cmath>
#include <cstdlib>

#include "ui_host/engine_ui_host_internal.h"
