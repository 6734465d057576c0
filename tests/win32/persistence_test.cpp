// The record through the host's streams and storages: a memory stream from
// CreateStreamOnHGlobal and the "Contents" stream of a compound file. Its
// bytes must be those the portable record code writes for the same
// properties.
#include "control/persistence.h"

#include <cstring>

#include "tests/control/new_control_record.h"
#include "tests/win32/com_test.h"

namespace vumara::test {
namespace {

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

Ref<IStream> StreamOf(const std::vector<uint8_t>& bytes) {
  Ref<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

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
  explicit TableDispatch(IDispatch* source) : source_(source) {}
  HRESULT GetProperty(persist::DispId id, persist::Variant* value) override {
    VARIANT v;
    const HRESULT hr = vumara::test::GetProperty(source_, id, &v);
    if (FAILED(hr)) return hr;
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
  HRESULT PutProperty(persist::DispId, const persist::Variant&) override { return E_NOTIMPL; }

 private:
  IDispatch* source_;
};

std::vector<uint8_t> PortableRecord(IDispatch* source, SIZEL extent) {
  TableDispatch table(source);
  persist::PropertyPersistence persistence(table, extent);
  persist::MemoryStream stream;
  EXPECT_EQ(persistence.Save(&stream, true), S_OK);
  return stream.Bytes();
}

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
  EXPECT_EQ(storagePersist->IsDirty(), S_FALSE);

  Ref<IStream> contents;
  ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.Out()), S_OK);
  const std::vector<uint8_t> inStorage = StreamBytes(contents.get());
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
  EXPECT_EQ(copy->Load(empty.get()), STG_E_FILENOTFOUND);
  EXPECT_EQ(copy->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(copy->Save(nullptr, TRUE), E_INVALIDARG);
  // InitNew needs no storage: a new control, marked dirty.
  ASSERT_EQ(copy->Save(storage.get(), TRUE), S_OK);
  ASSERT_EQ(copy->IsDirty(), S_FALSE);
  EXPECT_EQ(copy->InitNew(nullptr), S_OK);
  EXPECT_EQ(copy->IsDirty(), S_OK);
}

}  // namespace
}  // namespace vumara::test
