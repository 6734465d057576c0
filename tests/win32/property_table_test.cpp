// The control's property table against the type library built into the DLL:
// every property member of IVumara2 has a row with its name, dispid, type,
// access and enumerators, and every row has a member, so the table and the
// interface definition cannot drift apart.
#include "control/property_table.h"

#include <map>
#include <string>
#include <vector>

#include "tests/win32/com_test.h"

namespace vumara::test {
namespace {

// Filled from up to two function descriptions, the get and the put, which meet in one entry
// because they carry the same name.
struct TypeLibProperty {
  DISPID id = 0;
  bool get = false;
  bool put = false;
  std::wstring type;  // "long", "VARIANT_BOOL", or the name of the referenced type
  // TKIND_MAX is no real kind, so a property whose type is not a referenced one cannot pass for an
  // alias or an enum.
  TYPEKIND referenced = TKIND_MAX;
  std::vector<std::pair<std::wstring, LONG>> enumerators;
  std::vector<std::wstring> help;  // of its get and its put, as browsers show them
};

// MEMBERID_NIL asks for the name of the type itself instead of a member's. A failed lookup and a
// null name both come back as an empty string.
std::wstring Name(ITypeInfo* info, MEMBERID id) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr))) return L"";
  std::wstring text(name != nullptr ? name : L"");
  SysFreeString(name);
  return text;
}

// Widens char by char, which is right for ASCII; a multi-byte UTF-8 character would come out as
// several wrong ones.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// A type other than long, VARIANT_BOOL or a referenced one leaves p->type empty, and the test's
// comparison of type names then fails for it.
void DescribeType(ITypeInfo* owner, const TYPEDESC& desc, TypeLibProperty* p) {
  if (desc.vt == VT_I4) p->type = L"long";
  if (desc.vt == VT_BOOL) p->type = L"VARIANT_BOOL";
  if (desc.vt != VT_USERDEFINED) return;
  Ref<ITypeInfo> ref;
  // An hreftype has meaning only relative to the type info it was read from, hence the owner
  // parameter.
  if (FAILED(owner->GetRefTypeInfo(desc.hreftype, ref.Out()))) return;
  p->type = Name(ref.get(), MEMBERID_NIL);
  TYPEATTR* attr = nullptr;
  if (FAILED(ref->GetTypeAttr(&attr))) return;
  p->referenced = attr->typekind;
  // The count is copied because the attributes may not be read after ReleaseTypeAttr.
  const WORD vars = attr->cVars;
  ref->ReleaseTypeAttr(attr);
  p->enumerators.clear();
  for (UINT i = 0; i < vars; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(ref->GetVarDesc(i, &v))) return;
    VARIANT value;
    // VariantChangeType clears its destination before writing, so the variant has to be
    // initialised first.
    VariantInit(&value);
    VariantChangeType(&value, v->lpvarValue, 0, VT_I4);
    p->enumerators.emplace_back(Name(ref.get(), v->memid), value.lVal);
    ref->ReleaseVarDesc(v);
  }
}

// The properties of IVumara2's table of operations, and their order there.
std::map<std::wstring, TypeLibProperty> PropertiesOfTheTypeLibrary(std::vector<std::wstring>* order) {
  std::map<std::wstring, TypeLibProperty> properties;
  Ref<ITypeLib> lib;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
  // was.
  if (FAILED(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, lib.Out()))) return properties;
  Ref<ITypeInfo> info;
  Ref<ITypeInfo> vtable;
  HREFTYPE href = 0;
  // For a dual interface the lookup by GUID gives the dispatch view. Index -1 leads from there to
  // its vtable view, where a get returns its result through a pointer parameter, as the loop below
  // expects.
  if (FAILED(lib->GetTypeInfoOfGuid(IID_IVumara2, info.Out())) ||
      FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &href)) ||
      FAILED(info->GetRefTypeInfo(href, vtable.Out()))) {
    return properties;
  }
  TYPEATTR* attr = nullptr;
  if (FAILED(vtable->GetTypeAttr(&attr))) return properties;
  const WORD funcs = attr->cFuncs;
  vtable->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < funcs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(vtable->GetFuncDesc(i, &f))) break;
    // In the vtable view a plain get has one parameter, the result pointer, and a plain put has
    // one, the value. Properties with further arguments are passed over.
    if ((f->invkind == INVOKE_PROPERTYGET || f->invkind == INVOKE_PROPERTYPUT) && f->cParams == 1) {
      const std::wstring name = Name(vtable.get(), f->memid);
      // Has to come before properties[name], which inserts the entry. The put that follows a get
      // then finds the name and does not list it twice.
      if (!properties.contains(name)) order->push_back(name);
      TypeLibProperty& p = properties[name];
      p.id = f->memid;
      BSTR doc = nullptr;
      if (SUCCEEDED(vtable->GetDocumentation(f->memid, nullptr, &doc, nullptr, nullptr))) {
        p.help.emplace_back(doc != nullptr ? doc : L"");
        SysFreeString(doc);
      }
      const TYPEDESC& t = f->lprgelemdescParam[0].tdesc;
      if (f->invkind == INVOKE_PROPERTYGET) {
        p.get = true;
        // A get of a long is described as VT_PTR to VT_I4, so the type wanted is one step behind
        // the pointer. A put's type is not looked at.
        if (t.vt == VT_PTR) DescribeType(vtable.get(), *t.lptdesc, &p);
      } else {
        p.put = true;
      }
    }
    // t and its lptdesc point into f, so the release comes after their last use.
    vtable->ReleaseFuncDesc(f);
  }
  return properties;
}

TEST(PropertyTable, MatchesTheTypeLibrary) {
  std::vector<std::wstring> order;
  const std::map<std::wstring, TypeLibProperty> library = PropertiesOfTheTypeLibrary(&order);
  // Any failure while reading the library ends in an empty or short map, which shows up here.
  ASSERT_EQ(library.size(), kPropertyCount);
  // Table order is vtable order.
  std::vector<std::wstring> tableOrder;
  for (const PropertyRow& row : kProperties) tableOrder.push_back(Wide(row.name));
  EXPECT_EQ(tableOrder, order);
  for (const PropertyRow& row : kProperties) {
    SCOPED_TRACE(std::string(row.name));
    const auto found = library.find(Wide(row.name));
    ASSERT_NE(found, library.end());
    const TypeLibProperty& p = found->second;
    EXPECT_EQ(p.id, row.dispid);
    EXPECT_TRUE(p.get);
    EXPECT_EQ(p.put, !row.readOnly);
    // One help text for the get and one for the put, and both must equal the row's meaning.
    EXPECT_EQ(p.help.size(), row.readOnly ? 1u : 2u);
    for (const std::wstring& help : p.help) EXPECT_EQ(help, Wide(row.meaning));
    switch (row.kind) {
      case PropertyKind::kColor:
        EXPECT_EQ(p.type, L"OLE_COLOR");
        EXPECT_EQ(p.referenced, TKIND_ALIAS);
        break;
      case PropertyKind::kBool:
        EXPECT_EQ(p.type, L"VARIANT_BOOL");
        break;
      case PropertyKind::kLong:
        EXPECT_EQ(p.type, L"long");
        break;
      // The enum's own name is not compared, just its kind and its enumerators, whose order
      // counts.
      case PropertyKind::kEnum:
        EXPECT_EQ(p.referenced, TKIND_ENUM);
        // ASSERT, because the loop indexes both lists by the same i.
        ASSERT_EQ(p.enumerators.size(), row.enumerators.size());
        for (size_t i = 0; i < row.enumerators.size(); ++i) {
          EXPECT_EQ(p.enumerators[i].first, Wide(row.enumerators[i].name));
          EXPECT_EQ(p.enumerators[i].second, row.enumerators[i].value);
        }
        break;
    }
  }
}

}  // namespace
}  // namespace vumara::test
