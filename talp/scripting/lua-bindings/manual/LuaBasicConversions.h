// Converters between the engine's plain value types and Lua values. Readers
// (lua_to_*) only answer true or false and leave the stack as they found it;
// the calling binding turns false into its error text. Pushers (*_to_lua)
// push exactly one value.
#pragma once

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vec4.h"

#include <cstdint>
#include <lua.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace talp {
// Declared only, since the pushers below take it by reference; code that builds one or reads its
// members needs the full definition.
struct Uniform;
struct VertexAttrib;
} // namespace talp

// Scalars. Integer readers saturate at the limits of their type; NaN is refused.
bool lua_to_number(lua_State* L, int lo, double* out, const char* funcName = "");
// Each reader with a funcName parameter ignores it, so the name passed changes neither the result
// nor a message.
bool lua_to_int32(lua_State* L, int lo, int* out, const char* funcName = "");
bool lua_to_uint32(lua_State* L, int lo, unsigned int* out, const char* funcName = "");
// The exception to saturating at the type's own limits: the low 16 bits of an int32 are kept, so
// 70000 is read as 4464.
bool lua_to_ushort(lua_State* L, int lo, unsigned short* out, const char* funcName = "");
bool lua_to_long(lua_State* L, int lo, long* out, const char* funcName = "");
bool lua_to_ssize(lua_State* L, int lo, ssize_t* out, const char* funcName = "");
bool lua_to_ulong(lua_State* L, int lo, unsigned long* out, const char* funcName = "");
bool lua_to_boolean(lua_State* L, int lo, bool* out, const char* funcName = "");
// Numbers are accepted and given as text, while the argument itself stays a number.
bool lua_to_std_string(lua_State* L, int lo, std::string* out, const char* funcName = "");

// Tables with fixed keys.
bool lua_to_vec2(lua_State* L, int lo, talp::Vec2* out, const char* funcName = "");
// True says only that a table was there: a missing or non-numeric field is read as 0, here and in
// the size, rect, colour and blend readers.
bool lua_to_vec3(lua_State* L, int lo, talp::Vec3* out, const char* funcName = "");
bool lua_to_vec4(lua_State* L, int lo, talp::Vec4* out, const char* funcName = "");
bool lua_to_size(lua_State* L, int lo, talp::Size* out, const char* funcName = "");
bool lua_to_rect(lua_State* L, int lo, talp::Rect* out, const char* funcName = "");
// Channels wrap at 256 and are not clamped, so a script passing 256 gets 0.
bool lua_to_color3b(lua_State* L, int lo, talp::Color3B* out, const char* funcName = "");
bool lua_to_color4b(lua_State* L, int lo, talp::Color4B* out, const char* funcName = "");
bool lua_to_color4f(lua_State* L, int lo, talp::Color4F* out, const char* funcName = "");
bool lua_to_blend_func(lua_State* L, int lo, talp::BlendFunc* out, const char* funcName = "");
// A nil field gives false, and out may then be partly overwritten; use it only on true.
bool lua_to_affine_transform(lua_State* L, int lo, talp::AffineTransform* out, const char* funcName = "");
bool lua_to_mat4(lua_State* L, int lo, talp::Mat4* out, const char* funcName = "");
// Fields without a default keep what out held, so pass a freshly constructed definition.
bool lua_to_font_definition(lua_State* L, int lo, talp::FontDefinition* out, const char* funcName = "");

// Arrays. The Vec2 array is allocated with new[] and owned by the caller on success.
bool lua_to_vec2_array(lua_State* L, int lo, talp::Vec2** points, int* numPoints, const char* funcName = "");
// This reader and the two below append to out without clearing it and drop elements of the wrong
// kind, so positions may differ from the table's.
bool lua_to_string_vector(lua_State* L, int lo, std::vector<std::string>* out, const char* funcName = "");
bool lua_to_int_vector(lua_State* L, int lo, std::vector<int>* out, const char* funcName = "");
bool lua_to_float_vector(lua_State* L, int lo, std::vector<float>* out, const char* funcName = "");

// The Value family.
bool lua_to_value(lua_State* L, int lo, talp::Value* out, const char* funcName = "");
// Appends to out, while the map readers below overwrite entries with equal keys and keep the rest.
bool lua_to_value_vector(lua_State* L, int lo, talp::ValueVector* out, const char* funcName = "");
bool lua_to_value_map(lua_State* L, int lo, talp::ValueMap* out, const char* funcName = "");
// String keys are cut to their leading integer, and a key without digits lands on 0.
bool lua_to_value_map_int_key(lua_State* L, int lo, talp::ValueMapIntKey* out, const char* funcName = "");
// argc counts the arguments after self; zero gives false.
bool lua_variadic_to_value_vector(lua_State* L, int argc, talp::ValueVector* out);

// Pushers.
void vec2_to_lua(lua_State* L, const talp::Vec2& v);
void vec3_to_lua(lua_State* L, const talp::Vec3& v);
void vec4_to_lua(lua_State* L, const talp::Vec4& v);
void size_to_lua(lua_State* L, const talp::Size& s);
void rect_to_lua(lua_State* L, const talp::Rect& r);
void color3b_to_lua(lua_State* L, const talp::Color3B& c);
void color4b_to_lua(lua_State* L, const talp::Color4B& c);
void color4f_to_lua(lua_State* L, const talp::Color4F& c);
void blend_func_to_lua(lua_State* L, const talp::BlendFunc& f);
void affine_transform_to_lua(lua_State* L, const talp::AffineTransform& t);
void mat4_to_lua(lua_State* L, const talp::Mat4& m);
// count must not exceed the number of points behind the pointer.
void vec2_array_to_lua(lua_State* L, const talp::Vec2* points, int count);
void font_definition_to_lua(lua_State* L, const talp::FontDefinition& def);
void uniform_to_lua(lua_State* L, const talp::Uniform& u);
void vertex_attrib_to_lua(lua_State* L, const talp::VertexAttrib& a);
void string_vector_to_lua(lua_State* L, const std::vector<std::string>& strings);
void value_to_lua(lua_State* L, const talp::Value& v);
// Empty and byte values are left out of the table, so it can be shorter than v.
void value_vector_to_lua(lua_State* L, const talp::ValueVector& v);
void value_map_to_lua(lua_State* L, const talp::ValueMap& m);
// Keys become strings, and lua_to_value_map_int_key turns them back into the same integers.
void value_map_int_key_to_lua(lua_State* L, const talp::ValueMapIntKey& m);
