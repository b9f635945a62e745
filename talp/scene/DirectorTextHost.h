// What the director asks of the text library above it: its font caches emptied with the
// director's own, and the three statistics labels, which are character-map labels of the text
// library. The director places, draws and releases them as the atlas nodes they are; making
// them and setting their text is the library's. The text library installs its host at
// start-up; without one the director shows no statistics and has no font caches to empty.
#pragma once

#include <string>

namespace talp {

class AtlasNode;
class Texture2D;

class DirectorTextHost
{
public:
    virtual ~DirectorTextHost() = default;

    // With the director's purgeCachedData.
    virtual void purgeCachedData() = 0;
    // When the director ends: the caches go, and the font library closes unless a font
    // still waits for its release.
    virtual void purgeAtEnd() = 0;

    // A retained label of the statistics character map (cells of 12 × 32 pixels from '.'),
    // drawn at `scale`; null when it cannot be made.
    virtual AtlasNode* createStatisticsLabel(const std::string& text, Texture2D* texture, float scale) = 0;
    // The text of a label this host made.
    virtual std::string getString(const AtlasNode* label) const = 0;
    virtual void setString(AtlasNode* label, const std::string& text) = 0;

    // The installed host, or null.
    static DirectorTextHost* get();
    // Installs a host (null removes it); the caller keeps ownership.
    static void set(DirectorTextHost* host);
};

} // namespace talp
