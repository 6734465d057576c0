/*
 * Builds the COM enumerators that hand out connection points and connections. Both factory
 * functions go through Make, which copies the caller's vector into a snapshot, takes references on
 * its items and owner, and starts an enumerator at position 0. Next, Skip and Reset move that
 * enumerator's own position, while Clone shares the snapshot. The last holder to let go of a
 * snapshot releases its items and then its owner.
 */
#include "platform/win32/com_support.h"

#include <new>

#include "platform/win32/module.h"

namespace vumara::win32 {
namespace {

// Items and how they are copied out: connection points are interface
// pointers, connections are CONNECTDATA records with an interface inside.
struct PointItem {
  using Type = IConnectionPoint*;
  static void Hold(Type p) { p->AddRef(); }
  static void Drop(Type p) { p->Release(); }
};

struct ConnectionItem {
  using Type = CONNECTDATA;
  static void Hold(const Type& c) { c.pUnk->AddRef(); }
  static void Drop(const Type& c) { c.pUnk->Release(); }
};

// One enumerator class for both: a shared, reference-counted snapshot of the
// items and a position of its own (Clone copies the position).
template <class I, class Item, const IID& kIid>
class Enumerator final : public I {
 public:
  using T = typename Item::Type;

  static HRESULT Make(IUnknown* owner, const std::vector<T>& items, I** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    auto* snapshot = new (std::nothrow) Snapshot;
    if (snapshot == nullptr) return E_OUTOFMEMORY;
    try {
      snapshot->items = items;
    } catch (const std::bad_alloc&) {
      // No item or owner has been AddRef'd yet, so the snapshot is deleted directly and not
      // through Release, which gives references back.
      delete snapshot;
      return E_OUTOFMEMORY;
    }
    snapshot->owner = owner;
    if (owner != nullptr) owner->AddRef();
    for (const T& item : snapshot->items) Item::Hold(item);
    auto* e = new (std::nothrow) Enumerator(snapshot, 0);
    // Gives up the reference the snapshot was born with. The enumerator's constructor added a
    // second, which stays; if that allocation failed, the count reaches zero here and the item and
    // owner references are undone.
    snapshot->Release();
    if (e == nullptr) return E_OUTOFMEMORY;
    *result = e;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIid)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, T* out, ULONG* fetched) override {
    // Only a request for exactly one item may leave out fetched, since the return code then tells
    // the whole story. With 3 items left, Next(5) fills 3 slots, sets fetched to 3 and returns
    // S_FALSE.
    if (out == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < snapshot_->items.size()) {
      out[n] = snapshot_->items[position_++];
      // The caller gets a reference of its own and must release it.
      Item::Hold(out[n]);
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = snapshot_->items.size() - position_;
    // Comparing with what is left keeps position_ within the vector. At position 2 of 3, Skip(2)
    // stops at 3 and returns S_FALSE.
    if (count > left) {
      position_ = snapshot_->items.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(I** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    auto* e = new (std::nothrow) Enumerator(snapshot_, position_);
    if (e == nullptr) return E_OUTOFMEMORY;
    *result = e;
    return S_OK;
  }

 private:
  struct Snapshot {
    void AddRef() { InterlockedIncrement(&refs); }
    void Release() {
      if (InterlockedDecrement(&refs) == 0) {
        // Items go before the owner, because connection points live inside it.
        for (const T& item : items) Item::Drop(item);
        if (owner != nullptr) owner->Release();
        delete this;
      }
    }
    std::vector<T> items;
    IUnknown* owner = nullptr;
    LONG refs = 1;
  };

  Enumerator(Snapshot* s, size_t position) : snapshot_(s), position_(position) {
    snapshot_->AddRef();
    Module::Lock();  // an enumerator keeps the module loaded like an object
  }
  ~Enumerator() {
    snapshot_->Release();
    Module::Unlock();
  }

  Snapshot* snapshot_;
  size_t position_;
  // Starts at the caller's reference, so Make and Clone return the object without AddRef.
  LONG refs_ = 1;
};

}  // namespace

HRESULT MakeConnectionPointEnumerator(IUnknown* owner, const std::vector<IConnectionPoint*>& points,
                                      IEnumConnectionPoints** result) {
  // The points live inside their owner: the reference on the owner keeps
  // them, and they need none of their own.
  if (result == nullptr) return E_POINTER;
  return Enumerator<IEnumConnectionPoints, PointItem, IID_IEnumConnectionPoints>::Make(owner, points, result);
}

HRESULT MakeConnectionEnumerator(const std::vector<CONNECTDATA>& connections, IEnumConnections** result) {
  return Enumerator<IEnumConnections, ConnectionItem, IID_IEnumConnections>::Make(nullptr, connections, result);
}

}  // namespace vumara::win32
