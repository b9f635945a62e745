/*
 * Reads OBJ models and their MTL material libraries into indexed triangle shapes. loadObj()
 * collects positions, normals, texture coordinates and faces line by line, and a new object or
 * group name or the end of the text turns the waiting faces into a Shape. Vertices are shared
 * between all shapes through one cache, so the indices refer to the common arrays in the output.
 * Both loaders return an error text, empty when there is nothing to report, and loadObj() resets
 * its output before returning an error.
 */
#include "talp/3d/ObjReader.h"

#include "talp/platform/FileUtils.h"

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <tuple>

namespace talp {
namespace ObjReader {

namespace {

// 16-bit indices address this many vertices.
constexpr size_t kMaxVertices = 65536;

// One face corner as 0-based indices; -1 marks a texture coordinate or normal that the face did
// not give.
struct VertexIndex
{
    int v = 0;
    int vt = -1;
    int vn = -1;

    // The order itself has no meaning, but it must cover all three fields: corners that share a
    // position and differ in normal have to stay separate cache keys.
    bool operator<(const VertexIndex& o) const { return std::tie(v, vn, vt) < std::tie(o.v, o.vn, o.vt); }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}
bool isTokenEnd(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skipSpace(const char*& p)
{
    while (isSpace(*p))
        ++p;
}

// The line begins with the keyword followed by a space or a tab.
bool keyword(const char*& p, const char* word)
{
    // p moves only on a match, so callers can try one keyword after another on the same pointer.
    // The required space keeps "v" from matching a "vn" line, and a bare keyword at the end of a
    // line does not match.
    size_t n = 0;
    while (word[n]) {
        if (p[n] != word[n]) return false;
        ++n;
    }
    if (!isSpace(p[n])) return false;
    p += n + 1;
    return true;
}

// The whole token in the C locale, exponent included; no number gives 0.
float parseFloat(const char*& p)
{
    skipSpace(p);
    const char* end = p;
    while (!isTokenEnd(*end))
        ++end;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    const char* start = (*p == '+') ? p + 1 : p;
    float value = 0.0f;
    const auto r = std::from_chars(start, end, value);
    if (r.ec != std::errc()) value = 0.0f;
    // Skips the whole token even when only its start was a number: "1.5abc" gives 1.5 and reading
    // goes on after the c.
    p = end;
    skipSpace(p);
    return value;
}

void parseFloats(const char*& p, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = parseFloat(p);
}

std::string parseToken(const char*& p)
{
    skipSpace(p);
    const char* end = p;
    while (!isTokenEnd(*end))
        ++end;
    std::string token(p, end);
    p = end;
    return token;
}

std::string trimmedRest(const char* p)
{
    std::string s(p);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// Index as written (1-based, or negative from the end) to 0-based; false when outside what was read.
bool fixIndex(int idx, size_t count, int* out)
{
    // With 8 elements read, 1 becomes 0, -1 becomes 7 and 9 is refused. A 0 is taken as the first
    // element, and with nothing read every index is refused.
    int r;
    if (idx > 0) {
        r = idx - 1;
    } else if (idx == 0) {
        r = 0;
    } else {
        r = int(count) + idx;
    }
    if (r < 0 || size_t(r) >= count) return false;
    *out = r;
    return true;
}

// Lines of any length; the trailing line feed and one carriage return removed.
template <typename F> void forEachLine(const std::string& text, F&& handle)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The handler gets a pointer into this local copy, past any leading blanks, and must not
        // keep it after returning. Blank lines and comments do not reach it, and a false result
        // ends the reading.
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        const char* p = line.c_str();
        skipSpace(p);
        if (*p == '\0' || *p == '#') continue;
        if (!handle(p)) return;
    }
}

// Refuses an empty name, a leading slash and any path segment that is exactly "..": "tex/../a.mtl"
// is refused, while "a..b.mtl" passes because whole segments are compared.
bool safeRelativeName(const std::string& name)
{
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Keeps the trailing slash so that a file name can be appended directly; a path without a slash
// gives an empty string.
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void insertMaterial(std::map<std::string, Material>& materials, const Material& m)
{
    // emplace leaves an existing entry alone, so the first of two materials with the same name
    // wins.
    materials.emplace(m.name, m);
}

} // namespace

void resetMaterial(Material& m)
{
    m.name.clear();
    m.ambientTexture.clear();
    m.diffuseTexture.clear();
    m.specularTexture.clear();
    m.shininessTexture.clear();
    for (int i = 0; i < 3; ++i) {
        m.ambient[i] = m.diffuse[i] = m.specular[i] = m.transmittance[i] = m.emission[i] = 0.0f;
    }
    m.shininess = 1.0f;
    m.dissolve = 1.0f;
    m.illum = 0;
    m.extraParameters.clear();
}

std::string loadMtl(std::map<std::string, Material>& materials, const char* filename, const char* mtlBasePath)
{
    // Cleared before the checks, so a library that fails to load leaves no materials from an
    // earlier one.
    materials.clear();
    const std::string name = filename ? filename : "";
    const std::string path = std::string(mtlBasePath ? mtlBasePath : "") + name;
    if (!safeRelativeName(name)) return "Cannot open file [" + path + "]\n";
    const std::string text = FileUtils::getInstance()->getStringFromFile(path);
    if (text.empty()) return "Cannot open file [" + path + "]\n";

    Material current;
    resetMaterial(current);
    forEachLine(text, [&](const char* p) {
        const char* q = p;
        if (keyword(q, "newmtl")) {
            // A material is complete only when the next one begins, so this stores the previous
            // one. At the first newmtl that is the nameless starting entry.
            insertMaterial(materials, current);
            resetMaterial(current);
            current.name = parseToken(q);
        } else if (keyword(q, "Ns")) {
            current.shininess = parseFloat(q);
        } else if (keyword(q, "Ni")) {
            current.ior = parseFloat(q);
        } else if (keyword(q, "Ka")) {
            parseFloats(q, current.ambient, 3);
        } else if (keyword(q, "Kd")) {
            parseFloats(q, current.diffuse, 3);
        } else if (keyword(q, "Ke")) {
            parseFloats(q, current.emission, 3);
        } else if (keyword(q, "Ks")) {
            parseFloats(q, current.specular, 3);
        } else if (keyword(q, "Kt")) {
            parseFloats(q, current.transmittance, 3);
        } else if (keyword(q, "illum")) {
            skipSpace(q);
            current.illum = std::atoi(q);
        } else if (keyword(q, "Tr") || keyword(q, "d")) {
            current.dissolve = parseFloat(q);
        } else if (keyword(q, "map_Ka")) {
            // The rest of the line is taken rather than one token, so texture names may contain
            // spaces.
            current.ambientTexture = trimmedRest(q);
        } else if (keyword(q, "map_Kd")) {
            current.diffuseTexture = trimmedRest(q);
        } else if (keyword(q, "map_Ks")) {
            current.specularTexture = trimmedRest(q);
        } else if (keyword(q, "map_Ns")) {
            current.shininessTexture = trimmedRest(q);
        } else {
            // Unknown lines are kept as key and value, split at the first space, or at the first
            // tab if there is no space: "foo 1 2" is stored as "foo" with "1 2". A repeated key
            // keeps its first value.
            const std::string line(p);
            size_t at = line.find(' ');
            if (at == std::string::npos) at = line.find('\t');
            if (at != std::string::npos) current.extraParameters.emplace(line.substr(0, at), line.substr(at + 1));
        }
        return true;
    });
    // No newmtl follows the last material, so it is stored here.
    insertMaterial(materials, current);
    return std::string();
}

std::string loadObj(Shapes& out, const char* filename, const char* mtlBasePath)
{
    out.reset();
    const std::string file = filename ? filename : "";
    FileUtils* fu = FileUtils::getInstance();
    const std::string text = fu->getStringFromFile(file);
    // This returns no error text; the caller can tell it only by the empty shapes.
    if (text.empty()) return std::string();
    // Material libraries sit beside the model unless the caller says otherwise.
    const std::string base = mtlBasePath ? std::string(mtlBasePath) : directoryOf(fu->fullPathForFilename(file));

    // Flat arrays in file order: three floats per entry in v and vn, two in vt. Face references
    // index these, while the output arrays follow the order in which corners are first used.
    std::vector<float> v, vn, vt;
    std::vector<std::vector<VertexIndex>> faceGroup;
    std::map<VertexIndex, uint16_t> cache;
    std::map<std::string, Material> materials;
    Material material;
    resetMaterial(material);
    std::string name;
    std::string error;

    auto addVertex = [&](const VertexIndex& ref, uint16_t* index) {
        auto it = cache.find(ref);
        if (it != cache.end()) {
            *index = it->second;
            return true;
        }
        // The check comes before the insertion, so the last accepted vertex gets index 65535, the
        // largest that uint16_t holds. Corners already in the cache still succeed when the arrays
        // are full.
        if (out.positions.size() / 3 >= kMaxVertices) return false;
        out.positions.insert(out.positions.end(), v.begin() + 3 * ref.v, v.begin() + 3 * ref.v + 3);
        if (ref.vn >= 0) out.normals.insert(out.normals.end(), vn.begin() + 3 * ref.vn, vn.begin() + 3 * ref.vn + 3);
        if (ref.vt >= 0)
            out.texcoords.insert(out.texcoords.end(), vt.begin() + 2 * ref.vt, vt.begin() + 2 * ref.vt + 2);
        *index = uint16_t(out.positions.size() / 3 - 1);
        cache.emplace(ref, *index);
        return true;
    };

    auto flush = [&]() {
        if (faceGroup.empty()) return true;
        Shape shape;
        shape.name = name;
        shape.material = material;
        for (const auto& face : faceGroup) {
            // Splits a polygon into a fan around its first corner: corners 0 1 2 3 give 0 1 2 and
            // 0 2 3. Faces with fewer than three corners add no triangles.
            for (size_t k = 2; k < face.size(); ++k) {
                uint16_t a, b, c;
                if (!addVertex(face[0], &a) || !addVertex(face[k - 1], &b) || !addVertex(face[k], &c)) {
                    error = "More than 65536 vertices in [" + file + "]\n";
                    return false;
                }
                shape.indices.push_back(a);
                shape.indices.push_back(b);
                shape.indices.push_back(c);
            }
        }
        out.shapes.push_back(std::move(shape));
        faceGroup.clear();
        return true;
    };

    forEachLine(text, [&](const char* p) {
        const char* q = p;
        if (keyword(q, "f")) {
            skipSpace(q);
            std::vector<VertexIndex> face;
            // isTokenEnd() is also true for blanks, so they are let back in; the loop ends at the
            // end of the line.
            while (!isTokenEnd(*q) || *q == ' ' || *q == '\t') {
                if (*q == ' ' || *q == '\t') {
                    ++q;
                    continue;
                }
                // Accepts v, v/vt, v//vn and v/vt/vn. For "7//3", iv is 7, the second slash
                // follows at once, and ivn becomes 3 while hasT stays false, so ref.vt keeps its
                // -1.
                int iv = std::atoi(q), ivt = 0, ivn = 0;
                bool hasT = false, hasN = false;
                while (*q != '/' && !isTokenEnd(*q))
                    ++q;
                if (*q == '/') {
                    ++q;
                    if (*q == '/') {
                        ++q;
                        ivn = std::atoi(q);
                        hasN = true;
                    } else {
                        ivt = std::atoi(q);
                        hasT = true;
                        while (*q != '/' && !isTokenEnd(*q))
                            ++q;
                        if (*q == '/') {
                            ++q;
                            ivn = std::atoi(q);
                            hasN = true;
                        }
                    }
                    while (!isTokenEnd(*q))
                        ++q;
                }
                VertexIndex ref;
                // Checked against what has been read so far, so a negative index counts back from
                // this line, and a face naming a vertex that only comes later is an error.
                if (!fixIndex(iv, v.size() / 3, &ref.v) || (hasT && !fixIndex(ivt, vt.size() / 2, &ref.vt)) ||
                    (hasN && !fixIndex(ivn, vn.size() / 3, &ref.vn))) {
                    error = "Face index out of range in [" + file + "]\n";
                    return false;
                }
                face.push_back(ref);
                while (isSpace(*q) || *q == '\r')
                    ++q;
            }
            faceGroup.push_back(std::move(face));
        } else if (keyword(q, "v")) {
            float f[3];
            parseFloats(q, f, 3);
            v.insert(v.end(), f, f + 3);
        } else if (keyword(q, "vn")) {
            float f[3];
            parseFloats(q, f, 3);
            vn.insert(vn.end(), f, f + 3);
        } else if (keyword(q, "vt")) {
            float f[2];
            parseFloats(q, f, 2);
            vt.insert(vt.end(), f, f + 2);
        } else if (keyword(q, "usemtl")) {
            const std::string mtl = parseToken(q);
            auto it = materials.find(mtl);
            if (it != materials.end()) {
                // A copy, so a later mtllib line, which clears the map, does not affect the
                // material in use.
                material = it->second;
            } else {
                resetMaterial(material);
            }
        } else if (keyword(q, "mtllib")) {
            // A library that cannot be read costs the materials, not the faces.
            loadMtl(materials, parseToken(q).c_str(), base.c_str());
        } else if (keyword(q, "o")) {
            // The waiting faces belong to the old name, so they must be flushed before it changes.
            if (!flush()) return false;
            name = parseToken(q);
        } else if (keyword(q, "g")) {
            if (!flush()) return false;
            name = parseToken(q);
        }
        return true;
    });
    // A handler that returns false merely stops the reading, so the error text is what tells a
    // failure from the normal end.
    if (!error.empty()) {
        out.reset();
        return error;
    }
    // No o or g line follows the last group, so its faces are still waiting. A failure here also
    // discards the shapes already built.
    if (!flush()) {
        out.reset();
        return error;
    }
    return std::string();
}

} // namespace ObjReader
} // namespace talp
