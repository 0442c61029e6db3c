// The stream objects: the spill stream under them, the text and byte
// members with their edge cases, persistence inside lists, the file stream's
// paths, pipes across threads and their released ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "com/codepage.h"
#include "com/com_object.h"
#include "com/win32_error.h"
#include "library/file_stream.h"
#include "library/library_error.h"
#include "library/memory_stream.h"
#include "library/spill_stream.h"
#include "library/text_decode.h"
#include "library/value_bytes.h"
#include "library_test_util.h"
#include "package/file_space.h"

namespace library {
namespace {

using namespace library_test;

// End of data, as it comes back from Failure.
constexpr HRESULT kEof = com::HRESULT_FROM_WIN32(com::ERROR_HANDLE_EOF);

// The status a failed member reports: Win32 ones arrive as DISP_E_EXCEPTION
// with the code in scode.
HRESULT Failure(com::IDispatch* object, std::u16string_view name, std::vector<Variant> args = {},
                uint16_t flags = kMethod) {
  CallResult r;
  Call(object, name, flags, std::move(args), &r);
  return r.hr == com::DISP_E_EXCEPTION ? r.info.scode : r.hr;
}

// A failed read returns an error Variant carrying the HRESULT, so a field check on it fails
// instead of stopping the test.
Variant Get(com::IDispatch* object, std::u16string_view name) {
  CallResult r;
  Call(object, name, com::DISPATCH_PROPERTYGET, {}, &r);
  return r.hr == com::S_OK ? r.value : Variant::Error(r.hr);
}

// Expects the write to succeed and prints scode in hex when it does not.
void Put(com::IDispatch* object, std::u16string_view name, Variant value) {
  CallResult r;
  EXPECT_EQ(Call(object, name, kPut, {std::move(value)}, &r), com::S_OK) << std::hex << r.info.scode;
}

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Rewinds to 0 after writing, so the first read starts at the first byte.
ComPtr<com::IDispatch> MemoryStreamWith(std::string_view text) {
  ComPtr<com::IDispatch> s = Create(u"Velmar.Stream");
  Do(s.get(), u"Open");
  Do(s.get(), u"Write", {ByteArrayValue(Bytes(text))});
  Put(s.get(), u"Position", Variant::R8(0));
  return s;
}

// Rewinds, then reads everything, which leaves the position at the end. Tests that go on using the
// stream set the position again.
std::vector<uint8_t> AllBytes(com::IDispatch* s) {
  Put(s, u"Position", Variant::R8(0));
  return BytesOfArray(Do(s, u"Read"));
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/velmar-streams-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  // Unlike a folder that makes directories, this expects the name's parent to exist already.
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// ---- The spill stream ------------------------------------------------------------

TEST(SpillStream, ReadsAndWritesAcrossTheThreshold) {
  // Writes and reads in pieces that straddle the threshold, compared with a
  // plain byte vector doing the same.
  struct Case {
    uint32_t threshold;
    size_t writePiece, readPiece;
  } cases[] = {{16, 7, 5}, {16, 16, 100}, {1000, 333, 999}, {0, 4096, 1000}, {1, 3, 2}};
  // A fixed seed gives the same 5000 bytes on every run.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    ComPtr<SpillStream> spill = SpillStream::Create(c.threshold);
    std::vector<uint8_t> reference(5000);
    for (uint8_t& b : reference) b = static_cast<uint8_t>(random());
    for (size_t at = 0; at < reference.size(); at += c.writePiece) {
      // The last piece is shorter; for example 5000 bytes in pieces of 333 are 15 full pieces
      // (4995 bytes) and then 5.
      com::ULONG n = static_cast<com::ULONG>(std::min(c.writePiece, reference.size() - at)), put = 0;
      ASSERT_EQ(spill->Write(reference.data() + at, n, &put), com::S_OK);
      ASSERT_EQ(put, n);
    }
    // Memory holds at most threshold bytes and the rest goes to a file. With threshold 0 there is
    // no file and all 5000 bytes stay in memory.
    EXPECT_EQ(spill->memoryBytes(), c.threshold ? c.threshold : reference.size());
    EXPECT_EQ(spill->fileDescriptor() >= 0, c.threshold != 0);
    // Overwrite a stretch across the threshold from the middle.
    uint64_t middle = c.threshold ? c.threshold - 1 : 10;
    ASSERT_EQ(spill->Seek(static_cast<int64_t>(middle), com::STREAM_SEEK_SET, nullptr), com::S_OK);
    uint8_t patch[3] = {1, 2, 3};
    ASSERT_EQ(spill->Write(patch, 3, nullptr), com::S_OK);
    std::copy(patch, patch + 3, reference.begin() + static_cast<ptrdiff_t>(middle));
    ASSERT_EQ(spill->Seek(0, com::STREAM_SEEK_SET, nullptr), com::S_OK);
    std::vector<uint8_t> back;
    std::vector<uint8_t> piece(c.readPiece);
    for (;;) {
      com::ULONG got = 0;
      // SUCCEEDED also allows a non-error status at the end. The loop stops only when a read
      // returns 0 bytes.
      ASSERT_TRUE(com::SUCCEEDED(spill->Read(piece.data(), static_cast<com::ULONG>(piece.size()), &got)));
      if (got == 0) break;
      back.insert(back.end(), piece.begin(), piece.begin() + got);
    }
    EXPECT_EQ(back, reference) << "threshold " << c.threshold;
  }
}

TEST(SpillStream, ShrinkBelowThenGrowReadsZerosAndDropsTheFile) {
  ComPtr<SpillStream> spill = SpillStream::Create(16);
  std::vector<uint8_t> ones(100, 0xFF);
  ASSERT_EQ(spill->Write(ones.data(), 100, nullptr), com::S_OK);
  ASSERT_GE(spill->fileDescriptor(), 0);
  // Cutting the size to 5, below the threshold of 16, closes the file.
  ASSERT_EQ(spill->SetSize(5), com::S_OK);
  EXPECT_EQ(spill->fileDescriptor(), -1);
  // Growing back must not bring back the old 0xFF bytes, so offsets 5 to 99 read as zero.
  ASSERT_EQ(spill->SetSize(100), com::S_OK);
  std::vector<uint8_t> back(100);
  com::ULONG got = 0;
  spill->Seek(0, com::STREAM_SEEK_SET, nullptr);
  spill->Read(back.data(), 100, &got);
  ASSERT_EQ(got, 100u);
  std::vector<uint8_t> expected(100, 0);
  std::fill(expected.begin(), expected.begin() + 5, 0xFF);
  EXPECT_EQ(back, expected);
  // A write past the end leaves zeros behind it, on both sides of T.
  spill->SetSize(0);
  spill->Seek(40, com::STREAM_SEEK_SET, nullptr);
  spill->Write(ones.data(), 1, nullptr);
  com::STATSTG stat{};
  spill->Stat(&stat, com::STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize, 41u);
  EXPECT_EQ(stat.type, 3u);
}

TEST(SpillStream, ThirtyTwoBitLimits) {
  ComPtr<SpillStream> spill = SpillStream::Create(16);
  uint64_t at = 0;
  // 0xFFFFFFFF is the largest position allowed. 2^32 overflows, and a negative absolute seek is an
  // invalid function.
  EXPECT_EQ(spill->Seek(0xFFFFFFFF, com::STREAM_SEEK_SET, &at), com::S_OK);
  EXPECT_EQ(spill->Seek(0x100000000, com::STREAM_SEEK_SET, &at), com::DISP_E_OVERFLOW);
  EXPECT_EQ(at, 0xFFFFFFFFu);  // unchanged by the refused seek
  uint8_t two[2] = {1, 2};
  // Two bytes written at 0xFFFFFFFF would end past 2^32, so the write is refused as well.
  EXPECT_EQ(spill->Write(two, 2, nullptr), com::DISP_E_OVERFLOW);
  EXPECT_EQ(spill->SetSize(0x100000000), com::DISP_E_OVERFLOW);
  EXPECT_EQ(spill->Seek(-1, com::STREAM_SEEK_SET, nullptr), com::STG_E_INVALIDFUNCTION);
}

TEST(SpillStream, TemporaryFileHasNoName) {
  ScratchFolder folder;
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because the string getenv pointed to may be replaced by the setenv below.
  std::string old = saved ? saved : "";
  ::setenv("TMPDIR", folder.path().c_str(), 1);
  {
    ComPtr<SpillStream> spill = SpillStream::Create(16);
    std::vector<uint8_t> bytes(100, 1);
    spill->Write(bytes.data(), 100, nullptr);
    int fd = spill->fileDescriptor();
    ASSERT_GE(fd, 0);
    struct stat info;
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(info.st_nlink, 0u);            // no name anywhere
    EXPECT_EQ(info.st_size, 84);             // offsets 16 to 99
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The scratch folder is TMPDIR, so an empty folder shows the spill file never had a name
    // there.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
  if (saved) ::setenv("TMPDIR", old.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// ---- The stream object's members ---------------------------------------------

TEST(StreamObject, EdgeCasesOfTheMembers) {
  ComPtr<com::IDispatch> s = Create(u"Velmar.Stream");
  ASSERT_TRUE(s);
  // An unopened stream is Type 2 and cannot be read. After Open it is Type 3.
  EXPECT_EQ(Get(s.get(), u"Type").iVal, 2);
  EXPECT_EQ(Failure(s.get(), u"Read"), com::E_NOTIMPL);
  Do(s.get(), u"Open");
  EXPECT_EQ(Get(s.get(), u"Type").iVal, 3);

  // Position -10 on 100 bytes is 90.
  Do(s.get(), u"Write", {ByteArrayValue(std::vector<uint8_t>(100, 7))});
  // A negative position counts back from the end: -10 on 100 bytes is 90.
  Put(s.get(), u"Position", Variant::R8(-10));
  EXPECT_EQ(Get(s.get(), u"Position").dblVal, 90);
  EXPECT_EQ(Get(s.get(), u"Size").dblVal, 100);

  // Write of a string stores UTF-16; WriteText the code page's bytes.
  ComPtr<com::IDispatch> t = Create(u"Velmar.Stream");
  Do(t.get(), u"Open");
  Do(t.get(), u"Write", {Str(u"AB")});
  Do(t.get(), u"WriteText", {Str(u"AB")});
  // Write stores "AB" as the UTF-16 units 41 00 42 00. WriteText stores one byte per letter.
  EXPECT_EQ(AllBytes(t.get()), (std::vector<uint8_t>{0x41, 0, 0x42, 0, 0x41, 0x42}));

  // Read(0) is empty; Read() at the end is the end of the file.
  EXPECT_EQ(Do(t.get(), u"Read", {Variant::I4(0)}).vt, com::VT_EMPTY);
  EXPECT_EQ(Failure(t.get(), u"Read"), kEof);
  EXPECT_EQ(Failure(t.get(), u"ReadLine"), kEof);

  // A negative count of blank lines and an unknown code page are both refused.
  EXPECT_EQ(Failure(t.get(), u"WriteBlankLines", {Variant::I2(-1)}), com::E_INVALIDARG);
  EXPECT_EQ(Failure(t.get(), u"CodePage", {Variant::I4(12345)}, kPut), com::E_INVALIDARG);

  // setEOS cuts at the position; Close empties everything.
  Put(t.get(), u"Position", Variant::R8(2));
  // setEOS at position 2 cuts the stream to two bytes.
  Do(t.get(), u"setEOS");
  EXPECT_EQ(Get(t.get(), u"Size").dblVal, 2);
  Put(t.get(), u"CodePage", Variant::I4(1252));
  Do(t.get(), u"Close");
  // Close resets both Type and CodePage, even after CodePage was set to 1252.
  EXPECT_EQ(Get(t.get(), u"Type").iVal, 2);
  EXPECT_EQ(Get(t.get(), u"CodePage").lVal, 0);
}

TEST(StreamObject, LineEndsAndText) {
  // CR LF and LF CR each end a single line. The last line has no end, and after it EOS is true.
  ComPtr<com::IDispatch> s = MemoryStreamWith("a\r\nb\n\rc");
  EXPECT_EQ(Text(Do(s.get(), u"ReadLine")), u"a");
  EXPECT_FALSE(Get(s.get(), u"EOS").boolVal);
  EXPECT_EQ(Text(Do(s.get(), u"ReadLine")), u"b");
  EXPECT_EQ(Text(Do(s.get(), u"ReadLine")), u"c");
  EXPECT_TRUE(Get(s.get(), u"EOS").boolVal);
  EXPECT_EQ(Failure(s.get(), u"ReadLine"), kEof);

  // An empty line is an empty string, and an empty array raw.
  s = MemoryStreamWith("\n\nx");
  // ReadLine gives the first empty line as an empty string, and ReadRawLine gives the second as an
  // empty array.
  EXPECT_EQ(Text(Do(s.get(), u"ReadLine")), u"");
  EXPECT_TRUE(BytesOfArray(Do(s.get(), u"ReadRawLine")).empty());
  EXPECT_EQ(BytesOfArray(Do(s.get(), u"ReadRawLine")), Bytes("x"));

  // ReadText counts characters of the code page.
  s = MemoryStreamWith("\xC3\xA9" "A!");
  Put(s.get(), u"CodePage", Variant::I4(65001));
  // In UTF-8, é is two bytes, so two characters use three bytes and leave "!".
  EXPECT_EQ(Text(Do(s.get(), u"ReadText", {Variant::I4(2)})), u"\u00E9A");
  EXPECT_EQ(Text(Do(s.get(), u"ReadText")), u"!");
  EXPECT_EQ(Failure(s.get(), u"ReadText"), kEof);
  s = MemoryStreamWith("\xD6\xD0\xCE\xC4" "A");  // GBK: two Chinese characters, then A
  Put(s.get(), u"CodePage", Variant::I4(936));
  EXPECT_EQ(Text(Do(s.get(), u"ReadText", {Variant::I4(2)})), u"\u4E2D\u6587");
  // Asking for 5 characters when one is left returns that one, not an error.
  EXPECT_EQ(Text(Do(s.get(), u"ReadText", {Variant::I4(5)})), u"A");

  // WriteLine in a code page, read back as bytes.
  s = Create(u"Velmar.Stream");
  Do(s.get(), u"Open");
  Put(s.get(), u"CodePage", Variant::I4(1252));
  Do(s.get(), u"WriteLine", {Str(u"\u00E9")});
  Do(s.get(), u"WriteBlankLines", {Variant::I2(2)});
  // Code page 1252 writes é as the single byte E9. WriteLine adds CR LF, and two blank lines add
  // two more.
  EXPECT_EQ(AllBytes(s.get()), Bytes("\xE9\r\n\r\n\r\n"));
}

// An IStream that gives one to three bytes a read, so that every line end
// falls on a refill boundary somewhere; it cannot seek.
class TrickleStream final : public com::ComObject<TrickleStream, com::IStream> {
 public:
  explicit TrickleStream(std::string bytes) : bytes_(std::move(bytes)) {}
  com::HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override {
    // Starting from 0, the positions 0, 1, 3, 4, 6… give pieces of 1, 2, 1, 2… bytes, also capped
    // by the size asked for and by what is left. At the end it returns 0 bytes.
    size_t n = std::min<size_t>({size, 1 + (at_ % 3), bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *read = static_cast<com::ULONG>(n);
    return com::S_OK;
  }
  // Every other member refuses or does nothing. Seek always fails, so the reader cannot go back to
  // look at a line end.
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override { return com::STG_E_ACCESSDENIED; }
  com::HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return com::STG_E_INVALIDFUNCTION; }
  com::HRESULT SetSize(uint64_t) override { return com::E_NOTIMPL; }
  com::HRESULT CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT Commit(uint32_t) override { return com::S_OK; }
  com::HRESULT Revert() override { return com::S_OK; }
  com::HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return com::E_NOTIMPL; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return com::E_NOTIMPL; }
  com::HRESULT Stat(com::STATSTG*, uint32_t) override { return com::E_NOTIMPL; }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

TEST(StreamObject, LinesOverATrickleMatchAPlainSplit) {
  // The text has every line end kind, a CR CR (two ends) and an LF LF, then a 70000-byte line and
  // a final line with no end.
  std::string text = "one\r\ntwo\n\rthree\r\rfour\n\nfive\r\n\r\nsix";
  text += std::string(70000, 'x') + "\r\nlast";
  // The plain split: CR, LF, CR LF and LF CR each end one line.
  std::vector<std::string> expected;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    expected.push_back(line);
    line.clear();
    // A CR followed by an LF, or an LF followed by a CR, counts as one end, so the second
    // character is skipped. Two CRs are two ends.
    if (i + 1 < text.size() && text[i + 1] == (c == '\r' ? '\n' : '\r')) ++i;
  }
  // The text after the last end is always a line, even when it is empty.
  expected.push_back(line);

  ComPtr<com::IDispatch> s = Create(u"Velmar.Stream");
  auto trickle = com::MakeObject<TrickleStream>(text);
  Do(s.get(), u"Attach", {Variant::Unknown(trickle.get())});
  EXPECT_EQ(Get(s.get(), u"Type").iVal, 2);
  std::vector<std::string> lines;
  // Reads raw lines until EOS, so the final line with no end is included.
  while (!Get(s.get(), u"EOS").boolVal) {
    std::vector<uint8_t> raw = BytesOfArray(Do(s.get(), u"ReadRawLine"));
    lines.emplace_back(raw.begin(), raw.end());
  }
  EXPECT_EQ(lines, expected);
  // Without a size, Read() takes everything that is left: nothing here.
  EXPECT_EQ(Failure(s.get(), u"Read"), kEof);
}

TEST(StreamObject, ReadAheadBytesComeFirstThroughIStream) {
  ComPtr<com::IDispatch> s = MemoryStreamWith("first\r\nsecond\r\nthird");
  EXPECT_EQ(Text(Do(s.get(), u"ReadLine")), u"first");
  // The position counts only what ReadLine returned, 5 letters plus CR LF = 7, whatever was read
  // ahead.
  EXPECT_EQ(Get(s.get(), u"Position").dblVal, 7);
  ComPtr<com::IStream> stream;
  ASSERT_EQ(s->QueryInterface(com::IID_IStream, stream.outVoid()), com::S_OK);
  char buffer[6] = {};
  com::ULONG got = 0;
  ASSERT_EQ(stream->Read(buffer, 6, &got), com::S_OK);
  EXPECT_EQ(std::string(buffer, got), "second");
  // A write goes where the reader is, not where the read-ahead went.
  Do(s.get(), u"Write", {ByteArrayValue(Bytes("!!"))});
  // The write goes to offset 13 and overwrites the CR LF after "second".
  EXPECT_EQ(AllBytes(s.get()), Bytes("first\r\nsecond!!third"));
  // Bytes read to the end through Read() after ReadLine.
  Put(s.get(), u"Position", Variant::R8(0));
  Do(s.get(), u"ReadLine");
  EXPECT_EQ(BytesOfArray(Do(s.get(), u"Read")), Bytes("second!!third"));
}

TEST(StreamObject, CopiesVariantsAndAttach) {
  ComPtr<com::IDispatch> s = MemoryStreamWith("0123456789");
  ComPtr<com::IDispatch> t = Create(u"Velmar.Stream");
  Do(t.get(), u"Open");
  // The first copy takes "0123". The second has no count and copies the rest from where the first
  // stopped.
  Do(s.get(), u"CopyTo", {Obj(t.get()), Variant::R8(4)});
  Do(s.get(), u"CopyTo", {Obj(t.get())});
  EXPECT_EQ(AllBytes(t.get()), Bytes("0123456789"));
  Do(t.get(), u"CopyFrom", {ByteArrayValue(Bytes("ab"))});
  // A count of -1 copies everything from the value.
  Do(t.get(), u"CopyFrom", {ByteArrayValue(Bytes("cdef")), Variant::R8(-1)});
  EXPECT_EQ(AllBytes(t.get()), Bytes("0123456789abcdef"));

  ScratchFolder folder;
  std::u16string path = com::Utf8ToUtf16(folder.path() + "/copy.bin");
  // The earlier copies left s at its end, so it is rewound before copying to a path.
  Put(s.get(), u"Position", Variant::R8(0));
  Do(s.get(), u"CopyTo", {Str(path)});
  EXPECT_EQ(folder.Read("copy.bin"), "0123456789");
  ComPtr<com::IDispatch> u = Create(u"Velmar.Stream");
  Do(u.get(), u"Open");
  // A count of 3 copies only the first three bytes of the file.
  Do(u.get(), u"CopyFrom", {Str(path), Variant::R8(3)});
  EXPECT_EQ(AllBytes(u.get()), Bytes("012"));

  // Records, and Attach of another stream object and of a non-stream.
  Do(u.get(), u"Close");
  Do(u.get(), u"Open");
  Do(u.get(), u"WriteVariant", {Str(u"x")});
  Do(u.get(), u"WriteVariant", {Variant::I4(42)});
  Put(u.get(), u"Position", Variant::R8(0));
  EXPECT_EQ(Text(Do(u.get(), u"ReadVariant")), u"x");
  EXPECT_EQ(Do(u.get(), u"ReadVariant").lVal, 42);
  ComPtr<com::IDispatch> queue = Create(u"Velmar.Queue");
  // A non-stream object is a type mismatch, and a stream attached to itself is refused.
  EXPECT_EQ(Failure(t.get(), u"Attach", {Obj(queue.get())}), com::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Failure(t.get(), u"Attach", {Obj(t.get())}), com::E_INVALIDARG);
  // After t attaches u, t reports u's Type and reads u's bytes.
  Do(t.get(), u"Attach", {Obj(u.get())});
  EXPECT_EQ(Get(t.get(), u"Type").iVal, 3);
  EXPECT_EQ(Failure(u.get(), u"Attach", {Obj(t.get())}), com::E_INVALIDARG);  // a cycle through t
  EXPECT_EQ(AllBytes(t.get()).size(), AllBytes(u.get()).size());
}

TEST(StreamObject, PersistsInsideAListByteExact) {
  // The 11-byte prefix contains a NUL, and the 3000 'z' bytes make the record larger than the 100
  // given to Open below.
  ComPtr<com::IDispatch> s = MemoryStreamWith(std::string("spill\0bytes", 11) + std::string(3000, 'z'));
  Put(s.get(), u"Position", Variant::R8(5));
  ComPtr<com::IDispatch> list = Create(u"Velmar.List");
  Do(list.get(), u"Add", {Obj(s.get())});
  Do(list.get(), u"Add", {Str(u"after")});
  ComPtr<com::IDispatch> saved = Create(u"Velmar.Stream");
  Do(saved.get(), u"Open", {Variant::I4(100)});  // the record itself spills too
  Do(list.get(), u"Save", {Obj(saved.get())});
  std::vector<uint8_t> first = AllBytes(saved.get());

  ComPtr<com::IDispatch> loaded = Create(u"Velmar.List");
  // AllBytes left saved at its end, so it is rewound before Load.
  Put(saved.get(), u"Position", Variant::R8(0));
  Do(loaded.get(), u"Load", {Obj(saved.get())});
  CallResult item;
  ASSERT_EQ(Call(loaded.get(), u"Item", com::DISPATCH_PROPERTYGET, {Variant::I4(0)}, &item), com::S_OK);
  ASSERT_EQ(item.value.vt, com::VT_DISPATCH);
  com::IDispatch* copy = item.value.pdispVal;
  EXPECT_EQ(Get(copy, u"Type").iVal, 3);
  // The copy brings back the saved position 5 as well as the bytes.
  EXPECT_EQ(Get(copy, u"Position").dblVal, 5);
  EXPECT_EQ(AllBytes(copy), AllBytes(s.get()));
  // AllBytes moved the copy's position, so it is set back to 5 before saving again. Only then can
  // the second save match the first byte for byte.
  Put(copy, u"Position", Variant::R8(5));
  ComPtr<com::IDispatch> again = Create(u"Velmar.Stream");
  Do(again.get(), u"Open");
  Do(loaded.get(), u"Save", {Obj(again.get())});
  EXPECT_EQ(AllBytes(again.get()), first);

  // Only memory streams persist.
  ScratchFolder folder;
  ComPtr<com::IDispatch> file = Create(u"Velmar.File");
  Do(file.get(), u"Create", {Str(com::Utf8ToUtf16(folder.path() + "/f"))});
  ComPtr<com::IPersistStreamInit> persist;
  ASSERT_EQ(file->QueryInterface(com::IID_IPersistStreamInit, persist.outVoid()), com::S_OK);
  // A file stream gives out the persistence interface but its Save is not implemented.
  EXPECT_EQ(persist->Save(MemoryStream::Create().get(), 1), com::E_NOTIMPL);
}

}  // namespace
}  // namespace library

namespace library {
namespace {

TEST(TextDecode, FastPathMatchesThePlainOne) {
  std::string longAscii(1000, 'q');
  // Each code page and each input, including empty, invalid and all-NUL bytes, must give the same
  // status and the same text from both decoders.
  for (uint32_t page : {0u, 65001u, 1252u, 936u}) {
    for (std::string bytes : {std::string(), std::string("plain ascii"), longAscii, std::string("caf\xC3\xA9"),
                              std::string("\xFF\xFE bad"), std::string("seven\x80"), std::string(7, '\0')}) {
      Variant fast, plain;
      ASSERT_EQ(DecodeText(page, bytes, fast.ptr()), DecodeTextPlain(page, bytes, plain.ptr()));
      EXPECT_EQ(library_test::Text(fast), library_test::Text(plain)) << page << " " << bytes;
    }
  }
}

}  // namespace
}  // namespace library

namespace library {
namespace {

using namespace library_test;

TEST(StreamObject, WriteFromArrayMemoryMatchesBytesOf) {
  // byRef points at the same SAFEARRAY that bytes holds.
  Variant bytes = ByteArrayValue({1, 2, 3, 4, 5});
  Variant byRef;
  byRef.vt = com::VT_ARRAY | com::VT_UI1 | com::VT_BYREF;
  byRef.pparray = &bytes.parray;
  Variant square;
  square.vt = com::VT_ARRAY | com::VT_UI1;
  // Two dimensions of two elements each, with lower bounds 0 and 1, make four bytes. The last one
  // is then set to 9.
  com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 1}};
  square.parray = com::SafeArrayCreate(com::VT_UI1, 2, bounds);
  static_cast<uint8_t*>(square.parray->pvData)[3] = 9;
  Variant empty = ByteArrayValue({});
  for (const Variant* value : {&bytes, &byRef, &square, &empty}) {
    ComPtr<com::IDispatch> s = Create(u"Velmar.Stream");
    Do(s.get(), u"Open");
    Do(s.get(), u"Write", {*value});
    std::vector<uint8_t> expected;
    // The expected bytes come from BytesOf for the same value, so the stream must flatten arrays
    // the same way.
    ASSERT_EQ(BytesOf(*value, &expected), com::S_OK);
    Put(s.get(), u"Position", Variant::R8(0));
    CallResult r;
    Call(s.get(), u"Read", kMethod, {}, &r);
    EXPECT_EQ(BytesOfArray(r.value), expected);
  }
  // byRef only borrows the array held by bytes, so it is made empty and the array is left to bytes
  // alone.
  byRef.vt = com::VT_EMPTY;
}

}  // namespace
}  // namespace library
