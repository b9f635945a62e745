/*
 * Shows a text either as quads cut from a font atlas's pages or as one sprite rendered by the
 * system font. Text and layout setters store a value and mark the content or the system font
 * dirty; the next refresh or size query then runs updateContent, which goes on to alignText or
 * createSpriteForSystemFont. The label is itself the batch node of page 0, so _batchNodes starts
 * with it and further pages are child batches. alignText places the letters and updateQuads writes
 * their vertices; rememberLayout records a simple one-line layout so that keepableLetters can
 * reuse its leading letters. The label owns one reference to its atlas.
 */
#include "talp/text/Label.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/text/ContentScale.h"
#include "talp/text/FontAtlasCache.h"
#include "talp/text/LabelTextFormatter.h"

namespace talp {

namespace {

// Negative or NaN sizes would make the conversion undefined.
unsigned int toUnsigned(float value)
{
    // The comparison is false for NaN, so NaN ends as 0 just as -3.5 does; 7.9 is cut to 7.
    return value > 0 ? static_cast<unsigned int>(value) : 0u;
}

// Storage for `needed` quads. It grows by half again at least, so that text lengthened a
// letter at a time does not move its quads on each letter, and is given back once the text
// needs less than a quarter of it. False (logged) when the atlas cannot grow.
bool fitQuads(TextureAtlas* atlas, ssize_t needed)
{
    // With room for 40 quads, a need of 41 grows the storage to 60, a need of 10 leaves it alone
    // and a need of 9 shrinks it to 9.
    const ssize_t capacity = atlas->getCapacity();
    if (needed > capacity) return atlas->resizeCapacity(std::max(needed, capacity + capacity / 2));
    if (needed < capacity / 4) return atlas->resizeCapacity(needed);
    return true;
}

// Runs init on a newly made label, whose only reference is still held here. When init fails,
// release gives that reference up and the caller gets null; otherwise the label is handed out
// autoreleased.
template <typename Init> Label* finishCreate(Label* label, Init init)
{
    if (!init(label)) {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

} // namespace

// ---------------------------------------------------------------- creation

Label* Label::create()
{
    auto* label = new Label();
    label->autorelease();
    return label;
}

// Nothing is rendered here: the setters only mark the label dirty, and the text sprite is made by
// the first refresh. Fractional dimensions are cut to whole units, and a zero width leaves the
// lines unwrapped.
Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new Label(nullptr, hAlignment, vAlignment);
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    label->setDimensions(toUnsigned(dimensions.width), toUnsigned(dimensions.height));
    label->setString(text);
    label->autorelease();
    return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // Checked before a label is made, so a missing file costs neither an allocation nor an atlas
    // lookup.
    if (!FileUtils::getInstance()->isFileExist(fontFilePath)) {
        logError("Label: font file '%s' not found", fontFilePath.c_str());
        return nullptr;
    }
    int size = 0;
    // TTFConfig takes a whole size, so a value that cannot be converted to int is turned away here
    // rather than cast.
    if (!toIntegerChecked(fontSize, size)) {
        logError("Label: a font size of %g is refused", double(fontSize));
        return nullptr;
    }
    // The font comes first because it alone can fail; the dimensions and the text are set only on
    // a label that has its atlas.
    return finishCreate(new Label(nullptr, hAlignment, vAlignment), [&](Label* label) {
        TTFConfig config(fontFilePath, size, GlyphSet::DYNAMIC, nullptr, false, 0);
        if (!label->setTTFConfig(config)) return false;
        label->setDimensions(toUnsigned(dimensions.width), toUnsigned(dimensions.height));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithTTF(const TTFConfig& ttfConfig, const std::string& text, TextHAlignment alignment,
                            int maxLineWidth)
{
    if (!FileUtils::getInstance()->isFileExist(ttfConfig.fontFilePath)) {
        logError("Label: font file '%s' not found", ttfConfig.fontFilePath.c_str());
        return nullptr;
    }
    return finishCreate(new Label(nullptr, alignment), [&](Label* label) {
        if (!label->setTTFConfig(ttfConfig)) return false;
        // A negative width would turn into a huge unsigned limit; it is treated like 0, which
        // means no wrapping.
        label->setMaxLineWidth(maxLineWidth > 0 ? static_cast<unsigned int>(maxLineWidth) : 0u);
        label->setString(text);
        return true;
    });
}

Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text, TextHAlignment alignment,
                               int maxLineWidth, const Vec2& imageOffset)
{
    return finishCreate(new Label(nullptr, alignment), [&](Label* label) {
        if (!label->setBMFontFilePath(bmfontFilePath, imageOffset)) return false;
        label->setMaxLineWidth(maxLineWidth > 0 ? static_cast<unsigned int>(maxLineWidth) : 0u);
        label->setString(text);
        return true;
    });
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    return finishCreate(new Label(), [&](Label* label) { return label->setCharMap(plistFile); });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return finishCreate(new Label(),
                        [&](Label* label) { return label->setCharMap(texture, itemWidth, itemHeight, startCharMap); });
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return finishCreate(
        new Label(), [&](Label* label) { return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap); });
}

Label::Label(FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField,
             bool useA8Shader)
    : _hAlignment(hAlignment), _vAlignment(vAlignment)
{
    // resetToDefaults has to run before setFontAtlas: it puts the label into _batchNodes as page
    // 0, and it would release an atlas that was already set.
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    resetToDefaults();
    if (atlas) setFontAtlas(atlas, useDistanceField, useA8Shader);
}

// Only a TrueType atlas drops its pages under a label; the other kinds of label, most of a
// UI file's, never hear of it and go without a listener.
void Label::listenForPurgedTextures()
{
    // The first test keeps one listener per label however often a TrueType font is set.
    if (_purgeTextureListener || !_eventDispatcher) return;
    _purgeTextureListener = EventListenerCustom::create(FontAtlas::PurgeTexturesEvent, [this](EventCustom* event) {
        onPurgeTextures(static_cast<FontAtlas*>(event->getUserData()));
    });
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_purgeTextureListener, this);
}

Label::~Label()
{
    // Gives back the one atlas reference that setFontAtlas took over.
    if (_fontAtlas) FontAtlasCache::releaseAtlas(_fontAtlas);
    _fontAtlas = nullptr;
    TP_SAFE_RELEASE_NULL(_batchSourceState);
    TP_SAFE_RELEASE_NULL(_batchState);
}

void Label::onPurgeTextures(FontAtlas* purged)
{
    // The event names the atlas that was purged, and labels on other atlases hear it too. The type
    // is tested because the listener stays registered after a label has moved from TrueType to
    // another kind of font.
    if (!_fontAtlas || _currentLabelType != LabelKind::TRUETYPE || purged != _fontAtlas) return;
    // The page batches still show the purged pages. Removing the children also forgets the
    // recorded layout, so the text is laid out again from its first letter.
    removeAllChildrenWithCleanup(true);
    // With clean content the units and kernings are still right and only the placement has to be
    // redone; dirty content needs the whole update.
    if (_contentDirty)
        updateContent();
    else
        alignText();
}

// Turns the label back into an empty-handed system-font label. The constructor uses it for the
// initial state, and the font setters use it when their atlas cannot be had, so a failed setter
// leaves no trace of the previous atlas.
void Label::resetToDefaults()
{
    // config.customGlyphs may point into the customGlyphs string beside it, so the configuration
    // is reset before that string is cleared.
    if (_fontFiles) {
        _fontFiles->config = TTFConfig();
        _fontFiles->customGlyphs.clear();
        _fontFiles->hasCustomGlyphs = false;
    }
    _systemFontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12;
    if (_fontAtlas) {
        FontAtlasCache::releaseAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    _currentLabelType = LabelKind::SYSTEM_FONT;
    _currLabelEffect = TextEffect::NONE;
    if (_shadow) _shadow->blurRadius = 0;
    // Also forgets the page batch nodes, the text sprite and the shadow sprite.
    removeAllChildrenWithCleanup(true);
    _writesGlyphQuads = false;
    _textColor = Color4B::WHITE;
    setColor(Color3B::WHITE);
    _shadowEnabled = false;
    _clipEnabled = false;
    _blendFuncDirty = false;
    setDistanceFieldScale(false, 1.0f);
    _useA8Shader = false;
    // Whatever was shown belonged to the dropped font: the next visit draws the text anew.
    _contentDirty = true;
}

// ---------------------------------------------------------------- fonts

Label::FontFiles& Label::fontFiles()
{
    // Made at the first need; until then the getters below answer from a shared static empty
    // value, and a system-font label stores no font files.
    if (!_fontFiles) _fontFiles.reset(new FontFiles());
    return *_fontFiles;
}

const TTFConfig& Label::getTTFConfig() const
{
    static const TTFConfig none;
    return _fontFiles ? _fontFiles->config : none;
}

const std::string& Label::getBMFontFilePath() const
{
    static const std::string none;
    return _fontFiles ? _fontFiles->bmFontPath : none;
}

// Acquires the atlas before touching the label, then stores the configuration and picks the
// effect. On failure the label falls back to the default system font instead of keeping its old
// one.
bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    FontAtlas* newAtlas = FontAtlasCache::getTrueTypeAtlas(ttfConfig);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    // The argument may be the stored configuration itself: copy before anything changes it.
    TTFConfig config = ttfConfig;
    const bool hasGlyphs = ttfConfig.customGlyphs != nullptr;
    std::string glyphs = hasGlyphs ? ttfConfig.customGlyphs : "";

    _systemFontDirty = false;
    // Set before setFontAtlas, which reads the type: for TRUETYPE it leaves the effect and the
    // shader to the end of this method.
    _currentLabelType = LabelKind::TRUETYPE;
    listenForPurgedTextures();
    setFontAtlas(newAtlas, config.distanceFieldEnabled, true);

    FontFiles& files = fontFiles();
    files.config = config;
    // The configuration must point at the label's own copy of the glyphs, not at the caller's
    // array, which may be gone later. The pointer is taken after the move, once the string sits in
    // its final place.
    files.customGlyphs = std::move(glyphs);
    files.hasCustomGlyphs = hasGlyphs;
    files.config.customGlyphs = files.hasCustomGlyphs ? files.customGlyphs.c_str() : nullptr;

    // Outline and distance field exclude each other here, and the outline wins: the stored
    // configuration is changed as well, so getTTFConfig reports the distance field as off.
    if (files.config.outlineSize > 0) {
        files.config.distanceFieldEnabled = false;
        setDistanceFieldScale(false, _fontScale);
        _useA8Shader = false;
        _currLabelEffect = TextEffect::OUTLINE;
        updateShaderProgram();
    } else {
        _currLabelEffect = TextEffect::NONE;
        updateShaderProgram();
        // Distance-field text is drawn scaled from DistanceFieldFontSize to the wanted size: at
        // half that size and a text content scale of 1 the factor is 0.5. The leading 1.0f keeps
        // the division from being an integer one.
        if (files.config.distanceFieldEnabled)
            setDistanceFieldScale(true, 1.0f * files.config.fontSize / DistanceFieldFontSize * textContentScale());
    }
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    FontAtlas* newAtlas = FontAtlasCache::getBitmapFontAtlas(bmfontFilePath, imageOffset);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    // Stored only once the atlas is there, so a font that failed to load does not replace the
    // path.
    fontFiles().bmFontPath = bmfontFilePath;
    // A system-font change still pending would otherwise drop this atlas at the next visit.
    _systemFontDirty = false;
    _currentLabelType = LabelKind::BITMAP_FONT;
    setFontAtlas(newAtlas, false, false);
    return true;
}

// The three setCharMap overloads differ only in how the cache is asked for the atlas. The type is
// set before setFontAtlas in each, so that a label coming from a TrueType font loses its effect
// and gets a new shader program.
bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* newAtlas = FontAtlasCache::getCharMapAtlas(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _systemFontDirty = false;
    _currentLabelType = LabelKind::CHAR_MAP;
    setFontAtlas(newAtlas, false, false);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* newAtlas = FontAtlasCache::getCharMapAtlas(texture, itemWidth, itemHeight, startCharMap);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _systemFontDirty = false;
    _currentLabelType = LabelKind::CHAR_MAP;
    setFontAtlas(newAtlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    FontAtlas* newAtlas = FontAtlasCache::getCharMapAtlas(plistFile);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _systemFontDirty = false;
    _currentLabelType = LabelKind::CHAR_MAP;
    setFontAtlas(newAtlas, false, false);
    return true;
}

// Takes over the caller's reference to the atlas. Everything derived from the old atlas goes: the
// recorded layout, the extra page batches and the line height.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFont, bool useA8Shader)
{
    // The label already owns a reference to this atlas, so the second one the cache handed out is
    // returned. The layout stays valid, and the two flags are not looked at.
    if (atlas == _fontAtlas) {
        if (atlas) FontAtlasCache::releaseAtlas(atlas);
        return;
    }
    if (_fontAtlas) FontAtlasCache::releaseAtlas(_fontAtlas);
    _fontAtlas = atlas;
    forgetLayout();
    _unchangedUnits = 0;

    // The page batch nodes belong to the old atlas's pages.
    while (_batchNodes.size() > 1) {
        SpriteBatchNode* page = _batchNodes.back();
        _batchNodes.pop_back();
        Node::removeChild(page, true);
    }
    if (!_fontAtlas) {
        _contentDirty = true;
        return;
    }

    // A new atlas starts empty: the quads take storage as the glyphs arrive (updateQuads).
    Texture2D* firstPage = _fontAtlas->getTexture(0);
    // A label that had an atlas before already is a working batch node and only changes its
    // texture; otherwise the batch is set up here, with no room for quads yet.
    if (_textureAtlas)
        _textureAtlas->setTexture(firstPage);
    else if (!SpriteBatchNode::initWithExactCapacity(firstPage, 0))
        log("Label: the font atlas has no first page");

    // The quads are written straight into the pages (updateQuads), with no sprite per label.
    _writesGlyphQuads = true;

    // Replaces a height given earlier through setLineHeight, so a custom height has to be set
    // after the font.
    _commonLineHeight = _fontAtlas->getCommonLineHeight();
    _contentDirty = true;

    setDistanceFieldScale(distanceFont, _fontScale);
    _useA8Shader = useA8Shader;
    // setTTFConfig chooses the effect itself after this call; for the other fonts an outline left
    // over from before has to be cleared here.
    if (_currentLabelType != LabelKind::TRUETYPE) {
        _currLabelEffect = TextEffect::NONE;
        updateShaderProgram();
    }
}

// Only notes the change. A label that shows an atlas font keeps it until applySystemFontChange
// runs at the next refresh.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont == _systemFont) return;
    _systemFont = systemFont;
    _systemFontDirty = true;
}

void Label::setSystemFontSize(float fontSize)
{
    // Besides being useless as a size, NaN never equals itself, so the comparison below would mark
    // the label dirty on each call.
    if (!std::isfinite(fontSize)) {
        logError("Label: a font size of %g is refused", double(fontSize));
        return;
    }
    if (_systemFontSize == fontSize) return;
    _systemFontSize = fontSize;
    _systemFontDirty = true;
}

// Carries out a pending name or size change. Dropping the atlas is what turns an atlas label into
// a system-font one, because updateContent chooses its path by _fontAtlas alone.
void Label::applySystemFontChange()
{
    if (!_systemFontDirty) return;
    if (_fontAtlas) {
        while (_batchNodes.size() > 1) {
            SpriteBatchNode* page = _batchNodes.back();
            _batchNodes.pop_back();
            Node::removeChild(page, true);
        }
        FontAtlasCache::releaseAtlas(_fontAtlas);
        _fontAtlas = nullptr;
        setDistanceFieldScale(false, 1.0f);
    }
    _contentDirty = true;
    _systemFontDirty = false;
}

// The font change goes first because it may set _contentDirty, which the second step then handles
// in the same pass.
void Label::refreshIfDirty()
{
    applySystemFontChange();
    if (_contentDirty) updateContent();
}

// ---------------------------------------------------------------- properties

namespace {

// A zero byte ends the converted text there; the general conversion handles that.
bool isPlainAscii(char c)
{
    // Subtracting 1u makes one comparison cover both ends: 1 to 0x7F give 0 to 0x7E and pass, 0x80
    // gives 0x7F and fails, and 0 wraps round to the largest unsigned value and fails.
    return static_cast<unsigned char>(c) - 1u < 0x7Fu;
}

// UTF-8 to UTF-16 as StringUtils does it, without its scratch buffer for text of ASCII letters
// (a score or a timer set every frame): false when the text holds anything else.
bool asciiToUtf16(const std::string& text, std::u16string& out)
{
    // The whole text is checked before out is touched, so a false result leaves the earlier units
    // in place for the general conversion.
    for (char c : text) {
        if (!isPlainAscii(c)) return false;
    }
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char16_t>(text[i]);
    return true;
}

} // namespace

bool Label::convertOriginalString()
{
    // The flag records whether the units are the plain conversion of the original text;
    // keepableLetters and rememberLayout rely on it, and updateContent converts again when it is
    // false.
    _utf16FromOriginal = asciiToUtf16(_originalUTF8String, _currentUTF16String) ||
                         StringUtils::utf8ToUtf16(_originalUTF8String, _currentUTF16String);
    return _utf16FromOriginal;
}

void Label::setString(const std::string& text)
{
    if (text == _originalUTF8String) return;
    // A score or a timer keeps most of its letters from one text to the next: count the leading
    // ASCII bytes the two share, each one unit of both.
    int same = 0;
    // The count is positive only when the units shown last were recorded by rememberLayout, or
    // when a shared prefix of them has survived an earlier setString.
    if (_unchangedUnits > 0) {
        // Bounding by the old count keeps the prefix common to all texts set since the last
        // layout. After "Score: 120" is laid out, "Score: 125" leaves 9 units; "Score: 99" set
        // before the next layout leaves 7.
        const size_t limit = std::min({text.size(), _originalUTF8String.size(), size_t(_unchangedUnits)});
        while (size_t(same) < limit && text[size_t(same)] == _originalUTF8String[size_t(same)] &&
               isPlainAscii(text[size_t(same)]))
            ++same;
    }
    // Stored after the loop above, which still needs the previous text.
    _originalUTF8String = text;
    _contentDirty = true;
    // Ill-formed text keeps the units shown before.
    _unchangedUnits = convertOriginalString() ? same : 0;
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment) return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

// A fixed width is also the wrapping width, so it replaces a limit set through setMaxLineWidth; a
// width of 0 removes both.
void Label::setDimensions(unsigned int width, unsigned int height)
{
    if (width == _labelWidth && height == _labelHeight) return;
    _labelWidth = width;
    _labelHeight = height;
    _labelDimensions = Size(static_cast<float>(width), static_cast<float>(height));
    _maxLineWidth = width;
    _contentDirty = true;
}

// Ignored while a fixed width is set, since that width already decides where lines break.
void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    if (_labelWidth == 0 && _maxLineWidth != maxLineWidth) {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace == _lineBreakWithoutSpaces) return;
    _lineBreakWithoutSpaces = breakWithoutSpace;
    _contentDirty = true;
}

void Label::setLineHeight(float height)
{
    if (_commonLineHeight == height) return;
    _commonLineHeight = height;
    _contentDirty = true;
}

float Label::getLineHeight() const
{
    // Text drawn as a single sprite has no line height of its own to report.
    return _textSprite ? 0.0f : _commonLineHeight;
}

void Label::setAdditionalKerning(float space)
{
    if (_additionalKerning == space) return;
    _additionalKerning = space;
    _contentDirty = true;
}

// Does not mark the content dirty: a changed colour is found by the colour check of the visit.
void Label::setTextColor(const Color4B& color)
{
    _textColor = color;
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    // The shadow is moved out of the definition and becomes the label's own. Its flag is cleared
    // in the copy so that the text renderer does not draw a second shadow into the texture. An
    // opacity of 0.5 becomes an alpha of 127.
    _fontDefinition = textDefinition;
    if (_fontDefinition._shadow._shadowEnabled) {
        _fontDefinition._shadow._shadowEnabled = false;
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(255 * _fontDefinition._shadow._shadowOpacity)),
                     _fontDefinition._shadow._shadowOffset, static_cast<int>(_fontDefinition._shadow._shadowBlur));
    }
    // The fill colour becomes the text colour, so the colour check of the visit does not
    // render the text again on every frame.
    _textColor = Color4B(_fontDefinition._fontFillColor.r, _fontDefinition._fontFillColor.g,
                         _fontDefinition._fontFillColor.b, _textColor.a);
    // From now on updateContent passes this definition on as it is, instead of filling it from the
    // label's own font, colour, alignment and dimensions.
    _compatibleMode = true;
    _contentDirty = true;
}

// Refreshes first, because the system renderer may report more lines than the line breaks in the
// text.
int Label::getStringNumLines()
{
    refreshIfDirty();
    return _currNumLines;
}

std::string Label::getDescription() const
{
    std::string utf8;
    StringUtils::utf16ToUtf8(_currentUTF16String, utf8);
    return StringUtils::format("<Label | Tag = %d, Label = '%s'>", _tag, utf8.c_str());
}

const Size& Label::getContentSize() const
{
    // The size is known only after the text is laid out, so this const query may do the pending
    // layout, with all its changes to children and quads.
    const_cast<Label*>(this)->refreshIfDirty();
    return Node::getContentSize();
}

Rect Label::getBoundingBox() const
{
    // Called for its refresh: the base class would otherwise compute the box from the size of the
    // previous text.
    getContentSize();
    return Node::getBoundingBox();
}

// ---------------------------------------------------------------- children

void Label::addChild(Node* /*child*/, int /*localZOrder*/, int /*tag*/) {}

// Both overloads ignore the child, because the label's children are its own pages, text sprites
// and letters. The label adds those through Node::addChild or the batch, which bypass these
// overrides.
void Label::addChild(Node* /*child*/, int /*localZOrder*/, const std::string& /*name*/) {}

// updateQuads writes the quads in text order, and letter sprites hold indices into that order, so
// nothing is sorted.
void Label::sortAllChildren() {}

void Label::removeChild(Node* child, bool cleanup)
{
    // A node that belongs to another parent is left alone.
    if (!child || child->getParent() != this) return;
    // The two sprite pointers are not to outlive their child, so they are cleared before it is
    // removed.
    if (child == _textSprite) _textSprite = nullptr;
    if (child == _shadowNode) _shadowNode = nullptr;
    // The search starts after index 0, which is the label itself and can never be its own child.
    auto page = std::find(_batchNodes.begin() + 1, _batchNodes.end(), child);
    // With pages 0, 1 and 2, removing page 1 also removes page 2. They are copied out first, so
    // _batchNodes is already consistent while the nodes are being removed.
    if (page != _batchNodes.end()) {
        // Pages are addressed by index: the later ones go as well and are made again.
        std::vector<SpriteBatchNode*> dropped(page, _batchNodes.end());
        _batchNodes.erase(page, _batchNodes.end());
        for (auto* node : dropped)
            Node::removeChild(node, cleanup);
        _contentDirty = true;
        return;
    }
    // A letter sprite of page 0 is registered with the batch and has to leave through it; the text
    // and shadow sprites are plain children.
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (_textureAtlas && sprite && sprite->getBatchNode() == this)
        SpriteBatchNode::removeChild(child, cleanup);
    else
        Node::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    // The batch version needs a texture atlas, which a label that has only had a system font does
    // not have.
    if (_textureAtlas)
        SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
    else
        Node::removeAllChildrenWithCleanup(cleanup);
    // Restores the rule that entry 0 is the label, which pages, removeChild and alignText depend
    // on.
    _batchNodes.clear();
    _batchNodes.push_back(this);
    _textSprite = nullptr;
    _shadowNode = nullptr;
    forgetLayout();
    _unchangedUnits = 0;
    _letterSpritesMade = false;
}

// The shadow sprite goes together with the text sprite because it draws the same texture, which is
// about to be replaced.
void Label::removeTextSprites()
{
    if (_textSprite) {
        Node::removeChild(_textSprite, true);
        _textSprite = nullptr;
    }
    if (_shadowNode) {
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

// ---------------------------------------------------------------- content

void Label::computeStringNumLines()
{
    const size_t length = _currentUTF16String.length();
    if (length == 0) {
        _currNumLines = 0;
        return;
    }
    int lines = 1;
    // The last unit is left out, so a closing line break opens no new line: "a\nb" counts 2 and
    // "a\n" counts 1.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (_currentUTF16String[i] == u'\n') ++lines;
    }
    _currNumLines = lines;
}

bool Label::computeHorizontalKernings(const std::u16string& text, size_t kept)
{
    // Old kernings would belong to another font; with none stored, kerningAt answers 0.
    if (!_fontAtlas || !_fontAtlas->getFont()) {
        if (_glyphs) _glyphs->horizontalKernings.clear();
        return false;
    }
    return _fontAtlas->getFont()->fillHorizontalKernings(text, glyphs().horizontalKernings, kept);
}

const std::vector<LetterPlacement>& Label::getLetterPlacements() const
{
    static const std::vector<LetterPlacement> none;
    return _glyphs ? _glyphs->lettersInfo : none;
}

int Label::kerningAt(size_t index) const
{
    // A font that answered no kernings (or fewer than the units) kerns nothing.
    if (!_glyphs) return 0;
    const std::vector<int>& kernings = _glyphs->horizontalKernings;
    return index < kernings.size() ? kernings[index] : 0;
}

// Brings units, line count, kernings and picture up to date, in that order. The line count must
// precede keepableLetters, which accepts one-line text only.
void Label::updateContent()
{
    // Line breaking rewrites the units: they are taken from the text again unless they still
    // are its conversion.
    if (!_utf16FromOriginal) convertOriginalString();
    computeStringNumLines();
    const int kept = keepableLetters();
    if (_fontAtlas) computeHorizontalKernings(_currentUTF16String, size_t(kept));
    removeTextSprites();

    if (_fontAtlas) {
        // The count travels in a field because alignText is also called on its own after a purge,
        // where nothing may be kept; outside this call the field stays 0.
        _keptLetters = kept;
        alignText();
        _keptLetters = 0;
    } else {
        // In compatible mode the definition came complete from setFontDefinition and must not be
        // overwritten.
        if (!_compatibleMode) {
            _fontDefinition._fontName = _systemFont;
            // Sizes come from scripts and files: past the int range the nearest limit is used, and
            // the text renderer then refuses a size larger than a texture with its own line.
            int32_t size = 0;
            if (!toIntegerChecked(_systemFontSize, size)) {
                size = toIntegerClamped<int32_t>(_systemFontSize);
                log("Label: a font size of %g is beyond the int range; %d is used", double(_systemFontSize), size);
            }
            _fontDefinition._fontSize = size;
            _fontDefinition._alignment = _hAlignment;
            _fontDefinition._vertAlignment = _vAlignment;
            _fontDefinition._dimensions = Size(static_cast<float>(_labelWidth), static_cast<float>(_labelHeight));
            _fontDefinition._fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
            _fontDefinition._shadow._shadowEnabled = false;
            // An outline for system text is drawn by the renderer as a stroke, so it goes into the
            // definition; the else branch clears the stroke left from an earlier update.
            if (_currLabelEffect == TextEffect::OUTLINE && _outlineSize > 0) {
                _fontDefinition._stroke._strokeEnabled = true;
                _fontDefinition._stroke._strokeSize = static_cast<float>(_outlineSize);
                _fontDefinition._stroke._strokeColor = Color3B(_effectColor.r, _effectColor.g, _effectColor.b);
            } else {
                _fontDefinition._stroke._strokeEnabled = false;
            }
        }
        createSpriteForSystemFont();
    }
    // Cleared even when rendering failed, so a text that cannot be drawn is not tried and logged
    // again on each frame.
    _contentDirty = false;
}

void Label::createSpriteForSystemFont()
{
    _currentLabelType = LabelKind::SYSTEM_FONT;
    if (_originalUTF8String.empty()) return;
    auto* texture = new Texture2D();
    // The lines drawn, wrapped ones among them, as a font atlas's label counts them.
    int lines = 0;
    if (!texture->initWithString(_originalUTF8String.c_str(), _fontDefinition, &lines)) {
        logError("Label: the system font could not render '%s'", _originalUTF8String.c_str());
        texture->release();
        return;
    }
    // Replaces the count taken from the line breaks, since wrapping may have added lines.
    if (lines > 0) _currNumLines = lines;
    _textSprite = Sprite::createWithTexture(texture);
    // Gives up the reference from new; from here on the sprite keeps the texture alive, or the
    // texture goes if no sprite was made.
    texture->release();
    if (!_textSprite) return;
    _textSprite->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty) _textSprite->setBlendFunc(_blendFunc);
    Node::addChild(_textSprite, 0, Node::INVALID_TAG);
    // Hands over the colour and opacity the label shows at this moment, since the sprite has only
    // just been made.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

// Draws the text's own texture a second time, tinted and shifted, so no second rendering of the
// text is needed.
void Label::createShadowSpriteForSystemFont()
{
    if (!_textSprite) return;
    _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
    if (!_shadowNode) return;
    if (_blendFuncDirty) _shadowNode->setBlendFunc(_blendFunc);
    _shadowNode->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    const Shadow& look = shadow();
    _shadowNode->setColor(look.color);
    // The shadow fades with the label: a shadow opacity of 0.5 on a label displayed at 200 gives
    // 100.
    _shadowNode->setOpacity(static_cast<uint8_t>(look.opacity * _displayedOpacity));
    _shadowNode->setPosition(look.offset.width, look.offset.height);
    Node::addChild(_shadowNode, 0, Node::INVALID_TAG);
}

// Lays the letters out from the atlas and writes their quads, opening a batch for each new page.
// The first kept letters are skipped as long as the atlas stays as it was.
void Label::alignText()
{
    // Taken and zeroed at once, so that a call arriving from onPurgeTextures while letters are
    // being prepared lays out the whole text.
    int kept = _keptLetters;
    _keptLetters = 0;
    // The generation and the page are noted before prepareLetters can change them; the comparison
    // further down needs the old values.
    const unsigned letterGeneration = _fontAtlas ? _fontAtlas->getLetterGeneration() : 0;
    Texture2D* const keptPage = _glyphs ? _glyphs->laidOut.page : nullptr;
    // Whatever happens next, the letters' records and quads are rewritten from the first one
    // kept by this call.
    forgetLayout();
    if (!_fontAtlas || _currentUTF16String.empty() || !_textureAtlas) return;

    // Only the count may drop here: the vertices of the kept letters have to stay in storage,
    // because updateQuads takes them back merely by raising the count again.
    for (SpriteBatchNode* batch : pages())
        batch->getTextureAtlas()->removeAllQuads();
    // The kept letters were laid out from this atlas's letters of the same generation.
    _fontAtlas->prepareLetters(_currentUTF16String, size_t(kept));

    const int pageCount = static_cast<int>(_fontAtlas->getPages().size());
    for (int i = 0; i < pageCount; ++i) {
        Texture2D* pageTexture = _fontAtlas->getTexture(i);
        // Stopping at the first missing page keeps the batch index equal to the page index, which
        // pageBatch relies on.
        if (!pageTexture) break;
        if (i < static_cast<int>(_batchNodes.size())) {
            // A purge that happened while the label did not listen leaves old page textures here.
            TextureAtlas* pageAtlas = pageBatch(size_t(i))->getTextureAtlas();
            if (pageAtlas->getTexture() != pageTexture) pageAtlas->setTexture(pageTexture);
            continue;
        }
        // Starts with no storage; updateQuads makes room once it knows how many letters fall on
        // the page.
        SpriteBatchNode* batch = SpriteBatchNode::createWithExactCapacity(pageTexture, 0);
        if (!batch) break;
        batch->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
        batch->setPosition(Vec2::ZERO);
        Node::addChild(batch, 0, Node::INVALID_TAG);
        _batchNodes.push_back(batch);
    }

    // Rasterising the new letters may have purged the pages or opened one.
    if (_fontAtlas->getLetterGeneration() != letterGeneration || _batchNodes.size() != 1 ||
        _textureAtlas->getTexture() != keptPage)
        kept = 0;
    int keptQuads = 0;
    // Wrapping needs the width of the unwrapped text, so a layout comes first; if breakLines
    // changes the units, the whole text is laid out a second time.
    LabelTextFormatter::layoutLetters(this, kept, &keptQuads);
    if (_maxLineWidth > 0 && _contentSize.width > _maxLineWidth && LabelTextFormatter::breakLines(this))
        LabelTextFormatter::layoutLetters(this);
    // Left-aligned text without a fixed width already stands where it should, as does a single
    // line.
    if (_labelWidth > 0 || (_currNumLines > 1 && _hAlignment != TextHAlignment::LEFT))
        LabelTextFormatter::alignLines(this);

    // Sprites of vanished letters must be gone before the loop below, which looks up the placement
    // of each remaining one by its tag. That loop in turn needs the atlas indices assigned by
    // updateQuads.
    refreshLetterSprites();
    updateQuads(kept, keptQuads);
    // Letter sprites handed out by getLetter follow their letter's new quad.
    for (SpriteBatchNode* batch : _letterSpritesMade ? pages() : PageRange{this, 0}) {
        for (Node* child : batch->getChildren()) {
            auto* letter = dynamic_cast<Sprite*>(child);
            const int tag = child->getTag();
            if (!letter || tag < 0 || tag >= _limitShowCount) continue;
            const LetterPlacement& info = glyphs().lettersInfo[tag];
            SpriteBatchNode* letterBatch = pageBatch(size_t(info.definition.page));
            letter->setBatchNode(letterBatch);
            letter->setAtlasIndex(info.atlasIndex);
            letter->setDirty(true);
        }
    }
    // The quads were written in the label's colour; letter sprites take it from updateColor.
    if (hasLetterSprites()) {
        updateColor();
    } else {
        // This colour is noted so that keepableLetters can tell whether the kept quads still have
        // the right one.
        _quadColor = quadColor();
        _quadColorWritten = true;
        rememberLayout();
    }
}

// Tells how many leading letters may keep their placements and quads. What the recorded layout
// depended on is compared with the present state, and a single difference gives 0, meaning a full
// layout.
int Label::keepableLetters() const
{
    if (!_glyphs) return 0;
    const LaidOut& last = _glyphs->laidOut;
    if (!last.atlas || _unchangedUnits <= 0 || last.atlas != _fontAtlas || !_textureAtlas || !_writesGlyphQuads)
        return 0;
    // Line breaking, alignment, clipping and a fixed height move letters after the fact.
    if (_currNumLines != 1 || !_utf16FromOriginal || _maxLineWidth > 0 || _labelWidth > 0 || _labelHeight > 0 ||
        (_clipEnabled && _currentLabelType == LabelKind::TRUETYPE) || _batchNodes.size() != 1)
        return 0;
    // A new generation means the atlas's letters were redone, and a different quad count means the
    // storage no longer holds just that layout.
    Texture2D* page = _textureAtlas->getTexture();
    if (page != last.page || _fontAtlas->getLetterGeneration() != last.letterGeneration ||
        _textureAtlas->getTotalQuads() != last.quads || _commonLineHeight != last.lineHeight ||
        _additionalKerning != last.kerning || textContentScale() != last.textScale ||
        spriteContentScaleFactor() != last.spriteScale || !_quadColorWritten || _quadColor != last.color ||
        quadColor() != _quadColor || hasLetterSprites())
        return 0;
    // Texture coordinates are fractions of the page size, so a page that grew makes the old ones
    // wrong even though it is the same texture.
    if (page && (page->getPixelsWide() != last.pageWide || page->getPixelsHigh() != last.pageHigh)) return 0;
    // A shorter text cannot keep more letters than it has: going from "12345" to "123" gives 3.
    return std::min(_unchangedUnits, static_cast<int>(_currentUTF16String.length()));
}

void Label::rememberLayout()
{
    // Zeroed first, so a layout refused below offers nothing for reuse.
    _unchangedUnits = 0;
    const int length = static_cast<int>(_currentUTF16String.length());
    // Mirrors the conditions of keepableLetters: a condition added to one belongs in the other.
    // All letters must also have been shown, or the recorded quads would not stand for the whole
    // text.
    if (_limitShowCount != length || _currNumLines != 1 || !_utf16FromOriginal || _maxLineWidth > 0 ||
        _labelWidth > 0 || _labelHeight > 0 || (_clipEnabled && _currentLabelType == LabelKind::TRUETYPE) ||
        _batchNodes.size() != 1 || !_writesGlyphQuads || static_cast<int>(glyphs().lettersInfo.size()) < length)
        return;
    Texture2D* page = _textureAtlas->getTexture();
    LaidOut& laidOut = glyphs().laidOut;
    laidOut.atlas = _fontAtlas;
    laidOut.page = page;
    laidOut.letterGeneration = _fontAtlas->getLetterGeneration();
    laidOut.pageWide = page ? page->getPixelsWide() : 0;
    laidOut.pageHigh = page ? page->getPixelsHigh() : 0;
    laidOut.lineHeight = _commonLineHeight;
    laidOut.kerning = _additionalKerning;
    laidOut.textScale = textContentScale();
    laidOut.spriteScale = spriteContentScaleFactor();
    laidOut.quads = _textureAtlas->getTotalQuads();
    laidOut.color = _quadColor;
    // The whole text counts as unchanged until setString finds how much of it the next one shares.
    _unchangedUnits = length;
}

// Brings the sprites handed out by getLetter in line with the new text, in two passes: those whose
// letter is gone are removed, and the others get the rectangle and page of the letter now at their
// index.
void Label::refreshLetterSprites()
{
    if (!_letterSpritesMade) return;
    const int length = static_cast<int>(_currentUTF16String.length());
    // Collected first, because removing a child while walking the list of children would break the
    // loop.
    std::vector<std::pair<SpriteBatchNode*, Node*>> gone;
    const std::vector<LetterPlacement>& letters = glyphs().lettersInfo;
    for (SpriteBatchNode* batch : pages()) {
        for (Node* child : batch->getChildren()) {
            const int tag = child->getTag();
            // A letter sprite's tag is its index in the text, as getLetter sets it; a negative tag
            // marks some other child.
            if (tag < 0) continue;
            // Slots past the shown letters hold stale placements.
            const bool shown = tag < length && tag < _limitShowCount && letters[tag].definition.valid &&
                               letters[tag].definition.page >= 0 &&
                               letters[tag].definition.page < static_cast<int>(_batchNodes.size());
            if (!shown) gone.emplace_back(batch, child);
        }
    }
    // The class is named in the call so that the label, as batch of page 0, does not enter its own
    // removeChild override.
    for (auto& entry : gone)
        entry.first->SpriteBatchNode::removeChild(entry.second, true);

    for (SpriteBatchNode* batch : pages()) {
        for (Node* child : batch->getChildren()) {
            auto* letter = dynamic_cast<Sprite*>(child);
            const int tag = child->getTag();
            if (!letter || tag < 0) continue;
            const LetterPlacement& info = letters[tag];
            letter->setBatchNode(pageBatch(size_t(info.definition.page)));
            letter->setTextureRect(
                Rect(info.definition.u, info.definition.v, info.definition.width, info.definition.height));
        }
    }
}

// Writes the quads of the letters from kept onward, page by page. The first keptQuads quads of the
// only page are left as the previous layout wrote them.
void Label::updateQuads(int kept, ssize_t keptQuads)
{
    if (!_writesGlyphQuads) return;
    // Each quad is the one a sprite anchored at its top-left corner, at the letter's position
    // and showing the letter's rectangle of its page, would write into the page's batch:
    // written here straight into the page's quads, in the colour updateColor gives them.
    const float contentScale = spriteContentScaleFactor();
    const Color4B color = quadColor();
    const int pageCount = static_cast<int>(_batchNodes.size());
    for (int page = 0; page < pageCount; ++page) {
        TextureAtlas* atlas = pageBatch(size_t(page))->getTextureAtlas();
        // One page: the kept letters' quads lead it.
        if (kept > 0) atlas->addToTotalQuads(keptQuads);
        // New quads start behind those taken back, or at 0 when nothing was kept.
        const ssize_t first = atlas->getTotalQuads();
        std::vector<LetterPlacement>& letters = glyphs().lettersInfo;
        // Counted beforehand so that the storage is resized at most once per page; letters without
        // a glyph need no quad.
        ssize_t needed = first;
        for (int ctr = kept; ctr < _limitShowCount; ++ctr) {
            const LetterDefinition& def = letters[ctr].definition;
            if (def.valid && def.page == page) ++needed;
        }
        // Refused storage drops the letters past it, as a batch that cannot grow does.
        fitQuads(atlas, needed);
        // Read after fitQuads, which may have moved or refused the storage; the quad pointer below
        // is fetched afterwards for the same reason.
        const ssize_t capacity = atlas->getCapacity();
        V3F_C4B_T2F_Quad* quads = needed > 0 ? atlas->getQuads() : nullptr;
        ssize_t index = first;
        Texture2D* texture = atlas->getTexture();
        const float wide = texture ? static_cast<float>(texture->getPixelsWide()) : 0.0f;
        const float high = texture ? static_cast<float>(texture->getPixelsHigh()) : 0.0f;
        for (int ctr = kept; ctr < _limitShowCount; ++ctr) {
            LetterPlacement& info = letters[ctr];
            const LetterDefinition& def = info.definition;
            if (!def.valid || def.page != page) continue;
            info.atlasIndex = static_cast<int>(index);
            if (index >= capacity) continue;
            V3F_C4B_T2F_Quad& quad = quads[index++];
            if (texture) {
                // With u 32, width 16, a content scale of 2 and a page 512 pixels wide, left is 64
                // / 512 = 0.125 and right is 96 / 512 = 0.1875. The v axis runs downwards in the
                // page, so top is the smaller value.
                const float x = def.u * contentScale, y = def.v * contentScale;
                const float left = x / wide, right = (x + def.width * contentScale) / wide;
                const float top = y / high, bottom = (y + def.height * contentScale) / high;
                quad.bl.texCoords = Tex2F(left, bottom);
                quad.br.texCoords = Tex2F(right, bottom);
                quad.tl.texCoords = Tex2F(left, top);
                quad.tr.texCoords = Tex2F(right, top);
            }
            // The anchor is the top-left corner: the quad hangs below the letter's position (a
            // height too small to move the anchor leaves it at the position, as a node does).
            const float x1 = info.position.x;
            const float y1 = std::fabs(def.height) < FLT_EPSILON ? info.position.y : info.position.y - def.height;
            // For a letter 12 high at y 20, y1 is 8 and y2 is 20 again, the letter's position.
            const float x2 = def.width + x1, y2 = def.height + y1;
            quad.bl.vertices = Vec3(x1, y1, 0);
            quad.br.vertices = Vec3(x2, y1, 0);
            quad.tl.vertices = Vec3(x1, y2, 0);
            quad.tr.vertices = Vec3(x2, y2, 0);
            quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
        }
        // Raised once for the page, and only by the quads actually written.
        if (index > first) atlas->addToTotalQuads(index - first);
    }
}

// Returns a sprite that stands for one letter, made on the first request and found again by its
// tag. Null for system-font text, an index that is not shown or a letter without a glyph.
Sprite* Label::getLetter(int letterIndex)
{
    // A pending system-font change counts as well: the atlas is about to be dropped, and its
    // letters with it.
    if (_systemFontDirty || _currentLabelType == LabelKind::SYSTEM_FONT) return nullptr;
    if (_contentDirty) updateContent();
    if (_textSprite || !_fontAtlas || letterIndex < 0 || letterIndex >= _limitShowCount) return nullptr;
    // The sprite may rewrite its quad: the next layout writes every quad again.
    forgetLayout();
    _unchangedUnits = 0;
    // Read only after the update and the range check above, since a layout may have rewritten the
    // placements.
    const LetterPlacement& info = glyphs().lettersInfo[letterIndex];
    if (!info.definition.valid) return nullptr;
    const int page = info.definition.page;
    if (page < 0 || page >= static_cast<int>(_batchNodes.size())) return nullptr;
    SpriteBatchNode* batch = _batchNodes[page];

    for (Node* child : batch->getChildren()) {
        if (child->getTag() == letterIndex) {
            if (auto* existing = dynamic_cast<Sprite*>(child)) return existing;
        }
    }

    Texture2D* pageTexture = _fontAtlas->getTexture(page);
    Sprite* letter = Sprite::createWithTexture(
        pageTexture, Rect(info.definition.u, info.definition.v, info.definition.width, info.definition.height));
    if (!letter) return nullptr;
    letter->setBatchNode(batch);
    // The placement gives the top-left corner, while the sprite is put at the centre: a letter 8
    // wide and 12 high at (10, 20) puts it at (14, 14).
    letter->setPosition(
        Vec2(info.position.x + info.definition.width / 2, info.position.y - info.definition.height / 2));
    letter->setOpacity(_realOpacity);
    // Switches on the sprite handling in alignText, which labels without letter sprites skip.
    _letterSpritesMade = true;
    // updateQuads has already written this letter's quad, so the sprite only takes over its index;
    // letterIndex becomes the tag by which it is found later.
    batch->addSpriteWithoutQuad(letter, info.atlasIndex, letterIndex);
    return letter;
}

} // namespace talp
