// Widgets built with one image and then given another from the input (any bytes, so also one
// that does not decode): image views, buttons, check boxes, loading bars and sliders, with
// nine-slicing on or off, cap insets, sizes and percentages from the input; drawn after each.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/Slider.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string s_first;

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Small, zero, negative and huge numbers.
    float number()
    {
        const uint8_t b = byte();
        if (b == 0xFF) return 1e9f;
        if (b == 0xFE) return -1e9f;
        return float(int(b) - 16);
    }
    talp::Rect rect() { return talp::Rect(number(), number(), number(), number()); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    // A 1 x 1 PNG the widgets are built with.
    s_first = fuzz::writeOnePixelPng("-first.png");
    return 0;
}

// The first 16 bytes are the settings; the rest is the image file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16) return 0;
    Input in{data, 16};
    const std::string image = fuzz::writeInput(data + 16, size - 16, "-given.png");
    if (image.empty()) return 0;
    const uint8_t which = in.byte();
    const bool nine = in.byte() & 1;
    talp::ui::Widget* widget = nullptr;
    switch (which % 5) {
    case 0: {
        auto* view = talp::ui::ImageView::create(s_first);
        if (!view) break;
        view->setScale9Enabled(nine);
        view->loadTexture(image);
        view->setCapInsets(in.rect());
        widget = view;
        break;
    }
    case 1: {
        auto* button = talp::ui::Button::create(s_first, s_first, s_first);
        if (!button) break;
        button->setScale9Enabled(nine);
        button->loadTextures(image, which & 8 ? image : s_first, image);
        button->setCapInsets(in.rect());
        button->setTitleText("go");
        widget = button;
        break;
    }
    case 2: {
        auto* box = talp::ui::CheckBox::create(s_first, s_first, s_first, s_first, s_first);
        if (!box) break;
        box->loadTextures(image, image, image, image, image);
        box->setSelected(which & 8);
        widget = box;
        break;
    }
    case 3: {
        auto* bar = talp::ui::LoadingBar::create(s_first, 50);
        if (!bar) break;
        bar->setScale9Enabled(nine);
        bar->loadTexture(image);
        bar->setCapInsets(in.rect());
        bar->setPercent(in.number());
        widget = bar;
        break;
    }
    default: {
        auto* slider = talp::ui::Slider::create();
        if (!slider) break;
        slider->loadBarTexture(s_first);
        slider->loadProgressBarTexture(s_first);
        slider->loadSlidBallTextures(s_first, s_first, s_first);
        slider->setScale9Enabled(nine);
        slider->loadBarTexture(image);
        slider->loadProgressBarTexture(image);
        slider->loadSlidBallTextures(image, image, image);
        slider->setCapInsets(in.rect());
        slider->setPercent(int(in.number()));
        widget = slider;
        break;
    }
    }
    if (widget) {
        widget->retain();
        fuzz::drawNode(widget);
        widget->ignoreContentAdaptWithSize(in.byte() & 1);
        widget->setContentSize(talp::Size(in.number(), in.number()));
        fuzz::drawNode(widget);
        widget->release();
    }
    talp::Director::getInstance()->getTextureCache()->removeTextureForKey(image);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
