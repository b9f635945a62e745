/*
 * Decodes pack images and destroys released packs on one loader thread, and hands the images to
 * the main thread. Requests and releases enter locked queues, serveOne takes them out and queues
 * the results, and update passes those to the delivery each frame. As long as a single thread
 * calls serveOne, a pack cannot be deleted while it is being decoded. No request may be added for
 * a pack after its release.
 */
#include "game/Classes/zqResAsync.h"

#include "game/Classes/zqRes.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/platform/Image.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <chrono>

namespace {
zqResAsync* s_instance = nullptr;
zqResAsync::Delivery* s_defaultDelivery = nullptr;

// The packs' loader: the process-wide one, made when the first request or release comes.
class ProcessLoader : public zqRes::Loader
{
public:
    void addRequest(zqRes* res, int id, int asyncType) override
    {
        zqResAsync::getInstance()->addRequest(res, id, asyncType);
    }
    void releaseRes(zqRes* res) override { zqResAsync::getInstance()->releaseRes(res); }
};

void installProcessLoader()
{
    static ProcessLoader loader;
    zqRes::setLoader(&loader);
}
} // namespace

void zqResAsync::setDefaultDelivery(Delivery* delivery)
{
    s_defaultDelivery = delivery;
    if (s_instance) s_instance->setDelivery(delivery);
    installProcessLoader();
}

zqResAsync* zqResAsync::getInstance()
{
    if (!s_instance) {
        s_instance = new zqResAsync(true);
        s_instance->setDelivery(s_defaultDelivery);
        if (talp::Director* director = talp::Director::getInstance())
            if (talp::Scheduler* scheduler = director->getScheduler()) scheduler->scheduleUpdate(s_instance, 0, false);
    }
    return s_instance;
}

void zqResAsync::installInstance(zqResAsync* loader)
{
    s_instance = loader;
    installProcessLoader();
}

zqResAsync::zqResAsync(bool startThread)
{
    if (!startThread) return;
    std::string why;
    // Started in the constructor body, when the queues and the stop flag already exist, because
    // the loop uses them at once.
    _loaderThread = talp::tryStartThread(&why, [this] { loaderLoop(); });
    if (!_loaderThread.joinable()) {
        talp::log("zqResAsync: no loader thread (%s); packs load in the frame", why.c_str());
        _servesInUpdate = true;
    }
}

zqResAsync::~zqResAsync()
{
    _stop = true;
    // After the join no loader thread touches the queues, so what is left can be freed here.
    // Waiting requests need no clean-up, since they only borrow their pack.
    if (_loaderThread.joinable()) _loaderThread.join();
    if (s_instance == this) s_instance = nullptr;
    zqRes* res = nullptr;
    while (_releaseQueue.take(res))
        delete res;
    Result result;
    while (_resultQueue.take(result))
        if (result.image) result.image->release();
}

int zqResAsync::addRequest(zqRes* res, int id, int asyncType)
{
    Request r{res, id};
    if (asyncType == 2)
        _type2Queue.push(r);
    else if (asyncType == 1)
        _type1Queue.push(r);
    else
        _otherQueue.push(r);
    return 0;
}

int zqResAsync::releaseRes(zqRes* res)
{
    if (res) _releaseQueue.push(res);
    return 0;
}

bool zqResAsync::serveOne()
{
    zqRes* res = nullptr;
    if (_releaseQueue.size() > 0 && _releaseQueue.take(res)) {
        // Requests hold plain pointers, so those for this pack must leave all three queues before
        // the delete. Results already made may stay, as they hold a copy of the key.
        auto mine = [res](const Request& r) { return r.res == res; };
        _otherQueue.removeIf(mine);
        _type2Queue.removeIf(mine);
        _type1Queue.removeIf(mine);
        delete res;
        return true;
    }
    Request request{};
    // Short-circuiting takes just one request: with types 1, 2 and 3 waiting, 3 is served first,
    // and a steady flow of type 3 holds back the others.
    if (_otherQueue.take(request) || _type2Queue.take(request) || _type1Queue.take(request)) {
        talp::Image* image = request.res->makeImage(request.id, true);
        // A failed decode is queued too, with a null image, so the delivery hears of it.
        _resultQueue.push(Result{image, request.res->getKey(), request.id});
        return true;
    }
    return false;
}

void zqResAsync::loaderLoop()
{
    while (!_stop) {
        if (!serveOne()) std::this_thread::sleep_for(std::chrono::nanoseconds(1000000));
    }
}

size_t zqResAsync::pendingRequests()
{
    return _otherQueue.size() + _type2Queue.size() + _type1Queue.size();
}

size_t zqResAsync::pendingResults()
{
    return _resultQueue.size();
}

void zqResAsync::update(float /*dt*/)
{
    if (_servesInUpdate) {
        // Empties the queues within this frame, so the frame lasts as long as all the waiting
        // decodes together.
        while (serveOne()) {
        }
    }
    if (!_delivery) {
        static bool reported = false;
        if (!reported && _resultQueue.size() > 0) {
            reported = true;
            talp::log("zqResAsync: no delivery is installed (the engine start-up did not run): loaded images wait");
        }
        return;
    }
    if (!_delivery->isReady()) return;
    while (_resultQueue.size() > 0) {
        Result result;
        if (!_resultQueue.take(result)) break;
        _delivery->deliver(result.key, result.id, result.image);
        // Drops the loader's own reference, so a delivery that needs the image longer must retain
        // it before returning.
        if (result.image) result.image->release();
    }
}
