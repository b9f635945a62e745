// Lets scripts implement widget classes that UI files name but the engine does not know:
// a script function creates the widget, another receives the file's custom settings.
#pragma once

#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"

namespace studio {

class CustomGUIReader : public talp::Ref
{
public:
    // Registers the class name with the object factory and the UI file reader. The reader
    // holds one reference that nothing releases; should a script release it, both stop
    // reaching it.
    static CustomGUIReader* create(const std::string& className, int createHandler, int propertiesHandler);
    bool init(const std::string& className, int createHandler, int propertiesHandler);

    // The engine object the script's create function returned; null for anything else.
    talp::Ref* createInstance();
    // Hands the class name, the widget and the settings as compact JSON text to the script.
    void applyCustomProperties(const std::string& className, talp::Ref* widget, const rapidjson::Value& customProperty);

    ~CustomGUIReader() override;

protected:
    CustomGUIReader() = default;

    std::string _widgetClassName;
    int _createHandler = 0;
    int _propertiesHandler = 0;
    // What the object factory's creator reaches the reader through: emptied when the reader
    // goes, since the factory cannot forget a name.
    std::shared_ptr<CustomGUIReader*> _factorySlot;
};

} // namespace studio
