// The key codes the Linux window hands to keyboard listeners, from X key symbols.
// 7 and 18 are the back and menu keys that layers' keypad handlers name, 159 to 162
// the directional keys that widget focus follows; keys that type an ASCII character
// of their own keep that character's code (letters as capitals).
#pragma once

namespace talp {

// The key code of the key whose unshifted symbol is keysym; 0 for a key with none.
int keyCodeForKeysym(unsigned long keysym);

} // namespace talp
