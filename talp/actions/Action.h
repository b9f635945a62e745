// The class moved beside the nodes that run it; this path stays for existing callers.
#pragma once

#include "talp/scene/Action.h"
