// The HTML filter and the request parsers beside Python 3 on the same bytes
// in the same run:
//   HtmlFormat of a 1 MB forum post      vs html.parser tokenizing it
//   multipart parse of a 50 MB body      vs the email package's parser
//   20,000-section browscap.ini, loaded  vs fnmatch patterns (compiled once)
//     and 1,000 user agents looked up       tried in the same order
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "library/browser_definitions.h"
#include "library/html_filter.h"
#include "library/request_dictionary.h"
#include "library/request_parsers.h"
#include "python_baseline.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Writes the files, runs the Python side with their paths, removes them.
double PythonFor(const char* mode, const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  std::string args = mode;
  for (const std::string& bytes : files) {
    char path[] = "/tmp/velmar-bench-request-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return -1;
    ::close(fd);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    paths.push_back(path);
    args += ' ';
    args += path;
  }
  double ms = bench::PythonMilliseconds("bench_request.py", args.c_str());
  for (const std::string& p : paths) ::unlink(p.c_str());
  return ms;
}

void Report(benchmark::State& state, double best, double python) {
  state.counters["python_ms"] = python;
  state.counters["velmar_ms"] = best;
  state.counters["python_over_velmar"] = best > 0 ? python / best : 0;
}

// A forum post: paragraphs of words with inline markup, links, quotes,
// tables, some hostile attributes and entities.
std::string ForumPost(size_t size) {
  std::mt19937 random(7);
  static const char* kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "&amp;", "caf\xC3\xA9",
                                 "reply", "thread", "quote", "posted", "yesterday", "<b>bold</b>", "<i>it</i>"};
  std::string post;
  while (post.size() < size) {
    post += "<p>";
    for (int w = 0; w < 60; ++w) {
      post += kWords[random() % std::size(kWords)];
      post += random() % 9 == 0 ? "\r\n" : " ";
    }
    switch (random() % 5) {
      case 0: post += "<a href=\"http://example.org/t?id=42&amp;p=3\" onclick=\"steal()\" title=x>link</a> "; break;
      case 1: post += "<blockquote><font color=red face='Arial'>quoted <u>text</u></font></blockquote>\r\n"; break;
      case 2: post += "<table border=1><tr><td>a</td><td style=\"color: blue; position: absolute\">b</table>"; break;
      case 3: post += "<script>alert(1)</script><!-- note --><img src=\"javascript:x\" alt=pic>"; break;
      case 4: post += "<ul><li>one<li>two</ul><div style='font-weight:bold'>x</div>"; break;
    }
    post += "</p>\r\n";
  }
  return post;
}

void BM_HtmlFormatForumPost(benchmark::State& state) {
  static const std::string post = ForumPost(1 << 20);
  double best = 1e9;
  for (auto _ : state) {
    auto start = Clock::now();
    std::string out = library::FilterHtml(post);
    benchmark::DoNotOptimize(out.data());
    best = std::min(best, Ms(start));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(post.size()));
  static const double python = PythonFor("html", {post});
  Report(state, best, python);
}
BENCHMARK(BM_HtmlFormatForumPost)->Unit(benchmark::kMillisecond)->Iterations(20);

const char kBoundary[] = "----VelmarBenchBoundary7MA4YWxkTrZu0gW";

std::string MultipartBody(size_t total, int files) {
  std::mt19937 random(11);
  std::string body;
  const size_t fileSize = total / static_cast<size_t>(files);
  for (int f = 0; f < files; ++f) {
    body += std::string("--") + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file" + std::to_string(f) + "\"; filename=\"photo" +
            std::to_string(f) + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    std::string content(fileSize, '\0');
    for (char& c : content) c = static_cast<char>(random());
    body += content;
    body += "\r\n";
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"caption" +
            std::to_string(f) + "\"\r\n\r\nA caption for photo " + std::to_string(f) + "\r\n";
  }
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

void BM_MultipartFiftyMegabytes(benchmark::State& state) {
  static const std::string body = MultipartBody(50u << 20, 10);
  double best = 1e9;
  for (auto _ : state) {
    auto start = Clock::now();
    auto* dictionary = new library::RequestDictionary();
    library::ParseMultipart(dictionary, body, 65001);
    benchmark::DoNotOptimize(dictionary->size());
    dictionary->Release();
    best = std::min(best, Ms(start));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  static const double python = PythonFor("multipart", {body, kBoundary});
  Report(state, best, python);
}
BENCHMARK(BM_MultipartFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// Sections shaped like a real browscap.ini, and user agents of which about
// half match a section somewhere in the list and the rest match only "*".
struct BrowscapData {
  std::string file;
  std::string agents;  // one a line
  std::vector<std::string> agentList;
};

BrowscapData MakeBrowscap(int sections, int lookups) {
  std::mt19937 random(3);
  static const char* kPlatforms[] = {"Windows NT 10.0; Win64; x64", "X11; Linux x86_64", "Macintosh; Intel Mac OS X 10_15_7",
                                     "Linux; Android 13; Pixel 7", "iPhone; CPU iPhone OS 17_0 like Mac OS X"};
  static const char* kEngines[] = {"Chrome", "Firefox", "Safari", "Edg", "OPR", "SamsungBrowser"};
  BrowscapData data;
  data.file = ";;; generated\r\n[DefaultProperties]\r\nbrowser=Default Browser\r\nTables=true\r\n\r\n";
  std::vector<std::string> patterns;
  for (int i = 0; i < sections; ++i) {
    std::string platform = kPlatforms[random() % std::size(kPlatforms)];
    std::string engine = kEngines[random() % std::size(kEngines)];
    std::string version = std::to_string(40 + i % 90) + "." + std::to_string(i / 90);
    std::string pattern = "Mozilla/5.0 (" + platform + "*) AppleWebKit/* (KHTML, like Gecko) " + engine + "/" +
                          version + "* Safari/*";
    if (i % 3 == 0) pattern = "Mozilla/5.0 (*" + platform + "*) Gecko/* " + engine + "/" + version + ".#*";
    patterns.push_back(pattern);
    data.file += "[" + pattern + "]\r\nparent=DefaultProperties\r\nbrowser=" + engine + "\r\nVersion=" + version +
                 "\r\nMajorVer=" + std::to_string(40 + i % 90) + "\r\nPlatform=" + platform +
                 "\r\nCookies=true\r\nJavaScript=true\r\nCSS=3\r\n\r\n";
  }
  data.file += "[*]\r\nbrowser=Default Browser\r\n";
  for (int i = 0; i < lookups; ++i) {
    std::string agent;
    if (i % 2 == 0) {
      // Fill the pattern's wildcards with plausible text.
      const std::string& p = patterns[random() % patterns.size()];
      for (char c : p) agent += c == '*' ? std::string("abc") : c == '#' ? std::string("7") : std::string(1, c);
    } else {
      agent = "Mozilla/5.0 (compatible; Bot/" + std::to_string(i) + "; +http://example.org/bot)";
    }
    data.agentList.push_back(agent);
    data.agents += agent + "\n";
  }
  return data;
}

void BM_BrowscapLoadAndLookups(benchmark::State& state) {
  static const BrowscapData data = MakeBrowscap(20000, 1000);
  double best = 1e9;
  for (auto _ : state) {
    auto start = Clock::now();
    auto store = library::BrowserDefinitions::Parse(data.file);
    size_t found = 0;
    for (const std::string& agent : data.agentList) found += store->Find(agent)->name.size();
    benchmark::DoNotOptimize(found);
    best = std::min(best, Ms(start));
  }
  static const double python = PythonFor("browscap", {data.file, data.agents});
  Report(state, best, python);
}
BENCHMARK(BM_BrowscapLoadAndLookups)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
