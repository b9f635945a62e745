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

// Keypad keys give the same code with Num Lock on or off.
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

} // namespace

int keyCodeForKeysym(unsigned long keysym)
{
    if (keysym >= XK_a && keysym <= XK_z) return int('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return int('A' + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9) return int('0' + (keysym - XK_0));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return kKeypadDigit0 + int(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F12) return kFunction1 + int(keysym - XK_F1);
    for (const KeysymCode& entry : kKeysymCodes) {
        if (entry.keysym == keysym) return entry.code;
    }
    return 0;
}

} // namespace talp
