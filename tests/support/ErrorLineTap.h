// The error lines logged while a tap is alive, from any thread: a case clears them before the
// call it checks and reads what that call logged.
#pragma once

#include "talp/foundation/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace talp {
namespace test {

class ErrorLineTap
{
public:
    ErrorLineTap() { added_ = addLogTap(&ErrorLineTap::keep); }
    ~ErrorLineTap()
    {
        if (added_) removeLogTap(&ErrorLineTap::keep);
    }
    ErrorLineTap(const ErrorLineTap&) = delete;
    ErrorLineTap& operator=(const ErrorLineTap&) = delete;

    // False when every log tap was taken: the case cannot see its lines.
    bool listening() const { return added_; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    std::vector<std::string> taken() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }

private:
    static void keep(LogLevel level, const char* text)
    {
        if (level != LogLevel::Error) return;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }

    bool added_ = false;
};

} // namespace test
} // namespace talp
