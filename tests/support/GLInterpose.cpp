/*
 * Stands in front of the driver's glGetString and, while the switch is on, returns the extension
 * list without its vertex_array_object names.
 */
#include "tests/support/GLInterpose.h"

#include <GLES2/gl2.h>

#include <sstream>
#include <string>

bool glHideVertexArrayObjects = false;

extern "C" const GLubyte* GL_APIENTRY glGetString(GLenum name)
{
    static auto f = talp::test::realGL<const GLubyte*(GL_APIENTRY*)(GLenum)>("glGetString");
    const GLubyte* s = f(name);
    if (name != GL_EXTENSIONS || !glHideVertexArrayObjects || !s) return s;
    // Static because the caller receives a pointer into it, which the next filtered query may
    // invalidate.
    static std::string filtered;
    std::istringstream in(reinterpret_cast<const char*>(s));
    std::string token;
    filtered.clear();
    while (in >> token) {
        if (token.find("vertex_array_object") != std::string::npos) continue;
        if (!filtered.empty()) filtered += ' ';
        filtered += token;
    }
    return reinterpret_cast<const GLubyte*>(filtered.c_str());
}
