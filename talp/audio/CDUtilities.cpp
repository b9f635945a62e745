/*
 * Resolves audio file paths through the platform's file lookup; an empty path comes back empty
 * without a search.
 */
#include "talp/audio/CDUtilities.h"

#include "talp/platform/FileUtils.h"

namespace talp {

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (relPath.empty() || relPath[0] == '/') return relPath;
    std::string found = FileUtils::getInstance()->fullPathForFilename(relPath);
    return found.empty() ? relPath : found;
}

} // namespace talp
