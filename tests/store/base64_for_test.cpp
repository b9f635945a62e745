// Decoding for checking what the store sent, through the engine's own decoder.
#include "talp/foundation/Base64.h"

#include <cstdlib>
#include <string>

int base64DecodeForTest(const std::string& text, std::string* out)
{
    unsigned char* bytes = nullptr;
    const int n =
        talp::base64Decode(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size()), &bytes);
    if (n <= 0 || !bytes) return 0;
    out->assign(reinterpret_cast<char*>(bytes), size_t(n));
    std::free(bytes);
    return 1;
}
