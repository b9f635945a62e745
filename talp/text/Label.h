// The engine's text node: a UTF-8 string drawn from a TrueType glyph atlas, a bitmap
// font, a character map (one quad per letter, one batch per atlas page) or, without an
// atlas, from the system font rendered into one texture.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/QuadCommand.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/LabelProtocol.h"
#include "talp/text/TTFConfig.h"

namespace talp {

class EventListenerCustom;
class GLProgramState;
class Sprite;
class Texture2D;

enum class LabelKind : int32_t
{
    TRUETYPE = 0,
    BITMAP_FONT = 1,
    CHAR_MAP = 2,
    SYSTEM_FONT = 3,
};

enum class TextEffect : int32_t
{
    NONE = 0,
    OUTLINE = 1,
    GLOW = 3,
};

// Where one UTF-16 unit of the laid-out text goes.
struct LetterPlacement
{
    LetterDefinition definition;
    Vec2 position; // top-left corner, label points
    Size contentSize;
    int atlasIndex = 0;
};

class Label : public SpriteBatchNode, public LabelProtocol
{
public:
    using LabelType = LabelKind;

    // Distance-field glyphs are always rasterised at this pixel size.
    static constexpr int DistanceFieldFontSize = 50;

    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size(0, 0),
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
                                TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                                   TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);
    static Label* createWithCharMap(const std::string& plistFile);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);

    // ---- operations subclasses may refine, in this order
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const;
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO);
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    virtual void requestSystemFontRefresh() { _systemFontDirty = true; }
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _originalUTF8String; }
    virtual void setTextColor(const Color4B& color);
    // The blur radius is accepted but every shadow is drawn sharp.
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();
    virtual void updateContent();
    // The sprite that drives that letter's quad; null for system-font text and letters not shown.
    virtual Sprite* getLetter(int letterIndex);
    virtual void setFontDefinition(const FontDefinition& textDefinition);
    // Takes over one reference the caller got from the atlas cache.
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFont = false, bool useA8Shader = false);
    virtual void alignText();
    virtual void updateShaderProgram();
    void restoreOwnGLProgramState() override;

    // ---- properties; none lays out at once
    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }

    void setDimensions(unsigned int width, unsigned int height);
    void setWidth(unsigned int width) { setDimensions(width, _labelHeight); }
    void setHeight(unsigned int height) { setDimensions(_labelWidth, height); }
    const Size& getDimensions() const { return _labelDimensions; }
    unsigned int getWidth() const { return _labelWidth; }
    unsigned int getHeight() const { return _labelHeight; }
    // Only while the label has no fixed width.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return _maxLineWidth; }
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setLineHeight(float height);
    float getLineHeight() const;
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }
    void setClipMarginEnabled(bool clipEnabled) { _clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return _clipEnabled; }

    const Color4B& getTextColor() const { return _textColor; }
    // UTF-16 units of the displayed text, line feeds inserted by line breaking included.
    int getStringLength() const { return static_cast<int>(_currentUTF16String.length()); }
    int getStringNumLines();
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    const std::string& getBMFontFilePath() const;
    const FontDefinition& getFontDefinition() const { return _fontDefinition; }

    LabelKind getLabelType() const { return _currentLabelType; }
    TextEffect getLabelEffectType() const { return _currLabelEffect; }
    const Color4F& getEffectColor() const { return _effectColorF; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    const Size& getShadowOffset() const { return shadow().offset; }
    const Color3B& getShadowColor() const { return shadow().color; }
    float getShadowOpacity() const { return shadow().opacity; }
    int getOutlineSize() const { return _outlineSize; }
    bool isUsingDistanceField() const { return _useDistanceField; }
    bool isUsingA8Shader() const { return _useA8Shader; }
    float getFontScale() const { return _fontScale; }
    bool isContentDirty() const { return _contentDirty; }
    bool isSystemFontDirty() const { return _systemFontDirty; }
    bool isInsideBounds() const { return _insideBounds; }
    const std::u16string& getUTF16String() const { return _currentUTF16String; }
    const std::vector<LetterPlacement>& getLetterPlacements() const;
    int getShownLetterCount() const { return _limitShowCount; }
    const std::vector<SpriteBatchNode*>& getBatchNodes() const { return _batchNodes; }
    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowSprite() const { return _shadowNode; }

    // ---- node operations
    std::string getDescription() const override;
    using SpriteBatchNode::setScale;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    float getScale() const override { return getScaleX(); }
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    using SpriteBatchNode::addChild;
    // Children are attached only by the label itself.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void updateColor() override;
    void setBlendFunc(const BlendFunc& blendFunc) override;

protected:
    friend class LabelTextFormatter;

    explicit Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
                   TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false,
                   bool useA8Shader = false);
    ~Label() override;

    void resetToDefaults();
    // A pending system-font change drops the atlas; the next rebuild makes the text sprite.
    void applySystemFontChange();
    void refreshIfDirty();
    void onPurgeTextures(FontAtlas* purged);
    void listenForPurgedTextures();

    bool recordLetterInfo(const Vec2& point, const LetterDefinition& letterDef, int letterIndex);
    bool recordPlaceholderInfo(int letterIndex);
    bool computeHorizontalKernings(const std::u16string& text, size_t kept = 0);
    int kerningAt(size_t index) const;
    void computeStringNumLines();
    // Takes the displayed units from the text; false (the units left as they were) when the
    // text is not UTF-8.
    bool convertOriginalString();
    // Writes the quads of the letters from `kept` on; the page's first `keptQuads` quads stay.
    void updateQuads(int kept = 0, ssize_t keptQuads = 0);
    // How many leading letters the next layout may leave as the last one placed them: their
    // units, the font's letters and every input of their placement and quads are unchanged.
    int keepableLetters() const;
    // Notes the inputs of a layout whose leading letters a later one may keep.
    void rememberLayout();
    void refreshLetterSprites();
    void createSpriteForSystemFont();
    void createShadowSpriteForSystemFont();
    // Keeps the scale callers see while the distance-field state or the font scale changes.
    void setDistanceFieldScale(bool useDistanceField, float fontScale);
    float scaleDivisor() const { return _useDistanceField ? _fontScale : 1.0f; }
    void drawShadowWithoutBlur();
    // The colour of the glyph quads from the displayed colour and opacity.
    Color4B quadColor() const;
    // Rewrites the glyph quads' colour unless they already hold it.
    void refreshQuadColor();
    void drawTextSprite(Renderer* renderer, uint32_t parentFlags);
    // Plain text goes into the renderer's quad batch, one command per page, and shares draw
    // calls with sprites and labels of the same page, program and blend. False when the
    // label's look needs its own command.
    bool addToQuadBatch(Renderer* renderer, const Mat4& transform);
    // The batch form of the label's program state; null when it has none.
    GLProgramState* quadBatchState();
    bool hasLetterSprites() const;
    // Page i's batch node: page 0 is the label itself, reached without the vector's storage
    // (one cache miss less per label and frame).
    SpriteBatchNode* pageBatch(size_t page) const { return page == 0 ? const_cast<Label*>(this) : _batchNodes[page]; }
    struct PageRange
    {
        struct Iterator
        {
            const Label* label;
            size_t page;
            SpriteBatchNode* operator*() const { return label->pageBatch(page); }
            Iterator& operator++()
            {
                ++page;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return page != other.page; }
        };
        const Label* label;
        size_t count;
        Iterator begin() const { return {label, 0}; }
        Iterator end() const { return {label, count}; }
    };
    PageRange pages() const { return {this, _batchNodes.size()}; }
    void onDraw(const Mat4& transform);
    void removeTextSprites();

    // What setting the text and drawing it read on every frame comes first and together: a
    // label whose text changes each frame touched a dozen cache lines of its own spread over
    // the object, every one a miss once the frame's present had pushed the labels out.
    bool _contentDirty = false;
    bool _systemFontDirty = false;
    // The units are the text's conversion, no line feeds inserted since.
    bool _utf16FromOriginal = false;
    bool _compatibleMode = false;
    bool _isOpacityModifyRGB = false;
    bool _shadowEnabled = false;
    bool _shadowDirty = false;
    bool _clipEnabled = false;
    bool _insideBounds = true;
    bool _quadColorWritten = false;
    // The batch form takes the text colour from the vertices.
    bool _batchReadsTextColor = false;
    bool _lineBreakWithoutSpaces = false;
    // getLetter handed out a sprite since the children were last dropped: only then do the
    // pages' children need a look on each layout and draw.
    bool _letterSpritesMade = false;
    // A font atlas was set since the last reset: layouts write glyph quads.
    bool _writesGlyphQuads = false;
    LabelKind _currentLabelType = LabelKind::SYSTEM_FONT;
    TextEffect _currLabelEffect = TextEffect::NONE;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    int _limitShowCount = 0;
    int _currNumLines = -1;
    float _additionalKerning = 0;
    float _commonLineHeight = 0;
    unsigned int _maxLineWidth = 0;
    unsigned int _labelWidth = 0;
    unsigned int _labelHeight = 0;
    float _fontScale = 1;
    Color4B _textColor{255, 255, 255, 255};
    // What updateColor last wrote to the glyph quads.
    Color4B _quadColor;
    // Leading units of the text that are those of the last layout kept by rememberLayout.
    int _unchangedUnits = 0;
    // What keepableLetters found for alignText; 0 outside updateContent.
    int _keptLetters = 0;
    // The inputs of that layout (valid while its atlas is set).
    struct LaidOut
    {
        FontAtlas* atlas = nullptr;
        Texture2D* page = nullptr;
        unsigned letterGeneration = 0;
        int pageWide = 0;
        int pageHigh = 0;
        float lineHeight = 0;
        float kerning = 0;
        float textScale = 0;
        float spriteScale = 0;
        ssize_t quads = 0;
        Color4B color;
    };
    // What laying out a font atlas's letters keeps: made by the first such layout, as a system
    // font's label (thousands of them in a UI file) draws one texture and never needs it.
    struct Glyphs
    {
        LaidOut laidOut;
        std::vector<LetterPlacement> lettersInfo;
        std::vector<int> horizontalKernings;
    };
    Glyphs& glyphs()
    {
        if (!_glyphs) _glyphs.reset(new Glyphs());
        return *_glyphs;
    }
    // The next layout lays every letter out again.
    void forgetLayout()
    {
        if (_glyphs) _glyphs->laidOut.atlas = nullptr;
    }
    std::unique_ptr<Glyphs> _glyphs;
    std::string _originalUTF8String;
    std::u16string _currentUTF16String;
    FontAtlas* _fontAtlas = nullptr;
    // Entry i draws atlas page i; entry 0 is the label. Not retained: the pages are children.
    std::vector<SpriteBatchNode*> _batchNodes;
    Sprite* _textSprite = nullptr;
    Sprite* _shadowNode = nullptr;
    // The program state the batch form was found for, and that form; both retained.
    GLProgramState* _batchSourceState = nullptr;
    GLProgramState* _batchState = nullptr;
    // One per page past the first; a deque, so that growing it keeps the commands already
    // queued in place.
    // Made on the first batched draw: an empty deque takes some 500 bytes of its own, which a
    // label drawn otherwise (a system font's, thousands of them in a UI file) never uses.
    std::unique_ptr<std::deque<QuadCommand>> _quadCommands;
    // The first page's command, kept apart: reached through one pointer, not a deque's three.
    std::unique_ptr<QuadCommand> _firstPageCommand;

    std::string _systemFont = "Helvetica";
    float _systemFontSize = 12;
    // The font files a TrueType or bitmap-font label was given, made with the first: the labels
    // of a UI file draw a system font, and in each of them these took 120 bytes.
    struct FontFiles
    {
        TTFConfig config;
        // The label's own copy of the configuration's custom characters.
        std::string customGlyphs;
        bool hasCustomGlyphs = false;
        std::string bmFontPath;
    };
    FontFiles& fontFiles();
    std::unique_ptr<FontFiles> _fontFiles;
    bool _useDistanceField = false;
    bool _useA8Shader = false;
    bool _blendFuncDirty = false;
    FontDefinition _fontDefinition;
    Size _labelDimensions;
    Color4B _effectColor{0, 0, 0, 0};
    Color4F _effectColorF{0, 0, 0, 1};
    GLint _uniformEffectColor = -1;
    GLint _uniformTextColor = -1;
    // Made at the first draw that does not go to a quad batch: most labels of a UI file never
    // draw on their own.
    std::unique_ptr<CustomCommand> _customCommand;
    // The shadow's look and where it is drawn, made when a shadow is first enabled: few of the
    // thousands of labels a UI file makes have one, and in each the transform alone took 64 bytes.
    struct Shadow
    {
        Size offset;
        int blurRadius = 0;
        Color3B color;
        float opacity = 0;
        Mat4 transform;
    };
    // The label's shadow, or one of no offset, colour or opacity while none was enabled.
    const Shadow& shadow() const;
    std::unique_ptr<Shadow> _shadow;
    int _outlineSize = 0;
    EventListenerCustom* _purgeTextureListener = nullptr;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Label);
};

} // namespace talp
