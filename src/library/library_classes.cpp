#include "library/library_classes.h"

#include "com/class_registry.h"
#include "library/library_guids.h"
#include "library/stream_classes.h"
#include "library/object_record.h"
#include "library/queue.h"
#include "library/request_parser_object.h"
#include "library/string_list.h"
#include "library/variant_dictionary.h"
#include "library/variant_list.h"

namespace library {

void RegisterLibraryClasses() {
  com::RegisterClass(u"Velmar.Dictionary", CLSID_Dictionary, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<VariantDictionary>(riid, object);
  });
  com::RegisterClass(u"Velmar.Queue", CLSID_Queue, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<Queue>(riid, object);
  });
  com::RegisterClass(u"Velmar.Arguments", CLSID_Arguments, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<Arguments>(riid, object);
  });
  com::RegisterClass(u"Velmar.List", CLSID_List, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<VariantList>(riid, object);
  });
  com::RegisterClass(u"Velmar.RequestParser", CLSID_RequestParser, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<RequestParserObject>(riid, object);
  });
  // A plain structure read back from a record has no slots of its own: its
  // payload is empty.
  com::RegisterClass(u"", CLSID_Structure, [](const com::IID& riid, void** object) {
    return CreateLibraryObject<VariantStruct>(riid, object, size_t{0});
  });
  RegisterStreamClasses();
  for (const com::CLSID& clsid : {CLSID_Dictionary, CLSID_Queue, CLSID_List, CLSID_Structure})
    DeclarePersistableClass(clsid, true);
}

}  // namespace library
