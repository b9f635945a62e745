#include "talp/render/CaptureScreen.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/platform/Viewport.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <list>
#include <string>

namespace talp {
namespace utils {

namespace {

void onCaptureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    int width = 0, height = 0;
    Size frame;
    if (RenderHost::get()->getFrameSize(&frame)) {
        width = (int)frame.width;
        height = (int)frame.height;
    } else {
        // Drivers without a GL view (tools, tests) capture the current viewport.
        GLint viewport[4] = {0, 0, 0, 0};
        viewport::get(viewport);
        width = viewport[2];
        height = viewport[3];
    }

    std::string outputFile;
    bool succeeded = false;
    FileUtils* files = FileUtils::getInstance();
    if (files) outputFile = files->isAbsolutePath(filename) ? filename : files->getWritablePath() + filename;

    const size_t rowBytes = (size_t)(width > 0 ? width : 0) * 4;
    unsigned char* buffer = width > 0 && height > 0 ? (unsigned char*)malloc(rowBytes * height) : nullptr;
    unsigned char* flipped = buffer ? (unsigned char*)malloc(rowBytes * height) : nullptr;
    if (buffer && flipped && files) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
        for (int row = 0; row < height; ++row) {
            memcpy(flipped + (size_t)(height - 1 - row) * rowBytes, buffer + (size_t)row * rowBytes, rowBytes);
        }
        Image* image = new Image();
        if (image->initWithRawPixels(flipped, (ssize_t)(rowBytes * height), width, height, 8, false)) {
            succeeded = image->saveToFile(outputFile, true);
        }
        image->release();
    } else {
        logError("captureScreen: cannot capture a %d x %d screen", width, height);
    }
    free(buffer);
    free(flipped);
    if (afterCaptured) afterCaptured(succeeded, outputFile);
}

// Each request its own command: a completion may ask for the next capture (a retry, a burst),
// and a shared command's callback would be overwritten while it runs.
struct CaptureRequest
{
    CustomCommand command;
    std::function<void(bool, const std::string&)> afterCaptured;
    std::string filename;
    bool running = false;
    bool done = false;
};

std::list<CaptureRequest>& captureRequests()
{
    static std::list<CaptureRequest> requests;
    return requests;
}

void runCaptureRequest(CaptureRequest* request)
{
    request->running = true;
    // Out of the request: the completion may queue more, and the request stays until swept.
    std::function<void(bool, const std::string&)> afterCaptured = std::move(request->afterCaptured);
    request->afterCaptured = nullptr;
    onCaptureScreen(afterCaptured, request->filename);
    request->running = false;
    request->done = true;
}

} // namespace

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    RenderHost* host = RenderHost::get();
    if (!host->getRenderer()) {
        logError("captureScreen: no renderer to queue the capture on");
        if (afterCaptured) afterCaptured(false, std::string());
        return;
    }
    // Requests that ran are let go here, never the one whose completion asks for this capture.
    std::list<CaptureRequest>& requests = captureRequests();
    for (auto it = requests.begin(); it != requests.end();)
        it = it->done && !it->running ? requests.erase(it) : std::next(it);

    CaptureRequest& request = requests.emplace_back();
    request.afterCaptured = afterCaptured;
    request.filename = filename;
    request.command.init(FLT_MAX);
    CaptureRequest* queued = &request;
    request.command.callback = [queued] { runCaptureRequest(queued); };
    // After every camera's pass, not in the first of them.
    host->addCommandAfterScene(&request.command);
}

} // namespace utils
} // namespace talp
