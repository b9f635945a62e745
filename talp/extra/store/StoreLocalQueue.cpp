/*
 * Imitates a platform payment queue from a JSON settings file that is read once, when the single
 * instance is built. Purchases, restores and product requests are recorded at once, but observers
 * and clients hear of them through tasks posted to the main-thread queue. Such a task carries the
 * generation of the queue that posted it and calls nobody once that queue is gone. Outcomes other
 * than deferred ones stay in _unfinished until finishTransaction() and are sent again to an
 * observer added meanwhile; successful purchases also stay in _purchased, from which later
 * restores are built.
 */
#include "talp/extra/store/StoreLocalQueue.h"

#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/Vector.h"
#include "talp/platform/FileUtils.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>

namespace talp {
namespace extra {

namespace {

StoreLocalQueue* s_queue = nullptr;
// Goes up when a queue is created and again when it is destroyed: the first queue gets 1, its
// destruction makes this 2, the next queue gets 3. A task that captured 1 therefore never matches
// a later queue.
unsigned s_generation = 0;
std::string s_settingsFile = "config/store.json";

// The object argument must be a JSON object. A missing member and one of another type both give
// the fallback, so a mistyped setting is not reported.
std::string member(const rapidjson::Value& object, const char* name, const char* fallback = "")
{
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsString())
        return std::string(it->value.GetString(), it->value.GetStringLength());
    return fallback;
}

double number(const rapidjson::Value& object, const char* name, double fallback)
{
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : fallback;
}

bool flag(const rapidjson::Value& object, const char* name, bool fallback)
{
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}

// Wall-clock seconds since the epoch with a millisecond fraction: 1500 ms gives 1.5.
double now()
{
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// The receipt the local layer issues when the settings give none: names the transaction and product.
std::string makeReceipt(const StorePlatformTransaction* t)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("transaction_id");
    w.String(t->transactionIdentifier.c_str());
    w.Key("product_id");
    w.String(t->productIdentifier.c_str());
    w.Key("quantity");
    w.Int(t->quantity);
    w.Key("purchase_date");
    w.Double(t->date);
    w.EndObject();
    return buffer.GetString();
}

// The store is used on the main thread only; its answers come a frame later, as the
// platform's do.
void runOnMainThread(const std::function<void()>& f)
{
    MainThreadQueue::current()->post(f);
}

} // namespace

// Creating the queue reads the settings, so setSettingsFile() has to come before the first call. A
// path set later takes effect only after destroyInstance().
StoreLocalQueue* StoreLocalQueue::getInstance()
{
    if (!s_queue) s_queue = new StoreLocalQueue();
    return s_queue;
}

void StoreLocalQueue::destroyInstance()
{
    delete s_queue;
    s_queue = nullptr;
}

void StoreLocalQueue::setSettingsFile(const std::string& path)
{
    s_settingsFile = path;
}

std::string StoreLocalQueue::getSettingsFile()
{
    return s_settingsFile;
}

StoreLocalQueue::StoreLocalQueue() : _generation(++s_generation)
{
    loadSettings();
}

StoreLocalQueue::~StoreLocalQueue()
{
    // Queued deliveries check the generation and drop themselves.
    ++s_generation;
    for (auto* p : _products)
        p->release();
    for (auto* t : _unfinished)
        t->release();
    // A purchase not yet finished is in both _unfinished and _purchased and is released twice
    // here, matching the separate retain() addPayment() made for each list.
    for (auto* t : _purchased)
        t->release();
}

// Returning early leaves the member defaults in place: payments allowed, no products, and each
// purchase succeeding. Sections are independent, so a missing or mistyped one does not stop the
// others from loading.
void StoreLocalQueue::loadSettings()
{
    auto* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(s_settingsFile);
    const std::string text = path.empty() ? std::string() : files->getStringFromFile(path);
    if (text.empty()) {
        logError("Store: settings file \"%s\" not found or empty; no products", s_settingsFile.c_str());
        return;
    }
    rapidjson::Document doc;
    if (!json::parse(doc, text.c_str(), text.size()) || !doc.IsObject()) {
        refuse("Store: settings file \"%s\" is not a JSON object; no products", s_settingsFile.c_str());
        return;
    }
    _canMakePayments = flag(doc, "canMakePayments", true);

    auto products = doc.FindMember("products");
    if (products != doc.MemberEnd() && products->value.IsArray()) {
        for (const auto& p : products->value.GetArray()) {
            // A product without an identifier could never be asked for, so the entry is skipped.
            if (!p.IsObject() || member(p, "productIdentifier").empty()) continue;
            // The reference from new belongs to _products and is given up in the destructor.
            auto* product = new StorePlatformProduct();
            product->productIdentifier = member(p, "productIdentifier");
            product->localizedTitle = member(p, "localizedTitle");
            product->localizedDescription = member(p, "localizedDescription");
            product->price = number(p, "price", 0.0);
            product->priceLocaleIdentifier = member(p, "priceLocale");
            _products.push_back(product);
        }
    }

    auto error = doc.FindMember("productsRequestError");
    if (error != doc.MemberEnd() && error->value.IsObject()) {
        // The object's presence alone makes product requests fail; without a "code" they fail with
        // code 0.
        _requestFails = true;
        _requestErrorCode = int(number(error->value, "code", 0));
        _requestErrorDescription = member(error->value, "description");
    }

    auto purchases = doc.FindMember("purchases");
    if (purchases != doc.MemberEnd() && purchases->value.IsObject()) {
        for (const auto& m : purchases->value.GetObject()) {
            if (!m.value.IsObject()) continue;
            Outcome o;
            // An entry without "outcome" counts as purchased, which is also the state a fresh
            // Outcome starts with.
            const std::string kind = member(m.value, "outcome", "purchased");
            if (kind == "failed") {
                o.state = StorePlatformTransaction::State::Failed;
                o.errorCode = int(number(m.value, "errorCode", 0));
            } else if (kind == "cancelled") {
                o.state = StorePlatformTransaction::State::Failed;
                o.errorCode = StorePlatformTransaction::kPaymentCancelled;
            } else if (kind == "deferred") {
                o.state = StorePlatformTransaction::State::Deferred;
            } else if (kind != "purchased") {
                log("Store: unknown outcome \"%s\" for product \"%s\"; taken as purchased", kind.c_str(),
                    m.name.GetString());
            }
            o.errorDescription = member(m.value, "errorDescription");
            auto receipt = m.value.FindMember("receipt");
            if (receipt != m.value.MemberEnd() && receipt->value.IsString()) {
                // Kept apart from the text so that an empty receipt in the settings is delivered
                // as empty, while a missing one is replaced by makeReceipt().
                o.hasReceipt = true;
                o.receipt.assign(receipt->value.GetString(), receipt->value.GetStringLength());
            }
            _outcomes[m.name.GetString()] = o;
        }
    }

    auto restorable = doc.FindMember("restorable");
    if (restorable != doc.MemberEnd() && restorable->value.IsArray()) {
        for (const auto& r : restorable->value.GetArray()) {
            if (!r.IsObject()) continue;
            Restorable e;
            e.transactionIdentifier = member(r, "transactionIdentifier");
            e.productIdentifier = member(r, "productIdentifier");
            e.applicationUsername = member(r, "applicationUsername");
            e.quantity = int(number(r, "quantity", 1));
            e.date = number(r, "date", 0.0);
            _restorable.push_back(e);
        }
    }

    auto verify = doc.FindMember("receiptVerify");
    if (verify != doc.MemberEnd() && verify->value.IsObject()) {
        const auto& v = verify->value;
        // The current value is the fallback, so an URL not given in the settings keeps its default
        // from StoreVerifySettings.
        _verify.productionUrl = member(v, "productionUrl", _verify.productionUrl.c_str());
        _verify.sandboxUrl = member(v, "sandboxUrl", _verify.sandboxUrl.c_str());
        _verify.allowPlainHttp = flag(v, "allowPlainHttp", false);
        _verify.caFile = member(v, "caFile");
        if (!_verify.caFile.empty()) _verify.caFile = files->fullPathForFilename(_verify.caFile);
        _verify.timeoutSeconds = long(number(v, "timeoutSeconds", double(_verify.timeoutSeconds)));
        // The conversion to long drops fractions, so 0.5 becomes 0 and, like a negative value,
        // ends up as 30 seconds.
        if (_verify.timeoutSeconds <= 0) _verify.timeoutSeconds = 30;
    }
}

// Purchases and restores draw from the same counter, so their identifiers do not collide within
// one queue. The first is "1000000001"; a new queue starts there again.
std::string StoreLocalQueue::nextTransactionIdentifier()
{
    return std::to_string(1000000000ULL + ++_transactionCounter);
}

// With onlyTo set, just that observer is told; otherwise all those registered when the task runs
// are, including ones added after this call.
void StoreLocalQueue::deliverLater(const std::vector<StorePlatformTransaction*>& transactions,
                                   StorePaymentQueueObserver* onlyTo)
{
    if (transactions.empty()) return;
    for (auto* t : transactions)
        t->retain();
    const unsigned generation = _generation;
    runOnMainThread([transactions, generation, onlyTo]() {
        if (s_queue && s_queue->_generation == generation) {
            // Copy: an observer may add or remove observers while it handles the update.
            const auto observers = s_queue->_observers;
            for (auto* o : observers) {
                if (onlyTo && o != onlyTo) continue;
                // The previous observer may have destroyed the queue, or replaced it with a new
                // one, so this is checked again before s_queue is used.
                if (!s_queue || s_queue->_generation != generation) break;
                auto& now = s_queue->_observers;
                // An observer removed by an earlier one during this update may already be deleted;
                // the copied list still holds its pointer, so the live list decides.
                if (std::find(now.begin(), now.end(), o) == now.end()) continue;
                o->paymentQueueUpdatedTransactions(transactions);
            }
        }
        // Outside the generation check, because the references taken above must be given back even
        // when nobody was told.
        for (auto* t : transactions)
            t->release();
    });
}

// Null and already registered observers are ignored, so adding one twice neither doubles its
// updates nor sends the unfinished transactions again. Observers are not retained and have to
// remove themselves before they are deleted.
void StoreLocalQueue::addTransactionObserver(StorePaymentQueueObserver* observer)
{
    if (!observer || std::find(_observers.begin(), _observers.end(), observer) != _observers.end()) return;
    _observers.push_back(observer);
    std::vector<StorePlatformTransaction*> pending;
    for (auto* t : _unfinished)
        if (t->state != StorePlatformTransaction::State::Purchasing) pending.push_back(t);
    deliverLater(pending, observer);
}

void StoreLocalQueue::removeTransactionObserver(StorePaymentQueueObserver* observer)
{
    // Takes effect for updates already posted as well, since the delivery looks the observer up
    // again before calling it.
    _observers.erase(std::remove(_observers.begin(), _observers.end(), observer), _observers.end());
}

// Posts two updates, first "purchasing" and then the outcome. A null product is ignored and nobody
// is told.
void StoreLocalQueue::addPayment(StorePlatformProduct* product, const std::string& applicationUsername)
{
    if (!product) return;
    auto* t = new StorePlatformTransaction();
    t->autorelease();
    t->transactionIdentifier = nextTransactionIdentifier();
    t->productIdentifier = product->productIdentifier;
    t->applicationUsername = applicationUsername;
    t->quantity = 1;
    t->date = now();
    t->state = StorePlatformTransaction::State::Purchasing;
    deliverLater({t});

    // The outcome is a second update of the same transaction, as on the device.
    Outcome outcome;
    auto it = _outcomes.find(product->productIdentifier);
    // A product with no entry under "purchases" keeps the default Outcome: purchased, with a
    // generated receipt.
    if (it != _outcomes.end()) outcome = it->second;
    // A second object, not a changed state on the first: deliveries hold pointers, so changing t
    // now would make the first update show the outcome too. Both share one identifier, by which a
    // receiver can match them.
    auto* done = new StorePlatformTransaction();
    done->autorelease();
    done->transactionIdentifier = t->transactionIdentifier;
    done->productIdentifier = t->productIdentifier;
    done->applicationUsername = t->applicationUsername;
    done->quantity = t->quantity;
    done->date = t->date;
    done->state = outcome.state;
    if (outcome.state == StorePlatformTransaction::State::Failed) {
        done->errorCode = outcome.errorCode;
        done->errorDescription = outcome.errorDescription;
    } else if (outcome.state == StorePlatformTransaction::State::Purchased) {
        // makeReceipt() reads the identifier, product, quantity and date from done, so those have
        // to be filled in before this.
        done->receipt = outcome.hasReceipt ? outcome.receipt : makeReceipt(done);
        done->retain();
        _purchased.push_back(done);
    }
    // A deferred transaction is not kept: a later observer does not get it again, and finishing it
    // does nothing.
    if (outcome.state != StorePlatformTransaction::State::Deferred) {
        done->retain();
        _unfinished.push_back(done);
    }
    deliverLater({done});
}

// Wraps each earlier purchase in a new transaction with its own identifier. If the only purchase
// so far was 1000000001, restoring gives 1000000002 with 1000000001 as its original, and restoring
// again gives 1000000003 with the same original.
void StoreLocalQueue::restoreCompletedTransactions()
{
    std::vector<StorePlatformTransaction*> restored;
    auto restore = [&](StorePlatformTransaction* original) {
        auto* r = new StorePlatformTransaction();
        r->autorelease();
        r->transactionIdentifier = nextTransactionIdentifier();
        r->productIdentifier = original->productIdentifier;
        r->applicationUsername = original->applicationUsername;
        r->quantity = original->quantity;
        r->date = now();
        r->state = StorePlatformTransaction::State::Restored;
        r->setOriginal(original);
        // This reference belongs to _unfinished and is released by finishTransaction() or the
        // destructor.
        r->retain();
        _unfinished.push_back(r);
        restored.push_back(r);
    };
    // Originals from the settings are built anew on each call, while those in _purchased are the
    // very objects delivered at purchase.
    for (const auto& e : _restorable) {
        auto* original = new StorePlatformTransaction();
        original->autorelease();
        original->transactionIdentifier = e.transactionIdentifier;
        original->productIdentifier = e.productIdentifier;
        original->applicationUsername = e.applicationUsername;
        original->quantity = e.quantity;
        original->date = e.date;
        original->state = StorePlatformTransaction::State::Purchased;
        restore(original);
    }
    // Finishing a purchase does not take it out of _purchased, so finished ones are restored too.
    for (auto* p : _purchased)
        restore(p);
    // Everything goes out as one update. With nothing to restore, deliverLater() posts nothing and
    // observers are not called.
    deliverLater(restored);
}

// Matches by pointer, not by identifier, so only the object delivered with the outcome can be
// finished. Null, the "purchasing" object and a second call for the same transaction change
// nothing.
void StoreLocalQueue::finishTransaction(StorePlatformTransaction* transaction)
{
    auto it = std::find(_unfinished.begin(), _unfinished.end(), transaction);
    if (it == _unfinished.end()) return;
    _unfinished.erase(it);
    // May delete the transaction unless the caller or a pending delivery still holds it.
    transaction->release();
}

// The client is not retained, so it must cancel its request before it is deleted.
int StoreLocalQueue::startProductsRequest(const std::set<std::string>& identifiers, StoreProductsRequestClient* client)
{
    const int id = _nextRequestId++;
    _requests[id] = client;
    const unsigned generation = _generation;
    runOnMainThread([id, identifiers, generation]() {
        if (!s_queue || s_queue->_generation != generation) return;
        auto it = s_queue->_requests.find(id);
        if (it == s_queue->_requests.end()) return;
        auto* c = it->second;
        // Removed before the client is called, so the client may start or cancel requests from
        // inside its callback.
        s_queue->_requests.erase(it);
        if (s_queue->_requestFails) {
            c->productsRequestDidFail(id, s_queue->_requestErrorCode, s_queue->_requestErrorDescription);
            return;
        }
        std::vector<StorePlatformProduct*> found;
        std::set<std::string> known;
        for (auto* p : s_queue->_products) {
            // If the settings list a product twice, only the first entry is returned. Asking for
            // a, b and c when the settings hold b, b and d finds one b and reports a and c as
            // invalid.
            if (identifiers.count(p->productIdentifier) && !known.count(p->productIdentifier)) {
                found.push_back(p);
                known.insert(p->productIdentifier);
            }
        }
        std::vector<std::string> invalid;
        for (const auto& i : identifiers)
            if (!known.count(i)) invalid.push_back(i);
        // Held over the client's call, which may clear the queue's products.
        Vector<StorePlatformProduct*> held;
        for (auto* p : found)
            held.pushBack(p);
        c->productsRequestDidReceiveResponse(id, found, invalid);
    });
    return id;
}

void StoreLocalQueue::cancelProductsRequest(int requestId)
{
    // The posted task still runs but no longer finds the id and returns without calling the
    // client. An unknown or already answered id is ignored.
    _requests.erase(requestId);
}

} // namespace extra
} // namespace talp
