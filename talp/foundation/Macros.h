// Common macros shared by the engine code: namespace helpers, safe
// retain/release/delete, assertions and the create-function pattern.
#pragma once

#include <cassert>
#include <cstdlib>
#include <functional>
#include <new>

// The two macros must be used as a pair, since the first opens a brace that only the second
// closes. Neither takes a semicolon.
#define NS_TP_BEGIN namespace talp {
#define NS_TP_END }
// The semicolon is left out here, so the line that uses it must supply one.
#define USING_NS_TP using namespace talp

// Engine libraries are static; the export tag exists so declarations read the same everywhere.
#define TP_DLL

// The do/while (0) wrapper turns the body into one statement, so the macro followed by a semicolon
// fits an unbraced if/else. No null check is needed because delete accepts null. p is expanded
// twice and assigned to, so it must be a plain variable or member, not an expression with side
// effects. It is cleared after the delete, so a second use does nothing.
#define TP_SAFE_DELETE(p)                                                                                              \
    do {                                                                                                               \
        delete (p);                                                                                                    \
        (p) = nullptr;                                                                                                 \
    } while (0)
// For memory from new[] only; mixing the array and single forms of delete is undefined behaviour.
#define TP_SAFE_DELETE_ARRAY(p)                                                                                        \
    do {                                                                                                               \
        delete[](p);                                                                                                   \
        (p) = nullptr;                                                                                                 \
    } while (0)
// For memory from malloc and its relatives, where no destructor is to run. The leading :: picks
// the C library function even inside a class that has a free of its own.
#define TP_SAFE_FREE(p)                                                                                                \
    do {                                                                                                               \
        if (p) {                                                                                                       \
            ::free(p);                                                                                                 \
            (p) = nullptr;                                                                                             \
        }                                                                                                              \
    } while (0)
// Gives up one reference but leaves p as it was. If that was the last reference, p now dangles, so
// this form suits pointers that are about to be overwritten or go out of scope; otherwise use
// TP_SAFE_RELEASE_NULL.
#define TP_SAFE_RELEASE(p)                                                                                             \
    do {                                                                                                               \
        if (p) {                                                                                                       \
            (p)->release();                                                                                            \
        }                                                                                                              \
    } while (0)
// p is cleared only after release() returns, so a destructor that runs inside that call still sees
// the old value in p.
#define TP_SAFE_RELEASE_NULL(p)                                                                                        \
    do {                                                                                                               \
        if (p) {                                                                                                       \
            (p)->release();                                                                                            \
            (p) = nullptr;                                                                                             \
        }                                                                                                              \
    } while (0)
// Pairs with the release macros: each retain that took effect needs one release later. Null is
// skipped on both sides, so an optional pointer needs no check by the caller.
#define TP_SAFE_RETAIN(p)                                                                                              \
    do {                                                                                                               \
        if (p) {                                                                                                       \
            (p)->retain();                                                                                             \
        }                                                                                                              \
    } while (0)
// Deliberately without the do/while (0) wrapper: a break inside it would leave only the wrapper
// and not the caller's loop. What is left is a bare if, so an else written after the macro would
// bind to it.
#define TP_BREAK_IF(cond)                                                                                              \
    if (cond) break

// The cast to void counts as a use, which quiets the unused-parameter warning without doing
// anything with the value.
#define TP_UNUSED_PARAM(x) (void)(x)

#ifndef NDEBUG
// A string literal is a non-null pointer, so "&& (msg)" never changes the outcome; it only gets
// the text into the expression that assert prints.
#define TP_ASSERT(cond, msg) assert((cond) && (msg))
#else
// With NDEBUG both arguments disappear and cond is never evaluated. Keep calls with side effects
// out of it, and don't count on it to stop bad input in such builds.
#define TP_ASSERT(cond, msg)                                                                                           \
    do {                                                                                                               \
    } while (0)
#endif

// Qualified from the global namespace, so it reaches the same function from any scope, even one
// with its own log. The place of use needs a declaration of ::talp::log.
#define TPLOG(...) ::talp::log(__VA_ARGS__)

// Declaring the copy operations also keeps the compiler from generating moves, so T can be neither
// copied nor moved. The deleted constructor suppresses the implicit default one too, so T must
// declare its own. The last semicolon comes from the place of use.
#define TP_DISALLOW_COPY_AND_ASSIGN(T)                                                                                 \
    T(const T&) = delete;                                                                                              \
    T& operator=(const T&) = delete

// Two-phase construction: a failing init deletes the object and answers null,
// a succeeding one hands back an autoreleased object.
#define TP_CREATE_FUNC(T)                                                                                              \
    static T* create()                                                                                                 \
    {                                                                                                                  \
        T* ret = new (std::nothrow) T();                                                                               \
        if (ret && ret->init()) {                                                                                      \
            ret->autorelease();                                                                                        \
            return ret;                                                                                                \
        }                                                                                                              \
        delete ret;                                                                                                    \
        return nullptr;                                                                                                \
    }

// The digit is the number of arguments the caller of the callback supplies; sel is written as
// Class::method. A raw target pointer is copied without a retain, so the object must outlive the
// callback. The ## drops the comma when no extra arguments follow, which is a compiler extension.
#define TP_CALLBACK_0(sel, target, ...) std::bind(&sel, target, ##__VA_ARGS__)
// Extra arguments are copied when the callback is made and passed after the caller's.
// TP_CALLBACK_1(Foo::onDone, this, 7) called with a runs this->onDone(a, 7).
#define TP_CALLBACK_1(sel, target, ...) std::bind(&sel, target, std::placeholders::_1, ##__VA_ARGS__)
// Placeholders keep the caller's order. Arguments beyond the last placeholder are ignored by
// std::bind, so a callback may be called with more than it uses, but not with fewer.
#define TP_CALLBACK_2(sel, target, ...)                                                                                \
    std::bind(&sel, target, std::placeholders::_1, std::placeholders::_2, ##__VA_ARGS__)
#define TP_CALLBACK_3(sel, target, ...)                                                                                \
    std::bind(&sel, target, std::placeholders::_1, std::placeholders::_2, std::placeholders::_3, ##__VA_ARGS__)
