// 1,000 widgets relaid and drawn every frame: ten boxes of 100 image views each
// (images from one in-memory sprite frame) inside a clipping layout. Each frame
// marks every box dirty, so visiting runs all ten layout passes before drawing.
// CPU time per frame is reported in milliseconds; draw_calls is the renderer's
// batch count per frame.
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/ui/HBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/RelativeBox.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/VBox.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

using namespace talp;
using namespace talp::ui;

namespace {

constexpr int kBoxes = 10;
constexpr int kPerBox = 100;
const char* const kFrameName = "bench_ui_cell";

void setUp()
{
    static bool done = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench_ui", Rect(0, 0, 480, 320)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(8 * 8 * 4, 200);
        auto* texture = new Texture2D();
        texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8));
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8)),
                                                        kFrameName);
        return true;
    }();
    (void)done;
}

ImageView* cell()
{
    ImageView* view = ImageView::create(kFrameName, Widget::PLIST);
    view->ignoreContentAdaptWithSize(false);
    view->setContentSize(Size(4, 3));
    return view;
}

// boxes: the root first, then the boxes of kPerBox widgets.
void runFrames(benchmark::State& state, Layout* root, const std::vector<Layout*>& boxes)
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    int64_t calls = 0;
    for (auto _ : state) {
        for (Layout* box : boxes)
            box->requestDoLayout();
        renderer->resetCounts();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        calls = renderer->getBatchCount();
    }
    glFinish();
    state.counters["draw_calls"] = static_cast<double>(calls);
    state.counters["widgets"] = static_cast<double>((boxes.size() - 1) * kPerBox);
}

Layout* clippingRoot()
{
    Layout* root = Layout::create();
    root->setContentSize(Size(480, 320));
    root->setClippingType(Layout::ClippingType::SCISSOR);
    root->setClippingEnabled(true);
    root->setLayoutType(Layout::VERTICAL);
    return root;
}

// Rows of image views placed by the horizontal manager, the rows by the vertical one.
void BM_LinearLayout1000(benchmark::State& state)
{
    setUp();
    Layout* root = clippingRoot();
    std::vector<Layout*> boxes{root};
    for (int b = 0; b < kBoxes; ++b) {
        HBox* row = HBox::create(Size(480, 30));
        for (int i = 0; i < kPerBox; ++i) {
            ImageView* view = cell();
            row->addChild(view);
            auto* p = static_cast<LinearLayoutParameter*>(view->getLayoutParameter());
            p->setMargin(Margin(0.5f, 1, 0.3f, 0));
            p->setGravity(i % 2 ? 5 : 4);
        }
        root->addChild(row);
        boxes.push_back(row);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    runFrames(state, root, boxes);
    root->release();
}

// Each box a chain of image views, each placed right of the one before it.
void BM_RelativeLayout1000(benchmark::State& state)
{
    setUp();
    Layout* root = clippingRoot();
    std::vector<Layout*> boxes{root};
    for (int b = 0; b < kBoxes; ++b) {
        RelativeBox* box = RelativeBox::create(Size(480, 30));
        for (int i = 0; i < kPerBox; ++i) {
            ImageView* view = cell();
            box->addChild(view);
            auto* p = static_cast<RelativeLayoutParameter*>(view->getLayoutParameter());
            p->setRelativeName("c" + std::to_string(i));
            if (i == 0) {
                p->setAlign(4);
            } else {
                p->setRelativeToWidgetName("c" + std::to_string(i - 1));
                p->setAlign(17);
            }
        }
        root->addChild(box);
        boxes.push_back(box);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    runFrames(state, root, boxes);
    root->release();
}

} // namespace

BENCHMARK(BM_LinearLayout1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelativeLayout1000)->Unit(benchmark::kMillisecond);
