// Small free functions shared by the engine and the scripts.
#pragma once

#include "talp/foundation/Rect.h"

#include <locale.h>

#include <functional>
#include <string>
#include <vector>

namespace talp {

class Node;

// Smallest power of two >= x, for 1 <= x <= 2^30 (0 gives 0).
int nextPowerOfTwo(int x);

namespace utils {

// Text to number in the C locale whatever the process locale is. At most 7 digits
// after the first '.' are kept (stored files and scripts rely on that rounding);
// null gives 0.
double atof(const char* str);

// Text to number as strtod reads it in the C locale, every digit kept, whatever the process
// locale is (a script may set one with a decimal comma); end, when given, is set past the
// number. Every reader of numbers in text goes through it or through utils::atof.
double strtodC(const char* str, char** end = nullptr);

// While it lives, the calling thread reads and writes numbers in the C locale: for a library
// that reads them with the C library's own functions (the property list parser, sscanf).
class CLocaleScope
{
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t _previous;
};

// Seconds since the epoch, with microseconds.
double gettime();

// Queues a capture of the frame into an image file (talp/render/CaptureScreen.cpp, talp_render).
void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename);

// Every descendant that node.enumerateChildren(name, ...) reports, in its order; not
// retained (talp/scene/NodeUtils.cpp, talp_scene).
std::vector<Node*> findChildren(const Node& node, const std::string& name);

// The world-space box of the node's content and its visible descendants: only boxes of
// positive width and height count; nothing gives the zero rectangle (talp_scene).
Rect getCascadeBoundingBox(Node* node);

} // namespace utils
} // namespace talp
