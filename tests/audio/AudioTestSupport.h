// Shared helpers of the audio tests: generated sound files and a bounded main loop.
#pragma once

#include <functional>
#include <string>

namespace audiotest {

// A per-process folder for generated files.
std::string fixtureDir();
// A sine tone; bits 8 or 16; format "wav" or "ogg". Returns the path ("" on failure).
std::string writeTone(const std::string& name, double seconds, int rate, int channels, int bits = 16,
                      const std::string& format = "wav");
std::string writeGarbage(const std::string& name);
// Runs scheduler ticks (with real time passing, as the mixer runs in real time)
// until the predicate holds or the time is up; returns the predicate's last answer.
bool pumpUntil(const std::function<bool()>& done, double maxSeconds);
void pumpFor(double seconds);
// Releases what was autoreleased, as the end of a frame does.
void drainPool();
// Whether this process was started without any audio output.
bool noDeviceProcess();
// Runs this test program again without audio output, only the named test; true when it passed.
bool runWithoutDevice(const std::string& filter);

} // namespace audiotest
