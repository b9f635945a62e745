/*
 * Moves purchase and product data from the local payment queue to the engine's observer and
 * delegates. Finished updates enter through paymentQueueUpdatedTransactions, which reports them at
 * once, holds them while no observer is set, or first sends a purchased receipt out for checking.
 * The HTTP answer returns through verifyReceiptRequestFinished or verifyReceiptRequestFailed and
 * ends in the same reporting methods. Product requests run one at a time, matched by id, and fill
 * a cache of retained products. Observer and delegate are plain pointers without a reference
 * count, so detach() clears them before the store is given up.
 */
#include "talp/extra/store/StorePlatform.h"

#include "talp/extra/Crypto.h"
#include "talp/extra/store/StoreReceiptVerify.h"
#include "talp/extra/store/StoreReceiptVerifyRequest.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace talp {
namespace extra {

namespace {

// Holds the reference from new until purgeSharedStore() releases it.
StorePlatform* s_shared = nullptr;

// The caller must pass a JSON object, since FindMember requires one. A missing member or another
// type counts as unequal: the number 42 does not match the text "42".
bool stringMemberEquals(const rapidjson::Value& object, const char* name, const std::string& expected)
{
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() &&
           std::string(it->value.GetString(), it->value.GetStringLength()) == expected;
}

} // namespace

StorePlatform* StorePlatform::sharedStore()
{
    if (!s_shared) s_shared = new StorePlatform();
    return s_shared;
}

void StorePlatform::purgeSharedStore()
{
    if (!s_shared) return;
    StorePlatform* store = s_shared;
    // Cleared before the teardown, so a sharedStore() call made from here on builds a new store
    // instead of returning the one being detached.
    s_shared = nullptr;
    store->detach();
    store->release();
}

StorePlatform::StorePlatform()
{
    _loadedProducts.reserve(50);
    // The queue gets a pointer to this store, so detach() must take it back before the object goes
    // away.
    StoreLocalQueue::getInstance()->addTransactionObserver(this);
    _observingQueue = true;
}

StorePlatform::~StorePlatform()
{
    detach();
    cleanCachedProducts();
    if (s_shared == this) s_shared = nullptr;
}

// Runs from purgeSharedStore() and again from the destructor. The flag, the zeroed request id and
// the emptied list make the second run do nothing. After it, receipt checks that finish late find
// no observer and their reports are only logged.
void StorePlatform::detach()
{
    if (_observingQueue) {
        StoreLocalQueue::getInstance()->removeTransactionObserver(this);
        _observingQueue = false;
    }
    if (_productRequest) {
        StoreLocalQueue::getInstance()->cancelProductsRequest(_productRequest);
        _productRequest = 0;
    }
    _productRequestDelegate = nullptr;
    _transactionObserver = nullptr;
    // Gives back the references taken when the updates were held; these transactions are not
    // reported by this store.
    for (auto* t : _heldUpdates)
        t->release();
    _heldUpdates.clear();
}

void StorePlatform::postInitWithTransactionObserver(StoreTransactionObserver* observer)
{
    _transactionObserver = observer;
    if (!observer || _heldUpdates.empty()) return;
    std::vector<StorePlatformTransaction*> held;
    // The list is emptied before replaying, because paymentQueueUpdatedTransactions puts updates
    // back into _heldUpdates if a callback clears the observer midway. Those are retained anew, so
    // the releases below drop just the references of the first hold.
    held.swap(_heldUpdates);
    paymentQueueUpdatedTransactions(held);
    for (auto* t : held)
        t->release();
}

bool StorePlatform::canMakePurchases()
{
    return StoreLocalQueue::getInstance()->canMakePayments();
}

void StorePlatform::purchase(StorePlatformProduct* product, const char* userInfo)
{
    // The local layer keeps the application user name on every system version.
    StoreLocalQueue::getInstance()->addPayment(product, userInfo ? userInfo : "");
}

void StorePlatform::restore()
{
    StoreLocalQueue::getInstance()->restoreCompletedTransactions();
}

void StorePlatform::finishTransaction(StorePlatformTransaction* transaction)
{
    StoreLocalQueue::getInstance()->finishTransaction(transaction);
}

void StorePlatform::requestProductData(const std::set<std::string>& identifiers, StoreProductsRequestDelegate* delegate)
{
    // The refusal goes to the new caller's delegate; the running request and its own delegate stay
    // untouched.
    if (_productRequest) {
        if (delegate) delegate->requestProductsFailed(-2, "TPStoreProductsRequestErrorPreviousRequestNotCompleted");
        return;
    }
    _productRequestDelegate = delegate;
    _productRequest = StoreLocalQueue::getInstance()->startProductsRequest(identifiers, this);
}

void StorePlatform::cancelRequestProductData()
{
    if (!_productRequest) return;
    StoreLocalQueue::getInstance()->cancelProductsRequest(_productRequest);
    _productRequest = 0;
    // Id and delegate are cleared before the callback, so the delegate may start a new request
    // from inside it without being refused with -2.
    StoreProductsRequestDelegate* delegate = _productRequestDelegate;
    _productRequestDelegate = nullptr;
    if (delegate) delegate->requestProductsFailed(-1, "TPStoreProductsRequestErrorCancelled");
}

bool StorePlatform::isProductLoaded(const std::string& identifier) const
{
    return _loadedProducts.count(identifier) != 0;
}

// Returns the cache's own pointer without an extra reference. Retain it to keep it past
// cleanCachedProducts() or a later response that replaces the same identifier.
StorePlatformProduct* StorePlatform::getProduct(const std::string& identifier) const
{
    auto it = _loadedProducts.find(identifier);
    return it == _loadedProducts.end() ? nullptr : it->second;
}

void StorePlatform::cleanCachedProducts()
{
    for (auto& p : _loadedProducts)
        p.second->release();
    _loadedProducts.clear();
}

void StorePlatform::setReceiptVerifyServerUrl(const char* url)
{
    // The flag keeps null apart from "" for the getter. Verification treats both alike and falls
    // back to the URLs from the settings.
    _hasServerUrl = url != nullptr;
    _receiptVerifyServerUrl = url ? url : "";
}

void StorePlatform::productsRequestDidReceiveResponse(int requestId, const std::vector<StorePlatformProduct*>& products,
                                                      const std::vector<std::string>& invalidProductIdentifiers)
{
    // Drops answers to requests that were cancelled or already answered, whose id no longer
    // matches.
    if (requestId != _productRequest) return;
    Vector<StoreProduct*> result;
    for (auto* p : products) {
        // Retained before the old entry is released, because both may be the same object: with one
        // reference left, the count goes 1, 2, 1 instead of reaching 0. If an identifier appears
        // twice, the later product stays in the cache.
        p->retain();
        auto it = _loadedProducts.find(p->productIdentifier);
        if (it != _loadedProducts.end()) {
            it->second->release();
            it->second = p;
        } else {
            _loadedProducts[p->productIdentifier] = p;
        }
        // The engine's copy carries the price as float, while the cached platform product keeps
        // the double.
        result.pushBack(StoreProduct::create(p->productIdentifier.c_str(), p->localizedTitle.c_str(),
                                             p->localizedDescription.c_str(), float(p->price),
                                             p->priceLocaleIdentifier.c_str()));
    }
    // The request is closed before the delegate hears of it, so it can ask for more products from
    // the callback.
    _productRequest = 0;
    StoreProductsRequestDelegate* delegate = _productRequestDelegate;
    _productRequestDelegate = nullptr;
    if (delegate) delegate->requestProductsCompleted(result, invalidProductIdentifiers);
}

void StorePlatform::productsRequestDidFail(int requestId, int errorCode, const std::string& description)
{
    if (requestId != _productRequest) return;
    _productRequest = 0;
    StoreProductsRequestDelegate* delegate = _productRequestDelegate;
    _productRequestDelegate = nullptr;
    if (delegate) delegate->requestProductsFailed(errorCode, description.c_str());
}

void StorePlatform::paymentQueueUpdatedTransactions(const std::vector<StorePlatformTransaction*>& transactions)
{
    using State = StorePlatformTransaction::State;
    for (size_t i = 0; i < transactions.size(); ++i) {
        StorePlatformTransaction* t = transactions[i];
        // Purchasing and Deferred are not final, so they are neither reported nor held.
        if (t->state != State::Restored && t->state != State::Failed && t->state != State::Purchased) continue;
        if (!_transactionObserver) {
            // Held until the store sets its observer, so no report is lost.
            t->retain();
            _heldUpdates.push_back(t);
            continue;
        }
        if (t->state == State::Restored) {
            transactionRestored(t, TPStoreReceiptVerifyStatusNone);
        } else if (t->state == State::Failed) {
            transactionFailed(t, TPStoreReceiptVerifyStatusNone);
        } else if (_receiptVerifyMode != TPStoreReceiptVerifyModeNone) {
            // Nothing is reported yet here; the observer hears of this purchase when the check
            // ends, possibly after later entries of the same batch.
            verifyTransactionReceipt(t);
        } else {
            transactionCompleted(t, TPStoreReceiptVerifyStatusNone);
        }
    }
}

void StorePlatform::transactionCompleted(StorePlatformTransaction* transaction, int receiptVerifyStatus)
{
    if (!_transactionObserver) {
        log("Store: transaction report dropped, the store is gone");
        return;
    }
    _transactionObserver->transactionCompleted(createStorePaymentTransaction(transaction, receiptVerifyStatus));
}

// Serves failed payments as well as purchases whose receipt check failed. In the second case the
// platform transaction is still Purchased, and the report copies that state, so the callback and
// receiptVerifyStatus are what tell the outcome.
void StorePlatform::transactionFailed(StorePlatformTransaction* transaction, int receiptVerifyStatus)
{
    if (!_transactionObserver) {
        log("Store: transaction report dropped, the store is gone");
        return;
    }
    _transactionObserver->transactionFailed(createStorePaymentTransaction(transaction, receiptVerifyStatus));
}

void StorePlatform::transactionRestored(StorePlatformTransaction* transaction, int receiptVerifyStatus)
{
    if (!_transactionObserver) {
        log("Store: transaction report dropped, the store is gone");
        return;
    }
    _transactionObserver->transactionRestored(createStorePaymentTransaction(transaction, receiptVerifyStatus));
}

// Builds the autoreleased engine copy that an observer receives. Texts and numbers are copied, and
// the platform transaction stays attached through getPlatformTransaction().
StorePaymentTransaction* StorePlatform::createStorePaymentTransaction(StorePlatformTransaction* transaction,
                                                                      int receiptVerifyStatus)
{
    using State = StorePlatformTransaction::State;
    auto* t = StorePaymentTransaction::create(transaction);
    t->transactionIdentifier = transaction->transactionIdentifier;
    t->productIdentifier = transaction->productIdentifier;
    t->userInfo = transaction->applicationUsername;
    t->quantity = transaction->quantity;
    t->dateTime = transaction->date;
    switch (transaction->state) {
    case State::Purchasing:
        t->transactionState = StorePaymentTransaction::kStatePurchasing;
        break;
    case State::Purchased:
        t->transactionState = StorePaymentTransaction::kStatePurchased;
        // Only a Purchased transaction gets its receipt copied. A restored one can still offer a
        // receipt through its original, if that one is Purchased.
        t->setReceipt(transaction->receipt.data(), int(transaction->receipt.size()));
        break;
    case State::Failed:
        // Cancelling is a failure on the platform side but a state of its own for the engine:
        // error code 2 gives kStateCancelled, any other code kStateFailed. The code and text are
        // copied in both cases.
        t->transactionState = transaction->errorCode == StorePlatformTransaction::kPaymentCancelled
                                  ? StorePaymentTransaction::kStateCancelled
                                  : StorePaymentTransaction::kStateFailed;
        t->errorCode = transaction->errorCode;
        t->errorDescription = transaction->errorDescription;
        break;
    case State::Restored:
        t->transactionState = StorePaymentTransaction::kStateRestored;
        break;
    default:
        t->transactionState = StorePaymentTransaction::kStateUnknown;
        break;
    }
    // Recurses along the chain until a transaction has no original. The original was not checked
    // itself, so its status is None.
    if (transaction->getOriginal())
        t->setOriginalTransaction(
            createStorePaymentTransaction(transaction->getOriginal(), TPStoreReceiptVerifyStatusNone));
    t->receiptVerifyMode = _receiptVerifyMode;
    t->receiptVerifyStatus = receiptVerifyStatus;
    return t;
}

void StorePlatform::verifyTransactionReceipt(StorePlatformTransaction* transaction)
{
    if (!transaction || transaction->state != StorePlatformTransaction::State::Purchased) return;
    const std::string receipt =
        talp::extra::Crypto::encodeBase64(transaction->receipt.data(), int(transaction->receipt.size()))
            .value_or(std::string());
    // Also reached when encoding gives no value. No request is sent, and the purchase is reported
    // as completed with status -5, which the observer has to read.
    if (receipt.empty()) {
        transactionCompleted(transaction, TPStoreReceiptVerifyStatusUnknownError);
        return;
    }
    const StoreVerifySettings& settings = StoreLocalQueue::getInstance()->getVerifySettings();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("receipt-data");
    w.String(receipt.c_str(), rapidjson::SizeType(receipt.size()));
    std::string url;
    // Server mode with a URL posts, for example,
    // {"receipt-data":"QUJD","receipt-issandbox":"true"}, with the flag as text. Device mode, or
    // server mode without a URL, leaves the flag out and lets it choose between the two settings
    // URLs.
    if (_receiptVerifyMode == TPStoreReceiptVerifyModeServer && _hasServerUrl && !_receiptVerifyServerUrl.empty()) {
        w.Key("receipt-issandbox");
        w.String(_isSandbox ? "true" : "false");
        url = _receiptVerifyServerUrl;
    } else {
        url = _isSandbox ? settings.sandboxUrl : settings.productionUrl;
    }
    w.EndObject();

    // The request retains this store and the transaction and keeps itself alive, so nothing has to
    // be stored here while the post runs.
    auto* request = StoreReceiptVerifyRequest::create(this, transaction, url);
    StoreHttpPost* post = request->getHttpRequest();
    post->addRequestHeader("Content-Type: application/json");
    post->setPostData(std::string(buffer.GetString(), buffer.GetSize()));
    post->setAllowPlainHttp(settings.allowPlainHttp);
    post->setCaFile(settings.caFile);
    post->setTimeout(settings.timeoutSeconds);
    post->start();
}

void StorePlatform::verifyReceiptRequestFinished(StoreReceiptVerifyRequest* request)
{
    StorePlatformTransaction* transaction = request->getTransaction();
    const std::string& text = request->getHttpRequest()->getResponseString();
    rapidjson::Document doc;
    // Text that is not JSON, a value that is not an object and an empty object all end as
    // InvalidResult.
    if (!json::parse(doc, text.c_str(), text.size()) || !doc.IsObject() || doc.MemberCount() == 0) {
        transactionFailed(transaction, TPStoreReceiptVerifyStatusInvalidResult);
        return;
    }
    auto status = doc.FindMember("status");
    // Without a numeric status the answer tells nothing; reporting 0 would read as verified.
    if (status == doc.MemberEnd() || !status->value.IsNumber()) {
        transactionFailed(transaction, TPStoreReceiptVerifyStatusInvalidResult);
        return;
    }
    int code = 0;
    if (status->value.IsInt()) {
        code = status->value.GetInt();
    } else {
        const double d = status->value.GetDouble();
        // Converting a double outside the int range is undefined, so it is clamped first:
        // 3000000000 becomes 2147483647. The lowest int is written as -2147483647 - 1 because
        // 2147483648 does not fit an int literal.
        code = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? -2147483647 - 1 : int(d);
    }
    if (code != 0) {
        transactionFailed(transaction, code);
        return;
    }
    // Status 0 alone is not enough: the receipt must name this very transaction and product, so a
    // valid receipt from another purchase ends as InvalidReceipt.
    auto receipt = doc.FindMember("receipt");
    if (receipt != doc.MemberEnd() && receipt->value.IsObject() &&
        stringMemberEquals(receipt->value, "transaction_id", transaction->transactionIdentifier) &&
        stringMemberEquals(receipt->value, "product_id", transaction->productIdentifier)) {
        transactionCompleted(transaction, TPStoreReceiptVerifyStatusOK);
    } else {
        transactionFailed(transaction, TPStoreReceiptVerifyStatusInvalidReceipt);
    }
}

// Reached when the post itself failed, so there is no answer to read.
void StorePlatform::verifyReceiptRequestFailed(StoreReceiptVerifyRequest* request)
{
    transactionFailed(request->getTransaction(), TPStoreReceiptVerifyStatusRequestFailed);
}

} // namespace extra
} // namespace talp
