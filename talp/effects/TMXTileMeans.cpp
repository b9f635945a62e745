#include "talp/effects/TMXTileMeans.h"

#include <algorithm>
#include <cmath>

#include <GLES2/gl2.h>

#include "talp/render/Texture2D.h"

namespace talp {
namespace tmx {

const std::vector<uint32_t>* TileParts::of(int k) const
{
    for (int s = 0; s < 4; ++s)
        if ((2 << s) == k) return k <= finest && !parts[s].empty() ? &parts[s] : nullptr;
    return nullptr;
}

namespace {

struct Sum
{
    // Colours weighted by their alpha, as the layer's blending weighs them.
    uint64_t r = 0, g = 0, b = 0, a = 0, pixels = 0;
    Sum& operator+=(const Sum& o)
    {
        r += o.r;
        g += o.g;
        b += o.b;
        a += o.a;
        pixels += o.pixels;
        return *this;
    }
};

// Where each tile's g x g parts begin along each side, in an image W pixels wide: g + 1 edges
// across (clamped to the image), then g + 1 down, the image's pixels between.
std::vector<int> partEdges(const std::vector<TilePicture>& tiles, int W, int g)
{
    std::vector<int> edges(tiles.size() * 2 * (static_cast<size_t>(g) + 1));
    for (size_t t = 0; t < tiles.size(); ++t) {
        const Rect& r = tiles[t].rect;
        int* xs = &edges[t * 2 * (g + 1)];
        int* ys = xs + g + 1;
        const int x0 = std::max(0, static_cast<int>(std::floor(r.origin.x)));
        const int x1 = std::min(W, static_cast<int>(std::ceil(r.origin.x + r.size.width)));
        xs[0] = x0;
        xs[g] = x1;
        ys[0] = static_cast<int>(std::floor(r.origin.y));
        ys[g] = static_cast<int>(std::ceil(r.origin.y + r.size.height));
        for (int i = 1; i < g; ++i) {
            xs[i] = std::clamp(static_cast<int>(std::floor(r.origin.x + r.size.width * i / g)), x0, x1);
            ys[i] = static_cast<int>(std::floor(r.origin.y + r.size.height * i / g));
        }
    }
    return edges;
}

// Adds the band of rows [y0, y0 + rows) of an image W pixels wide (RGBA, row by row) to the
// sums of the parts of each tile they cross.
void addBand(const unsigned char* pixels, int W, int y0, int rows, size_t tiles, int g, const std::vector<int>& edges,
             std::vector<Sum>& sums)
{
    const size_t perTile = static_cast<size_t>(g) * g;
    for (size_t t = 0; t < tiles; ++t) {
        const int* xs = &edges[t * 2 * (g + 1)];
        const int* ys = xs + g + 1;
        const int ya = std::max(y0, ys[0]);
        const int yb = std::min(y0 + rows, ys[g]);
        int j = 0;
        for (int y = ya; y < yb; ++y) {
            while (j + 1 < g && y >= ys[j + 1])
                ++j;
            const unsigned char* p = &pixels[(static_cast<size_t>(y - y0) * W + xs[0]) * 4];
            Sum* row = &sums[t * perTile + static_cast<size_t>(j) * g];
            for (int i = 0; i < g; ++i) {
                Sum& s = row[i];
                for (int x = xs[i]; x < xs[i + 1]; ++x, p += 4) {
                    s.r += p[0] * p[3];
                    s.g += p[1] * p[3];
                    s.b += p[2] * p[3];
                    s.a += p[3];
                }
                s.pixels += static_cast<uint64_t>(std::max(0, xs[i + 1] - xs[i]));
            }
        }
    }
}

uint32_t meanOf(const Sum& s, float areaOverCell)
{
    if (s.pixels == 0 || s.a == 0) return 0;
    const double alpha = static_cast<double>(s.a) / (255.0 * s.pixels);
    // A tile larger than its cell covers more of it, up to all of it.
    double gain = std::max(0.0, static_cast<double>(areaOverCell));
    if (alpha * gain > 1) gain = 1 / alpha;
    auto channel = [&](double value) { return static_cast<uint32_t>(std::min(255.0, std::round(value * gain))); };
    const double scale = 1.0 / (255.0 * s.pixels);
    return channel(s.r * scale) | channel(s.g * scale) << 8 | channel(s.b * scale) << 16 | channel(alpha * 255.0) << 24;
}

// The whole tile's mean and, with `parts`, those of its k x k parts for each k up to g, from its
// g x g sums.
void storeMeans(const TilePicture& tile, const Sum* own, int g, std::vector<uint32_t>& means, TileParts* parts)
{
    const uint32_t id = tile.id;
    if (means.size() <= id) means.resize(static_cast<size_t>(id) + 1, 0);
    Sum whole;
    for (size_t q = 0; q < static_cast<size_t>(g) * g; ++q)
        whole += own[q];
    means[id] = meanOf(whole, tile.areaOverCell);
    if (!parts) return;
    for (int s = 0; s < 4 && (2 << s) <= g; ++s) {
        const int k = 2 << s, step = g / k;
        std::vector<uint32_t>& to = parts->parts[s];
        const size_t at = static_cast<size_t>(k) * k * id;
        if (to.size() < at + static_cast<size_t>(k) * k) to.resize(at + static_cast<size_t>(k) * k, 0);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                Sum part;
                for (int y = j * step; y < (j + 1) * step; ++y)
                    for (int x = i * step; x < (i + 1) * step; ++x)
                        part += own[static_cast<size_t>(y) * g + x];
                to[at + static_cast<size_t>(j) * k + i] = meanOf(part, tile.areaOverCell);
            }
    }
}

} // namespace

bool readTileMeans(Texture2D* texture, const std::vector<TilePicture>& tiles, std::vector<uint32_t>& means,
                   TileParts* parts)
{
    if (!texture || !texture->getName()) return false;
    const int W = texture->getPixelsWide(), H = texture->getPixelsHigh();
    if (W <= 0 || H <= 0) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    // Formats a framebuffer can't hold (luminance, alpha only, compressed) can't be read.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Per tile its parts, g x g as the image lies: the whole is their sum, and a coarser split
    // sums g / k x g / k of them.
    int g = 1;
    while (parts && g < 16 && 2 * g <= parts->finest)
        g *= 2;
    const size_t perTile = static_cast<size_t>(g) * g;
    std::vector<Sum> sums(tiles.size() * perTile);
    const std::vector<int> edges = partEdges(tiles, W, g);
    if (ok) {
        // A band of rows at a time: a large sheet is not copied whole.
        const int band = std::max(1, std::min(H, (1 << 20) / (4 * W)));
        std::vector<unsigned char> pixels(static_cast<size_t>(W) * band * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        for (int y0 = 0; y0 < H && ok; y0 += band) {
            const int rows = std::min(band, H - y0);
            glReadPixels(0, y0, W, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            ok = glGetError() == GL_NO_ERROR;
            if (ok) addBand(pixels.data(), W, y0, rows, tiles.size(), g, edges, sums);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &framebuffer);
    if (!ok) return false;
    for (size_t t = 0; t < tiles.size(); ++t)
        storeMeans(tiles[t], &sums[t * perTile], g, means, parts);
    return true;
}

namespace {
bool powerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

uint32_t average(const uint32_t* sum, uint32_t count)
{
    uint32_t texel = 0;
    // Every texel but those at a cut-short edge stands for a power of two of cells: a shift
    // rounds as the division does, and a picture has tens of thousands of texels.
    if (powerOfTwo(int(count))) {
        int bits = 0;
        while ((1u << bits) < count)
            ++bits;
        for (int c = 0; c < 4; ++c)
            texel |= ((sum[c] + count / 2) >> bits) << (8 * c);
        return texel;
    }
    for (int c = 0; c < 4; ++c)
        texel |= ((sum[c] + count / 2) / count) << (8 * c);
    return texel;
}

// Around the w x h texels at (1, 1) of rows `pitch` apart, a border of copies of the nearest.
void fillBorder(uint32_t* texels, int w, int h, size_t pitch)
{
    for (int y = 1; y <= h; ++y) {
        uint32_t* row = texels + static_cast<size_t>(y) * pitch;
        row[0] = row[1];
        row[w + 1] = row[w];
    }
    std::copy_n(texels + pitch, pitch, texels);
    std::copy_n(texels + static_cast<size_t>(h) * pitch, pitch, texels + static_cast<size_t>(h + 1) * pitch);
}

// Has `use` look cells up with the place of their tile in tables of the known tiles' at 1 +
// their number, 0 and known + 1 holding nothing. Past a first GID of 0, the number of an empty
// cell, of a tile before the first GID or past the known ones ends at 0 or past known + 1 (it
// wraps), so that a cell is a subtraction and the least of two.
template <typename Use> void withSlots(uint32_t firstGid, size_t known, Use use)
{
    if (firstGid > 0) {
        const uint32_t last = static_cast<uint32_t>(known + 1);
        use([firstGid, last](uint32_t gid) { return size_t{std::min(((gid & 0x1FFFFFFFu) - firstGid) + 1, last)}; });
    } else {
        use([known](uint32_t gid) {
            const uint32_t id = gid & 0x1FFFFFFFu;
            return gid != 0 && id < known ? size_t{id} + 1 : 0;
        });
    }
}
} // namespace

void makeFarPicture(const uint32_t* tiles, long long stride, int columns, int rows, int shiftX, int shiftY,
                    const std::vector<uint32_t>& means, uint32_t firstGid, FarPicture& out, bool smallerLevels,
                    bool bordered)
{
    const int w = std::max(1, (columns + (1 << shiftX) - 1) >> shiftX);
    const int h = std::max(1, (rows + (1 << shiftY) - 1) >> shiftY);
    out.width = w;
    out.height = h;
    out.border = 0;
    const size_t known = means.size();
    // A cell's mean by its GID: the flags don't change it, and numbers before the first GID
    // wrap past the known ones, so one unsigned comparison tells a known tile.
    auto meanOf = [&](uint32_t gid) {
        const uint32_t id = (gid & 0x1FFFFFFFu) - firstGid;
        return gid != 0 && id < known ? means[id] : 0u;
    };
    out.levels.resize(1);
    std::vector<uint32_t>& base = out.levels[0];
    base.resize(static_cast<size_t>(w) * h);
    const bool smaller = smallerLevels && powerOfTwo(w) && powerOfTwo(h);
    if (shiftX == 0 && shiftY == 0 && !smaller) {
        // A texel a cell is the cell's mean.
        out.border = bordered ? 1 : 0;
        const size_t pitch = static_cast<size_t>(w + 2 * out.border);
        base.resize(pitch * static_cast<size_t>(h + 2 * out.border));
        for (int y = 0; y < rows; ++y) {
            const uint32_t* row = tiles + y * stride;
            uint32_t* texels = &base[static_cast<size_t>(y + out.border) * pitch + out.border];
            uint32_t last = 0, mean = 0;
            for (int x = 0; x < columns; ++x) {
                if (row[x] != last) {
                    last = row[x];
                    mean = meanOf(last);
                }
                texels[x] = mean;
            }
        }
        if (bordered) fillBorder(base.data(), w, h, pitch);
        out.levels.resize(1);
        return;
    }
    // The cells a texel of a level stands for: the last ones along each side may be cut short.
    auto cells = [&](int i, int j, int bx, int by) {
        const int cx = std::min(columns, (i + 1) << bx) - (i << bx);
        const int cy = std::min(rows, (j + 1) << by) - (j << by);
        return static_cast<uint32_t>(std::max(1, cx) * std::max(1, cy));
    };
    // Sums of each channel per texel: at most 255 a cell, and a chunk of 16,384 cells.
    std::vector<uint32_t>& sums = out.sums;
    int lw = w, lh = h, bx = shiftX, by = shiftY;
    size_t count = 0;
    if (shiftX + shiftY <= 8) {
        // A texel of at most 256 cells sums each channel in 16 bits: the four side by side in
        // one 64-bit word, one addition a cell.
        std::vector<uint64_t>& packed = out.packedSums;
        auto spread = [](uint64_t mean) {
            return (mean & 0xFF) | (mean & 0xFF00) << 8 | (mean & 0xFF0000) << 16 | (mean & 0xFF000000u) << 24;
        };
        // Every texel of a picture whose blocks are all whole stands for 2^(bx + by) cells:
        // its mean is its sums' shifted, the four channels at once, and the smaller levels add
        // four texels' words while their texels stand for 256 cells or fewer.
        const bool whole = columns == w << shiftX && rows == h << shiftY;
        if (whole && smaller && shiftX == 0 && shiftY == 0 && w >= 2 && h >= 2) {
            // A texel a cell, the usual case in perspective: the first level is the cells'
            // means, and the second's sums are taken on the way, two rows at a time.
            const int nw = w / 2;
            packed.resize(static_cast<size_t>(nw) * (h / 2));
            auto walk = [&](auto meanAt, auto spreadAt) {
                for (int y = 0; y < rows; y += 2) {
                    const uint32_t* top = tiles + y * stride;
                    const uint32_t* bottom = top + stride;
                    uint32_t* texels = &base[static_cast<size_t>(y) * w];
                    uint64_t* to = &packed[static_cast<size_t>(y / 2) * nw];
                    for (int x = 0; x < columns; x += 2) {
                        const uint32_t g0 = top[x], g1 = top[x + 1], g2 = bottom[x], g3 = bottom[x + 1];
                        texels[x] = meanAt(g0);
                        texels[x + 1] = meanAt(g1);
                        texels[w + x] = meanAt(g2);
                        texels[w + x + 1] = meanAt(g3);
                        to[x / 2] = spreadAt(g0) + spreadAt(g1) + spreadAt(g2) + spreadAt(g3);
                    }
                }
            };
            if (known <= static_cast<size_t>(columns) * rows) {
                // Each tile's mean and its spread form at 1 + its number (see withSlots): a
                // cell is two lookups without a branch.
                std::vector<uint64_t>& table = out.spreadMeans;
                std::vector<uint32_t>& plain = out.numberedMeans;
                table.assign(known + 2, 0);
                plain.assign(known + 2, 0);
                for (size_t k = 0; k < known; ++k) {
                    table[k + 1] = spread(means[k]);
                    plain[k + 1] = means[k];
                }
                const uint64_t* spreadMeans = table.data();
                const uint32_t* numbered = plain.data();
                withSlots(firstGid, known, [&](auto slot) {
                    walk([numbered, slot](uint32_t gid) { return numbered[slot(gid)]; },
                         [spreadMeans, slot](uint32_t gid) { return spreadMeans[slot(gid)]; });
                });
            } else {
                walk(meanOf, [&](uint32_t gid) { return spread(meanOf(gid)); });
            }
            count = 1;
            lw = nw;
            lh = h / 2;
            bx = by = 1;
        } else {
            packed.resize(static_cast<size_t>(w) * h);
            // Each column's sums over a texel row's rows, two rows at a time, then each texel's
            // columns added: the loop over the cells walks no short runs of a texel's cells. A
            // texel a column sums straight into its row.
            std::vector<uint64_t>& column = out.columnSums;
            if (shiftX > 0) column.resize(static_cast<size_t>(columns));
            auto sumRows = [&](auto spreadOf) {
                for (int j = 0; j < h; ++j) {
                    const int y0 = j << shiftY, y1 = std::min(rows, (j + 1) << shiftY);
                    uint64_t* packedRow = &packed[static_cast<size_t>(j) * w];
                    uint64_t* acc = shiftX > 0 ? column.data() : packedRow;
                    for (int y = y0; y < y1;) {
                        const uint32_t* row = tiles + y * stride;
                        if (y + 1 < y1) {
                            const uint32_t* next = row + stride;
                            if (y == y0) {
                                for (int x = 0; x < columns; ++x)
                                    acc[x] = spreadOf(row[x]) + spreadOf(next[x]);
                            } else {
                                for (int x = 0; x < columns; ++x)
                                    acc[x] += spreadOf(row[x]) + spreadOf(next[x]);
                            }
                            y += 2;
                        } else {
                            if (y == y0) {
                                for (int x = 0; x < columns; ++x)
                                    acc[x] = spreadOf(row[x]);
                            } else {
                                for (int x = 0; x < columns; ++x)
                                    acc[x] += spreadOf(row[x]);
                            }
                            ++y;
                        }
                    }
                    if (shiftX == 0) continue;
                    for (int i = 0; i < w; ++i) {
                        const int xe = std::min(columns, (i + 1) << shiftX);
                        uint64_t sum = 0;
                        for (int x = i << shiftX; x < xe; ++x)
                            sum += acc[x];
                        packedRow[i] = sum;
                    }
                }
            };
            // The tiles' means spread once, at 1 + their number (see withSlots): a cell is then
            // one lookup without a branch. Not for a tile set larger than the picture.
            if (known <= static_cast<size_t>(columns) * rows) {
                std::vector<uint64_t>& table = out.spreadMeans;
                table.assign(known + 2, 0);
                for (size_t k = 0; k < known; ++k)
                    table[k + 1] = spread(means[k]);
                const uint64_t* spreadMeans = table.data();
                withSlots(firstGid, known, [&](auto slot) {
                    sumRows([spreadMeans, slot](uint32_t gid) { return spreadMeans[slot(gid)]; });
                });
            } else {
                sumRows([&](uint32_t gid) { return spread(meanOf(gid)); });
            }
        }
        while (whole) {
            const int bits = bx + by;
            const uint64_t half = bits > 0 ? (uint64_t{1} << (bits - 1)) * 0x0001000100010001ull : 0;
            if (out.levels.size() <= count) out.levels.emplace_back();
            std::vector<uint32_t>& level = out.levels[count++];
            level.resize(static_cast<size_t>(lw) * lh);
            for (size_t t = 0; t < level.size(); ++t) {
                const uint64_t v = ((packed[t] + half) >> bits) & 0x00FF00FF00FF00FFull;
                const uint64_t pairs = v | v >> 8; // channels 0 and 1 in bits 0-15, 2 and 3 in 32-47
                level[t] = static_cast<uint32_t>((pairs & 0xFFFF) | (pairs >> 16 & 0xFFFF0000u));
            }
            const int sx = lw > 1 ? 1 : 0, sy = lh > 1 ? 1 : 0;
            if (!smaller || (sx == 0 && sy == 0)) {
                out.levels.resize(count);
                return;
            }
            if (bits + sx + sy > 8) break;
            const int nw = std::max(1, lw / 2), nh = std::max(1, lh / 2);
            for (int j = 0; j < nh; ++j) {
                const uint64_t* top = &packed[static_cast<size_t>(j << sy) * lw];
                const uint64_t* bottom = top + (sy ? lw : 0);
                uint64_t* to = &packed[static_cast<size_t>(j) * nw];
                for (int i = 0; i < nw; ++i) {
                    const int a = i << sx, b = a + sx;
                    to[i] = top[a] + (sx ? top[b] : 0) + (sy ? bottom[a] + (sx ? bottom[b] : 0) : 0);
                }
            }
            lw = nw;
            lh = nh;
            bx += sx;
            by += sy;
        }
        sums.resize(static_cast<size_t>(lw) * lh * 4);
        for (size_t t = 0; t < static_cast<size_t>(lw) * lh; ++t)
            for (int c = 0; c < 4; ++c)
                sums[t * 4 + c] = static_cast<uint32_t>((packed[t] >> (16 * c)) & 0xFFFF);
    } else {
        sums.assign(static_cast<size_t>(w) * h * 4, 0);
        for (int y = 0; y < rows; ++y) {
            const uint32_t* row = tiles + y * stride;
            uint32_t* sumRow = &sums[static_cast<size_t>(y >> shiftY) * w * 4];
            // Runs of one tile are the usual case.
            uint32_t last = 0, mean = 0;
            for (int x = 0; x < columns; ++x) {
                const uint32_t gid = row[x];
                if (gid != last) {
                    last = gid;
                    mean = meanOf(gid);
                }
                if (!mean) continue;
                uint32_t* s = sumRow + static_cast<size_t>(x >> shiftX) * 4;
                s[0] += mean & 0xFF;
                s[1] += (mean >> 8) & 0xFF;
                s[2] += (mean >> 16) & 0xFF;
                s[3] += mean >> 24;
            }
        }
    }
    // The levels left: from the first when none is made yet, else on from the last packed one,
    // whose texels stood for up to 256 cells.
    for (bool reduce = count > 0;; reduce = true) {
        if (reduce) {
            const int nw = std::max(1, lw / 2), nh = std::max(1, lh / 2);
            const int sx = lw > 1 ? 1 : 0, sy = lh > 1 ? 1 : 0;
            // In place: a block's sum goes where its first texel's was, which no later texel of
            // the walk reads again (the walk goes forward, and a block's place is never past its
            // first texel's).
            for (int j = 0; j < lh; ++j)
                for (int i = 0; i < lw; ++i) {
                    const size_t from = (static_cast<size_t>(j) * lw + i) * 4;
                    const size_t to = (static_cast<size_t>(j >> sy) * nw + (i >> sx)) * 4;
                    const bool first = (i & sx) == 0 && (j & sy) == 0;
                    for (int c = 0; c < 4; ++c)
                        sums[to + c] = (first ? 0 : sums[to + c]) + sums[from + c];
                }
            lw = nw;
            lh = nh;
            bx += sx;
            by += sy;
        }
        if (out.levels.size() <= count) out.levels.emplace_back();
        std::vector<uint32_t>& level = out.levels[count++];
        level.resize(static_cast<size_t>(lw) * lh);
        for (int j = 0; j < lh; ++j)
            for (int i = 0; i < lw; ++i)
                level[static_cast<size_t>(j) * lw + i] =
                    average(&sums[(static_cast<size_t>(j) * lw + i) * 4], cells(i, j, bx, by));
        if (!smaller || (lw == 1 && lh == 1)) break;
    }
    out.levels.resize(count);
}

namespace {
// The cells' texels, k x k a cell, into rows `pitch` texels apart from `origin`. K is k when
// known at compile time (0: not), so that the copies of a cell's rows are a few moves.
template <int K>
void splitCells(const uint32_t* tiles, long long stride, int columns, int rows, int splitK,
                const std::vector<uint32_t>& parts, uint32_t firstGid, uint32_t* origin, size_t pitch)
{
    const int k = K > 0 ? K : splitK;
    const size_t perTile = static_cast<size_t>(k) * k;
    const size_t known = parts.size() / perTile;
    for (int y = 0; y < rows; ++y) {
        const uint32_t* row = tiles + y * stride;
        uint32_t* top = origin + static_cast<size_t>(k * y) * pitch;
        for (int x = 0; x < columns; ++x) {
            const uint32_t gid = row[x];
            const uint32_t id = (gid & 0x1FFFFFFFu) - firstGid;
            uint32_t* cell = top + static_cast<size_t>(k) * x;
            if (x > 0 && gid == row[x - 1]) {
                // Runs of one tile are the usual case: the cell before's texels again.
                for (int sy = 0; sy < k; ++sy)
                    std::copy_n(cell - k + static_cast<size_t>(sy) * pitch, k, cell + static_cast<size_t>(sy) * pitch);
                continue;
            }
            if (gid == 0 || id >= known) {
                for (int sy = 0; sy < k; ++sy)
                    std::fill_n(cell + static_cast<size_t>(sy) * pitch, k, 0u);
                continue;
            }
            const uint32_t* q = &parts[perTile * id];
            // The part of the image that draws at each part of the cell (column sx, row sy
            // from the top): the flips mirror the cell's side, the diagonal one then swaps the
            // axes.
            const bool flipX = gid & 0x80000000u, flipY = gid & 0x40000000u, diagonal = gid & 0x20000000u;
            if (!flipX && !flipY && !diagonal) {
                for (int sy = 0; sy < k; ++sy)
                    std::copy_n(q + static_cast<size_t>(sy) * k, k, cell + static_cast<size_t>(sy) * pitch);
                continue;
            }
            for (int sy = 0; sy < k; ++sy) {
                uint32_t* to = cell + static_cast<size_t>(sy) * pitch;
                for (int sx = 0; sx < k; ++sx) {
                    int ix = flipX ? k - 1 - sx : sx;
                    int iy = flipY ? k - 1 - sy : sy;
                    if (diagonal) std::swap(ix, iy);
                    to[sx] = q[iy * k + ix];
                }
            }
        }
    }
}

} // namespace

void makeSplitPicture(const uint32_t* tiles, long long stride, int columns, int rows, int k,
                      const std::vector<uint32_t>& parts, uint32_t firstGid, FarPicture& out, bool bordered)
{
    k = std::max(1, k);
    const int w = std::max(1, k * columns), h = std::max(1, k * rows);
    out.width = w;
    out.height = h;
    out.border = bordered ? 1 : 0;
    out.levels.resize(1);
    std::vector<uint32_t>& texels = out.levels[0];
    const size_t pitch = static_cast<size_t>(w + 2 * out.border);
    texels.resize(pitch * static_cast<size_t>(h + 2 * out.border));
    uint32_t* origin = texels.data() + out.border * pitch + out.border;
    const auto split = k == 2    ? splitCells<2>
                       : k == 4  ? splitCells<4>
                       : k == 8  ? splitCells<8>
                       : k == 16 ? splitCells<16>
                                 : splitCells<0>;
    split(tiles, stride, columns, rows, k, parts, firstGid, origin, pitch);
    if (bordered) fillBorder(texels.data(), w, h, pitch);
}

void withoutBorder(FarPicture& picture)
{
    if (picture.border == 0) return;
    const int w = picture.width, h = picture.height;
    const size_t pitch = static_cast<size_t>(w + 2);
    std::vector<uint32_t>& texels = picture.levels[0];
    // Row by row to the front: each row's new place is before its old one.
    for (int y = 0; y < h; ++y)
        std::copy_n(&texels[static_cast<size_t>(y + 1) * pitch + 1], w, &texels[static_cast<size_t>(y) * w]);
    texels.resize(static_cast<size_t>(w) * h);
    picture.border = 0;
}

void borderedPicture(const FarPicture& picture, std::vector<uint32_t>& out)
{
    const int w = picture.width, h = picture.height, bw = w + 2;
    out.resize(static_cast<size_t>(bw) * (h + 2));
    const std::vector<uint32_t>& texels = picture.levels[0];
    for (int y = 0; y < h + 2; ++y) {
        const uint32_t* from = &texels[static_cast<size_t>(std::clamp(y - 1, 0, h - 1)) * w];
        uint32_t* to = &out[static_cast<size_t>(y) * bw];
        to[0] = from[0];
        std::copy(from, from + w, to + 1);
        to[w + 1] = from[w - 1];
    }
}

} // namespace tmx
} // namespace talp
