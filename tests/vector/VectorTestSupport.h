// Shared pieces of the vector tests: a headless surface with a stencil buffer,
// frame read-back, and reference renders of SVG text made by rsvg-convert.
#pragma once

#include "talp/platform/GLView.h"
#include "talp/platform/Image.h"
#include "tests/support/HeadlessScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vector_test {

const int kSize = 160;

inline bool attachView()
{
    talp::GLContextAttrs attrs = {8, 8, 8, 8, 24, 8};
    talp::GLView::setGLContextAttrs(attrs);
    return talp::test::attachHeadlessView("vector", kSize, kSize);
}

// Premultiplied RGBA, rows from the top, as the SVG reference has them.
inline std::vector<unsigned char> readFrame()
{
    std::vector<unsigned char> gl(size_t(kSize) * kSize * 4), top(gl.size());
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    for (int y = 0; y < kSize; ++y)
        std::copy(gl.begin() + size_t(kSize - 1 - y) * kSize * 4, gl.begin() + size_t(kSize - y) * kSize * 4,
                  top.begin() + size_t(y) * kSize * 4);
    return top;
}

inline std::string tempPath(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
}

// The SVG body drawn by rsvg-convert on a transparent kSize square; empty when it fails.
inline std::vector<unsigned char> referenceRender(const std::string& name, const std::string& body)
{
    const std::string svg = tempPath(name + ".svg"), png = tempPath(name + ".png");
    {
        std::ofstream out(svg);
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kSize << "\" height=\"" << kSize << "\">" << body
            << "</svg>\n";
    }
    const std::string cmd = "rsvg-convert -o '" + png + "' '" + svg + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    talp::Image img;
    std::vector<unsigned char> px;
    if (img.initWithImageFile(png) && img.getWidth() == kSize && img.getHeight() == kSize &&
        img.getDataLen() == kSize * kSize * 4) {
        px.assign(img.getData(), img.getData() + img.getDataLen());
        if (!img.hasPremultipliedAlpha()) {
            for (size_t i = 0; i < px.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                    px[i + c] = (unsigned char)((px[i + c] * px[i + 3] + 127) / 255);
        }
    }
    std::remove(svg.c_str());
    std::remove(png.c_str());
    return px;
}

struct Difference
{
    int worst = 0;   // largest channel difference of any pixel
    double mean = 0; // mean channel difference
    int painted = 0; // pixels the reference paints at all
    int over = 0;    // pixels past the per-pixel tolerance
};

inline Difference compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int tolerance)
{
    Difference d;
    double sum = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        int w = 0;
        for (int c = 0; c < 4; ++c)
            w = std::max(w, std::abs(int(a[i + c]) - int(b[i + c])));
        for (int c = 0; c < 4; ++c)
            sum += std::abs(int(a[i + c]) - int(b[i + c]));
        if (b[i + 3] > 0) ++d.painted;
        if (w > tolerance) {
            ++d.over;
            if (std::getenv("VECTOR_DEBUG"))
                std::printf("pixel %d,%d ours %d %d %d %d ref %d %d %d %d\n", int(i / 4) % 160, int(i / 4) / 160, a[i],
                            a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1], b[i + 2], b[i + 3]);
        }
        d.worst = std::max(d.worst, w);
    }
    d.mean = sum / double(a.size());
    return d;
}

} // namespace vector_test
