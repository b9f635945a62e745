// Stopping a run whose scripts do not return: SIGINT, SIGTERM and SIGHUP, or a time limit, set a
// debug hook that raises an error in the running Lua code (the way the stand-alone Lua
// interpreter stops a script) and ask the main loop to end. Compiled Lua loops never call
// the hook, so a run that still does not end after a grace period is ended at once. Either
// way the log says where the scripts were (their Lua stack), then, when the process is ended,
// that it is because they did not return.
#pragma once

namespace ScriptInterrupt {

// Exit status of a run whose scripts failed or did not return in time.
constexpr int kScriptsFailedStatus = 3;

// Installs the SIGINT, SIGTERM and SIGHUP handlers and the watchdog thread, from the thread
// that runs the scripts. A second signal ends the process at once.
void install();
// Ends the watchdog; called once the main loop is over, and at exit.
void shutdown();
// From now on the run must be over within `seconds` of the script thread's processor time, and
// within `clockSeconds` on the clock (the bound for scripts blocked in a call). Called from the
// script thread after install.
void setTimeLimit(double seconds, double clockSeconds);

// Asks running Lua to stop and the main loop to end (any thread).
void request();
bool requested();
// The signal that asked for the stop, 0 when none did.
int signalNumber();
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* signalName(int signo);
bool timedOut();
// Removes a hook that has not fired yet, so that shutting down runs scripts normally.
void clearHook();

} // namespace ScriptInterrupt
