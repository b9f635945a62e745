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

std::string s_image;

const char* const kFonts[] = {"", "Arial", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "fonts/missing.ttf"};

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text()
    {
        const size_t n = byte() % 24;
        std::string out;
        for (size_t i = 0; i < n && more(); ++i)
            out += char(byte());
        return out;
    }
    // Small, zero, negative and huge numbers.
    float number()
    {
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

void draw(talp::Node* node)
{
    talp::Director* director = talp::Director::getInstance();
    talp::Renderer* renderer = director->getRenderer();
    node->visit(renderer, director->getMatrix(talp::MATRIX_STACK_MODELVIEW), talp::Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    // A 1 x 1 PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    s_image = fuzz::writeInput(png, sizeof(png), "-pixel.png");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const std::string madeImage = fuzz::writeInput(data, size, "-rich.png");
    talp::ui::RichText* rich = talp::ui::RichText::create();
    if (!rich) return 0;
    rich->retain();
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
            rich->setAnchorPoint(talp::Vec2(in.number() / 16, in.number() / 16));
            break;
        default:
            rich->formatText();
            draw(rich);
            break;
        }
    }
    rich->formatText();
    draw(rich);
    rich->release();
    talp::Director::getInstance()->getTextureCache()->removeTextureForKey(madeImage);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
