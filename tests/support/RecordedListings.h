// The recorded listings some tests compare a program's state with (the script tables, the
// script view, the game's script surface): TALP_WRITE_RECORDS=1 makes each of those tests
// write its record anew from what it sees, then skip, so one setting refreshes all of them
// after a deliberate change.
#pragma once

#include <cstdlib>
#include <cstring>

namespace talp::test {

inline bool rewritingRecords()
{
    const char* value = std::getenv("TALP_WRITE_RECORDS");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace talp::test
