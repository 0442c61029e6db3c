#include "engines/jscript/regexp_overrides.h"

#include <atomic>
#include <string>

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/SourceText.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/String.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "engines/jscript/js_strings.h"
#include "engines/jscript/jscript_errors.h"
#include "engines/jscript/override_support.h"
#include "engines/jscript/script_exceptions.h"
#include "engines/jscript/syntax_rewrite.h"

namespace jscript {
namespace {

using JS::RegExpFlag;
using JS::RegExpFlags;

std::atomic<bool> plainExec{false};

// The property keys every match reads or writes, atomized once per thread's
// context (pinned atoms live as long as the runtime): looking a name up by
// its C string costs more than the rest of a small match.
struct MatchKeys {
  JSContext* cx = nullptr;
  jsid lastIndex;
  jsid index;
  jsid input;
};

const MatchKeys* KeysFor(JSContext* cx) {
  thread_local MatchKeys keys;
  if (keys.cx != cx) {
    JSString* lastIndex = JS_AtomizeAndPinString(cx, "lastIndex");
    JSString* index = JS_AtomizeAndPinString(cx, "index");
    JSString* input = JS_AtomizeAndPinString(cx, "input");
    if (!lastIndex || !index || !input) return nullptr;
    keys.lastIndex = JS::PropertyKey::fromPinnedString(lastIndex);
    keys.index = JS::PropertyKey::fromPinnedString(index);
    keys.input = JS::PropertyKey::fromPinnedString(input);
    keys.cx = cx;
  }
  return &keys;
}

bool GetByKey(JSContext* cx, JS::HandleObject object, jsid key, JS::MutableHandleValue out) {
  JS::RootedId id(cx, key);
  return JS_GetPropertyById(cx, object, id, out);
}

bool DefineByKey(JSContext* cx, JS::HandleObject object, jsid key, JS::HandleValue value) {
  JS::RootedId id(cx, key);
  return JS_DefinePropertyById(cx, object, id, value, JSPROP_ENUMERATE);
}

bool IsRegExp(JSContext* cx, JS::HandleValue value, bool* result) {
  *result = false;
  if (!value.isObject()) return true;
  JS::RootedObject object(cx, &value.toObject());
  return JS::ObjectIsRegExp(cx, object, result);
}

bool ThisRegExp(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject out) {
  bool isRegExp = false;
  if (!IsRegExp(cx, args.thisv(), &isRegExp)) return false;
  if (!isRegExp) return ThrowJScriptError(cx, kRegExpExpected);
  out.set(&args.thisv().toObject());
  return true;
}

bool SetLastIndex(JSContext* cx, JS::HandleObject re, double value) {
  const MatchKeys* keys = KeysFor(cx);
  if (!keys) return false;
  JS::RootedValue v(cx, JS::NumberValue(value));
  JS::RootedId id(cx, keys->lastIndex);
  return JS_SetPropertyById(cx, re, id, v);
}

// lastIndex as stored: a number, a primitive converted, an object as 0.
bool PrepareLastIndex(JSContext* cx, JS::HandleObject re) {
  JS::RootedValue value(cx);
  const MatchKeys* keys = KeysFor(cx);
  if (!keys || !GetByKey(cx, re, keys->lastIndex, &value)) return false;
  if (value.isNumber()) return true;
  double number = 0;
  if (!value.isObject() && !JS::ToNumber(cx, value, &number)) return false;
  return SetLastIndex(cx, re, number);
}

// SpiderMonkey's exec: null or the match array.
bool RunExec(JSContext* cx, JS::HandleValue exec, JS::HandleObject re, JS::HandleString input,
             JS::MutableHandleValue out) {
  JS::RootedValueArray<1> argv(cx);
  argv[0].setString(input);
  JS::RootedValue self(cx, JS::ObjectValue(*re));
  return JS::Call(cx, self, exec, argv, out);
}

struct Match {
  uint32_t index = 0;
  uint32_t length = 0;
  uint32_t count = 0;  // elements: the match and its groups
};

bool ReadMatch(JSContext* cx, JS::HandleObject array, Match* match) {
  JS::RootedValue value(cx);
  const MatchKeys* keys = KeysFor(cx);
  if (!keys || !GetByKey(cx, array, keys->index, &value)) return false;
  match->index = static_cast<uint32_t>(value.toNumber());
  if (!JS_GetElement(cx, array, 0, &value)) return false;
  match->length = value.isString() ? static_cast<uint32_t>(JS_GetStringLength(value.toString())) : 0;
  return JS::GetArrayLength(cx, array, &match->count);
}

// Groups that took no part are "" in JScript.
bool EmptyForMissingGroups(JSContext* cx, JS::HandleObject array, uint32_t count) {
  JS::RootedValue value(cx);
  JS::RootedValue empty(cx, JS::StringValue(JS_GetEmptyString(cx)));
  for (uint32_t i = 1; i < count; ++i) {
    if (!JS_GetElement(cx, array, i, &value)) return false;
    if (value.isUndefined() && !JS_SetElement(cx, array, i, empty)) return false;
  }
  return true;
}

// exec and test with JScript's lastIndex; *out is the array (or true for
// test), or null (false for test).
bool ExecJScript(JSContext* cx, JS::HandleValue exec, JS::HandleObject re, JS::HandleString input, bool test,
                 JS::MutableHandleValue out) {
  bool global = JS::GetRegExpFlags(cx, re).global();
  if (global && !PrepareLastIndex(cx, re)) return false;
  if (!RunExec(cx, exec, re, input, out)) return false;
  if (out.isNull()) {
    if (test) out.setBoolean(false);
    return SetLastIndex(cx, re, 0);
  }
  JS::RootedObject array(cx, &out.toObject());
  Match match;
  if (!ReadMatch(cx, array, &match)) return false;
  double end = static_cast<double>(match.index) + match.length;
  if (!global && !SetLastIndex(cx, re, end)) return false;
  if (test) {
    out.setBoolean(true);
    return true;
  }
  JS::RootedValue endValue(cx, JS::NumberValue(end));
  return EmptyForMissingGroups(cx, array, match.count) && DefineByKey(cx, array, KeysFor(cx)->lastIndex, endValue);
}

// ---- RegExp

bool ParseFlags(std::u16string_view text, RegExpFlags* flags) {
  uint8_t bits = 0;
  for (char16_t c : text) {
    uint8_t bit = c == u'i' ? RegExpFlag::IgnoreCase : c == u'g' ? RegExpFlag::Global : c == u'm' ? RegExpFlag::Multiline : 0;
    if (!bit || (bits & bit)) return false;
    bits |= bit;
  }
  *flags = RegExpFlags(bits);
  return true;
}

JSObject* NewJScriptRegExp(JSContext* cx, std::u16string_view source, RegExpFlags flags) {
  size_t offset = 0;
  if (!IsJScriptRegExp(source, u"", &offset)) {
    ThrowJScriptError(cx, kRegExpSyntax);
    return nullptr;
  }
  return JS::NewUCRegExpObject(cx, source.data(), source.size(), flags);
}

bool RegExpSource(JSContext* cx, JS::HandleObject re, std::u16string* out) {
  JS::RootedString source(cx, JS::GetRegExpSource(cx, re));
  return source && CopyJsString(cx, source, out);
}

bool Construct(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool patternIsRegExp = false;
  if (!IsRegExp(cx, args.get(0), &patternIsRegExp)) return false;
  std::u16string source;
  RegExpFlags flags;
  if (patternIsRegExp) {
    if (!args.get(1).isUndefined()) return ThrowJScriptError(cx, kRegExpSyntax);
    if (!args.isConstructing()) {
      args.rval().set(args[0]);
      return true;
    }
    JS::RootedObject pattern(cx, &args[0].toObject());
    if (!RegExpSource(cx, pattern, &source)) return false;
    flags = JS::GetRegExpFlags(cx, pattern);
  } else {
    std::u16string flagText;
    if (!args.get(0).isUndefined() && !ValueToU16String(cx, args[0], &source)) return false;
    if (!args.get(1).isUndefined() && !ValueToU16String(cx, args[1], &flagText)) return false;
    if (!ParseFlags(flagText, &flags)) return ThrowJScriptError(cx, kRegExpSyntax);
  }
  JSObject* re = NewJScriptRegExp(cx, source, flags);
  if (!re) return false;
  args.rval().setObject(*re);
  return true;
}

bool Exec(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject re(cx);
  if (!ThisRegExp(cx, args, &re)) return false;
  JS::RootedString input(cx, JS::ToString(cx, args.get(0)));
  JS::RootedValue exec(cx, OriginalOf(args));
  return input && ExecJScript(cx, exec, re, input, false, args.rval());
}

// exec itself is script, so that a loop calling it stays in compiled code
// (the JIT inlines SpiderMonkey's exec into it); Exec above is its plain
// native form, kept for the tests that compare the two.
constexpr char16_t kExecMaker[] =
    u"return function exec(s) {\n"
    u"  var global = this.global;\n"
    u"  if (typeof global !== 'boolean') return plain.call(this, s);\n"
    u"  if (global) {\n"
    u"    var at = this.lastIndex;\n"
    u"    if (typeof at !== 'number') this.lastIndex = at !== null && (typeof at === 'object' || typeof at === 'function') ? 0 : +at;\n"
    u"  }\n"
    u"  var m = original.call(this, s);\n"
    u"  if (m === null) { this.lastIndex = 0; return null; }\n"
    u"  var end = m.index + m[0].length;\n"
    u"  for (var i = 1; i < m.length; i++) if (m[i] === undefined) m[i] = '';\n"
    u"  m.lastIndex = end;\n"
    u"  if (!global) this.lastIndex = end;\n"
    u"  return m;\n"
    u"};";

// plain: the native Exec, which also answers for a this that is no RegExp.
bool DefineScriptExec(JSContext* cx, JS::HandleObject proto, JS::HandleValue original) {
  JS::RootedValue plain(cx);
  if (!JS_GetProperty(cx, proto, "exec", &plain)) return false;
  JS::CompileOptions options(cx);
  options.setFileAndLine("exec", 1);
  JS::SourceText<char16_t> source;
  if (!source.init(cx, kExecMaker, std::char_traits<char16_t>::length(kExecMaker), JS::SourceOwnership::Borrowed))
    return false;
  const char* names[] = {"original", "plain"};
  JS::RootedObjectVector scope(cx);
  JS::RootedFunction maker(cx, JS::CompileFunction(cx, scope, options, "makeExec", 2, names, source));
  if (!maker) return false;
  JS::RootedValueArray<2> argv(cx);
  argv[0].set(original);
  argv[1].set(plain);
  JS::RootedValue exec(cx);
  if (!JS_CallFunction(cx, nullptr, maker, argv, &exec)) return false;
  return JS_DefineProperty(cx, proto, "exec", exec, 0);
}

bool Test(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject re(cx);
  if (!ThisRegExp(cx, args, &re)) return false;
  JS::RootedString input(cx, JS::ToString(cx, args.get(0)));
  JS::RootedValue exec(cx, ExtraOf(args));
  return input && ExecJScript(cx, exec, re, input, true, args.rval());
}

bool ToString(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject re(cx);
  std::u16string text = u"/", source;
  if (!ThisRegExp(cx, args, &re) || !RegExpSource(cx, re, &source)) return false;
  RegExpFlags flags = JS::GetRegExpFlags(cx, re);
  text += source + u"/";
  if (flags.ignoreCase()) text += u'i';
  if (flags.global()) text += u'g';
  if (flags.multiline()) text += u'm';
  JSString* result = NewJsString(cx, text);
  if (!result) return false;
  args.rval().setString(result);
  return true;
}

bool SourceGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject re(cx);
  if (!ThisRegExp(cx, args, &re)) return false;
  JSString* source = JS::GetRegExpSource(cx, re);
  if (!source) return false;
  args.rval().setString(source);
  return true;
}

// ---- String methods that take a regular expression

bool ThisString(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleString out) {
  if (args.thisv().isNullOrUndefined()) return ThrowJScriptError(cx, kObjectExpected);
  out.set(JS::ToString(cx, args.thisv()));
  return out != nullptr;
}

// The argument as a regular expression: itself, or a new one from its text.
bool PatternOf(JSContext* cx, JS::HandleValue value, JS::MutableHandleObject out) {
  bool isRegExp = false;
  if (!IsRegExp(cx, value, &isRegExp)) return false;
  if (isRegExp) {
    out.set(&value.toObject());
    return true;
  }
  std::u16string source;
  if (!value.isUndefined() && !ValueToU16String(cx, value, &source)) return false;
  out.set(NewJScriptRegExp(cx, source, RegExpFlags()));
  return out != nullptr;
}

bool Match_(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedString input(cx);
  JS::RootedObject re(cx);
  if (!ThisString(cx, args, &input) || !PatternOf(cx, args.get(0), &re)) return false;
  JS::RootedValue exec(cx, ExtraOf(args));
  if (!JS::GetRegExpFlags(cx, re).global()) return ExecJScript(cx, exec, re, input, false, args.rval());
  if (!SetLastIndex(cx, re, 0)) return false;
  JS::RootedObject matches(cx, JS::NewArrayObject(cx, 0));
  if (!matches) return false;
  JS::RootedValue result(cx), element(cx);
  Match last;
  uint32_t found = 0;
  for (;;) {
    if (!RunExec(cx, exec, re, input, &result)) return false;
    if (result.isNull()) break;
    JS::RootedObject array(cx, &result.toObject());
    if (!ReadMatch(cx, array, &last) || !JS_GetElement(cx, array, 0, &element) ||
        !JS_SetElement(cx, matches, found++, element))
      return false;
    if (last.length == 0 && !SetLastIndex(cx, re, last.index + 1.0)) return false;
  }
  if (!found) {
    args.rval().setNull();
    return SetLastIndex(cx, re, 0);
  }
  double end = static_cast<double>(last.index) + last.length;
  JS::RootedValue index(cx, JS::NumberValue(last.index)), lastIndex(cx, JS::NumberValue(end)),
      inputValue(cx, JS::StringValue(input));
  if (!SetLastIndex(cx, re, end) || !JS_DefineProperty(cx, matches, "index", index, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, matches, "input", inputValue, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, matches, "lastIndex", lastIndex, JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*matches);
  return true;
}

bool Search(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedString input(cx);
  JS::RootedObject re(cx);
  if (!ThisString(cx, args, &input) || !PatternOf(cx, args.get(0), &re)) return false;
  JS::RootedValue exec(cx, ExtraOf(args)), saved(cx), result(cx);
  if (!JS_GetProperty(cx, re, "lastIndex", &saved) || !SetLastIndex(cx, re, 0) ||
      !RunExec(cx, exec, re, input, &result) || !JS_SetProperty(cx, re, "lastIndex", saved))
    return false;
  if (result.isNull()) {
    args.rval().setInt32(-1);
    return true;
  }
  JS::RootedObject array(cx, &result.toObject());
  return JS_GetProperty(cx, array, "index", args.rval());
}

// $$, $&, $`, $', $n and $nn in a replacement text.
bool Expand(JSContext* cx, std::u16string_view replacement, JS::HandleObject array, const Match& match,
            std::u16string_view text, std::u16string* out) {
  JS::RootedValue group(cx);
  std::u16string piece;
  for (size_t i = 0; i < replacement.size(); ++i) {
    char16_t c = replacement[i];
    if (c != u'$' || i + 1 >= replacement.size()) {
      out->push_back(c);
      continue;
    }
    char16_t next = replacement[i + 1];
    if (next == u'$') {
      out->push_back(u'$');
      ++i;
    } else if (next == u'&') {
      out->append(text.substr(match.index, match.length));
      ++i;
    } else if (next == u'`') {
      out->append(text.substr(0, match.index));
      ++i;
    } else if (next == u'\'') {
      out->append(text.substr(match.index + match.length));
      ++i;
    } else if (next >= u'0' && next <= u'9') {
      uint32_t number = next - u'0';
      size_t used = 1;
      if (i + 2 < replacement.size() && replacement[i + 2] >= u'0' && replacement[i + 2] <= u'9') {
        uint32_t two = number * 10 + (replacement[i + 2] - u'0');
        if (two >= 1 && two < match.count) number = two, used = 2;
      }
      if (number < 1 || number >= match.count) {
        out->push_back(c);
        continue;
      }
      if (!JS_GetElement(cx, array, number, &group)) return false;
      if (group.isString() && !CopyJsString(cx, group.toString(), &piece)) return false;
      if (group.isString()) out->append(piece);
      i += used;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

bool CallReplacer(JSContext* cx, JS::HandleValue replacer, JS::HandleObject array, const Match& match,
                  JS::HandleString input, std::u16string* out) {
  JS::RootedValueVector argv(cx);
  JS::RootedValue value(cx);
  for (uint32_t i = 0; i < match.count; ++i) {
    if (!JS_GetElement(cx, array, i, &value)) return false;
    if (value.isUndefined()) value.setString(JS_GetEmptyString(cx));
    if (!argv.append(value)) return false;
  }
  if (!argv.append(JS::NumberValue(match.index)) || !argv.append(JS::StringValue(input))) return false;
  JS::RootedValue result(cx);
  std::u16string text;
  if (!JS::Call(cx, JS::UndefinedHandleValue, replacer, argv, &result) || !ValueToU16String(cx, result, &text))
    return false;
  out->append(text);
  return true;
}

bool Replace(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedString input(cx);
  if (!ThisString(cx, args, &input)) return false;
  std::u16string text, replacement, out;
  if (!CopyJsString(cx, input, &text)) return false;
  JS::RootedValue replacer(cx, args.get(1));
  bool callback = replacer.isObject() && JS::IsCallable(&replacer.toObject());
  if (!callback && !ValueToU16String(cx, replacer, &replacement)) return false;

  bool patternIsRegExp = false;
  if (!IsRegExp(cx, args.get(0), &patternIsRegExp)) return false;
  if (!patternIsRegExp) {
    // A string pattern: its first occurrence, replaced literally.
    std::u16string needle;
    if (!ValueToU16String(cx, args.get(0), &needle)) return false;
    size_t at = text.find(needle);
    if (at == std::u16string::npos) {
      args.rval().setString(input);
      return true;
    }
    out = text.substr(0, at);
    if (callback) {
      JS::RootedValueArray<3> argv(cx);
      JS::RootedString needleString(cx, NewJsString(cx, needle));
      if (!needleString) return false;
      argv[0].setString(needleString);
      argv[1].setNumber(static_cast<double>(at));
      argv[2].setString(input);
      JS::RootedValue result(cx);
      if (!JS::Call(cx, JS::UndefinedHandleValue, replacer, argv, &result) ||
          !ValueToU16String(cx, result, &replacement))
        return false;
    }
    out += replacement;
    out += text.substr(at + needle.size());
  } else {
    JS::RootedObject re(cx, &args[0].toObject());
    JS::RootedValue exec(cx, ExtraOf(args)), result(cx);
    bool global = JS::GetRegExpFlags(cx, re).global();
    if (global && !SetLastIndex(cx, re, 0)) return false;
    size_t copied = 0;
    Match match;
    bool any = false;
    for (;;) {
      if (!RunExec(cx, exec, re, input, &result)) return false;
      if (result.isNull()) break;
      any = true;
      JS::RootedObject array(cx, &result.toObject());
      if (!ReadMatch(cx, array, &match)) return false;
      out.append(text, copied, match.index - copied);
      if (callback ? !CallReplacer(cx, replacer, array, match, input, &out)
                   : !Expand(cx, replacement, array, match, text, &out))
        return false;
      copied = match.index + match.length;
      if (!global) break;
      if (match.length == 0 && !SetLastIndex(cx, re, match.index + 1.0)) return false;
    }
    if (!any) {
      args.rval().setString(input);
      return SetLastIndex(cx, re, 0);
    }
    if (!SetLastIndex(cx, re, static_cast<double>(match.index) + match.length)) return false;
    out.append(text, copied);
  }
  JSString* str = NewJsString(cx, out);
  if (!str) return false;
  args.rval().setString(str);
  return true;
}

bool Split(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  bool separatorIsRegExp = false;
  if (!IsRegExp(cx, args.get(0), &separatorIsRegExp)) return false;
  if (!separatorIsRegExp) return CallOriginal(cx, args);
  JS::RootedString input(cx);
  if (!ThisString(cx, args, &input)) return false;
  uint32_t limit = UINT32_MAX;
  if (!args.get(1).isUndefined() && !JS::ToUint32(cx, args[1], &limit)) return false;
  // A global copy walks the text; the script's own object keeps its lastIndex.
  JS::RootedObject pattern(cx, &args[0].toObject());
  std::u16string source;
  if (!RegExpSource(cx, pattern, &source)) return false;
  JS::RootedObject re(cx, JS::NewUCRegExpObject(cx, source.data(), source.size(),
                                                JS::GetRegExpFlags(cx, pattern) | RegExpFlag::Global));
  JS::RootedObject pieces(cx, JS::NewArrayObject(cx, 0));
  if (!re || !pieces) return false;
  JS::RootedValue exec(cx, ExtraOf(args)), result(cx);
  size_t size = JS_GetStringLength(input);
  uint32_t count = 0;
  size_t start = 0;
  auto push = [&](size_t from, size_t to) {
    if (to <= from || count >= limit) return true;
    JSString* piece = JS_NewDependentString(cx, input, from, to - from);
    if (!piece) return false;
    JS::RootedValue value(cx, JS::StringValue(piece));
    return JS_SetElement(cx, pieces, count++, value);
  };
  while (count < limit) {
    if (!RunExec(cx, exec, re, input, &result)) return false;
    if (result.isNull()) break;
    JS::RootedObject array(cx, &result.toObject());
    Match match;
    if (!ReadMatch(cx, array, &match)) return false;
    if (match.length == 0) {
      if (match.index >= size) break;
      if (!SetLastIndex(cx, re, match.index + 1.0)) return false;
    }
    if (!push(start, match.index)) return false;
    start = std::max(start, static_cast<size_t>(match.index) + match.length);
  }
  if (!push(start, size)) return false;
  args.rval().setObject(*pieces);
  return true;
}

}  // namespace

void UsePlainRegExpExec(bool plain) { plainExec.store(plain, std::memory_order_relaxed); }

bool InstallRegExpOverrides(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject originalCtor(cx), proto(cx, StandardPrototype(cx, JSProto_RegExp));
  if (!proto || !JS_GetClassObject(cx, JSProto_RegExp, &originalCtor)) return false;
  JS::RootedValue exec(cx);
  if (!JS_GetProperty(cx, proto, "exec", &exec)) return false;

  static constexpr MethodOverride kRegExp[] = {{"exec", Exec, 1}, {"test", Test, 1}, {"toString", ToString, 0}};
  static constexpr MethodOverride kString[] = {
      {"match", Match_, 1}, {"replace", Replace, 2}, {"split", Split, 2}, {"search", Search, 1}};
  JS::RootedObject stringProto(cx, StandardPrototype(cx, JSProto_String));
  if (!stringProto || !OverrideMethods(cx, proto, kRegExp, std::size(kRegExp)) ||
      !OverrideMethods(cx, stringProto, kString, std::size(kString)))
    return false;
  // Every replacement that runs SpiderMonkey's exec itself keeps it in its extra slot.
  JS::RootedValue method(cx);
  for (const auto& row : kRegExp) {
    if (!JS_GetProperty(cx, proto, row.name, &method)) return false;
    SetExtraOf(&method.toObject(), exec);
  }
  for (const auto& row : kString) {
    if (!JS_GetProperty(cx, stringProto, row.name, &method)) return false;
    SetExtraOf(&method.toObject(), exec);
  }

  if (!plainExec.load(std::memory_order_relaxed) && !DefineScriptExec(cx, proto, exec)) return false;

  JSFunction* source = JS_NewFunction(cx, SourceGetter, 0, 0, "source");
  if (!source) return false;
  JS::RootedObject sourceGetter(cx, JS_GetFunctionObject(source));
  if (!JS_DefineProperty(cx, proto, "source", sourceGetter, nullptr, 0)) return false;

  // The global RegExp becomes JScript's constructor over the same prototype;
  // RegExp.$1 and the other statics are inherited from the original.
  JSFunction* ctor = JS_DefineFunction(cx, global, "RegExp", Construct, 2, JSFUN_CONSTRUCTOR);
  if (!ctor) return false;
  JS::RootedObject ctorObject(cx, JS_GetFunctionObject(ctor));
  return JS_DefineProperty(cx, ctorObject, "prototype", proto, JSPROP_READONLY | JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", ctorObject, 0) && JS_SetPrototype(cx, ctorObject, originalCtor);
}

}  // namespace jscript
