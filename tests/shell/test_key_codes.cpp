// The key codes the window gives for X key symbols: the unshifted symbol of a key names
// it, keypad keys keep their code with Num Lock on or off, unknown keys have none.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "talp/platform/linux/view/KeyCodes.h"

namespace {

struct KeyCase
{
    unsigned long keysym;
    int code;
};

TEST(KeyCodesTest, KeySymbolsHaveTheirCodes)
{
    const KeyCase cases[] = {
        {XK_Escape, 7},
        {XK_Menu, 18},
        {XK_BackSpace, 8},
        {XK_Tab, 9},
        {XK_ISO_Left_Tab, 9},
        {XK_Return, 13},
        {XK_space, 32},
        {XK_0, 48},
        {XK_9, 57},
        {XK_a, 65},
        {XK_A, 65},
        {XK_z, 90},
        {XK_Z, 90},
        {XK_KP_0, 96},
        {XK_KP_Insert, 96},
        {XK_KP_7, 103},
        {XK_KP_Home, 103},
        {XK_KP_9, 105},
        {XK_KP_Prior, 105},
        {XK_KP_Multiply, 106},
        {XK_KP_Add, 107},
        {XK_KP_Enter, 108},
        {XK_KP_Subtract, 109},
        {XK_KP_Decimal, 110},
        {XK_KP_Delete, 110},
        {XK_KP_Divide, 111},
        {XK_F1, 112},
        {XK_F12, 123},
        {XK_Shift_L, 124},
        {XK_Shift_R, 125},
        {XK_Control_L, 126},
        {XK_Control_R, 127},
        {XK_Alt_L, 128},
        {XK_Alt_R, 129},
        {XK_Left, 159},
        {XK_Right, 160},
        {XK_Up, 161},
        {XK_Down, 162},
        // The keypad with Num Lock off: each key keeps its digit's code.
        {XK_KP_End, 97},
        {XK_KP_Down, 98},
        {XK_KP_Next, 99},
        {XK_KP_Left, 100},
        {XK_KP_Begin, 101},
        {XK_KP_Right, 102},
        {XK_KP_Up, 104},
        {XK_KP_Separator, 110},
        // Keys without a code.
        {XK_F13, 0},
        {XK_Home, 0},
        {XK_eacute, 0},
        {XK_Caps_Lock, 0},
        {0, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(talp::keyCodeForKeysym(c.keysym), c.code) << "keysym 0x" << std::hex << c.keysym;
}

} // namespace
