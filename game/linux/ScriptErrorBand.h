// The band a window shows over the running scene once a script error went to no
// __G__TRACKBACK__: the error's message, file and line and the top of its traceback, then the
// error lines its callback logged before it (often its cause), on
// a dark red band along the bottom of the view, with the number of times it was raised. It is
// the director's notification node (or under the game's), so it stays over every scene until
// the window closes or the script clears it.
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
// The band's name among the notification node's children.
extern const char* const kBandName;

// The report as LuaStack logged it, then the error lines its callback logged before it (and the
// number of further ones it logged past those given); times past 1 follow its message as
// " (3 times)". Replaces the band shown before; false when the band could not be made.
bool show(const std::string& report, const std::vector<std::string>& earlier, size_t earlierNotKept = 0,
          unsigned times = 1);

// Called each frame while a band is shown. A script that set another notification node, or
// took the band out of it, cleared the error: true once, and the band is forgotten.
bool clearedByScript();
// Lets go of the band; before the director ends.
void release();

} // namespace ScriptErrorBand
} // namespace talp
