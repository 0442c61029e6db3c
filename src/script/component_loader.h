// Loading script components for the System object and for creation by ProgID.
//
// LoadComponent is Velmar.LoadObject after its path is resolved: a component
// made on the calling thread (taken from the thread's pool when it is there
// and pooled), or made on the main thread when asked, so that every thread can
// call it. RegisterComponentClass is Velmar.RegisterClass of a file: the
// file's registration names a ProgID and class under which every creation
// loads the component anew on the creating thread.
//
// Failures raise the System object's described errors (core/script_raise.h):
// "File not found : " and the path, or "File \"%s\", Line %d : " and the
// component's own error.
//
// The pool: one per runtime thread, kept in its context and destroyed with it
// on that thread; it holds one reference to each pooled component by path.
#pragma once

#include <string>

#include "com/com_ptr.h"
#include "com/interfaces.h"

namespace script {

inline constexpr std::string_view kFileNotFoundText = "File not found : ";
inline constexpr std::string_view kNoRegistrationText = "There are no components with registration info : ";

// path: an application path, already resolved. mainThread: make and keep the
// component on the main thread. The component face, never null.
com::ComPtr<com::IDispatch> LoadComponent(const std::string& path, bool mainThread);

// Loads the file without running it and registers a factory for its
// registration's ProgID and class identifier.
void RegisterComponentClass(const std::string& path);

// Releases the calling thread's pooled components and whatever other threads
// left for it to release. A thread whose components may live on the main
// thread calls it before it lets the main loop end.
void ReleaseThreadComponents();

}  // namespace script
