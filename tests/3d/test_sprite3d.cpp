// 3D sprites built from OBJ and bundle files: drawing, the model cache, program
// choice, skins, attach nodes and the loads that must fail.
#include "Render3D.h"

#include "talp/3d/AttachNode.h"
#include "talp/3d/Mesh.h"
#include "talp/3d/MeshSkin.h"
#include "talp/3d/MeshVertexData.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/3d/Sprite3D.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/scene/Director.h"
#include "talp/scene/Light.h"
#include "talp/scene/Scene.h"

#include <cmath>
#include <fstream>

namespace talp {
namespace test {
namespace {

// Builds 3D sprites from fixture models, draws them and compares the pixels read back, the chosen
// programs and the shared objects with what the sprites report. Most cases follow one path: create
// a sprite, pose or configure it, render, then check, because bone values and light-dependent
// programs take effect during a draw. Sprites that share a path also share a process-wide cache
// entry, so the cache case works on a file name of its own. The last case drives a skeleton by
// hand, without drawing, to check blending and palette arithmetic.
class Sprite3DTest : public Render3DTest
{
};

// Looks the program up in the shared cache, so the tests can compare program pointers: a mesh
// passes if its state holds the very object cached under that name.
GLProgram* program(const char* name)
{
    return GLProgramCache::getInstance()->getGLProgram(name);
}

// Both streams are binary, so the bytes arrive unchanged, and both close on return, so the copy is
// complete on disk before the caller loads it.
void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// The projected box of the sprite against the pixels it covered, within a pixel.
void expectCoverMatchesBox(Sprite3D* sprite, const std::function<bool(const Pixel&)>& covered)
{
    // The box comes from the sprite's current transform and the pixels from the last draw, so
    // render must run after the last change to the sprite and before this helper.
    const Rect box = sprite->getBoundingBox();
    const PixelBox px = coveredPixels(covered);
    // With nothing covered the pixel edges mean nothing. A failed ASSERT leaves this helper but
    // not the test that called it.
    ASSERT_GT(px.count, 0);
    EXPECT_NEAR(px.x0, box.getMinX(), 1.0);
    EXPECT_NEAR(px.y0, box.getMinY(), 1.0);
    // x1 and y1 are the last covered pixels, so one is added to reach their far edge: a box from
    // 24 to 40 covers pixels 24 to 39, and 39 + 1 gives 40.
    EXPECT_NEAR(px.x1 + 1, box.getMaxX(), 1.0);
    EXPECT_NEAR(px.y1 + 1, box.getMaxY(), 1.0);
}

TEST_F(Sprite3DTest, TexturedObjCubeCoversItsProjectedBox)
{
    Sprite3D* cube = Sprite3D::create(fixture3D("objs/cube.obj"));
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->getMeshCount(), 1);
    Mesh* mesh = cube->getMesh();
    ASSERT_NE(mesh->getTexture(), nullptr); // found beside the OBJ through its MTL
    EXPECT_EQ(mesh->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_POSITION_TEXTURE));
    // With one mesh, 0 is the sole valid index; one past the end and a negative index both answer
    // null instead of reading outside the list.
    EXPECT_EQ(cube->getMeshByIndex(1), nullptr);
    EXPECT_EQ(cube->getMeshByIndex(-1), nullptr);
    EXPECT_EQ(cube->getMeshByName("Cube"), mesh);
    ASSERT_NE(cube->getSkeleton(), nullptr);
    // A model without bones still gets a skeleton here, an empty one, so a non-null skeleton does
    // not mean that the model is skinned.
    EXPECT_EQ(cube->getSkeleton()->getBoneCount(), 0);

    cube->setPosition(32, 32);
    cube->setScale(8);
    render(cube);
    expectCoverMatchesBox(cube, isRed);
    // The cube spans -1 to 1, so at scale 8 it is 16 pixels wide and high: 256 pixels, with 32 to
    // spare for the rasterised edges.
    EXPECT_NEAR(coveredPixels(isRed).count, 16 * 16, 32);

    // Turned, the silhouette still reaches every side of the turned box.
    cube->setRotation3D(Vec3(30, 40, 0));
    render(cube);
    expectCoverMatchesBox(cube, isRed);
    // Unturned, the box is 16 wide. A width above 17 shows that it was computed again from the
    // rotation and not kept from the first draw.
    EXPECT_GT(cube->getBoundingBox().size.width, 17.0f);
}

TEST_F(Sprite3DTest, SkinnedModelFollowsItsBones)
{
    Sprite3D* quad = Sprite3D::create(fixture3D("bin/v05.c3b"));
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->getMeshCount(), 1);
    Mesh* mesh = quad->getMesh();
    ASSERT_NE(mesh->getSkin(), nullptr);
    // The palette counts Vec4 rows. At three rows for a bone's affine matrix, six rows make two
    // bones, fewer than the three in the skeleton.
    EXPECT_EQ(mesh->getSkin()->getMatrixPaletteSize(), 6);
    EXPECT_TRUE(mesh->isTransparent()); // its material has a transparency texture
    EXPECT_EQ(mesh->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_SKINPOSITION_TEXTURE));
    Skeleton3D* skeleton = quad->getSkeleton();
    ASSERT_EQ(skeleton->getBoneCount(), 3);
    // Children before their parents.
    EXPECT_EQ(skeleton->getBoneByIndex(0)->getName(), "b1");
    EXPECT_EQ(skeleton->getBoneByIndex(2)->getName(), "root");
    EXPECT_EQ(skeleton->getBoneByIndex(3), nullptr);

    quad->setPosition(32, 32);
    quad->setScale(10);
    // An opaque look for the pixel test: the model's material asks for blending.
    quad->setBlendFunc(BlendFunc::DISABLE);
    render(quad);
    expectCoverMatchesBox(quad, isRed);
    // Kept by value before the bone moves, since the next render replaces the pixels it was
    // measured from.
    const PixelBox rest = coveredPixels(isRed);

    // Moving the first bone one unit carries the whole quad ten pixels right.
    float move[3] = {1, 0, 0};
    // The null arguments leave rotation and scale unanimated, and this serves as the key of the
    // animating source. At full weight, one model unit times the sprite's scale of 10 gives the
    // ten pixels expected below.
    skeleton->getBoneByName("b0")->setAnimationValue(move, nullptr, nullptr, this, 1.0f);
    render(quad);
    const PixelBox moved = coveredPixels(isRed);
    EXPECT_NEAR(moved.x0, rest.x0 + 10, 1);
    EXPECT_NEAR(moved.x1, rest.x1 + 10, 1);
    EXPECT_EQ(moved.y0, rest.y0);
    EXPECT_NEAR(moved.count, rest.count, 24);
    // The next draw consumes the values; the bone keeps its last local matrix.
    render(quad);
    EXPECT_EQ(coveredPixels(isRed).x0, moved.x0);
}

TEST_F(Sprite3DTest, EveryBundleVersionBuildsASprite)
{
    for (const char* f : {"text/v03.c3t", "text/v01.c3t", "text/v12.c3t", "text/v02.c3t", "bin/v01.c3b", "bin/v02.c3b",
                          "bin/v03.c3b", "bin/v04.c3b"}) {
        SCOPED_TRACE(f);
        Sprite3D* s = Sprite3D::create(fixture3D(f));
        // ASSERT returns from the whole test, so the files after a failing one are not tried; the
        // trace above names the file that stopped it.
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->getMeshCount(), 1);
        ASSERT_NE(s->getMesh()->getSkin(), nullptr);
        EXPECT_NE(s->getMesh()->getTexture(), nullptr);
        EXPECT_EQ(s->getSkeleton()->getBoneCount(), 3);
        const Rect box = s->getBoundingBox();
        // The sprite was neither moved nor scaled, so its box is in model units, and the content
        // size must agree with it.
        EXPECT_FLOAT_EQ(box.size.width, 2.0f);
        EXPECT_FLOAT_EQ(s->getContentSize().height, 2.0f);
    }
}

TEST_F(Sprite3DTest, BrokenModelsGiveNoSprite)
{
    for (const char* f : {"bad/too_many_bones.c3t", "bad/unknown_bone.c3t", "bad/zero_stride.c3t", "bad/index_past.c3b",
                          "bad/repeated_bone.c3b", "objs/out_of_range.obj", "objs/nothere.obj", "text/red.png"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Sprite3D::create(fixture3D(f)), nullptr);
        // A failed load must leave no entry behind, or a later create with the same path would
        // find half-built data in the cache.
        EXPECT_EQ(Sprite3DCache::getInstance()->getSpriteData(fixture3D(f)), nullptr);
    }
    // The whole name is shorter than an extension such as ".obj", so a check of the name's last
    // four characters has to cope with it.
    EXPECT_EQ(Sprite3D::create("a.c"), nullptr);
    // One name and one pose match in number, so the null skeleton is the reason for the refusal.
    EXPECT_EQ(MeshSkin::create(nullptr, {"a"}, {Mat4()}), nullptr);
}

// The vertices own their parts; a mesh holds the vertices of its part, and a part held
// on its own forgets vertices that went.
TEST_F(Sprite3DTest, MeshPartsAndTheirVerticesFreeEachOther)
{
    MeshData triangle;
    MeshVertexAttrib position;
    position.size = 3;
    position.type = GL_FLOAT;
    position.vertexAttrib = GLProgram::VERTEX_ATTRIB_POSITION;
    // Three floats of four bytes each. It is the sole attribute, so it is also the whole vertex,
    // and the nine floats below make three vertices.
    position.attribSizeBytes = 12;
    triangle.attributes = {position};
    triangle.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.partIndices = {{0, 1, 2}};
    triangle.partIds = {"part"};

    MeshVertexData* vertices = MeshVertexData::create(triangle);
    ASSERT_NE(vertices, nullptr);
    MeshIndexData* part = vertices->getMeshIndexDataById("part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getMeshVertexData(), vertices);
    Mesh* mesh = Mesh::create("m", part);
    // Mesh and part are retained before the pool is cleared, as the pool holds the references from
    // their creation. The vertices are deliberately not retained, so from then on they live
    // through the mesh alone.
    mesh->retain();
    part->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The mesh keeps the vertices alive.
    EXPECT_EQ(part->getMeshVertexData(), vertices);
    EXPECT_NE(mesh->getVertexBuffer(), 0u);
    // This drops the last reference to the mesh and, through it, to the vertices. The local
    // pointer to them dangles from here on and must not be used again.
    mesh->release();
    // Only the part is left: it no longer reaches the freed vertices.
    EXPECT_EQ(part->getMeshVertexData(), nullptr);
    EXPECT_EQ(part->getVertexBuffer(), nullptr);
    part->release();
}

TEST_F(Sprite3DTest, SeveralRootNodesBecomeChildSprites)
{
    Sprite3D* s = Sprite3D::create(fixture3D("objs/forms.obj"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getMeshCount(), 0);
    ASSERT_EQ(s->getChildrenCount(), 4);
    // The children keep the order of the shapes in the file, so index 1 is the group named
    // "second".
    auto* second = dynamic_cast<Sprite3D*>(s->getChildren().at(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "second");
    ASSERT_EQ(second->getMeshCount(), 1);
    EXPECT_EQ(second->getMesh()->getIndexCount(), 3);
    // Unlike the single-mesh cube, which has an empty skeleton, a child sprite made from one of
    // several roots has none, so callers must check for null.
    EXPECT_EQ(second->getSkeleton(), nullptr);
    EXPECT_NE(second->getMesh()->getGLProgramState(), nullptr);

    // The parent has no mesh of its own: its box is the empty one, at the fixed bound.
    const AABB& parentBox = s->getAABB();
    EXPECT_TRUE(parentBox.isEmpty());
    EXPECT_EQ(parentBox._min, Vec3(99999, 99999, 99999));
    EXPECT_EQ(parentBox._max, Vec3(-99999, -99999, -99999));
    // Taken literally, the inverted bounds would give a width of -199998; an empty box has to be
    // reported as size zero instead.
    EXPECT_EQ(s->getBoundingBox().size, Size::ZERO);
    EXPECT_FALSE(second->getAABB().isEmpty());
}

TEST_F(Sprite3DTest, SecondSpriteComesFromTheCache)
{
    const std::string dir = fixtures3D() + "/text/";
    // A name no other test loads, so that the first create cannot be answered by an earlier entry.
    // The copy stays in the source's folder, where files named relative to the model can still be
    // found.
    const std::string model = dir + "cached.c3t";
    copyFile(dir + "v03.c3t", model);
    Sprite3D* first = Sprite3D::create(model);
    ASSERT_NE(first, nullptr);
    // With the file gone, the second create can succeed only from the cache.
    std::remove(model.c_str());
    Sprite3D* second = Sprite3D::create(model);
    ASSERT_NE(second, nullptr);
    // Program state and index data are shared between the two sprites, while each has its own mesh
    // and skeleton, so that one can be posed without moving the other.
    EXPECT_EQ(second->getMesh()->getGLProgramState(), first->getMesh()->getGLProgramState());
    EXPECT_EQ(second->getMesh()->getMeshIndexData(), first->getMesh()->getMeshIndexData());
    EXPECT_NE(second->getMesh(), first->getMesh());
    EXPECT_NE(second->getSkeleton(), first->getSkeleton());
    EXPECT_NE(second->getMesh()->getSkin(), nullptr);
    // The key is the path as given: another spelling is another entry.
    EXPECT_EQ(Sprite3DCache::getInstance()->getSpriteData(dir + "./cached.c3t"), nullptr);
}

TEST_F(Sprite3DTest, BlendAndProgramReachOnlyOwnMeshes)
{
    Sprite3D* s = Sprite3D::create(fixture3D("text/v02.c3t"));
    ASSERT_NE(s, nullptr);
    const uint32_t material = s->getMesh()->getMeshCommand().getMaterialID();
    // Setting the blend function it already has must leave the material ID alone; the additive one
    // below must change it, as the ID would otherwise stand for two different blend states.
    s->setBlendFunc(s->getBlendFunc());
    EXPECT_EQ(s->getMesh()->getMeshCommand().getMaterialID(), material);
    s->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_EQ(s->getMesh()->getBlendFunc().dst, BlendFunc::ADDITIVE.dst);
    EXPECT_NE(s->getMesh()->getMeshCommand().getMaterialID(), material);

    GLProgramState* state = GLProgramState::create(program(GLProgram::SHADER_3D_POSITION));
    s->setGLProgramState(state);
    EXPECT_EQ(s->getMesh()->getGLProgramState(), state);
}

TEST_F(Sprite3DTest, AttachNodesFollowTheirBones)
{
    Sprite3D* s = Sprite3D::create(fixture3D("text/v03.c3t"));
    ASSERT_NE(s, nullptr);
    // Counts are compared with this baseline: the first request for a bone adds one child, a
    // repeated request returns the same node, and an unknown bone adds nothing.
    const ssize_t children = s->getChildrenCount();
    AttachNode* hand = s->getAttachNode("b1");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(s->getAttachNode("b1"), hand);
    EXPECT_EQ(s->getChildrenCount(), children + 1);
    EXPECT_EQ(s->getAttachNode("nobody"), nullptr);
    EXPECT_EQ(s->getChildrenCount(), children + 1);

    Node* held = Node::create();
    hand->addChild(held);
    s->setPosition(5, 0);
    float move[3] = {2, 0, 0};
    s->getSkeleton()->getBoneByName("b0")->setAnimationValue(move, nullptr, nullptr, this, 1.0f);
    render(s);
    // sprite (5, 0) + b0 (2, 0) + b1 (1, 0)
    EXPECT_FLOAT_EQ(held->getModelViewTransform().m[12], 8.0f);

    // Taken away behind the sprite's back: a new node is made, nothing dangles.
    s->removeAllChildren();
    AttachNode* again = s->getAttachNode("b1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getParent(), s);
    s->removeAttachNode("b1");
    EXPECT_EQ(s->getChildrenCount(), 0);

    Sprite3D* cube = Sprite3D::create(fixture3D("objs/cube.obj"));
    ASSERT_NE(cube, nullptr);
    // The cube's skeleton exists but has no bones, so the name lookup fails and no node is made.
    EXPECT_EQ(cube->getAttachNode("b1"), nullptr);
}

TEST_F(Sprite3DTest, LightsSwitchToLitProgramsOnTheNextDraw)
{
    Sprite3D* cube = Sprite3D::create(fixture3D("objs/cube.obj"));
    Sprite3D* skinned = Sprite3D::create(fixture3D("text/v03.c3t"));
    // This model has positions only, without normals, so it has to keep its unlit program even
    // when a light reaches it.
    Sprite3D* bare = Sprite3D::create(fixture3D("objs/longline.obj"));
    ASSERT_TRUE(cube && skinned && bare);
    Node* root = Node::create();
    for (Sprite3D* s : {cube, skinned, bare})
        root->addChild(s);
    render(root);
    EXPECT_EQ(cube->getMesh()->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_POSITION_TEXTURE));

    BaseLight* light = DirectionLight::create(Vec3(0, 0, -1), Color3B(255, 255, 255));
    // A light reaches a sprite when flag and mask share a bit: 2 & 1 is 0, so the cube stays unlit
    // at first, and 2 & 3 is 2, so it is lit once its mask becomes 3.
    light->setLightFlag(2);
    scene->addChild(light);
    cube->setLightMask(1); // shares no bit: stays unlit
    render(root);
    EXPECT_EQ(cube->getMesh()->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_POSITION_TEXTURE));
    EXPECT_EQ(skinned->getMesh()->getGLProgramState()->getGLProgram(),
              program(GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE));
    EXPECT_EQ(bare->getMesh()->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_POSITION));
    cube->setLightMask(3);
    // Changing the mask does not swap the program by itself; the draw does, so each check needs a
    // render before it.
    render(root);
    EXPECT_EQ(cube->getMesh()->getGLProgramState()->getGLProgram(),
              program(GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE));
    scene->removeChild(light);
    render(root);
    EXPECT_EQ(cube->getMesh()->getGLProgramState()->getGLProgram(), program(GLProgram::SHADER_3D_POSITION_TEXTURE));
}

TEST(Bones, BlendedValuesAndPalette)
{
    NodeData root;
    root.id = "r";
    auto* child = new NodeData();
    child->id = "c";
    child->transform.m[12] = 1.0f;
    root.children.push_back(child);
    Skeleton3D* skeleton = Skeleton3D::create({&root});
    ASSERT_NE(skeleton, nullptr);
    Bone3D* r = skeleton->getBoneByName("r");
    Bone3D* c = skeleton->getBoneByName("c");
    // Only the addresses are used, as keys for two separate animation sources; the values are
    // never read.
    int a = 0, b = 0;
    float t1[3] = {4, 0, 0}, t2[3] = {0, 8, 0}, s1[3] = {1, 1, 1}, s2[3] = {3, 3, 3};
    r->setAnimationValue(t1, nullptr, s1, &a, 0.25f);
    r->setAnimationValue(t2, nullptr, s2, &b, 0.75f);
    // Combines the weighted values: x is 4 * 0.25 = 1, y is 8 * 0.75 = 6, and scale is 1 * 0.25 +
    // 3 * 0.75 = 2.5. The child's offset of 1 is scaled by its parent, so its world x is 1 + 2.5 =
    // 3.5.
    skeleton->updateBoneMatrix();
    const Mat4& w = r->getWorldMat();
    EXPECT_FLOAT_EQ(w.m[12], 1.0f);
    EXPECT_FLOAT_EQ(w.m[13], 6.0f);
    EXPECT_FLOAT_EQ(w.m[0], 2.5f);
    EXPECT_FLOAT_EQ(c->getWorldMat().m[12], 1.0f + 2.5f);

    // All weights 0: a zero-scale matrix.
    r->setAnimationValue(t1, nullptr, nullptr, &a, 0.0f);
    skeleton->updateBoneMatrix();
    EXPECT_FLOAT_EQ(r->getWorldMat().m[0], 0.0f);

    // Nobody animates: the pose stays.
    skeleton->updateBoneMatrix();
    EXPECT_FLOAT_EQ(c->getLocalMat().m[12], 1.0f);
    // Children are stored before their parents, so the child has index 0 although the root was
    // given first.
    EXPECT_EQ(skeleton->getBoneIndex(c), 0);
    EXPECT_EQ(skeleton->getRootBone(1), nullptr);

    Mat4 inv;
    // Undoes the child's rest offset of 1, so in the rest pose the palette entry comes out as the
    // identity: 1 - 1 = 0 in x.
    inv.m[12] = -1.0f;
    MeshSkin* skin = MeshSkin::create(skeleton, {"c"}, {inv});
    ASSERT_NE(skin, nullptr);
    float t[3] = {0, 0, 0};
    // Puts the root back at the origin with scale 1, replacing the zero-scale matrix left by the
    // step above, which would have flattened the child's world matrix too.
    r->setAnimationValue(t, nullptr, s1, &a, 1.0f);
    skeleton->updateBoneMatrix();
    const Vec4* palette = skin->getMatrixPalette();
    EXPECT_FLOAT_EQ(palette[0].w, 0.0f); // world (1, 0, 0) times the inverse bind pose
    EXPECT_FLOAT_EQ(palette[0].x, 1.0f);
    // The root is not among the skin's bones, so asking for its pose gives the identity and not an
    // error.
    EXPECT_EQ(skin->getInvBindPose(r), Mat4());
    EXPECT_EQ(MeshSkin::create(skeleton, {"c", "r"}, {inv}), nullptr); // fewer poses than bones
}

} // namespace
} // namespace test
} // namespace talp
