// The record through the host's streams and storages: a memory stream from
// CreateStreamOnHGlobal and the "Contents" stream of a compound file. Its
// bytes must be those the portable record code writes for the same
// properties.
#include "control/persistence.h"

#include <cstring>

#include "tests/control/new_control_record.h"
#include "tests/win32/com_test.h"
#include "tests/win32/container.h"

namespace vumara::test {
namespace {

// Reads the whole stream whatever its current position. Stat gives the length (STATFLAG_NONAME, so
// there is no name string to free), and the seek to 0 is needed because a Save just before leaves
// the pointer behind its last byte. The result is cut to the count Read reports, so a short read
// gives a shorter vector and not trailing zeros.
std::vector<uint8_t> StreamBytes(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

// Makes a stream a Load can read from its first byte: without the seek back, the pointer would
// stand at the end of the bytes just written. An empty vector gives an empty stream, which the
// "empty" case below relies on. TRUE ties the global memory to the stream, so the last release
// frees it.
Ref<IStream> StreamOf(const std::vector<uint8_t>& bytes) {
  Ref<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Has a side effect on the control: with the default argument its dirty flag is cleared, so a test
// must read IsDirty before it calls this.
std::vector<uint8_t> Save(IPersistStreamInit* persist, BOOL clearDirty = TRUE) {
  Ref<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  EXPECT_EQ(persist->Save(stream.get(), clearDirty), S_OK);
  return StreamBytes(stream.get());
}

// The portable record code's bytes for the same values: it reads them with
// the same map from a dispatch that answers from a plain table.
class TableDispatch final : public persist::PropertyDispatch {
 public:
  // The dispatch is borrowed without a reference, so the caller must keep it alive as long as this
  // table.
  explicit TableDispatch(IDispatch* source) : source_(source) {}
  HRESULT GetProperty(persist::DispId id, persist::Variant* value) override {
    VARIANT v;
    // The qualified name is needed: inside the class, the member GetProperty hides the free helper
    // of the same name.
    const HRESULT hr = vumara::test::GetProperty(source_, id, &v);
    if (FAILED(hr)) return hr;
    // The type must survive the copy, because the record stores a tag before each value: 0B 00 for
    // a boolean, 13 00 for a VT_UI4 colour, 03 00 for the rest. A colour passed on as I4 would
    // change the bytes even with the same value.
    if (v.vt == VT_BOOL) {
      *value = persist::Variant::Bool(v.boolVal);
    } else if (v.vt == VT_UI4) {
      *value = persist::Variant::UI4(v.ulVal);
    } else {
      *value = persist::Variant::I4(v.lVal);
    }
    VariantClear(&v);
    return S_OK;
  }
  // Saving only reads properties, so a put is answered with a failure.
  HRESULT PutProperty(persist::DispId, const persist::Variant&) override { return E_NOTIMPL; }

 private:
  IDispatch* source_;
};

// The extent is a parameter because the table supplies only dispatch properties. The caller must
// pass the control's real one: 5080 is 0x13D8, the bytes D8 13 00 00 that follow the version.
std::vector<uint8_t> PortableRecord(IDispatch* source, SIZEL extent) {
  TableDispatch table(source);
  persist::PropertyPersistence persistence(table, extent);
  persist::MemoryStream stream;
  EXPECT_EQ(persistence.Save(&stream, true), S_OK);
  return stream.Bytes();
}

// Each test gets a new control, reached through two interfaces of the same object: what is put
// through dispatch_ shows up in what persist_ saves.
class Persistence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateControl(IID_IPersistStreamInit, persist_.Out()), S_OK);
    ASSERT_EQ(persist_->QueryInterface(IID_IDispatch, dispatch_.OutVoid()), S_OK);
  }
  Ref<IPersistStreamInit> persist_;
  Ref<IDispatch> dispatch_;
};

TEST_F(Persistence, NewControlSavesTheKnownRecordAndReportsItsSize) {
  CLSID clsid{};
  EXPECT_EQ(persist_->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Vumara2));
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  EXPECT_EQ(persist_->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, persist::kRecordSize);
  EXPECT_EQ(persist_->GetSizeMax(nullptr), E_POINTER);
  const std::vector<uint8_t> record = Save(persist_.get());
  ASSERT_EQ(record.size(), sizeof kNewControlRecord);
  EXPECT_EQ(std::memcmp(record.data(), kNewControlRecord, sizeof kNewControlRecord), 0);
  EXPECT_EQ(record, PortableRecord(dispatch_.get(), SIZEL{5080, 5080}));
  EXPECT_EQ(persist_->Save(nullptr, TRUE), E_INVALIDARG);
  EXPECT_EQ(persist_->Load(nullptr), E_INVALIDARG);
}

TEST_F(Persistence, ChangedPropertiesMatchThePortableRecordAndRoundTrip) {
  const std::pair<DISPID, LONG> writes[] = {{11, 0x00102030}, {12, 2},  {14, 0x0000AA00}, {20, 350}, {21, 40},
                                            {22, 3},          {24, 64}, {25, 70},         {26, 90},  {27, 2},
                                            {28, 1},          {29, 1},  {31, -2},         {34, 4},   {36, 5}};
  for (const auto& [id, value] : writes) ASSERT_EQ(PutProperty(dispatch_.get(), id, I4(value)), S_OK) << id;
  VARIANT off;
  VariantInit(&off);
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  ASSERT_EQ(PutProperty(dispatch_.get(), 33, off), S_OK);  // ShowTicks

  const std::vector<uint8_t> record = Save(persist_.get());
  ASSERT_EQ(record.size(), persist::kRecordSize);
  EXPECT_EQ(record, PortableRecord(dispatch_.get(), SIZEL{5080, 5080}));

  // Loading into a new control gives the same record; HighPoint is not in
  // the record (its entry carries MidPoint), so it keeps the new default.
  Ref<IPersistStreamInit> copy;
  ASSERT_EQ(CreateControl(IID_IPersistStreamInit, copy.Out()), S_OK);
  Ref<IStream> stream = StreamOf(record);
  ASSERT_EQ(copy->Load(stream.get()), S_OK);
  EXPECT_EQ(Save(copy.get()), record);
  Ref<IDispatch> copyDispatch;
  ASSERT_EQ(copy->QueryInterface(IID_IDispatch, copyDispatch.OutVoid()), S_OK);
  VARIANT v;
  ASSERT_EQ(GetProperty(copyDispatch.get(), 25, &v), S_OK);
  EXPECT_EQ(v.lVal, 70);
  ASSERT_EQ(GetProperty(copyDispatch.get(), 26, &v), S_OK);
  EXPECT_EQ(v.lVal, 80);
}

TEST_F(Persistence, DirtyFlagFollowsInitNewLoadAndSave) {
  EXPECT_EQ(persist_->InitNew(), S_OK);
  EXPECT_EQ(persist_->IsDirty(), S_OK);
  Save(persist_.get(), FALSE);
  EXPECT_EQ(persist_->IsDirty(), S_OK);
  Save(persist_.get(), TRUE);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
  ASSERT_EQ(PutProperty(dispatch_.get(), 24, I4(50)), S_OK);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE) << "property writes do not mark the control dirty";
  persist_->InitNew();
  Ref<IStream> stream = StreamOf(std::vector<uint8_t>(std::begin(kNewControlRecord), std::end(kNewControlRecord)));
  EXPECT_EQ(persist_->Load(stream.get()), S_OK);
  EXPECT_EQ(persist_->IsDirty(), S_FALSE);
}

TEST_F(Persistence, BadRecordsStopTheLoadWhereTheyGoWrong) {
  auto record = [](size_t keep) { return std::vector<uint8_t>(kNewControlRecord, kNewControlRecord + keep); };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    HRESULT result;
    LONG lineCount;  // after the load (the control starts with 50 lines)
  };
  std::vector<Case> cases;
  {
    auto newer = record(sizeof kNewControlRecord);
    const uint32_t next = persist::kRecordVersion + 1;  // no layout reads it
    for (int i = 0; i < 4; ++i) newer[i] = static_cast<uint8_t>(next >> (8 * i));
    cases.push_back({"newer version", newer, E_FAIL, 50});
    auto oldest = record(sizeof kNewControlRecord);
    oldest[1] = 0x00;  // version 0
    cases.push_back({"version zero", oldest, S_OK, 100});
    cases.push_back({"cut at entry 18", record(102), E_FAIL, 100});
    cases.push_back({"empty", {}, E_FAIL, 50});
    auto shortTag = record(sizeof kNewControlRecord);
    // LineCount (entry 16, offset 90) as VT_I2 with a 2-byte value: the rest
    // moves up by two bytes.
    std::vector<uint8_t> i2(shortTag.begin(), shortTag.begin() + 90);
    for (uint8_t b : {0x02, 0x00, 0x21, 0x00}) i2.push_back(b);  // 33
    i2.insert(i2.end(), shortTag.begin() + 96, shortTag.end());
    cases.push_back({"LineCount as VT_I2", i2, S_OK, 100});  // entry 17 sets 100 again
    std::vector<uint8_t> text(shortTag.begin(), shortTag.begin() + 90);
    for (uint8_t b : {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00})
      text.push_back(b);  // "ab"
    text.insert(text.end(), shortTag.begin() + 96, shortTag.end());
    cases.push_back({"LineCount as text that is no number", text, E_FAIL, 50});
    // A string under a tag of no fixed size is converted to that tag's type
    // (VariantChangeType) before the put; objects and text that is no number
    // stay refused.
    auto under = [&](VARTYPE tag, const std::u16string& value) {
      std::vector<uint8_t> bytes(shortTag.begin(), shortTag.begin() + 90);
      bytes.push_back(static_cast<uint8_t>(tag));
      bytes.push_back(static_cast<uint8_t>(tag >> 8));
      const uint32_t count = static_cast<uint32_t>((value.size() + 1) * 2);
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
      for (char16_t c : value) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
      bytes.push_back(0);
      bytes.push_back(0);
      bytes.insert(bytes.end(), shortTag.begin() + 96, shortTag.end());
      return bytes;
    };
    cases.push_back({"LineCount as VT_DECIMAL text", under(VT_DECIMAL, u"100"), S_OK, 100});
    cases.push_back({"LineCount as VT_DECIMAL text with a fraction", under(VT_DECIMAL, u"33.5"), S_OK, 100});
    cases.push_back({"LineCount as VT_DECIMAL text that is no number", under(VT_DECIMAL, u"ab"), E_FAIL, 50});
    cases.push_back({"LineCount as VT_EMPTY text", under(VT_EMPTY, u"100"), E_FAIL, 50});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PutProperty(dispatch_.get(), 24, I4(50)), S_OK);
    const HRESULT dirtyBefore = persist_->IsDirty();
    Ref<IStream> stream = StreamOf(c.bytes);
    EXPECT_EQ(persist_->Load(stream.get()), c.result);
    VARIANT v;
    ASSERT_EQ(GetProperty(dispatch_.get(), 24, &v), S_OK);
    EXPECT_EQ(v.lVal, c.lineCount);
    if (FAILED(c.result)) {
      EXPECT_EQ(persist_->IsDirty(), dirtyBefore);
    }
  }
}

TEST_F(Persistence, StorageKeepsTheSameRecordInItsContentsStream) {
  Ref<IPersistStorage> storagePersist;
  ASSERT_EQ(persist_->QueryInterface(IID_IPersistStorage, storagePersist.OutVoid()), S_OK);
  // A colour other than the default, so the copy can match only by really loading it.
  ASSERT_EQ(PutProperty(dispatch_.get(), 11, I4(0x00332211)), S_OK);
  Ref<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                             storage.Out()),
            S_OK);
  EXPECT_EQ(storagePersist->InitNew(storage.get()), S_OK);
  EXPECT_EQ(storagePersist->IsDirty(), S_OK);
  ASSERT_EQ(storagePersist->Save(storage.get(), TRUE), S_OK);
  EXPECT_EQ(storagePersist->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(storagePersist->HandsOffStorage(), S_OK);
  // Must come before the Save helper below, which clears the flag itself.
  EXPECT_EQ(storagePersist->IsDirty(), S_FALSE);

  Ref<IStream> contents;
  ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.Out()), S_OK);
  const std::vector<uint8_t> inStorage = StreamBytes(contents.get());
  // The stream was opened for exclusive sharing, so it must be released before the copy's Load
  // opens it again.
  contents.Reset();
  EXPECT_EQ(inStorage, Save(persist_.get()));

  Ref<IPersistStorage> copy;
  ASSERT_EQ(CreateControl(IID_IPersistStorage, copy.Out()), S_OK);
  ASSERT_EQ(copy->Load(storage.get()), S_OK);
  Ref<IPersistStreamInit> copyStream;
  ASSERT_EQ(copy->QueryInterface(IID_IPersistStreamInit, copyStream.OutVoid()), S_OK);
  EXPECT_EQ(Save(copyStream.get()), inStorage);

  Ref<IStorage> empty;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                             empty.Out()),
            S_OK);
  // A storage without a "Contents" stream: the error of the failed open reaches the caller
  // unchanged, not as E_FAIL.
  EXPECT_EQ(copy->Load(empty.get()), STG_E_FILENOTFOUND);
  EXPECT_EQ(copy->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(copy->Save(nullptr, TRUE), E_INVALIDARG);
  // InitNew needs no storage: a new control, marked dirty.
  ASSERT_EQ(copy->Save(storage.get(), TRUE), S_OK);
  // The copy must be clean first, or the S_OK after InitNew would prove nothing.
  ASSERT_EQ(copy->IsDirty(), S_FALSE);
  EXPECT_EQ(copy->InitNew(nullptr), S_OK);
  EXPECT_EQ(copy->IsDirty(), S_OK);
}

// A record's stream that counts the paints of an active control between its
// reads: each read looks whether the window's corner pixel still holds the
// mark the previous read left there, then marks it again. It lives on the
// test's stack; the references the control takes are only counted.
class PaintCountingStream final : public IStream {
 public:
  static constexpr COLORREF kMark = RGB(0xAB, 0xCD, 0xEF);  // no colour of a frame here
  PaintCountingStream(const std::vector<uint8_t>& bytes, HWND window) : inner_(StreamOf(bytes)), window_(window) {
    Mark();
  }
  bool Marked() const {
    HDC dc = GetDC(window_);
    const COLORREF corner = GetPixel(dc, 0, 0);
    ReleaseDC(window_, dc);
    return corner == kMark;
  }
  int paints = 0;
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream) && !IsEqualIID(riid, IID_IStream)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (!Marked()) ++paints;
    Mark();
    return inner_->Read(buffer, count, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
    return inner_->Write(buffer, count, written);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_->CopyTo(to, count, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  void Mark() {
    HDC dc = GetDC(window_);
    SetPixelV(dc, 0, 0, kMark);
    ReleaseDC(window_, dc);
  }
  Ref<IStream> inner_;
  HWND window_;
};

// A storage whose "Contents" stream is a PaintCountingStream; nothing else
// of it is used by a load.
class OneStreamStorage final : public IStorage {
 public:
  explicit OneStreamStorage(PaintCountingStream& contents) : contents_(contents) {}
  ULONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IStorage)) return E_NOINTERFACE;
    *out = static_cast<IStorage*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** out) override {
    *out = nullptr;
    if (name == nullptr || std::wstring(name) != L"Contents") return STG_E_FILENOTFOUND;
    contents_.AddRef();
    *out = &contents_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  PaintCountingStream& contents_;
};

// The control's window procedure, and one in its place that takes WM_PAINT
// off it: a window just shown may be sent its first WM_PAINT from inside a
// wait of the load that dispatches messages (the puts of AutoRepaint and
// ShowTicks stop workers so), and only the paints that the puts ask for
// are to be counted.
WNDPROC controlProc = nullptr;
LRESULT CALLBACK WithoutSystemPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    ValidateRect(window, nullptr);
    return 0;
  }
  return CallWindowProcW(controlProc, window, message, wParam, lParam);
}

class ActivePersistence : public Container {};

// Each colour, geometry and look entry of a record repaints an active
// control through its put; a load through either persistence interface
// paints once, when all are applied, with what they give together. A load
// that fails partway paints what it applied.
TEST_F(ActivePersistence, ALoadPaintsAnActiveControlOnceAtItsEnd) {
  Ref<IPersistStreamInit> streamPersist;
  Ref<IPersistStorage> storagePersist;
  Ref<IDispatch> dispatch;
  ASSERT_EQ(object_->QueryInterface(IID_IPersistStreamInit, streamPersist.OutVoid()), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_IPersistStorage, storagePersist.OutVoid()), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  // Without the repaint worker, every paint here is one that a put asked for.
  ASSERT_EQ(PutProperty(dispatch.get(), 32, Bool(false)), S_OK);  // AutoRepaint
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);  // pixels of a window that is not shown are not kept
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  controlProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WithoutSystemPaints)));
  ASSERT_NE(controlProc, nullptr);

  std::vector<uint8_t> record(std::begin(kNewControlRecord), std::end(kNewControlRecord));
  record[12 + 2] = 0x40;                  // BackColor 0x000040 (red 0x40)
  record[132 + 2] = record[132 + 3] = 0;  // AutoRepaint false: no worker starts during the load
  struct Case {
    const char* what;
    bool storage;
    size_t length;
    HRESULT result;
  };
  const Case cases[] = {
      {"stream", false, record.size(), S_OK},
      {"stream cut at entry 18", false, 102, E_FAIL},
      {"storage", true, record.size(), S_OK},
      {"storage cut at entry 18", true, 102, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaintCountingStream stream(std::vector<uint8_t>(record.begin(), record.begin() + static_cast<ptrdiff_t>(c.length)),
                               window);
    ASSERT_TRUE(stream.Marked());
    OneStreamStorage storage(stream);
    EXPECT_EQ(c.storage ? storagePersist->Load(&storage) : streamPersist->Load(&stream), c.result);
    EXPECT_EQ(stream.paints, 0) << "repaints while the entries were applied";
    EXPECT_FALSE(stream.Marked()) << "the loaded record's frame";
    EXPECT_EQ(ReadWindowPixels(window)[0], 0x400000u) << "in the loaded BackColor";
    EXPECT_EQ(stream.refs, 1u);
    EXPECT_EQ(storage.refs, 1u);
    ASSERT_EQ(PutProperty(dispatch.get(), 11, I4(0)), S_OK);  // BackColor back to black for the next case
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(controlProc));
  EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

}  // namespace
}  // namespace vumara::test
