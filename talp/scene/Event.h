// Base of the events that the event dispatcher delivers to listeners.
#pragma once

#include <string>

#include "talp/foundation/Ref.h"

namespace talp {

class Node;

class Event : public Ref
{
public:
    enum class Type
    {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        GAME_CONTROLLER = 5,
        CUSTOM = 6,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    // The node of the listener being called; null for fixed-priority listeners.
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }
    // Read and written by scripts only.
    const std::string& getResult() const { return _result; }
    void setResult(const std::string& result) { _result = result; }

protected:
    Type _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
    std::string _result;
};

} // namespace talp
