/*
 * Sits between scripts and the platform's payment code, passing requests down to StorePlatform and
 * answers back up as events. The store hands itself to the platform as the receiver, and replies
 * arrive in the transaction and requestProducts methods. These build a ValueMap and send it
 * through callHandler to a script function known by number. Transactions stay retained in
 * _transactions, keyed by identifier, until finishTransaction, replacement or destruction, whereas
 * _loadProductsPending limits product loads to one at a time.
 */
#include "talp/extra/store/Store.h"

#include "talp/extra/store/StorePlatform.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ScriptEngineManager.h"

#include <set>

namespace talp {
namespace extra {

namespace {

Store* s_store = nullptr;
Store::ScriptHandlerCaller s_caller;

void releaseHandler(int handler)
{
    if (!handler) return;
    if (auto* engine = ScriptEngineManager::peekScriptEngine()) engine->removeScriptHandler(handler);
}

} // namespace

// The caller is kept outside the store object, so it outlives purgeSharedStore.
void Store::setScriptHandlerCaller(const ScriptHandlerCaller& caller)
{
    s_caller = caller;
}

Store* Store::sharedStore()
{
    if (!s_store) s_store = new Store();
    return s_store;
}

void Store::purgeSharedStore()
{
    // The platform goes first because it was given the store's pointer as its receiver; the next
    // sharedStore call makes a fresh store.
    StorePlatform::purgeSharedStore();
    delete s_store;
    s_store = nullptr;
}

// Drops the references only; transactions left here are not reported to the platform as finished.
Store::~Store()
{
    releaseHandler(_transactionListener);
    releaseHandler(_loadProductsCallback);
    for (auto& t : _transactions)
        t.second->release();
}

void Store::postInitWithTransactionListener(int handler)
{
    if (_transactionListener) releaseHandler(_transactionListener);
    _transactionListener = handler;
    StorePlatform::sharedStore()->postInitWithTransactionObserver(this);
}

bool Store::canMakePurchases()
{
    return StorePlatform::sharedStore()->canMakePurchases();
}

void Store::loadProducts(const std::vector<std::string>& productIdentifiers, int handler)
{
    // A call during a running load is ignored without a message, and its handler is neither stored
    // nor called.
    if (_loadProductsPending) return;
    // The set drops repeats, so a, b, a asks for a and b.
    std::set<std::string> identifiers(productIdentifiers.begin(), productIdentifiers.end());
    // Set before the request, so that a reply arriving inside the call already finds its handler.
    _loadProductsPending = true;
    _loadProductsCallback = handler;
    StorePlatform::sharedStore()->requestProductData(identifiers, this);
}

void Store::cancelLoadProducts()
{
    StorePlatform::sharedStore()->cancelRequestProductData();
}

bool Store::isProductLoaded(const char* productIdentifier)
{
    if (!productIdentifier) return false;
    return StorePlatform::sharedStore()->isProductLoaded(productIdentifier);
}

// True means that the platform was handed the request, not that payment succeeded; the outcome
// comes through the transaction listener.
bool Store::purchase(const char* productIdentifier, const char* userInfo)
{
    if (!productIdentifier) return false;
    StorePlatform* platform = StorePlatform::sharedStore();
    StorePlatformProduct* product = platform->getProduct(productIdentifier);
    if (!product) {
        return refuse("Store: product \"%s\" is not loaded", productIdentifier);
    }
    platform->purchase(product, userInfo);
    return true;
}

void Store::restore()
{
    StorePlatform::sharedStore()->restore();
}

void Store::finishTransaction(const char* transactionIdentifier)
{
    if (!transactionIdentifier) return;
    auto it = _transactions.find(transactionIdentifier);
    if (it == _transactions.end()) return;
    // Taken out before the erase makes the iterator invalid; the map's reference is released last
    // because the platform call still reads the object.
    StorePaymentTransaction* t = it->second;
    _transactions.erase(it);
    StorePlatform::sharedStore()->finishTransaction(t->getPlatformTransaction());
    t->release();
}

int Store::getReceiptVerifyMode()
{
    return StorePlatform::sharedStore()->receiptVerifyMode();
}

void Store::setReceiptVerifyMode(int mode, bool isSandbox)
{
    StorePlatform* platform = StorePlatform::sharedStore();
    platform->setReceiptVerifyMode(mode);
    platform->setIsSandbox(isSandbox);
}

const char* Store::getReceiptVerifyServerUrl()
{
    return StorePlatform::sharedStore()->receiptVerifyServerUrl();
}

void Store::setReceiptVerifyServerUrl(const char* url)
{
    StorePlatform::sharedStore()->setReceiptVerifyServerUrl(url);
}

// The result is borrowed; without a retain of its own, a caller must not use it past
// finishTransaction.
StorePaymentTransaction* Store::getTransaction(const std::string& transactionIdentifier) const
{
    auto it = _transactions.find(transactionIdentifier);
    return it == _transactions.end() ? nullptr : it->second;
}

void Store::callHandler(int handler, const ValueMap& event)
{
    if (!handler) return;
    if (!s_caller) {
        log("Store: no script handler caller installed; event dropped");
        return;
    }
    s_caller(handler, event);
}

void Store::keepAndReport(StorePaymentTransaction* transaction)
{
    // Retained before the old entry is released: if the same object comes in again, releasing
    // first could destroy it.
    transaction->retain();
    auto it = _transactions.find(transaction->transactionIdentifier);
    if (it != _transactions.end()) {
        it->second->release();
        it->second = transaction;
    } else {
        _transactions[transaction->transactionIdentifier] = transaction;
    }
    // The transaction is stored even with no listener, so finishTransaction can still find it.
    if (!_transactionListener) return;
    ValueMap event;
    event["transaction"] = Value(transaction->toScriptTable());
    callHandler(_transactionListener, event);
}

void Store::transactionCompleted(StorePaymentTransaction* transaction)
{
    keepAndReport(transaction);
}

void Store::transactionFailed(StorePaymentTransaction* transaction)
{
    keepAndReport(transaction);
}

void Store::transactionRestored(StorePaymentTransaction* transaction)
{
    keepAndReport(transaction);
}

void Store::finishProductsLoad(const ValueMap& event)
{
    // Copied and cleared before the call, so the handler may start a new load without its number
    // being wiped afterwards.
    const int callback = _loadProductsCallback;
    _loadProductsCallback = 0;
    _loadProductsPending = false;
    callHandler(callback, event);
    // The callback is used once; its script function is released so it does not pile up.
    releaseHandler(callback);
}

void Store::requestProductsCompleted(Vector<StoreProduct*>& products, const std::vector<std::string>& invalidProductsId)
{
    ValueVector list;
    for (ssize_t i = 0; i < products.size(); ++i) {
        StoreProduct* p = products.at(i);
        ValueMap item;
        item["productIdentifier"] = Value(p->productIdentifier);
        item["localizedTitle"] = Value(p->localizedTitle);
        item["localizedDescription"] = Value(p->localizedDescription);
        item["priceLocale"] = Value(p->priceLocale);
        item["price"] = Value(p->price);
        list.push_back(Value(std::move(item)));
    }
    ValueMap event;
    event["products"] = Value(std::move(list));
    // The key is absent when no identifier was rejected, so scripts must test for it.
    if (!invalidProductsId.empty()) {
        ValueVector invalid;
        for (const auto& id : invalidProductsId)
            invalid.push_back(Value(id));
        event["invalidProductsId"] = Value(std::move(invalid));
    }
    finishProductsLoad(event);
}

void Store::requestProductsFailed(int errorCode, const char* errorString)
{
    ValueMap event;
    event["errorCode"] = Value(errorCode);
    event["errorString"] = Value(errorString ? errorString : "");
    finishProductsLoad(event);
}

} // namespace extra
} // namespace talp
