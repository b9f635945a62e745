// The program under a user's address-space limit (ulimit -v): it starts and runs, and says in
// a line what it left out, whether a thread it can do without is refused or the heap's big
// growth step does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_PROGRAM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_PROGRAM 1
#endif
#endif

TEST(SystemEdgesLimits, TheProgramRunsUnderAnAddressSpaceLimitAndSaysWhatItLeftOut)
{
#if defined(SANITIZED_PROGRAM)
    GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory, which no address-space limit admits; the "
                    "optimised stage runs this case";
#endif
    // A texture loaded in the background, as a game's first screen does.
    const std::string bundle = writeBundle("system_limits", "local sheet = '" + std::string(TALP_DEMO_BUNDLE) +
                                                                "/res/demo_sheet.png'\n" + R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
tp.Director:getInstance():getTextureCache():addImageAsync(sheet, function(texture)
  release_print('texture loaded: ' .. (texture and 'yes' or 'no'))
  tp.Director:getInstance():endToLua()
end)
)lua");
    ASSERT_FALSE(bundle.empty());
    const struct
    {
        const char* what;
        const char* limits; // shell ulimit commands
        std::vector<std::string> lines;
    } cases[] = {
        // Every thread start is refused: a thread's stack (the stack limit's size) is more than
        // the address space allows, while the main thread's grows as it needs.
        {"no thread can start",
         "ulimit -s 2000000 && ulimit -v 1500000",
         {"scripts that run too long are not stopped", "link changes are not watched", "loads here",
          "texture loaded: yes"}},
        // The limit a small machine's user set: the start's 128 MiB heap step does not fit.
        {"1 GB of address space",
         "ulimit -v 1000000",
         {"the heap grows without huge-page steps", "texture loaded: yes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The GL driver draws on the main thread alone, whatever the machine's cores.
        ProgramRun program({"-c", std::string(c.limits) + " && exec \"$0\" \"$@\"", TALP_PROGRAM, bundle, "--headless",
                            "--frames", "600"},
                           {"DISPLAY=", "LP_NUM_THREADS=0"}, "/bin/sh");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
        for (const std::string& line : c.lines)
            EXPECT_NE(program.output().find(line), std::string::npos) << line << "\n" << program.output();
        EXPECT_EQ(program.output().find("terminate called"), std::string::npos) << program.output();
    }
}

} // namespace
