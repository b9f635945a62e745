// Editor files, the form chosen by the first byte: JSON node files with their timelines,
// binary node files, JSON UI files and binary UI trees. A node file's timeline is run on
// its node and stepped a few frames, forwards, looping and from a seek.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/actions/ActionManager.h"
#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scheduler.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void stepTimeline(talp::Node* node, studio::timeline::ActionTimeline* action)
{
    node->retain();
    node->onEnter(); // a node that is not running holds its actions paused
    node->runAction(action);
    const int duration = action->getDuration();
    action->gotoFrameAndPlay(0, true);
    talp::Scheduler* scheduler = talp::Director::getInstance()->getScheduler();
    for (float step : {1.0f / 60, 0.25f, 1.0f, 5.0f})
        scheduler->update(step);
    action->gotoFrameAndPause(duration / 2);
    action->gotoFrameAndPlay(duration > 2 ? duration - 2 : 0, duration, false);
    for (int i = 0; i < 4; ++i)
        scheduler->update(1.0f / 30);
    node->stopAllActions();
    node->onExit();
    node->release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const char* const kSuffixes[] = {".json", ".csb", ".ExportJson", ".uib"};
    const int form = data[0] % 4;
    const std::string path = fuzz::writeInput(data + 1, size - 1, kSuffixes[form]);
    if (path.empty()) return 0;
    switch (form) {
    case 0:
    case 1: {
        talp::Node* node = talp::CSLoader::createNode(path);
        studio::timeline::ActionTimeline* action = talp::CSLoader::createTimeline(path);
        if (node && action) stepTimeline(node, action);
        studio::timeline::ActionTimelineCache::getInstance()->purge();
        break;
    }
    case 2:
        studio::GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
        break;
    default:
        studio::GUIReader::getInstance()->widgetFromBinaryFile(path.c_str());
        break;
    }
    std::remove(path.c_str());
    talp::Director::getInstance()->getActionManager()->removeAllActions();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
