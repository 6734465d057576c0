// IVumara2 through IDispatch: every property and method by dispid and by
// name, arguments of other types converted as automation converts them, and
// the type library's names, dispids, types and help strings.
#include <cmath>
#include <string>
#include <vector>

#include "control/property_table.h"
#include "tests/win32/com_test.h"

namespace vumara::test {
namespace {

// Every property of the control's table, with its default and the tag its
// get returns.
struct Property {
  // An owned, null-terminated wide copy of the row's name, because IdOf and the type library test
  // need a C string from c_str().
  std::wstring name;
  DISPID id;
  VARTYPE vt;
  LONG initial;
  bool readOnly;
  PropertyKind kind;
};

// Built on the first call and not changed afterwards, so the tests can keep pointers to its
// elements and to their names for as long as they like.
const std::vector<Property>& AllProperties() {
  static const std::vector<Property> all = [] {
    std::vector<Property> list;
    for (const PropertyRow& row : vumara::kProperties) {
      list.push_back({std::wstring(row.name.begin(), row.name.end()), row.dispid, VariantTypeOf(row.kind),
                      row.defaultValue, row.readOnly, row.kind});
    }
    return list;
  }();
  return all;
}

// Brings the variant tags a property may return down to one LONG, so that a single table column
// can hold every expected value. VT_BOOL is widened with its sign, so VARIANT_TRUE comes out as
// -1, not 1. A tag not listed gives a marker that none of the write or conversion rows expect.
LONG ValueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4:
      return v.lVal;
    case VT_UI4:
      // A value with its top bit set turns negative here, just as static_cast<LONG>(0x80000005)
      // does in the write table, so the two compare equal.
      return static_cast<LONG>(v.ulVal);
    case VT_BOOL:
      return v.boolVal;
    default:
      return 0x7EADBEEF;
  }
}

class Dispatch : public ::testing::Test {
 protected:
  // Every test gets a fresh control, so defaults are intact at its start and writes do not carry
  // over. The ASSERT keeps the test body from running when creation fails, which is why the tests
  // use dispatch_ without checking it.
  void SetUp() override { ASSERT_EQ(CreateControl(IID_IDispatch, dispatch_.Out()), S_OK); }

  DISPID IdOf(const wchar_t* name) {
    // A lookup that fails without writing the id leaves DISPID_UNKNOWN, which matches none of the
    // ids the callers expect.
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
    return id;
  }

  LONG Read(DISPID id) {
    VARIANT v;
    // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns LONG.
    EXPECT_EQ(GetProperty(dispatch_.get(), id, &v), S_OK) << id;
    const LONG value = ValueOf(v);
    VariantClear(&v);
    return value;
  }

  Ref<IDispatch> dispatch_;
};

TEST_F(Dispatch, EveryPropertyReadsItsDefaultByDispidAndByName) {
  for (const Property& p : AllProperties()) {
    SCOPED_TRACE(testing::Message() << "dispid " << p.id);
    EXPECT_EQ(IdOf(p.name.c_str()), p.id);
    VARIANT v;
    ASSERT_EQ(GetProperty(dispatch_.get(), p.id, &v), S_OK);
    // The tag needs its own check because ValueOf gives the same LONG for VT_I4 and VT_UI4.
    EXPECT_EQ(v.vt, p.vt);
    EXPECT_EQ(ValueOf(v), p.initial);
    VariantClear(&v);
    // Names are matched without regard to case, as automation does.
    std::wstring lower(p.name);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_EQ(IdOf(lower.c_str()), p.id);
  }
}

TEST_F(Dispatch, WritesStoreAdjustedValuesAndReadOnlyPropertiesRefuseThem) {
  struct Write {
    DISPID id;
    LONG written;
    LONG readBack;
  };
  // A value out of range is adjusted, not refused: each put must return S_OK and the get shows
  // what was kept. Dispid 24 has a floor of 3 (2 and -5 both read back as 3), dispid 25 is held to
  // 0..100 (150 gives 100, -1 gives 0), and dispids 20 to 23 and 27 raise -3 to 0. Dispid 31 keeps
  // its -2.
  const Write writes[] = {
      {11, 0x00123456, 0x00123456},
      {11, static_cast<LONG>(0x80000005), static_cast<LONG>(0x80000005)},
      {12, 9, 9},
      {20, -3, 0},
      {21, -3, 0},
      {22, -3, 0},
      {23, -3, 0},
      {24, 2, 3},
      {24, -5, 3},
      {24, 3, 3},
      {24, 40, 40},
      {25, 150, 100},
      {25, -1, 0},
      {26, 40, 40},
      {27, -3, 0},
      {31, -2, -2},
      {32, VARIANT_TRUE, VARIANT_TRUE},
      {32, VARIANT_FALSE, 0},
      {33, VARIANT_FALSE, 0},
      {36, 7, 7},
      {37, VARIANT_TRUE, VARIANT_TRUE},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(testing::Message() << "dispid " << w.id << " = " << w.written);
    const Property* p = nullptr;
    // Finds the row for its tag, so that the value is sent in the property's own type and
    // automation has nothing to convert. An id missing from the table leaves p null and ends the
    // test at the ASSERT.
    for (const Property& candidate : AllProperties()) {
      if (candidate.id == w.id) p = &candidate;
    }
    ASSERT_NE(p, nullptr);
    VARIANT v;
    VariantInit(&v);
    v.vt = p->vt;
    if (p->vt == VT_BOOL) {
      v.boolVal = static_cast<VARIANT_BOOL>(w.written);
    } else {
      // lVal and ulVal share storage in the VARIANT, so this also sets the bits of a VT_UI4 value.
      v.lVal = w.written;
    }
    EXPECT_EQ(PutProperty(dispatch_.get(), w.id, v), S_OK);
    EXPECT_EQ(Read(w.id), w.readBack);
  }
  // Only failure is required here, not a particular error code. MethodsByDispidAndByName shows
  // these two change through SetFormatArray instead.
  for (DISPID readOnly : {38, 39}) {
    EXPECT_NE(PutProperty(dispatch_.get(), readOnly, I4(1)), S_OK);
  }
}

TEST_F(Dispatch, ArgumentsOfOtherTypesAreConvertedByAutomation) {
  struct Conversion {
    const char* what;
    DISPID id;
    VARIANT value;
    HRESULT result;
    // Read back after a refused put as well, where it must be the value from before the put.
    LONG readBack;
  };
  // The caller passes a setter because each tag keeps its value in a different member of the
  // VARIANT union.
  auto make = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  };
  // The rows run in order on one control, and some depend on earlier ones: both refused puts to
  // dispid 24 expect the 42 that "decimal text" stored. 20.5 becomes 20 because a half goes to the
  // even neighbour. VARIANT_TRUE becomes the long -1, which dispid 22 then raises to 0.
  Conversion cases[] = {
      {"short to long", 24, make(VT_I2, [](VARIANT& v) { v.iVal = 12; }), S_OK, 12},
      {"double rounds to even", 24, make(VT_R8, [](VARIANT& v) { v.dblVal = 20.5; }), S_OK, 20},
      {"double rounds", 24, make(VT_R8, [](VARIANT& v) { v.dblVal = 33.7; }), S_OK, 34},
      {"decimal text", 24, Bstr(L"42"), S_OK, 42},
      {"text that is no number", 24, Bstr(L"many"), DISP_E_TYPEMISMATCH, 42},
      {"bool to long", 22, make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), S_OK, 0},
      {"long to colour", 11, I4(0x00ABCDEF), S_OK, 0x00ABCDEF},
      {"long to boolean", 32, I4(5), S_OK, VARIANT_TRUE},
      {"text to boolean", 33, Bstr(L"False"), S_OK, 0},
      {"too large for long", 24, make(VT_R8, [](VARIANT& v) { v.dblVal = 1e12; }), DISP_E_OVERFLOW, 42},
  };
  // Taken by non-const reference because VariantClear frees the row's BSTR, if it has one, and
  // resets the row's variant.
  for (Conversion& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PutProperty(dispatch_.get(), c.id, c.value), c.result);
    EXPECT_EQ(Read(c.id), c.readBack);
    VariantClear(&c.value);
  }
}

TEST_F(Dispatch, MethodsByDispidAndByName) {
  EXPECT_EQ(IdOf(L"Repaint"), 1);
  EXPECT_EQ(IdOf(L"SendArray"), 2);
  EXPECT_EQ(IdOf(L"SetFormatArray"), 4);

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch_->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            S_OK);

  // Arguments come last to first; text converts to the enumerations' type.
  VARIANT args[2];
  // With the order reversed, args[1] is Frequency and args[0] is Channels. The text "8000" must
  // therefore arrive as a number in dispid 39, and MONO as 1 in dispid 38.
  args[1] = Bstr(L"8000");
  args[0] = I4(MONO);
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(dispatch_->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
            S_OK);
  // Frees the BSTR before the slot is reused below. The I4 values own no memory and need no
  // clearing.
  VariantClear(&args[1]);
  EXPECT_EQ(Read(39), 8000);
  EXPECT_EQ(Read(38), 1);
  // Neither number belongs to its enumeration, yet both are accepted and read back as given: the
  // call does not check for membership.
  args[1] = I4(12345);
  args[0] = I4(7);
  EXPECT_EQ(dispatch_->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &two, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(Read(39), 12345);
  EXPECT_EQ(Read(38), 7);
  UINT badArg = 99;
  // Same array, but a count of 1 offers only args[0], so the call is one argument short.
  DISPPARAMS one{args, nullptr, 1, 0};
  EXPECT_EQ(dispatch_->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, nullptr, nullptr, &badArg),
            DISP_E_BADPARAMCOUNT);

  // SendArray takes a safe array of 16-bit integers by reference.
  SAFEARRAY* samples = SafeArrayCreateVector(VT_I2, 0, 64);
  ASSERT_NE(samples, nullptr);
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I2 | VT_BYREF;
  // With VT_BYREF the variant holds the address of the test's own pointer. The array stays the
  // test's property and is destroyed below, not through the variant.
  array.pparray = &samples;
  DISPPARAMS block{&array, nullptr, 1, 0};
  EXPECT_EQ(dispatch_->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &block, nullptr, nullptr, nullptr),
            S_OK);
  SafeArrayDestroy(samples);

  // Unknown members and interfaces.
  EXPECT_EQ(dispatch_->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Invoke's interface argument is reserved and must be IID_NULL; any other id is refused even
  // though dispid 1 exists.
  EXPECT_EQ(dispatch_->Invoke(1, IID_IUnknown, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  DISPID id = 0;
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  UINT count = 0;
  EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  // The count of 1 makes 0 the only valid index, so 1 is the first one past the end.
  EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.Out()), DISP_E_BADINDEX);
}

// Returns the help string and, if name is not null, stores the member's name there. A missing
// string, or a failed call that leaves the pointers null, gives an empty text, which the callers'
// comparisons then report. Both BSTRs belong to the caller and are freed once copied.
std::wstring Documentation(ITypeInfo* info, MEMBERID id, std::wstring* name) {
  BSTR n = nullptr;
  BSTR doc = nullptr;
  info->GetDocumentation(id, &n, &doc, nullptr, nullptr);
  std::wstring help = doc != nullptr ? doc : L"";
  if (name != nullptr) *name = n != nullptr ? n : L"";
  SysFreeString(n);
  SysFreeString(doc);
  return help;
}

TEST(TypeLibrary, DescribesTheInterfaceItsMembersAndTheClass) {
  Ref<ITypeLib> lib;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
  // was.
  ASSERT_EQ(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, lib.Out()), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
  EXPECT_TRUE(IsEqualGUID(libAttr->guid, LIBID_OrqVUMARA2Lib));
  EXPECT_EQ(libAttr->wMajorVerNum, 2);
  EXPECT_EQ(libAttr->wMinorVerNum, 0);
  EXPECT_EQ(libAttr->lcid, 1033u);
  lib->ReleaseTLibAttr(libAttr);
  BSTR name = nullptr;
  BSTR doc = nullptr;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"OrqVUMARA2Lib");
  EXPECT_STREQ(doc, L"OrqVumara 2.0 Type Library");
  SysFreeString(name);
  SysFreeString(doc);

  // The dual interface: flags, help string and every member.
  Ref<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IVumara2, info.Out()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);  // the dispatch side of a dual interface
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  info->ReleaseTypeAttr(attr);
  std::wstring typeName;
  EXPECT_EQ(Documentation(info.get(), MEMBERID_NIL, &typeName), L"IVumara2 Interface");
  EXPECT_EQ(typeName, L"IVumara2");

  Ref<ITypeInfo> vtable;
  HREFTYPE href = 0;
  // For a dual interface, index -1 leads from the dispatch side to the vtable side. The checks
  // below need that side, where each function shows its HRESULT and its [out, retval] parameter.
  ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &href), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(href, vtable.Out()), S_OK);
  ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, 0);
  // The three methods, then a get and (read-write rows) a put per property.
  size_t expectedFuncs = 3;
  for (const Property& p : AllProperties()) expectedFuncs += p.readOnly ? 1 : 2;
  EXPECT_EQ(attr->cFuncs, expectedFuncs);
  // Copied out because attr must not be read after ReleaseTypeAttr.
  const WORD funcs = attr->cFuncs;
  vtable->ReleaseTypeAttr(attr);

  // Member by member, in the order of the table of operations.
  struct Member {
    const wchar_t* name;
    DISPID id;
    INVOKEKIND kind;
    VARTYPE param;  // of the [out, retval] or [in] parameter (VT_EMPTY: none)
    const wchar_t* help;
  };
  // Compared by position with GetFuncDesc, so the order here must be the library's: the methods
  // first, then each property's get directly followed by its put.
  std::vector<Member> members = {
      {L"Repaint", 1, INVOKE_FUNC, VT_EMPTY,
       L"redraw the control now; the repaint timer also does it every 20 ms (10 ms after AutoRepaint is written "
       L"true)"},
      {L"SendArray", 2, INVOKE_FUNC, VT_PTR,
       L"one block of 16-bit samples, interleaved left and right when ArrayChannels is STEREO: the levels of its "
       L"largest power of four of frames, and the ticks they raise"},
      {L"SetFormatArray", 4, INVOKE_FUNC, VT_USERDEFINED,
       L"the layout of the blocks that follow: the sample rate, kept as given, and the channels, MONO or STEREO"},
  };
  for (const Property& p : AllProperties()) {
    // OLE_COLOR is an alias and the enumerations are types of the library.
    const VARTYPE carried = p.kind == PropertyKind::kBool   ? VT_BOOL
                            : p.kind == PropertyKind::kLong ? VT_I4
                                                            : VT_USERDEFINED;
    members.push_back({p.name.c_str(), p.id, INVOKE_PROPERTYGET, carried, nullptr});
    if (!p.readOnly) members.push_back({p.name.c_str(), p.id, INVOKE_PROPERTYPUT, carried, nullptr});
  }
  // Fatal, because the loop runs to funcs and would index past the end of a shorter list.
  ASSERT_EQ(members.size(), funcs);
  for (UINT i = 0; i < funcs; ++i) {
    const Member& m = members[i];
    SCOPED_TRACE(testing::Message() << "member " << i);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, m.id);
    EXPECT_EQ(f->invkind, m.kind);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    std::wstring memberName;
    const std::wstring help = Documentation(vtable.get(), f->memid, &memberName);
    EXPECT_EQ(memberName, m.name);
    // A property's help string is its row's meaning, which
    // property_table_test holds it to.
    if (m.help != nullptr) {
      EXPECT_EQ(help, m.help);
    }
    if (m.param == VT_EMPTY) {
      EXPECT_EQ(f->cParams, 0);
    } else {
      ASSERT_GE(f->cParams, 1);
      const TYPEDESC& t = f->lprgelemdescParam[0].tdesc;
      // A get returns its value through a pointer, so the type to compare is one level down. Other
      // members are compared as declared, so SendArray's parameter stays VT_PTR. Only the first
      // parameter is looked at.
      const TYPEDESC& value = m.kind == INVOKE_PROPERTYGET ? *t.lptdesc : t;
      if (m.kind == INVOKE_PROPERTYGET) {
        EXPECT_EQ(t.vt, VT_PTR);
        EXPECT_NE(f->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FRETVAL, 0);
      }
      EXPECT_EQ(value.vt, m.param);
    }
    vtable->ReleaseFuncDesc(f);
  }

  // Parameter names of the methods and of the gets.
  BSTR names[3] = {};
  UINT got = 0;
  // GetNames puts the member's own name first and the parameters after it, so two parameters give
  // 3 names and SendArray's single one gives 2. The caller owns the strings and frees them before
  // the array is used again.
  ASSERT_EQ(vtable->GetNames(4, names, 3, &got), S_OK);
  ASSERT_EQ(got, 3u);
  EXPECT_STREQ(names[0], L"SetFormatArray");
  EXPECT_STREQ(names[1], L"Frequency");
  EXPECT_STREQ(names[2], L"Channels");
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
  ASSERT_EQ(vtable->GetNames(2, names, 3, &got), S_OK);
  ASSERT_EQ(got, 2u);
  EXPECT_STREQ(names[1], L"InpArray");
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
}

TEST(TypeLibrary, EnumerationsEventsAndClass) {
  Ref<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, lib.Out()), S_OK);
  // The line types are the rows of the renderer's table.
  std::vector<std::wstring> lineTypeNames;
  for (const auto& lineType : vumara::kLineTypes)
    lineTypeNames.emplace_back(lineType.name.begin(), lineType.name.end());
  // Holds pointers into lineTypeNames, so it is filled only after that vector is complete. Adding
  // a name later could move the strings and leave the pointers dangling.
  std::vector<std::pair<const wchar_t*, LONG>> lineTypes;
  for (size_t i = 0; i < lineTypeNames.size(); ++i)
    lineTypes.emplace_back(lineTypeNames[i].c_str(), vumara::kLineTypes[i].value);
  struct Enumerator {
    const wchar_t* type;
    // In the order the library declares them, since they are matched by index below.
    std::vector<std::pair<const wchar_t*, LONG>> values;
  };
  const Enumerator enums[] = {
      {L"FrequencyConstants",
       {{L"FQ_96_KHZ", 96000},
        {L"FQ_88_KHZ", 88200},
        {L"FQ_48_KHZ", 48000},
        {L"FQ_44_KHZ", 44100},
        {L"FQ_32_KHZ", 32000},
        {L"FQ_24_KHZ", 24000},
        {L"FQ_22_KHZ", 22050},
        {L"FQ_16_KHZ", 16000},
        {L"FQ_12_KHZ", 12000},
        {L"FQ_11_KHZ", 11025},
        {L"FQ_8_KHZ", 8000},
        {L"FQ_6_KHZ", 6000}}},
      {L"ChannelsConstants", {{L"MONO", 1}, {L"STEREO", 2}}},
      {L"BorderTypeConstants", {{L"bNone", 0}, {L"bSingle", 1}, {L"bLowered", 2}, {L"bRaised", 3}}},
      {L"tagYPOS", {{L"pxLeft", 0}, {L"pyMiddle", 1}}},
      {L"tagXPOS", {{L"pyBottom", 0}, {L"pxMiddle", 1}}},
      {L"tagFFTWINDOWTYPE",
       {{L"fftWindowNone", 0},
        {L"fftWindowWelch", 1},
        {L"fftWindowBartlett", 2},
        {L"fftWindowHanning", 3},
        {L"fftWindowHamming", 4}}},
      {L"tagFFTVIEWTYPE", {{L"fftViewLineal", 0}, {L"fftViewNormal", 1}}},
      {L"tagLINETYPE", lineTypes},
  };
  for (const Enumerator& e : enums) {
    SCOPED_TRACE(testing::Message() << "enumeration " << e.values.front().first);
    ITypeInfo* found[1] = {};
    MEMBERID ids[1] = {};
    // On input the room in the two arrays, on output the number of matches found.
    USHORT count = 1;
    // FindName takes a writable buffer, so it gets a copy of the name and not the literal.
    std::wstring type(e.type);
    ASSERT_EQ(lib->FindName(type.data(), 0, found, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    Ref<ITypeInfo> info;
    *info.Out() = found[0];
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    // Fatal, so that the index below is valid both for GetVarDesc and for e.values.
    ASSERT_EQ(attr->cVars, e.values.size());
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < e.values.size(); ++i) {
      VARDESC* v = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
      std::wstring name;
      Documentation(info.get(), v->memid, &name);
      EXPECT_EQ(name, e.values[i].first);
      VARIANT value;
      VariantInit(&value);
      // A constant may be stored under another integer tag, so it is converted to VT_I4 before
      // lVal is read.
      VariantChangeType(&value, v->lpvarValue, 0, VT_I4);
      EXPECT_EQ(value.lVal, e.values[i].second);
      info->ReleaseVarDesc(v);
    }
  }

  Ref<ITypeInfo> events;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__IVumara2Events, events.Out()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 0);  // no members of its own
  events->ReleaseTypeAttr(attr);
  EXPECT_EQ(Documentation(events.get(), MEMBERID_NIL, nullptr), L"_IVumara2Events Interface");

  Ref<ITypeInfo> coclass;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Vumara2, coclass.Out()), S_OK);
  std::wstring className;
  EXPECT_EQ(Documentation(coclass.get(), MEMBERID_NIL, &className), L"Vumara2 Class");
  EXPECT_EQ(className, L"Vumara2");
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
  // Fatal, because the loop below relies on exactly the two entries of impl.
  ASSERT_EQ(attr->cImplTypes, 2);
  coclass->ReleaseTypeAttr(attr);
  // In the order the class lists them: the default interface it implements, then the default
  // source, the one it calls on its clients.
  const struct {
    const GUID* iid;
    INT flags;
  } impl[] = {{&IID_IVumara2, IMPLTYPEFLAG_FDEFAULT},
              {&DIID__IVumara2Events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    HREFTYPE href = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, impl[i].flags);
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &href), S_OK);
    Ref<ITypeInfo> ref;
    ASSERT_EQ(coclass->GetRefTypeInfo(href, ref.Out()), S_OK);
    ASSERT_EQ(ref->GetTypeAttr(&attr), S_OK);
    // The reference is followed to the type it names and identified by GUID, so a right flag on
    // the wrong interface still fails.
    EXPECT_TRUE(IsEqualGUID(attr->guid, *impl[i].iid));
    ref->ReleaseTypeAttr(attr);
  }
}

}  // namespace
}  // namespace vumara::test
