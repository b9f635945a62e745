// The script collector's pace (MemoryPolicy::setScriptPace): a cycle when the resident size
// grew, at the period that growth showed, and when the scripts' new objects held enough native
// memory.
#include "talp/foundation/MemoryPolicy.h"

#include <algorithm>
#include <atomic>

namespace talp {

namespace {

std::atomic<MemoryPolicy::ScriptPace> s_scriptPace{nullptr};
// The paced collection's state, touched on the main thread only: the resident size when the
// last paced cycle ended (0: to be read at the next frame), and the step of the cycle running
// (0: none runs).
size_t s_paceBase = 0;
// The heap's live bytes then: dead objects that keep their native blocks grow it while the
// resident size can stay flat, the heap's kept headroom and freed blocks taking them first.
size_t s_paceLiveBase = 0;
size_t s_paceStep = 0;
// Frames since the last paced cycle ended, the period the growth showed (0: none yet), whether
// the resident size has grown past its mark once, and the script heap when the last cycle ended.
size_t s_paceFrames = 0;
size_t s_pacePeriod = 0;
bool s_paceGrew = false;
size_t s_paceHeapAtEnd = 0;
// The native bytes of the objects scripts got since the last paced cycle ended, and since the
// last frame's step.
size_t s_paceNative = 0;
size_t s_paceNativeFrame = 0;
// A step of the paced cycle makes at least this much of it.
constexpr size_t kPaceLeastStep = size_t(64) << 10;

} // namespace

void MemoryPolicy::paceScripts()
{
    ScriptPace pace = s_scriptPace.load();
    if (!pace) return;
    const size_t resident = residentBytes();
    if (resident == 0) return;
    // What the frame's new objects hold counts as script memory made: the step keeps up with it.
    const size_t native = s_paceNativeFrame;
    s_paceNativeFrame = 0;
    if (s_paceStep == 0) {
        ++s_paceFrames;
        const size_t live = liveHeapBytes();
        // A hand-back lowers the resident size: growth counts from there.
        if (s_paceBase == 0 || resident < s_paceBase) {
            s_paceBase = resident;
            s_paceLiveBase = live;
            s_paceHeapAtEnd = pace(0, nullptr);
            return;
        }
        if (live < s_paceLiveBase) s_paceLiveBase = live;
        const size_t heap = pace(0, nullptr);
        // Grown: the dead objects outgrew the memory the last cycle freed. Due: a period as
        // long as the last growth took has passed, and the script made objects since (the
        // memory a cycle frees is used again first, so growth alone would come later each time).
        // Against the heap the last cycle left, not the one now: dead objects count in that, and
        // half of it let them grow to what the live ones hold before a cycle came.
        const size_t mark = std::max(kScriptPaceGrowth, s_paceHeapAtEnd / kScriptPaceShare);
        const bool grown = resident - s_paceBase >= mark || live - s_paceLiveBase >= mark;
        const bool due = s_pacePeriod > 0 && s_paceFrames >= s_pacePeriod &&
                         heap >= s_paceHeapAtEnd + std::max(kPaceLeastStep, heap / 64);
        // Weighed: the objects made since, with their native bytes, came to what the collector's
        // own pause lets the script heap grow by (its size again), as if the script had made them.
        const size_t made = s_paceNative + (heap > s_paceHeapAtEnd ? heap - s_paceHeapAtEnd : 0);
        const bool weighed = s_paceNative > 0 && made >= std::max(kScriptPaceNativeLeast, s_paceHeapAtEnd);
        if (!grown && !due && !weighed) return;
        // The first growth since the start includes what the game loaded, not what it drops.
        if (grown && s_paceGrew) s_pacePeriod = s_pacePeriod ? std::min(s_pacePeriod, s_paceFrames) : s_paceFrames;
        if (grown) s_paceGrew = true;
        s_paceStep = std::max(kPaceLeastStep, heap / kScriptPaceFrames);
    }
    bool ended = false;
    const size_t heap = pace(s_paceStep + native, &ended);
    if (ended) {
        s_paceStep = 0;
        s_paceBase = 0;
        s_paceFrames = 0;
        s_paceHeapAtEnd = heap;
        s_paceNative = 0;
    }
}

void MemoryPolicy::scriptObjectsHold(size_t bytes)
{
    s_paceNative += bytes;
    s_paceNativeFrame += bytes;
}

void MemoryPolicy::setScriptPace(ScriptPace pace)
{
    s_scriptPace.store(pace);
    s_paceBase = 0;
    s_paceStep = 0;
    s_paceFrames = 0;
    s_pacePeriod = 0;
    s_paceGrew = false;
    s_paceNative = 0;
    s_paceNativeFrame = 0;
}

void MemoryPolicy::restartScriptPace()
{
    s_paceBase = 0;
    s_paceStep = 0;
    s_paceFrames = 0;
    s_paceNative = 0;
    s_paceNativeFrame = 0;
}

} // namespace talp
