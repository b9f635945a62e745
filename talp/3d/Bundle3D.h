// Reads 3D model bundles (".c3t" JSON text, ".c3b" binary) into the model
// records, and converts OBJ models into the same records. One shared loader
// remembers the bundle it read last, so sprites and animations share a parse.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/3d/Bundle3DData.h"
#include "talp/3d/BundleReader.h"
#include "talp/foundation/Data.h"

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

namespace talp {

class Bundle3D
{
public:
    static Bundle3D* getInstance();

    virtual void clear();
    // Makes the bundle at the full path the current one; the current path again costs nothing.
    virtual bool load(const std::string& path);
    virtual bool loadSkinData(const std::string& id, SkinData* skindata);
    virtual bool loadAnimationData(const std::string& id, Animation3DData* animationdata);
    virtual bool loadMeshes(MeshDataList& meshdatas);
    // Appends to the list.
    virtual bool loadNodes(NodeDataList& nodedatas);
    virtual bool loadMaterials(MaterialDataList& materialdatas);
    virtual ~Bundle3D();

    // The lists are reset first; mtlBasePath null resolves material libraries
    // beside the OBJ file.
    static bool loadObj(MeshDataList& meshdatas, MaterialDataList& materialdatas, NodeDataList& nodedatas,
                        const std::string& fullPath, const char* mtlBasePath = nullptr);
    // The box around the first three floats of every indexed vertex; indices
    // outside the array are left out.
    static AABB calculateAABB(const std::vector<float>& vertex, int stride, const std::vector<unsigned short>& index);

    static unsigned int parseGLEnum(const std::string& str);
    static int parseVertexAttribute(const std::string& str);
    static TextureUsage parseTextureUsage(const std::string& str);

    const std::string& getVersion() const { return _version; }
    bool isBinary() const { return _isBinary; }

protected:
    Bundle3D() = default;

    bool loadJson(const std::string& path);
    bool loadBinary(const std::string& path);

    bool loadMeshesJson(MeshDataList& meshdatas);
    bool loadMeshesJson_0_1(MeshDataList& meshdatas);
    bool loadMaterialsJson(MaterialDataList& materialdatas);
    bool loadMaterialDataJson_0_1(MaterialDataList& materialdatas);
    bool loadMaterialDataJson_0_2(MaterialDataList& materialdatas);
    bool loadNodesJson(NodeDataList& nodedatas);
    NodeData* parseNodesRecursivelyJson(const rapidjson::Value& jvalue);
    bool loadSkinDataJson(SkinData* skindata);
    bool loadAnimationDataJson(const std::string& id, Animation3DData* animationdata);

    bool loadMeshesBinaryEarly(MeshDataList& meshdatas);
    bool loadMeshesBinary(MeshDataList& meshdatas);
    bool loadMaterialsBinaryV01(MaterialDataList& materialdatas);
    bool loadMaterialsBinaryV02(MaterialDataList& materialdatas);
    bool loadMaterialsBinary(MaterialDataList& materialdatas);
    bool loadNodesBinary(NodeDataList& nodedatas);
    NodeData* parseNodesRecursivelyBinary(bool& skeleton, int depth);
    bool loadSkinDataBinary(SkinData* skindata);
    bool loadAnimationDataBinary(const std::string& id, Animation3DData* animationdata);

    // Old versions keep their node tree in the skin.
    bool loadNodesFromSkin(NodeDataList& nodedatas);

    bool seekToReference(uint32_t type, const std::string& id = "");
    // True when count elements of size bytes can still come from the file.
    bool fits(uint64_t count, uint64_t size) const;

    std::string _modelPath;
    std::string _path;
    std::string _version;
    std::unique_ptr<char[]> _jsonBuffer;
    rapidjson::Document _jsonReader;
    std::unique_ptr<Data> _binaryBuffer;
    BundleReader _binaryReader;
    uint32_t _referenceCount = 0;
    std::vector<BundleReference> _references;
    bool _isBinary = false;
};

} // namespace talp
