// 3D models in the form the first byte chooses: bundle text (.c3t), bundle binary (.c3b)
// or OBJ; every section the loader offers is read.
#include "FuzzSupport.h"
#include "talp/3d/Bundle3D.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const char* const kSuffixes[] = {".c3t", ".c3b", ".obj"};
    const int form = data[0] % 3;
    const std::string path = fuzz::writeInput(data + 1, size - 1, kSuffixes[form]);
    if (path.empty()) return 0;
    if (form == 2) {
        talp::MeshDataList meshes;
        talp::MaterialDataList materials;
        talp::NodeDataList nodes;
        talp::Bundle3D::loadObj(meshes, materials, nodes, path);
    } else {
        talp::Bundle3D* bundle = talp::Bundle3D::getInstance();
        if (bundle->load(path)) {
            talp::MeshDataList meshes;
            talp::MaterialDataList materials;
            talp::NodeDataList nodes;
            talp::SkinData skin;
            talp::Animation3DData animation;
            bundle->loadMeshes(meshes);
            bundle->loadMaterials(materials);
            bundle->loadNodes(nodes);
            bundle->loadSkinData("", &skin);
            bundle->loadAnimationData("", &animation);
        }
        // The same path may hold other bytes next time.
        bundle->clear();
    }
    std::remove(path.c_str());
    return 0;
}
