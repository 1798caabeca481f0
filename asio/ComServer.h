// The COM side of the driver library: the reference-counted base of its
// objects with the process-wide object count, and the class ID.
#pragma once

#include <windows.h>

#include <atomic>

// {DE34D962-35A4-4FDA-BD01-3C7FDB93D721}: the class ID, which doubles as the
// ID of the driver interface.
inline constexpr CLSID CLSID_Wrenfield = {0xDE34D962, 0x35A4, 0x4FDA, {0xBD, 0x01, 0x3C, 0x7F, 0xDB, 0x93, 0xD7, 0x21}};

// Live UnknownBase objects in the process.
extern std::atomic<LONG> ObjectCount;
// Server locks taken through the class factory.
extern LONG LockCount;

// The base of every COM object of the library. It keeps the object's own
// reference count and knows the IUnknown that receives delegated calls: the
// outer object when aggregated, else its own non-delegating side.
class UnknownBase
{
public:
    UnknownBase(const char* debugName, IUnknown* outer);
    virtual ~UnknownBase();
    UnknownBase(const UnknownBase&) = delete;
    UnknownBase& operator=(const UnknownBase&) = delete;

    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object);
    ULONG NonDelegatingAddRef();
    ULONG NonDelegatingRelease();

    // The non-delegating IUnknown: what an aggregating outer object holds.
    IUnknown* NonDelegatingUnknown() { return &m_inner; }

protected:
    IUnknown* Owner() const { return m_outer; }
    // Stores the interface in the out pointer and adds a reference through it.
    static HRESULT GetInterface(IUnknown* iface, void** object);

private:
    // The IUnknown whose three operations are the non-delegating ones.
    struct Inner final : IUnknown {
        explicit Inner(UnknownBase& self) : self(self) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
        {
            return self.NonDelegatingQueryInterface(iid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return self.NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return self.NonDelegatingRelease(); }
        UnknownBase& self;
    };

    Inner m_inner{*this};
    IUnknown* m_outer;
    std::atomic<LONG> m_references{0};
};
