// The persisted property record (kRecordSize bytes), written by Save
// and read by Load through a host stream, or through the stream "Contents"
// of a host storage. Values go out and come back through a PropertyDispatch
// (control/property_map.h), so a load is a host writing each property in map
// order, with all the side effects of the puts.
//
// Layout (little-endian): the version word, which names the layout (the
// entries of control/property_map.h); the extent's width and height in
// HIMETRIC (4 bytes each); then per value entry a 2-byte tag and its
// payload: 4 bytes for VT_I4 / VT_UI4, 2 for VT_BOOL. Reading accepts every
// tag: 1, 2, 4 or 8 bytes by the tag's size, a counted UTF-16 string for the
// others (VT_BSTR); objects (VT_UNKNOWN, VT_DISPATCH) are refused at their
// tag, without reading further.
//
// The stream and storage interfaces are small on purpose: the Windows build
// implements them over IStream and IStorage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/property_map.h"
#include "platform/automation.h"

namespace vumara::persist {

// IStream's reading and writing. Read returns S_OK with *read == count, or
// fewer bytes (S_OK or S_FALSE) at the end of the stream, or an error; Write
// returns S_OK with *written == count, or an error.
class RecordStream {
 public:
  virtual ~RecordStream() = default;
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

// Stream modes of IStorage.
constexpr DWORD kStgmReadShareExclusive = 0x00000010;             // STGM_READ | STGM_SHARE_EXCLUSIVE
constexpr DWORD kStgmCreateReadWriteShareExclusive = 0x00001012;  // STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE

// The name of the record's stream inside a storage.
inline constexpr char16_t kContentsStreamName[] = u"Contents";

// IStorage's stream access. The stream given out is released when the
// caller drops it.
class RecordStorage {
 public:
  virtual ~RecordStorage() = default;
  virtual HRESULT OpenStream(const char16_t* name, DWORD mode, std::unique_ptr<RecordStream>* stream) = 0;
  virtual HRESULT CreateStream(const char16_t* name, DWORD mode, std::unique_ptr<RecordStream>* stream) = 0;
};

// The version word and the size of every record this control writes: those
// of the current layout (control/property_map.h).
constexpr uint32_t kRecordVersion = kCurrentLayout.version;
constexpr uint64_t kRecordSize = RecordSizeOf(kCurrentLayout);
// The largest record any layout gives, for reads that are bounded before
// the version word is known.
constexpr uint64_t kMaxRecordSize = [] {
  uint64_t size = 0;
  for (const RecordLayout& layout : kRecordLayouts) size = RecordSizeOf(layout) > size ? RecordSizeOf(layout) : size;
  return size;
}();

// Strings in a record are counted in bytes; a count above this is refused
// before anything of the string is read (no property takes a long text).
constexpr uint32_t kMaxStringBytes = 1u << 16;

// How a string read under a tag other than VT_BSTR that has no fixed payload
// (VT_DECIMAL, for one) becomes a value of that tag before its put, as the
// automation layer converts it: the value handed on, or a failure that ends
// the load. Objects never come here.
class TagConversion {
 public:
  virtual HRESULT FromString(const std::u16string& text, VARTYPE tag, Variant* value) = 0;

 protected:
  ~TagConversion() = default;
};

// The conversions every build shares: a string under VT_DECIMAL that holds
// a number (ChangeType's number syntax) stays that number, handed on as its
// text for the put to convert; every other tag refuses.
TagConversion& SharedTagConversion();

// IPersistStreamInit and IPersistStorage for one control: its dirty flag and
// the record. Calls come on the control's thread; nothing is held between
// calls.
class PropertyPersistence {
 public:
  // `extent` is the control's extent field, which the raw entries copy.
  PropertyPersistence(PropertyDispatch& dispatch, SIZEL& extent, TagConversion& conversion = SharedTagConversion());

  // IPersistStreamInit.
  HRESULT IsDirty() const;  // S_OK when dirty, S_FALSE otherwise
  HRESULT InitNew();        // sets the dirty flag; the properties keep their values
  HRESULT Load(RecordStream* stream);
  HRESULT Save(RecordStream* stream, bool clearDirty);
  HRESULT GetSizeMax(uint64_t* size);

  // IPersistStorage: the same record in the stream "Contents". InitNew
  // needs no storage (a null one is fine): it sets the dirty flag.
  HRESULT InitNew(RecordStorage* storage);
  HRESULT Load(RecordStorage* storage);
  HRESULT Save(RecordStorage* storage, bool sameAsLoad);
  HRESULT SaveCompleted() { return S_OK; }
  HRESULT HandsOffStorage() { return S_OK; }

 private:
  HRESULT LoadEntries(RecordStream* stream);
  HRESULT SaveEntries(RecordStream* stream);

  PropertyDispatch& dispatch_;
  SIZEL& extent_;
  TagConversion& conversion_;
  bool dirty_ = false;
};

// A stream over bytes in memory, for hosts without one of their own (the
// vumara tool, tests): reads from the current position, writes there and
// grows. At its end a read returns S_FALSE with the bytes it could give, or
// S_OK when made with ShortReadsSucceed (as some host streams answer).
class MemoryStream final : public RecordStream {
 public:
  enum class EndOfStream { kShortReadsReportFalse, kShortReadsSucceed };

  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes, EndOfStream end = EndOfStream::kShortReadsReportFalse);

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Position() const { return position_; }
  void Rewind() { position_ = 0; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  EndOfStream end_ = EndOfStream::kShortReadsReportFalse;
};

}  // namespace vumara::persist
