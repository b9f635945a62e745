// The local store layer: a payment queue and product requests whose products and
// outcomes come from a settings file (JSON). Answers reach the main thread in a later frame.
#pragma once

#include "talp/extra/store/StorePlatformProduct.h"
#include "talp/extra/store/StorePlatformTransaction.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace talp {
namespace extra {

class StorePaymentQueueObserver
{
public:
    virtual ~StorePaymentQueueObserver() {}
    virtual void paymentQueueUpdatedTransactions(const std::vector<StorePlatformTransaction*>& transactions) = 0;
};

class StoreProductsRequestClient
{
public:
    virtual ~StoreProductsRequestClient() {}
    virtual void productsRequestDidReceiveResponse(int requestId, const std::vector<StorePlatformProduct*>& products,
                                                   const std::vector<std::string>& invalidProductIdentifiers) = 0;
    virtual void productsRequestDidFail(int requestId, int errorCode, const std::string& description) = 0;
};

// Where receipt checks go and how the transfer is secured.
struct StoreVerifySettings
{
    std::string productionUrl = "https://buy.itunes.apple.com/verifyReceipt";
    std::string sandboxUrl = "https://sandbox.itunes.apple.com/verifyReceipt";
    // Plain HTTP is refused unless this is set (meant for loopback tests only).
    bool allowPlainHttp = false;
    // Extra certificate-authority file to trust; empty uses the system's.
    std::string caFile;
    long timeoutSeconds = 30;
};

class StoreLocalQueue
{
public:
    static StoreLocalQueue* getInstance();
    // Forgets every transaction and request; answers still queued are dropped.
    static void destroyInstance();

    // The settings file (resolved through FileUtils), read when the queue is created.
    static void setSettingsFile(const std::string& path);
    static std::string getSettingsFile();

    bool canMakePayments() const { return _canMakePayments; }
    const StoreVerifySettings& getVerifySettings() const { return _verify; }

    // A new observer is sent the unfinished transactions again, as the platform does at start.
    void addTransactionObserver(StorePaymentQueueObserver* observer);
    void removeTransactionObserver(StorePaymentQueueObserver* observer);

    void addPayment(StorePlatformProduct* product, const std::string& applicationUsername);
    void restoreCompletedTransactions();
    void finishTransaction(StorePlatformTransaction* transaction);
    size_t getUnfinishedCount() const { return _unfinished.size(); }

    // Answers the client later unless cancelled first; returns the request id (> 0).
    int startProductsRequest(const std::set<std::string>& identifiers, StoreProductsRequestClient* client);
    void cancelProductsRequest(int requestId);

private:
    struct Outcome
    {
        StorePlatformTransaction::State state = StorePlatformTransaction::State::Purchased;
        int errorCode = 0;
        std::string errorDescription;
        bool hasReceipt = false;
        std::string receipt;
    };
    struct Restorable
    {
        std::string transactionIdentifier;
        std::string productIdentifier;
        std::string applicationUsername;
        int quantity = 1;
        double date = 0.0;
    };

    StoreLocalQueue();
    ~StoreLocalQueue();
    void loadSettings();
    std::string nextTransactionIdentifier();
    // Retains the transactions until the delivery ran.
    void deliverLater(const std::vector<StorePlatformTransaction*>& transactions,
                      StorePaymentQueueObserver* onlyTo = nullptr);

    bool _canMakePayments = true;
    std::vector<StorePlatformProduct*> _products;
    bool _requestFails = false;
    int _requestErrorCode = 0;
    std::string _requestErrorDescription;
    std::map<std::string, Outcome> _outcomes;
    std::vector<Restorable> _restorable;
    StoreVerifySettings _verify;

    std::vector<StorePaymentQueueObserver*> _observers;
    std::vector<StorePlatformTransaction*> _unfinished;
    std::vector<StorePlatformTransaction*> _purchased;
    std::map<int, StoreProductsRequestClient*> _requests;
    int _nextRequestId = 1;
    unsigned long long _transactionCounter = 0;
    unsigned _generation;
};

} // namespace extra
} // namespace talp
