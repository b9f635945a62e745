// Property lists in either form, and the round trip of what was read.
#include "talp/platform/PropertyList.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talp::Value root;
    if (!talp::PropertyList::parse(reinterpret_cast<const char*>(data), size, root)) return 0;
    for (auto format : {talp::PropertyList::Format::XML, talp::PropertyList::Format::BINARY}) {
        std::string bytes;
        if (!talp::PropertyList::serialize(root, format, bytes)) continue;
        talp::Value again;
        talp::PropertyList::parse(bytes.data(), bytes.size(), again);
    }
    return 0;
}
