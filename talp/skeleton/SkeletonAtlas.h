// A texture atlas in the text format that skeleton files are packed with: pages
// (an image with its size and settings) and named regions on them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talp {
class Texture2D;
}

namespace spine {

struct AtlasPage
{
    std::string name;
    int width = 0, height = 0;
    talp::Texture2D* texture = nullptr; // retained while the atlas lives
};

struct AtlasRegion
{
    std::string name;
    int page = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int originalWidth = 0, originalHeight = 0;
    int offsetX = 0, offsetY = 0;
    int index = -1;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

class Atlas
{
public:
    // Answers the texture for a page image path (retained by the atlas), or null.
    using TextureLoader = std::function<talp::Texture2D*(const std::string& path)>;

    // Null, with one log line, when the file cannot be read or is malformed. Page
    // images are looked up beside the atlas; without a loader through the texture cache.
    static std::unique_ptr<Atlas> createFromFile(const std::string& path, const TextureLoader& loader = nullptr);
    static std::unique_ptr<Atlas> createFromText(const std::string& text, const std::string& dir,
                                                 const TextureLoader& loader = nullptr);
    ~Atlas();

    const AtlasRegion* findRegion(const std::string& name) const;
    const std::vector<AtlasPage>& pages() const { return _pages; }
    const std::vector<AtlasRegion>& regions() const { return _regions; }

private:
    Atlas() = default;
    bool parse(const std::string& text, const std::string& dir, const TextureLoader& loader, std::string& error);

    std::vector<AtlasPage> _pages;
    std::vector<AtlasRegion> _regions;
};

} // namespace spine
