#include "talp/platform/linux/view/KeyCodes.h"

#include <X11/keysym.h>

namespace talp {

namespace {

constexpr int kBack = 7;
constexpr int kMenu = 18;
constexpr int kKeypadDigit0 = 96;
constexpr int kFunction1 = 112;
constexpr int kLeft = 159;

struct KeysymCode
{
    unsigned long keysym;
    int code;
};

// Keypad keys give the same code with Num Lock on or off. The reference's key-code page is
// read from these tables.
constexpr KeysymCode kKeysymCodes[] = {
    {XK_Escape, kBack},
    {XK_Menu, kMenu},
    {XK_BackSpace, 8},
    {XK_Tab, 9},
    {XK_ISO_Left_Tab, 9},
    {XK_Return, 13},
    {XK_space, 32},
    {XK_KP_Insert, kKeypadDigit0},
    {XK_KP_End, kKeypadDigit0 + 1},
    {XK_KP_Down, kKeypadDigit0 + 2},
    {XK_KP_Next, kKeypadDigit0 + 3},
    {XK_KP_Left, kKeypadDigit0 + 4},
    {XK_KP_Begin, kKeypadDigit0 + 5},
    {XK_KP_Right, kKeypadDigit0 + 6},
    {XK_KP_Home, kKeypadDigit0 + 7},
    {XK_KP_Up, kKeypadDigit0 + 8},
    {XK_KP_Prior, kKeypadDigit0 + 9},
    {XK_KP_Multiply, 106},
    {XK_KP_Add, 107},
    {XK_KP_Enter, 108},
    {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},
    {XK_KP_Delete, 110},
    {XK_KP_Separator, 110},
    {XK_KP_Divide, 111},
    {XK_Shift_L, 124},
    {XK_Shift_R, 125},
    {XK_Control_L, 126},
    {XK_Control_R, 127},
    {XK_Alt_L, 128},
    {XK_Alt_R, 129},
    {XK_Left, kLeft},
    {XK_Right, kLeft + 1},
    {XK_Up, kLeft + 2},
    {XK_Down, kLeft + 3},
};

struct KeysymRange
{
    unsigned long first;
    unsigned long last;
    int firstCode;
};

// Each symbol of a run gives the run's first code plus its place in the run.
constexpr KeysymRange kKeysymRanges[] = {
    {XK_a, XK_z, 'A'},           {XK_A, XK_Z, 'A'}, {XK_0, XK_9, '0'}, {XK_KP_0, XK_KP_9, kKeypadDigit0},
    {XK_F1, XK_F12, kFunction1},
};

} // namespace

int keyCodeForKeysym(unsigned long keysym)
{
    for (const KeysymRange& range : kKeysymRanges) {
        if (keysym >= range.first && keysym <= range.last) return range.firstCode + int(keysym - range.first);
    }
    for (const KeysymCode& entry : kKeysymCodes) {
        if (entry.keysym == keysym) return entry.code;
    }
    return 0;
}

} // namespace talp
