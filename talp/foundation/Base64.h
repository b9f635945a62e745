// Decoding of base64 text (standard alphabet), as carried by particle files, tile maps and uploads.
#pragma once

namespace talp {

// Decodes into a new buffer of floor(inLength * 3 / 4) + 1 bytes (system allocator, the caller
// frees it). Answers the decoded length; 0 with *out null on a decoding error.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

// Decodes into out, which holds at least floor(inLength * 3 / 4) bytes; stores the length
// written in *outLength and answers the number of errors (0 or 1).
int base64DecodeInto(const unsigned char* in, unsigned int inLength, unsigned char* out, unsigned int* outLength);

} // namespace talp
