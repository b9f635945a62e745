// The text interface shared by every node that shows a string.
#pragma once

#include <string>

namespace talp {

class LabelProtocol
{
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace talp
