// What the director asks of the text library above it: its font caches emptied with the
// director's own, and the three statistics labels (character-map labels, handled here by
// pointer only). The text library installs its host at start-up and when its caches first
// fill; without one the director shows no statistics and has no font caches to empty.
#pragma once

#include <string>

#include "talp/foundation/Vec2.h"

namespace talp {

class LabelAtlas;
class Renderer;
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
    virtual LabelAtlas* createStatisticsLabel(const std::string& text, Texture2D* texture, float scale) = 0;
    virtual std::string getString(const LabelAtlas* label) const = 0;
    virtual void setString(LabelAtlas* label, const std::string& text) = 0;
    virtual void setPosition(LabelAtlas* label, const Vec2& position) = 0;
    virtual void visit(LabelAtlas* label, Renderer* renderer) = 0;
    virtual void release(LabelAtlas* label) = 0;

    // The installed host, or null.
    static DirectorTextHost* get();
    // Installs a host (null removes it); the caller keeps ownership.
    static void set(DirectorTextHost* host);
};

} // namespace talp
