/*
 * Runs four delivery installers in a fixed order, so that one call puts the whole set in place.
 */
#include "game/Classes/startup/ScriptDeliveries.h"

#include "game/Classes/lua/lua_zqInputListener.h"
#include "game/Classes/lua/lua_zqRes.h"
#include "game/Classes/lua/lua_zqSocket.h"
#include "game/Classes/startup/VoiceScripts.h"

void installScriptDeliveries()
{
    installZqResScriptDelivery();
    installZqSocketScriptDelivery();
    installZqInputListenerScriptDelivery();
    VoiceScripts::installDeliveries();
}
