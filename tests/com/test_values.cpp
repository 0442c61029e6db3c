// BSTR, VARIANT ownership and SAFEARRAY layout.
#include <gtest/gtest.h>

#include <atomic>

#include "com/bstr.h"
#include "com/interfaces.h"
#include "com/safearray.h"
#include "com/variant.h"

using namespace com;

namespace {

// Counts references so copies and clears can be checked.
class CountedObject final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown) { *out = this; AddRef(); return S_OK; }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
};

}  // namespace

TEST(Bstr, NullReadsAsEmptyAndLengthsAreStored) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrView(nullptr), u"");
  BSTR s = SysAllocString(u"h\u00e9llo");
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(SysStringByteLen(s), 10u);
  EXPECT_EQ(s[5], u'\0');
  SysFreeString(s);

  // Embedded zeros and odd byte counts survive.
  BSTR bytes = SysAllocStringByteLen("a\0b", 3);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(bytes)[2], 'b');
  SysFreeString(bytes);

  // Storage to write into still has its length and terminator.
  BSTR blank = SysAllocStringForWrite(3);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], u'\0');
  SysFreeString(blank);
  EXPECT_EQ(SysAllocStringForWrite(0x80000000u), nullptr);

  // A string grown in place keeps its text; its length is set within the room.
  BSTR grown = SysResizeString(nullptr, 0, 4);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(SysStringLen(grown), 0u);
  grown[0] = u'a';
  SysSetStringLen(grown, 1);
  grown = SysResizeString(grown, 1, 100000);
  EXPECT_EQ(BstrView(grown), u"a");
  EXPECT_EQ(grown[1], u'\0');
  EXPECT_EQ(SysResizeString(grown, 2, 1), nullptr);  // longer than its room
  SysFreeString(grown);

  EXPECT_EQ(BStr::FromUtf8("\xe2\x82\xac").view(), u"\u20ac");
}

TEST(Variant, CopySharesObjectsAndDuplicatesStrings) {
  CountedObject obj;
  {
    Variant a = Variant::Unknown(&obj);
    EXPECT_EQ(obj.refs, 2u);
    Variant b = a;
    EXPECT_EQ(obj.refs, 3u);
    b.Clear();
    EXPECT_EQ(b.vt, VT_EMPTY);
  }
  EXPECT_EQ(obj.refs, 1u);

  Variant s = Variant::Str(u"text");
  Variant t = s;
  EXPECT_NE(s.bstrVal, t.bstrVal);
  EXPECT_EQ(BstrView(t.bstrVal), u"text");
}

TEST(Variant, CopyIndFollowsReferences) {
  int32_t target = 42;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  Variant copy;
  ASSERT_EQ(VariantCopyInd(copy.ptr(), &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 42);

  Variant inner = Variant::Str(u"deep");
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = inner.ptr();
  ASSERT_EQ(VariantCopyInd(copy.ptr(), &outer), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(BstrView(copy.bstrVal), u"deep");
  EXPECT_EQ(FollowVariantRef(&outer), inner.ptr());

  // A plain copy keeps the reference as a reference.
  ASSERT_EQ(VariantCopy(copy.ptr(), &outer), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_VARIANT);
}

TEST(Variant, BadTypesAndMissingArguments) {
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 99;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  Variant copy;
  EXPECT_EQ(VariantCopy(copy.ptr(), &bad), DISP_E_BADVARTYPE);
  EXPECT_TRUE(IsMissing(Variant::Missing()));
  EXPECT_FALSE(IsMissing(Variant::Error(E_FAIL)));
}

TEST(SafeArray, TwoDimensionsWithLowerBoundsFirstIndexFastest) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};  // a(1 To 3, -1 To 0)
  SafeArrayPtr a(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(a);
  int32_t lo, hi;
  ASSERT_EQ(SafeArrayGetLBound(a.get(), 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a.get(), 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  ASSERT_EQ(SafeArrayGetLBound(a.get(), 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a.get(), 2, &hi), S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(SafeArrayGetLBound(a.get(), 3, &lo), DISP_E_BADINDEX);

  for (int32_t j = -1; j <= 0; ++j)
    for (int32_t i = 1; i <= 3; ++i) {
      int32_t idx[2] = {i, j};
      int32_t value = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(a.get(), idx, &value), S_OK);
    }
  auto* data = static_cast<int32_t*>(a.get()->pvData);
  EXPECT_EQ(data[0], 9);   // (1,-1)
  EXPECT_EQ(data[1], 19);  // (2,-1): the first index moves fastest
  EXPECT_EQ(data[3], 10);  // (1, 0)

  int32_t outside[2] = {4, 0};
  int32_t value;
  EXPECT_EQ(SafeArrayGetElement(a.get(), outside, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, LocksRedimAndDeepCopy) {
  SafeArrayPtr a(SafeArrayCreateVector(VT_BSTR, 0, 2));
  ASSERT_TRUE(a);
  int32_t i0 = 0, i1 = 1;
  BStr first(u"first");
  ASSERT_EQ(SafeArrayPutElement(a.get(), &i0, first.get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(a.get(), &i1, BStr(u"second").get()), S_OK);

  void* data;
  ASSERT_EQ(SafeArrayAccessData(a.get(), &data), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a.get()), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND grow{5, 0};
  EXPECT_EQ(SafeArrayRedim(a.get(), &grow), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a.get()), E_UNEXPECTED);

  SAFEARRAYBOUND shrink{1, 0};
  ASSERT_EQ(SafeArrayRedim(a.get(), &shrink), S_OK);
  EXPECT_EQ(SafeArrayElementCount(a.get()), 1u);
  ASSERT_EQ(SafeArrayRedim(a.get(), &grow), S_OK);
  int32_t i4 = 4;
  BSTR s = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a.get(), &i4, &s), S_OK);
  EXPECT_EQ(s, nullptr);  // new elements start empty

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.get(), &copy), S_OK);
  SafeArrayPtr owned(copy);
  BSTR a0 = static_cast<BSTR*>(a.get()->pvData)[0];
  BSTR c0 = static_cast<BSTR*>(copy->pvData)[0];
  EXPECT_NE(a0, c0);
  EXPECT_EQ(BstrView(c0), u"first");
}

TEST(SafeArray, RefusesImpossibleSizes) {
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 0, huge), nullptr);
  SafeArrayPtr bytes(SafeArrayFromBytes("abc", 3));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes.get()->vt, VT_UI1);
  EXPECT_EQ(SafeArrayElementCount(bytes.get()), 3u);
}
