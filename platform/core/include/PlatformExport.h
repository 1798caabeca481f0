// Export macros of the platform modules. Every module is built with hidden
// visibility; what another module may call is marked with these.
#pragma once

#define VELMORA_EXPORT __attribute__((visibility("default")))
#define VELMORA_CORE_API VELMORA_EXPORT
#define VELMORA_WIN32_API VELMORA_EXPORT

// Calling-convention markers keep the Windows spelling. Every caller and callee
// is built by one compiler here, so they carry no convention of their own.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
