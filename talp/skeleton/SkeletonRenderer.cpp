/*
 * Shows a posed skeleton as a scene node by turning its slots into textured triangle commands. The
 * factories build a node from files or a shared resource, and initWithResource keeps a reference
 * to that resource and makes the node's own skeleton from its data. Each update recomputes the
 * bones' world transforms, which draw, drawDebug and getBoundingBox then read without refreshing
 * them. Code that changes the pose and needs the result before the next update must therefore call
 * updateWorldTransform first. Methods that forward to the skeleton do nothing, or return false or
 * null, while there is none.
 */
#include "talp/skeleton/SkeletonRenderer.h"

#include "talp/foundation/AffineTransform.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/DrawNode.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <new>

namespace spine {

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                   float scale)
{
    auto* node = new (std::nothrow) SkeletonRenderer(skeletonFile, atlasFile, scale);
    if (!node) return nullptr;
    // The constructor cannot report a failed load, so validity is checked here. The node is not
    // yet in the autorelease pool, which is why a plain delete is right on this path.
    if (!node->isValid()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

SkeletonRenderer* SkeletonRenderer::createWithData(SkeletonResource* data)
{
    if (!data) return nullptr;
    auto* node = new (std::nothrow) SkeletonRenderer(data);
    if (!node) return nullptr;
    if (!node->isValid()) {
        delete node;
        return nullptr;
    }
    // From here the pool owns the node, so a caller that wants to keep it must retain it or add it
    // to a parent.
    node->autorelease();
    return node;
}

SkeletonRenderer::SkeletonRenderer()
{
    init();
}

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonFile, const std::string& atlasFile, float scale)
{
    init();
    initWithResource(SkeletonResource::load(skeletonFile, atlasFile, scale));
}

SkeletonRenderer::SkeletonRenderer(SkeletonResource* data)
{
    init();
    initWithResource(data);
}

SkeletonRenderer::~SkeletonRenderer()
{
    if (_debugDraw) _debugDraw->release();
    // The skeleton was built from the resource's data, so it is destroyed before the reference to
    // that resource is given up.
    _skeleton.reset();
    if (_resource) _resource->release();
}

bool SkeletonRenderer::initWithResource(SkeletonResource* resource)
{
    // Refusing before any member is touched leaves a node that already has a skeleton unchanged.
    if (!resource || !resource->data()) return false;
    // Retaining the new resource before releasing the old one keeps it alive when both are the
    // same object.
    resource->retain();
    if (_resource) _resource->release();
    _resource = resource;
    _skeleton = std::make_unique<Skeleton>(*resource->data());
    setGLProgramState(
        talp::GLProgramState::getOrCreateWithGLProgramName(talp::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    // Gives the bones valid world positions at once, so a draw or bounding box query before the
    // first update does not read an unposed skeleton.
    _skeleton->updateWorldTransform();
    scheduleUpdate();
    return true;
}

// The elapsed time is ignored: no animation is advanced here, the current pose is only turned into
// world transforms.
void SkeletonRenderer::update(float)
{
    if (_skeleton) _skeleton->updateWorldTransform();
}

void SkeletonRenderer::updateWorldTransform()
{
    if (_skeleton) _skeleton->updateWorldTransform();
}

void SkeletonRenderer::setToSetupPose()
{
    if (_skeleton) _skeleton->setToSetupPose();
}
void SkeletonRenderer::setBonesToSetupPose()
{
    if (_skeleton) _skeleton->setBonesToSetupPose();
}
void SkeletonRenderer::setSlotsToSetupPose()
{
    if (_skeleton) _skeleton->setSlotsToSetupPose();
}
bool SkeletonRenderer::setSkin(const std::string& name)
{
    // False means either that there is no skeleton or that the skeleton did not accept the name.
    return _skeleton && _skeleton->setSkin(name);
}
Bone* SkeletonRenderer::findBone(const std::string& name) const
{
    return _skeleton ? _skeleton->findBone(name) : nullptr;
}
Slot* SkeletonRenderer::findSlot(const std::string& name) const
{
    return _skeleton ? _skeleton->findSlot(name) : nullptr;
}
bool SkeletonRenderer::setAttachment(const std::string& slot, const std::string& attachment)
{
    return _skeleton && _skeleton->setAttachment(slot, attachment);
}
void SkeletonRenderer::setFlippedX(bool flip)
{
    if (_skeleton) _skeleton->flipX = flip;
}
void SkeletonRenderer::setFlippedY(bool flip)
{
    if (_skeleton) _skeleton->flipY = flip;
}

namespace {

// Additive uses GL_ONE for premultiplied colours because they already contain alpha, and
// GL_SRC_ALPHA would apply it twice. Multiply and Screen ignore the flag. Screen over a
// destination of 0.5 with a source of 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75. Any other mode takes
// the node's own blend function.
talp::BlendFunc blendFor(BlendMode mode, const talp::BlendFunc& normal, bool premultiplied)
{
    switch (mode) {
    case BlendMode::Additive:
        return talp::BlendFunc{GLenum(premultiplied ? GL_ONE : GL_SRC_ALPHA), GL_ONE};
    case BlendMode::Multiply:
        return talp::BlendFunc{GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    case BlendMode::Screen:
        return talp::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_COLOR};
    default:
        return normal;
    }
}

uint8_t channel(float v)
{
    // Clamping comes first so that the cast cannot overflow a byte, and adding 0.5 rounds to
    // nearest: 0.5 becomes 128, and 1.2 becomes 255.
    return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}

} // namespace

void SkeletonRenderer::draw(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags)
{
    // Batches are reused from one draw to the next, so their vectors keep their capacity.
    _usedBatches = 0;
    if (!_skeleton || !_resource || !_resource->atlas()) return;
    const auto& pages = _resource->atlas()->pages();
    const talp::Color3B nodeColor = getDisplayedColor();
    const float nodeAlpha = getDisplayedOpacity() / 255.0f;
    for (Slot* slot : _skeleton->drawOrder) {
        const Attachment* att = slot->attachment;
        if (!att) continue;
        const float* uvs = nullptr;
        const unsigned short* tris = nullptr;
        // triCount counts indices, not triangles, so a region quad has 6.
        size_t vertexCount = 0, triCount = 0;
        int page = 0;
        Color ac;
        // Two triangles that share the diagonal from corner 0 to corner 2.
        static const unsigned short kQuad[6] = {0, 1, 2, 2, 3, 0};
        if (att->type == AttachmentType::Region) {
            const auto* r = static_cast<const RegionAttachment*>(att);
            _world.resize(8);
            r->computeWorldVertices(slot->bone, _world.data());
            uvs = r->uvs;
            tris = kQuad;
            vertexCount = 4;
            triCount = 6;
            page = r->page;
            ac = r->color;
        } else if (att->type == AttachmentType::Mesh) {
            const auto* m = static_cast<const MeshAttachment*>(att);
            _world.resize(size_t(m->worldVerticesLength()));
            m->computeWorldVertices(*slot, _world.data());
            uvs = m->uvs.data();
            tris = m->triangles.data();
            vertexCount = size_t(m->vertexCount);
            triCount = m->triangles.size();
            page = m->page;
            ac = m->color;
        } else {
            continue;
        }
        // Tested before a batch is taken, so a skipped slot uses none. The negative check must
        // precede the cast to size_t.
        if (page < 0 || size_t(page) >= pages.size() || !pages[size_t(page)].texture || triCount == 0) continue;
        const talp::Texture2D* texture = pages[size_t(page)].texture;
        const Color& sc = _skeleton->color;
        // Skeleton, slot, attachment and node tints multiply together. With a slot alpha of 0.5, a
        // node opacity of 128 and the rest at 1, a is about 0.251 and is stored as 64;
        // premultiplying turns a full red into 64 as well.
        float a = sc.a * slot->color.a * ac.a * nodeAlpha;
        float r = sc.r * slot->color.r * ac.r * nodeColor.r / 255.0f;
        float g = sc.g * slot->color.g * ac.g * nodeColor.g / 255.0f;
        float b = sc.b * slot->color.b * ac.b * nodeColor.b / 255.0f;
        if (_premultipliedAlpha) {
            r *= a;
            g *= a;
            b *= a;
        }
        const talp::Color4B color(channel(r), channel(g), channel(b), channel(a));

        // The vector holds pointers, so growing it does not move batches whose commands were
        // already handed to the renderer.
        if (_usedBatches == _batches.size()) _batches.emplace_back(new Batch());
        Batch& batch = *_batches[_usedBatches++];
        batch.verts.resize(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i) {
            talp::V3F_C4B_T2F& v = batch.verts[i];
            v.vertices = talp::Vec3(_world[i * 2], _world[i * 2 + 1], 0);
            v.colors = color;
            v.texCoords = talp::Tex2F(uvs[i * 2], uvs[i * 2 + 1]);
        }
        batch.indices.assign(tris, tris + triCount);
        // The triangles only point into the batch's vectors, so both must be at their final size
        // before data() is taken and stay untouched until the renderer has used the command.
        talp::TrianglesCommand::Triangles t;
        t.verts = batch.verts.data();
        t.indices = batch.indices.data();
        t.vertCount = ssize_t(vertexCount);
        t.indexCount = ssize_t(triCount);
        batch.command.init(_globalZOrder, texture->getName(), getGLProgramState(),
                           blendFor(slot->data.blend, _blendFunc, _premultipliedAlpha), t, transform);
        renderer->addCommand(&batch.command);
    }
    // Added last so that the debug shapes follow the slots' commands.
    if (_debugSlots || _debugBones) drawDebug(renderer, transform, flags);
}

// Slot outlines in blue; bones as red lines along their length with a green dot at their origin.
void SkeletonRenderer::drawDebug(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags)
{
    if (!_debugDraw) {
        _debugDraw = talp::DrawNode::create();
        if (!_debugDraw) return;
        // create() returns an autoreleased node and this one is never added as a child, so it
        // needs its own reference, which the destructor releases.
        _debugDraw->retain();
    }
    // Shapes accumulate in a DrawNode, so the previous frame's must be removed.
    _debugDraw->clear();
    if (_debugSlots) {
        std::vector<float> world;
        std::vector<talp::Vec2> outline;
        for (const Slot* slot : _skeleton->drawOrder) {
            const Attachment* att = slot->attachment;
            if (!att) continue;
            if (att->type == AttachmentType::Region) {
                world.resize(8);
                static_cast<const RegionAttachment*>(att)->computeWorldVertices(slot->bone, world.data());
            } else if (att->type == AttachmentType::Mesh) {
                const auto* m = static_cast<const MeshAttachment*>(att);
                world.resize(size_t(m->worldVerticesLength()));
                m->computeWorldVertices(*slot, world.data());
                // The hull comes first in the vertex list.
                const size_t hull = size_t(m->hullLength) * 2;
                // Two floats per point: a hull of 4 points keeps the first 8 floats. A hull below
                // two points or longer than the list is ignored, and all vertices are outlined.
                if (hull >= 4 && hull <= world.size()) world.resize(hull);
            } else {
                continue;
            }
            outline.clear();
            for (size_t i = 0; i + 1 < world.size(); i += 2)
                outline.emplace_back(world[i], world[i + 1]);
            if (outline.size() >= 2)
                _debugDraw->drawPoly(outline.data(), unsigned(outline.size()), true, talp::Color4F(0, 0, 1, 1));
        }
    }
    if (_debugBones) {
        for (const auto& bone : _skeleton->bones) {
            const talp::Vec2 from(bone->worldX, bone->worldY);
            const float len = bone->data.length;
            // The tip is the bone's local point (len, 0) carried into skeleton space. With a = 0,
            // c = 1, length 50 and origin (10, 20) it lands at (10, 70). A bone without length
            // gets only its dot.
            if (len > 0)
                _debugDraw->drawLine(from, talp::Vec2(from.x + len * bone->a, from.y + len * bone->c),
                                     talp::Color4F(1, 0, 0, 1));
            _debugDraw->drawDot(from, 3, talp::Color4F(0, 1, 0, 1));
        }
    }
    _debugDraw->draw(renderer, transform, flags);
}

// The box is in the parent's space and covers every region and mesh attached to a slot, including
// those that draw skips for lack of a texture.
talp::Rect SkeletonRenderer::getBoundingBox() const
{
    if (!_skeleton) return talp::Rect();
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    std::vector<float> world;
    for (const Slot* slot : _skeleton->drawOrder) {
        const Attachment* att = slot->attachment;
        if (!att) continue;
        if (att->type == AttachmentType::Region) {
            world.resize(8);
            static_cast<const RegionAttachment*>(att)->computeWorldVertices(slot->bone, world.data());
        } else if (att->type == AttachmentType::Mesh) {
            const auto* m = static_cast<const MeshAttachment*>(att);
            world.resize(size_t(m->worldVerticesLength()));
            m->computeWorldVertices(*slot, world.data());
        } else {
            continue;
        }
        for (size_t i = 0; i + 1 < world.size(); i += 2) {
            minX = std::min(minX, world[i]);
            maxX = std::max(maxX, world[i]);
            minY = std::min(minY, world[i + 1]);
            maxY = std::max(maxY, world[i + 1]);
        }
    }
    // The minimum still exceeds the maximum only if no vertex was seen; the result is then an
    // empty rectangle at the node's origin in its parent.
    if (minX > maxX) {
        const talp::Vec2 p = talp::applyTransformToPoint(talp::Vec2(0, 0), getNodeToParentTransform());
        return talp::Rect(p.x, p.y, 0, 0);
    }
    return talp::applyTransformToRect(talp::Rect(minX, minY, maxX - minX, maxY - minY), getNodeToParentTransform());
}

} // namespace spine
