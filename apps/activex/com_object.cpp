// The COM object around the control: ComObject completes CVumara2 (which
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
// taken and dropped during teardown, runs the control's teardown (which cuts
// the window off and stops both workers while every member still exists),
// then deletes the object, whose destructor lowers the lock and lets the
// control's bases go in reverse order. The property-notification sinks live
// in a base before the control, so they are released after the control's own
// teardown, as a connection point base would be.
#include "apps/activex/com_object.h"

#include <climits>
#include <cstddef>
#include <new>
#include <vector>

#include "platform/automation.h"
// After the Windows headers, which they need.
#include <cguid.h>
#include <objsafe.h>

#include "apps/activex/persist_bridge.h"
#include "control/control.h"
#include "platform/win32/com_support.h"
#include "platform/win32/module.h"

namespace vumara::activex {

using win32::kStockColorPage;
using win32::MakeConnectionEnumerator;
using win32::MakeConnectionPointEnumerator;
using win32::Module;

namespace {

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

}  // namespace

class ComObject final : private ConnectionSinks, public CVumara2 {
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

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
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

  ~ComObject() {
    if (adviseHolder_ != nullptr) adviseHolder_->Release();
    Module::Unlock();
  }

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
        // The control's teardown comes first, while every member is still
        // there: it is the only step that dispatches messages.
        self->Teardown();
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
    // A new control reads nothing from the storage; the next Save writes
    // the record into whichever storage it is given.
    HRESULT STDMETHODCALLTYPE InitNew(IStorage*) override { return this->self->persistence_.InitNew(); }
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

  // --- The OLE control interfaces: embedding, in-place activation, viewing.

  struct OleObjectPart final : Part<IOleObject> {
    using Part<IOleObject>::Part;
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
      this->self->CVumara2::SetClientSite(site);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
      if (site == nullptr) return E_POINTER;
      *site = this->self->ClientSite();
      if (*site != nullptr) (*site)->AddRef();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override {
      // Deactivation through the control's own replacement: the repaint
      // worker ends before the window goes.
      this->self->InPlaceDeactivate();
      IOleClientSite* site = this->self->ClientSite();
      if (saveOption == OLECLOSE_SAVEIFDIRTY && site != nullptr && this->self->persistence_.IsDirty() == S_OK) {
        site->SaveObject();
      }
      if (this->self->adviseHolder_ != nullptr) this->self->adviseHolder_->SendOnClose();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
      if (moniker != nullptr) *moniker = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override {
      if (data != nullptr) *data = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT pos) override {
      ComObject* o = this->self;
      switch (verb) {
        case OLEIVERB_PRIMARY:
          // In a container's design mode the primary verb does not activate.
          if (o->InDesignMode()) return OLEOBJ_S_CANNOT_DOVERB_NOW;
          return o->InPlaceActivate(verb, pos);
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
          return o->InPlaceActivate(verb, pos);
        case OLEIVERB_UIACTIVATE:
          if (o->IsUIActive()) return S_OK;
          return o->InPlaceActivate(verb, pos);
        case OLEIVERB_HIDE:
          o->FrameUIDeactivate();
          if (o->Window() != nullptr) ShowWindow(o->Window(), SW_HIDE);
          return S_OK;
        case OLEIVERB_DISCARDUNDOSTATE:
          return S_OK;
        default:
          return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
      }
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override {
      if (verbs == nullptr) return E_POINTER;
      return OleRegEnumVerbs(CLSID_Vumara2, verbs);
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override { return ClassId(clsid); }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override {
      if (type == nullptr) return E_POINTER;
      return OleRegGetUserType(CLSID_Vumara2, form, type);
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override {
      return this->self->SetExtent(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
      return this->self->CVumara2::GetExtent(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override {
      if (cookie == nullptr) return E_POINTER;
      *cookie = 0;
      if (sink == nullptr) return E_INVALIDARG;
      ComObject* o = this->self;
      if (o->adviseHolder_ == nullptr) {
        const HRESULT hr = CreateOleAdviseHolder(&o->adviseHolder_);
        if (FAILED(hr)) return hr;
      }
      return o->adviseHolder_->Advise(sink, cookie);
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
      IOleAdviseHolder* holder = this->self->adviseHolder_;
      return holder != nullptr ? holder->Unadvise(cookie) : OLE_E_NOCONNECTION;
    }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override {
      if (advise == nullptr) return E_POINTER;
      *advise = nullptr;
      IOleAdviseHolder* holder = this->self->adviseHolder_;
      return holder != nullptr ? holder->EnumAdvise(advise) : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override {
      if (status == nullptr) return E_POINTER;
      // What registration wrote; the same value when the class is not
      // registered (a host that creates the control from the file alone).
      if (FAILED(OleRegGetMiscStatus(CLSID_Vumara2, aspect, status))) *status = kMiscStatus;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  };

  struct InPlaceObjectPart final : Part<IOleInPlaceObjectWindowless> {
    using Part<IOleInPlaceObjectWindowless>::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override { return this->self->WindowOf(window); }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return this->self->InPlaceDeactivate(); }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return this->self->FrameUIDeactivate(); }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override {
      return this->self->SetObjectRects(pos, clip);
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
    // The control always has a window of its own: nothing comes this way.
    HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
      if (result != nullptr) *result = 0;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** target) override {
      if (target == nullptr) return E_POINTER;
      *target = nullptr;
      return E_NOTIMPL;
    }
  };

  struct ActiveObjectPart final : Part<IOleInPlaceActiveObject> {
    using Part<IOleInPlaceActiveObject>::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override { return this->self->WindowOf(window); }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  };

  struct ControlPart final : Part<IOleControl> {
    using Part<IOleControl>::Part;
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override {
      if (info == nullptr) return E_POINTER;
      // No mnemonics, no accelerators.
      info->cb = sizeof(CONTROLINFO);
      info->hAccel = nullptr;
      info->cAccel = 0;
      info->dwFlags = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnMnemonic(LPMSG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override {
      frozen += freeze ? 1 : (frozen > 0 ? -1 : 0);
      return S_OK;
    }
    LONG frozen = 0;  // the control fires no events; the count is kept all the same
  };

  struct ViewPart final : Part<IViewObjectEx> {
    using Part<IViewObjectEx>::Part;
    ~ViewPart() {
      if (sink != nullptr) sink->Release();
    }
    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
      if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
      if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
      host::DrawInfo info{reinterpret_cast<gfx::Dc>(dc),
                          RECT{bounds->left, bounds->top, bounds->right, bounds->bottom}};
      return this->self->OnDraw(info);
    }
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) override {
      if (colors != nullptr) *colors = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD newAspects, DWORD newFlags, IAdviseSink* newSink) override {
      if (newSink != nullptr) newSink->AddRef();
      if (sink != nullptr) sink->Release();
      sink = newSink;
      aspects = newAspects;
      flags = newFlags;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* outAspects, DWORD* outFlags, IAdviseSink** outSink) override {
      if (outAspects != nullptr) *outAspects = aspects;
      if (outFlags != nullptr) *outFlags = flags;
      if (outSink != nullptr) {
        *outSink = sink;
        if (sink != nullptr) sink->AddRef();
      }
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
      return this->self->CVumara2::GetExtent(aspect, size);
    }
    HRESULT STDMETHODCALLTYPE GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* status) override {
      if (status == nullptr) return E_POINTER;
      // Every paint covers the whole control with its background.
      *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT at, LONG, DWORD* result) override {
      if (bounds == nullptr || result == nullptr) return E_POINTER;
      if (aspect != DVASPECT_CONTENT) return E_FAIL;
      *result = PtInRect(bounds, at) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT at, LONG, DWORD* result) override {
      if (bounds == nullptr || at == nullptr || result == nullptr) return E_POINTER;
      if (aspect != DVASPECT_CONTENT) return E_FAIL;
      RECT common;
      *result = IntersectRect(&common, bounds, at) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* info,
                                               LPSIZEL size) override {
      if (info == nullptr || size == nullptr) return E_POINTER;
      if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
      *size = this->self->m_sizeNatural;
      return S_OK;
    }
    IAdviseSink* sink = nullptr;
    DWORD aspects = 0;
    DWORD flags = 0;
  };

  struct QuickActivatePart final : Part<IQuickActivate> {
    using Part<IQuickActivate>::Part;
    HRESULT STDMETHODCALLTYPE QuickActivate(QACONTAINER* container, QACONTROL* control) override {
      if (container == nullptr || control == nullptr) return E_POINTER;
      if (container->cbSize < offsetof(QACONTAINER, pUnkEventSink) + sizeof(IUnknown*) ||
          control->cbSize < sizeof(QACONTROL)) {
        return E_INVALIDARG;
      }
      ComObject* o = this->self;
      o->CVumara2::SetClientSite(container->pClientSite);
      if (container->pAdviseSink != nullptr) o->view_.SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
      control->cbSize = sizeof(QACONTROL);
      o->oleObject_.GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
      o->view_.GetViewStatus(&control->dwViewStatus);
      control->dwEventCookie = 0;  // the control has no events to connect
      control->dwPropNotifyCookie = 0;
      if (container->pPropertyNotifySink != nullptr) {
        o->connectionPoint_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
      }
      control->dwPointerActivationPolicy = 0;
      return S_OK;
    }
    // The frame's own extent setting: no snapping, no rebuild.
    HRESULT STDMETHODCALLTYPE SetContentExtent(LPSIZEL size) override {
      return this->self->CVumara2::SetContentExtent(size);
    }
    HRESULT STDMETHODCALLTYPE GetContentExtent(LPSIZEL size) override {
      return this->self->CVumara2::GetExtent(DVASPECT_CONTENT, size);
    }
  };

  struct DataObjectPart final : Part<IDataObject> {
    using Part<IDataObject>::Part;
    ~DataObjectPart() {
      if (holder != nullptr) holder->Release();
    }
    static bool Offered(const FORMATETC* f) {
      return f->cfFormat == CF_METAFILEPICT && (f->tymed & TYMED_MFPICT) != 0 && f->dwAspect == DVASPECT_CONTENT;
    }
    // The picture as a metafile of the extent's size, drawn through the
    // control's drawing entry.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
      if (format == nullptr || medium == nullptr) return E_POINTER;
      if (!Offered(format)) return DV_E_FORMATETC;
      ComObject* o = this->self;
      const SIZEL himetric = o->m_sizeExtent;
      SIZEL pixels{};
      host::HimetricToPixels(&himetric, &pixels);
      HDC dc = CreateMetaFileW(nullptr);
      if (dc == nullptr) return E_OUTOFMEMORY;
      SetWindowOrgEx(dc, 0, 0, nullptr);
      SetWindowExtEx(dc, pixels.cx, pixels.cy, nullptr);
      host::DrawInfo info{reinterpret_cast<gfx::Dc>(dc), RECT{0, 0, pixels.cx, pixels.cy}};
      o->OnDraw(info);
      HMETAFILE metafile = CloseMetaFile(dc);
      if (metafile == nullptr) return E_FAIL;
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
      auto* picture = memory != nullptr ? static_cast<METAFILEPICT*>(GlobalLock(memory)) : nullptr;
      if (picture == nullptr) {
        if (memory != nullptr) GlobalFree(memory);
        DeleteMetaFile(metafile);
        return E_OUTOFMEMORY;
      }
      picture->mm = MM_ANISOTROPIC;
      picture->xExt = himetric.cx;
      picture->yExt = himetric.cy;
      picture->hMF = metafile;
      GlobalUnlock(memory);
      medium->tymed = TYMED_MFPICT;
      medium->hMetaFilePict = memory;
      medium->pUnkForRelease = nullptr;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
      if (format == nullptr) return E_POINTER;
      return Offered(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
      if (out != nullptr) out->ptd = nullptr;
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
      if (formats == nullptr) return E_POINTER;
      return OleRegEnumFormatEtc(CLSID_Vumara2, direction, formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* cookie) override {
      if (cookie == nullptr) return E_POINTER;
      *cookie = 0;
      if (format == nullptr || sink == nullptr) return E_INVALIDARG;
      if (holder == nullptr) {
        const HRESULT hr = CreateDataAdviseHolder(&holder);
        if (FAILED(hr)) return hr;
      }
      return holder->Advise(this, format, flags, sink, cookie);
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD cookie) override {
      return holder != nullptr ? holder->Unadvise(cookie) : OLE_E_NOCONNECTION;
    }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) override {
      if (advise == nullptr) return E_POINTER;
      *advise = nullptr;
      return holder != nullptr ? holder->EnumAdvise(advise) : OLE_E_ADVISENOTSUPPORTED;
    }
    IDataAdviseHolder* holder = nullptr;
  };

  // OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
  // OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE.
  static constexpr DWORD kMiscStatus = 131473;

  HRESULT WindowOf(HWND* window) {
    if (window == nullptr) return E_POINTER;
    *window = this->Window();
    return *window != nullptr ? S_OK : E_FAIL;
  }

  // The container's ambient UserMode (DISPID_AMBIENT_USERMODE) is false in
  // its design mode; a container that does not say is in user mode.
  bool InDesignMode() {
    IOleClientSite* site = this->ClientSite();
    IDispatch* ambient = nullptr;
    if (site == nullptr || FAILED(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))) ||
        ambient == nullptr) {
      return false;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT mode;
    VariantInit(&mode);
    const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                       &none, &mode, nullptr, nullptr);
    ambient->Release();
    const bool design = SUCCEEDED(hr) && mode.vt == VT_BOOL && mode.boolVal == VARIANT_FALSE;
    VariantClear(&mode);
    return design;
  }

  IOleInPlaceActiveObject* ActiveObjectForHost() override { return &activeObject_; }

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

  // The interface table, in the order the control answers them.
  IUnknown* Find(REFIID riid) {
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
  AutomationTagConversion conversion_;
  persist::PropertyPersistence persistence_{invoke_, this->m_sizeExtent, conversion_};
  OleObjectPart oleObject_{this};
  InPlaceObjectPart inPlaceObject_{this};
  ActiveObjectPart activeObject_{this};
  ControlPart control_{this};
  ViewPart view_{this};
  QuickActivatePart quickActivate_{this};
  DataObjectPart dataObject_{this};
  IOleAdviseHolder* adviseHolder_ = nullptr;
};

HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** object) { return ComObject::Create(outer, riid, object); }

}  // namespace vumara::activex
