// Armature data in its three forms, chosen by the first byte: XML, JSON and the binary tree.
// Each armature read is then built, bone by bone, as a node would build it.
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/foundation/ReleasePool.h"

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
    for (const std::string& name : names)
        Armature::create(name);
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    ArmatureDataManager::destroyInstance();
    return 0;
}
