// Leaks two blocks from inside GLib main loop callbacks, the way a faulty handler would: one
// allocated with new, reported with any stacks, and one with GLib's own allocator, reported
// when stacks are unwound in full.
#include <glib.h>

#include <cstdio>

namespace {

struct CallbackRecord
{
    char name[48];
    int calls;
};

int g_fired = 0;

// Out of line, so the allocation has a frame of the project's own code above GLib's.
__attribute__((noinline)) void dropRecord(const char* name)
{
    auto* record = new CallbackRecord{};
    std::snprintf(record->name, sizeof record->name, "%s", name);
    record->calls = 1;
    std::printf("record %s at %p\n", record->name, static_cast<void*>(record));
}

__attribute__((noinline)) void dropCopy(const char* text)
{
    char* copy = g_strdup(text);
    std::printf("copy %s at %p\n", copy, static_cast<void*>(copy));
}

gboolean onIdle(gpointer data)
{
    dropRecord(static_cast<const char*>(data));
    ++g_fired;
    return G_SOURCE_REMOVE;
}

gboolean onTimeout(gpointer data)
{
    dropCopy(static_cast<const char*>(data));
    ++g_fired;
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    g_idle_add(onIdle, const_cast<char*>("idle"));
    g_timeout_add(1, onTimeout, const_cast<char*>("timeout"));
    // Bounded: the timeout is due after a millisecond, and each blocking iteration ends
    // when a source has fired.
    for (int i = 0; i < 100 && g_fired < 2; ++i)
        g_main_context_iteration(nullptr, TRUE);
    return g_fired == 2 ? 0 : 2;
}
