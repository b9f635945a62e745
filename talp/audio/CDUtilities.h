// Path helpers of the older audio layer.
#pragma once

#include <string>

namespace talp {

class CDUtilities
{
public:
    // A path starting with '/' is returned unchanged; any other is looked up in the
    // application bundle (the file search paths), or returned as given when absent.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

} // namespace talp
