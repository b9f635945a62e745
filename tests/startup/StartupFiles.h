// Files the start-up cases write and read back, and the update archive they make.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace startup_test {

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A zip whose one entry "main" (the preload key) sets WHICH.
inline void makeArchive(const std::string& path, const std::string& which)
{
    std::string cmd = "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                      "z.writestr('main', 'WHICH = \\\"" +
                      which + "\\\"'); z.close()\" '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace startup_test
