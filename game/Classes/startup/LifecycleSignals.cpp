/*
 * Turns SIGTSTP and SIGCONT into flags that poll() takes one at a time, background first when both
 * are set.
 */
#include "game/Classes/startup/LifecycleSignals.h"

#include <csignal>

namespace {
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;

void onSignal(int signo)
{
    if (signo == SIGTSTP)
        g_tstp = 1;
    else if (signo == SIGCONT)
        g_cont = 1;
}
} // namespace

bool LifecycleSignals::install()
{
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTSTP, &sa, nullptr) == 0 && sigaction(SIGCONT, &sa, nullptr) == 0;
}

LifecycleSignals::Event LifecycleSignals::poll()
{
    if (g_tstp) {
        g_tstp = 0;
        return Event::ENTER_BACKGROUND;
    }
    if (g_cont) {
        g_cont = 0;
        return Event::ENTER_FOREGROUND;
    }
    return Event::NONE;
}

void LifecycleSignals::stopSelf()
{
    // SIGSTOP cannot be caught, so this really stops the process; raising SIGTSTP would just run
    // onSignal() again.
    raise(SIGSTOP);
}
