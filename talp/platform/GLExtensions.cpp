/*
 * Defines the extension pointers, null at start so that the checks in the header answer false
 * until a back end fills them.
 */
#include "talp/platform/GLExtensions.h"

namespace talp {

namespace glext {
PFNGLGENVERTEXARRAYSOESPROC genVertexArraysOES = nullptr;
PFNGLBINDVERTEXARRAYOESPROC bindVertexArrayOES = nullptr;
PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArraysOES = nullptr;
PFNGLISVERTEXARRAYOESPROC isVertexArrayOES = nullptr;
PFNGLMAPBUFFEROESPROC mapBufferOES = nullptr;
PFNGLUNMAPBUFFEROESPROC unmapBufferOES = nullptr;
} // namespace glext

} // namespace talp
