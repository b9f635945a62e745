// The text library's side of the director: empties the font caches with the director's and
// makes its statistics labels. Start-up installs it; the font caches install it too when they
// first fill, so whatever fonts a program loads are emptied with the director.
#pragma once

namespace talp {

// Installs the text library's director host; idempotent, any number of calls.
void installTextDirectorHost();

} // namespace talp
