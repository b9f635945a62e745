// Reads Wavefront OBJ text and its MTL libraries into shapes over one shared,
// de-duplicated pool of vertices with 16-bit triangle indices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talp {
namespace ObjReader {

struct Material
{
    std::string name;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float transmittance[3] = {0, 0, 0};
    float emission[3] = {0, 0, 0};
    float shininess = 1.0f;
    float ior = 1.0f;
    float dissolve = 1.0f;
    int illum = 0;
    std::string ambientTexture;
    std::string diffuseTexture;
    std::string specularTexture;
    std::string shininessTexture;
    std::map<std::string, std::string> extraParameters;
};

struct Shape
{
    std::string name;
    Material material;
    std::vector<uint16_t> indices;
};

struct Shapes
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords;
    std::vector<Shape> shapes;

    void reset()
    {
        positions.clear();
        normals.clear();
        texcoords.clear();
        shapes.clear();
    }
};

void resetMaterial(Material& material);

// "" on success, else the error. The file is read through the file utilities;
// material libraries are looked up in mtlBasePath, or beside the file when null.
std::string loadObj(Shapes& shapes, const char* filename, const char* mtlBasePath = nullptr);

// Names that climb out of the base folder or are absolute are refused.
std::string loadMtl(std::map<std::string, Material>& materials, const char* filename, const char* mtlBasePath);

} // namespace ObjReader
} // namespace talp
