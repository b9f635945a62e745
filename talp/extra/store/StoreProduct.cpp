/*
 * Builds product descriptions that own copies of their texts, so the caller's buffers need not
 * outlive the call.
 */
#include "talp/extra/store/StoreProduct.h"

namespace talp {
namespace extra {

// Constructing std::string from a null pointer is undefined, hence the test.
static std::string textOrEmpty(const char* s)
{
    return s ? std::string(s) : std::string();
}

StoreProduct* StoreProduct::create(const char* productIdentifier, const char* localizedTitle,
                                   const char* localizedDescription, float price, const char* priceLocale)
{
    auto* product = new StoreProduct();
    product->productIdentifier = textOrEmpty(productIdentifier);
    product->localizedTitle = textOrEmpty(localizedTitle);
    product->localizedDescription = textOrEmpty(localizedDescription);
    product->price = price;
    product->priceLocale = textOrEmpty(priceLocale);
    // Hands off the reference from new; whoever keeps the product must retain it.
    product->autorelease();
    return product;
}

} // namespace extra
} // namespace talp
