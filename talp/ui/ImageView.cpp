/*
 * Shows one image through a nine-slice sprite that is created when something first needs it.
 * Loading a texture, resizing and changing the nine-slice state are stored in the view, and the
 * sprite is fitted later, when adaptRenderers finds the dirty flag set. A sprite made after such
 * changes is brought to the stored state as it is made, so the order of calls does not matter to
 * it. Turning nine-slicing on also suspends the mode in which the widget takes its texture's size,
 * and turning it off restores that mode.
 */
#include "talp/ui/ImageView.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {
// Registers the class under its name during static initialisation, so that the object factory can
// make one from the name alone.
ObjectFactory::TypeInfo s_imageViewType("ImageView", &ImageView::createInstance);
}

ImageView::ImageView() = default;
ImageView::~ImageView() = default;

ImageView* ImageView::create(const std::string& imageFileName, int texType)
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init(imageFileName, texType)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ImageView::createInstance()
{
    return ImageView::create();
}

bool ImageView::init()
{
    if (!Widget::init()) return false;
    _imageTexType = LOCAL;
    return true;
}

// An empty file name still gives a working view; it just has no image and no renderer yet.
bool ImageView::init(const std::string& imageFileName, int texType)
{
    if (!Widget::init()) return false;
    loadTexture(imageFileName, texType);
    return true;
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

// The image renderer is made when first needed: most image views of a UI file that name no
// image never draw one, and an empty nine-slice sprite is a node of its own to allocate.
void ImageView::initRenderer() {}

// The view's colour, opacity, nine-slice state and cap insets are applied here because their
// setters skip a renderer that does not exist.
Scale9Sprite* ImageView::imageRenderer()
{
    if (_imageRenderer) return _imageRenderer;
    _imageRenderer = Scale9Sprite::create();
    _imageRenderer->setScale9Enabled(false);
    if (_scale9Enabled) _imageRenderer->setScale9Enabled(true);
    addProtectedChild(_imageRenderer, -1, -1);
    reapplyColorAndOpacity(_imageRenderer);
    if (_scale9Enabled) _imageRenderer->setCapInsets(_capInsets);
    // What a draw since the last change would have fitted.
    if (!_imageRendererAdaptDirty) imageTextureScaleChangedWithSize();
    return _imageRenderer;
}

// The getter is const for callers but may create the renderer, hence the cast.
Scale9Sprite* ImageView::getRenderer() const
{
    return const_cast<ImageView*>(this)->imageRenderer();
}

void ImageView::loadTexture(const std::string& fileName, int texType)
{
    // An empty name keeps the current image, and the same name with the same type is not loaded
    // again.
    if (fileName.empty() || (_textureFile == fileName && _imageTexType == texType)) return;
    _textureFile = fileName;
    _imageTexType = texType;
    loadWidgetTexture(imageRenderer(), fileName, texType);
    // Kept in the view so that getVirtualRendererSize can answer without creating a renderer.
    _imageTextureSize = _imageRenderer->getContentSize();
    reapplyColorAndOpacity(_imageRenderer);
    fitContentSizeToTexture(_imageTextureSize);
    // Set even when the content size stays the same, because a texture of another size needs
    // another scale.
    _imageRendererAdaptDirty = true;
}

void ImageView::setTextureRect(const Rect& rect)
{
    // Applies only to a plain sprite that already exists; the rectangle is not stored for a
    // renderer made later.
    if (_scale9Enabled || !_imageRenderer) return;
    if (Sprite* sprite = _imageRenderer->getSprite()) sprite->setTextureRect(rect);
}

void ImageView::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled) return;
    _scale9Enabled = enabled;
    if (_imageRenderer) _imageRenderer->setScale9Enabled(enabled);
    if (_scale9Enabled) {
        // The call below overwrites _prevIgnoreSize with false, so the mode in force before is
        // saved and put back. A view that followed its texture's size has true stored here, and
        // gets it back when nine-slicing is turned off.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        // _scale9Enabled is already false at this point; otherwise the override would refuse to
        // turn the mode on again.
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    // Sends the stored insets to the renderer when nine-slicing was just turned on, since
    // setCapInsets holds them back while it is off.
    setCapInsets(_capInsets);
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    // A nine-sliced view refuses to follow its texture's size, because it is meant to be stretched
    // to the size it was given.
    if (!_scale9Enabled || !ignore) {
        Widget::ignoreContentAdaptWithSize(ignore);
        _prevIgnoreSize = ignore;
    }
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    _capInsets = capInsets;
    if (_scale9Enabled && _imageRenderer) _imageRenderer->setCapInsets(capInsets);
}

Node* ImageView::getVirtualRenderer()
{
    return imageRenderer();
}

Size ImageView::getVirtualRendererSize() const
{
    return _imageTextureSize;
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (!_imageRendererAdaptDirty) return;
    // Without a renderer there is nothing to fit; one made later is fitted as it is made.
    if (_imageRenderer) imageTextureScaleChangedWithSize();
    _imageRendererAdaptDirty = false;
}

// Three cases: an image at its own size gets scale 1, a nine-sliced one is resized, and a plain
// one is scaled. A 50 by 20 texture in a 100 by 60 view gets scales 2 and 3 and is centred at (50,
// 30).
void ImageView::imageTextureScaleChangedWithSize()
{
    if (_ignoreSize) {
        if (!_scale9Enabled) _imageRenderer->setScale(1.0f);
    } else if (_scale9Enabled) {
        _imageRenderer->setPreferredSize(_contentSize);
    } else {
        const Size t = _imageRenderer->getContentSize();
        // An empty texture size would cause a division by zero.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _imageRenderer->setScale(1.0f);
            return;
        }
        _imageRenderer->setScaleX(_contentSize.width / t.width);
        _imageRenderer->setScaleY(_contentSize.height / t.height);
    }
    _imageRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::create();
}

// Copies the stored settings and not the renderer, so the clone of a view without an image also
// has no renderer. A model of another class is ignored.
void ImageView::copySpecialProperties(Widget* widget)
{
    auto* view = dynamic_cast<ImageView*>(widget);
    if (!view) return;
    _prevIgnoreSize = view->_prevIgnoreSize;
    setScale9Enabled(view->_scale9Enabled);
    loadTexture(view->_textureFile, view->_imageTexType);
    setCapInsets(view->_capInsets);
}

} // namespace ui
} // namespace talp
