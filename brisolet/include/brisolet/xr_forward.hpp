#pragma once

// The OpenXR types that the renderer's public interface names, declared the way OpenXR's own
// headers declare them, so that a user of that interface (the host) needs no OpenXR header. A
// handle is a pointer to an incomplete struct on the 64-bit platforms the program is built for;
// the renderer's sources see this header beside OpenXR's, so a declaration that drifted from
// OpenXR's would not compile.

typedef struct XrInstance_T* XrInstance;
typedef struct XrSession_T* XrSession;
struct XrView;
struct XrEventDataBuffer;
