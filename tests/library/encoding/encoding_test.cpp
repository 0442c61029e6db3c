// The encoding object through IDispatch, as scripts call it: the edge cases
// of each member as tables, the fast Base64 encoder against the plain one,
// deflate data exchanged with Python's zlib, and the failures (corrupt and
// truncated deflate data, unclosed CSV fields, results too large to hold).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../library_test_util.h"
#include "com/codepage.h"
#include "com/datetime.h"
#include "com/win32_error.h"
#include "library/encoding/byte_output.h"
#include "library/encoding/encoding_object.h"
#include "library/encoding/radix_text.h"
#include "library/encoding/url_text.h"
#include "library/encoding/raw_deflate.h"
#include "library/thread_state.h"
#include "library/value_bytes.h"

namespace library {
namespace {

using library_test::ByteArrayValue;
using library_test::BytesOfArray;
using library_test::CallResult;
using library_test::Str;
using library_test::Text;
using com::Variant;

class EncodingTest : public testing::Test {
 protected:
  EncodingTest() : encoding_(com::ComPtr<Encoding>::Attach(new Encoding)) {}

  com::IDispatch* object() { return static_cast<com::IDispatch*>(encoding_.get()); }

  // The member's result, or its failure as an error value.
  // The member's result, or its failure as an error value: a failure that
  // Invoke described arrives as the code in the exception record.
  Variant Call(std::u16string_view name, std::vector<Variant> args) {
    CallResult r;
    library_test::Call(object(), name, library_test::kMethod, std::move(args), &r);
    if (r.hr == com::DISP_E_EXCEPTION && r.info.scode) return Variant::Error(r.info.scode);
    return r.hr == com::S_OK ? r.value : Variant::Error(r.hr);
  }
  com::HRESULT Status(std::u16string_view name, std::vector<Variant> args) {
    Variant result = Call(name, std::move(args));
    return result.vt == com::VT_ERROR ? result.scode : com::S_OK;
  }
  std::string Hex(const Variant& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : BytesOfArray(bytes)) {
      std::snprintf(pair, sizeof pair, "%02X", b);
      text += pair;
    }
    return text;
  }
  Variant Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return ByteArrayValue(bytes);
  }

  com::ComPtr<Encoding> encoding_;
};

TEST_F(EncodingTest, EncodersFollowTheirAlphabetsAndLineRules) {
  struct {
    const char16_t* member;
    std::string hexInput;  // bytes; "-" means the string "abc"
    int16_t lineLength;
    const char16_t* expected;
  } const cases[] = {
      {u"Base64Encode", "-", 0, u"YQBiAGMA"},  // a string is its UTF-16LE bytes
      {u"Base64Encode", "616263", 0, u"YWJj"},
      {u"Base64Encode", "616263", 4, u"YWJj\r\n"},  // a full last line ends with CR LF
      {u"Base64Encode", "61626364", 4, u"YWJj\r\nZA==\r\n"},
      {u"Base64Encode", "6162", 3, u"YWI\r\n="},
      {u"Base64Encode", "", 4, u""},
      {u"Base64Encode", "616263", -5, u"YWJj"},
      {u"Base32Encode", "66", 0, u"MY======"},
      {u"Base32Encode", "666F6F626172", 0, u"MZXW6YTBOI======"},
      {u"HexEncode", "0AFF", 0, u"0AFF"},
      {u"HexEncode", "0AFF10", 3, u"0A\r\nFF\r\n10\r\n"},  // odd lengths round down
      {u"HexEncode", "0AFF", -1, u"0AFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(com::Utf16ToUtf8(c.member) + " " + c.hexInput);
    Variant input = c.hexInput == "-" ? Str(u"abc") : Bytes(c.hexInput);
    EXPECT_EQ(Text(Call(c.member, {input, Variant::I2(c.lineLength)})), c.expected);
  }
  // Line lengths above the limits: 76 for Base64, and for hex any even
  // value above 74 other than 76.
  std::vector<uint8_t> many(100, 0x41);
  std::u16string base64 = Text(Call(u"Base64Encode", {ByteArrayValue(many), Variant::I2(200)}));
  EXPECT_EQ(base64.find(u"\r\n"), 76u);
  std::u16string hex = Text(Call(u"HexEncode", {ByteArrayValue(many), Variant::I2(78)}));
  EXPECT_EQ(hex.find(u"\r\n"), 76u);
  hex = Text(Call(u"HexEncode", {ByteArrayValue(many), Variant::I2(75)}));
  EXPECT_EQ(hex.find(u"\r\n"), 74u);
}

TEST_F(EncodingTest, DecodersSkipWhatTheyCannotRead) {
  struct {
    const char16_t* member;
    const char16_t* text;
    const char* expectedHex;
  } const cases[] = {
      {u"Base64Decode", u"YW Jj\r\n", "616263"},
      {u"Base64Decode", u"YWJj=", "616263"},
      {u"Base64Decode", u"YWJ", "6162"},
      {u"Base64Decode", u"-_8", "FBFF"},  // the URL-safe letters
      {u"Base64Decode", u"Y\u00e9WJj", "616263"},
      {u"Base32Decode", u"my", "66"},
      {u"Base32Decode", u"MZXW6YTBOI======", "666F6F626172"},
      {u"HexDecode", u"0aff", "0AFF"},
      {u"HexDecode", u"f", "0F"},
      {u"HexDecode", u"4 1", "0401"},
      {u"HexDecode", u"4142", "4142"},
      {u"HexDecode", u"zz41", "41"},
      {u"HexDecode", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(com::Utf16ToUtf8(std::u16string(c.member) + u" " + c.text));
    EXPECT_EQ(Hex(Call(c.member, {Str(c.text)})), c.expectedHex);
  }
}

TEST(RadixText, TheFastBase64EncoderWritesWhatTheBitReaderDefines) {
  std::mt19937 random(7);
  for (size_t size : {0, 1, 2, 3, 4, 5, 57, 100, 4097}) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (int line : {0, 1, 4, 7, 76}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, line " + std::to_string(line));
      for (Radix radix : {Radix::Base64, Radix::Base32}) {
        com::BSTR fast = nullptr;
        ASSERT_EQ(EncodeRadix(radix, bytes, line, &fast), com::S_OK);
        EXPECT_EQ(std::u16string(com::BstrView(fast)), EncodeRadixByBits(radix, bytes, line));
        EXPECT_EQ(DecodeRadix(radix, com::BstrView(fast)), bytes);
        com::SysFreeString(fast);
      }
    }
  }
}

TEST(ByteOutput, ViewBytesReadsInPlaceWhatBytesOfWouldCopy) {
  std::vector<uint8_t> raw{1, 2, 3, 250};
  Variant array = ByteArrayValue(raw);
  Variant byRef;
  byRef.vt = com::VT_BYREF | com::VT_VARIANT;
  byRef.pvarVal = array.ptr();
  com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  Variant square = Variant::AttachArray(com::SafeArrayCreate(com::VT_UI1, 2, bounds), com::VT_UI1);
  std::vector<Variant> values;
  values.push_back(Str(u"ab\u00e9"));
  values.push_back(array);
  values.push_back(byRef);
  values.push_back(square);
  values.push_back(Variant());
  values.push_back(Variant::AttachArray(com::SafeArrayCreateVector(com::VT_I4, 0, 3), com::VT_I4));
  for (const Variant& value : values) {
    std::vector<uint8_t> copied, storage;
    std::span<const uint8_t> view;
    ASSERT_EQ(BytesOf(value, &copied), com::S_OK);
    ASSERT_EQ(ViewBytes(value, &storage, &view), com::S_OK);
    EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), copied) << value.vt;
  }
  std::vector<uint8_t> storage;
  std::span<const uint8_t> view;
  EXPECT_EQ(ViewBytes(Variant::R8(1), &storage, &view), com::TYPE_E_TYPEMISMATCH);
}

TEST(RadixText, LengthsAreComputedIn64BitsAndTooLongIsOutOfMemory) {
  EXPECT_EQ(RadixTextLength(Radix::Base64, 3'000'000'000ull, 0), 4'000'000'000ull);
  EXPECT_EQ(RadixTextLength(Radix::Base32, 5'000'000'000ull, 76), 8'000'000'000ull + 2 * (8'000'000'000ull / 76));
  // The length is checked before a byte is read, so no such buffer is needed.
  static const uint8_t one = 0;
  std::span<const uint8_t> huge(&one, size_t{3} << 30);
  com::BSTR text = nullptr;
  EXPECT_EQ(EncodeRadix(Radix::Base64, huge, 0, &text), com::E_OUTOFMEMORY);
  EXPECT_EQ(EncodeHex(huge, 0, &text), com::E_OUTOFMEMORY);
  EXPECT_EQ(text, nullptr);
}

TEST_F(EncodingTest, CodePagesConvertBothWays) {
  EXPECT_EQ(Hex(Call(u"StrToBin", {Str(u"\u00e9"), Variant::I4(65001)})), "C3A9");
  EXPECT_EQ(Hex(Call(u"StrToBin", {Str(u"\u00e9"), Variant::I4(-1)})), "E900");
  EXPECT_EQ(Hex(Call(u"StrToBin", {Str(u"\u00e9"), Variant::I4(1252)})), "E9");
  EXPECT_EQ(Hex(Call(u"StrToBin", {Str(u"\u00e9")})), "C3A9");  // the thread's page: UTF-8 here
  EXPECT_EQ(Text(Call(u"BinToStr", {Bytes("C3A9"), Variant::I4(65001)})), u"\u00e9");
  EXPECT_EQ(Text(Call(u"BinToStr", {Bytes("C3A9"), Variant::I4(-1)})), u"\ua9c3");
  EXPECT_EQ(Text(Call(u"BinToStr", {Bytes("82A0"), Variant::I4(932)})), u"\u3042");
  // An odd byte count keeps its last byte in the string's byte length.
  Variant odd = Call(u"BinToStr", {Bytes("414243"), Variant::I4(-1)});
  ASSERT_EQ(odd.vt, com::VT_BSTR);
  EXPECT_EQ(com::SysStringByteLen(odd.bstrVal), 3u);
  {
    ScopedCodePage page(1252);
    EXPECT_EQ(Hex(Call(u"StrToBin", {Str(u"\u00e9"), Variant::I4(0)})), "E9");
  }
  EXPECT_EQ(Call(u"StrToBin", {Str(u"x"), Variant::I4(12345)}).scode,
            com::HRESULT_FROM_WIN32(com::ERROR_INVALID_PARAMETER));
}

TEST_F(EncodingTest, EscapesAndTheMessageFormatter) {
  struct {
    const char16_t* member;
    const char16_t* text;
    const char16_t* expected;
  } const cases[] = {
      {u"HtmlEncode", u"a<b & \"c\"", u"a&lt;b &amp; &quot;c&quot;"},
      {u"HtmlEncode", u"it's > \u4e2d", u"it's &gt; \u4e2d"},
      {u"xmlEncode", u"it's", u"it&apos;s"},
      {u"JSEncode", u"C:\\dir/x \"q\" 'a'\t\r\n\u0001\u00e9", u"C:\\\\dir\\/x \\\"q\\\" \\'a\\'\\t\\r\\n\u0001\u00e9"},
      {u"UrlEncode", u"a b+c/d", u"a%20b%2Bc/d"},
      {u"UrlEncode", u"*-._:@~\u00e9\u0001", u"*-._:@%7E%C3%A9%01"},
      {u"UrlDecode", u"a+b%41%u4E2D%", u"a bA\u4e2d%"},
      {u"UrlDecode", u"%C3%A9%u00e9%4%zz%u12", u"\u00e9\u00e9%4%zz%u12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(com::Utf16ToUtf8(std::u16string(c.member) + u" " + c.text));
    EXPECT_EQ(Text(Call(c.member, {Str(c.text)})), c.expected);
  }
  EXPECT_EQ(Text(Call(u"FormatMessage", {Str(u"%1 of %2 (100%%)"), Str(u"3"), Str(u"4")})), u"3 of 4 (100%)");
  EXPECT_EQ(Text(Call(u"FormatMessage", {Str(u"[%0|%s|%S|%8|%x|%"), Str(u"a")})), u"[a|a|a||x|");
  EXPECT_EQ(Text(Call(u"FormatMessage", {Str(u"%8%7"), Str(u"1"), Str(u"2"), Str(u"3"), Str(u"4"), Str(u"5"),
                                         Str(u"6"), Str(u"7"), Str(u"8")})),
            u"87");
  // The HTML filter answers through the Encoding object.
  EXPECT_EQ(Text(Call(u"HtmlFormat", {Str(u"<b>bold</b> <script>x</script>")})), u"<b>bold</b>");
}

TEST(UrlText, TheDirectEncoderWritesWhatThePlainOneDefines) {
  std::mt19937 random(3);
  for (uint32_t page : {65001u, 1252u, 932u}) {
    for (int round = 0; round < 50; ++round) {
      std::u16string text;
      for (int i = 0; i < 40; ++i) {
        const char16_t pool[] = u"aZ09 +/%*-._:@~\u00e9\u3042\u4e2d\x01\x7f";
        text += pool[random() % (sizeof pool / sizeof pool[0] - 1)];
      }
      std::u16string plain;
      com::BSTR direct = nullptr;
      ASSERT_EQ(UrlEncodeText(page, text, &plain), com::S_OK);
      ASSERT_EQ(UrlEncodeToString(page, text, &direct), com::S_OK);
      EXPECT_EQ(std::u16string(com::BstrView(direct)), plain) << page;
      com::SysFreeString(direct);
    }
  }
}

TEST_F(EncodingTest, UrlEncodeKeepsDoubleByteCharactersOfTheThreadsPage) {
  ScopedCodePage page(932);
  // "あ" is 82 A0 in Shift-JIS: the lead byte keeps its trail byte.
  EXPECT_EQ(Text(Call(u"UrlEncode", {Str(u"\u3042 b")})), u"\u3042%20b");
  EXPECT_EQ(Text(Call(u"UrlDecode", {Str(u"%82%A0")})), u"\u3042");
}

TEST_F(EncodingTest, SqlTextOfEachKindOfValue) {
  com::DATE may6 = 0, noon = 0, both = 0;
  com::SYSTEMTIME st{2004, 5, 0, 6, 0, 0, 0, 0};
  com::SystemTimeToVariantTime(&st, &may6);
  noon = 0.5 + 30.0 / (24 * 60);  // 12:30:00 on the zero date
  both = may6 + noon;
  struct {
    Variant value;
    const char16_t* expected;
  } const cases[] = {
      {Str(u"O'Brien"), u"O''Brien"},
      {Variant::Null(), u"NULL"},
      {Variant::Date(may6), u"2004-05-06"},
      {Variant::Date(noon), u"12:30:00"},
      {Variant::Date(both), u"2004-05-06 12:30:00"},
      {Variant::Date(0), u""},
      {Variant::I4(-42), u"-42"},
      {Variant::Bool(true), u"-1"},
      {Variant::AttachBstr(nullptr), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Call(u"SQLEncode", {c.value})), c.expected);
  EXPECT_EQ(Status(u"SQLEncode", {Variant::Dispatch(nullptr)}), com::DISP_E_UNKNOWNINTERFACE);
}

TEST_F(EncodingTest, CsvRecordsRoundTripAndUnclosedQuotesFail) {
  Variant fields = Call(u"CsvDecode", {Str(u"a,\"b,c\",\"d\"\"e\",")});
  ASSERT_EQ(fields.vt, com::VT_ARRAY | com::VT_VARIANT);
  ASSERT_EQ(fields.parray->rgsabound[0].cElements, 4u);
  const auto* values = static_cast<const com::VARIANT*>(fields.parray->pvData);
  EXPECT_EQ(Text(values[0]), u"a");
  EXPECT_EQ(Text(values[1]), u"b,c");
  EXPECT_EQ(Text(values[2]), u"d\"e");
  EXPECT_EQ(Text(values[3]), u"");
  EXPECT_EQ(Text(Call(u"CsvEncode", {fields})), u"a,\"b,c\",\"d\"\"e\",");

  struct {
    const char16_t* text;
    size_t count;
    const char16_t* last;
  } const splits[] = {
      {u"", 1, u""}, {u"\"x\"y,z", 2, u"z"}, {u"a\r\nb", 1, u"a\r\nb"}, {u"\"q\"tail", 1, u"qtail"}, {u",", 2, u""},
  };
  for (const auto& s : splits) {
    Variant split = Call(u"CsvDecode", {Str(s.text)});
    ASSERT_EQ(split.vt, com::VT_ARRAY | com::VT_VARIANT) << com::Utf16ToUtf8(s.text);
    ASSERT_EQ(split.parray->rgsabound[0].cElements, s.count);
    EXPECT_EQ(Text(static_cast<const com::VARIANT*>(split.parray->pvData)[s.count - 1]), s.last);
  }
  EXPECT_EQ(Status(u"CsvDecode", {Str(u"a,\"open")}), com::HRESULT_FROM_WIN32(com::ERROR_NO_MORE_ITEMS));

  // Non-string elements are converted and never quoted; an empty one is
  // only its separator.
  com::SAFEARRAY* mixed = com::SafeArrayCreateVector(com::VT_VARIANT, 0, 4);
  auto* m = static_cast<com::VARIANT*>(mixed->pvData);
  m[0] = Variant::Bool(true).Detach();
  m[1] = Variant::R8(1.5).Detach();
  m[2] = Variant().Detach();
  m[3] = Str(u"line\n").Detach();
  EXPECT_EQ(Text(Call(u"CsvEncode", {Variant::AttachArray(mixed, com::VT_VARIANT)})), u"True,1.5,,\"line\n\"");
  EXPECT_EQ(Status(u"CsvEncode", {Str(u"a,b")}), com::TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(Status(u"CsvEncode", {ByteArrayValue({1, 2})}), com::TYPE_E_TYPEMISMATCH);
  com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  com::SAFEARRAY* square = com::SafeArrayCreate(com::VT_VARIANT, 2, bounds);
  EXPECT_EQ(Status(u"CsvEncode", {Variant::AttachArray(square, com::VT_VARIANT)}), com::TYPE_E_TYPEMISMATCH);
}

TEST_F(EncodingTest, ByteArgumentsOfOtherTypesAreTypeMismatches) {
  EXPECT_EQ(Status(u"Base64Encode", {Variant::R8(1.5)}), com::TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(Status(u"Deflate", {Variant::Null()}), com::TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(Status(u"HexEncode", {Variant::Dispatch(nullptr)}), com::DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(Text(Call(u"HexEncode", {Variant()})), u"");
}

// ---- Deflate -------------------------------------------------------------------

std::vector<uint8_t> SampleText(size_t size) {
  std::string text;
  std::mt19937 random(11);
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, "};
  while (text.size() < size) text += words[random() % 6];
  text.resize(size);
  return {text.begin(), text.end()};
}

TEST_F(EncodingTest, InflateUndoesDeflateAndRefusesDamagedData) {
  for (size_t size : {0, 1, 100, 70000, 1 << 20}) {
    std::vector<uint8_t> input = SampleText(size);
    Variant compressed = Call(u"Deflate", {ByteArrayValue(input)});
    ASSERT_EQ(compressed.vt, com::VT_ARRAY | com::VT_UI1);
    EXPECT_EQ(BytesOfArray(Call(u"Inflate", {compressed})), input) << size;
  }
  EXPECT_TRUE(BytesOfArray(Call(u"Inflate", {ByteArrayValue({})})).empty());

  std::vector<uint8_t> compressed = BytesOfArray(Call(u"Deflate", {ByteArrayValue(SampleText(5000))}));
  // Truncated anywhere: an error, never a shorter result.
  for (size_t cut : {size_t{1}, compressed.size() / 2, compressed.size() - 1}) {
    std::vector<uint8_t> truncated(compressed.begin(), compressed.begin() + static_cast<long>(cut));
    EXPECT_EQ(Status(u"Inflate", {ByteArrayValue(truncated)}), com::E_INVALIDARG) << cut;
  }
  EXPECT_EQ(Status(u"Inflate", {ByteArrayValue({0xFF, 0xFF, 0xFF, 0xFF})}), com::E_INVALIDARG);
  // Bytes after the end of the stream are not read.
  compressed.push_back(0xFF);
  EXPECT_EQ(BytesOfArray(Call(u"Inflate", {ByteArrayValue(compressed)})), SampleText(5000));
}

TEST(RawDeflate, OutputBeyondTheLimitIsOutOfMemory) {
  std::vector<uint8_t> zeros(1 << 20, 0), compressed, expanded;
  ASSERT_EQ(DeflateRaw(zeros, &compressed), com::S_OK);
  EXPECT_EQ(InflateRaw(compressed, &expanded, 1000), com::E_OUTOFMEMORY);
  EXPECT_EQ(InflateRaw(compressed, &expanded, zeros.size()), com::S_OK);
  EXPECT_EQ(expanded, zeros);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST_F(EncodingTest, PythonsZlibReadsOurDeflateAndWeReadItsOutput) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velmar-deflate-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<uint8_t> input = SampleText(300000);
  WriteAll(folder / "plain", input);
  WriteAll(folder / "ours", BytesOfArray(Call(u"Deflate", {ByteArrayValue(input)})));
  std::string script = "import zlib,sys; d=sys.argv[1]; "
                       "open(d+'/theirs-read','wb').write(zlib.decompress(open(d+'/ours','rb').read(), -15)); "
                       "c=zlib.compressobj(9, zlib.DEFLATED, -15); "
                       "open(d+'/theirs','wb').write(c.compress(open(d+'/plain','rb').read())+c.flush())";
  ASSERT_EQ(std::system(("python3 -c \"" + script + "\" " + folder.string()).c_str()), 0);
  EXPECT_EQ(ReadAll(folder / "theirs-read"), input);
  EXPECT_EQ(BytesOfArray(Call(u"Inflate", {ByteArrayValue(ReadAll(folder / "theirs"))})), input);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace library
