// The COM object around a control class: ComObject<T> completes T (which
// derives from IVumara2 and host::ControlFrame and leaves IUnknown and
// IDispatch open) into the creatable, aggregatable object of the module.
//
// Identity and counting. The object's own IUnknown is `inner_`, which never
// delegates and holds the one reference count. Every other interface,
// IVumara2 included, forwards its IUnknown methods to the controlling
// unknown: the outer object when aggregated, `inner_` otherwise. So
// QueryInterface for IUnknown on any interface gives one pointer, and an
// aggregate's outer object sees every AddRef and Release.
//
// Interfaces are answered from one table (InterfaceTable) in the order the
// control documents; every interface that is not the control's own is a
// member object with a back pointer to the object, so no two interfaces
// share a vtable and no method name clashes between them.
//
// Lifetime. Creation raises the module's lock count after the object is
// constructed; the last Release first guards the count against references
// taken and dropped during teardown, then deletes the object, whose
// destructor lowers the lock and lets T's bases go in reverse order. The
// property-notification sinks live in a base before T, so they are released
// after the control's own teardown, as a connection point base would be.
#pragma once

#include <climits>
#include <new>
#include <vector>

#include "platform/automation.h"
// After the Windows headers, which they need.
#include <cguid.h>
#include <objsafe.h>

#include "platform/win32/com_support.h"
#include "platform/win32/module.h"
#include "platform/win32/persist_bridge.h"

namespace vumara::win32 {

// The connections of the one connection point (IPropertyNotifySink).
struct ConnectionSinks {
  struct Connection {
    DWORD cookie;
    IPropertyNotifySink* sink;
  };

  ConnectionSinks() = default;
  ConnectionSinks(const ConnectionSinks&) = delete;
  ConnectionSinks& operator=(const ConnectionSinks&) = delete;
  ~ConnectionSinks() {
    for (const Connection& c : connections) c.sink->Release();
  }

  std::vector<Connection> connections;
  DWORD nextCookie = 1;
};

template <class T>
class ComObject final : private ConnectionSinks, public T {
 public:
  // IClassFactory::CreateInstance for this class. An outer unknown may only
  // ask for IUnknown (it gets the inner, non-delegating one).
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) ComObject(outer);
    if (created == nullptr) return E_OUTOFMEMORY;
    Module::Lock();
    created->inner_.AddRef();
    const HRESULT hr = created->inner_.QueryInterface(riid, object);
    created->inner_.Release();  // deletes the object when the query failed
    return hr;
  }

  // IUnknown of the control's own interfaces: the controlling unknown's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return controlling_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return controlling_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return controlling_->Release(); }

  // IDispatch over the type library embedded in the module.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return Module::TypeInfoOf(IID_IVumara2, info);
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    ITypeInfo* info = nullptr;
    HRESULT hr = Module::TypeInfoOf(IID_IVumara2, &info);
    if (FAILED(hr)) return hr;
    hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = Module::TypeInfoOf(IID_IVumara2, &info);
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = info->Invoke(static_cast<IVumara2*>(this), id, flags, params != nullptr ? params : &none, result, exception,
                      argError);
    info->Release();
    return hr;
  }

  // The object's own IUnknown (for tests of identity and aggregation).
  IUnknown* InnerUnknown() { return &inner_; }

 private:
  explicit ComObject(IUnknown* outer) : controlling_(outer != nullptr ? outer : &inner_) {}

  ~ComObject() { Module::Unlock(); }

  // The non-delegating IUnknown.
  struct Inner final : IUnknown {
    explicit Inner(ComObject* o) : self(o) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
      return self->InnerQueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
      const LONG left = InterlockedDecrement(&refs);
      if (left == 0) {
        // References taken and given back while the object goes must not
        // bring the count to zero a second time.
        refs = LONG_MAX / 2;
        delete self;
      }
      return static_cast<ULONG>(left);
    }
    ComObject* self;
    LONG refs = 0;
  };

  // Base of the member interfaces: IUnknown goes to the controlling unknown.
  template <class I>
  struct Part : I {
    explicit Part(ComObject* o) : self(o) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
      return self->controlling_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return self->controlling_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return self->controlling_->Release(); }
    ComObject* self;
  };

  struct ErrorInfoPart final : Part<ISupportErrorInfo> {
    using Part<ISupportErrorInfo>::Part;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
      return IsEqualIID(riid, IID_IVumara2) ? S_OK : S_FALSE;
    }
  };

  struct ClassInfoPart final : Part<IProvideClassInfo2> {
    using Part<IProvideClassInfo2>::Part;
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
      if (info == nullptr) return E_POINTER;
      *info = nullptr;
      return Module::TypeInfoOf(CLSID_Vumara2, info);
    }
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
      if (guid == nullptr) return E_POINTER;
      if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID{};
        return E_INVALIDARG;
      }
      *guid = DIID__IVumara2Events;
      return S_OK;
    }
  };

  struct PropertyPagesPart final : Part<ISpecifyPropertyPages> {
    using Part<ISpecifyPropertyPages>::Part;
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
      if (pages == nullptr) return E_POINTER;
      pages->cElems = 0;
      pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
      if (pages->pElems == nullptr) return E_OUTOFMEMORY;
      // Every colour property names the system's colour page; no other
      // property names a page, so this one page is the whole list.
      pages->pElems[0] = kStockColorPage;
      pages->cElems = 1;
      return S_OK;
    }
  };

  struct SafetyPart final : Part<IObjectSafety> {
    using Part<IObjectSafety>::Part;
    static constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
      if (supported == nullptr || enabled == nullptr) return E_POINTER;
      *supported = 0;
      *enabled = 0;
      if (!this->self->Answers(riid)) return E_NOINTERFACE;
      *supported = kSupported;
      *enabled = current;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabledOptions) override {
      if ((mask & ~kSupported) != 0) return E_FAIL;
      if (!this->self->Answers(riid)) return E_NOINTERFACE;
      current = (current & ~mask) | (enabledOptions & mask);
      return S_OK;
    }
    DWORD current = 0;  // nothing is enabled at creation
  };

  // IPersistStreamInit and IPersistStorage over the record code, which reads
  // and writes the values through the control's own IDispatch.
  struct PersistStreamPart final : Part<IPersistStreamInit> {
    using Part<IPersistStreamInit>::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return ClassId(clsid); }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return this->self->persistence_.IsDirty(); }
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
      if (stream == nullptr) return E_INVALIDARG;
      StreamRecord record(stream);
      return this->self->persistence_.Load(&record);
    }
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override {
      if (stream == nullptr) return E_INVALIDARG;
      StreamRecord record(stream);
      return this->self->persistence_.Save(&record, clearDirty != FALSE);
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
      if (size == nullptr) return E_POINTER;
      uint64_t bytes = 0;
      const HRESULT hr = this->self->persistence_.GetSizeMax(&bytes);
      size->QuadPart = bytes;
      return hr;
    }
    HRESULT STDMETHODCALLTYPE InitNew() override { return this->self->persistence_.InitNew(); }
  };

  struct PersistStoragePart final : Part<IPersistStorage> {
    using Part<IPersistStorage>::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return ClassId(clsid); }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return this->self->persistence_.IsDirty(); }
    HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) override {
      if (storage == nullptr) return E_INVALIDARG;
      StorageRecord record(storage);
      return this->self->persistence_.InitNew(&record);
    }
    HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override {
      if (storage == nullptr) return E_INVALIDARG;
      StorageRecord record(storage);
      return this->self->persistence_.Load(&record);
    }
    HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL sameAsLoad) override {
      if (storage == nullptr) return E_INVALIDARG;
      StorageRecord record(storage);
      return this->self->persistence_.Save(&record, sameAsLoad != FALSE);
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return S_OK; }
  };

  static HRESULT ClassId(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_Vumara2;
    return S_OK;
  }

  struct ConnectionPointPart;

  struct ContainerPart final : Part<IConnectionPointContainer> {
    using Part<IConnectionPointContainer>::Part;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override {
      if (points == nullptr) return E_POINTER;
      std::vector<IConnectionPoint*> one{&this->self->connectionPoint_};
      return MakeConnectionPointEnumerator(this->self->controlling_, one, points);
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
      if (point == nullptr) return E_POINTER;
      *point = nullptr;
      if (!IsEqualIID(riid, IID_IPropertyNotifySink)) return CONNECT_E_NOCONNECTION;
      *point = &this->self->connectionPoint_;
      (*point)->AddRef();
      return S_OK;
    }
  };

  struct ConnectionPointPart final : Part<IConnectionPoint> {
    using Part<IConnectionPoint>::Part;
    ConnectionSinks& Sinks() { return *static_cast<ConnectionSinks*>(this->self); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
      if (iid == nullptr) return E_POINTER;
      *iid = IID_IPropertyNotifySink;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
      if (container == nullptr) return E_POINTER;
      *container = &this->self->container_;
      (*container)->AddRef();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
      if (cookie == nullptr) return E_POINTER;
      *cookie = 0;
      if (sink == nullptr) return E_POINTER;
      IPropertyNotifySink* notify = nullptr;
      if (FAILED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&notify))) ||
          notify == nullptr) {
        return CONNECT_E_CANNOTCONNECT;
      }
      ConnectionSinks& s = Sinks();
      try {
        s.connections.push_back({s.nextCookie, notify});
      } catch (const std::bad_alloc&) {
        notify->Release();
        return E_OUTOFMEMORY;
      }
      *cookie = s.nextCookie++;
      if (s.nextCookie == 0) s.nextCookie = 1;  // 0 is never a cookie
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
      ConnectionSinks& s = Sinks();
      for (auto it = s.connections.begin(); it != s.connections.end(); ++it) {
        if (it->cookie == cookie) {
          IPropertyNotifySink* sink = it->sink;
          s.connections.erase(it);
          sink->Release();  // last: the sink may call back into the object
          return S_OK;
        }
      }
      return CONNECT_E_NOCONNECTION;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override {
      if (connections == nullptr) return E_POINTER;
      std::vector<CONNECTDATA> data;
      for (const ConnectionSinks::Connection& c : Sinks().connections) data.push_back({c.sink, c.cookie});
      return MakeConnectionEnumerator(data, connections);
    }
  };

  // Whether the object answers `riid` (IObjectSafety asks about an interface
  // before it reports or changes options for it).
  bool Answers(REFIID riid) {
    void* found = nullptr;
    if (FAILED(InnerQueryInterface(riid, &found)) || found == nullptr) return false;
    static_cast<IUnknown*>(found)->Release();
    return true;
  }

  // The interface table, in the order the control answers them. The OLE
  // control interfaces of in-place activation and viewing join here as they
  // are built (IViewObjectEx, IViewObject2, IViewObject,
  // IOleInPlaceObjectWindowless, IOleInPlaceObject, IOleWindow,
  // IOleInPlaceActiveObject, IOleControl, IOleObject, IQuickActivate,
  // IDataObject); until then they are not answered.
  IUnknown* Find(REFIID riid) {
    struct Entry {
      const IID* iid;
      IUnknown* (*get)(ComObject*);
    };
    static const Entry table[] = {
        {&IID_IVumara2, [](ComObject* o) -> IUnknown* { return static_cast<IVumara2*>(o); }},
        {&IID_IDispatch, [](ComObject* o) -> IUnknown* { return static_cast<IVumara2*>(o); }},
        {&IID_IPersistStreamInit, [](ComObject* o) -> IUnknown* { return &o->persistStream_; }},
        {&IID_IPersist, [](ComObject* o) -> IUnknown* { return &o->persistStream_; }},
        {&IID_ISupportErrorInfo, [](ComObject* o) -> IUnknown* { return &o->errorInfo_; }},
        {&IID_IConnectionPointContainer, [](ComObject* o) -> IUnknown* { return &o->container_; }},
        {&IID_ISpecifyPropertyPages, [](ComObject* o) -> IUnknown* { return &o->pages_; }},
        {&IID_IPersistStorage, [](ComObject* o) -> IUnknown* { return &o->persistStorage_; }},
        {&IID_IProvideClassInfo, [](ComObject* o) -> IUnknown* { return &o->classInfo_; }},
        {&IID_IProvideClassInfo2, [](ComObject* o) -> IUnknown* { return &o->classInfo_; }},
        {&IID_IObjectSafety, [](ComObject* o) -> IUnknown* { return &o->safety_; }},
    };
    for (const Entry& e : table) {
      if (IsEqualIID(riid, *e.iid)) return e.get(this);
    }
    return nullptr;
  }

  HRESULT InnerQueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IUnknown* found = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(&inner_) : Find(riid);
    if (found == nullptr) return E_NOINTERFACE;
    found->AddRef();
    *object = found;
    return S_OK;
  }

  IUnknown* const controlling_;
  Inner inner_{this};
  ErrorInfoPart errorInfo_{this};
  ClassInfoPart classInfo_{this};
  PropertyPagesPart pages_{this};
  SafetyPart safety_{this};
  ContainerPart container_{this};
  ConnectionPointPart connectionPoint_{this};
  PersistStreamPart persistStream_{this};
  PersistStoragePart persistStorage_{this};
  // The record's values go through the control's own IDispatch (not an
  // aggregate's: the record holds this control's properties).
  InvokeDispatch invoke_{static_cast<IVumara2*>(this)};
  persist::PropertyPersistence persistence_{invoke_, this->m_sizeExtent};
};

}  // namespace vumara::win32
