// The OLE control interfaces of the COM object: embedding (IOleObject),
// in-place activation (IOleInPlaceObject, IOleInPlaceActiveObject),
// IOleControl, viewing (IViewObjectEx), quick activation and the data
// object. Each reaches the control's own frame and drawing entry.
#include "apps/activex/object.h"
#include "platform/win32/module.h"

namespace vumara::activex {

// Hands the site to the same CVumara2 function that QuickActivate uses, so a site set by either
// route is kept the same way. IViewObjectEx and IOleObject are separate member objects, and
// neither stores the site itself: whoever needs it asks ClientSite().
HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::SetClientSite(IOleClientSite* site) {
  this->self->CVumara2::SetClientSite(site);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = this->self->ClientSite();
  // ClientSite() gives a borrowed pointer, so the reference COM owes the caller is added here.
  // With no site set the answer is still S_OK, with a null pointer.
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// Shuts the control down in a fixed order: window first, then the optional save, then the close
// notice to the advise sinks. Since deactivation, SaveObject and SendOnClose can all run host code
// that drops its references, `alive` must span the whole body.
HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::Close(DWORD saveOption) {
  KeepAlive alive(*this->self);
  // Deactivation through the control's own replacement: the repaint
  // worker ends before the window goes.
  this->self->InPlaceDeactivate();
  // Read after deactivation rather than before, so the pointer reflects whatever site the control
  // holds once the host's deactivation callbacks have run.
  IOleClientSite* site = this->self->ClientSite();
  // IsDirty is compared with S_OK exactly because its "clean" answer, S_FALSE, is also a success
  // code and would pass SUCCEEDED. The site does the saving: SaveObject asks it to call back into
  // the persistence interfaces.
  if (saveOption == OLECLOSE_SAVEIFDIRTY && site != nullptr && this->self->persistence_.IsDirty() == S_OK) {
    site->SaveObject();
  }
  if (this->self->adviseHolder_ != nullptr) this->self->adviseHolder_->SendOnClose();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  // The out pointer is cleared even though the call fails, so a caller that releases whatever it
  // got back does not act on an uninitialized value. The other unimplemented methods with an
  // interface out parameter do the same.
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}

// Activating verbs end in InPlaceActivate, which receives the verb and so can tell showing from UI
// activation. The site passed as an argument is ignored; the one set through SetClientSite counts.
HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT pos) {
  ComObject* o = this->self;
  // The site may let go of the control inside any of its notifications.
  KeepAlive alive(*o);
  switch (verb) {
    case OLEIVERB_PRIMARY:
      // In a container's design mode the primary verb does not activate.
      if (o->InDesignMode()) return OLEOBJ_S_CANNOT_DOVERB_NOW;
      return o->InPlaceActivate(verb, pos);
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
      return o->InPlaceActivate(verb, pos);
    case OLEIVERB_UIACTIVATE:
      // Already UI active, so a repeated verb must not run the activation sequence and its site
      // notifications again.
      if (o->IsUIActive()) return S_OK;
      return o->InPlaceActivate(verb, pos);
    case OLEIVERB_HIDE:
      // UI deactivation comes before hiding, so the control does not keep the host's active-object
      // role behind an invisible window. The window is hidden, not destroyed, and the control
      // stays in-place active.
      o->FrameUIDeactivate();
      if (o->Window() != nullptr) ShowWindow(o->Window(), SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // Positive numbers are verbs an object defines for itself, and there are none here: verb 1
      // gives OLEOBJ_S_INVALIDVERB, a success code. Negative numbers are OLE's own, so one without
      // a case above, such as OLEIVERB_OPEN (-2), gives E_NOTIMPL.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

// The list comes from the class's registration while DoVerb decides by its own switch, so a verb
// added to one has to be added to the other.
HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs == nullptr) return E_POINTER;
  return OleRegEnumVerbs(CLSID_Vumara2, verbs);
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::Update() { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::IsUpToDate() { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetUserClassID(CLSID* clsid) { return ClassId(clsid); }

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetUserType(DWORD form, LPOLESTR* type) {
  if (type == nullptr) return E_POINTER;
  // The string is allocated by OLE with the COM task allocator, and the caller frees it with
  // CoTaskMemFree.
  return OleRegGetUserType(CLSID_Vumara2, form, type);
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::SetExtent(DWORD aspect, SIZEL* size) {
  return this->self->SetExtent(aspect, size);
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetExtent(DWORD aspect, SIZEL* size) {
  return this->self->CVumara2::GetExtent(aspect, size);
}

// The holder is created on the first connection and then shared by Unadvise, EnumAdvise and Close.
// The cookie is zeroed before anything can fail, so a caller never takes a leftover value for a
// connection.
HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::Advise(IAdviseSink* sink, DWORD* cookie) {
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

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::Unadvise(DWORD cookie) {
  IOleAdviseHolder* holder = this->self->adviseHolder_;
  // Without a holder no cookie was ever handed out, so whatever is passed here cannot name a
  // connection.
  return holder != nullptr ? holder->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise == nullptr) return E_POINTER;
  *advise = nullptr;
  IOleAdviseHolder* holder = this->self->adviseHolder_;
  return holder != nullptr ? holder->EnumAdvise(advise) : E_FAIL;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  // What registration wrote; the same value when the class is not
  // registered (a host that creates the control from the file alone).
  if (FAILED(OleRegGetMiscStatus(CLSID_Vumara2, aspect, status))) *status = kMiscStatus;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::OleObjectPart::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::GetWindow(HWND* window) { return this->self->WindowOf(window); }

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::InPlaceDeactivate() {
  KeepAlive alive(*this->self);
  return this->self->InPlaceDeactivate();
}

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::UIDeactivate() {
  KeepAlive alive(*this->self);
  return this->self->FrameUIDeactivate();
}

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  // The resize reaches the site (OnPosRectChange from WM_SIZE).
  KeepAlive alive(*this->self);
  return this->self->SetObjectRects(pos, clip);
}

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result != nullptr) *result = 0;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ComObject::InPlaceObjectPart::GetDropTarget(IDropTarget** target) {
  if (target == nullptr) return E_POINTER;
  *target = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::GetWindow(HWND* window) { return this->self->WindowOf(window); }

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// S_FALSE tells the host that the key was not used, so it goes on with its own handling. S_OK
// would make the host treat every keystroke as consumed.
HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::TranslateAccelerator(LPMSG) { return S_FALSE; }

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::OnFrameWindowActivate(BOOL) { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::OnDocWindowActivate(BOOL) { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ActiveObjectPart::EnableModeless(BOOL) { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::ControlPart::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  // No mnemonics, no accelerators.
  info->cb = sizeof(CONTROLINFO);
  info->hAccel = nullptr;
  info->cAccel = 0;
  // Zero means the control claims neither Return nor Escape, so a host dialog's default and cancel
  // buttons keep working while the control has the focus.
  info->dwFlags = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ControlPart::OnMnemonic(LPMSG) { return E_NOTIMPL; }

// InDesignMode asks the container afresh each time, so there is no stored UserMode to refresh when
// an ambient property changes.
HRESULT STDMETHODCALLTYPE ComObject::ControlPart::OnAmbientPropertyChange(DISPID) { return S_OK; }

HRESULT STDMETHODCALLTYPE ComObject::ControlPart::FreezeEvents(BOOL freeze) {
  // Calls nest, and the count stops at zero: TRUE, TRUE, FALSE leaves 1, and a FALSE without a
  // matching TRUE leaves 0 rather than -1.
  frozen += freeze ? 1 : (frozen > 0 ? -1 : 0);
  return S_OK;
}

ComObject::ViewPart::~ViewPart() {
  // Gives back the reference that SetAdvise took on the sink it stored last.
  if (sink != nullptr) sink->Release();
}

// Draws through OnDraw, the same entry GetData uses for its metafile. The continue callback is
// never called, so a host cannot interrupt a drawing once it has begun.
HRESULT STDMETHODCALLTYPE ComObject::ViewPart::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                                    LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                                    ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
  // RECTL and RECT are distinct types, hence the copy field by field. The bounds are passed on
  // unscaled, in the logical units of the caller's device context.
  host::DrawInfo info{reinterpret_cast<gfx::Dc>(dc), RECT{bounds->left, bounds->top, bounds->right, bounds->bottom}};
  return this->self->OnDraw(info);
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                                           LOGPALETTE** colors) {
  if (colors != nullptr) *colors = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::SetAdvise(DWORD newAspects, DWORD newFlags, IAdviseSink* newSink) {
  // The new sink is referenced before the old one is released. If a host sets the same sink again
  // and this object holds its last reference, the reverse order would destroy it before it is
  // stored. A null sink ends the connection.
  if (newSink != nullptr) newSink->AddRef();
  if (sink != nullptr) sink->Release();
  sink = newSink;
  aspects = newAspects;
  flags = newFlags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetAdvise(DWORD* outAspects, DWORD* outFlags, IAdviseSink** outSink) {
  if (outAspects != nullptr) *outAspects = aspects;
  if (outFlags != nullptr) *outFlags = flags;
  if (outSink != nullptr) {
    *outSink = sink;
    // The caller gets a reference of its own; the stored one stays with this object.
    if (sink != nullptr) sink->AddRef();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return this->self->CVumara2::GetExtent(aspect, size);
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetViewStatus(DWORD* status) {
  // A container may rely on this answer and skip painting what lies behind the control, so it
  // holds only as long as OnDraw fills its full bounds.
  if (status == nullptr) return E_POINTER;
  // Every paint covers the whole control with its background.
  *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT at, LONG,
                                                             DWORD* result) {
  if (bounds == nullptr || result == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *result = PtInRect(bounds, at) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT at, LONG,
                                                            DWORD* result) {
  if (bounds == nullptr || at == nullptr || result == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  // Only the return value of IntersectRect matters; `common` is there because the call needs a
  // target. Rectangles that merely share an edge have an empty intersection and count as outside.
  RECT common;
  *result = IntersectRect(&common, bounds, at) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::ViewPart::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC,
                                                                DVEXTENTINFO* info, LPSIZEL size) {
  if (info == nullptr || size == nullptr) return E_POINTER;
  // Only the control's preferred size can be asked for. A request to fit a size the container
  // proposes (DVEXTENT_INTEGRAL) gets E_NOTIMPL.
  if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
  *size = this->self->m_sizeNatural;
  return S_OK;
}

// Does in one call what a host would otherwise do through several interfaces: set the site,
// connect the view and property sinks, and read the status bits. The site goes first, as
// OLEMISC_SETCLIENTSITEFIRST in the control's status asks.
HRESULT STDMETHODCALLTYPE ComObject::QuickActivatePart::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (container == nullptr || control == nullptr) return E_POINTER;
  // The container structure has grown over time, so only the part up to and including
  // pUnkEventSink is demanded, which covers every field read below. Code that reads a later field
  // must check cbSize for it first. The control structure is written back and must be there in
  // full.
  if (container->cbSize < offsetof(QACONTAINER, pUnkEventSink) + sizeof(IUnknown*) ||
      control->cbSize < sizeof(QACONTROL)) {
    return E_INVALIDARG;
  }
  ComObject* o = this->self;
  KeepAlive alive(*o);
  o->CVumara2::SetClientSite(container->pClientSite);
  // A null sink is skipped rather than passed on, because SetAdvise would take it as a request to
  // drop the current one.
  if (container->pAdviseSink != nullptr) o->view_.SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  control->cbSize = sizeof(QACONTROL);
  o->oleObject_.GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
  o->view_.GetViewStatus(&control->dwViewStatus);
  control->dwEventCookie = 0;  // the control has no events to connect
  // Zeroed beforehand so that a container that supplies no property sink reads 0, meaning no
  // connection.
  control->dwPropNotifyCookie = 0;
  if (container->pPropertyNotifySink != nullptr) {
    o->connectionPoint_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
  }
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}

// Takes a different path from IOleObject::SetExtent, so the two are not interchangeable.
HRESULT STDMETHODCALLTYPE ComObject::QuickActivatePart::SetContentExtent(LPSIZEL size) {
  return this->self->CVumara2::SetContentExtent(size);
}

HRESULT STDMETHODCALLTYPE ComObject::QuickActivatePart::GetContentExtent(LPSIZEL size) {
  return this->self->CVumara2::GetExtent(DVASPECT_CONTENT, size);
}

ComObject::DataObjectPart::~DataObjectPart() {
  if (holder != nullptr) holder->Release();
}

// Shared by GetData and QueryGetData, so what is promised and what is delivered cannot differ.
// Both check for null first. `tymed` is a mask of media the caller accepts, so TYMED_MFPICT
// together with other bits passes, while the aspect has to match exactly.
bool ComObject::DataObjectPart::Offered(const FORMATETC* f) {
  return f->cfFormat == CF_METAFILEPICT && (f->tymed & TYMED_MFPICT) != 0 && f->dwAspect == DVASPECT_CONTENT;
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_POINTER;
  if (!Offered(format)) return DV_E_FORMATETC;
  ComObject* o = this->self;
  // Two sizes are needed: pixels for drawing, himetric (0.01 mm) for the picture header. A control
  // one inch wide has 2540 in xExt, while the metafile's window extent holds that same inch in
  // pixels.
  const SIZEL himetric = o->m_sizeExtent;
  SIZEL pixels{};
  host::HimetricToPixels(&himetric, &pixels);
  HDC dc = CreateMetaFileW(nullptr);
  if (dc == nullptr) return E_OUTOFMEMORY;
  // Origin and extent are recorded into the metafile itself. Played back under MM_ANISOTROPIC,
  // they let the target scale the pixel coordinates to any size; without them the picture would
  // not follow the viewport.
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, pixels.cx, pixels.cy, nullptr);
  host::DrawInfo info{reinterpret_cast<gfx::Dc>(dc), RECT{0, 0, pixels.cx, pixels.cy}};
  o->OnDraw(info);
  // Closing ends the recording and also disposes of the device context, so `dc` must not be used
  // or deleted after this, on success or failure.
  HMETAFILE metafile = CloseMetaFile(dc);
  if (metafile == nullptr) return E_FAIL;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  auto* picture = memory != nullptr ? static_cast<METAFILEPICT*>(GlobalLock(memory)) : nullptr;
  // Covers both a failed allocation and a failed lock. Nothing has reached the medium yet, so the
  // block and the metafile are still owned here and both must be freed.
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
  // With no release object the caller owns the medium, and ReleaseStgMedium frees the metafile as
  // well as the memory block around it.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::QueryGetData(FORMATETC* format) {
  if (format == nullptr) return E_POINTER;
  return Offered(format) ? S_OK : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  // IDataObject callers may look at `ptd` even when the call fails, so it is cleared to say that
  // no target device is involved.
  if (out != nullptr) out->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
  if (formats == nullptr) return E_POINTER;
  // The formats come from the class's registration, not from Offered, so the two have to be kept
  // in step.
  return OleRegEnumFormatEtc(CLSID_Vumara2, direction, formats);
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                                             DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (format == nullptr || sink == nullptr) return E_INVALIDARG;
  if (holder == nullptr) {
    const HRESULT hr = CreateDataAdviseHolder(&holder);
    if (FAILED(hr)) return hr;
  }
  // The holder gets this data object along with the sink so that it can fetch data from it when
  // the flags ask for a first notification at once.
  return holder->Advise(this, format, flags, sink, cookie);
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::DUnadvise(DWORD cookie) {
  return holder != nullptr ? holder->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

HRESULT STDMETHODCALLTYPE ComObject::DataObjectPart::EnumDAdvise(IEnumSTATDATA** advise) {
  if (advise == nullptr) return E_POINTER;
  *advise = nullptr;
  return holder != nullptr ? holder->EnumAdvise(advise) : OLE_E_ADVISENOTSUPPORTED;
}

HRESULT ComObject::WindowOf(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = this->Window();
  // Both GetWindow methods end here. Before activation and after deactivation there is no window,
  // and the caller gets E_FAIL with a null handle.
  return *window != nullptr ? S_OK : E_FAIL;
}

// Every way of not getting a clear answer counts as user mode: no site, no ambient IDispatch, a
// failed Invoke, or a value that is not VT_BOOL. An integer 0 therefore does not mean design mode;
// only VARIANT_FALSE does.
bool ComObject::InDesignMode() {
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
  // The container chooses the type it returns, so the variant may hold a string or an object that
  // has to be freed even though only a boolean is used.
  VariantClear(&mode);
  return design;
}

// Returns a borrowed pointer to a member, without AddRef; it is valid only while the object lives,
// and a host that keeps it must add its own reference.
IOleInPlaceActiveObject* ComObject::ActiveObjectForHost() { return &activeObject_; }

}  // namespace vumara::activex
