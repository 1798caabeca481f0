// The COM basics an in-process server and its hosts use: GUIDs and their
// comparison and text form, IUnknown, IClassFactory and the result codes of
// class objects.
#pragma once

#include "PlatformExport.h"
#include "WinGuid.h"
#include "WinTypes.h"

// GUIDs (WinGuid.h); their text form is {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}:
// Data1, Data2 and Data3 as numbers, then the eight bytes of Data4 in order.
using LPIID = IID*;
using LPCLSID = CLSID*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline bool IsEqualIID(REFIID a, REFIID b)
{
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b)
{
    return IsEqualGUID(a, b);
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID GUID_NULL = {};

// Result codes of class objects and of the GUID text functions.
constexpr HRESULT NOERROR = S_OK;
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Every COM interface starts with these three operations, in this order.
// There is no virtual destructor: an object goes away through Release.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

// The signatures of an in-process server's exports, as hosts resolve them.
using LPFNGETCLASSOBJECT = HRESULT(STDMETHODCALLTYPE*)(REFCLSID clsid, REFIID iid, void** object);
using LPFNCANUNLOADNOW = HRESULT(STDMETHODCALLTYPE*)();

extern "C" {

// Writes the GUID's braced text form and its terminator (39 characters) into
// `text`; returns the characters written with the terminator, or 0 when
// `capacity` is below 39.
VELMORA_WIN32_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// Reads a braced GUID text, hexadecimal digits in either case. Anything else
// (no braces, a wrong length, a stray character) gives CO_E_CLASSSTRING and
// a zeroed GUID.
VELMORA_WIN32_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
VELMORA_WIN32_API HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid);

} // extern "C"
