// The script modules of the two audio engines: tp.SimpleAudioEngine, and tpexp.AudioEngine
// with tpexp.AudioProfile (generated tables plus the hand-written profile properties and
// finish callback).
#pragma once

struct lua_State;

// Generated registrations, run with the target table current.
int openSimpleAudioEngineBindings(lua_State* L);
int openAudioEngineBindings(lua_State* L);

// Module steps of the application start-up; each returns 1.
int openSimpleAudioEngineModule(lua_State* L);
int openAudioEngineModule(lua_State* L);
