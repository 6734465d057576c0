// The COM object's identity and counting, IDispatch over the embedded type
// library, the interface table, the class and safety information, and the
// connection point for property notifications. See apps/activex/object.h.
#include "apps/activex/com_object.h"

#include "apps/activex/object.h"
#include "platform/win32/com_support.h"
#include "platform/win32/module.h"

namespace vumara::activex {

using win32::kStockColorPage;
using win32::MakeConnectionEnumerator;
using win32::MakeConnectionPointEnumerator;
using win32::Module;

// Makes the object and hands out its first reference. The temporary reference taken on inner_
// keeps the count above zero during the query. If the query succeeds, the count goes 1, 2, 1 and
// the caller owns what is left; if it fails, the count goes 1, 0 and `*object` stays null.
HRESULT ComObject::Create(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An aggregating outer object must ask for IUnknown, since inner_ is the one interface that does
  // not forward to the outer object and so lets it control this object's lifetime.
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  auto* created = new (std::nothrow) ComObject(outer);
  if (created == nullptr) return E_OUTOFMEMORY;
  // Paired with the Unlock in the destructor, so it has to come before the Release below, which
  // may already run that destructor.
  Module::Lock();
  created->inner_.AddRef();
  const HRESULT hr = created->inner_.QueryInterface(riid, object);
  created->inner_.Release();  // deletes the object when the query failed
  return hr;
}

// The object's own IUnknown methods forward to controlling_, so that under aggregation a client
// holding any interface of this object sees the outer object's identity and count. The count kept
// here is in Inner.
HRESULT STDMETHODCALLTYPE ComObject::QueryInterface(REFIID riid, void** object) {
  return controlling_->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE ComObject::AddRef() { return controlling_->AddRef(); }

ULONG STDMETHODCALLTYPE ComObject::Release() { return controlling_->Release(); }

HRESULT STDMETHODCALLTYPE ComObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

// There is one type description, at index 0, matching the count of 1 above. On success the caller
// owns a reference to it.
HRESULT STDMETHODCALLTYPE ComObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return Module::TypeInfoOf(IID_IVumara2, info);
}

// Name lookup is left to the type library, so dispatch names and ids follow its description of
// IVumara2 and no table is kept here. The riid argument is reserved by IDispatch and must be
// IID_NULL.
HRESULT STDMETHODCALLTYPE ComObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  ITypeInfo* info = nullptr;
  HRESULT hr = Module::TypeInfoOf(IID_IVumara2, &info);
  if (FAILED(hr)) return hr;
  hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE ComObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  KeepAlive alive(*this);  // a put may reach the host, which may let go meanwhile
  ITypeInfo* info = nullptr;
  HRESULT hr = Module::TypeInfoOf(IID_IVumara2, &info);
  if (FAILED(hr)) return hr;
  // Stands in for a null `params`, so a call without arguments still passes a valid, empty
  // argument list.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The type information calls through the vtable of the pointer it is given, so this must be the
  // very interface it describes, hence the explicit cast to IVumara2.
  hr = info->Invoke(static_cast<IVumara2*>(this), id, flags, params != nullptr ? params : &none, result, exception,
                    argError);
  info->Release();
  return hr;
}

// Lends the pointer without counting it; a caller that keeps it must call AddRef itself.
IUnknown* ComObject::InnerUnknown() { return &inner_; }

// A call that can reach the host holds a reference for its length.
void ComObject::HoldObject() { controlling_->AddRef(); }
// Goes through controlling_, like HoldObject, so under aggregation the pair holds the outer
// object. This may drop the last reference, after which no member may be touched.
void ComObject::ReleaseObject() { controlling_->Release(); }

// Reached through Inner::Release once the count is zero and Teardown has run. The advise holder is
// optional and is released only if there is one.
ComObject::~ComObject() {
  if (adviseHolder_ != nullptr) adviseHolder_->Release();
  Module::Unlock();
}

HRESULT STDMETHODCALLTYPE ComObject::Inner::QueryInterface(REFIID riid, void** object) {
  return self->InnerQueryInterface(riid, object);
}

// Counts for real instead of forwarding to controlling_: this is the count that decides when the
// object is deleted.
ULONG STDMETHODCALLTYPE ComObject::Inner::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs)); }

// The result is kept in a local because `delete self` also destroys this Inner, which is a member
// of the object; nothing after the delete may read a field.
ULONG STDMETHODCALLTYPE ComObject::Inner::Release() {
  const LONG left = InterlockedDecrement(&refs);
  if (left == 0) {
    // References taken and given back while the object goes must not
    // bring the count to zero a second time.
    refs = LONG_MAX / 2;
    // The control's teardown comes first, while every member is still
    // there: it is the only step that dispatches messages.
    self->Teardown();
    delete self;
  }
  return static_cast<ULONG>(left);
}

// S_FALSE is the documented answer for "no" and is still a success code, so callers must compare
// with S_OK rather than use SUCCEEDED.
HRESULT STDMETHODCALLTYPE ComObject::ErrorInfoPart::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IID_IVumara2) ? S_OK : S_FALSE;
}

// Describes the class itself, by its CLSID, whereas GetTypeInfo above describes the interface
// IVumara2.
HRESULT STDMETHODCALLTYPE ComObject::ClassInfoPart::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return Module::TypeInfoOf(CLSID_Vumara2, info);
}

// Only the default source interface can be asked for; for any other kind the output is cleared
// before the call fails.
HRESULT STDMETHODCALLTYPE ComObject::ClassInfoPart::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID{};
    return E_INVALIDARG;
  }
  *guid = DIID__IVumara2Events;
  return S_OK;
}

// The array comes from the COM task allocator because the caller frees it with CoTaskMemFree. The
// count is zero until the page is stored, so a failed allocation leaves an empty list.
HRESULT STDMETHODCALLTYPE ComObject::PropertyPagesPart::GetPages(CAUUID* pages) {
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

// Both outputs are zeroed before the interface check, so an unknown interface reports no options.
// The enabled options are one value for the whole object, not one per interface: riid only has to
// be an interface the object answers.
HRESULT STDMETHODCALLTYPE ComObject::SafetyPart::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                                           DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  if (!this->self->Answers(riid)) return E_NOINTERFACE;
  *supported = kSupported;
  *enabled = current;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::SafetyPart::SetInterfaceSafetyOptions(REFIID riid, DWORD mask,
                                                                           DWORD enabledOptions) {
  if ((mask & ~kSupported) != 0) return E_FAIL;
  if (!this->self->Answers(riid)) return E_NOINTERFACE;
  // Only bits named in the mask change. With current 01, mask 10 and enabledOptions 11 the result
  // is 11; with enabledOptions 01 it stays 01, since the low bit is outside the mask.
  current = (current & ~mask) | (enabledOptions & mask);
  return S_OK;
}

HRESULT ComObject::ClassId(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_Vumara2;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ContainerPart::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points == nullptr) return E_POINTER;
  std::vector<IConnectionPoint*> one{&this->self->connectionPoint_};
  return MakeConnectionPointEnumerator(this->self->controlling_, one, points);
}

HRESULT STDMETHODCALLTYPE ComObject::ContainerPart::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // Property notification is the only connection offered; a request for any other interface leaves
  // `*point` null.
  if (!IsEqualIID(riid, IID_IPropertyNotifySink)) return CONNECT_E_NOCONNECTION;
  *point = &this->self->connectionPoint_;
  (*point)->AddRef();
  return S_OK;
}

// The list of sinks belongs to the object, not to this part, so it is reached by casting `self`.
ConnectionSinks& ComObject::ConnectionPointPart::Sinks() { return *static_cast<ConnectionSinks*>(this->self); }

HRESULT STDMETHODCALLTYPE ComObject::ConnectionPointPart::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = IID_IPropertyNotifySink;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
ComObject::ConnectionPointPart::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = &this->self->container_;
  (*container)->AddRef();
  return S_OK;
}

// Stores the sink under a new cookie. The reference gained by QueryInterface passes to the list
// and is given back in Unadvise, so no further AddRef is needed.
HRESULT STDMETHODCALLTYPE ComObject::ConnectionPointPart::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  IPropertyNotifySink* notify = nullptr;
  if (FAILED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&notify))) || notify == nullptr) {
    return CONNECT_E_CANNOTCONNECT;
  }
  ConnectionSinks& s = Sinks();
  try {
    s.connections.push_back({s.nextCookie, notify});
  } catch (const std::bad_alloc&) {
    // The list did not take the sink, so its reference is returned here; nextCookie has not moved
    // and `*cookie` is still 0.
    notify->Release();
    return E_OUTOFMEMORY;
  }
  *cookie = s.nextCookie++;
  if (s.nextCookie == 0) s.nextCookie = 1;  // 0 is never a cookie
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ConnectionPointPart::Unadvise(DWORD cookie) {
  ConnectionSinks& s = Sinks();
  for (auto it = s.connections.begin(); it != s.connections.end(); ++it) {
    if (it->cookie == cookie) {
      // Copied out first because erase invalidates the iterator. Erasing before the release means
      // that a sink calling back finds itself already off the list.
      IPropertyNotifySink* sink = it->sink;
      s.connections.erase(it);
      sink->Release();  // last: the sink may call back into the object
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE ComObject::ConnectionPointPart::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  std::vector<CONNECTDATA> data;
  // Copies the list in order of connection. The sink pointers are borrowed from it here, without
  // an AddRef.
  for (const ConnectionSinks::Connection& c : Sinks().connections) data.push_back({c.sink, c.cookie});
  return MakeConnectionEnumerator(data, connections);
}

// Tests for an interface by really querying for it, so it cannot disagree with
// InnerQueryInterface. The reference gained is released at once; the caller must already hold one,
// or that release could be the last.
bool ComObject::Answers(REFIID riid) {
  void* found = nullptr;
  if (FAILED(InnerQueryInterface(riid, &found)) || found == nullptr) return false;
  static_cast<IUnknown*>(found)->Release();
  return true;
}

// Maps an interface id to the part that implements it, or null, without adding a reference.
// IUnknown is absent on purpose, as InnerQueryInterface handles it. The lambdas capture nothing,
// so one static table serves every object. Ids are matched exactly: a base interface such as
// IOleWindow needs a row of its own beside the interface derived from it.
IUnknown* ComObject::Find(REFIID riid) {
  struct Entry {
    const IID* iid;
    IUnknown* (*get)(ComObject*);
  };
  static const Entry table[] = {
      {&IID_IVumara2, [](ComObject* o) -> IUnknown* { return static_cast<IVumara2*>(o); }},
      {&IID_IDispatch, [](ComObject* o) -> IUnknown* { return static_cast<IVumara2*>(o); }},
      {&IID_IViewObjectEx, [](ComObject* o) -> IUnknown* { return &o->view_; }},
      {&IID_IViewObject2, [](ComObject* o) -> IUnknown* { return &o->view_; }},
      {&IID_IViewObject, [](ComObject* o) -> IUnknown* { return &o->view_; }},
      {&IID_IOleInPlaceObjectWindowless, [](ComObject* o) -> IUnknown* { return &o->inPlaceObject_; }},
      {&IID_IOleInPlaceObject, [](ComObject* o) -> IUnknown* { return &o->inPlaceObject_; }},
      {&IID_IOleWindow, [](ComObject* o) -> IUnknown* { return &o->inPlaceObject_; }},
      {&IID_IOleInPlaceActiveObject, [](ComObject* o) -> IUnknown* { return &o->activeObject_; }},
      {&IID_IOleControl, [](ComObject* o) -> IUnknown* { return &o->control_; }},
      {&IID_IOleObject, [](ComObject* o) -> IUnknown* { return &o->oleObject_; }},
      {&IID_IPersistStreamInit, [](ComObject* o) -> IUnknown* { return &o->persistStream_; }},
      {&IID_IPersist, [](ComObject* o) -> IUnknown* { return &o->persistStream_; }},
      {&IID_ISupportErrorInfo, [](ComObject* o) -> IUnknown* { return &o->errorInfo_; }},
      {&IID_IConnectionPointContainer, [](ComObject* o) -> IUnknown* { return &o->container_; }},
      {&IID_ISpecifyPropertyPages, [](ComObject* o) -> IUnknown* { return &o->pages_; }},
      {&IID_IQuickActivate, [](ComObject* o) -> IUnknown* { return &o->quickActivate_; }},
      {&IID_IPersistStorage, [](ComObject* o) -> IUnknown* { return &o->persistStorage_; }},
      {&IID_IDataObject, [](ComObject* o) -> IUnknown* { return &o->dataObject_; }},
      {&IID_IProvideClassInfo, [](ComObject* o) -> IUnknown* { return &o->classInfo_; }},
      {&IID_IProvideClassInfo2, [](ComObject* o) -> IUnknown* { return &o->classInfo_; }},
      {&IID_IObjectSafety, [](ComObject* o) -> IUnknown* { return &o->safety_; }},
  };
  for (const Entry& e : table) {
    if (IsEqualIID(riid, *e.iid)) return e.get(this);
  }
  return nullptr;
}

HRESULT ComObject::InnerQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown must always yield the same pointer, as COM compares objects by it, and must be
  // inner_, so that an outer object reaches the count that does not forward back to it.
  IUnknown* found = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(&inner_) : Find(riid);
  if (found == nullptr) return E_NOINTERFACE;
  // Called on the pointer being handed out, so the reference lands where that interface's Release
  // will take it: inner_ counts for itself, IVumara2 forwards to controlling_.
  found->AddRef();
  *object = found;
  return S_OK;
}

// Create's rules hold here too: with an outer object only IUnknown may be requested, and on
// success the caller owns one reference.
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** object) { return ComObject::Create(outer, riid, object); }

}  // namespace vumara::activex
