// TextureAtlas's mutators with indices and amounts from the input, against a model of the
// quads: after every call the atlas must hold exactly the quads, total, capacity and dirty flag
// the model expects, bad indices changing nothing. The first byte is the capacity; then each
// operation is a byte and its operands, numbers being one byte each (small values around the
// atlas's size, or by their top bit an extreme from a table, so sums that overflow are tried).
#include "talp/platform/Configuration.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/render/TextureAtlas.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using talp::TextureAtlas;

namespace {

struct Model
{
    std::vector<int> marks; // one per quad of capacity; 0 is a zeroed quad
    ssize_t total = 0;
    bool dirty = true;
};

struct Input
{
    const uint8_t* p;
    const uint8_t* end;
    uint8_t byte() { return p < end ? *p++ : 0; }
    ssize_t number()
    {
        static const ssize_t extremes[] = {std::numeric_limits<ssize_t>::max(),
                                           std::numeric_limits<ssize_t>::min(),
                                           std::numeric_limits<ssize_t>::max() - 1,
                                           std::numeric_limits<ssize_t>::min() + 1,
                                           ssize_t(1) << 40,
                                           -(ssize_t(1) << 40),
                                           ssize_t(1) << 26,
                                           (ssize_t(1) << 26) + 1};
        const uint8_t b = byte();
        if (b & 0x80) return extremes[b % 8];
        return ssize_t(b) - 8; // -8 .. 119
    }
};

talp::V3F_C4B_T2F_Quad marked(int mark)
{
    talp::V3F_C4B_T2F_Quad q;
    std::memset(static_cast<void*>(&q), 0, sizeof(q));
    q.tl.vertices.x = q.br.vertices.y = static_cast<float>(mark);
    q.tr.colors.r = static_cast<uint8_t>(mark);
    return q;
}

bool fits(ssize_t index, ssize_t amount, ssize_t limit)
{
    return index >= 0 && amount >= 0 && amount <= limit && index <= limit - amount;
}

void check(TextureAtlas* atlas, const Model& model, int step)
{
    bool same = atlas->getTotalQuads() == model.total && atlas->getCapacity() == ssize_t(model.marks.size()) &&
                atlas->isDirty() == model.dirty;
    if (same && !model.marks.empty()) {
        const talp::V3F_C4B_T2F_Quad* q = atlas->getQuads();
        atlas->setDirty(model.dirty);
        for (size_t i = 0; i < model.marks.size() && same; ++i) {
            const float mark = static_cast<float>(model.marks[i]);
            same = q[i].tl.vertices.x == mark && q[i].br.vertices.y == mark &&
                   q[i].tr.colors.r == static_cast<uint8_t>(model.marks[i]);
        }
    }
    if (!same) {
        std::fprintf(stderr, "atlas differs from the model after step %d: total %ld (model %ld), capacity %ld (%zu)\n",
                     step, (long)atlas->getTotalQuads(), (long)model.total, (long)atlas->getCapacity(),
                     model.marks.size());
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    // One headless context for the process: the atlas keeps its quads in GL buffers.
    static talp::GLContextEGL* context = [] {
        auto made = talp::GLContextEGL::create(64, 64);
        if (!made || !made->makeCurrent()) __builtin_trap();
        talp::Configuration::getInstance()->gatherGPUInfo();
        return made.release();
    }();
    (void)context;
    Input in{data, data + size};
    Model model;
    model.marks.assign(in.byte() % 48, 0);
    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(nullptr, ssize_t(model.marks.size()))) __builtin_trap();
    int next = 1; // marks 1 .. 255 in turn
    for (int step = 0; in.p < in.end && step < 256; ++step) {
        const ssize_t capacity = ssize_t(model.marks.size());
        const uint8_t op = in.byte() % 11;
        if (op == 0) { // updateQuad
            const ssize_t index = in.number();
            talp::V3F_C4B_T2F_Quad q = marked(next);
            atlas->updateQuad(&q, index);
            if (index >= 0 && index < capacity) {
                model.marks[size_t(index)] = next;
                model.total = std::max(model.total, index + 1);
                model.dirty = true;
            }
        } else if (op == 1) { // insertQuad
            const ssize_t index = in.number();
            talp::V3F_C4B_T2F_Quad q = marked(next);
            atlas->insertQuadAt(&q, index);
            if (index >= 0 && index < capacity && model.total < capacity) {
                ++model.total;
                for (ssize_t i = model.total - 1; i > index; --i)
                    model.marks[size_t(i)] = model.marks[size_t(i - 1)];
                model.marks[size_t(index)] = next;
                model.dirty = true;
            }
        } else if (op == 2) { // removeQuadAtIndex: the last place keeps its old quad
            const ssize_t index = in.number();
            atlas->removeQuadAtIndex(index);
            if (index >= 0 && index < model.total) {
                for (ssize_t i = index; i + 1 < model.total; ++i)
                    model.marks[size_t(i)] = model.marks[size_t(i + 1)];
                --model.total;
                model.dirty = true;
            }
        } else if (op == 3) { // removeQuadRange
            const ssize_t index = in.number(), amount = in.number();
            atlas->removeQuadRange(index, amount);
            if (amount > 0 && fits(index, amount, model.total)) {
                for (ssize_t i = index; i + amount < model.total; ++i)
                    model.marks[size_t(i)] = model.marks[size_t(i + amount)];
                model.total -= amount;
                model.dirty = true;
            }
        } else if (op == 4) { // moveQuadBlock: the block leaves its place and goes in at the new index
            const ssize_t from = in.number(), amount = in.number(), to = in.number();
            atlas->moveQuadBlock(from, amount, to);
            if (from != to && amount > 0 && fits(from, amount, model.total) && fits(to, amount, model.total)) {
                std::vector<int> used(model.marks.begin(), model.marks.begin() + model.total);
                std::vector<int> block(used.begin() + from, used.begin() + from + amount);
                used.erase(used.begin() + from, used.begin() + from + amount);
                used.insert(used.begin() + to, block.begin(), block.end());
                std::copy(used.begin(), used.end(), model.marks.begin());
                model.dirty = true;
            }
        } else if (op == 5) { // shiftQuadsFrom: not marked dirty
            const ssize_t index = in.number(), to = in.number();
            atlas->shiftQuadsFrom(index, to);
            if (index >= 0 && index <= model.total && fits(to, model.total - index, capacity)) {
                std::vector<int> tail(model.marks.begin() + index, model.marks.begin() + model.total);
                std::copy(tail.begin(), tail.end(), model.marks.begin() + to);
            }
        } else if (op == 6) { // clearQuadRange: not marked dirty
            const ssize_t index = in.number(), amount = in.number();
            atlas->clearQuadRange(index, amount);
            if (amount > 0 && fits(index, amount, capacity))
                std::fill(model.marks.begin() + index, model.marks.begin() + index + amount, 0);
        } else if (op == 7) { // addToTotalQuads
            const ssize_t amount = in.number();
            atlas->addToTotalQuads(amount);
            if (amount >= -model.total && amount <= capacity - model.total) model.total += amount;
        } else if (op == 8) { // resizeCapacity: the added quads are zeroed
            ssize_t to = in.number();
            if (to == ssize_t(1) << 26) ++to; // the largest atlas allowed would take gigabytes
            const bool resized = atlas->resizeCapacity(to);
            const bool allowed = to == capacity || (to >= 0 && to <= (ssize_t(1) << 26));
            if (resized != allowed) {
                std::fprintf(stderr, "resizeCapacity(%ld) answered %d\n", (long)to, resized);
                __builtin_trap();
            }
            if (resized && to != capacity) {
                model.marks.resize(size_t(to), 0);
                model.total = std::min(model.total, to);
                model.dirty = true;
            }
        } else if (op == 9) { // removeAllQuads
            atlas->removeAllQuads();
            model.total = 0;
        } else { // drawQuadRange: uploads and clears the dirty flag when it draws
            const ssize_t count = in.number(), start = in.number();
            atlas->drawQuadRange(count, start);
            if (count > 0 && fits(start, count, capacity)) model.dirty = false;
        }
        ++next;
        if (next > 255) next = 1;
        check(atlas, model, step);
    }
    atlas->release();
    return 0;
}
