// A thin layer over a few GL entry points for the tests: the test program
// defines them itself, so the engine's calls land here, are counted, and go on
// to the driver.
#pragma once

#include <GLES2/gl2.h>

#include "tests/support/GLInterpose.h"

#include <cstdint>
#include <vector>

struct GLCallCounts
{
    int useProgram = 0;
    int blendFunc = 0;
    int enableBlend = 0;
    int disableBlend = 0;
    int activeTexture = 0;
    int bindTexture = 0;
    int enableAttrib = 0;
    int disableAttrib = 0;
    int uniformUploads = 0;
    int uniformMatrix4 = 0;
    int drawArrays = 0;
    int bufferSubData = 0;
    int flush = 0;
    std::vector<GLsizei> drawElementsCounts;
    std::vector<uintptr_t> drawElementsOffsets;
    std::vector<GLuint> enabledAttribs;
    std::vector<GLuint> disabledAttribs;
    std::vector<GLuint> activeTextureUnits;
    std::vector<GLuint> boundTextures;
    std::vector<GLintptr> bufferSubDataOffsets;
    std::vector<GLsizeiptr> bufferSubDataSizes;
};

extern GLCallCounts glCalls;
// When set, the extension string the driver reports loses every name containing
// "vertex_array_object", as on a driver without vertex-array objects.

void resetGLCalls();
