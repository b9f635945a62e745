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
const char* const kBandName = "script error";

namespace {
// The top of the report (message, place, the first lines of the traceback), then the lines its
// callback logged before it.
const ErrorLines::Limits kLimits{8, 800, 2, "..."};

// The band shown, retained so that the frame loop can tell when the script took it away.
LayerColor* s_band = nullptr;

// The count goes at the end of the message's first line, so a cut of the traceback keeps it.
std::string withTimes(const std::string& report, unsigned times)
{
    if (times <= 1) return report;
    const std::string count = " (" + std::to_string(times) + " times)";
    const size_t end = report.find('\n');
    if (end == std::string::npos) return report + count;
    return report.substr(0, end) + count + report.substr(end);
}

// The node at the top of the band's parents.
Node* rootOf(Node* node)
{
    while (node && node->getParent())
        node = node->getParent();
    return node;
}

void forget()
{
    if (!s_band) return;
    if (s_band->getParent()) s_band->removeFromParent();
    s_band->release();
    s_band = nullptr;
}

// Drawn after the scene (a system-font label keeps global z order 0 for its text, so none is
// set). A notification node the game set keeps its place: the band goes over it.
bool putInView(LayerColor* band)
{
    Director* director = Director::getInstance();
    if (Node* notification = director->getNotificationNode()) {
        notification->addChild(band);
        return true;
    }
    Node* holder = Node::create();
    if (!holder) return false;
    holder->addChild(band);
    director->setNotificationNode(holder);
    return true;
}
} // namespace

bool show(const std::string& report, const std::vector<std::string>& earlier, size_t earlierNotKept, unsigned times)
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
        text = Label::createWithSystemFont(
            "Script error (the game goes on; the log has the whole text):\n" +
                ErrorLines::compose(withTimes(report, times), earlier, limits, earlierNotKept),
            "DejaVu Sans", 14 * perPixel, Size(size.width - 2 * margin, 0), TextHAlignment::LEFT, TextVAlignment::TOP);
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
    band->setName(kBandName);
    // In the place of the one shown before, so a new count does not stack a second band.
    Node* parent = s_band ? s_band->getParent() : nullptr;
    if (parent && rootOf(parent) == director->getNotificationNode()) {
        parent->addChild(band);
        forget();
    } else {
        forget();
        if (!putInView(band)) return false;
    }
    band->retain();
    s_band = band;
    return true;
}

bool clearedByScript()
{
    if (!s_band) return false;
    if (rootOf(s_band) == Director::getInstance()->getNotificationNode()) return false;
    forget();
    return true;
}

void release()
{
    forget();
}

} // namespace ScriptErrorBand
} // namespace talp
