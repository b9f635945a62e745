// A private folder per test process: XDG_DATA_HOME and XDG_CACHE_HOME point into it, so no
// test ever touches the real home folder.
#pragma once

#include <string>

namespace talp_test {

const std::string& testRoot();
std::string makeTempDir(const std::string& under);
void removeTree(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
// Runs a shell command; answers its exit status.
int run(const std::string& command);

} // namespace talp_test
