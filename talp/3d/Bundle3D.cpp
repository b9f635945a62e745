/*
 * Reads 3D models from text bundles (.c3t), binary bundles (.c3b) and OBJ files into plain data
 * lists. load picks the format by extension and keeps the parsed document or the bytes. The mesh,
 * material, node, skin and animation loaders then choose a reader by _isBinary and _version, so
 * load must have succeeded before them. Versions that keep their bones in the skin get a node tree
 * built from it. loadObj stands apart: it reads its own path and does not use the loaded bundle.
 */
#include "talp/3d/Bundle3D.h"

#include "talp/3d/FileExtension.h"
#include "talp/3d/ObjReader.h"

#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

namespace talp {

namespace {

// Deep trees are either broken or hostile; a bound keeps the recursion off the stack limit.
constexpr int kMaxNodeDepth = 256;

// Keeps the slash so that a file name can be appended directly: models/hero.c3b gives models/, and
// a bare file name gives an empty string.
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A drawable mesh needs a whole position first (the boxes and the shaders read it
// there), a stride, and indices inside its vertices.
bool checkMesh(const MeshData& mesh)
{
    // Without attributes there is no layout, and front() below needs at least one.
    if (mesh.attributes.empty()) return false;
    // Components must take four bytes each, so size 3 means 12 bytes. calculateAABB steps through
    // the vertices in floats and relies on this.
    for (const MeshVertexAttrib& a : mesh.attributes)
        if (a.size <= 0 || a.attribSizeBytes != 4 * a.size) return false;
    const MeshVertexAttrib& first = mesh.attributes.front();
    if (first.vertexAttrib != VERTEX_ATTRIB_POSITION || first.size < 3) return false;
    if (mesh.getStride() <= 0) return false;
    // The vertex count is the first index refused: a mesh of 4 vertices takes indices 0 to 3.
    const size_t vertexCount = size_t(mesh.getVertexCount());
    for (const auto& part : mesh.partIndices)
        for (uint16_t i : part)
            if (i >= vertexCount) return false;
    return true;
}

void addBoxes(MeshData& mesh)
{
    // Starts over, so there is one box per part, in the order of partIndices. loadMeshes compares
    // the two counts to see whether boxes are still needed.
    mesh.partBoxes.clear();
    const int stride = mesh.getStride();
    for (const auto& part : mesh.partIndices)
        mesh.partBoxes.push_back(Bundle3D::calculateAABB(mesh.vertices, stride, part));
}

// --- JSON helpers: every key is checked for its type before it is read.

const rapidjson::Value* member(const rapidjson::Value& v, const char* key)
{
    // FindMember may be called on objects only. Returning null here lets callers treat a value of
    // the wrong kind like a missing key.
    if (!v.IsObject()) return nullptr;
    auto it = v.FindMember(key);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

bool readString(const rapidjson::Value& v, const char* key, std::string* out)
{
    const rapidjson::Value* m = member(v, key);
    // On failure out is left alone, so a caller that ignores the result keeps its default.
    if (!m || !m->IsString()) return false;
    // The length is passed along, so a string with a zero character inside is not cut short.
    out->assign(m->GetString(), m->GetStringLength());
    return true;
}

bool readFloat(const rapidjson::Value& v, const char* key, float* out)
{
    const rapidjson::Value* m = member(v, key);
    // Whole numbers count as well, so a length written as 2 is read like 2.0.
    if (!m || !m->IsNumber()) return false;
    *out = float(m->GetDouble());
    return true;
}

bool readInt(const rapidjson::Value& v, const char* key, int64_t* out)
{
    const rapidjson::Value* m = member(v, key);
    // A number written with a fraction, such as 3.0, is not an integer to the parser and is
    // refused.
    if (!m || !m->IsInt64()) return false;
    *out = m->GetInt64();
    return true;
}

// Up to 16 numbers over an identity matrix; a missing key keeps the identity.
bool readMatrix(const rapidjson::Value& v, const char* key, Mat4* out)
{
    *out = Mat4();
    const rapidjson::Value* m = member(v, key);
    if (!m) return true;
    if (!m->IsArray()) return false;
    // Numbers beyond the sixteenth are ignored. An array of 12 leaves the last four entries at
    // their identity values 0, 0, 0, 1.
    const rapidjson::SizeType n = std::min<rapidjson::SizeType>(m->Size(), 16);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        if (!(*m)[i].IsNumber()) return false;
        out->m[i] = float((*m)[i].GetDouble());
    }
    return true;
}

bool readFloats(const rapidjson::Value& arr, size_t n, float* out)
{
    // A longer array is accepted and its first n numbers are used. On failure part of out may
    // already be written.
    if (!arr.IsArray() || arr.Size() < n) return false;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        if (!arr[i].IsNumber()) return false;
        out[i] = float(arr[i].GetDouble());
    }
    return true;
}

bool readIndex(const rapidjson::Value& v, uint16_t* out)
{
    if (!v.IsInt64()) return false;
    const int64_t i = v.GetInt64();
    // Indices are kept in 16 bits; 65536 would wrap round to 0 and point at the wrong vertex.
    if (i < 0 || i > 0xFFFF) return false;
    *out = uint16_t(i);
    return true;
}

bool readAttributesJson(const rapidjson::Value& jmesh, MeshData* mesh)
{
    const rapidjson::Value* attrs = member(jmesh, "attributes");
    if (!attrs || !attrs->IsArray()) return false;
    mesh->attributes.resize(attrs->Size());
    mesh->attributeCount = int32_t(attrs->Size());
    for (rapidjson::SizeType i = 0; i < attrs->Size(); ++i) {
        const rapidjson::Value& ja = (*attrs)[i];
        int64_t size = 0;
        std::string type, name;
        // With the size between 1 and 64, the cast to 32 bits and the byte size, at most 256,
        // cannot overflow.
        if (!readInt(ja, "size", &size) || size <= 0 || size > 64) return false;
        if (!readString(ja, "type", &type) || !readString(ja, "attribute", &name)) return false;
        MeshVertexAttrib& a = mesh->attributes[i];
        a.size = int32_t(size);
        a.attribSizeBytes = a.size * 4;
        a.type = Bundle3D::parseGLEnum(type);
        // An unknown attribute name is stored as -1 and an unknown type as 0 without failing here;
        // checkMesh later insists on the position for the first attribute.
        a.vertexAttrib = Bundle3D::parseVertexAttribute(name);
    }
    return true;
}

// Links a child bone under a parent; a bone with two parents or the root made a
// child would turn the tree into a graph.
bool linkBone(SkinData* skin, std::set<int>& linked, int parent, int child)
{
    // Indices below zero, a bone under itself and the root as a child are refused before anything
    // is recorded.
    if (child < 0 || parent < 0 || child == skin->rootBoneIndex || child == parent) return false;
    // insert reports false when the child is already in the set, which means it has a parent.
    if (!linked.insert(child).second) return false;
    skin->boneChildren[parent].push_back(child);
    return true;
}

void addNodeBone(SkinData* skin, const std::string& name)
{
    // Names and origin matrices are kept parallel. A new slot holds the default matrix until
    // setBoneOrigin fills it.
    skin->addNodeBoneName(name);
    if (skin->nodeBoneOriginMatrices.size() < skin->nodeBoneNames.size())
        skin->nodeBoneOriginMatrices.resize(skin->nodeBoneNames.size());
}

// The bone's index, adding it as a node bone when it is no skin bone.
int boneIndex(SkinData* skin, const std::string& name)
{
    // Skin bones are looked up first, so a name that belongs to the skin is not added a second
    // time as a node bone.
    const int skinIndex = skin->getSkinBoneNameIndex(name);
    if (skinIndex >= 0) return skinIndex;
    addNodeBone(skin, name);
    return skin->getBoneNameIndex(name);
}

void setBoneOrigin(SkinData* skin, int index, const Mat4& m)
{
    // Bone numbers run through the skin bones and then on through the node bones: with 3 skin
    // bones, index 4 is slot 1 of the node matrices.
    const int n = int(skin->skinBoneNames.size());
    if (index < 0) return;
    if (index < n) {
        skin->skinBoneOriginMatrices[size_t(index)] = m;
    } else if (size_t(index - n) < skin->nodeBoneOriginMatrices.size()) {
        skin->nodeBoneOriginMatrices[size_t(index - n)] = m;
    }
}

// The older forms name diffuse textures only and carry no wrap modes; repeat is
// what the GL default would be.
MaterialTextureData diffuseTexture(const std::string& file)
{
    MaterialTextureData tex;
    tex.filename = file;
    tex.usage = TextureUsage::Diffuse;
    tex.wrapS = tex.wrapT = 0x2901;
    return tex;
}

MaterialData diffuseMaterial(const std::string& file)
{
    MaterialData data;
    data.textures.push_back(diffuseTexture(file));
    return data;
}

} // namespace

Bundle3D* Bundle3D::getInstance()
{
    // All callers share this one bundle, so loading another path replaces what an earlier caller
    // was reading from. The pointer is null when the allocation fails.
    static Bundle3D* instance = new (std::nothrow) Bundle3D();
    return instance;
}

Bundle3D::~Bundle3D()
{
    clear();
}

void Bundle3D::clear()
{
    if (_isBinary) {
        _binaryBuffer.reset();
        _references.clear();
        _referenceCount = 0;
        // The reader points into the buffer just freed, so it is set back to nothing.
        _binaryReader.init(nullptr, 0);
    } else {
        _jsonBuffer.reset();
        // The document was parsed in place and its strings lie in the freed buffer, so its values
        // are dropped too.
        _jsonReader.SetNull();
    }
}

bool Bundle3D::load(const std::string& path)
{
    // Loading the current path again costs nothing, which lets several loaders call load in turn
    // for one model.
    if (!path.empty() && path == _path) return true;
    _modelPath = directoryOf(path);
    const std::string ext = lowerExtension(path);
    bool ok = false;
    // The format flag is set before the loader runs because clear, which the loader calls first,
    // decides by it. Any other extension leaves ok false.
    if (ext == ".c3t") {
        _isBinary = false;
        ok = loadJson(path);
    } else if (ext == ".c3b") {
        _isBinary = true;
        ok = loadBinary(path);
    }
    // A failed path is not remembered, so the next load of it reads the file again.
    _path = ok ? path : std::string();
    return ok;
}

AABB Bundle3D::calculateAABB(const std::vector<float>& vertex, int stride, const std::vector<unsigned short>& index)
{
    AABB aabb;
    // The stride is in bytes and the vertices are floats: 32 bytes are 8 floats, so index 2 starts
    // at float 16. Fewer than 3 floats cannot hold a position, and the box stays empty.
    const size_t s = stride > 0 ? size_t(stride / 4) : 0;
    if (s < 3) return aabb;
    for (unsigned short i : index) {
        const size_t at = size_t(i) * s;
        // The readers build boxes before checkMesh has looked at the indices, so an index past the
        // vertices has to be skipped here.
        if (at + 3 > vertex.size()) continue;
        const Vec3 p(vertex[at], vertex[at + 1], vertex[at + 2]);
        aabb.updateMinMax(&p, 1);
    }
    return aabb;
}

unsigned int Bundle3D::parseGLEnum(const std::string& str)
{
    static const struct
    {
        const char* name;
        unsigned int value;
    } table[] = {
        {"GL_BYTE", 0x1400},           {"GL_UNSIGNED_BYTE", 0x1401}, {"GL_SHORT", 0x1402},
        {"GL_UNSIGNED_SHORT", 0x1403}, {"GL_INT", 0x1404},           {"GL_UNSIGNED_INT", 0x1405},
        {"GL_FLOAT", 0x1406},          {"REPEAT", 0x2901},           {"CLAMP", 0x812F},
    };
    for (const auto& e : table)
        if (str == e.name) return e.value;
    // No entry of the table has the value 0, so it can stand for an unknown name.
    return 0;
}

int Bundle3D::parseVertexAttribute(const std::string& str)
{
    // The place in this list is the attribute number, so the order must not change:
    // VERTEX_ATTRIB_NORMAL gives 6, a number loadMeshesBinaryEarly also writes directly.
    static const char* const names[] = {
        "VERTEX_ATTRIB_POSITION",   "VERTEX_ATTRIB_COLOR",        "VERTEX_ATTRIB_TEX_COORD",
        "VERTEX_ATTRIB_TEX_COORD1", "VERTEX_ATTRIB_TEX_COORD2",   "VERTEX_ATTRIB_TEX_COORD3",
        "VERTEX_ATTRIB_NORMAL",     "VERTEX_ATTRIB_BLEND_WEIGHT", "VERTEX_ATTRIB_BLEND_INDEX",
    };
    for (int i = 0; i < 9; ++i)
        if (str == names[i]) return i;
    return -1;
}

TextureUsage Bundle3D::parseTextureUsage(const std::string& str)
{
    // Must follow the order of TextureUsage. The returned value is the place plus one, so DIFFUSE
    // at place 1 becomes 2.
    static const char* const names[] = {"NONE",      "DIFFUSE", "EMISSIVE", "AMBIENT",      "SPECULAR",
                                        "SHININESS", "NORMAL",  "BUMP",     "TRANSPARENCY", "REFLECTION"};
    for (int i = 0; i < 10; ++i)
        if (str == names[i]) return TextureUsage(i + 1);
    return TextureUsage::Unknown;
}

// ---------------------------------------------------------------- dispatch

bool Bundle3D::loadMeshes(MeshDataList& meshdatas)
{
    meshdatas.reset();
    bool ok;
    if (_isBinary) {
        // Binary versions 0.1 and 0.2 hold a single mesh with one index list; the later reader
        // expects a counted list of meshes with named parts.
        ok = (_version == "0.1" || _version == "0.2") ? loadMeshesBinaryEarly(meshdatas) : loadMeshesBinary(meshdatas);
    } else {
        // loadJson gives the name 1.2 to documents whose version is an array, so those come this
        // way too.
        ok = (_version == "1.2" || _version == "0.2") ? loadMeshesJson_0_1(meshdatas) : loadMeshesJson(meshdatas);
    }
    if (!ok) return false;
    for (MeshData* mesh : meshdatas.meshes) {
        // The readers' results meet here, so the drawing conditions are tested in one place for
        // text and binary alike.
        if (!checkMesh(*mesh)) {
            return refuse("Bundle3D: a mesh of %s has no position first, no stride or an index past its vertices",
                          _path.empty() ? "the bundle" : _path.c_str());
        }
        // A reader that has already made its boxes has equal counts and is not computed twice.
        if (mesh->partBoxes.size() != mesh->partIndices.size()) addBoxes(*mesh);
    }
    return true;
}

bool Bundle3D::loadMaterials(MaterialDataList& materialdatas)
{
    materialdatas.reset();
    if (_isBinary) {
        // The first two binary versions store texture paths alone; the general reader expects ids,
        // colours and wrap modes.
        if (_version == "0.1") return loadMaterialsBinaryV01(materialdatas);
        if (_version == "0.2") return loadMaterialsBinaryV02(materialdatas);
        return loadMaterialsBinary(materialdatas);
    }
    // For text, 1.2 looks for the texture under a base entry, while 0.2 lists the textures
    // directly.
    if (_version == "1.2") return loadMaterialDataJson_0_1(materialdatas);
    if (_version == "0.2") return loadMaterialDataJson_0_2(materialdatas);
    return loadMaterialsJson(materialdatas);
}

bool Bundle3D::loadNodes(NodeDataList& nodedatas)
{
    // In these versions the skeleton is described by the skin, so the nodes are derived from it
    // for both formats.
    if (_version == "0.1" || _version == "1.2" || _version == "0.2") return loadNodesFromSkin(nodedatas);
    return _isBinary ? loadNodesBinary(nodedatas) : loadNodesJson(nodedatas);
}

bool Bundle3D::loadSkinData(const std::string& /*id*/, SkinData* skindata)
{
    if (!skindata) return false;
    // The readers append to the lists and test rootBoneIndex for -1, so old contents must go
    // first.
    skindata->resetData();
    const bool ok = _isBinary ? loadSkinDataBinary(skindata) : loadSkinDataJson(skindata);
    // Without a root there is no tree to build.
    return ok && skindata->rootBoneIndex >= 0;
}

bool Bundle3D::loadAnimationData(const std::string& id, Animation3DData* animationdata)
{
    if (!animationdata) return false;
    animationdata->reset();
    return _isBinary ? loadAnimationDataBinary(id, animationdata) : loadAnimationDataJson(id, animationdata);
}

bool Bundle3D::loadNodesFromSkin(NodeDataList& nodedatas)
{
    SkinData skin;
    if (!loadSkinData("", &skin)) {
        // A skin that is there but broken fails the model; only a missing one
        // gives the single unskinned node.
        bool present = false;
        if (_isBinary) {
            for (const BundleReference& ref : _references)
                present = present || ref.type == uint32_t(ReferenceType::MeshSkin);
        } else {
            present = member(_jsonReader, "skin") != nullptr;
        }
        if (present) {
            return refuse("Bundle3D: the skin of the bundle repeats a bone, links one twice or has no root");
        }
        auto* node = new NodeData();
        // The single part names no mesh part, no material and no bones.
        node->modelParts.push_back(new ModelData());
        nodedatas.nodes.push_back(node);
        return true;
    }

    const size_t skinCount = skin.skinBoneNames.size();
    // Filled with the skin bones first and the node bones after them, the numbering boneChildren
    // and rootBoneIndex use, so those numbers index this list directly.
    std::vector<NodeData*> bones;
    for (size_t i = 0; i < skinCount; ++i) {
        auto* n = new NodeData();
        n->id = skin.skinBoneNames[i];
        n->transform = skin.skinBoneOriginMatrices[i];
        bones.push_back(n);
    }
    for (size_t i = 0; i < skin.nodeBoneNames.size(); ++i) {
        auto* n = new NodeData();
        n->id = skin.nodeBoneNames[i];
        if (i < skin.nodeBoneOriginMatrices.size()) n->transform = skin.nodeBoneOriginMatrices[i];
        bones.push_back(n);
    }
    for (const auto& entry : skin.boneChildren) {
        // Links that name a bone outside the list are passed over.
        if (entry.first < 0 || size_t(entry.first) >= bones.size()) continue;
        for (int child : entry.second)
            if (child >= 0 && size_t(child) < bones.size())
                bones[size_t(entry.first)]->children.push_back(bones[size_t(child)]);
    }

    // Every bone has at most one parent and the root none, so the root leads to a
    // tree; the rest are freed one by one, without following their links.
    std::vector<bool> reachable(bones.size(), false);
    // Walks down from the root with a stack of its own, so a long chain of bones does not deepen
    // the call stack.
    std::vector<NodeData*> stack{bones[size_t(skin.rootBoneIndex)]};
    reachable[size_t(skin.rootBoneIndex)] = true;
    while (!stack.empty()) {
        NodeData* n = stack.back();
        stack.pop_back();
        for (NodeData* c : n->children) {
            // Children are pointers while the marks go by number, so the bone's place is searched
            // for in the list.
            const size_t at = size_t(std::find(bones.begin(), bones.end(), c) - bones.begin());
            if (!reachable[at]) {
                reachable[at] = true;
                stack.push_back(c);
            }
        }
    }
    // A skin bone outside the tree (a loop of links) could never be placed.
    bool skinPlaced = true;
    for (size_t i = 0; i < skinCount; ++i)
        skinPlaced = skinPlaced && reachable[i];
    for (size_t i = 0; i < bones.size(); ++i) {
        // When a skin bone is unplaced, the reachable bones are freed as well, because nothing is
        // handed over in that case.
        if (reachable[i] && skinPlaced) continue;
        bones[i]->children.clear();
        delete bones[i];
    }
    if (!skinPlaced) {
        return refuse("Bundle3D: the skin of the bundle has bones its root does not lead to");
    }
    // Listing the root hands over the whole tree below it.
    nodedatas.skeleton.push_back(bones[size_t(skin.rootBoneIndex)]);

    auto* node = new NodeData();
    auto* part = new ModelData();
    // Bone names and bind poses are parallel lists; entry i of one belongs to entry i of the
    // other.
    part->bones = skin.skinBoneNames;
    part->inverseBindPoses = skin.inverseBindPoses;
    node->modelParts.push_back(part);
    nodedatas.nodes.push_back(node);
    return true;
}

// ---------------------------------------------------------------- text bundles

bool Bundle3D::loadJson(const std::string& path)
{
    clear();
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    if (data.isNull()) return false;
    const size_t size = size_t(data.getSize());
    // One byte more than the file, for the terminating zero that parsing in place needs. The
    // parser writes into this buffer and the document points into it, so it has to live as long as
    // the document.
    _jsonBuffer.reset(new (std::nothrow) char[size + 1]);
    if (!_jsonBuffer) return false;
    std::memcpy(_jsonBuffer.get(), data.getBytes(), size);
    _jsonBuffer[size] = '\0';
    if (!json::parseInsitu(_jsonReader, _jsonBuffer.get()) || !_jsonReader.IsObject()) {
        clear();
        return false;
    }
    const rapidjson::Value* version = member(_jsonReader, "version");
    // The array's contents are not looked at; its being an array is enough to choose the older
    // layout.
    if (version && version->IsArray()) {
        _version = "1.2";
    } else if (version && version->IsString()) {
        _version.assign(version->GetString(), version->GetStringLength());
    } else {
        // Without a version no reader could be chosen, so the document is dropped.
        clear();
        return false;
    }
    return true;
}

bool Bundle3D::loadMeshesJson(MeshDataList& meshdatas)
{
    const rapidjson::Value* meshes = member(_jsonReader, "meshes");
    // A bundle without meshes is valid and gives an empty list, while a value of the wrong type
    // fails.
    if (!meshes) return true;
    if (!meshes->IsArray()) return false;
    for (rapidjson::SizeType m = 0; m < meshes->Size(); ++m) {
        const rapidjson::Value& jmesh = (*meshes)[m];
        auto* mesh = new MeshData();
        // Put on the list before it is filled, so an early return leaves the mesh with the list
        // and not lost.
        meshdatas.meshes.push_back(mesh);
        if (!readAttributesJson(jmesh, mesh)) return false;

        const rapidjson::Value* verts = member(jmesh, "vertices");
        if (!verts || !verts->IsArray()) return false;
        mesh->vertices.resize(verts->Size());
        // One entry that is not a number fails the mesh.
        if (!readFloats(*verts, verts->Size(), mesh->vertices.data())) return false;
        mesh->vertexFloatCount = int32_t(verts->Size());

        const rapidjson::Value* parts = member(jmesh, "parts");
        // A mesh without parts keeps its vertices and gets no boxes.
        if (!parts) continue;
        if (!parts->IsArray()) return false;
        for (rapidjson::SizeType p = 0; p < parts->Size(); ++p) {
            const rapidjson::Value& jpart = (*parts)[p];
            // Old files leave parts unnamed; the empty id finds them.
            std::string id;
            if (member(jpart, "id") && !readString(jpart, "id", &id)) return false;
            const rapidjson::Value* ind = member(jpart, "indices");
            if (!ind || !ind->IsArray()) return false;
            std::vector<uint16_t> indices(ind->Size());
            for (rapidjson::SizeType i = 0; i < ind->Size(); ++i)
                if (!readIndex((*ind)[i], &indices[i])) return false;
            // Both lists grow together after the part has been read in full, so id i keeps
            // belonging to index list i.
            mesh->partIds.push_back(id);
            mesh->partIndices.push_back(std::move(indices));
            mesh->partCount = int32_t(mesh->partIndices.size());
        }
        // The boxes need the vertices and all parts, so they come last.
        addBoxes(*mesh);
    }
    return true;
}

bool Bundle3D::loadMeshesJson_0_1(MeshDataList& meshdatas)
{
    const rapidjson::Value* meshes = member(_jsonReader, "mesh");
    if (!meshes || !meshes->IsArray() || meshes->Empty()) return false;
    // This layout uses the first mesh, and of that the first body.
    const rapidjson::Value& jmesh = (*meshes)[0];
    auto* mesh = new MeshData();
    meshdatas.meshes.push_back(mesh);
    if (!readAttributesJson(jmesh, mesh)) return false;

    const rapidjson::Value* body = member(jmesh, "body");
    if (!body || !body->IsArray() || body->Empty()) return false;
    const rapidjson::Value& jbody = (*body)[0];

    int64_t vertexSize = 0, indexNum = 0;
    // Counts floats, not vertices: three vertices of 8 floats give 24.
    if (!readInt(jbody, "vertexsize", &vertexSize) || vertexSize < 0) return false;
    const rapidjson::Value* verts = member(jbody, "vertices");
    if (!verts || !verts->IsArray()) return false;
    // The declared size bounds the array; a larger size than the numbers given is a broken file.
    if (uint64_t(vertexSize) > verts->Size()) return false;
    mesh->vertexFloatCount = int32_t(vertexSize);
    mesh->vertices.resize(size_t(vertexSize));
    if (!readFloats(*verts, size_t(vertexSize), mesh->vertices.data())) return false;

    if (!readInt(jbody, "indexnum", &indexNum) || indexNum < 0) return false;
    const rapidjson::Value* ind = member(jbody, "indices");
    // The array may be longer than the declared count; the surplus is ignored.
    if (!ind || !ind->IsArray() || uint64_t(indexNum) > ind->Size()) return false;
    std::vector<uint16_t> indices(static_cast<size_t>(indexNum));
    for (size_t i = 0; i < indices.size(); ++i)
        if (!readIndex((*ind)[rapidjson::SizeType(i)], &indices[i])) return false;
    // The single part gets no entry in partIds.
    mesh->partIndices.push_back(std::move(indices));
    addBoxes(*mesh);
    return true;
}

bool Bundle3D::loadMaterialsJson(MaterialDataList& materialdatas)
{
    const rapidjson::Value* materials = member(_jsonReader, "materials");
    if (!materials || !materials->IsArray()) return false;
    for (rapidjson::SizeType i = 0; i < materials->Size(); ++i) {
        const rapidjson::Value& jmat = (*materials)[i];
        MaterialData material;
        // The id is required, because node parts name their material by it.
        if (!readString(jmat, "id", &material.id)) return false;
        const rapidjson::Value* textures = member(jmat, "textures");
        if (textures) {
            if (!textures->IsArray()) return false;
            for (rapidjson::SizeType t = 0; t < textures->Size(); ++t) {
                const rapidjson::Value& jtex = (*textures)[t];
                MaterialTextureData tex;
                std::string filename, type, wrapU, wrapV;
                if (!readString(jtex, "filename", &filename)) return false;
                // These three are optional. A missing one leaves an empty string, which gives
                // TextureUsage::Unknown or a wrap mode of 0.
                readString(jtex, "type", &type);
                readString(jtex, "wrapModeU", &wrapU);
                readString(jtex, "wrapModeV", &wrapV);
                // An empty name stays empty; with the folder in front it would look like a real
                // path.
                tex.filename = filename.empty() ? filename : _modelPath + filename;
                tex.usage = parseTextureUsage(type);
                tex.wrapS = parseGLEnum(wrapU);
                tex.wrapT = parseGLEnum(wrapV);
                material.textures.push_back(tex);
            }
        }
        materialdatas.materials.push_back(std::move(material));
    }
    return true;
}

bool Bundle3D::loadMaterialDataJson_0_1(MaterialDataList& materialdatas)
{
    const rapidjson::Value* material = member(_jsonReader, "material");
    // A missing key is an error, but an empty list or an entry without a base texture is a model
    // without materials and succeeds.
    if (!material) return false;
    if (!material->IsArray() || material->Empty()) return true;
    const rapidjson::Value* base = member((*material)[0], "base");
    if (!base || !base->IsArray() || base->Empty()) return true;
    std::string filename;
    if (!readString((*base)[0], "filename", &filename)) return true;
    materialdatas.materials.push_back(diffuseMaterial(_modelPath + filename));
    return true;
}

bool Bundle3D::loadMaterialDataJson_0_2(MaterialDataList& materialdatas)
{
    const rapidjson::Value* material = member(_jsonReader, "material");
    if (!material || !material->IsArray()) return false;
    MaterialData data;
    for (rapidjson::SizeType i = 0; i < material->Size(); ++i) {
        std::string filename;
        // In this version the key textures holds one file name as a string, not a list.
        if (!readString((*material)[i], "textures", &filename)) return false;
        data.textures.push_back(diffuseTexture(_modelPath + filename));
    }
    // All textures of the file end up in this one material.
    materialdatas.materials.push_back(std::move(data));
    return true;
}

bool Bundle3D::loadNodesJson(NodeDataList& nodedatas)
{
    const rapidjson::Value* nodes = member(_jsonReader, "nodes");
    if (!nodes || !nodes->IsArray()) return false;
    for (rapidjson::SizeType i = 0; i < nodes->Size(); ++i) {
        const rapidjson::Value& jnode = (*nodes)[i];
        NodeData* node = parseNodesRecursivelyJson(jnode);
        if (!node) return false;
        // The flag is read from top-level nodes alone and sends the whole tree to one of the two
        // lists.
        const rapidjson::Value* skeleton = member(jnode, "skeleton");
        if (skeleton && skeleton->IsBool() && skeleton->GetBool()) {
            nodedatas.skeleton.push_back(node);
        } else {
            nodedatas.nodes.push_back(node);
        }
    }
    return true;
}

NodeData* Bundle3D::parseNodesRecursivelyJson(const rapidjson::Value& jvalue)
{
    struct Depth
    {
        static NodeData* parse(Bundle3D* self, const rapidjson::Value& v, int depth)
        {
            // The top node has depth 0, so a tree may be 257 levels deep before it is refused.
            if (depth > kMaxNodeDepth || !v.IsObject()) return nullptr;
            // The smart pointer frees the half-built node on the early returns below; release
            // hands it to the caller at the end.
            std::unique_ptr<NodeData> node(new NodeData());
            if (!readString(v, "id", &node->id)) return nullptr;
            if (!readMatrix(v, "transform", &node->transform)) return nullptr;
            if (const rapidjson::Value* parts = member(v, "parts")) {
                if (!parts->IsArray()) return nullptr;
                for (rapidjson::SizeType i = 0; i < parts->Size(); ++i) {
                    const rapidjson::Value& jpart = (*parts)[i];
                    auto* part = new ModelData();
                    // Attached to the node before it is filled, so a failure below does not lose
                    // it.
                    node->modelParts.push_back(part);
                    // A part must name its mesh part and its material. Either one missing or empty
                    // fails the whole node.
                    if (!readString(jpart, "meshpartid", &part->meshPartId) || part->meshPartId.empty()) return nullptr;
                    if (!readString(jpart, "materialid", &part->materialId) || part->materialId.empty()) return nullptr;
                    if (const rapidjson::Value* bones = member(jpart, "bones")) {
                        if (!bones->IsArray()) return nullptr;
                        for (rapidjson::SizeType b = 0; b < bones->Size(); ++b) {
                            std::string name;
                            Mat4 pose;
                            if (!readString((*bones)[b], "node", &name)) return nullptr;
                            if (!readMatrix((*bones)[b], "transform", &pose)) return nullptr;
                            // Names and poses are added together to stay parallel; a bone without
                            // a transform gets the identity.
                            part->bones.push_back(name);
                            part->inverseBindPoses.push_back(pose);
                        }
                    }
                }
            }
            if (const rapidjson::Value* children = member(v, "children")) {
                if (!children->IsArray()) return nullptr;
                for (rapidjson::SizeType i = 0; i < children->Size(); ++i) {
                    NodeData* child = parse(self, (*children)[i], depth + 1);
                    // A broken child fails the tree instead of being dropped, which would give a
                    // model with pieces missing.
                    if (!child) return nullptr;
                    node->children.push_back(child);
                }
            }
            return node.release();
        }
    };
    return Depth::parse(this, jvalue, 0);
}

bool Bundle3D::loadSkinDataJson(SkinData* skindata)
{
    const rapidjson::Value* skin = member(_jsonReader, "skin");
    // Entry 0 holds the skin bones and entry 1 the top node of the bone tree, so both must be
    // there.
    if (!skin || !skin->IsArray() || skin->Size() < 2) return false;
    const rapidjson::Value* bones = member((*skin)[0], "bones");
    if (!bones || !bones->IsArray()) return false;
    for (rapidjson::SizeType i = 0; i < bones->Size(); ++i) {
        std::string name;
        Mat4 pose;
        if (!readString((*bones)[i], "node", &name)) return false;
        if (!readMatrix((*bones)[i], "bindshape", &pose)) return false;
        // A repeated name would pair the later bind poses with the wrong bones.
        if (skindata->getSkinBoneNameIndex(name) >= 0) return false;
        skindata->addSkinBoneName(name);
        skindata->inverseBindPoses.push_back(pose);
    }
    // setBoneOrigin writes skin slots by index without growing the list, so they must exist before
    // the walk starts.
    skindata->skinBoneOriginMatrices.resize(skindata->skinBoneNames.size());
    std::set<int> linked;
    struct Walk
    {
        static bool run(SkinData* skin, std::set<int>& linked, const rapidjson::Value& jnode, int depth)
        {
            if (depth > kMaxNodeDepth) return false;
            std::string name;
            Mat4 m;
            // The key has to match the files letter for letter: readMatrix accepts a missing one,
            // so a changed spelling would not fail but quietly leave the bones at identity.
            if (!readString(jnode, "id", &name) || !readMatrix(jnode, "tansform", &m)) return false;
            const int index = boneIndex(skin, name);
            setBoneOrigin(skin, index, m);
            // The first node visited is the top one. It becomes the root before any link is made,
            // because linkBone refuses the root as a child.
            if (skin->rootBoneIndex == -1) skin->rootBoneIndex = index;
            const rapidjson::Value* children = member(jnode, "children");
            if (!children) return true;
            if (!children->IsArray()) return false;
            for (rapidjson::SizeType i = 0; i < children->Size(); ++i) {
                std::string childName;
                if (!readString((*children)[i], "id", &childName)) return false;
                // boneIndex already registers the child here; the visit below finds the same index
                // by name and stores its matrix. Linking first stops a repeated bone before its
                // subtree is walked again.
                if (!linkBone(skin, linked, index, boneIndex(skin, childName))) return false;
                if (!run(skin, linked, (*children)[i], depth + 1)) return false;
            }
            return true;
        }
    };
    return Walk::run(skindata, linked, (*skin)[1], 0);
}

bool Bundle3D::loadAnimationDataJson(const std::string& id, Animation3DData* animationdata)
{
    // The two older text layouts keep their animations under a different key.
    const char* key = (_version == "1.2" || _version == "0.2") ? "animation" : "animations";
    const rapidjson::Value* anims = member(_jsonReader, key);
    if (!anims || !anims->IsArray() || anims->Empty()) return false;

    const rapidjson::Value* chosen = nullptr;
    // An empty id asks for the first animation of the file.
    if (id.empty()) {
        chosen = &(*anims)[0];
    } else {
        for (rapidjson::SizeType i = 0; i < anims->Size(); ++i) {
            std::string aid;
            // The search goes on to the end, so the last of several animations with the same id is
            // taken.
            if (readString((*anims)[i], "id", &aid) && aid == id) chosen = &(*anims)[i];
        }
    }
    if (!chosen) return false;
    // The length is required; Animation3D takes it as its duration.
    if (!readFloat(*chosen, "length", &animationdata->totalTime)) return false;

    const rapidjson::Value* bones = member(*chosen, "bones");
    if (!bones) return true;
    if (!bones->IsArray()) return false;
    for (rapidjson::SizeType b = 0; b < bones->Size(); ++b) {
        const rapidjson::Value& jbone = (*bones)[b];
        std::string name;
        if (!readString(jbone, "boneId", &name)) return false;
        const rapidjson::Value* frames = member(jbone, "keyframes");
        if (!frames) continue;
        if (!frames->IsArray()) return false;
        // This makes an entry for the bone even if no key follows. Animation3D::init skips empty
        // lists.
        auto& tkeys = animationdata->translationKeys[name];
        auto& rkeys = animationdata->rotationKeys[name];
        auto& skeys = animationdata->scaleKeys[name];
        // The frame count is an upper limit, since a frame may leave out any of the three values.
        tkeys.reserve(frames->Size());
        rkeys.reserve(frames->Size());
        skeys.reserve(frames->Size());
        for (rapidjson::SizeType k = 0; k < frames->Size(); ++k) {
            const rapidjson::Value& jkey = (*frames)[k];
            float time = 0.0f;
            if (!readFloat(jkey, "keytime", &time)) return false;
            float v[4];
            // Each value is optional and is stored with its own copy of the time, so the three
            // lists may differ in length.
            if (const rapidjson::Value* t = member(jkey, "translation")) {
                if (!readFloats(*t, 3, v)) return false;
                tkeys.push_back({time, Vec3(v[0], v[1], v[2])});
            }
            if (const rapidjson::Value* r = member(jkey, "rotation")) {
                if (!readFloats(*r, 4, v)) return false;
                // The four numbers are taken in the order x, y, z, w.
                rkeys.push_back({time, Quaternion(v[0], v[1], v[2], v[3])});
            }
            if (const rapidjson::Value* s = member(jkey, "scale")) {
                if (!readFloats(*s, 3, v)) return false;
                skeys.push_back({time, Vec3(v[0], v[1], v[2])});
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- binary bundles

bool Bundle3D::fits(uint64_t count, uint64_t size) const
{
    // Multiplied in 64 bits, so a large 32-bit count cannot wrap round and pass. Callers ask
    // before they reserve memory, which keeps a false count from claiming more than the file could
    // hold.
    return count * size <= uint64_t(_binaryReader.remaining());
}

bool Bundle3D::loadBinary(const std::string& path)
{
    clear();
    // Kept as a member because the reader works directly on these bytes.
    _binaryBuffer.reset(new (std::nothrow) Data(FileUtils::getInstance()->getDataFromFile(path)));
    if (!_binaryBuffer || _binaryBuffer->isNull()) {
        clear();
        return false;
    }
    _binaryReader.init(reinterpret_cast<char*>(_binaryBuffer->getBytes()), _binaryBuffer->getSize());

    unsigned char sig[4];
    // The file opens with the letters C3B and a zero byte; a short read fails the same test.
    if (_binaryReader.read(sig, 1, 4) != 4 || sig[0] != 'C' || sig[1] != '3' || sig[2] != 'B' || sig[3] != 0) {
        clear();
        return false;
    }
    unsigned char ver[2];
    if (_binaryReader.read(ver, 1, 2) != 2) {
        clear();
        return false;
    }
    char text[16];
    // Bytes 0 and 6 become the text 0.6. The loaders compare versions as text, so its form
    // matters.
    std::snprintf(text, sizeof(text), "%d.%d", ver[0], ver[1]);
    _version = text;

    if (!_binaryReader.read(&_referenceCount)) {
        clear();
        return false;
    }
    // Each entry takes at least 12 bytes, which bounds the table by the file.
    if (!fits(_referenceCount, 12)) {
        clear();
        return false;
    }
    // The table is the bundle's directory: an entry gives an id, a type and the offset at which
    // seekToReference finds the section.
    _references.assign(_referenceCount, BundleReference());
    for (BundleReference& ref : _references) {
        ref.id = _binaryReader.readString();
        if (ref.id.empty() || !_binaryReader.read(&ref.type) || !_binaryReader.read(&ref.offset)) {
            clear();
            return false;
        }
    }
    return true;
}

bool Bundle3D::seekToReference(uint32_t type, const std::string& id)
{
    for (const BundleReference& ref : _references) {
        // An empty id matches any section of the type, and the first match in table order wins.
        if (ref.type != type || (!id.empty() && ref.id != id)) continue;
        // Compared in 64 bits, so an offset past the end is refused before the cast to long.
        if (int64_t(ref.offset) > _binaryReader.length()) return false;
        // The 0 counts from the start of the file.
        return _binaryReader.seek(long(ref.offset), 0);
    }
    return false;
}

bool Bundle3D::loadMeshesBinaryEarly(MeshDataList& meshdatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Mesh))) return false;
    auto* mesh = new MeshData();
    meshdatas.meshes.push_back(mesh);

    uint32_t attribCount = 0;
    // An attribute takes 8 bytes here, two 32-bit numbers.
    if (!_binaryReader.read(&attribCount) || attribCount < 1 || !fits(attribCount, 8)) return false;
    for (uint32_t i = 0; i < attribCount; ++i) {
        uint32_t usage = 0, size = 0;
        if (!_binaryReader.read(&usage) || !_binaryReader.read(&size) || size == 0 || size > 64) return false;
        MeshVertexAttrib a;
        a.size = int32_t(size);
        a.type = 0x1406;
        // These versions number normal, blend weight and blend index 3, 4 and 5; they become 6, 7
        // and 8, the numbers parseVertexAttribute gives. Smaller values are the same in both.
        a.vertexAttrib = usage == 3 ? 6 : usage == 4 ? 7 : usage == 5 ? 8 : int32_t(usage);
        a.attribSizeBytes = a.size * 4;
        mesh->attributes.push_back(a);
    }
    uint32_t floatCount = 0;
    // The division is by floats, so the size asked of the file is 4 bytes times this count; zero
    // floats are refused.
    if (!_binaryReader.read(&floatCount) || floatCount == 0 || !fits(floatCount, 4)) return false;
    mesh->vertexFloatCount = int32_t(floatCount);
    mesh->vertices.resize(floatCount);
    // read returns the number of elements it got, so a smaller result means the data broke off.
    if (_binaryReader.read(mesh->vertices.data(), 4, floatCount) != ssize_t(floatCount)) return false;

    uint32_t indexCount = 0;
    if (!_binaryReader.read(&indexCount) || !fits(indexCount, 2)) return false;
    std::vector<uint16_t> indices(indexCount);
    // An empty index list is allowed, and nothing is read for it.
    if (indexCount && _binaryReader.read(indices.data(), 2, indexCount) != ssize_t(indexCount)) return false;
    mesh->partIndices.push_back(std::move(indices));
    addBoxes(*mesh);
    return true;
}

bool Bundle3D::loadMeshesBinary(MeshDataList& meshdatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Mesh))) return false;
    uint32_t meshCount = 0;
    if (!_binaryReader.read(&meshCount)) return false;
    for (uint32_t m = 0; m < meshCount; ++m) {
        auto* mesh = new MeshData();
        meshdatas.meshes.push_back(mesh);
        uint32_t attribCount = 0;
        // At least 12 bytes an attribute: its size and the two strings that follow.
        if (!_binaryReader.read(&attribCount) || attribCount < 1 || !fits(attribCount, 12)) return false;
        mesh->attributeCount = int32_t(attribCount);
        mesh->attributes.resize(attribCount);
        for (MeshVertexAttrib& a : mesh->attributes) {
            uint32_t size = 0;
            if (!_binaryReader.read(&size) || size == 0 || size > 64) return false;
            a.size = int32_t(size);
            a.attribSizeBytes = a.size * 4;
            // Two separate statements keep the reading order fixed: the type comes first in the
            // file, then the attribute name.
            a.type = parseGLEnum(_binaryReader.readString());
            a.vertexAttrib = parseVertexAttribute(_binaryReader.readString());
        }
        uint32_t floatCount = 0;
        if (!_binaryReader.read(&floatCount) || floatCount == 0 || !fits(floatCount, 4)) return false;
        mesh->vertexFloatCount = int32_t(floatCount);
        mesh->vertices.resize(floatCount);
        if (_binaryReader.read(mesh->vertices.data(), 4, floatCount) != ssize_t(floatCount)) return false;

        uint32_t partCount = 1;
        _binaryReader.read(&partCount);
        for (uint32_t p = 0; p < partCount; ++p) {
            mesh->partIds.push_back(_binaryReader.readString());
            uint32_t indexCount = 0;
            if (!_binaryReader.read(&indexCount) || !fits(indexCount, 2)) return false;
            std::vector<uint16_t> indices(indexCount);
            // Indices take 2 bytes each, the same width as the elements they are read into.
            if (indexCount && _binaryReader.read(indices.data(), 2, indexCount) != ssize_t(indexCount)) return false;
            // Added right after the id of the same part, so the two lists keep matching.
            mesh->partIndices.push_back(std::move(indices));
            mesh->partCount = int32_t(mesh->partIndices.size());
        }
        addBoxes(*mesh);
    }
    return true;
}

bool Bundle3D::loadMaterialsBinaryV01(MaterialDataList& materialdatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Material))) return false;
    const std::string path = _binaryReader.readString();
    // This version has one path and nothing else, so an empty one fails.
    if (path.empty()) return false;
    materialdatas.materials.push_back(diffuseMaterial(_modelPath + path));
    return true;
}

bool Bundle3D::loadMaterialsBinaryV02(MaterialDataList& materialdatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Material))) return false;
    uint32_t count = 1;
    _binaryReader.read(&count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string path = _binaryReader.readString();
        // An empty path ends the list, and the materials read before it are kept.
        if (path.empty()) break;
        materialdatas.materials.push_back(diffuseMaterial(_modelPath + path));
    }
    return true;
}

bool Bundle3D::loadMaterialsBinary(MaterialDataList& materialdatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Material))) return false;
    uint32_t count = 1;
    _binaryReader.read(&count);
    for (uint32_t i = 0; i < count; ++i) {
        MaterialData data;
        data.id = _binaryReader.readString();
        float colours[14];
        // Read to move past the numbers, which are not stored; without it the texture count would
        // be taken from the wrong place.
        _binaryReader.read(colours, 4, 14);
        uint32_t textureCount = 1;
        _binaryReader.read(&textureCount);
        for (uint32_t t = 0; t < textureCount; ++t) {
            MaterialTextureData tex;
            tex.id = _binaryReader.readString();
            // A texture needs both an id and a path here. Unlike in version 0.2, a missing one
            // fails the whole list.
            if (tex.id.empty()) return false;
            const std::string path = _binaryReader.readString();
            if (path.empty()) return false;
            tex.filename = _modelPath + path;
            float uv[4];
            // Read for its position alone: the usage string starts right after these four floats.
            _binaryReader.read(uv, 4, 4);
            tex.usage = parseTextureUsage(_binaryReader.readString());
            tex.wrapS = parseGLEnum(_binaryReader.readString());
            tex.wrapT = parseGLEnum(_binaryReader.readString());
            data.textures.push_back(tex);
        }
        materialdatas.materials.push_back(std::move(data));
    }
    return true;
}

bool Bundle3D::loadNodesBinary(NodeDataList& nodedatas)
{
    if (!seekToReference(uint32_t(ReferenceType::Node))) return false;
    uint32_t nodeCount = 0;
    if (!_binaryReader.read(&nodeCount)) return false;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        // Fresh for each top-level node, so one skeleton does not mark the trees after it.
        bool skeleton = false;
        NodeData* node = parseNodesRecursivelyBinary(skeleton, 0);
        if (!node) return false;
        (skeleton ? nodedatas.skeleton : nodedatas.nodes).push_back(node);
    }
    return true;
}

NodeData* Bundle3D::parseNodesRecursivelyBinary(bool& skeleton, int depth)
{
    // Stops before anything is read, so deep nesting in the file cannot exhaust the call stack.
    if (depth > kMaxNodeDepth) return nullptr;
    const std::string id = _binaryReader.readString();
    uint8_t flag = 0;
    if (!_binaryReader.read(&flag)) return nullptr;
    // The flag is shared by the whole recursion and is not cleared, so a marked node at any depth
    // makes its tree a skeleton. The text reader looks at the top node alone.
    if (flag) skeleton = true;
    // Frees the half-built node when one of the later reads fails.
    std::unique_ptr<NodeData> node(new NodeData());
    node->id = id;
    if (!_binaryReader.readMatrix(node->transform.m)) return nullptr;
    uint32_t partCount = 0;
    if (!_binaryReader.read(&partCount)) return nullptr;
    for (uint32_t p = 0; p < partCount; ++p) {
        auto* part = new ModelData();
        // Given to the node at once, so the early returns below do not lose the part.
        node->modelParts.push_back(part);
        part->meshPartId = _binaryReader.readString();
        part->materialId = _binaryReader.readString();
        if (part->meshPartId.empty() || part->materialId.empty()) return nullptr;
        uint32_t boneCount = 0;
        // A bone takes at least 68 bytes, of which its matrix of 16 floats takes 64.
        if (!_binaryReader.read(&boneCount) || !fits(boneCount, 68)) return nullptr;
        for (uint32_t b = 0; b < boneCount; ++b) {
            part->bones.push_back(_binaryReader.readString());
            Mat4 pose;
            if (!_binaryReader.readMatrix(pose.m)) return nullptr;
            part->inverseBindPoses.push_back(pose);
        }
        uint32_t mapCount = 0;
        if (!_binaryReader.read(&mapCount)) return nullptr;
        for (uint32_t t = 0; t < mapCount; ++t) {
            uint32_t indexCount = 0;
            if (!_binaryReader.read(&indexCount) || !fits(indexCount, 4)) return nullptr;
            // Steps over the list from the current position, since these numbers are not kept: 3
            // entries move it on by 12 bytes.
            if (!_binaryReader.seek(long(indexCount) * 4, 1)) return nullptr;
        }
    }
    uint32_t childCount = 0;
    if (!_binaryReader.read(&childCount)) return nullptr;
    for (uint32_t c = 0; c < childCount; ++c) {
        NodeData* child = parseNodesRecursivelyBinary(skeleton, depth + 1);
        // The children follow one another without separate offsets, so after a failed child there
        // is no place to go on reading from.
        if (!child) return nullptr;
        node->children.push_back(child);
    }
    return node.release();
}

bool Bundle3D::loadSkinDataBinary(SkinData* skindata)
{
    if (!seekToReference(uint32_t(ReferenceType::MeshSkin))) return false;
    // The string and the matrix after it are not stored; they are read so that the bone count is
    // found at its place.
    _binaryReader.readString();
    float bindShape[16];
    if (!_binaryReader.readMatrix(bindShape)) return false;
    uint32_t boneCount = 0;
    if (!_binaryReader.read(&boneCount) || !fits(boneCount, 68)) return false;
    for (uint32_t i = 0; i < boneCount; ++i) {
        const std::string name = _binaryReader.readString();
        Mat4 pose;
        if (!_binaryReader.readMatrix(pose.m)) return false;
        // Two skin bones of one name would share one node, leaving the other unplaced.
        if (skindata->getSkinBoneNameIndex(name) >= 0) return false;
        // Name and pose are added together, so that loadNodesFromSkin can hand both lists to the
        // part as pairs.
        skindata->skinBoneNames.push_back(name);
        skindata->inverseBindPoses.push_back(pose);
    }
    // One origin slot per skin bone, needed before setBoneOrigin is called for the root and the
    // links.
    skindata->skinBoneOriginMatrices.resize(boneCount);

    const std::string rootName = _binaryReader.readString();
    Mat4 rootTransform;
    if (!_binaryReader.readMatrix(rootTransform.m)) return false;
    // The root need not be a skin bone; it is then added as a node bone.
    const int root = boneIndex(skindata, rootName);
    setBoneOrigin(skindata, root, rootTransform);
    // Set before the links are read, because linkBone uses it to refuse a link that makes the root
    // a child.
    skindata->rootBoneIndex = root;

    uint32_t linkCount = 0;
    if (!_binaryReader.read(&linkCount)) return false;
    std::set<int> linked;
    for (uint32_t i = 0; i < linkCount; ++i) {
        // A link holds the bone, its parent and the bone's own matrix, in this order.
        const std::string name = _binaryReader.readString();
        const std::string parent = _binaryReader.readString();
        Mat4 transform;
        if (!_binaryReader.readMatrix(transform.m)) return false;
        // Each matrix goes to its own bone's slot, whatever order the links come in.
        const int index = boneIndex(skindata, name);
        setBoneOrigin(skindata, index, transform);
        // A parent not met before is added here and keeps the default matrix until its own link
        // brings one.
        const int parentIndex = boneIndex(skindata, parent);
        if (!linkBone(skindata, linked, parentIndex, index)) return false;
    }
    return true;
}

bool Bundle3D::loadAnimationDataBinary(const std::string& id, Animation3DData* animationdata)
{
    // In the early versions the animations share one section, so the id is matched while reading
    // it. Versions 0.3 and 0.4 put a count in front. From 0.4 on, a key has a flag byte that tells
    // which values it carries.
    const bool early = _version == "0.1" || _version == "0.2" || _version == "0.3" || _version == "0.4";
    const bool counted = _version == "0.3" || _version == "0.4";
    const bool flagged = !(_version == "0.1" || _version == "0.2" || _version == "0.3");
    // Later versions list each animation separately under its id with the word animation added:
    // walk is looked up as walkanimation. An empty id takes the first one.
    if (early || id.empty()) {
        if (!seekToReference(uint32_t(ReferenceType::Animations))) return false;
    } else if (!seekToReference(uint32_t(ReferenceType::Animations), id + "animation")) {
        return false;
    }

    uint32_t animCount = 1;
    if (counted) {
        if (!_binaryReader.read(&animCount)) return false;
        if (animCount == 0) {
            animationdata->reset();
            return false;
        }
    }
    for (uint32_t a = 0; a < animCount; ++a) {
        // Throws away the keys of the animation before it, which did not match.
        animationdata->reset();
        const std::string animId = _binaryReader.readString();
        uint32_t boneCount = 0;
        // The length comes before the bone count and ends up as the duration in Animation3D.
        if (!_binaryReader.read(&animationdata->totalTime) || !_binaryReader.read(&boneCount)) return false;
        for (uint32_t b = 0; b < boneCount; ++b) {
            const std::string name = _binaryReader.readString();
            uint32_t keyCount = 0;
            // A key takes at least the 4 bytes of its time, which limits the three reserves below.
            if (!_binaryReader.read(&keyCount) || !fits(keyCount, 4)) return false;
            auto& tkeys = animationdata->translationKeys[name];
            auto& rkeys = animationdata->rotationKeys[name];
            auto& skeys = animationdata->scaleKeys[name];
            tkeys.reserve(keyCount);
            rkeys.reserve(keyCount);
            skeys.reserve(keyCount);
            for (uint32_t k = 0; k < keyCount; ++k) {
                float time = 0.0f;
                if (!_binaryReader.read(&time)) return false;
                // All three bits set: versions without the flag byte store every value for every
                // key.
                uint8_t flags = 0x7;
                if (flagged && !_binaryReader.read(&flags)) return false;
                float v[4];
                // The file order is rotation, scale, translation, and the reads must follow it.
                // Flags of 5 (1 + 4) mean a rotation and a translation without a scale.
                if (flags & 1) {
                    if (_binaryReader.read(v, 4, 4) != 4) return false;
                    rkeys.push_back({time, Quaternion(v[0], v[1], v[2], v[3])});
                }
                if (flags & 2) {
                    if (_binaryReader.read(v, 4, 3) != 3) return false;
                    skeys.push_back({time, Vec3(v[0], v[1], v[2])});
                }
                if (flags & 4) {
                    if (_binaryReader.read(v, 4, 3) != 3) return false;
                    tkeys.push_back({time, Vec3(v[0], v[1], v[2])});
                }
            }
        }
        // Tested after the animation has been read to its end, because that is how the start of
        // the next one is reached.
        if (id.empty() || id == animId) return true;
    }
    // No id matched, so the keys of the last animation read must not be left for the caller.
    animationdata->reset();
    return false;
}

// ---------------------------------------------------------------- OBJ models

bool Bundle3D::loadObj(MeshDataList& meshdatas, MaterialDataList& materialdatas, NodeDataList& nodedatas,
                       const std::string& fullPath, const char* mtlBasePath)
{
    // The three lists are built together below and refer to one another by id, so they are emptied
    // together.
    meshdatas.reset();
    materialdatas.reset();
    nodedatas.reset();

    ObjReader::Shapes shapes;
    const std::string error = ObjReader::loadObj(shapes, fullPath.c_str(), mtlBasePath);
    // The reader reports success by an empty string.
    if (!error.empty()) {
        return refuse("Bundle3D: %s", error.c_str());
    }

    auto* mesh = new MeshData();
    // Three floats per vertex: 12 position floats make 4 vertices, which then need exactly 12
    // normal floats and 8 texture coordinates to be used.
    const size_t vertexCount = shapes.positions.size() / 3;
    // Normals or texture coordinates that only some references carry do not line
    // up with the positions; such a model is drawn without them.
    const bool normals = !shapes.normals.empty() && shapes.normals.size() == vertexCount * 3;
    const bool texcoords = !shapes.texcoords.empty() && shapes.texcoords.size() == vertexCount * 2;
    MeshVertexAttrib attrib;
    attrib.type = 0x1406;
    if (!shapes.positions.empty()) {
        attrib.size = 3;
        attrib.vertexAttrib = VERTEX_ATTRIB_POSITION;
        attrib.attribSizeBytes = 12;
        mesh->attributes.push_back(attrib);
    }
    if (normals) {
        attrib.size = 3;
        attrib.vertexAttrib = VERTEX_ATTRIB_NORMAL;
        attrib.attribSizeBytes = 12;
        mesh->attributes.push_back(attrib);
    }
    if (texcoords) {
        attrib.size = 2;
        attrib.vertexAttrib = VERTEX_ATTRIB_TEX_COORD;
        attrib.attribSizeBytes = 8;
        mesh->attributes.push_back(attrib);
    }
    // Interleaves the arrays in the order in which the attributes were added above. With normals
    // and texture coordinates a vertex has 3 + 3 + 2 = 8 floats, a stride of 32 bytes.
    for (size_t i = 0; i < vertexCount; ++i) {
        mesh->vertices.insert(mesh->vertices.end(), &shapes.positions[3 * i], &shapes.positions[3 * i] + 3);
        if (normals) mesh->vertices.insert(mesh->vertices.end(), &shapes.normals[3 * i], &shapes.normals[3 * i] + 3);
        if (texcoords)
            mesh->vertices.insert(mesh->vertices.end(), &shapes.texcoords[2 * i], &shapes.texcoords[2 * i] + 2);
    }
    meshdatas.meshes.push_back(mesh);

    const std::string dir = directoryOf(fullPath);
    // Taken after the attributes are in place, as the stride depends on them.
    const int stride = mesh->getStride();
    for (size_t k = 0; k < shapes.shapes.size(); ++k) {
        const ObjReader::Shape& shape = shapes.shapes[k];
        // The shape's number as text links the pieces: shape 0 gives mesh part, material and node
        // part the id 0.
        const std::string n = std::to_string(k);
        MaterialData material;
        material.id = n;
        MaterialTextureData tex;
        // Texture names are taken relative to the folder of the OBJ file, not to mtlBasePath.
        tex.filename = dir + shape.material.diffuseTexture;
        tex.usage = TextureUsage::Diffuse;
        tex.wrapS = tex.wrapT = 0x812F;
        material.textures.push_back(tex);
        materialdatas.materials.push_back(std::move(material));

        // All shapes are parts of the one mesh and index the same vertices.
        mesh->partIndices.push_back(shape.indices);
        mesh->partBoxes.push_back(calculateAABB(mesh->vertices, stride, shape.indices));
        mesh->partIds.push_back(n);

        auto* node = new NodeData();
        // The shape's own name is used for the node alone, so two shapes of one name still find
        // their own part and material.
        node->id = shape.name;
        auto* part = new ModelData();
        part->meshPartId = n;
        part->materialId = n;
        node->modelParts.push_back(part);
        nodedatas.nodes.push_back(node);
    }
    return true;
}

} // namespace talp
