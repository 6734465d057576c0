// IPersistStreamInit and IPersistStorage of the COM object, over the record
// code, which reads and writes the values through the control's own
// IDispatch.
#include "apps/activex/object.h"

namespace vumara::activex {

HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::GetClassID(CLSID* clsid) { return ClassId(clsid); }

// Both persistence parts ask the same `persistence_`, so they share one dirty state.
HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::IsDirty() { return this->self->persistence_.IsDirty(); }

HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::Load(IStream* stream) {
  KeepAlive alive(*this->self);  // the puts of the load may reach the host
  if (stream == nullptr) return E_INVALIDARG;
  // Holds a reference to the stream until return. It is destroyed before `alive`, so the stream is
  // released while the object is still held.
  StreamRecord record(stream);
  return this->self->persistence_.Load(&record);
}

HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_INVALIDARG;
  StreamRecord record(stream);
  // Any nonzero BOOL counts as true.
  return this->self->persistence_.Save(&record, clearDirty != FALSE);
}

HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  uint64_t bytes = 0;
  const HRESULT hr = this->self->persistence_.GetSizeMax(&bytes);
  // Written even when the call fails; the size is then 0 unless the call had already set it.
  size->QuadPart = bytes;
  return hr;
}

HRESULT STDMETHODCALLTYPE ComObject::PersistStreamPart::InitNew() { return this->self->persistence_.InitNew(); }

HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::GetClassID(CLSID* clsid) { return ClassId(clsid); }

HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::IsDirty() { return this->self->persistence_.IsDirty(); }

// The storage is not kept, so this comes to the same as the stream part's InitNew.
HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::InitNew(IStorage*) {
  return this->self->persistence_.InitNew();
}

HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::Load(IStorage* storage) {
  KeepAlive alive(*this->self);  // the puts of the load may reach the host
  if (storage == nullptr) return E_INVALIDARG;
  // Takes no reference to the storage; the caller's lasts for the call, and each opened stream is
  // held by its own record.
  StorageRecord record(storage);
  return this->self->persistence_.Load(&record);
}

HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::Save(IStorage* storage, BOOL sameAsLoad) {
  if (storage == nullptr) return E_INVALIDARG;
  StorageRecord record(storage);
  return this->self->persistence_.Save(&record, sameAsLoad != FALSE);
}

// Load and Save wrap the storage only for the length of their own call, so there is no kept
// pointer to replace here.
HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::SaveCompleted(IStorage*) { return S_OK; }

// For the same reason there is no storage or stream left to release.
HRESULT STDMETHODCALLTYPE ComObject::PersistStoragePart::HandsOffStorage() { return S_OK; }

}  // namespace vumara::activex
