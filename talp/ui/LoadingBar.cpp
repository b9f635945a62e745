/*
 * Draws a progress bar by shrinking one renderer from its far end, while the anchor pins the end
 * it grows from. Loading a texture records its full size and recomputes the bar's length, which
 * setPercent and setDirection then rely on. In plain mode the percentage narrows the sprite's
 * texture rectangle and the node scale stretches the result to the widget; in scale-9 mode the
 * renderer's preferred size carries both. Size changes set a dirty flag that adaptRenderers later
 * settles.
 */
#include "talp/ui/LoadingBar.h"

#include <algorithm>
#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_loadingBarType("LoadingBar", &LoadingBar::createInstance);
}

LoadingBar::LoadingBar() = default;
LoadingBar::~LoadingBar() = default;

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    LoadingBar* bar = create();
    if (!bar) return nullptr;
    // The texture comes first because loading it recomputes _totalLength, and setPercent cuts
    // nothing while that length is zero.
    bar->loadTexture(textureName, LOCAL);
    bar->setPercent(percentage);
    return bar;
}

Ref* LoadingBar::createInstance()
{
    return LoadingBar::create();
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

void LoadingBar::initRenderer()
{
    _barRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    addProtectedChild(_barRenderer, -1, -1);
    _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
}

// A cut keeps the start of the texture rectangle, so a bar growing from the right is mirrored to
// put that start at its right end. Scale-9 mode resizes the renderer instead of cutting, so the
// flip is skipped there.
void LoadingBar::handleSpriteFlipX()
{
    if (_scale9Enabled) return;
    if (Sprite* sprite = _barRenderer->getSprite()) sprite->setFlippedX(_direction == Direction::RIGHT);
}

void LoadingBar::setDirection(Direction direction)
{
    if (_direction == direction) return;
    _direction = direction;
    switch (_direction) {
    case Direction::LEFT:
        _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
        _barRenderer->setPosition(0.0f, _contentSize.height * 0.5f);
        handleSpriteFlipX();
        break;
    case Direction::RIGHT:
        _barRenderer->setAnchorPoint(Vec2(1.0f, 0.5f));
        // The right edge is pinned at the full length, so a shorter bar recedes from the left.
        _barRenderer->setPosition(_totalLength, _contentSize.height * 0.5f);
        handleSpriteFlipX();
        break;
    default:
        break;
    }
}

void LoadingBar::loadTexture(const std::string& texture, int texType)
{
    // An empty name keeps the current texture and its recorded size.
    if (texture.empty()) return;
    _renderBarTexType = texType;
    _textureFile = texture;
    loadWidgetTexture(_barRenderer, texture, texType);
    // The uncut size is kept because setPercent works out its widths from it.
    _barRendererTextureSize = _barRenderer->getContentSize();
    switch (_direction) {
    case Direction::LEFT:
        _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
        break;
    case Direction::RIGHT:
        _barRenderer->setAnchorPoint(Vec2(1.0f, 0.5f));
        break;
    }
    handleSpriteFlipX();
    _barRenderer->setCapInsets(_capInsets);
    reapplyColorAndOpacity();
    barRendererScaleChangedWithSize();
    fitContentSizeToTexture(_barRendererTextureSize);
    _barRendererAdaptDirty = true;
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) return;
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    if (_scale9Enabled) {
        // The override of ignoreContentAdaptWithSize overwrites _prevIgnoreSize with false, so the
        // old value is saved before the call and written back after it. Switching scale-9 off
        // restores it.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    setCapInsets(_capInsets);
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    _capInsets = capInsets;
    if (_scale9Enabled) _barRenderer->setCapInsets(capInsets);
}

void LoadingBar::setPercent(float percent)
{
    percent = std::min(100.0f, std::max(0.0f, percent));
    if (_percent == percent) return;
    _percent = percent;
    // Without a length the value is just stored; nothing is drawn from it yet.
    if (_totalLength <= 0.0f) return;
    if (_scale9Enabled) {
        setScale9Scale();
        return;
    }
    Sprite* sprite = _barRenderer->getSprite();
    if (!sprite) return;
    Rect rect = sprite->getTextureRect();
    // The width comes from the full texture, not from the current rectangle, so repeated cuts do
    // not compound. With a 200 wide texture, 25 percent gives 50; in a 300 wide widget the scale
    // of 1.5 shows that as 75.
    rect.size.width = _barRendererTextureSize.width * (percent / 100.0f);
    sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    // In scale-9 mode a request to ignore the size is dropped, because the renderer takes its size
    // from the widget.
    if (!_scale9Enabled || !ignore) {
        Widget::ignoreContentAdaptWithSize(ignore);
        _prevIgnoreSize = ignore;
    }
}

Node* LoadingBar::getVirtualRenderer()
{
    return _barRenderer;
}

Size LoadingBar::getVirtualRendererSize() const
{
    return _barRendererTextureSize;
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (!_barRendererAdaptDirty) return;
    barRendererScaleChangedWithSize();
    _barRendererAdaptDirty = false;
}

// Chooses what the full length is: the texture's width when the widget's size is ignored in plain
// mode, otherwise the content width. The position is set last because a right-hand bar is placed
// at that length.
void LoadingBar::barRendererScaleChangedWithSize()
{
    if (_unifySize) {
        _totalLength = _contentSize.width;
    } else if (_ignoreSize) {
        if (!_scale9Enabled) {
            _totalLength = _barRendererTextureSize.width;
            _barRenderer->setScale(1.0f);
        }
    } else {
        _totalLength = _contentSize.width;
        if (_scale9Enabled) {
            setScale9Scale();
        } else {
            const Size& t = _barRendererTextureSize;
            // A texture without area would mean dividing by zero, so the scale falls back to 1 and
            // the position stays as it was.
            if (t.width <= 0.0f || t.height <= 0.0f) {
                _barRenderer->setScale(1.0f);
                return;
            }
            _barRenderer->setScaleX(_contentSize.width / t.width);
            _barRenderer->setScaleY(_contentSize.height / t.height);
        }
    }
    switch (_direction) {
    case Direction::LEFT:
        _barRenderer->setPosition(0.0f, _contentSize.height / 2.0f);
        break;
    case Direction::RIGHT:
        _barRenderer->setPosition(_totalLength, _contentSize.height / 2.0f);
        break;
    }
}

void LoadingBar::setScale9Scale()
{
    // The percentage goes into the width itself: 25 percent of a length of 300 gives a renderer 75
    // wide at full height.
    _barRenderer->setPreferredSize(Size(_percent / 100.0f * _totalLength, _contentSize.height));
}

Widget* LoadingBar::createCloneInstance()
{
    return LoadingBar::create();
}

void LoadingBar::copySpecialProperties(Widget* widget)
{
    auto* bar = dynamic_cast<LoadingBar*>(widget);
    if (!bar) return;
    _prevIgnoreSize = bar->_prevIgnoreSize;
    setScale9Enabled(bar->_scale9Enabled);
    // The texture precedes the percentage and the direction, since both use the length that
    // loading recomputes.
    loadTexture(bar->_textureFile, bar->_renderBarTexType);
    setCapInsets(bar->_capInsets);
    setPercent(bar->_percent);
    setDirection(bar->_direction);
}

} // namespace ui
} // namespace talp
