// The test program defines a few GL entry points itself: the engine's calls land
// here, are recorded, and go on to the driver.
#pragma once

#include <GLES2/gl2.h>

#include "tests/support/GLInterpose.h"

#include <utility>
#include <vector>

struct GLCallLog
{
    int drawElements = 0;
    std::vector<GLsizei> drawCounts;
    int enableCull = 0, disableCull = 0;
    int enableDepth = 0, disableDepth = 0;
    std::vector<GLenum> cullFaces;
    // (target, buffer) of every glBindBuffer.
    std::vector<std::pair<GLenum, GLuint>> bufferBinds;
    // (count) of every glUniform4fv.
    std::vector<GLsizei> uniform4fvCounts;
    // GL_DEPTH_TEST as it stood at each glDrawElements.
    std::vector<bool> depthAtDraw;
    std::vector<bool> cullAtDraw;

    int bindsOf(GLenum target, GLuint buffer) const
    {
        int n = 0;
        for (const auto& b : bufferBinds)
            n += b.first == target && b.second == buffer;
        return n;
    }
};

extern GLCallLog glLog;
// When set, the extension string loses every name containing
// "vertex_array_object", as on a driver without vertex-array objects.

void resetGLLog();
