// The store that scripts call: loads products, buys and restores them, keeps reported
// transactions until scripts finish them and hands every event to script functions as tables.
#pragma once

#include "talp/extra/store/StorePaymentTransaction.h"
#include "talp/extra/store/StoreProductsRequestDelegate.h"
#include "talp/extra/store/StoreTransactionObserver.h"
#include "talp/foundation/Value.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talp {
namespace extra {

class Store : public StoreTransactionObserver, public StoreProductsRequestDelegate
{
public:
    // How an event table reaches the script function stored under a handler id; the script
    // binding installs it. Without one, events are logged and dropped.
    using ScriptHandlerCaller = std::function<void(int handler, const ValueMap& event)>;
    static void setScriptHandlerCaller(const ScriptHandlerCaller& caller);

    static Store* sharedStore();
    static void purgeSharedStore();

    void postInitWithTransactionListener(int handler);
    bool canMakePurchases();
    // Ignored while a load is pending; the callback gets the products or the failure event.
    void loadProducts(const std::vector<std::string>& productIdentifiers, int handler);
    void cancelLoadProducts();
    bool isProductLoaded(const char* productIdentifier);
    bool purchase(const char* productIdentifier, const char* userInfo);
    void restore();
    void finishTransaction(const char* transactionIdentifier);

    int getReceiptVerifyMode();
    void setReceiptVerifyMode(int mode, bool isSandbox = true);
    const char* getReceiptVerifyServerUrl();
    void setReceiptVerifyServerUrl(const char* url);

    bool isLoadProductsPending() const { return _loadProductsPending; }
    // The kept transaction of that identifier, or null.
    StorePaymentTransaction* getTransaction(const std::string& transactionIdentifier) const;
    size_t getTransactionCount() const { return _transactions.size(); }

    void transactionCompleted(StorePaymentTransaction* transaction) override;
    void transactionFailed(StorePaymentTransaction* transaction) override;
    void transactionRestored(StorePaymentTransaction* transaction) override;
    void requestProductsCompleted(Vector<StoreProduct*>& products,
                                  const std::vector<std::string>& invalidProductsId) override;
    void requestProductsFailed(int errorCode, const char* errorString) override;

private:
    Store() {}
    ~Store() override;
    void keepAndReport(StorePaymentTransaction* transaction);
    void callHandler(int handler, const ValueMap& event);
    void finishProductsLoad(const ValueMap& event);

    int _transactionListener = 0;
    int _loadProductsCallback = 0;
    bool _loadProductsPending = false;
    std::map<std::string, StorePaymentTransaction*> _transactions;
};

} // namespace extra
} // namespace talp
