/*
 * Keeps two process-wide hooks, a page factory and a URL opener, and passes page creation and
 * outside URLs to them; while a hook is empty, callers get null or a false result.
 */
#include "talp/platform/WebPage.h"

#include "talp/foundation/Log.h"

namespace talp {

namespace {

// A local static is built on first use, so a factory can be installed even during static
// initialization.
WebPage::Factory& factory()
{
    static WebPage::Factory f;
    return f;
}

WebPage::URLOpener& opener()
{
    static WebPage::URLOpener o;
    return o;
}

} // namespace

void WebPage::setFactory(Factory f)
{
    factory() = std::move(f);
}

bool WebPage::hasFactory()
{
    return bool(factory());
}

std::unique_ptr<WebPage> WebPage::create(Delegate* delegate)
{
    if (!factory()) {
        static bool logged = false;
        if (!logged) talp::logError("WebPage: no web engine is installed; web views stay empty");
        logged = true;
        return nullptr;
    }
    return factory()(delegate);
}

void WebPage::setURLOpener(URLOpener o)
{
    opener() = std::move(o);
}

void WebPage::openURL(const std::string& url, const std::function<void(bool)>& done)
{
    if (opener()) {
        opener()(url, done);
    } else if (done) {
        done(false);
    }
}

} // namespace talp
