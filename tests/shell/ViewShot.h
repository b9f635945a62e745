// A capture of the program's view read back from its PNG, a pixel addressed with y upward from
// the bottom of the view, as the scene places it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "talp/platform/Image.h"

namespace shell_test {

class ViewShot
{
public:
    ViewShot(int width, int height) : _width(width), _height(height) {}
    ~ViewShot()
    {
        if (_image) _image->release();
    }
    ViewShot(const ViewShot&) = delete;
    ViewShot& operator=(const ViewShot&) = delete;

    // False when the file does not decode, or is not of the view's size with at least three
    // channels.
    bool load(const std::string& path)
    {
        if (_image) _image->release();
        _image = new talp::Image();
        if (!_image->initWithImageFile(path) || _image->getWidth() != _width || _image->getHeight() != _height)
            return false;
        _bpp = _image->getDataLen() / (ssize_t(_width) * _height);
        return _bpp >= 3;
    }
    // Channel c (0 red .. 2 blue) at (x, y).
    int channel(int x, int y, int c) const { return _image->getData()[((_height - 1 - y) * _width + x) * _bpp + c]; }
    // The colour at (x, y) as 0xRRGGBB.
    uint32_t rgb(int x, int y) const
    {
        const unsigned char* p = _image->getData() + ((_height - 1 - y) * _width + x) * _bpp;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }

private:
    int _width, _height;
    talp::Image* _image = nullptr;
    ssize_t _bpp = 0;
};

} // namespace shell_test
