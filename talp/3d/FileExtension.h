// The file-kind test shared by the 3D model readers.
#pragma once

#include <cctype>
#include <string>

namespace talp {

// The last four characters of a path in lower case (".obj", ".c3b"); empty for a shorter path.
inline std::string lowerExtension(const std::string& path)
{
    if (path.size() < 4) return std::string();
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace talp
