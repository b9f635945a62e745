// The platform side of the store: observes the local payment queue, runs product
// requests, caches loaded products, turns platform transactions into engine ones and,
// in the verifying modes, has purchased receipts checked before reporting them.
#pragma once

#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/extra/store/StorePaymentTransaction.h"
#include "talp/extra/store/StoreProductsRequestDelegate.h"
#include "talp/extra/store/StoreTransactionObserver.h"
#include "talp/foundation/Ref.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace talp {
namespace extra {

class StoreReceiptVerifyRequest;

class StorePlatform : public Ref, public StorePaymentQueueObserver, public StoreProductsRequestClient
{
public:
    static StorePlatform* sharedStore();
    // Drops the shared instance; receipt checks still running keep it alive, their reports go nowhere.
    static void purgeSharedStore();

    ~StorePlatform() override;

    // Reports that arrived before an observer was set are passed on now.
    void postInitWithTransactionObserver(StoreTransactionObserver* observer);
    bool canMakePurchases();
    void purchase(StorePlatformProduct* product, const char* userInfo);
    void restore();
    void finishTransaction(StorePlatformTransaction* transaction);
    void requestProductData(const std::set<std::string>& identifiers, StoreProductsRequestDelegate* delegate);
    void cancelRequestProductData();
    bool isProductLoaded(const std::string& identifier) const;
    StorePlatformProduct* getProduct(const std::string& identifier) const;
    void cleanCachedProducts();

    void transactionCompleted(StorePlatformTransaction* transaction, int receiptVerifyStatus);
    void transactionFailed(StorePlatformTransaction* transaction, int receiptVerifyStatus);
    void transactionRestored(StorePlatformTransaction* transaction, int receiptVerifyStatus);
    StorePaymentTransaction* createStorePaymentTransaction(StorePlatformTransaction* transaction,
                                                           int receiptVerifyStatus);

    void verifyTransactionReceipt(StorePlatformTransaction* transaction);
    void verifyReceiptRequestFinished(StoreReceiptVerifyRequest* request);
    void verifyReceiptRequestFailed(StoreReceiptVerifyRequest* request);

    bool isSandbox() const { return _isSandbox; }
    void setIsSandbox(bool sandbox) { _isSandbox = sandbox; }
    int receiptVerifyMode() const { return _receiptVerifyMode; }
    void setReceiptVerifyMode(int mode) { _receiptVerifyMode = mode; }
    // Null when none is set.
    const char* receiptVerifyServerUrl() const { return _hasServerUrl ? _receiptVerifyServerUrl.c_str() : nullptr; }
    void setReceiptVerifyServerUrl(const char* url);

    // StorePaymentQueueObserver
    void paymentQueueUpdatedTransactions(const std::vector<StorePlatformTransaction*>& transactions) override;
    // StoreProductsRequestClient
    void productsRequestDidReceiveResponse(int requestId, const std::vector<StorePlatformProduct*>& products,
                                           const std::vector<std::string>& invalidProductIdentifiers) override;
    void productsRequestDidFail(int requestId, int errorCode, const std::string& description) override;

private:
    StorePlatform();
    void detach();

    bool _isSandbox = false;
    int _receiptVerifyMode = 0;
    bool _hasServerUrl = false;
    std::string _receiptVerifyServerUrl;
    StoreTransactionObserver* _transactionObserver = nullptr;
    StoreProductsRequestDelegate* _productRequestDelegate = nullptr;
    std::unordered_map<std::string, StorePlatformProduct*> _loadedProducts;
    int _productRequest = 0;
    bool _observingQueue = false;
    std::vector<StorePlatformTransaction*> _heldUpdates;
};

} // namespace extra
} // namespace talp
