// Reading a 1 MB component file into a tree, beside Python's ElementTree
// (expat, tree built) over the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "python_baseline.h"
#include "script/xml_node.h"
#include "script/xml_reader.h"

namespace {

// Components with members and script bodies, well-formed so that expat reads
// them too.
std::string ComponentLikeDocument(size_t size) {
  // Each pass appends one whole component until the text reaches `size`, so the result is at least
  // `size` bytes and can pass it by up to one component plus the closing package tag.
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package>\n";
  for (int n = 0; doc.size() < size; ++n) {
    std::string id = std::to_string(n);
    doc += "<component id=\"c" + id + "\">\n<?component debug=\"false\"?>\n";
    // The description holds an entity reference, so not every attribute value is plain text.
    doc += "<registration progid=\"Shop.Order" + id + "\" classid=\"{6B29FC40-CA47-1067-B31D-00DD010662DA}\" "
           "description=\"An order &amp; its lines\" version=\"1.00\"/>\n<public>\n";
    // Six members per component: a property with get and put, and a method with two parameters.
    for (int m = 0; m < 6; ++m) {
      std::string member = std::to_string(m);
      doc += "  <property name=\"Item" + member + "\" internalName=\"item" + member + "\">\n"
             "    <get internalName=\"GetItem" + member + "\"/>\n    <put internalName=\"PutItem" + member +
             "\"/>\n  </property>\n";
      doc += "  <method name=\"Total" + member + "\" dispid=\"" + member + "\">\n"
             "    <parameter name=\"rate\"/>\n    <parameter name=\"count\"/>\n  </method>\n";
    }
    // The script body is a CDATA section, so the quoted "<b>" in each line is text, not markup.
    doc += "</public>\n<script language=\"VBScript\"><![CDATA[\n";
    for (int line = 0; line < 20; ++line)
      doc += "Function Total" + std::to_string(line) + "(rate, count)\r\n  Total" + std::to_string(line) +
             " = rate * count & \"<b>\" ' caf\xC3\xA9\r\nEnd Function\r\n";
    doc += "]]></script>\n<!-- generated -->\n</component>\n";
  }
  return doc + "</package>\n";
}

// Python's best time over the same bytes, measured once per process (Google
// Benchmark may call the function more than once).
double PythonMillisecondsFor(const std::string& doc) {
  // The static is set on the first call only; later calls return that figure whatever `doc` they
  // pass.
  static const double ms = [&] {
    char path[] = "/tmp/velmar-bench-xml-XXXXXX";
    int fd = ::mkstemp(path);
    // A failed mkstemp gives -1, which BM_ParseComponentFile reports as python_ms with a ratio of
    // 0.
    if (fd < 0) return -1.0;
    ::close(fd);
    std::ofstream(path, std::ios::binary).write(doc.data(), std::streamsize(doc.size()));
    double result = bench::PythonMilliseconds("bench_xml.py", path);
    ::unlink(path);
    return result;
  }();
  return ms;
}

void BM_ParseComponentFile(benchmark::State& state) {
  // Built once per process; 1 << 20 is 1048576 bytes, the least size asked for.
  static const std::string doc = ComponentLikeDocument(1 << 20);
  // 1e9 ms is above any real run, so the first iteration always sets best.
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto root = script::XmlNode::CreateRoot();
    int result = script::ParseXml(*root, doc.data(), doc.size(), true);
    benchmark::DoNotOptimize(result);
    // Freeing the tree inside the timed region makes teardown part of each figure.
    root.reset();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
  const double python = PythonMillisecondsFor(doc);
  state.counters["python_ms"] = python;
  state.counters["velmar_ms"] = best;
  // A failed Python run (-1) gives a ratio of 0 rather than a negative one.
  state.counters["velmar_over_python"] = python > 0 ? best / python : 0;
}
BENCHMARK(BM_ParseComponentFile)->Unit(benchmark::kMillisecond);

}  // namespace
