// OpenGL ES 2.0 headers plus the extension entry points the renderer uses
// beside the core interface (vertex-array objects, buffer mapping). The platform
// back end fills the pointers once a context is current; a null pointer means
// the driver lacks the extension.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace talp {
namespace glext {

extern PFNGLGENVERTEXARRAYSOESPROC genVertexArraysOES;
extern PFNGLBINDVERTEXARRAYOESPROC bindVertexArrayOES;
extern PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArraysOES;
extern PFNGLISVERTEXARRAYOESPROC isVertexArrayOES;
extern PFNGLMAPBUFFEROESPROC mapBufferOES;
extern PFNGLUNMAPBUFFEROESPROC unmapBufferOES;

inline bool hasVertexArrayObject()
{
    return genVertexArraysOES && bindVertexArrayOES && deleteVertexArraysOES;
}
inline bool hasMapBuffer()
{
    return mapBufferOES && unmapBufferOES;
}

} // namespace glext
} // namespace talp
