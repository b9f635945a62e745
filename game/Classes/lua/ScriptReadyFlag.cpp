/*
 * Holds one process-wide atomic flag, false until a caller stores true.
 */
#include "game/Classes/lua/ScriptReadyFlag.h"

std::atomic<bool>& scriptReadyFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}
