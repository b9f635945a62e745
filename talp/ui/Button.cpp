/*
 * Implements a push button that shows a normal, pressed or disabled image with a title on top, and
 * creates those child nodes as late as it can. Until a node exists, setters record its settings in
 * PendingTitle or PendingImages; the make methods later replay them so that the node ends up as if
 * it had been there from the start. Size changes mark the images dirty and adaptRenderers fits
 * them, storing scales that the press-state hooks then use as their resting values. Code that
 * touches a renderer must therefore either make it first or handle its absence.
 */
#include "talp/ui/Button.h"

#include <algorithm>
#include <new>

#include "talp/actions/ActionInterval.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"
#include "talp/text/Label.h"
#include "talp/text/TTFConfig.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {

// Ties the name "Button" to createInstance, so the factory can build one from a type name.
ObjectFactory::TypeInfo s_buttonType("Button", &Button::createInstance);

const Color3B kDefaultTitleColor = Color3B::WHITE;

// Duration in seconds of the press and release zooms.
constexpr float kZoomActionTime = 0.05f;

} // namespace

// Each field as the title label would hold it after the setter calls made so far. The font
// file's configuration is made only for a title given one: a UI file's buttons name system
// fonts, and with it each such record took 128 bytes of the heap instead of 64.
struct Button::PendingTitle
{
    std::string systemName;
    std::unique_ptr<TTFConfig> ttf;
    float systemSize = 0.0f;
    // Starts at the default so that getTitleColor can return it without looking at colorSet.
    Color3B color = kDefaultTitleColor;
    // The flags tell a value that was set from an untouched default; makeTitleRenderer replays a
    // setting only when its flag is up.
    bool systemNameSet = false;
    bool systemSizeSet = false;
    bool ttfSet = false;
    bool colorSet = false;

    TTFConfig& ttfConfig()
    {
        // Reached from the setters once a font file is in use, and from the replay when ttfSet is
        // up.
        if (!ttf) ttf.reset(new TTFConfig());
        return *ttf;
    }
};

Button::Button()
{
    setTouchEnabled(true);
}

// Defaulted here rather than in the class because destroying a unique_ptr to PendingTitle needs
// the complete type, which is defined above.
Button::~Button() = default;

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, int texType)
{
    auto* button = new (std::nothrow) Button();
    if (button && button->init(normalImage, selectedImage, disableImage, texType)) {
        button->autorelease();
        return button;
    }
    // Reached with null when the allocation failed, where delete does nothing, or with a button
    // whose init failed.
    delete button;
    return nullptr;
}

Ref* Button::createInstance()
{
    return Button::create();
}

bool Button::init()
{
    return Widget::init();
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
                  int texType)
{
    // The base must be initialised before the images load, since loading adds children and changes
    // the content size.
    if (!Widget::init()) return false;
    loadTextures(normalImage, selectedImage, disableImage, texType);
    return true;
}

std::string Button::getDescription() const
{
    return "Button";
}

// The renderers are made when first needed: the three images together, the title label alone.
// A button of a UI file that names no image never draws one, one without a title draws no text,
// and each is a node to allocate.
void Button::initRenderer() {}

Label* Button::getTitleRenderer() const
{
    // Not a plain read: the first call creates the label and adds it as a child. Code that merely
    // wants to know about an existing title tests _titleRenderer instead, as getTitleText does.
    return _titleRenderer ? _titleRenderer : const_cast<Button*>(this)->makeTitleRenderer();
}

// Creates the title label and replays the recorded settings on it. Call it only while
// _titleRenderer is null, as getTitleRenderer does; a second call would add another label.
Label* Button::makeTitleRenderer()
{
    _titleRenderer = Label::create();
    _titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_titleRenderer, -1, -1);
    // Moving the record out leaves _pendingTitle empty, and the record is freed at the end of this
    // block. From here on the setters talk to the label directly.
    if (const std::unique_ptr<PendingTitle> pending = std::move(_pendingTitle)) {
        // In the order the setters leave them: a font switched from a file back to a system one
        // keeps the file's configuration, and the last kind set is the one in use.
        if (pending->ttfSet && _fontType == 0) _titleRenderer->setTTFConfig(pending->ttfConfig());
        if (pending->systemNameSet) _titleRenderer->setSystemFontName(pending->systemName);
        // Matches setTitleFontName, which asks for the same refresh when it goes from a font file
        // back to a system font.
        if (pending->ttfSet && _fontType == 0) _titleRenderer->requestSystemFontRefresh();
        if (pending->systemSizeSet) _titleRenderer->setSystemFontSize(pending->systemSize);
        if (pending->ttfSet && _fontType == 1) _titleRenderer->setTTFConfig(pending->ttfConfig());
        if (pending->colorSet) _titleRenderer->setColor(pending->color);
    }
    // Scale and position were tracked without a label: the press states stored the scale, and the
    // title sits at the centre, at (50, 20) in a button of 100 by 40.
    _titleRenderer->setScale(_titleScaleX, _titleScaleY);
    _titleRenderer->setPosition(_contentSize.width * 0.5f, _contentSize.height * 0.5f);
    return _titleRenderer;
}

void Button::setTitleScale(float scaleX, float scaleY)
{
    // Stored even when a label exists; the stored pair is what makeTitleRenderer gives a label
    // made later.
    _titleScaleX = scaleX;
    _titleScaleY = scaleY;
    if (_titleRenderer) _titleRenderer->setScale(scaleX, scaleY);
}

void Button::stopTitleActions()
{
    if (_titleRenderer) _titleRenderer->stopAllActions();
}

void Button::zoomTitleTo(float scaleX, float scaleY)
{
    // With no label there is nothing to animate, so the end scale is stored at once and a label
    // made later starts from it.
    if (_titleRenderer) {
        _titleRenderer->runAction(ScaleTo::create(kZoomActionTime, scaleX, scaleY));
        return;
    }
    _titleScaleX = scaleX;
    _titleScaleY = scaleY;
}

void Button::addImageRenderer(Scale9Sprite* renderer)
{
    addProtectedChild(renderer, -2, -1);
    reapplyColorAndOpacity(renderer);
    // Images come before the title, as when made with it: a look-up by tag finds the normal one.
    auto title = std::find(_protectedChildren.begin(), _protectedChildren.end(), _titleRenderer);
    // Relies on the new renderer being the last child. The rotation moves it directly in front of
    // the title and keeps the order of the rest: normal, title, pressed becomes normal, pressed,
    // title. Without a title the search finds nothing and the order stays.
    if (title != _protectedChildren.end()) std::rotate(title, _protectedChildren.end() - 1, _protectedChildren.end());
}

// Makes the normal image's renderer once and brings it to the button's current state; later calls
// return at once. Despite the plural, the pressed and disabled renderers come from
// makeStateRenderer, apart from a disabled one that the press state may ask for on the way.
void Button::makeImageRenderers()
{
    if (_buttonNormalRenderer) return;
    _buttonNormalRenderer = Scale9Sprite::create();
    _buttonNormalRenderer->setScale9Enabled(false);
    if (_scale9Enabled) _buttonNormalRenderer->setScale9Enabled(true);
    addImageRenderer(_buttonNormalRenderer);
    if (_scale9Enabled) _buttonNormalRenderer->setCapInsets(_capInsetsNormal);
    applyPressStateToImages();
    // What a draw since the last change would have fitted; the pressed image's scales are the
    // press states' even while that image is not made.
    if (!_normalTextureAdaptDirty) normalTextureScaleChangedWithSize();
    // A cleared flag means adaptRenderers has already passed and will not fit this image again, so
    // it is done here. A flag still set leaves the work to the next adaptRenderers.
    if (!_pressedTextureAdaptDirty) pressedTextureScaleChangedWithSize();
    if (!_disabledTextureAdaptDirty) disabledTextureScaleChangedWithSize();
}

// Most buttons are never pressed nor disabled: their images are made when first shown, as the
// loads, fittings and press states so far would have left them.
Scale9Sprite* Button::makeStateRenderer(bool pressed)
{
    // The normal renderer has to exist first, to stay ahead of the others among the children and
    // because the fitting and press-state code takes its presence as the sign that images exist.
    makeImageRenderers();
    // A reference to the member pointer, so the assignment below stores the new renderer in the
    // button.
    Scale9Sprite*& renderer = pressed ? _buttonClickedRenderer : _buttonDisableRenderer;
    if (renderer) return renderer;
    const PendingImage& image = pendingImage(pressed);
    renderer = Scale9Sprite::create();
    renderer->setScale9Enabled(false);
    if (_scale9Enabled) renderer->setScale9Enabled(true);
    // The load comes before the insets and the size, because a loaded image drops the insets and
    // brings its own size.
    if (!image.file.empty()) loadWidgetTexture(renderer, image.file, image.texType);
    if (image.insetsSet) renderer->setCapInsets(image.insets);
    // The recorded size differs from the texture's when a sliced image was stretched meanwhile: a
    // 20 by 20 texture in a button of 100 by 40 has 100 by 40 recorded.
    if (!renderer->getContentSize().equals(image.size)) renderer->setPreferredSize(image.size);
    addImageRenderer(renderer);
    if (pressed) {
        // Matches what the hooks would have left: a renderer made early, for instance through
        // getRendererClicked, stays hidden while the button is in its normal state.
        renderer->setVisible(_bright && _brightStyle != BrightStyle::NORMAL);
        // The resting scale, without the zoom; onPressStateChangedToPressed adds that after
        // calling here.
        renderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
        if (!_pressedTextureAdaptDirty) pressedTextureScaleChangedWithSize();
    } else {
        // Shown on a disabled button, and also while no press style has been applied yet.
        renderer->setVisible(!_bright || _brightStyle == BrightStyle::NONE);
        if (!_disabledTextureAdaptDirty) disabledTextureScaleChangedWithSize();
    }
    return renderer;
}

// The press-state hooks' work on images that were made after the hook ran; no image is loaded
// yet, so none animates.
void Button::applyPressStateToImages()
{
    // The hook may call makeStateRenderer, which calls makeImageRenderers again. That ends at once
    // because _buttonNormalRenderer was assigned before this method ran.
    if (!_bright) {
        onPressStateChangedToDisabled();
        return;
    }
    if (_brightStyle == BrightStyle::NORMAL) {
        if (_buttonClickedRenderer) _buttonClickedRenderer->setVisible(false);
        if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(false);
        if (_pressedTextureLoaded) return;
        if (_scale9Enabled)
            _buttonNormalRenderer->setColor(Color3B::WHITE);
        else
            _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    } else if (_brightStyle == BrightStyle::HIGHLIGHT) {
        if (_pressedTextureLoaded) return;
        if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(false);
        if (_scale9Enabled)
            _buttonNormalRenderer->setColor(Color3B(166, 166, 166));
        else
            _buttonNormalRenderer->setScale(_normalTextureScaleXInSize + _zoomScale,
                                            _normalTextureScaleYInSize + _zoomScale);
    }
}

Scale9Sprite* Button::getRendererNormal() const
{
    // The const getters build the renderers on demand, so calling one on a button without images
    // costs nodes and changes its children.
    const_cast<Button*>(this)->makeImageRenderers();
    return _buttonNormalRenderer;
}

Scale9Sprite* Button::getRendererClicked() const
{
    return const_cast<Button*>(this)->makeStateRenderer(true);
}

Scale9Sprite* Button::getRendererDisabled() const
{
    return const_cast<Button*>(this)->makeStateRenderer(false);
}

// ---- images ----

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          int texType)
{
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadTextureNormal(const std::string& normal, int texType)
{
    // An empty name means no change, not removal. The name is stored before the load, so asking
    // again for the same file and type does nothing.
    if (normal.empty() || (_normalFileName == normal && _normalTexType == texType)) return;
    _normalFileName = normal;
    _normalTexType = texType;
    makeImageRenderers();
    loadWidgetTexture(_buttonNormalRenderer, normal, texType);
    // Taken right after the load, before any stretching, since the fitting divides by the
    // texture's own size.
    _normalTextureSize = _buttonNormalRenderer->getContentSize();
    reapplyColorAndOpacity(_buttonNormalRenderer);
    // With a unified size the content covers both title and image; a sliced button keeps the size
    // it was given instead.
    if (_unifySize) {
        if (!_scale9Enabled) fitContentSizeToTexture(getNormalSize());
    } else {
        fitContentSizeToTexture(_normalTextureSize);
    }
    _normalTextureLoaded = true;
    // The new texture may have another size, so the old scales no longer fit it.
    _normalTextureAdaptDirty = true;
}

void Button::loadTexturePressed(const std::string& selected, int texType)
{
    if (selected.empty() || (_clickedFileName == selected && _pressedTexType == texType)) return;
    _clickedFileName = selected;
    _pressedTexType = texType;
    // Loads into an existing renderer, or else just measures the file and records it for later.
    loadStateTexture(true, selected, texType);
    _pressedTextureLoaded = true;
    _pressedTextureAdaptDirty = true;
    // A pressed button shows it at once.
    if (_bright && _brightStyle == BrightStyle::HIGHLIGHT) makeStateRenderer(true);
}

void Button::loadTextureDisabled(const std::string& disabled, int texType)
{
    if (disabled.empty() || (_disabledFileName == disabled && _disabledTexType == texType)) return;
    _disabledFileName = disabled;
    _disabledTexType = texType;
    loadStateTexture(false, disabled, texType);
    _disabledTextureLoaded = true;
    _disabledTextureAdaptDirty = true;
    // A disabled button shows its image at once, so the renderer cannot wait.
    if (!_bright) makeStateRenderer(false);
}

// The texture's size feeds the cap insets' cut and the press states' scales at once; a file that
// does not load leaves the image, and its size, as they were.
Button::PendingImage& Button::pendingImage(bool pressed)
{
    // Both records are allocated together on first use. Callers that only want to look test
    // _pendingImages first, to avoid allocating it.
    if (!_pendingImages) _pendingImages.reset(new PendingImages());
    return pressed ? _pendingImages->pressed : _pendingImages->disabled;
}

void Button::loadStateTexture(bool pressed, const std::string& file, int texType)
{
    makeImageRenderers();
    Scale9Sprite* renderer = pressed ? _buttonClickedRenderer : _buttonDisableRenderer;
    // Also a reference to the member: whichever branch runs, it must leave the size that the cap
    // insets and scales are computed from.
    Size& textureSize = pressed ? _pressedTextureSize : _disabledTextureSize;
    if (renderer) {
        loadWidgetTexture(renderer, file, texType);
        textureSize = renderer->getContentSize();
        reapplyColorAndOpacity(renderer);
        return;
    }
    PendingImage& image = pendingImage(pressed);
    Size size;
    // Measures the texture without making a node. On failure the old file, size and insets stay
    // recorded.
    if (widgetTextureSize(file, texType, size)) {
        image.file = file;
        image.texType = texType;
        image.textureSize = image.size = size;
        // A loaded image drops the insets its renderer had.
        image.insetsSet = false;
    }
    // On success this is the new texture's size; on failure it is the size recorded before.
    textureSize = image.size;
}

void Button::setStateCapInsets(bool pressed, const Rect& capInsets)
{
    // Without slicing the insets stay in the button's own fields; setScale9Enabled passes them on
    // when slicing is switched on.
    if (!_scale9Enabled) return;
    if (Scale9Sprite* renderer = pressed ? _buttonClickedRenderer : _buttonDisableRenderer) {
        renderer->setCapInsets(capInsets);
        return;
    }
    // Only a renderer with an image keeps them.
    if (!_pendingImages) return;
    PendingImage& image = pendingImage(pressed);
    if (image.file.empty()) return;
    image.insets = capInsets;
    image.insetsSet = true;
}

// Drops insets that are larger than the texture, one axis at a time. On a 20 by 40 texture, a
// centre 30 wide and 10 high loses its x and width, which become 0, and keeps its y and height.
// Only the extent is compared, not origin plus extent.
Rect Button::restrictCapInsets(const Rect& capInsets, const Size& textureSize) const
{
    Rect r = capInsets;
    if (textureSize.width < r.size.width) {
        r.origin.x = 0;
        r.size.width = 0;
    }
    if (textureSize.height < r.size.height) {
        r.origin.y = 0;
        r.size.height = 0;
    }
    return r;
}

void Button::setCapInsets(const Rect& capInsets)
{
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    // The restricted rectangle replaces the requested one. A texture size still at zero turns any
    // positive extent into 0, so insets belong after the image load.
    _capInsetsNormal = restrictCapInsets(capInsets, _normalTextureSize);
    if (_scale9Enabled && _buttonNormalRenderer) _buttonNormalRenderer->setCapInsets(_capInsetsNormal);
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    _capInsetsPressed = restrictCapInsets(capInsets, _pressedTextureSize);
    setStateCapInsets(true, _capInsetsPressed);
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    _capInsetsDisabled = restrictCapInsets(capInsets, _disabledTextureSize);
    setStateCapInsets(false, _capInsetsDisabled);
}

void Button::setScale9Enabled(bool enable)
{
    if (_scale9Enabled == enable) return;
    // Set before the calls below, which all read it: ignoreContentAdaptWithSize and the inset
    // setters act differently once slicing is on.
    _scale9Enabled = enable;
    if (_buttonNormalRenderer) _buttonNormalRenderer->setScale9Enabled(enable);
    for (bool pressed : {true, false}) {
        Scale9Sprite* renderer = pressed ? _buttonClickedRenderer : _buttonDisableRenderer;
        if (renderer) {
            renderer->setScale9Enabled(enable);
        } else if (enable && _pendingImages) {
            // Slicing an image fits it to its texture again.
            PendingImage& image = pendingImage(pressed);
            if (!image.file.empty()) image.size = image.textureSize;
        }
    }
    if (_scale9Enabled) {
        // ignoreContentAdaptWithSize(false) overwrites _prevIgnoreSize, so the earlier value is
        // saved and put back afterwards. Switching slicing off then restores the mode the button
        // had before.
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    // Hands the stored insets to the renderers, which were passed none while slicing was off.
    setCapInsetsNormalRenderer(_capInsetsNormal);
    setCapInsetsPressedRenderer(_capInsetsPressed);
    setCapInsetsDisabledRenderer(_capInsetsDisabled);
    _brightStyle = BrightStyle::NONE;
    setBright(_bright);
}

void Button::ignoreContentAdaptWithSize(bool ignore)
{
    // A unified size is computed from title and image, so the request to ignore or adapt is not
    // stored and just triggers a recomputation.
    if (_unifySize) {
        refreshContentSize();
        return;
    }
    // A sliced button is stretched to the size it is given, so a request to follow the texture's
    // size is dropped while slicing is on.
    if (!_scale9Enabled || !ignore) {
        Widget::ignoreContentAdaptWithSize(ignore);
        _prevIgnoreSize = ignore;
    }
}

void Button::refreshContentSize()
{
    if (_unifySize) {
        // Goes to ProtectedNode directly, past the widget's own size handling, so onSizeChanged
        // has to be called by hand to centre the title and mark the images for fitting.
        ProtectedNode::setContentSize(_scale9Enabled ? _customSize : getNormalSize());
        onSizeChanged();
        return;
    }
    if (_ignoreSize) setContentSize(getVirtualRendererSize());
}

// The smallest size covering both title and image: a title of 120 by 20 over an image of 100 by 40
// gives 120 by 40. Renderers that are not made count as zero and are not created by asking.
Size Button::getNormalSize() const
{
    const Size title = _titleRenderer ? _titleRenderer->getContentSize() : Size::ZERO;
    const Size image = _buttonNormalRenderer ? _buttonNormalRenderer->getContentSize() : Size::ZERO;
    return Size(std::max(title.width, image.width), std::max(title.height, image.height));
}

Node* Button::getVirtualRenderer()
{
    makeImageRenderers();
    if (!_bright) return getRendererDisabled();
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        return _buttonNormalRenderer;
    case BrightStyle::HIGHLIGHT:
        return getRendererClicked();
    // No style applied yet means no single renderer stands for the button, so callers must expect
    // null.
    default:
        return nullptr;
    }
}

Size Button::getVirtualRendererSize() const
{
    if (_unifySize) return getNormalSize();
    // A button without a normal image takes the size of its text; once an image has been loaded,
    // the texture decides, however long the title is.
    if (!_normalTextureLoaded && _titleRenderer && !_titleRenderer->getString().empty())
        return _titleRenderer->getContentSize();
    return _normalTextureSize;
}

// ---- fitting ----

void Button::onSizeChanged()
{
    Widget::onSizeChanged();
    if (_titleRenderer) _titleRenderer->setPosition(_contentSize.width * 0.5f, _contentSize.height * 0.5f);
    // Fitting is put off until adaptRenderers, so several size changes in a row cost one fitting.
    _normalTextureAdaptDirty = true;
    _pressedTextureAdaptDirty = true;
    _disabledTextureAdaptDirty = true;
}

void Button::adaptRenderers()
{
    // Images not made yet have nothing to fit; they are fitted as they are made.
    if (!_buttonNormalRenderer) {
        // Clearing the flags here is what tells makeImageRenderers that a pass has gone by and it
        // must fit the image itself.
        _normalTextureAdaptDirty = _pressedTextureAdaptDirty = _disabledTextureAdaptDirty = false;
        return;
    }
    if (_normalTextureAdaptDirty) {
        normalTextureScaleChangedWithSize();
        _normalTextureAdaptDirty = false;
    }
    if (_pressedTextureAdaptDirty) {
        pressedTextureScaleChangedWithSize();
        _pressedTextureAdaptDirty = false;
    }
    if (_disabledTextureAdaptDirty) {
        disabledTextureScaleChangedWithSize();
        _disabledTextureAdaptDirty = false;
    }
}

void Button::normalTextureScaleChangedWithSize()
{
    // Natural size: an unsliced image stays at scale 1, whatever the content size. A unified size
    // does not count as natural, since the title may have made the content larger than the image.
    if (_ignoreSize && !_unifySize) {
        if (!_scale9Enabled) {
            _buttonNormalRenderer->setScale(1.0f);
            _normalTextureScaleXInSize = _normalTextureScaleYInSize = 1.0f;
        }
    } else if (_scale9Enabled) {
        // A sliced image is stretched by its preferred size, not by scale, so that its borders
        // keep their thickness.
        _buttonNormalRenderer->setPreferredSize(_contentSize);
        _normalTextureScaleXInSize = _normalTextureScaleYInSize = 1.0f;
        _buttonNormalRenderer->setScale(1.0f);
    } else {
        const Size& t = _normalTextureSize;
        // Guards the division below. An image without area is put at scale 1, and the stored
        // scales stay as they were.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _buttonNormalRenderer->setScale(1.0f);
            return;
        }
        // A 50 by 50 texture in a button of 100 by 50 gives scales 2 and 1. They are stored
        // because the press states return to them or add the zoom to them.
        _normalTextureScaleXInSize = _contentSize.width / t.width;
        _normalTextureScaleYInSize = _contentSize.height / t.height;
        _buttonNormalRenderer->setScaleX(_normalTextureScaleXInSize);
        _buttonNormalRenderer->setScaleY(_normalTextureScaleYInSize);
    }
    _buttonNormalRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

// The scales are the press states' also while the pressed image is not made.
void Button::pressedTextureScaleChangedWithSize()
{
    // May be null, so each use below is guarded; the stored scales and the recorded size are
    // updated either way.
    Scale9Sprite* renderer = _buttonClickedRenderer;
    if (_ignoreSize && !_unifySize) {
        if (!_scale9Enabled) {
            if (renderer) renderer->setScale(1.0f);
            _pressedTextureScaleXInSize = _pressedTextureScaleYInSize = 1.0f;
        }
    } else if (_scale9Enabled) {
        if (renderer)
            renderer->setPreferredSize(_contentSize);
        else
            pendingImage(true).size = _contentSize;
        _pressedTextureScaleXInSize = _pressedTextureScaleYInSize = 1.0f;
        if (renderer) renderer->setScale(1.0f);
    } else {
        const Size& t = _pressedTextureSize;
        // Same guard as for the normal image, against dividing by an empty texture size.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            if (renderer) renderer->setScale(1.0f);
            return;
        }
        _pressedTextureScaleXInSize = _contentSize.width / t.width;
        _pressedTextureScaleYInSize = _contentSize.height / t.height;
        if (renderer) {
            renderer->setScaleX(_pressedTextureScaleXInSize);
            renderer->setScaleY(_pressedTextureScaleYInSize);
        }
    }
    if (renderer) renderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

void Button::disabledTextureScaleChangedWithSize()
{
    Scale9Sprite* renderer = _buttonDisableRenderer;
    if (!renderer) {
        // Made later, it is fitted then; only a sliced one's size is kept meanwhile.
        if (_scale9Enabled && !(_ignoreSize && !_unifySize)) pendingImage(false).size = _contentSize;
        // Nothing to store for an unsliced image: unlike the other two, the disabled image has no
        // scale fields and its scale is worked out on the spot.
        return;
    }
    if (_ignoreSize && !_unifySize) {
        if (!_scale9Enabled) renderer->setScale(1.0f);
    } else if (_scale9Enabled) {
        renderer->setScale(1.0f);
        renderer->setPreferredSize(_contentSize);
    } else {
        const Size& t = _disabledTextureSize;
        if (t.width <= 0.0f || t.height <= 0.0f) {
            renderer->setScale(1.0f);
            return;
        }
        renderer->setScaleX(_contentSize.width / t.width);
        renderer->setScaleY(_contentSize.height / t.height);
    }
    renderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

// ---- press states ----

void Button::onPressStateChangedToNormal()
{
    // Without images only the title follows the state; the images get it as they are made.
    if (!_buttonNormalRenderer) {
        // A sliced button shows a press by colour, so its title keeps its scale.
        if (_scale9Enabled) return;
        stopTitleActions();
        if (_unifySize)
            setTitleScale(1.0f, 1.0f);
        else
            setTitleScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
        return;
    }
    _buttonNormalRenderer->setVisible(true);
    if (_buttonClickedRenderer) _buttonClickedRenderer->setVisible(false);
    if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(false);
    if (_pressedTextureLoaded) {
        // With a pressed image, swapping visibility is the whole effect unless the press action is
        // enabled; then the normal image also zooms back to its resting scale.
        if (_pressedActionEnabled) {
            _buttonNormalRenderer->stopAllActions();
            Action* zoom = ScaleTo::create(kZoomActionTime, _normalTextureScaleXInSize, _normalTextureScaleYInSize);
            _buttonNormalRenderer->runAction(zoom);
            if (_buttonClickedRenderer) {
                // The pressed image is hidden by now, so it is reset without animation, ready for
                // the next press.
                _buttonClickedRenderer->stopAllActions();
                _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
            }
            stopTitleActions();
            zoomTitleTo(_unifySize ? 1.0f : _normalTextureScaleXInSize, _unifySize ? 1.0f : _normalTextureScaleYInSize);
        }
        return;
    }
    if (_scale9Enabled) {
        _buttonNormalRenderer->setColor(Color3B::WHITE);
        return;
    }
    // A zoom still running would overwrite the scale set on the next line.
    _buttonNormalRenderer->stopAllActions();
    _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    stopTitleActions();
    if (_unifySize)
        setTitleScale(1.0f, 1.0f);
    else
        setTitleScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
}

void Button::onPressStateChangedToPressed()
{
    if (!_buttonNormalRenderer) {
        if (_scale9Enabled) return;
        stopTitleActions();
        if (_unifySize)
            setTitleScale(1.0f + _zoomScale, 1.0f + _zoomScale);
        else
            setTitleScale(_normalTextureScaleXInSize + _zoomScale, _normalTextureScaleYInSize + _zoomScale);
        return;
    }
    if (_pressedTextureLoaded) {
        // Must come before the lines below, which use _buttonClickedRenderer without a null check.
        makeStateRenderer(true);
        _buttonNormalRenderer->setVisible(false);
        _buttonClickedRenderer->setVisible(true);
        if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(false);
        if (_pressedActionEnabled) {
            _buttonNormalRenderer->stopAllActions();
            _buttonClickedRenderer->stopAllActions();
            // The zoom is added, not multiplied: a resting scale of 2 with a zoom of 0.1 ends at
            // 2.1.
            const float sx = _pressedTextureScaleXInSize + _zoomScale;
            const float sy = _pressedTextureScaleYInSize + _zoomScale;
            Action* zoom = ScaleTo::create(kZoomActionTime, sx, sy);
            _buttonClickedRenderer->runAction(zoom);
            // The hidden normal image takes the enlarged scale, so that on release it appears at
            // that size and shrinks back from there.
            _buttonNormalRenderer->setScale(sx, sy);
            stopTitleActions();
            if (_titleRenderer) _titleRenderer->runAction(zoom->clone());
            zoomTitleTo(_unifySize ? 1.0f + _zoomScale : sx, _unifySize ? 1.0f + _zoomScale : sy);
        }
        return;
    }
    _buttonNormalRenderer->setVisible(true);
    if (_buttonClickedRenderer) _buttonClickedRenderer->setVisible(true);
    if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(false);
    if (_scale9Enabled) {
        // Without a pressed image a sliced button is tinted grey, 166 of 255 or about 65 percent;
        // onPressStateChangedToNormal sets it back to white.
        _buttonNormalRenderer->setColor(Color3B(166, 166, 166));
        return;
    }
    _buttonNormalRenderer->stopAllActions();
    // Unsliced and without a pressed image, the normal one is enlarged at once, with no animation.
    _buttonNormalRenderer->setScale(_normalTextureScaleXInSize + _zoomScale, _normalTextureScaleYInSize + _zoomScale);
    stopTitleActions();
    if (_unifySize)
        setTitleScale(1.0f + _zoomScale, 1.0f + _zoomScale);
    else
        setTitleScale(_normalTextureScaleXInSize + _zoomScale, _normalTextureScaleYInSize + _zoomScale);
}

void Button::onPressStateChangedToDisabled()
{
    if (!_buttonNormalRenderer) return;
    // Made before the visibility changes, so that the line showing the disabled image finds it.
    if (_disabledTextureLoaded) makeStateRenderer(false);
    _buttonNormalRenderer->setVisible(false);
    if (_buttonClickedRenderer) _buttonClickedRenderer->setVisible(false);
    if (_buttonDisableRenderer) _buttonDisableRenderer->setVisible(true);
    // Undoes the enlargement of a button that was disabled while pressed; the normal image is
    // hidden but must come back at its resting scale.
    _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    if (_buttonClickedRenderer)
        _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
}

// ---- title ----

Button::PendingTitle& Button::pendingTitle()
{
    // Only for use while there is no title label: a record made later would not be replayed.
    if (!_pendingTitle) _pendingTitle.reset(new PendingTitle());
    return *_pendingTitle;
}

void Button::setTitleText(const std::string& text)
{
    // Besides saving work, this keeps an empty text from creating a label on a button that has
    // none.
    if (text == getTitleText()) return;
    getTitleRenderer()->setString(text);
    // The text can decide the button's size, through getNormalSize or getVirtualRendererSize.
    refreshContentSize();
}

const std::string Button::getTitleText() const
{
    return _titleRenderer ? _titleRenderer->getString() : std::string();
}

void Button::setTitleColor(const Color3B& color)
{
    if (_titleRenderer) {
        _titleRenderer->setColor(color);
        return;
    }
    PendingTitle& pending = pendingTitle();
    pending.colorSet = true;
    pending.color = color;
}

const Color3B& Button::getTitleColor() const
{
    if (_titleRenderer) return _titleRenderer->getColor();
    // The reference into the pending record ends when the label is made, since the record is freed
    // then; copy the colour to keep it longer.
    return _pendingTitle ? _pendingTitle->color : kDefaultTitleColor;
}

void Button::setTitleFontSize(float size)
{
    // Sizes come from scripts and files; one no int holds is refused before any cast.
    int32_t whole = 0;
    if (!toIntegerChecked(size, whole)) {
        logError("Button: a title font size of %g is refused", double(size));
        return;
    }
    if (!_titleRenderer) {
        PendingTitle& pending = pendingTitle();
        // _fontType is 1 for a font file and 0 for a system font; it picks which of the two size
        // settings applies.
        if (_fontType == 1) {
            pending.ttfConfig().fontSize = whole;
        } else {
            pending.systemSizeSet = true;
            // A system font takes the size as given, while a font file and getTitleFontSize use
            // the integer.
            pending.systemSize = size;
        }
    } else if (_fontType == 1) {
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontSize = whole;
        _titleRenderer->setTTFConfig(config);
    } else {
        _titleRenderer->setSystemFontSize(size);
    }
    refreshContentSize();
    _titleFontSize = whole;
}

float Button::getTitleFontSize() const
{
    return static_cast<float>(_titleFontSize);
}

void Button::setTitleFontName(const std::string& fontName)
{
    if (!_titleRenderer) {
        PendingTitle& pending = pendingTitle();
        // Whether the name exists as a file decides the kind of font: an existing file is loaded
        // as TrueType, anything else is taken as a system font's name.
        if (FileUtils::getInstance()->isFileExist(fontName)) {
            pending.ttfSet = true;
            TTFConfig& ttf = pending.ttfConfig();
            ttf.fontFilePath = fontName;
            // The current size goes along with the name, because the configuration may be new and
            // still hold its own default.
            ttf.fontSize = _titleFontSize;
            _fontType = 1;
        } else {
            pending.systemNameSet = true;
            pending.systemName = fontName;
            pending.systemSizeSet = true;
            pending.systemSize = static_cast<float>(_titleFontSize);
            _fontType = 0;
        }
    } else if (FileUtils::getInstance()->isFileExist(fontName)) {
        // Works on a copy of the label's configuration, so that settings other than file and size
        // survive.
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontFilePath = fontName;
        config.fontSize = _titleFontSize;
        _titleRenderer->setTTFConfig(config);
        _fontType = 1;
    } else {
        _titleRenderer->setSystemFontName(fontName);
        // Asked only when leaving a font file, which is why _fontType is updated last.
        if (_fontType == 1) _titleRenderer->requestSystemFontRefresh();
        _titleRenderer->setSystemFontSize(static_cast<float>(_titleFontSize));
        _fontType = 0;
    }
    _titleFontName = fontName;
    refreshContentSize();
}

// ---- cloning ----

Widget* Button::createCloneInstance()
{
    return Button::create();
}

void Button::copySpecialProperties(Widget* widget)
{
    auto* button = dynamic_cast<Button*>(widget);
    // A widget of another type has nothing to copy here, and this button stays unchanged.
    if (!button) return;
    _prevIgnoreSize = button->_prevIgnoreSize;
    // Slicing comes before the images and insets, as insets reach the pressed and disabled images
    // only while it is on.
    setScale9Enabled(button->_scale9Enabled);
    loadTextureNormal(button->_normalFileName, button->_normalTexType);
    loadTexturePressed(button->_clickedFileName, button->_pressedTexType);
    loadTextureDisabled(button->_disabledFileName, button->_disabledTexType);
    // After the loads, because the insets are checked against the texture sizes and a newly loaded
    // image drops those it had.
    setCapInsetsNormalRenderer(button->_capInsetsNormal);
    setCapInsetsPressedRenderer(button->_capInsetsPressed);
    setCapInsetsDisabledRenderer(button->_capInsetsDisabled);
    setTitleText(button->getTitleText());
    // Name before size: the name settles whether the font is a file or a system one, and
    // setTitleFontSize acts on that.
    setTitleFontName(button->getTitleFontName());
    setTitleFontSize(button->getTitleFontSize());
    setTitleColor(button->getTitleColor());
    setPressedActionEnabled(button->_pressedActionEnabled);
    setZoomScale(button->_zoomScale);
}

} // namespace ui
} // namespace talp
