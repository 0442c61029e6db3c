// The objects and functions JScript adds to the language: ActiveXObject,
// GetObject, Enumerator, VBArray, the ScriptEngine* functions,
// Date.prototype.getVarDate and Error's number and description.
#pragma once

#include <js/TypeDecls.h>

namespace jscript {

inline constexpr int kEngineMajorVersion = 5;
inline constexpr int kEngineMinorVersion = 8;
inline constexpr int kEngineBuildVersion = 4128;

bool DefineJScriptLibrary(JSContext* cx, JS::HandleObject global);

// Globals that most scripts never touch are defined the first time a
// script names them (the global's resolve hook asks here): RegExpError,
// Enumerator, VBArray, CollectGarbage and the helpers the source passes call.
bool IsLazyLibraryGlobal(jsid id);
bool ResolveLibraryGlobal(JSContext* cx, JS::HandleObject global, JS::HandleId id, bool* resolved);

}  // namespace jscript
