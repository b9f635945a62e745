// Set once the main script has been required; native callbacks into scripts wait for it.
#pragma once

#include <atomic>

std::atomic<bool>& scriptReadyFlag();
