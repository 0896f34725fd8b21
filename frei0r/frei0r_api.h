// The public frei0r header (Debian's frei0r-plugins-dev), which declares its C routines without
// a linkage block of its own.
#pragma once

extern "C" {
#include <frei0r.h>
}
