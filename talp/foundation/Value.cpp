/*
 * Implements a tagged value that holds nothing, a scalar in place, or one heap-allocated string,
 * vector or map that it alone owns. The type tag decides which union member may be read, so the
 * two change together: clear frees by the old tag, and reset builds an empty payload before
 * setting the new one. Copying goes down through the containers and duplicates the whole tree,
 * while moving hands over the pointer and leaves the source empty. The scalar getters convert
 * between kinds and fall back to zero, false or empty text; the container getters only
 * dereference.
 */
#include "talp/foundation/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "talp/foundation/Utils.h"

namespace talp {

const ValueVector ValueVectorNull;
const ValueMap ValueMapNull;
const ValueMapIntKey ValueMapIntKeyNull;

// Set up during static initialization, whose order across source files is not fixed, so
// constructors of static objects elsewhere must not read it.
const Value Value::Null;

namespace {

// Toward zero, saturating at the int range; NaN gives 0.
int truncateToInt(double v)
{
    // NaN fails both comparisons below and would reach the cast, where converting it is undefined.
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int is
    // undefined. A double holds both int limits exactly, so 3e9 gives 2147483647 and -2.9 passes
    // through to become -2.
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Fixed notation keeps trailing zeros and never switches to an exponent: 0.5 with 7 digits gives
// 0.5000000.
std::string fixedText(double v, int digits)
{
    std::ostringstream out;
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(digits);
    out << v;
    return out.str();
}

} // namespace

// The other constructors delegate here first, so the tag and the union are already set when their
// bodies run.
Value::Value() : _type(Type::NONE)
{
    _field.doubleVal = 0;
}

Value::Value(unsigned char v) : Value()
{
    _type = Type::BYTE;
    _field.byteVal = v;
}

Value::Value(int v) : Value()
{
    _type = Type::INTEGER;
    _field.intVal = v;
}

Value::Value(float v) : Value()
{
    _type = Type::FLOAT;
    _field.floatVal = v;
}

Value::Value(double v) : Value()
{
    _type = Type::DOUBLE;
    _field.doubleVal = v;
}

Value::Value(bool v) : Value()
{
    _type = Type::BOOLEAN;
    _field.boolVal = v;
}

// Null is stored as empty text, so the result is a STRING, not a NONE value.
Value::Value(const char* v) : Value()
{
    _type = Type::STRING;
    _field.strVal = new std::string(v ? v : "");
}

Value::Value(const std::string& v) : Value()
{
    _type = Type::STRING;
    _field.strVal = new std::string(v);
}

Value::Value(const ValueVector& v) : Value()
{
    _type = Type::VECTOR;
    _field.vectorVal = new ValueVector(v);
}

// Takes over the elements without copying them; only the new vector object itself is allocated.
Value::Value(ValueVector&& v) : Value()
{
    _type = Type::VECTOR;
    _field.vectorVal = new ValueVector(std::move(v));
}

Value::Value(const ValueMap& v) : Value()
{
    _type = Type::MAP;
    _field.mapVal = new ValueMap(v);
}

Value::Value(ValueMap&& v) : Value()
{
    _type = Type::MAP;
    _field.mapVal = new ValueMap(std::move(v));
}

Value::Value(const ValueMapIntKey& v) : Value()
{
    _type = Type::INT_KEY_MAP;
    _field.intKeyMapVal = new ValueMapIntKey(v);
}

Value::Value(ValueMapIntKey&& v) : Value()
{
    _type = Type::INT_KEY_MAP;
    _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

// Delegating first makes this value NONE, so the assignment takes its direct path and allocates a
// payload of its own.
Value::Value(const Value& other) : Value()
{
    *this = other;
}

// The assignment finds nothing to free here and leaves other as NONE.
Value::Value(Value&& other) noexcept : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

Value& Value::operator=(const Value& other)
{
    if (this == &other) return *this;
    if (_type == Type::VECTOR || _type == Type::MAP || _type == Type::INT_KEY_MAP) {
        // The source may live inside this value's own tree: copy it out before touching ours.
        Value copy(other);
        // The copy shares nothing with the old tree, so the move may free that tree even when
        // other was part of it. This does not recurse further: the copy began as NONE and skipped
        // this branch.
        return *this = std::move(copy);
    }
    // From here on this value held no container. After reset a payload of the right type exists
    // for the cases to assign into; string over string reuses the string object already there.
    reset(other._type);
    switch (other._type) {
    case Type::BYTE:
        _field.byteVal = other._field.byteVal;
        break;
    case Type::BOOLEAN:
        _field.boolVal = other._field.boolVal;
        break;
    case Type::INTEGER:
        _field.intVal = other._field.intVal;
        break;
    case Type::FLOAT:
        _field.floatVal = other._field.floatVal;
        break;
    case Type::DOUBLE:
        _field.doubleVal = other._field.doubleVal;
        break;
    case Type::STRING:
        *_field.strVal = *other._field.strVal;
        break;
    case Type::VECTOR:
        *_field.vectorVal = *other._field.vectorVal;
        break;
    case Type::MAP:
        *_field.mapVal = *other._field.mapVal;
        // Gives the copy the same fill limit as the source, so later insertions rehash at the same
        // load.
        _field.mapVal->max_load_factor(other._field.mapVal->max_load_factor());
        break;
    case Type::INT_KEY_MAP:
        *_field.intKeyMapVal = *other._field.intKeyMapVal;
        _field.intKeyMapVal->max_load_factor(other._field.intKeyMapVal->max_load_factor());
        break;
    case Type::NONE:
        break;
    }
    return *this;
}

// Frees the old payload, then takes other's union as it stands, so no element is copied and
// pointers into a moved container stay good under the new owner.
Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other) return *this;
    clear();
    _field = other._field;
    _type = other._type;
    // Without this both values would own the same pointer and the second destructor would delete
    // it again.
    other._field.doubleVal = 0;
    other._type = Type::NONE;
    return *this;
}

Value& Value::operator=(unsigned char v)
{
    reset(Type::BYTE);
    _field.byteVal = v;
    return *this;
}

Value& Value::operator=(int v)
{
    reset(Type::INTEGER);
    _field.intVal = v;
    return *this;
}

Value& Value::operator=(float v)
{
    reset(Type::FLOAT);
    _field.floatVal = v;
    return *this;
}

Value& Value::operator=(double v)
{
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v)
{
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const char* v)
{
    // Copy first: v may point into the text this value owns.
    std::string text(v ? v : "");
    reset(Type::STRING);
    _field.strVal->swap(text);
    return *this;
}

Value& Value::operator=(const std::string& v)
{
    // Copied before reset, because v may be this value's own string or one inside the tree that
    // reset frees.
    std::string text(v);
    reset(Type::STRING);
    _field.strVal->swap(text);
    return *this;
}

Value& Value::operator=(const ValueVector& v)
{
    // A copy first, in case v lives inside this value's own tree.
    ValueVector copy(v);
    reset(Type::VECTOR);
    // After the swap the local holds the previous elements, if there were any, and frees them on
    // return.
    _field.vectorVal->swap(copy);
    return *this;
}

Value& Value::operator=(ValueVector&& v)
{
    // Moved out before reset, since v may be the very container this value owns, or one nested in
    // it.
    ValueVector taken(std::move(v));
    reset(Type::VECTOR);
    _field.vectorVal->swap(taken);
    return *this;
}

Value& Value::operator=(const ValueMap& v)
{
    ValueMap copy(v);
    reset(Type::MAP);
    _field.mapVal->swap(copy);
    return *this;
}

Value& Value::operator=(ValueMap&& v)
{
    ValueMap taken(std::move(v));
    reset(Type::MAP);
    _field.mapVal->swap(taken);
    return *this;
}

Value& Value::operator=(const ValueMapIntKey& v)
{
    ValueMapIntKey copy(v);
    reset(Type::INT_KEY_MAP);
    _field.intKeyMapVal->swap(copy);
    return *this;
}

Value& Value::operator=(ValueMapIntKey&& v)
{
    ValueMapIntKey taken(std::move(v));
    reset(Type::INT_KEY_MAP);
    _field.intKeyMapVal->swap(taken);
    return *this;
}

// Values of different types are never equal, so INTEGER 1 differs from DOUBLE 1.0. Containers
// compare element by element through this same operator, and maps do so regardless of iteration
// order.
bool Value::operator==(const Value& other) const
{
    // Saves walking the tree against itself. It also makes a value holding NaN equal to itself,
    // though not to a second value holding NaN.
    if (this == &other) return true;
    if (_type != other._type) return false;
    switch (_type) {
    case Type::NONE:
        return true;
    case Type::BYTE:
        return _field.byteVal == other._field.byteVal;
    case Type::INTEGER:
        return _field.intVal == other._field.intVal;
    case Type::FLOAT:
        return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal == other._field.boolVal;
    case Type::STRING:
        return *_field.strVal == *other._field.strVal;
    case Type::VECTOR:
        return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP:
        return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP:
        return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    return false;
}

// Keeps the low eight bits of the integer result: 300 gives 44 and -1 gives 255. Floating values
// saturate to int first, so 1e10 becomes 2147483647 and then 255.
unsigned char Value::asByte() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<unsigned char>(_field.intVal);
    case Type::FLOAT:
        return static_cast<unsigned char>(truncateToInt(_field.floatVal));
    case Type::DOUBLE:
        return static_cast<unsigned char>(truncateToInt(_field.doubleVal));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(atoi(_field.strVal->c_str()));
    default:
        return 0;
    }
}

int Value::asInt() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        return truncateToInt(_field.floatVal);
    case Type::DOUBLE:
        return truncateToInt(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        // Reads the leading integer and ignores what follows: "12abc" gives 12, "3.9" gives 3, and
        // text without a leading number gives 0.
        return atoi(_field.strVal->c_str());
    default:
        return 0;
    }
}

float Value::asFloat() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<float>(_field.intVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        return static_cast<float>(utils::atof(_field.strVal->c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        // utils::atof keeps at most 7 decimals, so a DOUBLE written by asString with 16 decimals
        // does not come back with all of them.
        return utils::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Only these two exact spellings are false; "False", "0.0" and "no" all count as true.
        return !(*_field.strVal == "0" || *_field.strVal == "false");
    default:
        return false;
    }
}

std::string Value::asString() const
{
    switch (_type) {
    case Type::BYTE:
        // The byte becomes a character, not its decimal digits: 65 gives "A", where INTEGER 65
        // gives "65".
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::FLOAT:
        return fixedText(_field.floatVal, 7);
    case Type::DOUBLE:
        return fixedText(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    default:
        return std::string();
    }
}

// Returns the live container, so edits change this value. The reference goes stale once the value
// is cleared, destroyed or assigned another type. The tag is not checked: on another type this
// would read the wrong union member.
ValueVector& Value::asValueVector()
{
    return *_field.vectorVal;
}

const ValueVector& Value::asValueVector() const
{
    return *_field.vectorVal;
}

ValueMap& Value::asValueMap()
{
    return *_field.mapVal;
}

const ValueMap& Value::asValueMap() const
{
    return *_field.mapVal;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    return *_field.intKeyMapVal;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return *_field.intKeyMapVal;
}

namespace {

// Appends v to out, recursing one level per nested container. The caller has already written the
// indentation and key, so a scalar adds just its text and a line end.
void visit(const Value& v, int depth, std::string& out)
{
    switch (v.getType()) {
    case Value::Type::VECTOR: {
        // A nested container follows its parent's "key: ", so it breaks the line first; the root
        // has no key before it.
        if (depth > 0) out += '\n';
        out.append(depth, '\t');
        out += "[\n";
        int i = 0;
        for (const auto& child : v.asValueVector()) {
            out.append(depth + 1, '\t');
            out += std::to_string(i++);
            out += ": ";
            visit(child, depth + 1, out);
        }
        out.append(depth, '\t');
        out += "]\n";
        break;
    }
    case Value::Type::MAP: {
        if (depth > 0) out += '\n';
        out.append(depth, '\t');
        out += "{\n";
        // The order is that of the hash table, so two equal maps may be dumped in different
        // orders.
        for (const auto& entry : v.asValueMap()) {
            out.append(depth + 1, '\t');
            out += entry.first;
            out += ": ";
            visit(entry.second, depth + 1, out);
        }
        out.append(depth, '\t');
        out += "}\n";
        break;
    }
    case Value::Type::INT_KEY_MAP: {
        if (depth > 0) out += '\n';
        out.append(depth, '\t');
        out += "{\n";
        for (const auto& entry : v.asIntKeyMap()) {
            out.append(depth + 1, '\t');
            out += std::to_string(entry.first);
            out += ": ";
            visit(entry.second, depth + 1, out);
        }
        out.append(depth, '\t');
        out += "}\n";
        break;
    }
    default:
        // asString returns empty text for NONE, which leaves the key with nothing after it.
        out += v.asString();
        out += '\n';
        break;
    }
}

} // namespace

std::string Value::getDescription() const
{
    // The dump starts with a line break. A vector holding just INTEGER 5 gives a blank line, "[",
    // a tab with "0: 5", and "]".
    std::string out = "\n";
    visit(*this, 0, out);
    return out;
}

// Deletes through the member named by the tag; deleting a container destroys its child values and
// so the whole subtree. Calling it again does nothing more, as the tag is then NONE.
void Value::clear()
{
    switch (_type) {
    case Type::STRING:
        delete _field.strVal;
        break;
    case Type::VECTOR:
        delete _field.vectorVal;
        break;
    case Type::MAP:
        delete _field.mapVal;
        break;
    case Type::INT_KEY_MAP:
        delete _field.intKeyMapVal;
        break;
    default:
        break;
    }
    _field.doubleVal = 0;
    _type = Type::NONE;
}

void Value::reset(Type type)
{
    // The old content survives when the type already matches, so a caller must overwrite or swap
    // it afterwards.
    if (_type == type) return;
    clear();
    switch (type) {
    case Type::STRING:
        _field.strVal = new std::string();
        break;
    case Type::VECTOR:
        _field.vectorVal = new ValueVector();
        break;
    case Type::MAP:
        _field.mapVal = new ValueMap();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = new ValueMapIntKey();
        break;
    default:
        break;
    }
    // Set last: if an allocation above throws, the value stays a valid NONE instead of claiming a
    // payload it lacks.
    _type = type;
}

} // namespace talp
