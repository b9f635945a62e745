// The text library's side of the director: empties the font caches with the director's and
// makes its statistics labels. The engine start-up installs it; a font cache that fills
// without it logs once that its fonts will outlive the director's purges.
#pragma once

namespace talp {

// Installs the text library's director host; idempotent, any number of calls.
void installTextDirectorHost();
// Whether this library's host is the installed one.
bool textDirectorHostInstalled();
// Logs one line naming `what` (the cache that filled) when the host is not installed; once
// until the host is installed again.
void reportMissingTextDirectorHost(const char* what);

} // namespace talp
