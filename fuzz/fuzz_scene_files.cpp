// Scene and component files, the form chosen by the first byte: 0 a JSON scene, 1 a binary
// scene (both with their components and triggers), 2 an editor XML layout converted and
// built with its timeline, 3 a component's attribute file, 4 an armature file a scene's
// render component names, built and played (a movement name, a zero byte, then the JSON
// file), 5 a custom filter's JSON description. What
// was built then runs a few frames, so animations and timelines step.
// Before the armature headers: they open a namespace talp::studio that would hide ::studio here.
#include "talp/editor/readers/CSLoader.h"

#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/actions/ActionManager.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/components/ComAttribute.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/scene/SceneReader.h"
#include "talp/extra/filters/CustomFilter.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scheduler.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void runFrames(talp::Node* node)
{
    if (!node) return;
    node->retain();
    node->onEnter();
    for (int i = 0; i < 4; ++i)
        talp::Director::getInstance()->getScheduler()->update(1.0f / 30);
    node->onExit();
    node->release();
}

// A scene whose one game object renders the armature file and plays the named movement.
std::string writeArmatureScene(const std::string& armatureFile, std::string movement)
{
    for (char& c : movement)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string text = R"({"classname": "TPNode", "name": "root", "gameobjects": [{"classname": "TPNode",
        "components": [{"classname": "TPArmature", "name": "doll", "selectedactionname": ")" +
                             movement + R"(", "fileData": {"path": ")" + armatureFile + R"(", "resourceType": 0}}]}]})";
    return fuzz::writeInput(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "-scene.json");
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
    static const char* const kSuffixes[] = {".json", ".csb", ".csd", ".json", ".ExportJson", ".json"};
    const int form = data[0] % 6;
    std::vector<std::string> parts;
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    if (form == 4) {
        // The movement name, then the armature file.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(body, 0, bodySize));
        parts.emplace_back(reinterpret_cast<const char*>(body), zero ? size_t(zero - body) : 0);
        if (zero) bodySize -= size_t(zero + 1 - body), body = zero + 1;
    }
    const std::string path = fuzz::writeInput(body, bodySize, kSuffixes[form]);
    if (path.empty()) return 0;
    std::string scene;
    switch (form) {
    case 0:
    case 1:
        runFrames(studio::SceneReader::getInstance()->createNodeWithSceneFile(path));
        break;
    case 2: {
        talp::CSLoader* loader = talp::CSLoader::getInstance();
        talp::Node* node = loader->createNodeWithFlatBuffersForSimulator(path);
        auto* cache = studio::timeline::ActionTimelineCache::getInstance();
        studio::timeline::ActionTimeline* action = cache->createActionWithFlatBuffersForSimulator(path);
        if (node && action) {
            node->runAction(action);
            action->gotoFrameAndPlay(0, true);
        }
        runFrames(node);
        cache->purge();
        break;
    }
    case 3:
        if (studio::ComAttribute* attributes = studio::ComAttribute::create()) attributes->parse(path);
        break;
    case 4:
        scene = writeArmatureScene(path, parts[0].substr(0, 64));
        if (!scene.empty()) runFrames(studio::SceneReader::getInstance()->createNodeWithSceneFile(scene));
        std::remove(scene.c_str());
        talp::studio::ArmatureDataManager::destroyInstance();
        break;
    default:
        if (auto* filter =
                talp::extension::CustomFilter::create(std::string(reinterpret_cast<const char*>(data + 1), size - 1)))
            filter->retain(), filter->release();
        break;
    }
    std::remove(path.c_str());
    talp::Director::getInstance()->getActionManager()->removeAllActions();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
