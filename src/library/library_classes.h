// Registration of the library's creatable classes with the process's class
// registry, called once by start-up before the first script runs.
#pragma once

namespace library {

// Registers "Velmar.Dictionary", "Velmar.Queue", "Velmar.Arguments",
// "Velmar.List" and "Velmar.RequestParser" and the structure class (by CLSID only), and declares the
// persistable ones for records. Safe to call more than once.
void RegisterLibraryClasses();

}  // namespace library
