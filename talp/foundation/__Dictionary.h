// Reference-counted dictionary of retained objects under string or integer keys
// (older interface); the key kind is fixed by the first insertion.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/DataVisitor.h"
#include "talp/foundation/Ref.h"

#include <cstdint>
#include <string>

namespace talp {

class DictElement;

class __Dictionary : public Ref, public Clonable
{
public:
    enum class DictType
    {
        UNKNOWN = 0,
        STR_KEY,
        INT_KEY,
    };

    __Dictionary();
    ~__Dictionary() override;

    static __Dictionary* create();

    // Null when the kind is not the one asked for or nothing is stored under the key.
    Ref* objectForKey(const std::string& key);
    Ref* objectForKey(intptr_t key);

    // Retains the object and releases the one it replaces; the same object again changes nothing.
    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, intptr_t key);

    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(intptr_t key);
    void removeAllObjects();

    unsigned int count() const;
    DictType getType() const { return _dictType; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Dictionary* clone() const override;

private:
    DictElement* findElement(const std::string& key) const;
    DictElement* findElement(intptr_t key) const;
    void addElement(Ref* object, const std::string& key);
    void addElement(Ref* object, intptr_t key);
    void removeElement(DictElement* element);

    // uthash table head: elements in insertion order.
    DictElement* _elements;
    DictType _dictType;
};

} // namespace talp
