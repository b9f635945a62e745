// The older script interface: the global value classes TPPoint, TPRect and TPSize, the
// object array TPArray and string object TPString, the global matrix-stack functions,
// the older label classes, and the cast that also understands the older class names.
// Every function here tests all argument slots before it reads one (the strict style).
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__String.h"
#include "talp/platform/ContentsOfFile.h"
#include "talp/scene/MatrixStackCompat.h"
#include "talp/scripting/lua-bindings/core/LuaDeprecatedLabels.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace talp;

namespace {

// Hands the failed test on to luaCheckFailedError and passes its int back, so a binding can test
// and leave in one statement. The err must be the one filled by the test that failed.
int failed(lua_State* L, const char* name, SbindCheckError* err)
{
    return luaCheckFailedError(L, name, err);
}

int invalidSelf(lua_State* L, const char* name)
{
    return luaL_error(L, "invalid 'self' in function '%s'", name);
}

// --- TPPoint, TPRect, TPSize: constructors that give plain tables.

template <int N> bool numbersForm(lua_State* L, const char* type, SbindCheckError* err)
{
    // The class table sits in slot 1 because scripts call these with a colon, so the numbers begin
    // at slot 2. For N = 4 they fill slots 2 to 5, and slot 6 must be the end.
    if (!sbind_check_class_table(L, 1, type, 0, err)) return false;
    for (int i = 0; i < N; ++i)
        if (!sbind_check_number(L, 2 + i, 0, err)) return false;
    return sbind_check_end(L, 2 + N, err) != 0;
}

// Accepts two call forms: N numbers, or nothing after the class table. The caller may use out only
// after true; on false the failure has already been reported and the caller returns no results.
template <int N> bool valueForm(lua_State* L, const char* type, float out[N])
{
    SbindCheckError err;
    if (numbersForm<N>(L, type, &err)) {
        for (int i = 0; i < N; ++i)
            out[i] = float(sbind_to_number(L, 2 + i, 0));
        return true;
    }
    // The second form gets an error record of its own, since the first may already be filled by
    // the failed numbers test.
    SbindCheckError empty;
    // TPPoint:new() ends here with 0, 0. TPPoint:new(5) fits neither form: the numbers test fails
    // at slot 3 and this one at slot 2.
    if (sbind_check_class_table(L, 1, type, 0, &empty) && sbind_check_end(L, 2, &empty)) {
        for (int i = 0; i < N; ++i)
            out[i] = 0;
        return true;
    }
    // The report describes the failure of the form without arguments, even when the script meant
    // to pass numbers.
    failed(L, "new", &empty);
    return false;
}

int pointNew(lua_State* L)
{
    // The array length must equal the N given to valueForm, because a plain array parameter does
    // not carry its size and the compiler would not notice a shorter one.
    float v[2];
    if (!valueForm<2>(L, "TPPoint", v)) return 0;
    vec2_to_lua(L, Vec2(v[0], v[1]));
    return 1;
}

int rectNew(lua_State* L)
{
    // Four numbers or none; they go to the Rect constructor in the order the script gave them.
    float v[4];
    if (!valueForm<4>(L, "TPRect", v)) return 0;
    rect_to_lua(L, Rect(v[0], v[1], v[2], v[3]));
    return 1;
}

int sizeNew(lua_State* L)
{
    float v[2];
    if (!valueForm<2>(L, "TPSize", v)) return 0;
    size_to_lua(L, Size(v[0], v[1]));
    return 1;
}

// Collector handed to the TPPoint class declaration. Deleting null does nothing, so a slot that
// yields no object needs no test here.
int pointCollect(lua_State* L)
{
    delete static_cast<Vec2*>(sbind_to_object(L, 1, nullptr));
    return 0;
}

// --- TPArray

__Array* arrayAt(lua_State* L, int lo)
{
    // The void pointer is read as a Ref first and then cast down to the array class. static_cast
    // makes no runtime check, so the slot must have passed its type test before this is called.
    return static_cast<__Array*>(static_cast<Ref*>(sbind_to_object(L, lo, nullptr)));
}

// May return null, because nil passes the object slot test. Each caller decides whether null is an
// error, is ignored or is passed on.
Ref* refAt(lua_State* L, int lo)
{
    return static_cast<Ref*>(sbind_to_object(L, lo, nullptr));
}

// Common exit of the array creators. A null array becomes nil, so the script gets exactly one
// result either way.
int pushArray(lua_State* L, __Array* array)
{
    if (!array) {
        lua_pushnil(L);
        return 1;
    }
    sbindfix_push_ref_object(L, int(array->id), &array->scriptId, array, "TPArray");
    return 1;
}

// Same contract as pushArray, with the object pushed under the TPString type.
int pushString(lua_State* L, __String* string)
{
    if (!string) {
        lua_pushnil(L);
        return 1;
    }
    sbindfix_push_ref_object(L, int(string->id), &string->scriptId, string, "TPString");
    return 1;
}

// Slot tests of one function: "o" object of `types[i]`, "a" a TPArray, "n" number,
// "s" string, "b" optional boolean. Slot 1 is the receiver (member) or the class table.
bool checkSlots(lua_State* L, bool member, const char* receiver, const char* params, SbindCheckError* err)
{
    // The receiver is tested first. Taking replaceObjectAtIndex with "nob" as the example, slot 2
    // must be a number, slot 3 an object, slot 4 may hold a boolean, and slot 5 must be the end.
    if (member ? !sbind_check_usertype(L, 1, receiver, 0, err) : !sbind_check_class_table(L, 1, receiver, 0, err))
        return false;
    int lo = 2;
    for (const char* p = params; *p; ++p, ++lo) {
        switch (*p) {
        case 'o':
            // Every 'o' is tested against tp.Ref, whatever kind of object the function works with.
            if (!sbind_check_usertype(L, lo, "tp.Ref", 0, err)) return false;
            break;
        case 'a':
            if (!sbind_check_usertype(L, lo, "TPArray", 0, err)) return false;
            break;
        case 'n':
            if (!sbind_check_number(L, lo, 0, err)) return false;
            break;
        case 's':
            if (!sbind_check_string(L, lo, 0, err)) return false;
            break;
        case 'b':
            // The 1 marks the slot as optional. The functions that read it pass a default of 1 as
            // well, so a flag left out counts as true.
            if (!sbind_check_boolean(L, lo, 1, err)) return false;
            break;
        }
    }
    // After the loop lo is one past the last described slot, so surplus arguments make the test
    // fail.
    return sbind_check_end(L, lo, err) != 0;
}

// Script numbers are doubles, so they pass through a clamped 64-bit integer before being narrowed
// to unsigned. A position of -1 becomes 4294967295 with a 32-bit unsigned int; where ssize_t has
// 64 bits, the callers' single upper-bound test then refuses it.
unsigned int indexAt(lua_State* L, int lo)
{
    return static_cast<unsigned int>(talp::toIntegerClamped<long long>(sbind_to_number(L, lo, 0)));
}

// The array keeps retained, non-null objects at 0 ... count - 1, so positions and
// objects are tested here instead of reaching past the storage or retaining nil.
int badIndex(lua_State* L, const char* name, unsigned int index, ssize_t limit)
{
    // The limit is the number of permitted positions, not the last one. luaL_error does not
    // return; the return statement only lets callers leave in the same form.
    return luaL_error(L, "TPArray:%s: position %u is outside the array (%d positions)", name, index, int(limit));
}

// Keeps null out of the storage: the functions that would put an object into an array call this
// when refAt gives null.
int nilObject(lua_State* L, const char* name)
{
    return luaL_error(L, "TPArray:%s: the object is nil", name);
}

// Opens a member function and leaves err and self as locals, so it can stand only once in a
// function. The slot test must come before arrayAt, whose cast relies on it. Self is tested
// separately because nil gets through the type test.
#define TP_ARRAY_MEMBER(fname, params)                                                                                 \
    SbindCheckError err;                                                                                               \
    if (!checkSlots(L, true, "TPArray", params, &err)) return failed(L, fname, &err);                                  \
    __Array* self = arrayAt(L, 1);                                                                                     \
    if (!self) return invalidSelf(L, fname);

// The counterpart for functions called on the class itself, such as TPArray:create(). Slot 1 then
// holds the class table, so there is no self to fetch and parameters still start at slot 2.
#define TP_ARRAY_STATIC(fname, params)                                                                                 \
    SbindCheckError err;                                                                                               \
    if (!checkSlots(L, false, "TPArray", params, &err)) return failed(L, fname, &err);

int arrayCreate(lua_State* L)
{
    TP_ARRAY_STATIC("create", "")
    return pushArray(L, __Array::create());
}

int arrayCreateWithObject(lua_State* L)
{
    TP_ARRAY_STATIC("createWithObject", "o")
    Ref* object = refAt(L, 2);
    // A nil object passes the slot test, so it has to be refused here before an array is built
    // around it.
    if (!object) return nilObject(L, "createWithObject");
    return pushArray(L, __Array::createWithObject(object));
}

int arrayCreateWithArray(lua_State* L)
{
    TP_ARRAY_STATIC("createWithArray", "a")
    __Array* other = arrayAt(L, 2);
    // A nil source array is no error; the script gets nil back instead of a copy.
    return pushArray(L, other ? __Array::createWithArray(other) : nullptr);
}

int arrayCreateWithContentsOfFile(lua_State* L)
{
    // If the loader gives null, pushArray turns it into nil, which is how a script can tell that
    // no array was made.
    TP_ARRAY_STATIC("createWithContentsOfFile", "s")
    return pushArray(L, createArrayWithContentsOfFile(sbind_to_text(L, 2, "")));
}

int arrayCreateWithCapacity(lua_State* L)
{
    TP_ARRAY_STATIC("createWithCapacity", "n")
    return pushArray(L, __Array::createWithCapacity(ssize_t(indexAt(L, 2))));
}

int arrayCount(lua_State* L)
{
    TP_ARRAY_MEMBER("count", "")
    lua_pushnumber(L, lua_Number(self->count()));
    return 1;
}

int arrayCapacity(lua_State* L)
{
    TP_ARRAY_MEMBER("capacity", "")
    lua_pushnumber(L, lua_Number(self->capacity()));
    return 1;
}

int arrayIndexOfObject(lua_State* L)
{
    // The result goes through uint32_t before it becomes a script number, so a native result of -1
    // reaches the script as 4294967295 and not as -1. Scripts that test for a missing object must
    // compare with that value.
    TP_ARRAY_MEMBER("indexOfObject", "o")
    lua_pushnumber(L, lua_Number(static_cast<uint32_t>(self->indexOfObject(refAt(L, 2)))));
    return 1;
}

int arrayObjectAtIndex(lua_State* L)
{
    TP_ARRAY_MEMBER("objectAtIndex", "n")
    unsigned int index = indexAt(L, 2);
    // The index is cast to the signed type of count() so that both sides compare as signed. With 3
    // elements, positions 0 to 2 pass and 3 is refused.
    if (ssize_t(index) >= self->count()) return badIndex(L, "objectAtIndex", index, self->count());
    pushRefObject(L, "tp.Ref", self->objectAtIndex(index));
    return 1;
}

int arrayLastObject(lua_State* L)
{
    // An empty array does not reach lastObject(); null is pushed in its place.
    TP_ARRAY_MEMBER("lastObject", "")
    pushRefObject(L, "tp.Ref", self->count() > 0 ? self->lastObject() : nullptr);
    return 1;
}

int arrayRandomObject(lua_State* L)
{
    // Guarded like lastObject, since there is no position to choose from when the count is 0.
    TP_ARRAY_MEMBER("randomObject", "")
    pushRefObject(L, "tp.Ref", self->count() > 0 ? self->randomObject() : nullptr);
    return 1;
}

int arrayIsEqualToArray(lua_State* L)
{
    TP_ARRAY_MEMBER("isEqualToArray", "a")
    __Array* other = arrayAt(L, 2);
    // Element-wise over the receiver: only a receiver without elements needs no other array.
    bool equal = other ? self->isEqualToArray(other) : self->count() == 0;
    lua_pushboolean(L, equal ? 1 : 0);
    return 1;
}

int arrayContainsObject(lua_State* L)
{
    TP_ARRAY_MEMBER("containsObject", "o")
    lua_pushboolean(L, self->containsObject(refAt(L, 2)) ? 1 : 0);
    return 1;
}

int arrayAddObject(lua_State* L)
{
    TP_ARRAY_MEMBER("addObject", "o")
    Ref* object = refAt(L, 2);
    // Raises an error instead of ignoring nil, unlike the remove functions, where a nil object
    // simply has nothing to match.
    if (!object) return nilObject(L, "addObject");
    self->addObject(object);
    return 0;
}

int arrayAddObjectsFromArray(lua_State* L)
{
    // A nil array counts as one without elements: the receiver stays as it is and no error is
    // raised.
    TP_ARRAY_MEMBER("addObjectsFromArray", "a")
    if (__Array* other = arrayAt(L, 2)) self->addObjectsFromArray(other);
    return 0;
}

int arrayInsertObject(lua_State* L)
{
    TP_ARRAY_MEMBER("insertObject", "on")
    Ref* object = refAt(L, 2);
    unsigned int index = indexAt(L, 3);
    // The nil test comes before the position test, so a call with both mistakes reports the
    // object.
    if (!object) return nilObject(L, "insertObject");
    // Inserting may also append, so a position equal to the count is allowed. With 3 elements, 0
    // to 3 pass, and the message for position 4 names 4 positions.
    if (ssize_t(index) > self->count()) return badIndex(L, "insertObject", index, self->count() + 1);
    self->insertObject(object, index);
    return 0;
}

int arrayRemoveLastObject(lua_State* L)
{
    // The optional flag is handed to the native call and defaults to true. On an empty array the
    // function does nothing and raises no error.
    TP_ARRAY_MEMBER("removeLastObject", "b")
    bool release = sbind_to_boolean(L, 2, 1) != 0;
    if (self->count() > 0) self->removeLastObject(release);
    return 0;
}

int arrayRemoveObject(lua_State* L)
{
    // The object is in slot 2 and the flag in slot 3. A nil object is skipped quietly, as the
    // array holds no null that could match it.
    TP_ARRAY_MEMBER("removeObject", "ob")
    Ref* object = refAt(L, 2);
    bool release = sbind_to_boolean(L, 3, 1) != 0;
    if (object) self->removeObject(object, release);
    return 0;
}

int arrayRemoveObjectAtIndex(lua_State* L)
{
    TP_ARRAY_MEMBER("removeObjectAtIndex", "nb")
    unsigned int index = indexAt(L, 2);
    bool release = sbind_to_boolean(L, 3, 1) != 0;
    // Unlike removal by object, a position that does not exist is an error, because passing it on
    // would reach past the storage.
    if (ssize_t(index) >= self->count()) return badIndex(L, "removeObjectAtIndex", index, self->count());
    self->removeObjectAtIndex(index, release);
    return 0;
}

int arrayRemoveObjectsInArray(lua_State* L)
{
    TP_ARRAY_MEMBER("removeObjectsInArray", "a")
    if (__Array* other = arrayAt(L, 2)) self->removeObjectsInArray(other);
    return 0;
}

int arrayRemoveAllObjects(lua_State* L)
{
    TP_ARRAY_MEMBER("removeAllObjects", "")
    self->removeAllObjects();
    return 0;
}

int arrayFastRemoveObject(lua_State* L)
{
    TP_ARRAY_MEMBER("fastRemoveObject", "o")
    Ref* object = refAt(L, 2);
    // Membership is tested first, so an object that is not in the array leaves it unchanged and
    // never reaches the native removal. This costs an extra search.
    if (object && self->containsObject(object)) self->fastRemoveObject(object);
    return 0;
}

int arrayFastRemoveObjectAtIndex(lua_State* L)
{
    TP_ARRAY_MEMBER("fastRemoveObjectAtIndex", "n")
    unsigned int index = indexAt(L, 2);
    if (ssize_t(index) >= self->count()) return badIndex(L, "fastRemoveObjectAtIndex", index, self->count());
    self->fastRemoveObjectAtIndex(index);
    return 0;
}

int arrayExchangeObject(lua_State* L)
{
    TP_ARRAY_MEMBER("exchangeObject", "oo")
    self->exchangeObject(refAt(L, 2), refAt(L, 3));
    return 0;
}

int arrayExchangeObjectAtIndex(lua_State* L)
{
    TP_ARRAY_MEMBER("exchangeObjectAtIndex", "nn")
    unsigned int a = indexAt(L, 2), b = indexAt(L, 3);
    // Both positions are tested before anything moves, so a failed call leaves the order
    // unchanged. The first bad position is the one reported.
    if (ssize_t(a) >= self->count()) return badIndex(L, "exchangeObjectAtIndex", a, self->count());
    if (ssize_t(b) >= self->count()) return badIndex(L, "exchangeObjectAtIndex", b, self->count());
    self->exchangeObjectAtIndex(a, b);
    return 0;
}

int arrayReverseObjects(lua_State* L)
{
    TP_ARRAY_MEMBER("reverseObjects", "")
    self->reverseObjects();
    return 0;
}

int arrayReduceMemoryFootprint(lua_State* L)
{
    TP_ARRAY_MEMBER("reduceMemoryFootprint", "")
    self->reduceMemoryFootprint();
    return 0;
}

int arrayReplaceObjectAtIndex(lua_State* L)
{
    TP_ARRAY_MEMBER("replaceObjectAtIndex", "nob")
    unsigned int index = indexAt(L, 2);
    Ref* object = refAt(L, 3);
    bool release = sbind_to_boolean(L, 4, 1) != 0;
    // Here the position is tested before the object, the reverse of insertObject. The position
    // must already be occupied: with 3 elements, 3 is refused here although insertObject accepts
    // it.
    if (ssize_t(index) >= self->count()) return badIndex(L, "replaceObjectAtIndex", index, self->count());
    if (!object) return nilObject(L, "replaceObjectAtIndex");
    self->replaceObjectAtIndex(index, object, release);
    return 0;
}

// --- TPString

__String* stringAt(lua_State* L)
{
    // Works like arrayAt but reads slot 1 only. The result can be null, which TP_STRING_MEMBER
    // turns into an invalid self error.
    return static_cast<__String*>(static_cast<Ref*>(sbind_to_object(L, 1, nullptr)));
}

// The string counterpart of TP_ARRAY_MEMBER. The receiver type is a parameter because the reading
// functions test for "const TPString" while isEqual tests for "TPString".
#define TP_STRING_MEMBER(fname, receiver, params)                                                                      \
    SbindCheckError err;                                                                                               \
    if (!checkSlots(L, true, receiver, params, &err)) return failed(L, fname, &err);                                   \
    __String* self = stringAt(L);                                                                                      \
    if (!self) return invalidSelf(L, fname);

int stringIntValue(lua_State* L)
{
    TP_STRING_MEMBER("intValue", "const TPString", "")
    lua_pushnumber(L, self->intValue());
    return 1;
}

int stringUintValue(lua_State* L)
{
    TP_STRING_MEMBER("uintValue", "const TPString", "")
    lua_pushnumber(L, self->uintValue());
    return 1;
}

int stringFloatValue(lua_State* L)
{
    TP_STRING_MEMBER("floatValue", "const TPString", "")
    lua_pushnumber(L, self->floatValue());
    return 1;
}

int stringDoubleValue(lua_State* L)
{
    TP_STRING_MEMBER("doubleValue", "const TPString", "")
    lua_pushnumber(L, self->doubleValue());
    return 1;
}

int stringBoolValue(lua_State* L)
{
    TP_STRING_MEMBER("boolValue", "const TPString", "")
    lua_pushboolean(L, self->boolValue() ? 1 : 0);
    return 1;
}

int stringGetCString(lua_State* L)
{
    // lua_pushstring makes Lua's own copy, so the result does not depend on the object afterwards.
    // It copies up to the first zero byte.
    TP_STRING_MEMBER("getCString", "const TPString", "")
    lua_pushstring(L, self->getCString());
    return 1;
}

int stringLength(lua_State* L)
{
    TP_STRING_MEMBER("length", "const TPString", "")
    lua_pushnumber(L, lua_Number(static_cast<uint32_t>(self->length())));
    return 1;
}

int stringCompare(lua_State* L)
{
    // The other text is a plain script string, not a TPString object; isEqual is the one that
    // takes an object.
    TP_STRING_MEMBER("compare", "const TPString", "s")
    lua_pushnumber(L, self->compare(sbind_to_text(L, 2, "")));
    return 1;
}

// The other value is any engine object (nil passes), so two strings can be compared.
int stringIsEqual(lua_State* L)
{
    TP_STRING_MEMBER("isEqual", "TPString", "o")
    lua_pushboolean(L, self->isEqual(refAt(L, 2)) ? 1 : 0);
    return 1;
}

int stringCreate(lua_State* L)
{
    SbindCheckError err;
    if (!checkSlots(L, false, "TPString", "s", &err)) return failed(L, "create", &err);
    size_t len = 0;
    // Taking the length from Lua keeps zero bytes inside the text: a script string of three bytes
    // with a zero in the middle still gives three bytes.
    const char* s = lua_tolstring(L, 2, &len);
    return pushString(L, __String::create(std::string(s, len)));
}

// Never copies more bytes than the script's string holds.
int stringCreateWithData(lua_State* L)
{
    SbindCheckError err;
    if (!checkSlots(L, false, "TPString", "sn", &err)) return failed(L, "createWithData", &err);
    size_t len = 0;
    const char* s = lua_tolstring(L, 2, &len);
    double wanted = sbind_to_number(L, 3, 0);
    // For the five bytes of "hello", a wanted length of 3 gives 3, 10 gives 5 and -2 gives 0.
    // Negative values are sorted out before the cast because size_t cannot hold them.
    size_t length = wanted <= 0 ? 0 : std::min(len, size_t(wanted));
    return pushString(L, __String::createWithData(reinterpret_cast<const unsigned char*>(s), length));
}

int stringCreateWithContentsOfFile(lua_State* L)
{
    SbindCheckError err;
    if (!checkSlots(L, false, "TPString", "s", &err)) return failed(L, "createWithContentsOfFile", &err);
    return pushString(L, createStringWithContentsOfFile(sbind_to_text(L, 2, "")));
}

// --- the global matrix-stack functions

int glPushMatrix(lua_State* L)
{
    // This is a plain global function without a class table, so its arguments would start at slot
    // 1, and a call without arguments must already end there.
    SbindCheckError err;
    if (!sbind_check_end(L, 1, &err)) return failed(L, "kmGLPushMatrix", &err);
    kmGLPushMatrix();
    return 0;
}

int glPopMatrix(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_end(L, 1, &err)) return failed(L, "kmGLPopMatrix", &err);
    kmGLPopMatrix();
    return 0;
}

int glTranslatef(lua_State* L)
{
    SbindCheckError err;
    // The || chain stops at the first slot that fails, so err describes that slot. The native call
    // is made only after all three numbers and the end have passed.
    if (!sbind_check_number(L, 1, 0, &err) || !sbind_check_number(L, 2, 0, &err) ||
        !sbind_check_number(L, 3, 0, &err) || !sbind_check_end(L, 4, &err))
        return failed(L, "kmGLTranslatef", &err);
    kmGLTranslatef(float(sbind_to_number(L, 1, 0)), float(sbind_to_number(L, 2, 0)), float(sbind_to_number(L, 3, 0)));
    return 0;
}

// Elements past the sixteenth have no place in the matrix and are not read.
int glLoadMatrix(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_table(L, 1, 0, &err) || !sbind_check_end(L, 2, &err)) return failed(L, "kmGLLoadMatrix", &err);
    // Starting from the identity gives a short table a defined result: four elements set m[0] to
    // m[3], and the other twelve keep their identity values.
    Mat4 matrix = Mat4::IDENTITY;
    int n = std::min(int(lua_objlen(L, 1)), 16);
    for (int i = 1; i <= n; ++i) {
        // Pushes one element, which is then read at index -1 and popped again in the same round,
        // so the stack is level before the next one. The raw read bypasses metamethods.
        lua_rawgeti(L, 1, i);
        // One element that is not a number stops the whole load. It is popped before the report,
        // and the current matrix stays untouched because kmGLLoadMatrix runs only after the loop.
        if (!sbind_check_number(L, -1, 0, &err)) {
            lua_pop(L, 1);
            return failed(L, "kmGLLoadMatrix", &err);
        }
        matrix.m[i - 1] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    kmGLLoadMatrix(matrix);
    return 0;
}

// --- the cast that understands older names

int deprecatedCast(lua_State* L)
{
    size_t len = 0;
    // The type is tested first because lua_tolstring would turn a number into a string in place on
    // the stack. A name that is not a string is treated as empty and takes the forwarding path.
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
    std::string name = text ? std::string(text, len) : std::string();
    // Names that are real types with their TP prefix and must not lose it. The search below
    // matches anywhere in the text, so "const TPArray" is kept as well.
    static const char* const kKept[] = {"TPBAnimationManager", "TPString", "TPPoint", "TPRect", "TPSize", "TPArray"};
    bool kept = false;
    for (const char* k : kKept)
        if (name.find(k) != std::string::npos) kept = true;
    // rfind with position 0 can match only at the start, so this is a prefix test. "TPSprite" is
    // pushed as "Sprite", while "TPArray" is kept and goes on below.
    if (name.rfind("TP", 0) == 0 && !kept) {
        std::string rest = name.substr(2);
        // A light userdata is itself the object pointer; anything else has to be unwrapped by
        // sbind_to_object. No object, or a name of just "TP", gives nil.
        void* object = lua_type(L, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : sbind_to_object(L, 1, nullptr);
        if (object && !rest.empty())
            sbind_push_object(L, object, rest.c_str());
        else
            lua_pushnil(L);
        return 1;
    }
    // Class names known to the map are replaced in slot 2 by their full type. The label
    // registration, for example, stores "LabelTTF" as "tp.LabelTTF". Unknown names are passed on
    // as they came.
    auto found = g_scriptTypeByClassName.find(name);
    if (found != g_scriptTypeByClassName.end()) {
        lua_pushstring(L, found->second.c_str());
        lua_replace(L, 2);
    }
    // The layer's own cast, kept in an upvalue when this one took its place.
    if (!lua_isfunction(L, lua_upvalueindex(1))) {
        lua_pushnil(L);
        return 1;
    }
    // lua_call wants the function below its arguments, so it is pushed and then moved to slot 1.
    // With object and name given, the stack holds three values, and gettop - 1 passes two.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Uses one name both as the key in the target table and as the type, so these classes stand there
// without a module prefix. A null collector declares the class without one.
void declareClass(lua_State* L, const char* type, const char* base, lua_CFunction collector)
{
    sbind_declare_usertype(L, type);
    sbind_declare_class(L, type, type, base, collector);
}

// Adds the functions inside the class's own table. Begin and end must stay paired, otherwise later
// registrations would land in the wrong table.
void addFunctions(lua_State* L, const char* type, const LuaClassMethod* methods, size_t count)
{
    sbind_begin_module(L, type);
    for (size_t i = 0; i < count; ++i)
        sbind_add_function(L, methods[i].name, methods[i].function);
    sbind_end_module(L);
}

} // namespace

int registerDeprecatedClasses(lua_State* L)
{
    // The global table is the registration target of the value and container classes.
    lua_pushvalue(L, LUA_GLOBALSINDEX);

    // All three names can share one function because the result is a plain table, so there is no
    // native object whose ownership could differ between them.
    const LuaClassMethod point[] = {{"new", pointNew}, {"new_local", pointNew}, {".call", pointNew}};
    const LuaClassMethod rect[] = {{"new", rectNew}, {"new_local", rectNew}, {".call", rectNew}};
    const LuaClassMethod size[] = {{"new", sizeNew}, {"new_local", sizeNew}, {".call", sizeNew}};
    // Class functions and member functions share one table; what tells them apart is the slot 1
    // test inside each function.
    const LuaClassMethod array[] = {
        {"create", arrayCreate},
        {"createWithObject", arrayCreateWithObject},
        {"createWithArray", arrayCreateWithArray},
        {"createWithContentsOfFile", arrayCreateWithContentsOfFile},
        {"createWithCapacity", arrayCreateWithCapacity},
        {"count", arrayCount},
        {"capacity", arrayCapacity},
        {"indexOfObject", arrayIndexOfObject},
        {"objectAtIndex", arrayObjectAtIndex},
        {"lastObject", arrayLastObject},
        {"randomObject", arrayRandomObject},
        {"isEqualToArray", arrayIsEqualToArray},
        {"containsObject", arrayContainsObject},
        {"addObject", arrayAddObject},
        {"addObjectsFromArray", arrayAddObjectsFromArray},
        {"insertObject", arrayInsertObject},
        {"removeLastObject", arrayRemoveLastObject},
        {"removeObject", arrayRemoveObject},
        {"removeObjectAtIndex", arrayRemoveObjectAtIndex},
        {"removeObjectsInArray", arrayRemoveObjectsInArray},
        {"removeAllObjects", arrayRemoveAllObjects},
        {"fastRemoveObject", arrayFastRemoveObject},
        {"fastRemoveObjectAtIndex", arrayFastRemoveObjectAtIndex},
        {"exchangeObject", arrayExchangeObject},
        {"exchangeObjectAtIndex", arrayExchangeObjectAtIndex},
        {"reverseObjects", arrayReverseObjects},
        {"reduceMemoryFootprint", arrayReduceMemoryFootprint},
        {"replaceObjectAtIndex", arrayReplaceObjectAtIndex},
    };
    const LuaClassMethod string[] = {
        {"intValue", stringIntValue},
        {"uintValue", stringUintValue},
        {"floatValue", stringFloatValue},
        {"doubleValue", stringDoubleValue},
        {"boolValue", stringBoolValue},
        {"getCString", stringGetCString},
        {"length", stringLength},
        {"compare", stringCompare},
        {"isEqual", stringIsEqual},
        {"create", stringCreate},
        {"createWithData", stringCreateWithData},
        {"createWithContentsOfFile", stringCreateWithContentsOfFile},
    };
    // The count 3 is written by hand for the three value classes and must follow any change to
    // their tables. The two longer tables are measured with sizeof.
    declareClass(L, "TPPoint", "", pointCollect);
    addFunctions(L, "TPPoint", point, 3);
    declareClass(L, "TPRect", "", nullptr);
    addFunctions(L, "TPRect", rect, 3);
    declareClass(L, "TPSize", "", nullptr);
    addFunctions(L, "TPSize", size, 3);
    declareClass(L, "TPArray", "TPObject", nullptr);
    addFunctions(L, "TPArray", array, sizeof(array) / sizeof(array[0]));
    declareClass(L, "TPString", "tp.Ref", nullptr);
    addFunctions(L, "TPString", string, sizeof(string) / sizeof(string[0]));

    // Must run while the global table is still on top of the stack, since the labels open their tp
    // module there.
    registerDeprecatedLabels(L);

    // Added directly to the global table and not to a class, which is why these functions read
    // their arguments from slot 1.
    sbind_add_function(L, "kmGLPushMatrix", glPushMatrix);
    sbind_add_function(L, "kmGLTranslatef", glTranslatef);
    sbind_add_function(L, "kmGLPopMatrix", glPopMatrix);
    sbind_add_function(L, "kmGLLoadMatrix", glLoadMatrix);

    // Takes off the global table pushed at the start, leaving the stack as it was on entry.
    lua_pop(L, 1);
    return 0;
}

// Wraps the existing cast function of the sbind table. That table must already exist when this
// runs; otherwise nothing is replaced.
int registerDeprecatedFunctions(lua_State* L)
{
    if (!L) return 0;
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "sbind");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "cast");
            // The closure takes the old cast off the stack as its first upvalue, which leaves the
            // sbind table at -2 for the store. If there was no old cast the upvalue is nil, and
            // deprecatedCast answers forwarded names with nil.
            lua_pushcclosure(L, deprecatedCast, 1);
            lua_setfield(L, -2, "cast");
        }
        // Pops whatever the field lookup pushed, table or not, so the stack is level on both
        // paths.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 0;
}
