/*
 * Holds the script-facing form of a transaction: it keeps the platform transaction it stands for
 * alive, owns a copy of the receipt bytes and a reference to the original of a restored purchase,
 * and turns all of it into a table for script handlers.
 */
#include "talp/extra/store/StorePaymentTransaction.h"

#include "talp/extra/store/StorePlatformTransaction.h"

namespace talp {
namespace extra {

// Indexed directly by state value, so the order must follow the state constants, with
// kStateCancelled last.
static const char* const kStateNames[] = {"unknown", "purchasing", "purchased", "failed", "restored", "cancelled"};

const char* StorePaymentTransaction::stateName(int state)
{
    if (state < 0 || state > kStateCancelled) return kStateNames[0];
    return kStateNames[state];
}

// Accepts null. The result is autoreleased, so a caller that keeps it must retain it.
StorePaymentTransaction* StorePaymentTransaction::create(StorePlatformTransaction* wrapped)
{
    auto* t = new StorePaymentTransaction();
    if (wrapped) wrapped->retain();
    t->_wrapped = wrapped;
    t->autorelease();
    return t;
}

StorePaymentTransaction::~StorePaymentTransaction()
{
    if (_originalTransaction) _originalTransaction->release();
    if (_wrapped) _wrapped->release();
}

void StorePaymentTransaction::setReceipt(const char* bytes, int length)
{
    // Null bytes or a length of zero or less clear the receipt, which also leaves it out of the
    // script table.
    if (!bytes || length <= 0) {
        _receiptLength = 0;
        _receipt.clear();
        return;
    }
    _receiptLength = length;
    _receipt.assign(bytes, size_t(length));
}

void StorePaymentTransaction::setOriginalTransaction(StorePaymentTransaction* original)
{
    if (original == _originalTransaction) return;
    // Retained before the old one is released, because the old original may hold the last
    // reference to the new one.
    if (original) original->retain();
    if (_originalTransaction) _originalTransaction->release();
    _originalTransaction = original;
}

ValueMap StorePaymentTransaction::toScriptTable() const
{
    ValueMap t;
    t["state"] = Value(stateName(transactionState));
    t["transactionIdentifier"] = Value(transactionIdentifier);
    t["productIdentifier"] = Value(productIdentifier);
    t["userInfo"] = Value(userInfo);
    t["quantity"] = Value(quantity);
    // Kept in double precision: a float would be off by up to two minutes for present-day dates.
    t["date"] = Value(dateTime);
    t["errorCode"] = Value(errorCode);
    t["errorString"] = Value(errorDescription);
    t["receiptVerifyMode"] = Value(receiptVerifyMode);
    t["receiptVerifyStatus"] = Value(receiptVerifyStatus);
    // Receipts are binary: all bytes are passed, not only those before the first zero byte.
    if (_receiptLength > 0) t["receipt"] = Value(_receipt);
    // Recurses along the chain of originals, so that chain must not loop back. Without an original
    // the key is absent.
    if (_originalTransaction) t["originalTransaction"] = Value(_originalTransaction->toScriptTable());
    return t;
}

} // namespace extra
} // namespace talp
