/*
 * Exercises com::Object, com::ClassFactory and the automation owners by watching what they leave
 * behind. A probe class counts its destructions, the module lock count shows what still holds the
 * module, and a callback counts how often that count falls to zero. The fixture resets both
 * counters and installs the callback before each of its tests. Objects are made directly, through
 * a factory or inside an outer object, and then released in a set order, so the expected counts
 * depend on that order.
 */
#include <gtest/gtest.h>
#include <ocidl.h>

#include "com/automation_owners.h"
#include "com/com_object.h"
#include "com/module_lock.h"

namespace {

constexpr CLSID kProbeClass = {0x1d2c3b4a, 0x1111, 0x4222, {0x83, 0x33, 1, 2, 3, 4, 5, 6}};

int gDestroyed = 0;

class Probe : public IPersist {
 public:
  ~Probe() { ++gDestroyed; }
  // Answers with a bare pointer and no AddRef. IID_IUnknown gets nullptr here, so com::Object has
  // to supply the identity interface itself.
  void* findInterface(REFIID iid) noexcept {
    return iid == IID_IPersist ? static_cast<IPersist*>(this) : nullptr;
  }
  STDMETHODIMP GetClassID(CLSID* id) noexcept override {
    *id = kProbeClass;
    return S_OK;
  }
};

class FailingProbe : public Probe {
 public:
  HRESULT finalConstruct() noexcept { return E_ACCESSDENIED; }
};

int gIdleCalls = 0;
void countIdle(void* context) noexcept {
  ++*static_cast<int*>(context);
}

class ComObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    gDestroyed = 0;
    gIdleCalls = 0;
    com::setModuleIdleCallback(countIdle, &gIdleCalls);
  }
  void TearDown() override { com::setModuleIdleCallback(nullptr, nullptr); }
};

TEST_F(ComObjectTest, ObjectLocksModuleWhileAliveAndIdleCallbackRunsAtZero) {
  const long before = com::moduleLockCount();
  win::ComPtr<IPersist> persist;
  ASSERT_EQ(com::Object<Probe>::create(nullptr, IID_IPersist, persist.putVoid()), S_OK);
  EXPECT_EQ(com::moduleLockCount(), before + 1);

  // The two identities are reached by different routes, one from the first IPersist and one from a
  // second, since COM requires the same IUnknown pointer from every interface of an object.
  win::ComPtr<IUnknown> identity1, identity2;
  ASSERT_EQ(persist->QueryInterface(IID_IUnknown, identity1.putVoid()), S_OK);
  win::ComPtr<IPersist> again;
  ASSERT_EQ(identity1->QueryInterface(IID_IPersist, again.putVoid()), S_OK);
  ASSERT_EQ(again->QueryInterface(IID_IUnknown, identity2.putVoid()), S_OK);
  EXPECT_EQ(identity1.get(), identity2.get());  // one identity
  win::ComPtr<IDispatch> none;
  EXPECT_EQ(persist->QueryInterface(IID_IDispatch, none.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(none.get(), nullptr);

  persist.reset();
  again.reset();
  identity1.reset();
  // Three of the four references are gone; identity2 alone still keeps the object alive, and its
  // release must destroy the object, drop the module lock and run the callback once.
  EXPECT_EQ(gDestroyed, 0);
  identity2.reset();
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(com::moduleLockCount(), before);
  EXPECT_EQ(gIdleCalls, 1);
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObjectAndReturnsItsError) {
  // Starts as a non-null value so that the check below proves create cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(com::Object<FailingProbe>::create(nullptr, IID_IPersist, &out), E_ACCESSDENIED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(com::moduleLockCount(), 0);
}

// A minimal outer object: it owns the inner's non-delegating IUnknown and forwards IPersist to it.
class Outer final : public IUnknown {
 public:
  // An outer object has to ask for IID_IUnknown: only that pointer controls the inner object's own
  // lifetime, while its other interfaces count on the outer.
  HRESULT init() { return com::Object<Probe>::create(this, IID_IUnknown, inner_.putVoid()); }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override {
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() noexcept override { return ++refs_; }
  // Counts but never deletes, because the test keeps Outer on the stack.
  STDMETHODIMP_(ULONG) Release() noexcept override { return --refs_; }
  ULONG refs_ = 1;
  win::ComPtr<IUnknown> inner_;
};

TEST_F(ComObjectTest, AggregatedObjectDelegatesToItsOuterUnknown) {
  Outer outer;
  ASSERT_EQ(outer.init(), S_OK);
  win::ComPtr<IPersist> persist;
  ASSERT_EQ(outer.QueryInterface(IID_IPersist, persist.putVoid()), S_OK);
  EXPECT_EQ(outer.refs_, 2u);  // the inner interface counts on the outer object
  win::ComPtr<IUnknown> identity;
  ASSERT_EQ(persist->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
  identity.reset();
  persist.reset();
  EXPECT_EQ(outer.refs_, 1u);
  outer.inner_.reset();
  EXPECT_EQ(gDestroyed, 1);

  void* out = nullptr;
  EXPECT_EQ(com::Object<Probe>::create(&outer, IID_IPersist, &out), CLASS_E_NOAGGREGATION);
}

TEST_F(ComObjectTest, ClassFactoryCreatesObjectsAndLockServerCounts) {
  win::ComPtr<IClassFactory> factory = com::ClassFactory<Probe>::create();
  ASSERT_TRUE(factory);
  EXPECT_EQ(com::moduleLockCount(), 0);  // a factory alone keeps nothing alive
  win::ComPtr<IPersist> persist;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.putVoid()), S_OK);
  CLSID id{};
  ASSERT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_EQ(id, kProbeClass);
  // The count is now 2, one for the object and one for this lock. Releasing the object leaves 1,
  // so the callback must wait for LockServer(FALSE).
  factory->LockServer(TRUE);
  persist.reset();
  EXPECT_EQ(com::moduleLockCount(), 1);
  EXPECT_EQ(gIdleCalls, 0);
  factory->LockServer(FALSE);
  EXPECT_EQ(gIdleCalls, 1);
}

TEST(AutomationOwners, OwnersFreeAndHandOver) {
  com::Bstr text(L"abc");
  EXPECT_EQ(text.view(), L"abc");
  com::Bstr moved = std::move(text);
  EXPECT_FALSE(text);
  EXPECT_EQ(com::Bstr().view(), L"");
  BSTR raw = moved.release();
  EXPECT_FALSE(moved);
  SysFreeString(raw);

  com::Variant v;
  v.get()->vt = VT_BSTR;
  v.get()->bstrVal = SysAllocString(L"x");
  VARIANT given = v.release();
  // The owner is left empty, so its destructor has no string to free and the copy in given must be
  // cleared by hand.
  EXPECT_EQ(v.get()->vt, VT_EMPTY);
  VariantClear(&given);

  com::SafeArray array(SafeArrayCreateVector(VT_I4, 1, 3));
  ASSERT_TRUE(array);
  LONG lower = 0;
  SafeArrayGetLBound(array.get(), 1, &lower);
  EXPECT_EQ(lower, 1);
}

}  // namespace
