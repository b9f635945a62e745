#include "talp/text/TextDirectorHost.h"

#include <atomic>

#include "talp/foundation/Log.h"
#include "talp/scene/DirectorTextHost.h"
#include "talp/text/BMFontConfiguration.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/FontFreeType.h"
#include "talp/text/LabelAtlas.h"

namespace talp {

namespace {

class TextDirectorHost : public DirectorTextHost
{
public:
    void purgeCachedData() override
    {
        BMFontConfiguration::purgeCache();
        FontAtlasCache::purgeCachedData();
    }

    void purgeAtEnd() override
    {
        BMFontConfiguration::purgeCache();
        // Fonts that outlive the director (labels still waiting in a release pool)
        // close their faces later; the library must stay open for them.
        if (FontFreeType::cachedFaceDataCount() == 0) FontFreeType::shutdownFreeType();
    }

    AtlasNode* createStatisticsLabel(const std::string& text, Texture2D* texture, float scale) override
    {
        LabelAtlas* label = LabelAtlas::create();
        if (!label) return nullptr;
        label->retain();
        // Cells are cut from the image in pixels whatever the screen's scale.
        label->setIgnoreContentScaleFactor(true);
        label->initWithString(text, texture, 12, 32, '.');
        label->setScale(scale);
        return label;
    }

    // Only labels made above reach these.
    std::string getString(const AtlasNode* label) const override
    {
        return static_cast<const LabelAtlas*>(label)->getString();
    }
    void setString(AtlasNode* label, const std::string& text) override
    {
        static_cast<LabelAtlas*>(label)->setString(text);
    }
};

TextDirectorHost& textHost()
{
    static TextDirectorHost host;
    return host;
}

std::atomic<bool> s_missingReported{false};

} // namespace

void installTextDirectorHost()
{
    if (DirectorTextHost::get() != &textHost()) DirectorTextHost::set(&textHost());
    s_missingReported = false;
}

bool textDirectorHostInstalled()
{
    return DirectorTextHost::get() == &textHost();
}

void reportMissingTextDirectorHost(const char* what)
{
    if (textDirectorHostInstalled() || s_missingReported.exchange(true)) return;
    talp::log("%s: the text library's director host is not installed (the engine start-up did not run): fonts "
              "outlive the director's purges and it shows no statistics",
              what);
}

} // namespace talp
