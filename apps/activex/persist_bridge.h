// The record code's stream, storage and property-dispatch interfaces
// (control/persistence.h, control/property_map.h) over the host's IStream and
// IStorage and over the control's own IDispatch, so the record is read and
// written by the same code on every build while the values travel through
// IDispatch::Invoke and the system's automation conversions.
#pragma once

#include <memory>

#include "control/persistence.h"
#include "control/property_map.h"
#include "platform/automation.h"

namespace vumara::activex {

// An IStream as the record code reads and writes it; holds one reference.
class StreamRecord final : public persist::RecordStream {
 public:
  explicit StreamRecord(IStream* stream) : stream_(stream) {
    if (stream_ != nullptr) stream_->AddRef();
  }
  ~StreamRecord() override {
    if (stream_ != nullptr) stream_->Release();
  }
  StreamRecord(const StreamRecord&) = delete;
  StreamRecord& operator=(const StreamRecord&) = delete;

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override { return stream_->Read(buffer, count, read); }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    return stream_->Write(buffer, count, written);
  }

 private:
  IStream* stream_;
};

// An IStorage's streams by name; does not hold the storage beyond the call
// it was made for.
class StorageRecord final : public persist::RecordStorage {
 public:
  explicit StorageRecord(IStorage* storage) : storage_(storage) {}

  HRESULT OpenStream(const char16_t* name, DWORD mode, std::unique_ptr<persist::RecordStream>* stream) override {
    return Take(storage_->OpenStream(reinterpret_cast<const OLECHAR*>(name), nullptr, mode, 0, &opened_), stream);
  }
  HRESULT CreateStream(const char16_t* name, DWORD mode, std::unique_ptr<persist::RecordStream>* stream) override {
    return Take(storage_->CreateStream(reinterpret_cast<const OLECHAR*>(name), mode, 0, 0, &opened_), stream);
  }

 private:
  HRESULT Take(HRESULT hr, std::unique_ptr<persist::RecordStream>* stream) {
    IStream* opened = opened_;
    opened_ = nullptr;
    if (FAILED(hr)) {
      if (opened != nullptr) opened->Release();
      return hr;
    }
    if (opened == nullptr) return E_FAIL;
    auto* record = new (std::nothrow) StreamRecord(opened);
    opened->Release();  // the record holds its own reference
    if (record == nullptr) return E_OUTOFMEMORY;
    stream->reset(record);
    return S_OK;
  }

  IStorage* storage_;
  IStream* opened_ = nullptr;
};

// A tagged value of the record code as a VARIANT, and back. Strings become
// BSTRs (freed with the VARIANT); objects are never among the values.
HRESULT ToVariant(const persist::Variant& in, VARIANT* out);
HRESULT FromVariant(const VARIANT& in, persist::Variant* out);

// A string read under a tag of no fixed size, converted to that tag's type
// by VariantChangeType. A value the record code cannot hold as such (a
// VT_DECIMAL) is handed on as its text, which the put converts exactly.
// VT_EMPTY and VT_NULL hold no value and are refused, as on every build.
class AutomationTagConversion final : public persist::TagConversion {
 public:
  HRESULT FromString(const std::u16string& text, VARTYPE tag, persist::Variant* value) override;
};

// The control's properties through IDispatch::Invoke by dispid: gets with
// DISPATCH_PROPERTYGET and no arguments, puts with DISPATCH_PROPERTYPUT and
// the value as the single argument named DISPID_PROPERTYPUT, both with
// IID_NULL and LOCALE_USER_DEFAULT. The automation layer converts a put's
// value to the property's type, or refuses it. A load's start and end go to
// `control`, the control's own dispatch, whose hold makes the repaints the
// puts ask for one paint at the end of the record, as on every build.
class InvokeDispatch final : public persist::PropertyDispatch {
 public:
  InvokeDispatch(IDispatch* dispatch, persist::PropertyDispatch& control) : dispatch_(dispatch), control_(control) {}
  HRESULT GetProperty(persist::DispId dispid, persist::Variant* value) override;
  HRESULT PutProperty(persist::DispId dispid, const persist::Variant& value) override;
  void BeginLoad() override { control_.BeginLoad(); }
  void EndLoad() override { control_.EndLoad(); }

 private:
  IDispatch* dispatch_;
  persist::PropertyDispatch& control_;
};

}  // namespace vumara::activex
