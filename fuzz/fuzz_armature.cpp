// Armature data in its three forms, chosen by the first byte: XML, JSON and the binary tree.
// Each armature read is then built, bone by bone, as a node would build it, and played:
// each of its first movements, looping and once, and as a list, for a few steps each.
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/foundation/ReleasePool.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace talp::studio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    LoadContext context;
    switch (data[0] % 3) {
    case 0:
        context.filename = "fuzz.xml";
        DataReaderHelper::addDataFromXml(body, &context);
        break;
    case 1:
        context.filename = "fuzz.json";
        DataReaderHelper::addDataFromJson(body, &context);
        break;
    default:
        context.filename = "fuzz.csb";
        DataReaderHelper::addDataFromBinary(data + 1, size - 1, &context);
        break;
    }
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    std::vector<std::string> names;
    for (const auto& entry : manager->getArmatureDatas())
        names.push_back(entry.first);
    for (const std::string& name : names) {
        Armature* armature = Armature::create(name);
        ArmatureAnimation* animation = armature ? armature->getAnimation() : nullptr;
        if (!animation) continue;
        const int movements = int(std::min<ssize_t>(animation->getMovementCount(), 3));
        std::vector<int> indexes;
        for (int m = 0; m < movements; ++m) {
            indexes.push_back(m);
            animation->playWithIndex(m, -1, m % 2);
            for (float step : {0.0f, 1.0f / 60, 0.5f, 2.0f})
                armature->update(step);
        }
        if (!indexes.empty()) {
            animation->playWithIndexes(indexes, 2, true);
            for (int i = 0; i < 4; ++i)
                armature->update(1.0f / 30);
            animation->gotoAndPause(1);
            armature->update(0.1f);
        }
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    return 0;
}
