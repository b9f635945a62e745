#include "ScriptErrorBand.h"

#include "ErrorLines.h"

#include <algorithm>
#include <cmath>

#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Node.h"
#include "talp/text/Label.h"

namespace talp {
namespace ScriptErrorBand {

const Color3B kBandColor(140, 20, 20);
const Color3B kTextColor(255, 255, 255);

namespace {
// The top of the report (message, place, the first lines of the traceback), then the lines its
// callback logged before it.
const ErrorLines::Limits kLimits{8, 800, 2, "..."};
} // namespace

bool show(const std::string& report, const std::vector<std::string>& earlier, size_t earlierNotKept)
{
    Director* director = Director::getInstance();
    const Size size = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    // Sized in window pixels, so the text reads however the design is scaled.
    GLView* view = director->getOpenGLView();
    const float perPixel = view && view->getScaleY() > 0 ? 1.0f / view->getScaleY() : 1.0f;
    const float margin = 8.0f * perPixel;
    // Long lines wrap: fewer are shown until the text fits the view, the count of those left out
    // last.
    Label* text = nullptr;
    for (size_t lines = kLimits.maxLines; lines > 0; --lines) {
        const ErrorLines::Limits limits{lines, kLimits.maxBytes * lines / kLimits.maxLines,
                                        std::min(kLimits.earlierLines, lines / 4), kLimits.cutMark};
        text = Label::createWithSystemFont("Script error (the game goes on; the log has the whole text):\n" +
                                               ErrorLines::compose(report, earlier, limits, earlierNotKept),
                                           "DejaVu Sans", 14 * perPixel, Size(size.width - 2 * margin, 0),
                                           TextHAlignment::LEFT, TextVAlignment::TOP);
        if (!text) return false;
        if (text->getContentSize().height + 2 * margin <= size.height) break;
    }
    text->setTextColor(Color4B(kTextColor.r, kTextColor.g, kTextColor.b, 255));
    // Whole window pixels, so that the text's top lands on a pixel row and reads sharp.
    const float height =
        std::fmin(std::ceil((text->getContentSize().height + 2 * margin) / perPixel) * perPixel, size.height);
    auto* band = LayerColor::create(Color4B(kBandColor.r, kBandColor.g, kBandColor.b, 255), size.width, height);
    if (!band) return false;
    band->setPosition(origin);
    text->setAnchorPoint(Vec2(0, 1));
    text->setPosition(Vec2(margin, height - margin));
    band->addChild(text);
    // Drawn after the scene (a system-font label keeps global z order 0 for its text, so
    // none is set). A notification node the game set keeps its place: the band goes over it.
    if (Node* notification = director->getNotificationNode()) {
        notification->addChild(band);
    } else {
        Node* holder = Node::create();
        if (!holder) return false;
        holder->addChild(band);
        director->setNotificationNode(holder);
    }
    return true;
}

} // namespace ScriptErrorBand
} // namespace talp
