#include "BuiltinScene.h"

#include "ErrorLines.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/TrianglesCommand.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/text/Label.h"

namespace talp {

const Color3B BuiltinScene::kFailureTextColor(255, 200, 80);

namespace {

// The key code of Escape in the window (the keypad handlers' back key).
constexpr EventKeyboard::KeyCode kEscapeKeyCode = 7;

// A fan of coloured triangles around the node's origin.
class ColorWheel : public Node
{
public:
    static ColorWheel* create(float radius, int segments)
    {
        auto* node = new (std::nothrow) ColorWheel();
        if (node && node->initWheel(radius, segments)) {
            node->autorelease();
            return node;
        }
        delete node;
        return nullptr;
    }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/) override
    {
        TrianglesCommand::Triangles triangles;
        triangles.verts = _verts.data();
        triangles.indices = _indices.data();
        triangles.vertCount = static_cast<ssize_t>(_verts.size());
        triangles.indexCount = static_cast<ssize_t>(_indices.size());
        _command.init(_globalZOrder, _texture, _state, BlendFunc::ALPHA_PREMULTIPLIED, triangles, transform);
        renderer->addCommand(&_command);
    }

    void update(float delta) override { setRotation(getRotation() + delta * 30.0f); }

protected:
    ~ColorWheel() override
    {
        if (_texture) GL::deleteTexture(_texture);
        TP_SAFE_RELEASE(_state);
    }

    bool initWheel(float radius, int segments)
    {
        _state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        if (!_state) return false;
        _state->retain();

        // One white texel: the colour comes from the vertices.
        const GLubyte white[4] = {255, 255, 255, 255};
        glGenTextures(1, &_texture);
        GL::bindTexture2D(_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

        const Color4B centre(255, 255, 255, 255);
        _verts.push_back({Vec3(0, 0, 0), centre, Tex2F(0.5f, 0.5f)});
        for (int i = 0; i <= segments; ++i) {
            const float a = 6.2831853f * i / segments;
            const auto channel = [&](float phase) {
                return static_cast<GLubyte>(127.5f + 127.5f * std::cos(a - phase));
            };
            const Color4B color(channel(0.0f), channel(2.0943951f), channel(4.1887902f), 255);
            _verts.push_back({Vec3(radius * std::cos(a), radius * std::sin(a), 0), color, Tex2F(0.5f, 0.5f)});
        }
        for (int i = 1; i <= segments; ++i) {
            _indices.push_back(0);
            _indices.push_back(static_cast<unsigned short>(i));
            _indices.push_back(static_cast<unsigned short>(i + 1));
        }
        scheduleUpdate();
        return true;
    }

    GLProgramState* _state = nullptr;
    GLuint _texture = 0;
    std::vector<V3F_C4B_T2F> _verts;
    std::vector<unsigned short> _indices;
    TrianglesCommand _command;
};

// Found through the search paths, so it comes from the bundle's res/ folder.
const char* const kSheetPlist = "res/demo_sheet.plist";
const char* const kSheetImage = "res/demo_sheet.png";
const char* const kSheetFrames[] = {"demo_red.png", "demo_green.png", "demo_blue.png", "demo_yellow.png"};

// Tiles from the bundle's sheet in a ring over the disc, all in one batch; null when the
// bundle has no sheet (with a log line when its image is missing).
SpriteBatchNode* createSheetRing(float radius)
{
    FileUtils* files = FileUtils::getInstance();
    // Only the demo bundle carries the sheet: any other bundle simply shows no tiles.
    if (!files->isFileExist(kSheetPlist)) return nullptr;
    if (!files->isFileExist(kSheetImage)) {
        return talp::refuse("BuiltinScene: the bundle has %s but no %s; showing the scene without sprites", kSheetPlist,
                            kSheetImage);
    }
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile(kSheetPlist);
    auto* batch = SpriteBatchNode::create(kSheetImage);
    if (!batch) return nullptr;
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) {
        Sprite* sprite = Sprite::createWithSpriteFrameName(kSheetFrames[i % 4]);
        if (!sprite) return nullptr;
        const float a = 6.2831853f * i / kCount;
        sprite->setPosition(Vec2(radius * std::cos(a), radius * std::sin(a)));
        sprite->setScale(2.0f);
        batch->addChild(sprite);
    }
    return batch;
}

} // namespace

BuiltinScene* BuiltinScene::create(const std::string& failure, const std::vector<std::string>& earlier,
                                   size_t earlierNotKept)
{
    auto* scene = new (std::nothrow) BuiltinScene();
    if (scene && scene->init() && (failure.empty() || scene->showFailure(failure, earlier, earlierNotKept))) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool BuiltinScene::init()
{
    if (!Scene::init()) return false;
    const Size size = Director::getInstance()->getWinSize();
    auto* background = LayerGradient::create(Color4B(30, 30, 80, 255), Color4B(0, 0, 0, 255));
    if (!background) return false;
    addChild(background);

    const float radius = std::fmin(size.width, size.height) * 0.4f;
    auto* wheel = ColorWheel::create(radius, 48);
    if (!wheel) return false;
    wheel->setPosition(Vec2(size.width / 2, size.height / 2));
    addChild(wheel);

    if (SpriteBatchNode* ring = createSheetRing(radius * 0.6f)) {
        ring->setPosition(Vec2(size.width / 2, size.height / 2));
        addChild(ring);
    }

    // Escape ends the run here as it does in the demo and the games.
    auto* keys = EventListenerKeyboard::create();
    if (!keys) return false;
    keys->onKeyPressed = [](EventKeyboard::KeyCode code, Event*) {
        if (code == kEscapeKeyCode) Director::getInstance()->end();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

    // A system-font title with a sharp shadow, to show text drawing works.
    Label* title = Label::createWithSystemFont("corvane_halder", "DejaVu Sans", 24, Size(0, 0), TextHAlignment::CENTER,
                                               TextVAlignment::TOP);
    if (title) {
        title->enableShadow(Color4B(0, 0, 0, 200), Size(2, -2), 0);
        title->setPosition(Vec2(size.width / 2, size.height - 24));
        addChild(title);
    }
    return true;
}

bool BuiltinScene::showFailure(const std::string& failure, const std::vector<std::string>& earlier,
                               size_t earlierNotKept)
{
    const Size size = Director::getInstance()->getWinSize();
    const float margin = 24.0f;
    // Only what fits in the view: the error's first lines name the file and line, the log has
    // the rest. Long lines wrap over several lines of the screen: fewer are shown until the text
    // fits the panel, so that its last line, the count of those left out, is seen.
    // The panel starts two margins below the view's top and ends a margin above its bottom.
    const float room = size.height - 5 * margin;
    Label* text = nullptr;
    for (size_t lines = 16; lines > 0; --lines) {
        const ErrorLines::Limits limits{lines, 1000 * lines / 16, std::min<size_t>(4, lines / 4),
                                        "... (the log has the whole text)"};
        const std::string shown = ErrorLines::compose(failure, earlier, limits, earlierNotKept);
        text = Label::createWithSystemFont("The bundle's scripts failed:\n" + shown, "DejaVu Sans", 18,
                                           Size(size.width - 4 * margin, 0), TextHAlignment::LEFT, TextVAlignment::TOP);
        if (!text) return false;
        if (text->getContentSize().height <= room) break;
    }
    text->setTextColor(Color4B(kFailureTextColor.r, kFailureTextColor.g, kFailureTextColor.b, 255));
    const Size textSize = text->getContentSize();
    const float panelHeight = std::fmin(textSize.height + 2 * margin, size.height - 3 * margin);
    auto* panel = LayerColor::create(Color4B(0, 0, 0, 255), size.width - 2 * margin, panelHeight);
    if (!panel) return false;
    panel->setPosition(Vec2(margin, size.height - 2 * margin - panelHeight));
    addChild(panel, 1);
    text->setAnchorPoint(Vec2(0, 1));
    text->setPosition(Vec2(margin, panelHeight - margin));
    panel->addChild(text);
    return true;
}

} // namespace talp
