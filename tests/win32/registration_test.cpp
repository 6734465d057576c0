// Registration with regsvr32 and its removal: exactly the keys and values of
// the registry script and the type library, then nothing left. And the
// registrar itself over a scratch key.
#include <algorithm>

#include "apps/activex/com_object.h"
#include "control/control.h"
#include "platform/win32/registrar.h"
#include "tests/win32/container.h"

namespace vumara::test {
namespace {

struct Entry {
  std::wstring key;
  std::wstring value;  // name; empty for the default value
  std::wstring text;   // expected; "*" for "present, any text"
};

#ifdef _WIN64
const std::wstring kSyskind = L"win64";
#else
const std::wstring kSyskind = L"win32";
#endif

// Built at run time, since the class and library ids and the module path go into both keys and
// texts. Several entries may share a key, as the two for InprocServer32 do. The 101 after the
// module path is the bitmap resource that the script resource test loads.
std::vector<Entry> ExpectedEntries() {
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_Vumara2);
  const std::wstring module = DllPath();
  return {
      {L"OrqVumara2.Vumara2.2", L"", L"OrqVumara2 Class"},
      {L"OrqVumara2.Vumara2.2\\CLSID", L"", GuidText(CLSID_Vumara2)},
      {L"OrqVumara2.Vumara2", L"", L"OrqVumara2 Class"},
      {L"OrqVumara2.Vumara2\\CLSID", L"", GuidText(CLSID_Vumara2)},
      {L"OrqVumara2.Vumara2\\CurVer", L"", L"OrqVumara2.Vumara2.2"},
      {clsid, L"", L"OrqVumara2 Class"},
      {clsid + L"\\ProgID", L"", L"OrqVumara2.Vumara2.2"},
      {clsid + L"\\VersionIndependentProgID", L"", L"OrqVumara2.Vumara2"},
      {clsid + L"\\InprocServer32", L"", module},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ToolboxBitmap32", L"", module + L", 101"},
      {clsid + L"\\MiscStatus", L"", L"0"},
      {clsid + L"\\MiscStatus\\1", L"", L"131473"},
      {clsid + L"\\TypeLib", L"", GuidText(LIBID_OrqVUMARA2Lib)},
      {clsid + L"\\Version", L"", L"2.0"},
      // The type library under the neutral locale as well, where the
      // standard marshaller looks for it.
      {L"TypeLib\\" + GuidText(LIBID_OrqVUMARA2Lib) + L"\\2.0\\0\\" + kSyskind, L"", module},
  };
}

// Keys that are checked for being there, with no value expected in them.
std::vector<std::wstring> EmptyKeys() {
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_Vumara2);
  return {clsid + L"\\Programmable", clsid + L"\\Control", clsid + L"\\Insertable"};
}

// Asks OLE itself instead of reading keys, so it shows that a client could find and load the
// library. The ASSERT leaves just this function; the calling test goes on.
void ExpectTypeLibRegistered(bool registered) {
  // US English, as the library declares itself, and the neutral locale.
  for (const LCID lcid : {LCID{1033}, LCID{0}}) {
    // Stays null when the query fails, and SysFreeString accepts null.
    BSTR path = nullptr;
    const HRESULT hr = QueryPathOfRegTypeLib(LIBID_OrqVUMARA2Lib, 2, 0, lcid, &path);
    if (registered) {
      ASSERT_EQ(hr, S_OK) << "locale " << lcid;
      EXPECT_EQ(_wcsicmp(path, DllPath().c_str()), 0) << "registered at " << path;
      Ref<ITypeLib> lib;
      EXPECT_EQ(LoadRegTypeLib(LIBID_OrqVUMARA2Lib, 2, 0, lcid, lib.Out()), S_OK) << "locale " << lcid;
    } else {
      EXPECT_TRUE(FAILED(hr)) << "locale " << lcid;
    }
    SysFreeString(path);
  }
  if (!registered) {
    // A failed query could still leave parts of the registration behind, so the version key itself
    // must be gone too.
    EXPECT_FALSE(KeyExists(L"TypeLib\\" + GuidText(LIBID_OrqVUMARA2Lib) + L"\\2.0"));
  }
}

TEST(Registration, Regsvr32WritesTheKeysAndTheTypeLibraryAndRemovesThemAll) {
  // The second round shows that registering works again after a removal and that nothing left by
  // the first gets in the way.
  for (int round = 0; round < 2; ++round) {
    // false registers and true unregisters, as the checks after the two calls show.
    ASSERT_EQ(RunRegsvr32(false), 0u);
    for (const Entry& e : ExpectedEntries()) {
      std::wstring text;
      ASSERT_TRUE(ReadText(e.key, e.value, &text)) << std::string(e.key.begin(), e.key.end());
      // Compared without case, because paths and GUID texts mean the same in either case.
      EXPECT_EQ(_wcsicmp(text.c_str(), e.text.c_str()), 0) << std::string(text.begin(), text.end());
    }
    for (const std::wstring& k : EmptyKeys()) EXPECT_TRUE(KeyExists(k));
    ExpectTypeLibRegistered(true);

    ASSERT_EQ(RunRegsvr32(true), 0u);
    for (const Entry& e : ExpectedEntries()) EXPECT_FALSE(KeyExists(e.key));
    // Not among the expected entries: registering a type library also writes keys for its
    // interfaces, and these have to go with it.
    EXPECT_FALSE(KeyExists(L"Interface\\" + GuidText(IID_IVumara2)));
    EXPECT_TRUE(KeyExists(L"CLSID")) << "the CLSID key itself stays";
    ExpectTypeLibRegistered(false);
  }
  ASSERT_EQ(RunRegsvr32(false), 0u);  // the other tests create through the registry
}

// A call from another apartment: the thread unmarshals the control's
// interface, sets the format and sends a block through the proxy.
struct ApartmentCall {
  // Holds the marshalled interface until the thread takes it out; CoGetInterfaceAndReleaseStream
  // releases the stream as well, so nobody else does.
  IStream* stream = nullptr;
  // The three results start as failures, so a step the thread did not reach cannot pass for a
  // success.
  HRESULT unmarshal = E_FAIL;
  HRESULT format = E_FAIL;
  HRESULT send = E_FAIL;
};

DWORD WINAPI CallFromOtherApartment(void* arg) {
  auto* call = static_cast<ApartmentCall*>(arg);
  // Gives the thread a single-threaded apartment of its own, so the interface it unmarshals is a
  // proxy and not the control's own pointer.
  CoInitialize(nullptr);
  IVumara2* remote = nullptr;
  call->unmarshal = CoGetInterfaceAndReleaseStream(call->stream, IID_IVumara2, reinterpret_cast<void**>(&remote));
  if (SUCCEEDED(call->unmarshal)) {
    // Both calls block here until the control's thread handles messages, which the test's loop
    // does.
    call->format = remote->SetFormatArray(FQ_44_KHZ, MONO);
    call->send = SendBlock(remote, Tone(1024, 100, 28000));
    // The proxy must be released while COM is still initialised on this thread.
    remote->Release();
  }
  CoUninitialize();
  return 0;
}

TEST(Registration, TheInterfaceMarshalsToAnotherApartment) {
  // The standard marshaller finds IVumara2's type library through the
  // registration. The control is made inside the program, so the test can
  // read the levels the block left.
  Ref<IVumara2> control;
  ASSERT_EQ(activex::CreateComObject(nullptr, IID_IVumara2, control.OutVoid()), S_OK);
  ApartmentCall call;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IVumara2, control.get(), &call.stream), S_OK);
  // The thread works on a local of the test, which is sound because the loop below does not end
  // before the thread does.
  HANDLE thread = CreateThread(nullptr, 0, &CallFromOtherApartment, &call, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  {
    // The calls arrive as messages to this, the control's, apartment.
    Watchdog watchdog(20000, "a call from another apartment");
    // WAIT_OBJECT_0 + 1 reports messages waiting and WAIT_OBJECT_0 the end of the thread. A plain
    // wait on the handle would deadlock: the thread waits for its calls to be answered, and they
    // are answered from this queue.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      // Empties the queue, because MsgWaitForMultipleObjects wakes for new input and not for
      // messages it has already reported.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  CloseHandle(thread);
  EXPECT_EQ(call.unmarshal, S_OK);
  EXPECT_EQ(call.format, S_OK);
  EXPECT_EQ(call.send, S_OK);
  // The cast holds because the control was made in this program and apartment, so the pointer is
  // the object itself and not a proxy.
  CVumara2& lines = *static_cast<CVumara2*>(control.get());
  // Starts below the -60 checked at the end, so an empty line list fails as well.
  float loudest = -91.0f;
  {
    // The control's tick worker may be running on its own, so the list is read under its lock.
    platform::LockGuard guard(lines.Lines().LineListLock());
    for (int32_t i = 0; i < lines.Lines().Count(); ++i) loudest = std::max(loudest, lines.Lines().GetLine(i)->level);
  }
  EXPECT_GT(loudest, -60.0f) << "the block reached the control";
}

// A scratch key that stands in for the hives.
class Registrar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an interrupted earlier run may have left. The result is ignored, since normally
    // there is nothing to delete.
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // Closed first, because a deleted key lingers until its last handle is closed.
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    RegDeleteKeyW(HKEY_CURRENT_USER, kScratch);
  }
  // Any failure to open counts as absent, not just a missing key.
  bool Exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static constexpr const wchar_t* kScratch = L"Software\\VumaraRegistrarTest";
  HKEY root_ = nullptr;
};

TEST_F(Registrar, WritesAndRemovesByTheFlags) {
  // Covers the quoting too: '' gives one quote, %% one percent sign, %NAME% the replacement, and
  // '0x10' is read as hexadecimal 16.
  const std::wstring script =
      L"HKCR {\n"
      L"  Kept.Key = s 'it''s %NAME%'\n"
      L"  { Sub = s '%%' val Named = d '0x10' }\n"
      L"  NoRemove Shared { Mine = s 'x' }\n"
      L"  ForceRemove Whole { Leaf }\n"
      L"  Delete Old\n"
      L"}\n";
  // Something already there: kept by NoRemove, replaced by ForceRemove,
  // deleted by Delete.
  HKEY k = nullptr;
  RegCreateKeyExW(root_, L"Shared\\Foreign", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegCloseKey(k);
  RegCreateKeyExW(root_, L"Whole\\Stale", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegCloseKey(k);
  RegCreateKeyExW(root_, L"Old", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegCloseKey(k);

  std::vector<win32::RegistryRoot> roots;
  ASSERT_EQ(win32::ParseRegistryScript(script, {{L"NAME", L"here"}}, &roots), S_OK);
  // root_ takes the place of the script's HKCR, so the keys land below the scratch key. The flag
  // is true to write and false to remove.
  ASSERT_EQ(win32::ApplyRegistryScript(roots, true, root_), S_OK);
  wchar_t text[64];
  DWORD bytes = sizeof(text);
  ASSERT_EQ(RegGetValueW(root_, L"Kept.Key", nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"it's here");
  // RegGetValueW overwrites the size with the bytes it stored, so it is set anew before the next
  // call. Left at the size of "it's here", it would describe a smaller buffer than there is.
  bytes = sizeof(text);
  ASSERT_EQ(RegGetValueW(root_, L"Kept.Key\\Sub", nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"%");
  DWORD number = 0;
  bytes = sizeof(number);
  ASSERT_EQ(RegGetValueW(root_, L"Kept.Key", L"Named", RRF_RT_REG_DWORD, nullptr, &number, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(number, 16u);
  EXPECT_TRUE(Exists(L"Shared\\Foreign"));
  EXPECT_TRUE(Exists(L"Shared\\Mine"));
  EXPECT_TRUE(Exists(L"Whole\\Leaf"));
  EXPECT_FALSE(Exists(L"Whole\\Stale"));
  EXPECT_FALSE(Exists(L"Old"));

  // The same parsed roots serve for the removal. Kept.Key goes with its subkey and Whole goes
  // entirely, while Shared loses just Mine, so the foreign key below it survives.
  ASSERT_EQ(win32::ApplyRegistryScript(roots, false, root_), S_OK);
  EXPECT_FALSE(Exists(L"Kept.Key"));
  EXPECT_TRUE(Exists(L"Shared\\Foreign"));
  EXPECT_FALSE(Exists(L"Shared\\Mine"));
  EXPECT_FALSE(Exists(L"Whole"));
  // Removing twice finds nothing to remove, and that is no error.
  EXPECT_EQ(win32::ApplyRegistryScript(roots, false, root_), S_OK);
}

TEST_F(Registrar, RefusesScriptsItCannotRead) {
  const wchar_t* bad[] = {
      L"HKXX { A }",               // unknown root
      L"HKCR { A = s 'open }",     // unterminated quote
      L"HKCR { A = s '%NOPE%' }",  // unknown replacement
      L"HKCR { A = q 'x' }",       // unknown value type
      L"HKCR { A { B }",           // missing brace
      L"HKCR { A = d 'ten' }",     // number that is none
      L"HKCR { val A = s 'x' }",   // a value outside any key
  };
  for (const wchar_t* script : bad) {
    std::vector<win32::RegistryRoot> roots;
    EXPECT_EQ(win32::ParseRegistryScript(script, {}, &roots), E_INVALIDARG)
        << std::string(script, script + wcslen(script));
    // Holds even where reading fails late, as with the missing brace, where A and B have been read
    // before the script ends.
    EXPECT_TRUE(roots.empty());
  }
}

TEST(Registration, ScriptResourceNamesExactlyTheDocumentedKeys) {
  std::wstring script;
  ASSERT_EQ(win32::LoadRegistryScript(Dll(), 102, &script), S_OK);
  std::vector<win32::RegistryRoot> roots;
  // Short made-up replacements keep the result independent of the machine and the build; SYSKIND
  // is win64 here even in a 32-bit program. All the names the script uses must be given, since an
  // unknown one is refused.
  ASSERT_EQ(win32::ParseRegistryScript(
                script, {{L"MODULE", L"m.dll"}, {L"CLSID", L"{c}"}, {L"LIBID", L"{l}"}, {L"SYSKIND", L"win64"}}, &roots),
            S_OK);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].hive, HKEY_CLASSES_ROOT);
  // ASSERT, because keys[2] and keys[3] are indexed below.
  ASSERT_EQ(roots[0].keys.size(), 4u);
  // TypeLib\{l}\2.0\0\win64 = the module: the type library's path under the
  // neutral locale, beside the US English one that RegisterTypeLib writes.
  const win32::RegistryKey* key = &roots[0].keys[3];
  // Walks down one level per turn. After "2.0" the pointer has moved on to its single subkey, the
  // "0" checked after the loop.
  for (const wchar_t* name : {L"TypeLib", L"{l}", L"2.0"}) {
    EXPECT_EQ(key->name, name);
    EXPECT_EQ(key->flag, win32::RegistryKey::Flag::kNoRemove) << "shared with RegisterTypeLib";
    ASSERT_EQ(key->subkeys.size(), 1u);
    key = &key->subkeys[0];
  }
  EXPECT_EQ(key->name, L"0");
  EXPECT_EQ(key->flag, win32::RegistryKey::Flag::kNone) << "goes once neither architecture's path is left";
  ASSERT_EQ(key->subkeys.size(), 1u);
  EXPECT_EQ(key->subkeys[0].name, L"win64");
  ASSERT_EQ(key->subkeys[0].values.size(), 1u);
  EXPECT_EQ(key->subkeys[0].values[0].text, L"m.dll");
  EXPECT_EQ(roots[0].keys[2].name, L"CLSID");
  EXPECT_EQ(roots[0].keys[2].flag, win32::RegistryKey::Flag::kNoRemove);
  ASSERT_EQ(roots[0].keys[2].subkeys.size(), 1u);
  const win32::RegistryKey& cls = roots[0].keys[2].subkeys[0];
  EXPECT_EQ(cls.name, L"{c}");
  // Registering thus starts from an empty class key, and removing takes the whole key, whatever
  // was added below it.
  EXPECT_EQ(cls.flag, win32::RegistryKey::Flag::kForceRemove);
  std::vector<std::wstring> names;
  for (const win32::RegistryKey& k : cls.subkeys) names.push_back(k.name);
  const std::vector<std::wstring> expected = {
      L"ProgID",     L"VersionIndependentProgID", L"Programmable", L"InprocServer32", L"Control",
      L"Insertable", L"ToolboxBitmap32",          L"MiscStatus",   L"TypeLib",        L"Version"};
  // Compares the order as well, so moving a subkey in the script means changing the list above.
  EXPECT_EQ(names, expected);

  // The other resources the module carries.
  EXPECT_NE(FindResourceW(Dll(), MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
  // With zero sizes and no LR_DEFAULTSIZE the bitmap keeps its own dimensions, so the 16 x 16
  // below is its real size.
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(Dll(), MAKEINTRESOURCEW(101), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  DeleteObject(bitmap);
  wchar_t name[32] = {};
  // LoadStringW returns the length without the terminator: "OrqVumara2" has 10 characters.
  EXPECT_EQ(LoadStringW(Dll(), 100, name, 32), 10);
  EXPECT_STREQ(name, L"OrqVumara2");
  DWORD handle = 0;
  // The size is 0 when a file has no version resource.
  EXPECT_GT(GetFileVersionInfoSizeW(DllPath().c_str(), &handle), 0u);
}

}  // namespace
}  // namespace vumara::test
