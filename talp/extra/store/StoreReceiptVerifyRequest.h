// Ties one receipt-check POST to the purchased transaction it checks.
#pragma once

#include "talp/extra/store/StoreHttpPost.h"
#include "talp/foundation/Ref.h"

#include <string>

namespace talp {
namespace extra {

class StorePlatform;
class StorePlatformTransaction;

class StoreReceiptVerifyRequest : public Ref, public StoreHttpPostDelegate
{
public:
    // Autoreleased, and retained by itself until the outcome reached the store.
    static StoreReceiptVerifyRequest* create(StorePlatform* store, StorePlatformTransaction* transaction,
                                             const std::string& url);
    ~StoreReceiptVerifyRequest() override;

    StoreHttpPost* getHttpRequest() const { return _request; }
    StorePlatformTransaction* getTransaction() const { return _transaction; }

    void onRequestDone(StoreHttpPost* request) override;
    void onRequestError(StoreHttpPost* request) override;

private:
    StorePlatform* _store = nullptr;
    StoreHttpPost* _request = nullptr;
    StorePlatformTransaction* _transaction = nullptr;
};

} // namespace extra
} // namespace talp
