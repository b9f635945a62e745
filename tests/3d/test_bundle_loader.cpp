// Text and binary model bundles, written by an independent writer, read back
// through every version branch; broken and truncated files fail cleanly.
#include "Fixtures3D.h"

#include "talp/3d/Bundle3D.h"
#include "talp/3d/BundleReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace talp {
namespace test {
namespace {

// What differs between the file forms. The rest of the model is expected to read the same from
// each of them, so those values are written straight into the test.
struct VersionCase
{
    const char* file;
    const char* version;
    const char* partId; // the newer mesh forms name their parts; null: no ids at all
    size_t materials;   // materials the version's material form yields
    bool materialIds;   // the full material form
    bool scaleKeysOnB1; // the flagged key form leaves b1 without scale keys
};

class BundleVersions : public ::testing::TestWithParam<VersionCase>
{
};

// Returns a reference to one static matrix that the next call overwrites. Use each result before
// calling again: comparing two calls with each other would compare the matrix with itself.
// Elements 12 to 14 are the translation column.
const Mat4& translation(float x, float y, float z)
{
    static Mat4 m;
    m = Mat4();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

TEST_P(BundleVersions, ReadsEverySection)
{
    const VersionCase& c = GetParam();
    const std::string path = fixture3D(c.file);
    Bundle3D* bundle = Bundle3D::getInstance();
    ASSERT_TRUE(bundle->load(path)) << path;
    EXPECT_EQ(bundle->getVersion(), c.version);

    MeshDataList meshes;
    ASSERT_TRUE(bundle->loadMeshes(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    const MeshData& mesh = *meshes.meshes[0];
    EXPECT_EQ(mesh.getStride(), 64);
    EXPECT_EQ(mesh.getVertexCount(), 4);
    // The stride is in bytes and this count is in floats: 64 / 4 = 16 floats for a vertex, times 4
    // vertices. That both figures are 64 is chance.
    EXPECT_EQ(mesh.vertexFloatCount, 64);
    ASSERT_EQ(mesh.attributes.size(), 5u);
    EXPECT_EQ(mesh.attributes[1].vertexAttrib, VERTEX_ATTRIB_NORMAL);
    EXPECT_EQ(mesh.attributes[3].vertexAttrib, VERTEX_ATTRIB_BLEND_WEIGHT);
    EXPECT_EQ(mesh.attributes[4].vertexAttrib, VERTEX_ATTRIB_BLEND_INDEX);
    EXPECT_EQ(mesh.attributes[2].type, 0x1406u);
    ASSERT_EQ(mesh.partIndices.size(), 1u);
    // Two triangles that share the diagonal from vertex 0 to vertex 2 make up the quad.
    EXPECT_EQ(mesh.partIndices[0], (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    if (c.partId) {
        EXPECT_EQ(mesh.partIds, std::vector<std::string>{c.partId});
    } else {
        // Forms that do not name their parts must leave the list empty and not fill it with
        // placeholders.
        EXPECT_TRUE(mesh.partIds.empty());
    }
    ASSERT_EQ(mesh.partBoxes.size(), 1u);
    EXPECT_EQ(mesh.partBoxes[0]._min, Vec3(-1, -1, 0));
    EXPECT_EQ(mesh.partBoxes[0]._max, Vec3(1, 1, 0));

    MaterialDataList materials;
    ASSERT_TRUE(bundle->loadMaterials(materials));
    ASSERT_EQ(materials.materials.size(), c.materials);
    const MaterialData& first = materials.materials[0];
    ASSERT_FALSE(first.textures.empty());
    // Keeps the last slash. Texture names in a bundle are relative to the folder of the bundle,
    // and the loader is expected to return them with that folder in front.
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    EXPECT_EQ(first.textures[0].filename, dir + "red.png");
    EXPECT_EQ(first.textures[0].usage, TextureUsage::Diffuse);
    if (c.materialIds) {
        EXPECT_EQ(first.id, "mat0");
        EXPECT_EQ(first.textures[0].wrapS, 0x812Fu);
        EXPECT_EQ(first.textures[0].wrapT, 0x2901u);
        ASSERT_EQ(first.textures.size(), 2u);
        EXPECT_EQ(first.textures[1].usage, TextureUsage::Transparency);
        EXPECT_NE(materials.getMaterialData("mat0"), nullptr);
    }

    NodeDataList nodes;
    ASSERT_TRUE(bundle->loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    const NodeData* root = nodes.skeleton[0];
    EXPECT_EQ(root->id, "root");
    ASSERT_EQ(root->children.size(), 1u);
    const NodeData* b0 = root->children[0];
    EXPECT_EQ(b0->id, "b0");
    ASSERT_EQ(b0->children.size(), 1u);
    EXPECT_EQ(b0->children[0]->id, "b1");
    // Asserted one at a time, since translation reuses its matrix. b1 rests one unit along x from
    // b0, which itself rests on its parent.
    EXPECT_EQ(b0->children[0]->transform, translation(1, 0, 0));
    EXPECT_EQ(b0->transform, Mat4());
    ASSERT_EQ(nodes.nodes.size(), 1u);
    ASSERT_EQ(nodes.nodes[0]->modelParts.size(), 1u);
    const ModelData* part = nodes.nodes[0]->modelParts[0];
    EXPECT_EQ(part->bones, (std::vector<std::string>{"b0", "b1"}));
    ASSERT_EQ(part->inverseBindPoses.size(), 2u);
    // The inverse of the rest position of b1, 0 + 1 along x from the root, so it takes a vertex
    // back by one unit into the space of the bone.
    EXPECT_EQ(part->inverseBindPoses[1], translation(-1, 0, 0));

    Animation3DData anim;
    ASSERT_TRUE(bundle->loadAnimationData("move", &anim));
    EXPECT_FLOAT_EQ(anim.totalTime, 2.0f);
    // The square brackets add an empty entry for a bone that is missing, so the size has to be
    // asserted before a key is indexed.
    ASSERT_EQ(anim.translationKeys["b0"].size(), 2u);
    EXPECT_EQ(anim.translationKeys["b0"][1].key, Vec3(2, 0, 0));
    // Key times are fractions of the whole: 1.0 is the end of the animation, although that lasts 2
    // s.
    EXPECT_FLOAT_EQ(anim.translationKeys["b0"][1].time, 1.0f);
    ASSERT_EQ(anim.rotationKeys["b1"].size(), 2u);
    EXPECT_NEAR(anim.rotationKeys["b1"][1].key.z, 0.70710677f, 1e-6);
    // count is asked first because the square brackets in the next line would create the entry and
    // hide that it was missing. A bone without scale keys still has its entry, with no keys in it.
    ASSERT_EQ(anim.scaleKeys.count("b1"), 1u);
    EXPECT_EQ(anim.scaleKeys["b1"].size(), c.scaleKeysOnB1 ? 2u : 0u);
}

// A version number alone does not fix the form: text 0.1 gives its material an id, binary 0.1 does
// not. The file in capitals checks that the extension is recognized in either case.
INSTANTIATE_TEST_SUITE_P(Versions, BundleVersions,
                         ::testing::Values(VersionCase{"text/v03.c3t", "0.3", "part0", 1, true, true},
                                           VersionCase{"text/V03CAPS.C3T", "0.3", "part0", 1, true, true},
                                           VersionCase{"text/v01.c3t", "0.1", "", 1, true, true},
                                           VersionCase{"text/v12.c3t", "1.2", nullptr, 1, false, true},
                                           VersionCase{"text/v02.c3t", "0.2", nullptr, 1, false, true},
                                           VersionCase{"bin/v01.c3b", "0.1", nullptr, 1, false, true},
                                           VersionCase{"bin/v02.c3b", "0.2", nullptr, 2, false, true},
                                           VersionCase{"bin/v03.c3b", "0.3", "part0", 1, true, true},
                                           VersionCase{"bin/v04.c3b", "0.4", "part0", 1, true, false},
                                           VersionCase{"bin/v05.c3b", "0.5", "part0", 1, true, false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             std::string name = info.param.file;
                             // A parameterized test name may hold only letters, digits and
                             // underscores, so text/v03.c3t becomes text_v03_c3t. The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(BundleLoader, AnimationChoiceByIdAndVersion)
{
    Bundle3D* bundle = Bundle3D::getInstance();
    // Shared by all the cases on purpose. A failed lookup has to clear it, or the 9 s read in the
    // first case would still be there in the second, where 0 is expected.
    Animation3DData anim;
    struct Case
    {
        const char* file;
        const char* id;
        bool found;
        float length;
    } cases[] = {
        {"text/v03.c3t", "", true, 9.0f},         // empty id: the first animation
        {"text/v03.c3t", "nothere", false, 0.0f}, //
        {"bin/v03.c3b", "", true, 9.0f},          // counted form, first of two
        {"bin/v03.c3b", "move", true, 2.0f},      // counted form, the second matches
        {"bin/v05.c3b", "move", true, 2.0f},      // looked up as "moveanimation"
        {"bin/v05.c3b", "wrong", false, 0.0f},    // the entry's own id differs
        {"bin/v05.c3b", "nothere", false, 0.0f},  // no such entry
        {"bin/count0_v03.c3b", "", false, 0.0f},  // no animations at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + c.id);
        ASSERT_TRUE(bundle->load(fixture3D(c.file)));
        EXPECT_EQ(bundle->loadAnimationData(c.id, &anim), c.found);
        EXPECT_FLOAT_EQ(anim.totalTime, c.length);
        if (!c.found) {
            EXPECT_TRUE(anim.translationKeys.empty());
        }
    }
}

// Text version 0.1 without a skin still has to give the sprite something to attach its mesh to: a
// single node with one part that names neither a mesh part nor bones.
TEST(BundleLoader, OldVersionsWithoutSkinGetOneEmptyNode)
{
    Bundle3D* bundle = Bundle3D::getInstance();
    ASSERT_TRUE(bundle->load(fixture3D("text/noskin_v01.c3t")));
    NodeDataList nodes;
    ASSERT_TRUE(bundle->loadNodes(nodes));
    EXPECT_TRUE(nodes.skeleton.empty());
    ASSERT_EQ(nodes.nodes.size(), 1u);
    ASSERT_EQ(nodes.nodes[0]->modelParts.size(), 1u);
    EXPECT_TRUE(nodes.nodes[0]->modelParts[0]->meshPartId.empty());
    EXPECT_TRUE(nodes.nodes[0]->modelParts[0]->bones.empty());
}

TEST(BundleLoader, ReloadOfTheCurrentPathReadsNothing)
{
    const std::string copy = fixtures3D() + "/text/reload.c3t";
    {
        // The inner block closes both streams before the load, so the copy is completely written
        // by the time it is read.
        std::ifstream in(fixture3D("text/v03.c3t"), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    Bundle3D* bundle = Bundle3D::getInstance();
    ASSERT_TRUE(bundle->load(copy));
    // With the file gone, the next load can succeed only from the parse that is still held.
    std::remove(copy.c_str());
    EXPECT_TRUE(bundle->load(copy)); // still current: the parse is kept
    MeshDataList meshes;
    EXPECT_TRUE(bundle->loadMeshes(meshes));
    ASSERT_TRUE(bundle->load(fixture3D("text/v02.c3t")));
    EXPECT_FALSE(bundle->load(copy)); // another path in between: read again
    // Refused for an extension that is neither of the two bundle kinds; the name in the next line
    // is too short to have one.
    EXPECT_FALSE(bundle->load(fixture3D("text/v03.obj")));
    EXPECT_FALSE(bundle->load("ab"));
}

// Each file is broken in one way; the sprite's sequence of section reads must fail.
TEST(BundleLoader, InconsistentFilesFail)
{
    const char* files[] = {
        "bad/zero_stride.c3t",   "bad/no_attributes.c3t",       "bad/index_past.c3t",    "bad/index_wide.c3t",
        "bad/repeated_bone.c3t", "bad/duplicate_skin_bone.c3t", "bad/empty_part_id.c3t", "bad/not_json.c3t",
        "bad/empty.c3t",         "bad/index_past.c3b",          "bad/zero_stride.c3b",   "bad/repeated_bone.c3b",
        "bad/cycle.c3b",         "bad/huge_count.c3b",          "bad/bad_magic.c3b",     "bad/empty_ref_id.c3b",
        "bad/missing.c3b",
    };
    Bundle3D* bundle = Bundle3D::getInstance();
    for (const char* f : files) {
        SCOPED_TRACE(f);
        MeshDataList meshes;
        MaterialDataList materials;
        NodeDataList nodes;
        // The chain stops at the first section that fails. The test does not pin down which one
        // that is, only that a broken file never gets through all four.
        const bool ok = bundle->load(fixture3D(f)) && bundle->loadMeshes(meshes) && bundle->loadMaterials(materials) &&
                        bundle->loadNodes(nodes);
        EXPECT_FALSE(ok);
    }
}

// Reads raw bytes, without skipping white space. A file that cannot be opened gives an empty
// string, so callers check the size.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every cut of a binary bundle fails somewhere and never reads past the bytes.
TEST(BundleLoader, TruncatedBinaryBundlesFail)
{
    Bundle3D* bundle = Bundle3D::getInstance();
    for (const char* name : {"bin/v02.c3b", "bin/v04.c3b"}) {
        const std::string whole = readAll(fixture3D(name));
        // An empty or tiny file would let the loop below pass with next to nothing tried.
        ASSERT_GT(whole.size(), 100u);
        const std::string cut = fixtures3D() + "/bin/cut.c3b";
        // Runs from an empty file up to one byte short of the whole, so the complete bundle, which
        // would load, is never among the cuts.
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
            {
                std::ofstream out(cut, std::ios::binary | std::ios::trunc);
                out.write(whole.data(), std::streamsize(n));
            }
            // The cut file has the same path each time, and load keeps the parse of its current
            // path. Another load has to come in between, or the bytes of the round before would be
            // judged again.
            bundle->load("");
            MeshDataList meshes;
            MaterialDataList materials;
            NodeDataList nodes;
            Animation3DData anim;
            // The animation is part of the chain because a cut near the end may leave the other
            // sections whole.
            const bool ok = bundle->load(cut) && bundle->loadMeshes(meshes) && bundle->loadMaterials(materials) &&
                            bundle->loadNodes(nodes) && bundle->loadAnimationData("move", &anim);
            ASSERT_FALSE(ok);
        }
        bundle->load("");
    }
}

TEST(BundleReader, CountsOnlyWholeElements)
{
    // A string is stored as a four-byte length, lowest byte first, followed by its characters: 4,
    // then abcd. Two spare bytes follow.
    char bytes[10] = {4, 0, 0, 0, 'a', 'b', 'c', 'd', 1, 2};
    BundleReader r;
    uint32_t v = 0;
    EXPECT_EQ(r.read(&v, 4, 1), 0); // no buffer yet
    r.init(bytes, 10);
    EXPECT_EQ(r.readString(), "abcd");
    // The arguments are element size and count, and the result is the number of whole elements
    // read. Two bytes do not make up one element of four, so the result is 0 and the position
    // stays at 8.
    EXPECT_EQ(r.read(&v, 4, 1), 0); // two bytes left: not a whole element
    EXPECT_EQ(r.tell(), 8);
    uint8_t b[4];
    // The same two bytes count as two elements of size 1, fewer than the four asked for. Reading
    // them reaches the end.
    EXPECT_EQ(r.read(b, 1, 4), 2);
    EXPECT_TRUE(r.eof());

    char longer[6] = {9, 0, 0, 0, 'x', 'y'};
    r.init(longer, 6);
    EXPECT_EQ(r.readString(), ""); // the length runs past the end
    // The length of 9 has been consumed, but none of the characters: only 2 are left, so the
    // string is refused and the position stays just behind the length.
    EXPECT_EQ(r.tell(), 4);
    // The origins are numbered as for fseek, 2 being the end, so there is nothing left to read
    // after this. An origin of 3 does not exist and is refused.
    EXPECT_TRUE(r.seek(0, 2));
    EXPECT_EQ(r.read(b, 1, 1), 0);
    EXPECT_FALSE(r.seek(0, 3));
}

TEST(ModelRecords, SkinIndicesAndNodeResets)
{
    SkinData skin;
    skin.addSkinBoneName("a");
    skin.addSkinBoneName("b");
    skin.addSkinBoneName("a");
    skin.addNodeBoneName("n");
    skin.addNodeBoneName("n");
    // Adding a name twice keeps the first entry, so indices already handed out stay valid.
    EXPECT_EQ(skin.skinBoneNames.size(), 2u);
    EXPECT_EQ(skin.nodeBoneNames.size(), 1u);
    // Node bones are numbered after the skin bones: two skin bones take 0 and 1, so the first node
    // bone is 2. The lookup limited to skin bones does not find it and returns -1.
    EXPECT_EQ(skin.getBoneNameIndex("n"), 2);
    EXPECT_EQ(skin.getBoneNameIndex("b"), 1);
    EXPECT_EQ(skin.getBoneNameIndex("zz"), -1);
    EXPECT_EQ(skin.getSkinBoneNameIndex("n"), -1);

    ModelData part;
    part.meshPartId = "p";
    part.bones.push_back("a");
    part.reset();
    // A reset empties the lists of the part but keeps the mesh part id, so it does not make the
    // record equal to a new one.
    EXPECT_EQ(part.meshPartId, "p");
    EXPECT_TRUE(part.bones.empty());

    NodeDataList list;
    // Nothing here deletes these objects. Each belongs to the record it is pushed into, and the
    // reset of the list has to release the whole tree, children and parts included.
    auto* n = new NodeData();
    n->children.push_back(new NodeData());
    n->children[0]->modelParts.push_back(new ModelData());
    list.nodes.push_back(n);
    list.reset();
    EXPECT_TRUE(list.nodes.empty());
}

TEST(ModelRecords, BoxesFromIndexedPositions)
{
    const std::vector<float> v = {0, 0, 0, 9, 2, 3, 4, 9, -1, 5, 6, 9};
    // The stride of 16 bytes is four floats, of which the first three are the position; the 9 is
    // other data. Indices 1 and 2 pick (2, 3, 4) and (-1, 5, 6). Counting vertex 0 would pull the
    // lower y and z to 0.
    AABB box = Bundle3D::calculateAABB(v, 16, {1, 2});
    EXPECT_EQ(box._min, Vec3(-1, 3, 4));
    EXPECT_EQ(box._max, Vec3(2, 5, 6));
    // Vertex 7 would start at float 28 of an array of 12. With no other index given, the box stays
    // empty.
    box = Bundle3D::calculateAABB(v, 16, {7}); // past the array: left out
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(Bundle3D::parseGLEnum("CLAMP"), 0x812Fu);
    // Names are matched with their case. An unknown one gives 0 here, -1 for a vertex attribute
    // and Unknown for a texture usage.
    EXPECT_EQ(Bundle3D::parseGLEnum("clamp"), 0u);
    EXPECT_EQ(Bundle3D::parseVertexAttribute("VERTEX_ATTRIB_BLEND_INDEX"), 8);
    EXPECT_EQ(Bundle3D::parseVertexAttribute("VERTEX_ATTRIB_OTHER"), -1);
    EXPECT_EQ(Bundle3D::parseTextureUsage("REFLECTION"), TextureUsage::Reflection);
    EXPECT_EQ(Bundle3D::parseTextureUsage("diffuse"), TextureUsage::Unknown);
}

} // namespace
} // namespace test
} // namespace talp
