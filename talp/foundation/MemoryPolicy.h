// When the engine hands memory back to the system, decided in one place. Between frames the
// program keeps freed memory (keepFrameMemory), so that a steady frame takes no page faults;
// the code that frees much at once tells the policy what happened (a scene replaced, textures
// purged, a network burst over, a connection ended), and the policy hands the free heap back
// once, at that moment or at the end of the frame. Free memory below live blocks is never
// trimmed by the heap's threshold: only such a hand-back reaches it.
#pragma once

#include <cstddef>

namespace talp {

class MemoryPolicy
{
public:
    // A texture purge that freed this much hands the heap back; small ones leave it to the next.
    static constexpr size_t kPurgeReleasesHeap = size_t(8) << 20;
    // A network burst that freed this much beyond its spare batches hands the heap back.
    static constexpr size_t kBurstReleasesHeap = size_t(16) << 20;
    // The program's heap grows on huge pages in steps this large: a first screen's thousands of
    // fresh pages (a UI file of 10,001 widgets takes some 50 MB) then cost a few faults instead
    // of one each. Address space only until used.
    static constexpr size_t kHugePageHeapStep = size_t(128) << 20;

    // ---- start-up, on the main thread before any other thread starts

    // The program's heap: keepFrameMemory, then huge pages in kHugePageHeapStep steps unless
    // the user named the C library's own setting (glibc.malloc.hugetlb in GLIBC_TUNABLES).
    static void setUpProgramHeap();
    // Freed memory stays with the heap between frames: a trim threshold above a frame's buffers
    // and big blocks from the heap rather than from mappings of their own. False (and logged)
    // where the C library refused. And the frames' new highs take no faults: each growth of the
    // main heap's break comes with a headroom (the heap's size / kFrameHeadroomShare, from
    // kFrameHeadroomLeast to kFrameHeadroomMost), which the frame's end makes resident, with
    // the growth's blocks still held below the top, where the system can (Linux 5.14 on); on
    // the program's heap, whose break runs a step ahead, that much on either side of the top's
    // start. Not after a load's growth: it stays address space until the load writes it.
    static constexpr size_t kFrameHeadroomLeast = size_t(1) << 20;
    static constexpr size_t kFrameHeadroomMost = size_t(8) << 20;
    static constexpr size_t kFrameHeadroomShare = 128;
    static bool keepFrameMemory();
    // Puts the main heap on transparent huge pages from now on: the heap grows in steps of
    // `step` bytes, each asked to be backed by huge pages before anything is put in it. The
    // heap's trim threshold must be above the step (keepFrameMemory sets one). Call once;
    // false where the C library or the system has no such means (the heap stays as it was).
    static bool useHugePageHeap(size_t step);

    // ---- a load that makes much at once, on the main thread

    // A load is about to make some `bytes` of small blocks (a big UI file's text, document and
    // widgets): the main heap grows at once, when needed, until its free top holds them (at most
    // kLoadGrowsHeapAtMost), and that top is put on huge pages before anything is written there,
    // so that the load's first writes take a fault per huge page instead of one per page (each
    // of which the system clears: what makes a first load several times slower than the next).
    // Address space only until written; what the load leaves unused stays with the heap as freed
    // memory does, until a hand-back returns it. No growth where the free blocks below the top
    // already hold the load (a load made again), nothing before keepFrameMemory (the C
    // library's own trim threshold would hand the growth back at the load's first big free)
    // and nothing where the C library or the system has no such means.
    static constexpr size_t kLoadGrowsHeapAtMost = size_t(96) << 20;
    static void expectLoad(size_t bytes);
    // On unless turned off (a benchmark compares loads without it).
    static void setLoadGrowthEnabled(bool enabled);

    // ---- what happened, told on the main thread

    // A scene was replaced: its memory is handed back once the frame that replaced it ended
    // (what it left autoreleased goes with that frame's pool), after the script runtime's
    // collection (setScriptCollect) freed what the scene's scripts left behind.
    static void sceneReplaced();
    // A texture purge freed `bytes` of pixels: handed back now from kPurgeReleasesHeap.
    static void texturesPurged(size_t bytes);
    // A burst of network data was delivered, freeing `bytes` beyond what is kept for the next:
    // handed back now from kBurstReleasesHeap.
    static void burstDelivered(size_t bytes);
    // A connection ended, freeing `bytes` of its buffers: handed back now, when it freed any.
    static void connectionEnded(size_t bytes);
    // A frame ended, its release pool emptied: the collection and hand-back a replaced scene
    // left pending run, the script collector is paced (setScriptPace), and the heap's growth
    // since the last frame is put on huge pages, or made resident (keepFrameMemory). Never
    // a hand-back of its own: the next frames would fault their pages in again. Cheap when
    // nothing is due.
    static void frameEnded();

    // ---- what a hand-back runs

    // The renderer's release of storage its GL driver keeps of finished frames, for a driver
    // that needs it (null: none). It runs before the heap's release, pass after pass while the
    // live heap shows it still lets go of something; a pass may miss what the driver keeps, so
    // a few that free nothing are tried before the driver counts as holding nothing.
    using DriverRelease = void (*)();
    static void setDriverRelease(DriverRelease release);
    // The script runtime's full collection (null: none), run once at the end of a frame that
    // replaced a scene, before the driver's and the heap's release: an idle script allocates
    // nothing, so its collector would never free the scene's dead objects on its own, and what
    // the collection frees is heap the hand-back then returns. The moment a script expects a
    // pause anyway.
    using ScriptCollect = void (*)();
    static void setScriptCollect(ScriptCollect collect);
    // The script runtime's collector, paced by memory it cannot see (null: none). A dead script
    // object costs the script heap a few bytes, yet the native blocks freed with its object lie
    // around its userdata in the same C heap, which cannot join them into reusable holes until
    // the userdata is collected; the collector's own pace counts only the script heap, so a
    // game that makes and drops such objects every frame while its script heap stays the same
    // size grew by hundreds of megabytes between two cycles. So at the end of each frame the
    // policy reads the resident size, and the collector runs a cycle, a share of it each frame
    // until it ends (about kScriptPaceFrames), once the resident size, or the heap's live bytes
    // (which grow while the heap's kept headroom hides the growth from the resident size), have
    // grown since the last such cycle by a kScriptPaceShare-th of the script heap that cycle left (at least
    // kScriptPaceGrowth); and after that also every time as many frames have passed as that
    // growth took, when the script heap shows new objects since: the memory a cycle frees is
    // used again before the resident size grows, so growth alone would come later at every
    // cycle and the size would climb without end. The hook answers the script heap's bytes;
    // with `stepBytes` above 0 it first runs the collector as if that much script memory had
    // been made, and says in `cycleEnded` whether a cycle ended.
    static constexpr size_t kScriptPaceGrowth = size_t(8) << 20;
    static constexpr size_t kScriptPaceShare = 4;
    static constexpr size_t kScriptPaceFrames = 16;
    using ScriptPace = size_t (*)(size_t stepBytes, bool* cycleEnded);
    static void setScriptPace(ScriptPace pace);
    // A script got objects holding `bytes` of native memory (ScriptNativeWeight.h): a paced
    // cycle also starts once those bytes and the script heap's growth since the last cycle
    // reach the heap's size then (at least kScriptPaceNativeLeast), the growth the collector's
    // own pause waits for, and each step of a cycle adds what the frame's new objects hold.
    // Main thread only; one addition.
    static constexpr size_t kScriptPaceNativeLeast = size_t(1) << 20;
    static void scriptObjectsHold(size_t bytes);
    // The heap's release itself (null: the C library's): a test records the moments with it.
    // Answers the bytes of free heap it found.
    using HeapRelease = size_t (*)();
    static void setHeapRelease(HeapRelease release);

    // The C library's release: every arena's free pages, also below live blocks, back to the
    // system now; the bytes of free heap it found, 0 where the library has no such call.
    static size_t releaseFreeHeap();
    // The heap's live bytes (also blocks mapped on their own), 0 where the C library does not tell.
    static size_t liveHeapBytes();

    // The process's resident bytes, 0 where the system does not tell.
    static size_t residentBytes();

private:
    // With driverStorage, the driver's release runs first (the moments that drop textures and
    // vertex data; a network buffer was never the driver's, nor is a socket's thread the GL one).
    static void handBack(bool driverStorage);
    // In ScriptCollectorPace.cpp: the pace at a frame's end, and from nothing after a full
    // collection.
    static void paceScripts();
    static void restartScriptPace();
};

} // namespace talp
