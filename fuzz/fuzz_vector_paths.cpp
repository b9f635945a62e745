// Paths of the vector layer from a stream of commands with float arguments (NaN,
// infinities and huge values included), then filled and stroked.
#include "talp/vector/VectorPath.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Turns the input into one path, with each command byte choosing a path call and the bytes after
// it supplying raw float arguments, then tessellates the result. Nothing is compared afterwards,
// so a run only shows a fault by crashing or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talp::vector::Path path;
    size_t at = 0;
    // Past the end this gives 0 yet still advances, so a cut-off command is completed with zeros
    // and the loop then stops: with 6 bytes, a lineTo gets one real float and one 0, leaving at as
    // 9.
    auto next = [&]() {
        float v = 0;
        if (at + sizeof(v) <= size) std::memcpy(&v, data + at, sizeof(v));
        at += sizeof(v);
        return v;
    };
    // The cap bounds the work: the longest command takes 25 bytes, so at most 1600 are read.
    for (int commands = 0; at < size && commands < 64; ++commands) {
        const uint8_t command = data[at++];
        switch (command % 10) {
        case 0:
            path.moveTo(next(), next());
            break;
        case 1:
            path.lineTo(next(), next());
            break;
        case 2: {
            // Separate declarations read the floats in stream order, which call arguments would
            // not guarantee.
            float a = next(), b = next(), c = next(), d = next();
            path.quadTo(a, b, c, d);
            break;
        }
        case 3: {
            float a = next(), b = next(), c = next(), d = next(), e = next(), f = next();
            path.bezierTo(a, b, c, d, e, f);
            break;
        }
        case 4: {
            float a = next(), b = next(), c = next(), d = next(), e = next();
            // Bit 4 also varies among bytes that select this case: 14 passes 2, 24 passes 1.
            path.arc(a, b, c, d, e, command & 0x10 ? 1 : 2);
            break;
        }
        case 5:
            path.closePath();
            break;
        case 6: {
            float a = next(), b = next(), c = next(), d = next();
            path.rect(a, b, c, d);
            break;
        }
        case 7: {
            float a = next(), b = next(), c = next(), d = next(), e = next();
            path.roundedRect(a, b, c, d, e);
            break;
        }
        case 8: {
            float a = next(), b = next(), c = next();
            path.circle(a, b, c);
            break;
        }
        // Only remainder 9 lands here.
        default: {
            float a = next(), b = next(), c = next(), d = next();
            path.ellipse(a, b, c, d);
            break;
        }
        }
    }
    // Also reached with empty input, so a path without commands is tessellated too.
    std::vector<talp::vector::Vertex> stencil, fringe, cover, stroke;
    path.tessellateFill(true, stencil, fringe, cover);
    path.tessellateStroke(2.0f, 1.0f, 10.0f, stroke);
    return 0;
}
