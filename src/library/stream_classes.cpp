#include "library/stream_classes.h"

#include "com/class_registry.h"
#include "library/base_stream.h"
#include "library/comm_stream.h"
#include "library/file_stream.h"
#include "library/library_guids.h"
#include "library/object_record.h"
#include "library/pipeline.h"
#include "library/value_bytes.h"

namespace library {

void RegisterStreamClasses() {
  com::RegisterClass(u"Velmar.Stream", CLSID_Stream, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<BaseStream>(riid, object);
  });
  com::RegisterClass(u"Velmar.File", CLSID_File, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<FileStream>(riid, object);
  });
  com::RegisterClass(u"Velmar.Comm", CLSID_Comm, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<CommStream>(riid, object);
  });
  com::RegisterClass(u"Velmar.PipeLine", CLSID_PipeLine, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<PipeLine>(riid, object);
  });
  DeclarePersistableClass(CLSID_Stream, true);
  SetPathStreamOpener(&OpenFileStreamForValue);
}

}  // namespace library
