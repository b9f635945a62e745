// Editor files, the form chosen by the first byte: JSON node files with their timelines,
// binary node files, JSON UI files and binary UI trees.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/actions/ActionManager.h"
#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"

#include <cstdint>
#include <cstdio>
#include <string>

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
    case 1:
        talp::CSLoader::createNode(path);
        talp::CSLoader::createTimeline(path);
        studio::timeline::ActionTimelineCache::getInstance()->purge();
        break;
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
