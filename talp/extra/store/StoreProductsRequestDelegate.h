// What the platform side of the store answers a product request to.
#pragma once

#include "talp/extra/store/StoreProduct.h"
#include "talp/foundation/Vector.h"

#include <string>
#include <vector>

namespace talp {
namespace extra {

class StoreProductsRequestDelegate
{
public:
    virtual ~StoreProductsRequestDelegate() {}
    virtual void requestProductsCompleted(Vector<StoreProduct*>& products,
                                          const std::vector<std::string>& invalidProductsId) = 0;
    virtual void requestProductsFailed(int errorCode, const char* errorString) = 0;
};

} // namespace extra
} // namespace talp
