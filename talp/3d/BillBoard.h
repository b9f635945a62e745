// A 2D sprite that, when drawn, turns its face towards the visiting camera:
// towards its position, or along its viewing direction.
#pragma once

#include "talp/scene/Sprite.h"

namespace talp {

class BillBoard : public Sprite
{
public:
    enum class Mode
    {
        ORIENT_TO_CAMERA_POINT = 0,
        ORIENT_TO_VIEW_PLANE = 1,
    };

    static BillBoard* create(Mode mode = Mode::ORIENT_TO_CAMERA_POINT);
    static BillBoard* create(const std::string& filename, Mode mode = Mode::ORIENT_TO_CAMERA_POINT);
    static BillBoard* create(const std::string& filename, const Rect& rect, Mode mode = Mode::ORIENT_TO_CAMERA_POINT);
    static BillBoard* createWithTexture(Texture2D* texture, Mode mode = Mode::ORIENT_TO_CAMERA_POINT);

    void setMode(Mode mode);
    Mode getMode() const { return _mode; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // The turned transform the quad was last drawn with, and its view depth.
    const Mat4& getBillboardTransform() const { return _billboardTransform; }
    float getDepthInView() const { return _zDepthInView; }

protected:
    BillBoard();
    ~BillBoard() override = default;

    template <typename Init> static BillBoard* make(Mode mode, Init&& init);

    Mat4 _camWorldMat;
    Mat4 _mvTransform;
    Mat4 _billboardTransform;
    float _zDepthInView = 0.0f;
    Mode _mode = Mode::ORIENT_TO_CAMERA_POINT;
    bool _modeDirty = false;
    // The first draw always computes: the remembered matrices start as identities.
    bool _computed = false;
};

} // namespace talp
