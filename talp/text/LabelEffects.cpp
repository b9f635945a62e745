// The label's look: shadow, outline and glow, shader choice, the distance-field
// scale, colour propagation to the letter quads, and how the label visits and draws.
#include "talp/text/Label.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/text/ContentScale.h"

namespace talp {

// ---------------------------------------------------------------- effects

const Label::Shadow& Label::shadow() const
{
    // One shared default record lets the getter return a reference without allocating anything for
    // a label that never had a shadow.
    static const Shadow none;
    return _shadow ? *_shadow : none;
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int /*blurRadius*/)
{
    // The record is made on first use and kept afterwards; disableEffect only clears
    // _shadowEnabled.
    if (!_shadow) _shadow.reset(new Shadow());
    Shadow& shadow = *_shadow;
    _shadowEnabled = true;
    // Makes the next visit compute the shadow matrix again even if the label itself has not moved.
    _shadowDirty = true;
    shadow.color = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    shadow.opacity = shadowColor.a / 255.0f;
    const float scale = textContentScale();
    // The offset is stored already scaled: at a text content scale of 2, an offset of (2, -2)
    // becomes (4, -4).
    shadow.offset = Size(offset.width * scale, offset.height * scale);
    // The requested blur is ignored. A radius of zero is what lets visit and onDraw take their
    // unblurred shadow path.
    shadow.blurRadius = 0;
    // A shadow sprite that already exists is updated in place. If there is none yet,
    // drawTextSprite creates it on the next visit.
    if (_textSprite && _shadowNode) {
        _shadowNode->setColor(shadow.color);
        _shadowNode->setOpacity(static_cast<uint8_t>(shadow.opacity * _displayedOpacity));
        _shadowNode->setPosition(shadow.offset.width, shadow.offset.height);
    }
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // The colour is stored before the size check, so a call with size 0 recolours an outline or
    // glow already in effect and leaves everything else alone.
    _effectColor = outlineColor;
    _effectColorF = Color4F(outlineColor);
    if (outlineSize <= 0) return;
    _outlineSize = outlineSize;
    // For a TrueType label the outline width is part of the font configuration, so the
    // configuration is replaced only when the width really differs.
    if (_currentLabelType == LabelKind::TRUETYPE && getTTFConfig().outlineSize != outlineSize) {
        TTFConfig config = getTTFConfig();
        config.outlineSize = outlineSize;
        setTTFConfig(config);
        updateShaderProgram();
    }
    _currLabelEffect = TextEffect::OUTLINE;
    _contentDirty = true;
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelKind::TRUETYPE) return;
    // The glow shader works on distance-field glyphs, so the font configuration is switched to
    // them first, dropping any outline width on the way. Other label kinds have left the method
    // already.
    if (!getTTFConfig().distanceFieldEnabled) {
        TTFConfig config = getTTFConfig();
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        setTTFConfig(config);
        _contentDirty = true;
    }
    // Must precede updateShaderProgram, which chooses the shader from this field.
    _currLabelEffect = TextEffect::GLOW;
    _effectColor = glowColor;
    _effectColorF = Color4F(glowColor);
    updateShaderProgram();
}

void Label::disableEffect()
{
    // The outline of a TrueType label also lives in its font configuration, so clearing the effect
    // field alone would leave the width there.
    if (_currLabelEffect == TextEffect::OUTLINE && _currentLabelType == LabelKind::TRUETYPE) {
        TTFConfig config = getTTFConfig();
        config.outlineSize = 0;
        setTTFConfig(config);
    }
    _currLabelEffect = TextEffect::NONE;
    updateShaderProgram();
    _contentDirty = true;
    // Shadows go too, although they are kept apart from _currLabelEffect. Removing the sprite and
    // clearing the pointer together prevents later colour and blend updates from reaching a node
    // that is gone.
    _shadowEnabled = false;
    if (_shadowNode) {
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

void Label::restoreOwnGLProgramState()
{
    // A shadow keeps the plain program: only an outline or a glow has one of its own.
    const TextEffect effect = _currLabelEffect;
    // The effect is swapped to NONE just for the call, because updateShaderProgram returns without
    // choosing a program for any value other than none, outline or glow. The real value is put
    // back afterwards.
    if (effect != TextEffect::OUTLINE && effect != TextEffect::GLOW) _currLabelEffect = TextEffect::NONE;
    updateShaderProgram();
    _currLabelEffect = effect;
}

void Label::updateShaderProgram()
{
    // Picks the program from the effect and the kind of glyph texture, then looks up the uniform
    // locations that onDraw writes to. Callers must set _currLabelEffect and the glyph flags
    // beforehand.
    switch (_currLabelEffect) {
    case TextEffect::NONE:
        if (_useDistanceField)
            setGLProgramState(
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL));
        else if (_useA8Shader)
            setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_NORMAL));
        else
            setGLProgramState(
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
        break;
    case TextEffect::OUTLINE:
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_OUTLINE));
        if (GLProgram* program = getGLProgram())
            _uniformEffectColor = program->getUniformLocationForName("u_effectColor");
        break;
    case TextEffect::GLOW:
        // Without distance-field glyphs no glow program is set and the current one stays.
        if (_useDistanceField) {
            setGLProgramState(
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW));
            if (GLProgram* program = getGLProgram())
                _uniformEffectColor = program->getUniformLocationForName("u_effectColor");
        }
        break;
    default:
        return;
    }
    // Uniform locations belong to one program, so this one is read again after each choice; -1
    // means there is no such uniform.
    GLProgram* program = getGLProgram();
    _uniformTextColor = program ? program->getUniformLocationForName("u_textColor") : -1;
}

// ---------------------------------------------------------------- distance-field scale

void Label::setDistanceFieldScale(bool useDistanceField, float fontScale)
{
    // Changes how glyphs are scaled without changing the scale the caller sees. The factor is read
    // before and after the two fields change: if it goes from 1 to 0.5 while the caller's scale is
    // 2, the node's scale goes from 2 to 1, and getScaleX still returns 1 / 0.5 = 2.
    const float oldDivisor = scaleDivisor();
    const float callerScaleX = _scaleX / oldDivisor;
    const float callerScaleY = _scaleY / oldDivisor;
    _useDistanceField = useDistanceField;
    _fontScale = fontScale;
    const float newDivisor = scaleDivisor();
    // Node::setScale is named explicitly because Label::setScale would multiply by the factor a
    // second time.
    if (newDivisor != oldDivisor) Node::setScale(callerScaleX * newDivisor, callerScaleY * newDivisor);
}

void Label::setScale(float scale)
{
    // The node stores the caller's scale times the factor, and the getters divide it out again.
    // Every setter and getter of the scale has to follow this, or reading a scale and setting it
    // back would change the label.
    Node::setScale(scale * scaleDivisor());
}

void Label::setScale(float scaleX, float scaleY)
{
    const float divisor = scaleDivisor();
    Node::setScale(scaleX * divisor, scaleY * divisor);
}

void Label::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX * scaleDivisor());
}

float Label::getScaleX() const
{
    return _scaleX / scaleDivisor();
}

void Label::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY * scaleDivisor());
}

float Label::getScaleY() const
{
    return _scaleY / scaleDivisor();
}

// ---------------------------------------------------------------- visiting and drawing

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || _originalUTF8String.empty() || !isVisitableByVisitingCamera()) return;
    // Runs ahead of processParentFlags, so that a change it makes to the node's transform is still
    // counted in this frame.
    refreshIfDirty();

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // A shadow enabled has its record.
    if (_shadowEnabled && _shadow->blurRadius <= 0 && (_shadowDirty || (flags & FLAGS_DIRTY_MASK))) {
        // The shadow matrix is the label's own, computed as if the label stood at the shifted
        // place: at (100, 50) with an offset of (4, -4), it is the matrix for (104, 46).
        const Size offset = _shadow->offset;
        _position.x += offset.width;
        _position.y += offset.height;
        // getNodeToParentTransform returns a cached matrix unless it is marked dirty, so the mark
        // is needed here to take in the shifted position. It is set again after moving back, or
        // the label would keep the shadow's matrix.
        _transformDirty = _inverseDirty = true;
        _shadow->transform = parentTransform * getNodeToParentTransform();
        _position.x -= offset.width;
        _position.y -= offset.height;
        _transformDirty = _inverseDirty = true;
        _shadowDirty = false;
    }

    Director* director = Director::getInstance();
    // Code that reads the matrix stack while this label draws finds the label's own matrix there;
    // the pop below restores the parent's.
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    if (_textSprite)
        drawTextSprite(renderer, flags);
    else
        draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void Label::drawTextSprite(Renderer* renderer, uint32_t parentFlags)
{
    const Color3B textRGB(_textColor.r, _textColor.g, _textColor.b);
    if (_fontDefinition._fontFillColor != textRGB) {
        // A definition set from outside is not rebuilt from the label, so it takes the colour here.
        if (_compatibleMode) _fontDefinition._fontFillColor = textRGB;
        // Rebuilds the sprite in the new colour. It can leave no sprite behind, hence the check
        // that follows.
        updateContent();
        if (!_textSprite) return;
    }
    if (_shadowEnabled && !_shadowNode) createShadowSpriteForSystemFont();
    // The shadow is visited before the text so that the text covers it.
    if (_shadowNode) _shadowNode->visit(renderer, _modelViewTransform, parentFlags);
    _textSprite->visit(renderer, _modelViewTransform, parentFlags);
}

namespace {

// Letter sprites handed out by getLetter rewrite their quads before drawing.
template <typename Pages> void updateLetterSprites(const Pages& batchNodes)
{
    for (SpriteBatchNode* batch : batchNodes) {
        for (Node* child : batch->getChildren()) {
            // A tag of zero or more marks a letter sprite; other children of the page are passed
            // over. hasLetterSprites uses the same test.
            if (child->getTag() >= 0) child->updateTransform();
        }
    }
}

} // namespace

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The screen test is repeated only when the transform changed; in between, the last answer is
    // reused.
    if (flags & FLAGS_TRANSFORM_DIRTY) _insideBounds = renderer->isInsideScreen(transform, _contentSize);
    if (!_insideBounds) return;
    // Batched quad commands are tried first. Only if the label does not qualify is a custom
    // command queued, which calls onDraw when the renderer executes it.
    if (addToQuadBatch(renderer, transform)) return;
    if (!_customCommand) _customCommand.reset(new CustomCommand());
    _customCommand->init(_globalZOrder);
    // The matrix is captured by value because the callback runs after this call has returned. The
    // renderer gets a plain pointer, so the command itself is kept in a member.
    _customCommand->callback = [this, transform]() { onDraw(transform); };
    renderer->addCommand(_customCommand.get());
}

GLProgramState* Label::quadBatchState()
{
    GLProgramState* state = getGLProgramState();
    // The answer is remembered per source state, including a null one, so the table is searched
    // only after the program state has changed.
    if (state == _batchSourceState) return _batchState;
    // The source state stays retained while it is remembered. Otherwise a new state could be
    // created at the same address and be mistaken for the old one by the pointer comparison above.
    TP_SAFE_RETAIN(state);
    TP_SAFE_RELEASE(_batchSourceState);
    _batchSourceState = state;
    TP_SAFE_RELEASE_NULL(_batchState);
    _batchReadsTextColor = false;
    if (!state) return nullptr;
    struct Form
    {
        const char* own;
        const char* batch;
        bool readsTextColor;
    };
    // Pairs each plain label program with its counterpart for batching, which applies no
    // model-view-projection matrix itself. Outline and glow are not listed, and any unlisted
    // program yields null.
    static const Form forms[] = {
        {GLProgram::SHADER_NAME_LABEL_NORMAL, GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP, true},
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL_NO_MVP,
         true},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, false},
    };
    GLProgramCache* cache = GLProgramCache::getInstance();
    for (const Form& form : forms) {
        if (state->getGLProgram() != cache->getGLProgram(form.own)) continue;
        // A state of the label's own may be one a game set up for its own use: left alone.
        if (state != GLProgramState::getOrCreateWithGLProgramName(form.own)) break;
        _batchState = GLProgramState::getOrCreateWithGLProgramName(form.batch);
        TP_SAFE_RETAIN(_batchState);
        _batchReadsTextColor = form.readsTextColor;
        break;
    }
    return _batchState;
}

bool Label::hasLetterSprites() const
{
    // The flag is a cheap way out for labels that never had letter sprites. When it is set, the
    // pages are still searched, because it does not prove that a letter is there now.
    if (!_letterSpritesMade) return false;
    for (SpriteBatchNode* batch : pages()) {
        for (Node* child : batch->getChildren()) {
            if (child->getTag() >= 0) return true;
        }
    }
    return false;
}

bool Label::addToQuadBatch(Renderer* renderer, const Mat4& transform)
{
    // Every reason to refuse is checked before the first command is queued. Returning false later
    // would make draw queue a custom command as well, and some pages would be drawn twice.
    if (!_textureAtlas || _currLabelEffect != TextEffect::NONE || _shadowEnabled) return false;
    GLProgramState* state = quadBatchState();
    if (!state) return false;
    bool textColorPerVertex = false;
    if (_batchReadsTextColor) {
        // Only a TrueType label gives these programs their text colour.
        if (_currentLabelType != LabelKind::TRUETYPE) return false;
        // The label's programs multiply the quad colour by the text colour; one colour per
        // vertex holds that product exactly only while one of the two is white.
        if (_textColor != Color4B::WHITE) {
            // The text colour can go into the vertices only if the quads are known to be white:
            // white times red is exactly red. Letter sprites rewrite their quads after this check,
            // possibly in another colour, so their presence rules it out.
            if (!_quadColorWritten || _quadColor != Color4B::WHITE || hasLetterSprites()) return false;
            textColorPerVertex = true;
        }
    }
    for (SpriteBatchNode* batch : pages()) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        // One page with more quads than a single flush can take sends the whole label down the
        // custom command path.
        if (atlas && atlas->getTotalQuads() > Renderer::MAX_QUADS_PER_FLUSH) return false;
    }

    if (_letterSpritesMade) updateLetterSprites(pages());
    if (_batchNodes.size() > 1) {
        // Page 0 has a member of its own, so 3 pages need 2 entries here. A deque grows at its end
        // without moving its elements, so pointers already given to the renderer remain valid.
        if (!_quadCommands) _quadCommands.reset(new std::deque<QuadCommand>());
        if (_quadCommands->size() < _batchNodes.size() - 1) _quadCommands->resize(_batchNodes.size() - 1);
    }
    for (size_t page = 0; page < _batchNodes.size(); ++page) {
        TextureAtlas* atlas = pageBatch(page)->getTextureAtlas();
        if (!atlas || atlas->getTotalQuads() == 0) continue;
        if (page == 0 && !_firstPageCommand) _firstPageCommand.reset(new QuadCommand());
        QuadCommand& command = page == 0 ? *_firstPageCommand : (*_quadCommands)[page - 1];
        Texture2D* texture = atlas->getTexture();
        command.init(_globalZOrder, texture ? texture->getName() : 0, state, _blendFunc, atlas->getQuads(),
                     atlas->getTotalQuads(), transform);
        // Commands are reused from frame to frame, so a vertex colour left from an earlier draw
        // has to be cleared explicitly.
        if (textColorPerVertex)
            command.setVertexColor(_textColor);
        else
            command.clearVertexColor();
        renderer->addCommand(&command);
    }
    return true;
}

namespace {

void drawPages(const std::vector<SpriteBatchNode*>& batchNodes)
{
    for (auto* batch : batchNodes) {
        if (TextureAtlas* atlas = batch->getTextureAtlas()) atlas->drawQuads();
    }
}

} // namespace

void Label::onDraw(const Mat4& transform)
{
    if (!_textureAtlas) return;
    // This shortcut holds for a single page only; with several, one empty atlas does not mean that
    // the others are empty.
    if (_batchNodes.size() == 1 && _textureAtlas->getTotalQuads() == 0) return;
    GLProgram* program = getGLProgram();
    if (!program) return;

    // The program must be current before its uniforms are set.
    program->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_currentLabelType == LabelKind::TRUETYPE) {
        const Color4F textColor(_textColor);
        program->setUniformLocationWith4f(_uniformTextColor, textColor.r, textColor.g, textColor.b, textColor.a);
    }
    if (_currLabelEffect == TextEffect::OUTLINE || _currLabelEffect == TextEffect::GLOW)
        program->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g, _effectColorF.b,
                                          _effectColorF.a);
    // The shadow is drawn first and lies beneath the text. It loads its own matrix into the same
    // program, so the label's matrix is set only afterwards.
    if (_shadowEnabled && _shadow->blurRadius <= 0) drawShadowWithoutBlur();

    program->setUniformsForBuiltins(transform);
    if (_letterSpritesMade) updateLetterSprites(pages());
    drawPages(_batchNodes);
}

void Label::drawShadowWithoutBlur()
{
    const Color3B oldColor = _realColor;
    const uint8_t oldOpacity = _displayedOpacity;
    // Redraws the same letters as a shadow by briefly lending them its colour and opacity. The
    // opacity is changed before setColor because quadColor combines both: a shadow opacity of 0.5
    // on a displayed 200 gives 100.
    _displayedOpacity = static_cast<uint8_t>(_shadow->opacity * _displayedOpacity);
    setColor(_shadow->color);

    getGLProgram()->setUniformsForBuiltins(_shadow->transform);
    if (_letterSpritesMade) updateLetterSprites(pages());
    // The pages are drawn at once rather than queued, since the same quads get their normal colour
    // back right after.
    drawPages(_batchNodes);

    // Restored in the same order, opacity first, so that the quads are rewritten with both
    // original values before the text is drawn.
    _displayedOpacity = oldOpacity;
    setColor(oldColor);
}

// ---------------------------------------------------------------- colour and opacity

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    // Each channel is scaled by the parent's and the fraction cut off: 200 under a parent of 128
    // gives 100.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    refreshQuadColor();
    if (_textSprite) {
        // The sprites are given the product already computed, so the parent's colour reaches them
        // through this label.
        _textSprite->updateDisplayedColor(_displayedColor);
        if (_shadowNode) _shadowNode->updateDisplayedColor(_displayedColor);
    }
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    refreshQuadColor();
    if (_textSprite) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode) _shadowNode->updateDisplayedOpacity(_displayedOpacity);
    }
}

Color4B Label::quadColor() const
{
    Color4B color4(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Premultiplies the colour when the flag is set: at opacity 128, a red of 200 becomes 100
    // while alpha stays 128.
    if (_isOpacityModifyRGB) {
        color4.r = static_cast<uint8_t>(color4.r * _displayedOpacity / 255.0f);
        color4.g = static_cast<uint8_t>(color4.g * _displayedOpacity / 255.0f);
        color4.b = static_cast<uint8_t>(color4.b * _displayedOpacity / 255.0f);
    }
    return color4;
}

void Label::refreshQuadColor()
{
    // A container's cascade reaches every child on each addChild: rewriting the quads of
    // labels whose colour stayed made filling a list quadratic in glyphs.
    if (_quadColorWritten && quadColor() == _quadColor) return;
    updateColor();
}

void Label::updateColor()
{
    // Leaves before _quadColorWritten is set, so a later refreshQuadColor does not take the colour
    // as already written.
    if (!_textureAtlas) return;
    const Color4B color4 = quadColor();
    // Remembers what the quads now hold. refreshQuadColor compares against it to skip needless
    // work, and addToQuadBatch uses it to tell whether the quads are white.
    _quadColor = color4;
    _quadColorWritten = true;
    for (SpriteBatchNode* batch : pages()) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        if (!atlas) continue;
        const ssize_t count = atlas->getTotalQuads();
        V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        for (ssize_t index = 0; index < count; ++index) {
            quads[index].bl.colors = color4;
            quads[index].br.colors = color4;
            quads[index].tl.colors = color4;
            quads[index].tr.colors = color4;
        }
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    if (isOpacityModifyRGB == _isOpacityModifyRGB) return;
    _isOpacityModifyRGB = isOpacityModifyRGB;
    // The flag changes the result of quadColor, so the quads are rewritten at once.
    updateColor();
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    // Sprites keep a blend function of their own and must be told. Letter quads need nothing more,
    // as onDraw and addToQuadBatch read _blendFunc on each draw.
    if (_textSprite) {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode) _shadowNode->setBlendFunc(blendFunc);
    }
}

} // namespace talp
