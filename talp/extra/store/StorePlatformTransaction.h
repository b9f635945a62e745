// A payment transaction of the local store layer, as its payment queue reports it.
#pragma once

#include "talp/foundation/Ref.h"

#include <string>

namespace talp {
namespace extra {

class StorePlatformTransaction : public Ref
{
public:
    enum class State
    {
        Purchasing,
        Purchased,
        Failed,
        Restored,
        Deferred,
    };

    // The error code of a payment the user cancelled.
    static const int kPaymentCancelled = 2;

    ~StorePlatformTransaction() override;

    // Retains the original (null clears it).
    void setOriginal(StorePlatformTransaction* original);
    StorePlatformTransaction* getOriginal() const { return _original; }

    State state = State::Purchasing;
    std::string transactionIdentifier;
    std::string productIdentifier;
    std::string applicationUsername;
    int quantity = 1;
    double date = 0.0;
    std::string receipt;
    int errorCode = 0;
    std::string errorDescription;

private:
    StorePlatformTransaction* _original = nullptr;
};

} // namespace extra
} // namespace talp
