// One store transaction as the engine keeps it until scripts finish it.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"

#include <string>

namespace talp {
namespace extra {

class StorePlatformTransaction;

class StorePaymentTransaction : public Ref
{
public:
    enum State
    {
        kStateUnknown = 0,
        kStatePurchasing = 1,
        kStatePurchased = 2,
        kStateFailed = 3,
        kStateRestored = 4,
        kStateCancelled = 5,
    };

    // Autoreleased; retains the wrapped platform transaction (may be null).
    static StorePaymentTransaction* create(StorePlatformTransaction* wrapped);
    ~StorePaymentTransaction() override;

    static const char* stateName(int state);

    StorePlatformTransaction* getPlatformTransaction() const { return _wrapped; }

    // Copies the bytes; a length that is not positive leaves no receipt.
    void setReceipt(const char* bytes, int length);
    const std::string& getReceipt() const { return _receipt; }
    int getReceiptLength() const { return _receiptLength; }

    // Retains the original (null clears it).
    void setOriginalTransaction(StorePaymentTransaction* original);
    StorePaymentTransaction* getOriginalTransaction() const { return _originalTransaction; }

    // The table handed to scripts.
    ValueMap toScriptTable() const;

    int transactionState = kStateUnknown;
    std::string transactionIdentifier;
    std::string productIdentifier;
    std::string userInfo;
    int quantity = 0;
    double dateTime = 0.0;
    int errorCode = 0;
    std::string errorDescription;
    int receiptVerifyMode = 0;
    int receiptVerifyStatus = -1;

private:
    StorePlatformTransaction* _wrapped = nullptr;
    int _receiptLength = 0;
    std::string _receipt;
    StorePaymentTransaction* _originalTransaction = nullptr;
};

} // namespace extra
} // namespace talp
