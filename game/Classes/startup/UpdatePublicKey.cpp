// The update key built into the program, alone in its file so that a test program can link
// the start-up with a key of its own.
#include "game/Classes/startup/ScriptArchiveSignature.h"

#ifndef TALP_UPDATE_PUBLIC_KEY
#define TALP_UPDATE_PUBLIC_KEY ""
#endif

namespace ScriptArchiveSignature {

const std::string& buildPublicKeyHex()
{
    static const std::string key = TALP_UPDATE_PUBLIC_KEY;
    return key;
}

} // namespace ScriptArchiveSignature
