// The script module gl: OpenGL ES 2.0 called directly from scripts, one GL call (or a
// short fixed sequence) per entry; plus the registration that also makes tp.GLNode and
// tp.DrawPrimitives.
#pragma once

struct lua_State;

// The core bindings' step of the gl module.
int registerOpenGLBindings(lua_State* L);

// Bytes GL reads or writes for a width x height image of format and type with the given
// row alignment; -1 for a format and type pair it cannot size.
long long glImageByteCount(unsigned format, unsigned type, int width, int height, int alignment);
