/*
 * Draws a sprite's quad turned to the camera being visited. draw rebuilds the billboard matrix
 * when the camera, the incoming transform or the mode has changed, and otherwise reuses the last
 * one. The matrix combines the view direction, the camera's up direction tilted by the node's
 * roll, and the node's own scale. The quad is then queued as transparent, with its depth in view
 * space.
 */
#include "talp/3d/BillBoard.h"

#include "talp/foundation/Quaternion.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Camera.h"

#include <cmath>
#include <cstring>
#include <new>

namespace talp {

BillBoard::BillBoard()
{
    // Centred, so the board turns about its middle by default.
    Node::setAnchorPoint(Vec2(0.5f, 0.5f));
}

template <typename Init> BillBoard* BillBoard::make(Mode mode, Init&& init)
{
    auto* board = new (std::nothrow) BillBoard();
    if (!board) return nullptr;
    if (!init(board)) {
        // Deleted directly, since the board has not yet been given to autorelease.
        delete board;
        return nullptr;
    }
    board->_mode = mode;
    board->autorelease();
    return board;
}

BillBoard* BillBoard::create(Mode mode)
{
    return make(mode, [](BillBoard* b) { return b->init(); });
}

BillBoard* BillBoard::create(const std::string& filename, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithFile(filename); });
}

BillBoard* BillBoard::create(const std::string& filename, const Rect& rect, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithFile(filename, rect); });
}

BillBoard* BillBoard::createWithTexture(Texture2D* texture, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithTexture(texture); });
}

void BillBoard::setMode(Mode mode)
{
    _mode = mode;
    // The matrices draw compares do not show a mode change, so it needs its own mark.
    _modeDirty = true;
}

void BillBoard::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    const Camera* camera = Camera::getVisitingCamera();
    if (!camera) return;
    const Mat4 camWorld = camera->getNodeToWorldTransform();

    if (std::memcmp(camWorld.m, _camWorldMat.m, sizeof(camWorld.m)) != 0 ||
        std::memcmp(transform.m, _mvTransform.m, sizeof(transform.m)) != 0 || _modeDirty || !_computed) {
        _computed = true;
        const Vec3 anchor(_anchorPointInPoints.x, _anchorPointInPoints.y, 0.0f);
        Mat4 localToWorld = transform;
        // Moves the origin to the anchor, which becomes the pivot; the translation by -anchor
        // further down moves the quad back.
        localToWorld.translate(anchor);

        Vec3 d;
        if (_mode == Mode::ORIENT_TO_CAMERA_POINT) {
            // Points from the camera to the board: a camera at z = 10 and a board at the origin
            // give (0, 0, -10).
            d.set(localToWorld.m[12] - camWorld.m[12], localToWorld.m[13] - camWorld.m[13],
                  localToWorld.m[14] - camWorld.m[14]);
        } else if (_mode == Mode::ORIENT_TO_VIEW_PLANE) {
            camWorld.transformVector(Vec3(0.0f, 0.0f, -1.0f), &d);
        }
        _modeDirty = false;
        // A board at the camera's own position gives no direction to normalise, so the camera's z
        // axis stands in.
        if (d.length() < 2e-37f) d.set(camWorld.m[8], camWorld.m[9], camWorld.m[10]);
        d.normalize();

        Quaternion q;
        getNodeToWorldTransform().getRotation(&q);
        // Takes the turn about z out of the node's world rotation: for 90 degrees, w = z = 0.707
        // gives atan2(1, 0).
        const float angle = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        Mat4 roll;
        roll.rotateZ(angle);
        const Vec3 up(roll.m[4], roll.m[5], roll.m[6]);

        Vec3 y, x;
        camWorld.transformVector(up, &y);
        Vec3::cross(d, y, &x);
        x.normalize();
        // y is computed again from x and d, because the camera's up need not be perpendicular to
        // d. For d = (0, 0, -1) and up (0, 1, 0), x is (1, 0, 0) and y stays (0, 1, 0).
        Vec3::cross(x, d, &y);
        y.normalize();

        // The new axes have unit length, so the node's scale is measured from its matrix columns
        // and put back below.
        const float xlen = std::sqrt(localToWorld.m[0] * localToWorld.m[0] + localToWorld.m[1] * localToWorld.m[1] +
                                     localToWorld.m[2] * localToWorld.m[2]);
        const float ylen = std::sqrt(localToWorld.m[4] * localToWorld.m[4] + localToWorld.m[5] * localToWorld.m[5] +
                                     localToWorld.m[6] * localToWorld.m[6]);
        const float zlen = std::sqrt(localToWorld.m[8] * localToWorld.m[8] + localToWorld.m[9] * localToWorld.m[9] +
                                     localToWorld.m[10] * localToWorld.m[10]);

        Mat4& b = _billboardTransform;
        b.setIdentity();
        b.m[0] = x.x * xlen;
        b.m[1] = x.y * xlen;
        b.m[2] = x.z * xlen;
        b.m[4] = y.x * ylen;
        b.m[5] = y.y * ylen;
        b.m[6] = y.z * ylen;
        b.m[8] = -d.x * zlen;
        b.m[9] = -d.y * zlen;
        b.m[10] = -d.z * zlen;
        b.m[12] = localToWorld.m[12];
        b.m[13] = localToWorld.m[13];
        b.m[14] = localToWorld.m[14];
        b.translate(-anchor);

        const Mat4 view = camWorld.getInversed();
        // The view matrix's z row applied to the board's origin, negated so that depth in front of
        // the camera is positive.
        _zDepthInView = -(view.m[2] * b.m[12] + view.m[6] * b.m[13] + view.m[10] * b.m[14] + view.m[14]);
        _mvTransform = transform;
        _camWorldMat = camWorld;
    }

    if (!_quadCommand) _quadCommand.reset(new QuadCommand());
    _quadCommand->init(_zDepthInView, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, &_quad, 1,
                       _billboardTransform);
    _quadCommand->setTransparent(true);
    renderer->addCommand(_quadCommand.get());
}

} // namespace talp
