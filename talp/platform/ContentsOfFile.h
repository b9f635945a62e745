// The older string and array read from files through the file service's search paths. They sit
// beside the file service, so that code using only the in-memory containers does not need it.
#pragma once

#include <string>

#include "talp/foundation/__Array.h"
#include "talp/foundation/__String.h"

namespace talp {

// The whole file as text; null without the file service.
__String* createStringWithContentsOfFile(const std::string& filename);
// One __String per value of the property-list array in the file; null when it cannot be read.
__Array* createArrayWithContentsOfFile(const std::string& fileName);

} // namespace talp
