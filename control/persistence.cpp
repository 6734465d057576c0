#include "control/persistence.h"

#include <algorithm>
#include <cstring>

namespace vumara::persist {
namespace {

// Reads until `count` bytes have come, the stream ends (no bytes, or
// S_FALSE) or it fails. Returns the failure, else S_OK with *got bytes, so
// every caller can tell a complete read from a cut one whichever way the
// stream reports its end.
HRESULT ReadUpTo(RecordStream* stream, uint8_t* buffer, ULONG count, ULONG* got) {
  *got = 0;
  while (*got < count) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer + *got, count - *got, &read);
    if (FAILED(hr)) return hr;
    if (read > count - *got) return E_FAIL;  // a stream that claims more than it was asked for
    *got += read;
    if (read == 0 || hr == S_FALSE) break;
  }
  return S_OK;
}

// S_OK when all `count` bytes came; the stream's failure; E_FAIL when the
// stream ended first.
HRESULT ReadExactly(RecordStream* stream, uint8_t* buffer, ULONG count) {
  ULONG got = 0;
  const HRESULT hr = ReadUpTo(stream, buffer, count, &got);
  if (FAILED(hr)) return hr;
  return got == count ? S_OK : E_FAIL;
}

HRESULT WriteAll(RecordStream* stream, const uint8_t* bytes, size_t count) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, static_cast<ULONG>(count), &written);
  if (FAILED(hr)) return hr;
  // A stream that takes less than everything has run out of room.
  return written == count ? S_OK : STG_E_MEDIUMFULL;
}

uint64_t LittleEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void PutLittleEndian(uint8_t* out, uint64_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The fixed payload size of a tag: 1, 2, 4 or 8 bytes; 0 for a string or an
// object.
size_t FixedPayloadSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return 0;
  }
}

bool IsObject(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

Variant DecodeFixed(VARTYPE vt, const uint8_t* bytes) {
  const uint64_t raw = LittleEndian(bytes, FixedPayloadSize(vt));
  switch (vt) {
    case VT_I1:
      return Variant::Integer(vt, static_cast<int8_t>(raw));
    case VT_I2:
    case VT_BOOL:
      return Variant::Integer(vt, static_cast<int16_t>(raw));
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return Variant::Integer(vt, static_cast<int32_t>(raw));
    case VT_R4: {
      const auto bits = static_cast<uint32_t>(raw);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return Variant::Real(vt, value);
    }
    case VT_R8:
    case VT_DATE: {
      double value;
      std::memcpy(&value, &raw, sizeof value);
      return Variant::Real(vt, value);
    }
    default:  // VT_UI1, VT_UI2, VT_UI4, VT_UINT, VT_CY, VT_I8, VT_UI8: the bits as they are
      return Variant::Integer(vt, static_cast<int64_t>(raw));
  }
}

class SharedConversion final : public TagConversion {
 public:
  HRESULT FromString(const std::u16string& text, VARTYPE tag, Variant* value) override {
    if (tag != VT_DECIMAL) return kDispTypeMismatch;
    // A number the 32-bit conversion cannot hold (it overflows) is still a
    // number; only text that is none is refused here.
    Variant probe;
    if (ChangeType(Variant::String(text), VT_I4, &probe) == kDispTypeMismatch) return kDispTypeMismatch;
    *value = Variant::String(text);
    return S_OK;
  }
};

// Reads one value entry: its tag and payload. Every way this can fail ends
// the load with E_FAIL, so the reasons are not told apart.
HRESULT ReadValue(RecordStream* stream, TagConversion& conversion, Variant* value) {
  uint8_t tagBytes[2];
  if (ReadExactly(stream, tagBytes, 2) != S_OK) return E_FAIL;
  const auto vt = static_cast<VARTYPE>(LittleEndian(tagBytes, 2));
  // No property takes an object, so an object's put can only fail: refuse it
  // here, before reading bytes whose length only the object knows.
  if (IsObject(vt)) return E_FAIL;
  if (const size_t size = FixedPayloadSize(vt); size != 0) {
    uint8_t payload[8];
    if (ReadExactly(stream, payload, static_cast<ULONG>(size)) != S_OK) return E_FAIL;
    *value = DecodeFixed(vt, payload);
    return S_OK;
  }
  uint8_t countBytes[4];
  if (ReadExactly(stream, countBytes, 4) != S_OK) return E_FAIL;
  const auto count = static_cast<uint32_t>(LittleEndian(countBytes, 4));
  if (count > kMaxStringBytes) return E_FAIL;
  // In pieces of an even size, so that a count the stream cannot give costs
  // no buffer of that count, and the units never straddle two pieces.
  std::u16string text;
  bool terminated = false;
  uint8_t piece[256];
  for (uint32_t left = count; left != 0;) {
    const ULONG size = std::min<uint32_t>(left, sizeof piece);
    if (ReadExactly(stream, piece, size) != S_OK) return E_FAIL;
    left -= size;
    for (size_t i = 0; i + 1 < size && !terminated; i += 2) {
      const auto unit = static_cast<char16_t>(piece[i] | piece[i + 1] << 8);
      terminated = unit == 0;  // the terminator; whatever follows it is read and dropped
      if (!terminated) text.push_back(unit);
    }
  }
  // A string under another tag is converted to that tag's type, as the
  // automation layer converts it.
  if (vt != VT_BSTR) return FAILED(conversion.FromString(text, vt, value)) ? E_FAIL : S_OK;
  *value = Variant::String(std::move(text));
  return S_OK;
}

// The byte count of a string's payload: its UTF-16 units and a terminator,
// none for an empty string.
uint64_t StringBytes(const Variant& value) { return value.text.empty() ? 0 : (value.text.size() + 1) * 2; }

// The bytes of a value's entry in the record (its tag and payload); 0 for a
// value that no record holds (an object, another tag without a fixed
// payload, a string beyond the limit).
size_t EncodedSize(const Variant& value) {
  if (IsObject(value.vt)) return 0;
  if (const size_t size = FixedPayloadSize(value.vt); size != 0) return 2 + size;
  if (value.vt != VT_BSTR) return 0;
  const uint64_t bytes = StringBytes(value);
  if (bytes > kMaxStringBytes) return 0;
  return static_cast<size_t>(2 + 4 + bytes);
}

// Writes the tag and payload of a value whose EncodedSize is not 0 to `out`,
// which has room for that many bytes.
void EncodeValue(const Variant& value, uint8_t* out) {
  PutLittleEndian(out, value.vt, 2);
  out += 2;
  if (const size_t size = FixedPayloadSize(value.vt); size != 0) {
    uint64_t raw = static_cast<uint64_t>(value.integer);
    if (value.vt == VT_R4) {
      const auto single = static_cast<float>(value.real);
      uint32_t bits;
      std::memcpy(&bits, &single, sizeof bits);
      raw = bits;
    } else if (value.vt == VT_R8 || value.vt == VT_DATE) {
      std::memcpy(&raw, &value.real, sizeof raw);
    }
    PutLittleEndian(out, raw, size);
    return;
  }
  const uint64_t bytes = StringBytes(value);
  PutLittleEndian(out, bytes, 4);
  out += 4;
  if (bytes == 0) return;
  for (char16_t unit : value.text) {
    PutLittleEndian(out, unit, 2);
    out += 2;
  }
  PutLittleEndian(out, 0, 2);
}

}  // namespace

TagConversion& SharedTagConversion() {
  static SharedConversion conversion;
  return conversion;
}

PropertyPersistence::PropertyPersistence(PropertyDispatch& dispatch, SIZEL& extent, TagConversion& conversion)
    : dispatch_(dispatch), extent_(extent), conversion_(conversion) {}

HRESULT PropertyPersistence::IsDirty() const { return dirty_ ? S_OK : S_FALSE; }

HRESULT PropertyPersistence::InitNew() {
  dirty_ = true;
  return S_OK;
}

HRESULT PropertyPersistence::Load(RecordStream* stream) {
  if (stream == nullptr) return E_INVALIDARG;
  dispatch_.BeginLoad();
  const HRESULT hr = LoadEntries(stream);
  dispatch_.EndLoad();
  if (hr == S_OK) dirty_ = false;
  return hr;
}

HRESULT PropertyPersistence::LoadEntries(RecordStream* stream) {
  uint8_t word[4];
  ULONG got = 0;
  HRESULT hr = ReadUpTo(stream, word, 4, &got);
  if (FAILED(hr)) return hr;
  // A stream too short for the version word holds no record.
  if (got != 4) return E_FAIL;
  const RecordLayout* layout = LayoutForVersion(static_cast<uint32_t>(LittleEndian(word, 4)));
  if (layout == nullptr) return E_FAIL;

  for (const MapEntry& entry : layout->entries) {
    if (entry.kind != MapEntry::Kind::kValue) {
      // The extent takes only a complete field: a record cut inside one
      // leaves the extent as it was rather than half overwritten.
      uint8_t field[4];
      hr = ReadUpTo(stream, field, 4, &got);
      if (FAILED(hr)) return hr;
      if (got != 4) return E_FAIL;
      const auto value = static_cast<LONG>(LittleEndian(field, 4));
      (entry.kind == MapEntry::Kind::kRawWidth ? extent_.cx : extent_.cy) = value;
      continue;
    }
    Variant value;
    if (FAILED(ReadValue(stream, conversion_, &value))) return E_FAIL;
    if (FAILED(dispatch_.PutProperty(entry.dispid, value))) return E_FAIL;
  }
  return S_OK;
}

HRESULT PropertyPersistence::Save(RecordStream* stream, bool clearDirty) {
  if (stream == nullptr) return E_INVALIDARG;
  const HRESULT hr = SaveEntries(stream);
  if (hr == S_OK && clearDirty) dirty_ = false;
  return hr;
}

HRESULT PropertyPersistence::SaveEntries(RecordStream* stream) {
  // One write per entry, as hosts' streams have always seen it: an entry
  // whose get fails ends the save after the entries before it. The entries
  // of this control's own values fit in `small`; only a long string from
  // another dispatch needs `large`.
  uint8_t small[16];
  std::vector<uint8_t> large;
  PutLittleEndian(small, kRecordVersion, 4);
  HRESULT hr = WriteAll(stream, small, 4);
  if (FAILED(hr)) return hr;
  for (const MapEntry& entry : kPropertyMap) {
    const uint8_t* bytes = small;
    size_t size = 4;
    if (entry.kind != MapEntry::Kind::kValue) {
      const LONG field = entry.kind == MapEntry::Kind::kRawWidth ? extent_.cx : extent_.cy;
      PutLittleEndian(small, static_cast<uint32_t>(field), 4);
    } else {
      Variant value;
      if (FAILED(dispatch_.GetProperty(entry.dispid, &value))) return E_FAIL;
      size = EncodedSize(value);
      if (size == 0) return E_FAIL;
      uint8_t* out = small;
      if (size > sizeof small) {
        large.resize(size);
        out = large.data();
      }
      EncodeValue(value, out);
      bytes = out;
    }
    hr = WriteAll(stream, bytes, size);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT PropertyPersistence::GetSizeMax(uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  // Counted as Save would write it, without writing it.
  *size = 4;
  for (const MapEntry& entry : kPropertyMap) {
    if (entry.kind != MapEntry::Kind::kValue) {
      *size += 4;
      continue;
    }
    Variant value;
    if (FAILED(dispatch_.GetProperty(entry.dispid, &value))) return E_FAIL;
    const size_t bytes = EncodedSize(value);
    if (bytes == 0) return E_FAIL;
    *size += bytes;
  }
  return S_OK;
}

HRESULT PropertyPersistence::InitNew(RecordStorage*) {
  // Nothing is read from the storage: a new control's record is written by
  // the next Save, into whatever storage that names.
  return InitNew();
}

HRESULT PropertyPersistence::Load(RecordStorage* storage) {
  if (storage == nullptr) return E_INVALIDARG;
  std::unique_ptr<RecordStream> stream;
  const HRESULT hr = storage->OpenStream(kContentsStreamName, kStgmReadShareExclusive, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return Load(stream.get());
}

HRESULT PropertyPersistence::Save(RecordStorage* storage, bool sameAsLoad) {
  if (storage == nullptr) return E_INVALIDARG;
  std::unique_ptr<RecordStream> stream;
  const HRESULT hr = storage->CreateStream(kContentsStreamName, kStgmCreateReadWriteShareExclusive, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return Save(stream.get(), sameAsLoad);
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, EndOfStream end) : bytes_(std::move(bytes)), end_(end) {}

HRESULT MemoryStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && count != 0) return E_POINTER;
  const size_t available = bytes_.size() - std::min(position_, bytes_.size());
  const size_t taken = std::min<size_t>(count, available);
  if (taken != 0) std::memcpy(buffer, bytes_.data() + position_, taken);
  position_ += taken;
  if (read != nullptr) *read = static_cast<ULONG>(taken);
  return taken == count || end_ == EndOfStream::kShortReadsSucceed ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG count, ULONG* written) {
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && count != 0) return E_POINTER;
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  if (count != 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  if (written != nullptr) *written = count;
  return S_OK;
}

}  // namespace vumara::persist
