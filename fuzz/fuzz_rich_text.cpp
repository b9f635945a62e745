// Rich text from operations in the input: text runs (any bytes, system, missing and file fonts,
// any size), images (a real one, a missing one, one made of input bytes), custom nodes, inserts
// and removals at any index, sizes, wrapping on and off; laid out and drawn after each step.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/RichElementCustomNode.h"
#include "talp/ui/RichElementImage.h"
#include "talp/ui/RichElementText.h"
#include "talp/ui/RichText.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Plays each input as a small program on one rich text object: a step reads a tag, a colour byte
// and an operation byte, then whatever operands that operation takes. All reads go through one
// cursor, so the order of reads decides what the later bytes mean. The input is also written out
// whole as an image file, which its own steps can name. The final layout and draw come before the
// object, the cached texture and the pool are let go.
std::string s_image;

const char* const kFonts[] = {"", "Arial", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "fonts/missing.ttf"};

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    // Past the end this gives 0 instead of reading on, so a step cut short still completes, its
    // missing operands being zeros.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text()
    {
        // At most 23 bytes, fewer if the input ends first; zero bytes are kept inside the string.
        const size_t n = byte() % 24;
        std::string out;
        for (size_t i = 0; i < n && more(); ++i)
            out += char(byte());
        return out;
    }
    // Small, zero, negative and huge numbers.
    float number()
    {
        // Byte 32 gives 0, byte 0 gives -32 and byte 253 gives 221. The two huge values still fit
        // an int, so the casts to an index are defined.
        const uint8_t b = byte();
        if (b == 0xFF) return 1e9f;
        if (b == 0xFE) return -1e9f;
        return float(int(b) - 32);
    }
};

// Elements that could not be made are not handed on (a script cannot hand on a null one).
void push(talp::ui::RichText* rich, talp::ui::RichElement* element)
{
    if (element) rich->pushBackElement(element);
}

void insert(talp::ui::RichText* rich, talp::ui::RichElement* element, int index)
{
    if (element) rich->insertElement(element, index);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    s_image = fuzz::writeOnePixelPng("-pixel.png");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const std::string madeImage = fuzz::writeInput(data, size, "-rich.png");
    talp::ui::RichText* rich = talp::ui::RichText::create();
    if (!rich) return 0;
    rich->retain();
    // The cap bounds the time one input can take, however long it is.
    for (int step = 0; step < 48 && in.more(); ++step) {
        const int tag = in.byte();
        const talp::Color3B colour(in.byte(), 0, 255);
        switch (in.byte() % 9) {
        case 0: {
            const std::string text = in.text();
            const char* font = kFonts[in.byte() % 5];
            push(rich, talp::ui::RichElementText::create(tag, colour, 255, text, font, in.number()));
            break;
        }
        case 1: {
            const uint8_t which = in.byte() % 3;
            // The made image holds the same bytes that drive these steps.
            const std::string path = which == 0 ? s_image : which == 1 ? madeImage : "missing.png";
            push(rich, talp::ui::RichElementImage::create(tag, colour, 128, path));
            break;
        }
        case 2: {
            talp::Sprite* node = talp::Sprite::create();
            if (node) node->setContentSize(talp::Size(in.number(), in.number()));
            insert(rich, talp::ui::RichElementCustomNode::create(tag, colour, 255, node), int(in.number()));
            break;
        }
        case 3:
            rich->removeElement(int(in.number()));
            break;
        case 4: {
            const std::string text = in.text();
            const char* font = kFonts[in.byte() % 5];
            // Read into a local because the index below also reads the input, and C++ leaves the
            // order of argument evaluation open.
            const float fontSize = in.number();
            insert(rich, talp::ui::RichElementText::create(tag, colour, 9, text, font, fontSize), int(in.number()));
        } break;
        case 5:
            rich->ignoreContentAdaptWithSize(in.byte() & 1);
            rich->setContentSize(talp::Size(in.number(), in.number()));
            break;
        case 6:
            rich->setVerticalSpace(in.number());
            break;
        case 7:
            // Byte 40 gives 8 / 16 = 0.5; the range also goes well outside 0 to 1.
            rich->setAnchorPoint(talp::Vec2(in.number() / 16, in.number() / 16));
            break;
        default:
            rich->formatText();
            fuzz::drawNode(rich);
            break;
        }
    }
    // Covers changes made since the last drawing step, or an input that had none.
    rich->formatText();
    fuzz::drawNode(rich);
    rich->release();
    // The cache would otherwise keep this input's texture under its path.
    talp::Director::getInstance()->getTextureCache()->removeTextureForKey(madeImage);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
