// The class-registration layer: native classes appear in Lua as script classes
// with methods, inheritance, properties, constants and modules. Every binding
// declares, checks, reads and pushes through these functions. All state lives
// in the Lua registry, apart from the error hook and the destroyed-object marker.
#pragma once

#include <lua.hpp>

#include <atomic>
#include <cstdint>

// What a failing argument check reports; filled by the checks, formatted by
// sbind_raise_error.
struct SbindCheckError
{
    int index = 0;
    int array = 0;
    const char* type = nullptr;
};

// Consulted before any binding error is raised; a non-zero answer swallows it.
using SbindErrorHook = int (*)(lua_State* L, const char* msg, SbindCheckError* err);

// Set-up
void sbind_open_runtime(lua_State* L);
void sbind_set_error_hook(SbindErrorHook hook);
SbindErrorHook sbind_get_error_hook();

// Declaring; the registration target is the table on top of the stack.
void sbind_declare_usertype(lua_State* L, const char* type);
void sbind_open_module(lua_State* L, const char* name, int hasvar);
void sbind_enter_module(lua_State* L, const char* name);
void sbind_leave_module(lua_State* L);
void sbind_declare_class(lua_State* L, const char* lname, const char* type, const char* base, lua_CFunction col);
// The collector of a declared class's owned objects (and of its const type's).
void sbind_set_collector(lua_State* L, const char* type, lua_CFunction col);
void sbind_add_function(lua_State* L, const char* name, lua_CFunction func);
void sbind_add_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set);
void sbind_add_constant(lua_State* L, const char* name, double value);

// Argument checks: 1 when the argument passes, else the record is filled and 0 returned.
int sbind_check_noarg(lua_State* L, int lo, SbindCheckError* err);
int sbind_check_boolean(lua_State* L, int lo, int def, SbindCheckError* err);
int sbind_check_number(lua_State* L, int lo, int def, SbindCheckError* err);
int sbind_check_string(lua_State* L, int lo, int def, SbindCheckError* err);
int sbind_check_table(lua_State* L, int lo, int def, SbindCheckError* err);
int sbind_check_class_table(lua_State* L, int lo, const char* type, int def, SbindCheckError* err);
int sbind_check_usertype(lua_State* L, int lo, const char* type, int def, SbindCheckError* err);
int sbind_check_explicit_nil(lua_State* L, int lo, SbindCheckError* err);

int sbind_is_kind_of(lua_State* L, int lo, const char* type);

// A script type known by number: bindings keep one per type they check, so a check is a
// bit test in the value's class instead of name look-ups and string compares.
struct SbindKind
{
    const char* name;
    int id = -1; // given on first use; the same name always gets the same number
};
// The number of a script type name, given once per process.
int sbind_kind_number(const char* name);
inline int sbind_kind_id(SbindKind* kind)
{
    int id = __atomic_load_n(&kind->id, __ATOMIC_ACQUIRE);
    if (id < 0) {
        id = sbind_kind_number(kind->name);
        __atomic_store_n(&kind->id, id, __ATOMIC_RELEASE);
    }
    return id;
}
// The kind numbers a class metatable stands for: its own and those of all its bases.
struct SbindKindSet
{
    int words;
    uint64_t bits[1];

    bool has(int id) const { return id / 64 < words && (bits[id / 64] >> (id % 64) & 1) != 0; }
};

// What the userdata of a pushed object holds. The object comes first, where every reader takes
// it; after it the kinds of the userdata's class as a check last looked them up, good while the
// kind epoch they were found in lasts (the runtime clears them whenever it sets the metatable).
// Kept in the block itself, so that a frame's loop over thousands of objects finds each one's
// kinds without a table they would crowd. Laid out here so the generated bindings' self check
// reads it in line.
struct SbindObjectBlock
{
    void* object;
    const SbindKindSet* kinds;
    unsigned epoch;
    const void* tag; // &sbind_block_tag: a block of this layout, not another library's userdata
};
extern const char sbind_block_tag;
// Moves on whenever a kind set is replaced or a state closes: kinds remembered before are not
// trusted after.
extern std::atomic<unsigned> sbind_kind_epoch;
// The word a retired object's block holds instead of the object.
extern int sbind_destroyed_word;

// The block at lo when it is one the runtime made; a light userdata has no length.
inline SbindObjectBlock* sbind_object_block_at(lua_State* L, int lo)
{
    auto* block = static_cast<SbindObjectBlock*>(lua_touserdata(L, lo));
    return block && lua_objlen(L, lo) == sizeof(SbindObjectBlock) && block->tag == &sbind_block_tag ? block : nullptr;
}

// The kinds the block at lo remembers for its live object, with the object; null when none.
inline const SbindKindSet* sbind_remembered_kinds(lua_State* L, int lo, void** object)
{
    const SbindObjectBlock* block = sbind_object_block_at(L, lo);
    // A destroyed object's kinds are never used: the look-up after raises.
    if (!block || !block->kinds || block->epoch != sbind_kind_epoch.load(std::memory_order_acquire) ||
        block->object == &sbind_destroyed_word)
        return nullptr;
    *object = block->object;
    return block->kinds;
}

// The same answer as sbind_is_kind_of(L, lo, kind->name).
int sbind_is_kind(lua_State* L, int lo, SbindKind* kind);
// What sbind_to_object(L, lo, nullptr) answers when the value there is of the kind (a
// destroyed object raises first), else null; lo counts from the bottom.
void* sbind_object_of_kind(lua_State* L, int lo, SbindKind* kind);
// The same, with the stack's top already known to the caller.
void* sbind_object_of_kind_below(lua_State* L, int lo, int top, SbindKind* kind);
// The same, answered in line for an object whose block remembers its kinds: the generated
// bindings' self check.
inline void* sbind_object_of_kind_inline(lua_State* L, int lo, int top, SbindKind* kind)
{
    void* p = nullptr;
    if (lo >= 1 && lo <= top) {
        if (const SbindKindSet* kinds = sbind_remembered_kinds(L, lo, &p))
            return kinds->has(sbind_kind_id(kind)) ? p : nullptr;
    }
    return sbind_object_of_kind_below(L, lo, top, kind);
}
// Pushes the script type name of the value and returns it; the text stays on the stack.
const char* sbind_type_name_at(lua_State* L, int lo);

// Reading values; the default is returned when the index is beyond the top.
void* sbind_to_object(lua_State* L, int narg, void* def);
void* sbind_to_pointer(lua_State* L, int narg, void* def);
double sbind_to_number(lua_State* L, int narg, double def);
const char* sbind_to_text(lua_State* L, int narg, const char* def);
int sbind_to_boolean(lua_State* L, int narg, int def);
double sbind_to_field_number(lua_State* L, int lo, int index, double def);

// Pushing values
void sbind_push_object(lua_State* L, void* value, const char* type);
void sbind_push_rooted_object(lua_State* L, void* value, const char* type);
// The common case of a rooted push, without the class lookups: pushes value's rooted
// userdata and answers 1 when it exists and already has exactly the script type type;
// else pushes nothing and answers 0.
int sbind_push_known_rooted(lua_State* L, void* value, const char* type);
void sbind_root_value(lua_State* L, void* ptr);
// Slots: a state keeps the userdata of objects that remember their entry (a slot number and
// the state's tag) in one array, so their pushes and their end cost no hash look-up there.
// The tag of the state, never reused by a later one; 0 when it cannot slot values.
uint32_t sbind_state_tag(lua_State* L);
// 1 while the state tagged tag is open.
int sbind_state_tag_open(uint32_t tag);
// Pushes the userdata in slot, retyped as sbind_push_object would for type, and answers 1;
// pushes nothing and answers 0 when the slot does not hold value's userdata.
int sbind_push_slotted(lua_State* L, void* value, const char* type, uint32_t slot);
// As sbind_push_object, the userdata then kept in a new slot: its number, or 0 when none was
// taken (nil pushed, or a state that cannot slot values).
uint32_t sbind_push_new_slotted(lua_State* L, void* value, const char* type);
// Marks value's slotted userdata destroyed, drops it from its box and frees the slot: 0, or -2
// for a state that cannot slot values, -3 when the slot does not hold value's userdata.
int sbind_retire_slotted(lua_State* L, void* value, uint32_t slot);
// The script type of value's slotted userdata, or null.
const char* sbind_slotted_type(lua_State* L, void* value, uint32_t slot);
void sbind_unroot_value(lua_State* L, void* ptr);
void sbind_push_number(lua_State* L, double value);
void sbind_push_boolean(lua_State* L, int value);
void sbind_push_text(lua_State* L, const char* value);
// The same as sbind_push_text for a type name, without hashing it when a push of that type made
// the state remember it.
void sbind_push_type_text(lua_State* L, const char* type);

// Ownership by scripts: owned objects are destroyed by their class collector.
int sbind_own_object(lua_State* L, int lo);

// The engine calls script code on behalf of an object the script owns and goes on with it
// after: while a hold on ptr lasts, a collection of its userdata leaves the object alive, and
// the end of the last hold runs the collector it was spared. Holds nest; a null state holds
// nothing.
class SbindObjectHold
{
public:
    SbindObjectHold(lua_State* L, void* ptr);
    ~SbindObjectHold();
    SbindObjectHold(const SbindObjectHold&) = delete;
    SbindObjectHold& operator=(const SbindObjectHold&) = delete;

private:
    lua_State* _L;
    void* _ptr;
};

// Gives back the space of the tables that hold an entry per object (rooted values, each class
// family's box, the owned objects, the holds) and of the count tables on top of the stack
// (popped): Lua never shrinks a table, so each is rebuilt at the size of what it still holds
// and every reference to it in the registry moves to the new one. The old tables go with the
// next full collection. Costs walks of what is live.
void sbind_compact_tables(lua_State* L, int count);

// Destroyed-object marker
void sbind_mark_destroyed(lua_State* L, int lo);
int sbind_is_destroyed(lua_State* L, int lo);
void* sbind_destroyed_marker();

// Errors: does not return when it raises.
void sbind_raise_error(lua_State* L, const char* msg, SbindCheckError* err);

// A line that explains an error about to be raised, for the report of that error: kept for
// the next error whose message holds key (a newer note replaces it; an empty note clears).
void sbind_set_error_note(const char* key, const char* note);
// The note kept for an error with this message, or null; either way no note is kept after.
const char* sbind_take_error_note(const char* message);
