// Registration of the stream classes: "Velmar.Stream" (persistable),
// "Velmar.File", "Velmar.Comm" and "Velmar.PipeLine", and the file stream
// as the opener of paths handed to StreamFromValue.
#pragma once

namespace library {

void RegisterStreamClasses();

}  // namespace library
