// The process-wide table of the UI animations read from every UI file, listed under the file's
// name, so scripts can play an animation by file and animation name.
#pragma once

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

namespace talp {
class CallFunc;
}

namespace studio {

class ActionObject;
class StudioLoader;
struct stExpStudioNode;

class ActionManagerEx : public talp::Ref
{
public:
    static ActionManagerEx* getInstance();
    static void destroyInstance();

    ~ActionManagerEx() override;

    void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, talp::Ref* root);
    void initWithBinary(const char* file, talp::Ref* root, StudioLoader* loader, stExpStudioNode* pCocoNode);

    ActionObject* getActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName, talp::CallFunc* func);
    void releaseActions();

private:
    ActionManagerEx() = default;

    std::unordered_map<std::string, talp::Vector<ActionObject*>> _actionDic;
};

} // namespace studio
