// Draws one image region at any size while its borders keep their natural size:
// the region is cut into nine sprites by cap insets and the edges and centre are
// stretched. Can also draw the whole image unsliced.
#pragma once

#include <memory>

#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Node.h"

namespace talp {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;

namespace ui {

class Scale9Sprite : public Node
{
public:
    TP_CREATE_FUNC(Scale9Sprite);
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    // This takes the same two types as the overload above in the other order. A Rect given second
    // is the region to draw, while a Rect given first is the cap insets. Swapping the arguments
    // therefore still compiles and slices the image differently.
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    // Virtual operations of the nine-slice sprite, in slot order.
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
                      const Rect& capInsets);
    virtual bool initFromBatchTexture(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                      const Rect& capInsets);
    virtual bool initFromBatchTexture(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize, const Rect& capInsets);
    // A default argument comes from the static type at the call, not from the object. An override
    // in a subclass has to repeat Rect::ZERO, or calls through the base and through the subclass
    // would pass different insets.
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets = Rect::ZERO);
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }
    virtual void sortSlices();

    bool init() override;
    std::string getDescription() const override;
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScale(float scaleX, float scaleY) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setContentSize(const Size& size) override;
    // The parts sit in a list declared by this class, which Node's own traversal does not know of.
    // The overrides for entering, leaving, cleanup, drawing, colour and opacity are the places
    // where the parts can be reached along with the ordinary children.
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    // Declaring one visit here hides Node's overloads of the same name. The using-declaration that
    // follows keeps them callable on a Scale9Sprite.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;
    void setPreferredSize(const Size& size);
    // The size and inset getters return copies, so changing a result leaves the sprite as it was.
    Size getPreferredSize() const { return _preferredSize; }
    Size getOriginalSize() const { return _originalSize; }
    Rect getCapInsets() const { return _capInsets; }
    void setCapInsets(const Rect& rect);
    void setInsetLeft(float leftInset);
    float getInsetLeft() const { return _insetLeft; }
    void setInsetTop(float topInset);
    float getInsetTop() const { return _insetTop; }
    void setInsetRight(float rightInset);
    float getInsetRight() const { return _insetRight; }
    void setInsetBottom(float bottomInset);
    float getInsetBottom() const { return _insetBottom; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    // Starts as null, so a caller has to check the result on a sprite that has no image yet.
    Sprite* getSprite() const { return _scale9Image; }

    // The parts that exist, in creation order: centre, top, bottom, left, right,
    // top-left, top-right, bottom-left, bottom-right.
    const Vector<Node*>& getSlices() const { return _protectedChildren; }
    // The named getters go through slices() and not through the pointer it guards, so they also
    // work before the first cut: the empty set answers and the result is null.
    Sprite* getCentreSlice() const { return slices().centre; }
    Sprite* getTopSlice() const { return slices().top; }
    Sprite* getBottomSlice() const { return slices().bottom; }
    Sprite* getLeftSlice() const { return slices().left; }
    Sprite* getRightSlice() const { return slices().right; }
    Sprite* getTopLeftSlice() const { return slices().topLeft; }
    Sprite* getTopRightSlice() const { return slices().topRight; }
    Sprite* getBottomLeftSlice() const { return slices().bottomLeft; }
    Sprite* getBottomRightSlice() const { return slices().bottomRight; }
    // The reference points into the set that slices() returned. Copy the value if it has to
    // outlive that set.
    const Vec2& getCentreShift() const { return slices().centerOffset; }

    Scale9Sprite();
    ~Scale9Sprite() override;

protected:
    void releaseSlices();
    void buildSlices();
    void layoutSlices();
    void placeWholeSprite();
    void applyInsetValues();
    // The slot is a reference to a pointer, so the function can set the named member itself, such
    // as topLeft, and not just a local copy of it.
    void addSlice(Sprite*& slot, const Rect& rect);

    // The nine parts and their measures, made when the image is first cut: the image views and
    // buttons of a UI file mostly draw their image whole, and in each of them these took 104
    // bytes.
    struct Slices
    {
        // These are plain pointers, so destroying the struct releases no sprite. On a 64-bit build
        // the nine take 72 bytes, and the three sizes and the offset add 32, which gives the 104
        // above.
        Sprite* topLeft = nullptr;
        Sprite* top = nullptr;
        Sprite* topRight = nullptr;
        Sprite* left = nullptr;
        Sprite* centre = nullptr;
        Sprite* right = nullptr;
        Sprite* bottomLeft = nullptr;
        Sprite* bottom = nullptr;
        Sprite* bottomRight = nullptr;
        // Three sizes are enough for a three-by-three grid, since edges share their measures with
        // the corners and the centre. With a top left of 10x8, a centre of 20x30 and a bottom
        // right of 12x6, the top edge is 20x8 and the whole is 42x44.
        Size topLeftSize;
        Size centerSize;
        Size bottomRightSize;
        Vec2 centerOffset;
    };
    // The parts, or none of any size while the image was never cut.
    const Slices& slices() const;

    // The flags together, so that no padding falls between the fields.
    bool _spritesGenerated = false;
    bool _spriteFrameRotated = false;
    // Starts true because a new sprite has not had its parts placed yet.
    bool _positionsAreDirty = true;
    bool _scale9Enabled = true;
    Rect _spriteRect;
    Rect _capInsetsInternal;
    Sprite* _scale9Image = nullptr;
    // Null until the first cut, so read it through slices() and do not dereference it directly.
    std::unique_ptr<Slices> _slices;
    Size _originalSize;
    Vec2 _offset;
    Size _preferredSize;
    // The insets exist in two forms. getCapInsets reads only this Rect and the getInset methods
    // read only the four floats, so a change to one form shows in the other only if the setter
    // writes both.
    Rect _capInsets;
    float _insetLeft = 0.0f;
    float _insetTop = 0.0f;
    float _insetRight = 0.0f;
    float _insetBottom = 0.0f;
    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;
    bool _flippedX = false;
    bool _flippedY = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Scale9Sprite);
};

} // namespace ui
} // namespace talp
