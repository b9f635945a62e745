/*
 * Carries one receipt check from creation to its outcome, holding the store, the transaction and
 * the post meanwhile. One of the two callbacks passes the result to the store and ends the
 * request.
 */
#include "talp/extra/store/StoreReceiptVerifyRequest.h"

#include "talp/extra/store/StorePlatform.h"
#include "talp/extra/store/StorePlatformTransaction.h"

namespace talp {
namespace extra {

StoreReceiptVerifyRequest*
StoreReceiptVerifyRequest::create(StorePlatform* store, StorePlatformTransaction* transaction, const std::string& url)
{
    auto* r = new StoreReceiptVerifyRequest();
    store->retain();
    r->_store = store;
    transaction->retain();
    r->_transaction = transaction;
    r->_request = StoreHttpPost::createWithUrl(r, url);
    r->_request->retain();
    r->autorelease();
    // Balanced by the release() closing either callback; otherwise the autorelease could destroy
    // the request while the post runs.
    r->retain();
    return r;
}

StoreReceiptVerifyRequest::~StoreReceiptVerifyRequest()
{
    if (_request) _request->release();
    if (_transaction) _transaction->release();
    if (_store) _store->release();
}

void StoreReceiptVerifyRequest::onRequestDone(StoreHttpPost*)
{
    StorePlatform* store = _store;
    // Keeps the destructor from releasing the store a second time.
    _store = nullptr;
    store->verifyReceiptRequestFinished(this);
    store->release();
    // May destroy this object, so it comes last.
    release();
}

void StoreReceiptVerifyRequest::onRequestError(StoreHttpPost*)
{
    StorePlatform* store = _store;
    _store = nullptr;
    store->verifyReceiptRequestFailed(this);
    store->release();
    release();
}

} // namespace extra
} // namespace talp
