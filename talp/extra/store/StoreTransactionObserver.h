// What the platform side of the store reports transactions to.
#pragma once

namespace talp {
namespace extra {

class StorePaymentTransaction;

class StoreTransactionObserver
{
public:
    virtual ~StoreTransactionObserver() {}
    virtual void transactionCompleted(StorePaymentTransaction* transaction) = 0;
    virtual void transactionFailed(StorePaymentTransaction* transaction) = 0;
    virtual void transactionRestored(StorePaymentTransaction* transaction) = 0;
};

} // namespace extra
} // namespace talp
