// The COM object: creation by class and by program identifier, the
// interfaces it answers and COM's identity rules, reference counts,
// aggregation and the module's unload answer, and the small interfaces
// (error info, class info, connection points, property pages, safety).
#include "tests/win32/com_test.h"
// After the Windows headers, which they need.
#include <cguid.h>
#include <objsafe.h>

namespace vumara::test {
namespace {

using CanUnloadFn = HRESULT(WINAPI*)();
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

// Asks the loaded library itself through its export. A missing export gives E_FAIL, which matches
// neither S_OK (may unload) nor S_FALSE (still in use), so it fails whichever answer a test
// expects.
HRESULT DllCanUnload() {
  auto fn = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(Dll(), "DllCanUnloadNow")));
  return fn != nullptr ? fn() : E_FAIL;
}

// Calls the library's class-object export directly, without the registry lookup that
// CoCreateInstance makes. The out pointer is passed on as it is, so tests can hand in null or a
// preset value.
HRESULT DllClassObject(REFCLSID clsid, REFIID riid, void** out) {
  auto fn = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(Dll(), "DllGetClassObject")));
  return fn != nullptr ? fn(clsid, riid, out) : E_FAIL;
}

// The interfaces the control answers, and some it does not.
struct Answer {
  const char* name;
  const IID* iid;
  // False means that QueryInterface must refuse with E_NOINTERFACE.
  bool answered;
};

// One table drives both loops of the identity test: each answered row is queried again for every
// row. With 23 answered interfaces among 27 rows that makes 621 pairs, so a new interface needs
// only a new row here.
const Answer kAnswers[] = {
    {"IUnknown", &IID_IUnknown, true},
    {"IVumara2", &IID_IVumara2, true},
    {"IDispatch", &IID_IDispatch, true},
    {"IViewObjectEx", &IID_IViewObjectEx, true},
    {"IViewObject2", &IID_IViewObject2, true},
    {"IViewObject", &IID_IViewObject, true},
    {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless, true},
    {"IOleInPlaceObject", &IID_IOleInPlaceObject, true},
    {"IOleWindow", &IID_IOleWindow, true},
    {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject, true},
    {"IOleControl", &IID_IOleControl, true},
    {"IOleObject", &IID_IOleObject, true},
    {"IPersistStreamInit", &IID_IPersistStreamInit, true},
    {"IPersist", &IID_IPersist, true},
    {"ISupportErrorInfo", &IID_ISupportErrorInfo, true},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer, true},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, true},
    {"IQuickActivate", &IID_IQuickActivate, true},
    {"IPersistStorage", &IID_IPersistStorage, true},
    {"IDataObject", &IID_IDataObject, true},
    {"IProvideClassInfo", &IID_IProvideClassInfo, true},
    {"IProvideClassInfo2", &IID_IProvideClassInfo2, true},
    {"IObjectSafety", &IID_IObjectSafety, true},
    {"IClassFactory", &IID_IClassFactory, false},
    {"IPersistPropertyBag", &IID_IPersistPropertyBag, false},
    {"IPersistStream", &IID_IPersistStream, false},
    {"_IVumara2Events", &DIID__IVumara2Events, false},
};

// The versioned and the version-independent identifier must both lead to the same class. Reading
// the line count shows that a working object came back, with its default of 100.
TEST(ComObject, CreatesByClassAndByBothProgramIdentifiers) {
  for (const wchar_t* progId : {L"OrqVumara2.Vumara2.2", L"OrqVumara2.Vumara2"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Vumara2));
    Ref<IVumara2> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVumara2, control.OutVoid()), S_OK);
    LONG lines = 0;
    EXPECT_EQ(control->get_LineCount(&lines), S_OK);
    EXPECT_EQ(lines, 100);
  }
  wchar_t* current = nullptr;
  // The reverse lookup gives the versioned identifier. The string comes from COM's task allocator,
  // so the caller frees it.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Vumara2, &current), S_OK);
  EXPECT_STREQ(current, L"OrqVumara2.Vumara2.2");
  CoTaskMemFree(current);
}

// Checks COM's identity rules against one object, which stays alive through the identity pointer
// while the loops take and drop others.
TEST(ComObject, AnswersItsInterfacesWithOneIdentity) {
  Ref<IUnknown> identity;
  ASSERT_EQ(CreateControl(IID_IUnknown, identity.Out()), S_OK);
  for (const Answer& a : kAnswers) {
    SCOPED_TRACE(a.name);
    Ref<IUnknown> got;
    const HRESULT hr = identity->QueryInterface(*a.iid, got.OutVoid());
    if (!a.answered) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      // A refused query must also leave the out pointer null, as COM callers rely on.
      EXPECT_EQ(got.get(), nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    // Identity: IUnknown from any interface is the same pointer.
    Ref<IUnknown> back;
    ASSERT_EQ(got->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    EXPECT_EQ(back.get(), identity.get());
    // Reflexive and transitive: every answered interface answers the others.
    for (const Answer& b : kAnswers) {
      // Declared inside the loop, so each reference is dropped before the next query.
      Ref<IUnknown> other;
      EXPECT_EQ(got->QueryInterface(*b.iid, other.OutVoid()), b.answered ? S_OK : E_NOINTERFACE) << b.name;
    }
  }
  // IDispatch is the dual interface itself.
  Ref<IDispatch> dispatch;
  Ref<IVumara2> dual;
  ASSERT_EQ(identity->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  ASSERT_EQ(identity->QueryInterface(IID_IVumara2, dual.OutVoid()), S_OK);
  // Equal addresses show that a query for IDispatch gives the base of the IVumara2 interface and
  // not a separate dispatch object.
  EXPECT_EQ(static_cast<IDispatch*>(dual.get()), dispatch.get());
  EXPECT_EQ(identity->QueryInterface(IID_IVumara2, nullptr), E_POINTER);
}

// The first check needs a library that nothing holds, so a reference leaked by an earlier test in
// this program would show here. The raw pointers let the test read the counts that AddRef and
// Release return.
TEST(ComObject, CountsReferencesAndHoldsTheModuleWhileAlive) {
  ASSERT_EQ(DllCanUnload(), S_OK);
  IVumara2* control = nullptr;
  ASSERT_EQ(CreateControl(IID_IVumara2, &control), S_OK);
  EXPECT_EQ(DllCanUnload(), S_FALSE);
  // A result of 2 shows that creation left exactly one reference, the caller's.
  EXPECT_EQ(control->AddRef(), 2u);
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(RefCount(control), 3u);  // one count for the whole object
  EXPECT_EQ(persist->Release(), 2u);
  EXPECT_EQ(control->Release(), 1u);
  // One reference is still out, so the library must stay loaded; only the release to 0 below lets
  // it go.
  EXPECT_EQ(DllCanUnload(), S_FALSE);
  EXPECT_EQ(control->Release(), 0u);
  EXPECT_EQ(DllCanUnload(), S_OK);
}

// Follows the library's unload answer while factory references and server locks come and go. Each
// part ends with everything released, because the next S_OK check depends on it.
TEST(ComObject, ClassFactoryIsCachedLocksTheServerAndRefusesBadRequests) {
  Ref<IClassFactory> a;
  Ref<IClassFactory> b;
  ASSERT_EQ(DllClassObject(CLSID_Vumara2, IID_IClassFactory, a.OutVoid()), S_OK);
  ASSERT_EQ(DllClassObject(CLSID_Vumara2, IID_IUnknown, b.OutVoid()), S_OK);
  // Two separate requests, for different interfaces, give the same factory object.
  EXPECT_EQ(static_cast<IUnknown*>(a.get()), static_cast<IUnknown*>(b.get()));
  EXPECT_EQ(DllCanUnload(), S_FALSE);  // a held factory keeps the code loaded
  b.Reset();
  a.Reset();
  EXPECT_EQ(DllCanUnload(), S_OK);

  // Starts as a non-null value so that the check for null proves the failing call cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllClassObject(CLSID_NULL, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(DllClassObject(CLSID_Vumara2, IID_IClassFactory, nullptr), E_POINTER);

  ASSERT_EQ(DllClassObject(CLSID_Vumara2, IID_IClassFactory, a.OutVoid()), S_OK);
  EXPECT_EQ(a->LockServer(TRUE), S_OK);
  a.Reset();
  // No factory pointer is held any more, so the lock alone keeps the library in use.
  EXPECT_EQ(DllCanUnload(), S_FALSE);
  ASSERT_EQ(DllClassObject(CLSID_Vumara2, IID_IClassFactory, a.OutVoid()), S_OK);
  // The lock is undone through a newly fetched pointer: it counts for the server, not for the
  // reference that set it.
  EXPECT_EQ(a->LockServer(FALSE), S_OK);
  Ref<IUnknown> object;
  // The object is created for an interface it does not answer. The S_OK from the unload check
  // below also shows that this failed attempt left no object behind.
  EXPECT_EQ(a->CreateInstance(nullptr, IID_IClassFactory, object.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(a->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  a.Reset();
  EXPECT_EQ(DllCanUnload(), S_OK);
}

// An outer object that aggregates the control and counts what reaches it.
class Outer final : public IUnknown {
 public:
  // The outer object answers IUnknown itself, which makes it the identity of the whole aggregate.
  // Other requests go to the inner object, whose answer is counted on this outer object through
  // delegation.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Inner is still null while the control is being created, so a query arriving then is refused.
    return inner != nullptr ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes: the object lives on the test's stack, and the count is only there to be read.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // The control's own, non-delegating IUnknown. It is a raw pointer, and the test releases it by
  // hand.
  IUnknown* inner = nullptr;
  // Starts at 1 for the test's own hold, so a balanced sequence returns to 1.
  ULONG refs = 1;
  int queries = 0;
};

// Walks through an aggregate's life: a refused creation, a proper one, delegated counting, and the
// inner object's end. The outer count tells at each step who was counted.
TEST(ComObject, AggregatesUnderAnOuterUnknown) {
  Outer outer;
  Ref<IUnknown> refused;
  // COM lets an aggregated object be created only through IUnknown, since the outer object needs
  // the non-delegating one. Asking for IVumara2 must therefore fail.
  EXPECT_EQ(CoCreateInstance(CLSID_Vumara2, &outer, CLSCTX_INPROC_SERVER, IID_IVumara2, refused.OutVoid()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_Vumara2, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_EQ(outer.refs, 1u) << "creating the inner object counts nothing on the outer one";
  EXPECT_EQ(DllCanUnload(), S_FALSE);

  // Interfaces of the inner object delegate their IUnknown to the outer one.
  IVumara2* control = nullptr;
  // The query goes to the inner object, yet the reference lands on the outer one and takes it from
  // 1 to 2.
  ASSERT_EQ(outer.inner->QueryInterface(IID_IVumara2, reinterpret_cast<void**>(&control)), S_OK);
  EXPECT_EQ(outer.refs, 2u);
  IUnknown* identity = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // Asked through the control's interface, IUnknown is the outer object. This query brought the
  // outer count to 3, and the release below brings it back to 2.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  EXPECT_GE(outer.queries, 1);
  identity->Release();
  control->AddRef();
  EXPECT_EQ(outer.refs, 3u);
  control->Release();
  // Gives back the reference from the first query, after the line above undid the AddRef: 3, 2, 1.
  control->Release();
  EXPECT_EQ(outer.refs, 1u);

  // The inner unknown does not delegate and owns the object's life.
  Ref<IUnknown> innerSelf;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, innerSelf.OutVoid()), S_OK);
  EXPECT_EQ(innerSelf.get(), outer.inner);
  // This second reference must go first, or the release below would return 1 and not 0.
  innerSelf.Reset();
  EXPECT_EQ(outer.inner->Release(), 0u);
  // Cleared so that the outer object cannot forward a query to the destroyed control.
  outer.inner = nullptr;
  EXPECT_EQ(DllCanUnload(), S_OK);
}

// Covers three small interfaces of one control, each with its normal answer and, for class info
// and property pages, the refusal of a null out pointer.
TEST(ComObject, ErrorInfoClassInfoAndPropertyPages) {
  Ref<IUnknown> control;
  ASSERT_EQ(CreateControl(IID_IUnknown, control.Out()), S_OK);

  Ref<ISupportErrorInfo> errors;
  ASSERT_EQ(control->QueryInterface(IID_ISupportErrorInfo, errors.OutVoid()), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IVumara2), S_OK);
  // Only the control's own interface promises error objects; S_FALSE is the regular answer for
  // others, even ones the control implements.
  for (const IID* other : {&IID_IDispatch, &IID_IUnknown, &IID_IPersistStreamInit}) {
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(*other), S_FALSE);
  }

  Ref<IProvideClassInfo2> info;
  ASSERT_EQ(control->QueryInterface(IID_IProvideClassInfo2, info.OutVoid()), S_OK);
  GUID source{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(IsEqualGUID(source, DIID__IVumara2Events));
  // Any kind other than the default source one is an invalid argument.
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &source), E_INVALIDARG);
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
  Ref<ITypeInfo> coclass;
  ASSERT_EQ(info->GetClassInfo(coclass.Out()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attr->guid, CLSID_Vumara2));
  // The attributes belong to the type info and must be returned to the same object that gave them.
  coclass->ReleaseTypeAttr(attr);
  EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);

  Ref<ISpecifyPropertyPages> pages;
  ASSERT_EQ(control->QueryInterface(IID_ISpecifyPropertyPages, pages.OutVoid()), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  const GUID stockColorPage = {0x7ebdaae1, 0x8120, 0x11cf, {0x89, 0x9f, 0x00, 0xaa, 0x00, 0x68, 0x8b, 0x10}};
  EXPECT_TRUE(IsEqualGUID(list.pElems[0], stockColorPage));
  // GetPages allocates the array with the task allocator and hands it to the caller.
  CoTaskMemFree(list.pElems);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST(ComObject, ObjectSafetySupportsBothOptionsAndEnablesNoneAtFirst) {
  Ref<IObjectSafety> safety;
  ASSERT_EQ(CreateControl(IID_IObjectSafety, safety.Out()), S_OK);
  DWORD supported = 0;
  // Preset to a non-zero value, so that reading 0 below shows the call wrote it.
  DWORD enabled = 0xFF;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // Both options together: 1 for untrusted callers and 2 for untrusted data.
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);

  // The mask picks the bits to change and the options give their new values. The last field is the
  // whole enabled set afterwards, also when the call fails.
  struct Case {
    DWORD mask, options;
    HRESULT result;
    DWORD enabledAfter;
  };
  // The rows share one object and run in order, each starting from what the last one left: 0, 1,
  // 3, 3, 3, 2. The fourth row shows that a mask with one unsupported bit changes nothing,
  // although 1 and 2 in it are supported. Reordering rows changes the expected values.
  const Case cases[] = {
      {INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0xFFFFFFFF, S_OK, 1},  // only the masked option changes
      {INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK, 3},
      {4, 4, E_FAIL, 3},  // beyond what is supported
      {7, 0, E_FAIL, 3},
      {INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0, S_OK, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, c.mask, c.options), c.result);
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, c.enabledAfter) << "mask " << c.mask;
  }
  // An interface the control does not answer has no options to set or read.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IClassFactory, 1, 1), E_NOINTERFACE);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
}

// A property-notification sink that counts its references.
class Sink final : public IPropertyNotifySink {
 public:
  // Answers the two interfaces it has and counts the reference, so the sink's count shows what the
  // connection point holds.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyNotifySink)) {
      *out = static_cast<IPropertyNotifySink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Does not delete, since the sink is a local of the test and must still be readable after the
  // control is gone.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Only counts the call; the test expects this to stay at zero.
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override {
    ++changes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override {
    ++requests;
    return S_OK;
  }
  // The 1 stands for the test's own hold, so anything above it belongs to the control or its
  // enumerators.
  ULONG refs = 1;
  int changes = 0;
  int requests = 0;
};

// Something that is no property-notification sink.
class NotASink final : public IUnknown {
 public:
  // Refuses the sink interface, which is what a connection point has to ask for before it accepts
  // an object. No reference is added on success, because this class keeps no count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = IsEqualIID(riid, IID_IUnknown) ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Fixed results, as the object's life is that of the test's stack frame.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The sink is declared outside the inner block so that it outlives the control; its count can then
// be checked after the last reference to the control is dropped.
TEST(ComObject, ConnectionPointForPropertyNotificationsOnly) {
  Sink sink;
  {
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(CreateControl(IID_IConnectionPointContainer, container.Out()), S_OK);
    Ref<IConnectionPoint> point;
    // The class info names this events interface as the default source, yet no connection point is
    // offered for it.
    EXPECT_EQ(container->FindConnectionPoint(DIID__IVumara2Events, point.Out()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.get(), nullptr);
    ASSERT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.Out()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, IID_IPropertyNotifySink));
    Ref<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
    EXPECT_EQ(back.get(), container.get());

    // The enumeration of points gives this one point.
    Ref<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
    IConnectionPoint* got[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one exists, so the call fills one and reports S_FALSE.
    EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], point.get());
    // Enumerators hand out counted pointers, so each one fetched must be released.
    got[0]->Release();
    EXPECT_EQ(points->Reset(), S_OK);
    // From the start again, skipping two passes the end of a list of one.
    EXPECT_EQ(points->Skip(2), S_FALSE);

    DWORD first = 0;
    DWORD second = 0;
    NotASink stranger;
    // The object is valid but lacks the sink interface, which is a different failure from a null
    // pointer.
    EXPECT_EQ(point->Advise(&stranger, &first), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Advise(nullptr, &first), E_POINTER);
    ASSERT_EQ(point->Advise(&sink, &first), S_OK);
    // The same sink may be connected twice. Each connection has its own cookie and its own
    // reference, so the count goes from 1 to 3.
    ASSERT_EQ(point->Advise(&sink, &second), S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(sink.refs, 3u);

    Ref<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Out()), S_OK);
    CONNECTDATA data[3] = {};
    // Three are asked for and two exist, listed in the order they were advised.
    ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, first);
    EXPECT_EQ(data[1].dwCookie, second);
    // Each entry carries a reference of its own; without this the sink counts checked later would
    // be too high.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    Ref<IEnumConnections> clone;
    ASSERT_EQ(connections->Clone(clone.Out()), S_OK);
    // The fetched count may be null here because only one item is requested.
    EXPECT_EQ(clone->Next(1, data, nullptr), S_FALSE);  // the clone keeps the position
    // Both enumerators go before the sink's count is checked again, so that no reference they may
    // hold is mistaken for a connection's.
    connections.Reset();
    clone.Reset();

    EXPECT_EQ(point->Unadvise(first), S_OK);
    // A cookie is good for one Unadvise; after that it is unknown, just like 0, which is never
    // handed out.
    EXPECT_EQ(point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    // The first connection gave its reference back, and the second one stays in place for the
    // checks that follow.
    EXPECT_EQ(sink.refs, 2u);

    // Property writes send no notifications.
    Ref<IVumara2> control;
    ASSERT_EQ(container->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
    EXPECT_EQ(control->put_BackColor(0x123456), S_OK);
    // The sink is still connected through the second cookie, so zero calls mean that the write
    // sent nothing, not that nobody was listening.
    EXPECT_EQ(sink.changes + sink.requests, 0);
  }
  // Leaving the block released the control with one connection still open, and the count falls
  // from 2 to 1 without an Unadvise.
  EXPECT_EQ(sink.refs, 1u) << "the last release lets go of the sinks still advised";
  EXPECT_EQ(DllCanUnload(), S_OK);
}

}  // namespace
}  // namespace vumara::test
