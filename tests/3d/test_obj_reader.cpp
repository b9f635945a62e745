// OBJ and MTL reading and the conversion into model records, on the writer's
// small files and on the OBJ files of Debian's assimp-testmodels.
#include "Fixtures3D.h"

#include "talp/3d/Bundle3D.h"
#include "talp/3d/ObjReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/stat.h>

namespace talp {
namespace test {
namespace {

using ObjReader::Shapes;

std::string load(Shapes& shapes, const std::string& name)
{
    return ObjReader::loadObj(shapes, fixture3D(name).c_str());
}

TEST(ObjReader, FacesGroupsAndReferenceForms)
{
    Shapes s;
    ASSERT_EQ(load(s, "objs/forms.obj"), "");
    ASSERT_EQ(s.shapes.size(), 4u);
    // A quad is a fan around its first reference.
    EXPECT_EQ(s.shapes[0].name, "");
    EXPECT_EQ(s.shapes[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // "g second extra" names the group by its first name; -4..-2 count back from the end.
    EXPECT_EQ(s.shapes[1].name, "second");
    ASSERT_EQ(s.shapes[1].indices.size(), 3u);
    EXPECT_EQ(s.shapes[2].name, "");
    // The same reference again in a later shape shares the vertex.
    EXPECT_EQ(s.shapes[3].name, "shared");
    EXPECT_EQ(s.shapes[3].indices, (std::vector<uint16_t>{0, 1, 2}));
    // position, position//normal and position/texture are distinct vertices.
    EXPECT_EQ(s.positions.size() / 3, 4u + 3u + 3u);
    EXPECT_EQ(s.normals.size() / 3, 3u);
    EXPECT_EQ(s.texcoords.size() / 2, 3u);
    EXPECT_FLOAT_EQ(s.positions[3 * 4 + 0], 0.0f); // -4 is the first position
}

TEST(ObjReader, NumbersKeepEveryDigitAndTheExponent)
{
    Shapes s;
    ASSERT_EQ(load(s, "objs/numbers.obj"), "");
    ASSERT_EQ(s.positions.size(), 3u);
    EXPECT_FLOAT_EQ(s.positions[0], 1.23456789e-05f);
    EXPECT_FLOAT_EQ(s.positions[1], -250.0f);
    EXPECT_FLOAT_EQ(s.positions[2], 3.0f);
}

TEST(ObjReader, LongLinesDoNotEndTheRead)
{
    Shapes s;
    ASSERT_EQ(load(s, "objs/longline.obj"), "");
    ASSERT_EQ(s.shapes.size(), 1u);
    EXPECT_EQ(s.shapes[0].indices.size(), 3u);
}

TEST(ObjReader, ReferencesOutsideTheArraysAreRefused)
{
    Shapes s;
    EXPECT_NE(load(s, "objs/out_of_range.obj"), "");
    EXPECT_TRUE(s.shapes.empty());
    EXPECT_TRUE(s.positions.empty());
    EXPECT_EQ(load(s, "objs/nothere.obj"), ""); // unreadable: no error text, no shapes
    EXPECT_TRUE(s.shapes.empty());
}

TEST(ObjReader, MaterialLibrariesBesideTheModel)
{
    Shapes s;
    ASSERT_EQ(load(s, "objs/crlf.obj"), "");
    ASSERT_EQ(s.shapes.size(), 1u);
    const ObjReader::Material& m = s.shapes[0].material;
    EXPECT_EQ(m.name, "red");
    EXPECT_EQ(m.diffuseTexture, "red.png"); // the first "red" block wins, CR removed
    EXPECT_FLOAT_EQ(m.shininess, 123.456789f);
    ASSERT_EQ(m.extraParameters.count("custom_key"), 1u);
    EXPECT_EQ(m.extraParameters.at("custom_key"), "some value");

    // Libraries outside the model's folder are refused, and the faces stay.
    ASSERT_EQ(load(s, "objs/escape.obj"), "");
    ASSERT_EQ(s.shapes.size(), 1u);
    EXPECT_EQ(s.shapes[0].indices.size(), 3u);
    EXPECT_EQ(s.shapes[0].material.name, "");

    ASSERT_EQ(load(s, "objs/missing_mtl.obj"), "");
    ASSERT_EQ(s.shapes.size(), 1u);
    EXPECT_EQ(s.shapes[0].indices.size(), 6u);

    std::map<std::string, ObjReader::Material> lib;
    EXPECT_EQ(ObjReader::loadMtl(lib, "../secret.mtl", (fixtures3D() + "/objs/").c_str()),
              "Cannot open file [" + fixtures3D() + "/objs/../secret.mtl]\n");
    EXPECT_TRUE(lib.empty());
}

TEST(ObjConversion, CubeBecomesOneMeshPartMaterialAndNode)
{
    MeshDataList meshes;
    MaterialDataList materials;
    NodeDataList nodes;
    const std::string path = fixture3D("objs/cube.obj");
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, path));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    const MeshData& mesh = *meshes.meshes[0];
    EXPECT_EQ(mesh.getStride(), 32);
    ASSERT_EQ(mesh.attributes.size(), 3u);
    EXPECT_EQ(mesh.attributes[1].vertexAttrib, VERTEX_ATTRIB_NORMAL);
    EXPECT_EQ(mesh.attributes[2].vertexAttrib, VERTEX_ATTRIB_TEX_COORD);
    EXPECT_EQ(mesh.getVertexCount(), 24);
    ASSERT_EQ(mesh.partIndices.size(), 1u);
    EXPECT_EQ(mesh.partIndices[0].size(), 36u);
    EXPECT_EQ(mesh.partIds, std::vector<std::string>{"0"});
    EXPECT_EQ(mesh.partBoxes[0]._min, Vec3(-1, -1, -1));
    EXPECT_EQ(mesh.partBoxes[0]._max, Vec3(1, 1, 1));
    ASSERT_EQ(materials.materials.size(), 1u);
    EXPECT_EQ(materials.materials[0].id, "0");
    EXPECT_EQ(materials.materials[0].textures[0].filename, fixtures3D() + "/objs/red.png");
    EXPECT_EQ(materials.materials[0].textures[0].wrapS, 0x812Fu);
    ASSERT_EQ(nodes.nodes.size(), 1u);
    EXPECT_EQ(nodes.nodes[0]->id, "Cube");
    EXPECT_EQ(nodes.nodes[0]->modelParts[0]->meshPartId, "0");

    // Positions only: 12-byte vertices; a failed read leaves all lists empty.
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, fixture3D("objs/longline.obj")));
    EXPECT_EQ(meshes.meshes[0]->getStride(), 12);
    EXPECT_FALSE(Bundle3D::loadObj(meshes, materials, nodes, fixture3D("objs/out_of_range.obj")));
    EXPECT_TRUE(meshes.meshes.empty());
    EXPECT_TRUE(nodes.nodes.empty());
}

// ---------------------------------------------------------------- assimp-testmodels

const char* const kAssimpModels = "/usr/share/assimp/models/OBJ";

struct AssimpCounts
{
    int meshes = -1;
    long vertices = -1;
    long faces = -1;
};

// What `assimp info` reports for the file.
bool assimpInfo(const std::string& path, AssimpCounts* out)
{
    const std::string cmd = "assimp info '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        long v;
        if (sscanf(line, "Meshes: %ld", &v) == 1 && out->meshes < 0) out->meshes = int(v);
        if (sscanf(line, "Vertices: %ld", &v) == 1 && out->vertices < 0) out->vertices = v;
        if (sscanf(line, "Faces: %ld", &v) == 1 && out->faces < 0) out->faces = v;
    }
    return pclose(p) == 0 && out->vertices >= 0 && out->faces >= 0;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(ObjConversion, AssimpTestModelsMatchAssimpInfo)
{
    if (!exists(kAssimpModels) || !exists("/usr/bin/assimp")) {
        GTEST_SKIP() << "assimp-testmodels or assimp-utils not installed (scripts/install-deps.sh installs both)";
    }
    // Files whose faces are all polygons; single-mesh ones also compare vertex totals,
    // since assimp joins identical vertices per mesh and this reader over the file.
    for (const char* name : {"box.obj", "concave_polygon.obj", "WusonOBJ.obj", "cube_usemtl.obj", "regr01.obj"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(kAssimpModels) + "/" + name;
        AssimpCounts expected;
        ASSERT_TRUE(assimpInfo(path, &expected));
        MeshDataList meshes;
        MaterialDataList materials;
        NodeDataList nodes;
        ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, path));
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const MeshData& mesh = *meshes.meshes[0];
        long triangles = 0;
        for (const auto& part : mesh.partIndices)
            triangles += long(part.size() / 3);
        EXPECT_EQ(triangles, expected.faces);
        if (expected.meshes == 1) {
            EXPECT_EQ(mesh.getVertexCount(), expected.vertices);
        }
        for (const auto& part : mesh.partIndices)
            for (uint16_t i : part)
                ASSERT_LT(i, mesh.getVertexCount());
    }
}

} // namespace
} // namespace test
} // namespace talp
