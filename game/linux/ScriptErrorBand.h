// The band a window shows over the running scene once a script error went to no
// __G__TRACKBACK__: the error's message, file and line and the top of its traceback, then the
// error lines its callback logged before it (often its cause), on
// a dark red band along the bottom of the view. It is the director's notification node,
// so it stays over every scene until the window closes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "talp/foundation/Types.h"

namespace talp {

class Node;

namespace ScriptErrorBand {

// The band's colour and its text's.
extern const Color3B kBandColor;
extern const Color3B kTextColor;

// The report as LuaStack logged it, then the error lines its callback logged before it (and the
// number of further ones it logged past those given); false when the band could not be made.
bool show(const std::string& report, const std::vector<std::string>& earlier, size_t earlierNotKept = 0);

} // namespace ScriptErrorBand
} // namespace talp
