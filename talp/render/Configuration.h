// Configuration lives with the platform layer; this name is kept for render code that includes it from here.
#pragma once

#include "talp/platform/Configuration.h"
