// What a script sees after the start-up, as text (tests/startup/data/script_view.lua walks
// it), and the record of it taken from the program (tests/startup/data/script_view.txt). To
// take the record again after a deliberate change of the script API, run the program on a
// bundle whose src/main.lua is scriptViewMain(<file>) and copy the file over the record.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace script_view {

inline std::string dataPath(const char* name)
{
    return std::string(TALP_SOURCE_DIR) + "/tests/startup/data/" + name;
}

// A main.lua that writes the view to `out` before anything else runs, then prints a line.
inline std::string scriptViewMain(const std::string& out)
{
    return "local text = dofile('" + dataPath("script_view.lua") +
           "')()\n"
           "local f = assert(io.open('" +
           out +
           "', 'wb'))\n"
           "f:write(text)\n"
           "f:close()\n"
           "release_print('script view written')\n";
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Empty when the two views are the same; else the lines each has that the other lacks (the
// first few of each), so a failure names the modules that went missing or changed.
inline std::string differences(const std::string& expected, const std::string& actual)
{
    if (expected == actual) return std::string();
    // Every line names a path of its own: no line comes twice.
    auto lines = [](const std::string& text) {
        std::set<std::string> set;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            set.insert(line);
        return set;
    };
    const std::set<std::string> want = lines(expected);
    const std::set<std::string> got = lines(actual);
    std::string out;
    auto listMissing = [&out](const std::set<std::string>& from, const std::set<std::string>& in, const char* label) {
        int shown = 0, total = 0;
        for (const std::string& line : from) {
            if (in.count(line)) continue;
            ++total;
            if (shown < 15) {
                out += std::string(label) + line + "\n";
                ++shown;
            }
        }
        if (total > shown) out += std::string(label) + "... " + std::to_string(total - shown) + " more\n";
    };
    listMissing(want, got, "missing: ");
    listMissing(got, want, "extra:   ");
    if (out.empty()) out = "the same lines in another order\n";
    return out;
}

} // namespace script_view
