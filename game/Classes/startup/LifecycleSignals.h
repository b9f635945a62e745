// Maps job-control signals to the application's background and foreground: the signal
// handlers only set flags; the main loop polls them and calls the application object.
#pragma once

class LifecycleSignals
{
public:
    enum class Event
    {
        NONE,
        ENTER_BACKGROUND, // SIGTSTP: the caller pauses the game, then calls stopSelf()
        ENTER_FOREGROUND  // SIGCONT
    };

    static bool install();
    static Event poll();
    // Stops the process as the terminal asked (after the game has been paused).
    static void stopSelf();
};
