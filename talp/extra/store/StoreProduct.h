// A product description as the store hands it to the engine and scripts.
#pragma once

#include "talp/foundation/Ref.h"

#include <string>

namespace talp {
namespace extra {

class StoreProduct : public Ref
{
public:
    // Autoreleased; null texts become "".
    static StoreProduct* create(const char* productIdentifier, const char* localizedTitle,
                                const char* localizedDescription, float price, const char* priceLocale);

    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    float price = 0.0f;
    std::string priceLocale;
};

} // namespace extra
} // namespace talp
