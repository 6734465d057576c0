// The class of the COM object around the control, for the room's own
// sources (com_object.cpp: identity, dispatch and the interface table, the
// connection point; ole_interfaces.cpp: embedding, in-place activation,
// viewing, quick activation, the data object; persistence_interfaces.cpp:
// the two persistence interfaces). Hosts and tests make objects through
// apps/activex/com_object.h.
//
// ComObject completes CVumara2 (which derives from IVumara2 and
// host::ControlFrame and leaves IUnknown and IDispatch open) into the
// creatable, aggregatable object of the module.
//
// Identity and counting. The object's own IUnknown is `inner_`, which never
// delegates and holds the one reference count. Every other interface,
// IVumara2 included, forwards its IUnknown methods to the controlling
// unknown: the outer object when aggregated, `inner_` otherwise. So
// QueryInterface for IUnknown on any interface gives one pointer, and an
// aggregate's outer object sees every AddRef and Release.
//
// Interfaces are answered from one table (Find) in the order the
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
#pragma once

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

namespace vumara::activex {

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

class ComObject final : private ConnectionSinks, public CVumara2 {
 public:
  // IClassFactory::CreateInstance for this class. An outer unknown may only
  // ask for IUnknown (it gets the inner, non-delegating one).
  static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

  // IUnknown of the control's own interfaces: the controlling unknown's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch over the type library embedded in the module.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override;

  // The object's own IUnknown (for tests of identity and aggregation).
  IUnknown* InnerUnknown();

 private:
  explicit ComObject(IUnknown* outer) : controlling_(outer != nullptr ? outer : &inner_) {}

  ~ComObject();

  // The non-delegating IUnknown.
  struct Inner final : IUnknown {
    explicit Inner(ComObject* o) : self(o) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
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
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;
  };

  struct ClassInfoPart final : Part<IProvideClassInfo2> {
    using Part<IProvideClassInfo2>::Part;
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;
  };

  struct PropertyPagesPart final : Part<ISpecifyPropertyPages> {
    using Part<ISpecifyPropertyPages>::Part;
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;
  };

  struct SafetyPart final : Part<IObjectSafety> {
    using Part<IObjectSafety>::Part;
    static constexpr DWORD kSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabledOptions) override;
    DWORD current = 0;  // nothing is enabled at creation
  };

  // IPersistStreamInit and IPersistStorage over the record code, which reads
  // and writes the values through the control's own IDispatch.
  struct PersistStreamPart final : Part<IPersistStreamInit> {
    using Part<IPersistStreamInit>::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
  };

  struct PersistStoragePart final : Part<IPersistStorage> {
    using Part<IPersistStorage>::Part;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    // A new control reads nothing from the storage; the next Save writes
    // the record into whichever storage it is given.
    HRESULT STDMETHODCALLTYPE InitNew(IStorage*) override;
    HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override;
    HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL sameAsLoad) override;
    HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage*) override;
    HRESULT STDMETHODCALLTYPE HandsOffStorage() override;
  };

  static HRESULT ClassId(CLSID* clsid);

  // --- The OLE control interfaces: embedding, in-place activation, viewing.

  struct OleObjectPart final : Part<IOleObject> {
    using Part<IOleObject>::Part;
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override;
    HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override;
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override;
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT pos) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override;
    HRESULT STDMETHODCALLTYPE Update() override;
    HRESULT STDMETHODCALLTYPE IsUpToDate() override;
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override;
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override;
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override;
  };

  struct InPlaceObjectPart final : Part<IOleInPlaceObjectWindowless> {
    using Part<IOleInPlaceObjectWindowless>::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override;
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;
    // The control always has a window of its own: nothing comes this way.
    HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override;
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** target) override;
  };

  struct ActiveObjectPart final : Part<IOleInPlaceActiveObject> {
    using Part<IOleInPlaceActiveObject>::Part;
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG) override;
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override;
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override;
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override;
  };

  struct ControlPart final : Part<IOleControl> {
    using Part<IOleControl>::Part;
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
    HRESULT STDMETHODCALLTYPE OnMnemonic(LPMSG) override;
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override;
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;
    LONG frozen = 0;  // the control fires no events; the count is kept all the same
  };

  struct ViewPart final : Part<IViewObjectEx> {
    using Part<IViewObjectEx>::Part;
    ~ViewPart();
    HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) override;
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override;
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override;
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD newAspects, DWORD newFlags, IAdviseSink* newSink) override;
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* outAspects, DWORD* outFlags, IAdviseSink** outSink) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;
    HRESULT STDMETHODCALLTYPE GetRect(DWORD, LPRECTL) override;
    HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* status) override;
    HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT at, LONG, DWORD* result) override;
    HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT at, LONG, DWORD* result) override;
    HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* info,
                                               LPSIZEL size) override;
    IAdviseSink* sink = nullptr;
    DWORD aspects = 0;
    DWORD flags = 0;
  };

  struct QuickActivatePart final : Part<IQuickActivate> {
    using Part<IQuickActivate>::Part;
    HRESULT STDMETHODCALLTYPE QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    // The frame's own extent setting: no snapping, no rebuild.
    HRESULT STDMETHODCALLTYPE SetContentExtent(LPSIZEL size) override;
    HRESULT STDMETHODCALLTYPE GetContentExtent(LPSIZEL size) override;
  };

  struct DataObjectPart final : Part<IDataObject> {
    using Part<IDataObject>::Part;
    ~DataObjectPart();
    static bool Offered(const FORMATETC* f);
    // The picture as a metafile of the extent's size, drawn through the
    // control's drawing entry.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) override;
    IDataAdviseHolder* holder = nullptr;
  };

  // OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
  // OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE.
  static constexpr DWORD kMiscStatus = 131473;

  HRESULT WindowOf(HWND* window);

  // The container's ambient UserMode (DISPID_AMBIENT_USERMODE) is false in
  // its design mode; a container that does not say is in user mode.
  bool InDesignMode();

  IOleInPlaceActiveObject* ActiveObjectForHost() override;
  void HoldObject() override;
  void ReleaseObject() override;

  struct ConnectionPointPart;

  struct ContainerPart final : Part<IConnectionPointContainer> {
    using Part<IConnectionPointContainer>::Part;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
  };

  struct ConnectionPointPart final : Part<IConnectionPoint> {
    using Part<IConnectionPoint>::Part;
    ConnectionSinks& Sinks();
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;
  };

  // Whether the object answers `riid` (IObjectSafety asks about an interface
  // before it reports or changes options for it).
  bool Answers(REFIID riid);

  // The interface table, in the order the control answers them.
  IUnknown* Find(REFIID riid);

  HRESULT InnerQueryInterface(REFIID riid, void** object);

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
  // aggregate's: the record holds this control's properties); a load holds
  // the control's repaints through its own dispatch.
  InvokeDispatch invoke_{static_cast<IVumara2*>(this), this->Properties()};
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

}  // namespace vumara::activex
