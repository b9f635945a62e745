/*
 * Generates sound files, drives the scheduler in real time and reruns the test program without
 * audio output. A static object picks the OpenAL Soft driver from an environment variable before
 * main starts. Because that choice holds for the whole process, runWithoutDevice sets the variable
 * in a forked child and executes the program afresh, so the static object runs again and picks
 * differently.
 */
#include "AudioTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// OpenAL Soft reads its output choice once, on first use: set it before anything opens.
struct SelectOutput
{
    SelectOutput()
    {
        if (getenv("TALP_AUDIO_NODEVICE"))
            setenv("ALSOFT_DRIVERS", "no-such-output", 1);
        else
            setenv("ALSOFT_DRIVERS", "null", 1);
    }
} s_selectOutput;

} // namespace

namespace audiotest {

std::string fixtureDir()
{
    static std::string dir;
    if (dir.empty()) {
        // The process id keeps the files of a rerun child apart from those of its parent.
        dir = std::string(TALP_TEST_BINARY_DIR) + "/audio-fixtures-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
    }
    return dir;
}

std::string writeTone(const std::string& name, double seconds, int rate, int channels, int bits,
                      const std::string& format)
{
    std::string path = fixtureDir() + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    if (format == "ogg")
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    else
        info.format = SF_FORMAT_WAV | (bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return "";
    // A fraction of a frame is cut off: 0.15 s at 22050 Hz is 3307.5, so 3307 frames are written.
    sf_count_t frames = static_cast<sf_count_t>(seconds * rate);
    std::vector<short> data(static_cast<size_t>(frames) * channels);
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * channels + c] = static_cast<short>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    sf_writef_short(file, data.data(), frames);
    sf_close(file);
    return path;
}

std::string writeGarbage(const std::string& name)
{
    std::string path = fixtureDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // The bytes are the same on every run and begin 0x00, 0xef, so there is no RIFF header to
    // find.
    for (int i = 0; i < 4096; ++i)
        fputc((i * 7919) & 0xff, f);
    fclose(f);
    return path;
}

bool pumpUntil(const std::function<bool()>& done, double maxSeconds)
{
    auto* scheduler = talp::Director::getInstance()->getScheduler();
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        // Asks once more at the deadline, as the last tick may have fulfilled the condition.
        if (std::chrono::duration<double>(now - start).count() > maxSeconds) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = std::chrono::steady_clock::now();
        // The tick gets the time that really passed, including the previous update, not a fixed 10
        // ms.
        scheduler->update(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    return true;
}

void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

void drainPool()
{
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

bool noDeviceProcess()
{
    return getenv("TALP_AUDIO_NODEVICE") != nullptr;
}

bool runWithoutDevice(const std::string& filter)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TALP_AUDIO_NODEVICE", "1", 1);
        std::string arg = "--gtest_filter=" + filter;
        execl("/proc/self/exe", "test_audio", arg.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers inherited from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace audiotest
