// A product as the local store layer knows it (read from the store settings file).
#pragma once

#include "talp/foundation/Ref.h"

#include <string>

namespace talp {
namespace extra {

class StorePlatformProduct : public Ref
{
public:
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    double price = 0.0;
    std::string priceLocaleIdentifier;
};

} // namespace extra
} // namespace talp
