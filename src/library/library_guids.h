// The library's interface and class identifiers.
//
// Most of them spell a name in ASCII in their last 12 bytes (as the registry
// form reads), right-aligned behind zero bytes: interfaces start 94659465,
// classes 94650000. Records persist class identifiers, so these values are
// fixed for good; the static_asserts below keep the spelled ones honest.
#pragma once

#include <string_view>

#include "com/guid.h"

namespace library {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
consteval com::GUID Guid(std::string_view text) {
  auto hex = [&](size_t at, size_t digits) {
    uint64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
      char c = text[at + i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) throw "not a hex digit";
      value = value * 16 + static_cast<uint64_t>(d);
    }
    return value;
  };
  if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}')
    throw "not a registry-form GUID";
  com::GUID g{static_cast<uint32_t>(hex(1, 8)), static_cast<uint16_t>(hex(10, 4)), static_cast<uint16_t>(hex(15, 4)), {}};
  g.Data4[0] = static_cast<uint8_t>(hex(20, 2));
  g.Data4[1] = static_cast<uint8_t>(hex(22, 2));
  for (size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
  return g;
}

// Whether the last 12 bytes of the registry form spell name (its last 12
// characters), right-aligned behind zero bytes.
consteval bool Spells(const com::GUID& g, std::string_view name) {
  uint8_t field[12] = {static_cast<uint8_t>(g.Data2 >> 8), static_cast<uint8_t>(g.Data2),
                       static_cast<uint8_t>(g.Data3 >> 8), static_cast<uint8_t>(g.Data3)};
  for (int i = 0; i < 8; ++i) field[4 + i] = g.Data4[i];
  if (name.size() > 12) name = name.substr(name.size() - 12);
  size_t pad = 12 - name.size();
  for (size_t i = 0; i < 12; ++i) {
    uint8_t want = i < pad ? 0 : static_cast<uint8_t>(name[i - pad]);
    if (field[i] != want) return false;
  }
  return true;
}

// ---- Private identifiers every library object answers ----------------------
inline constexpr com::GUID CLSID_LibraryObjectBase = Guid("{94650000-0000-0000-0000-000000000000}");
inline constexpr com::IID IID_IObjectStub = Guid("{94659465-0049-4F62-6A65-637453747562}");
inline constexpr com::IID IID_IDispStub = Guid("{94659465-0000-0049-4469-737053747562}");
inline constexpr com::CLSID CLSID_KelClass = Guid("{94650000-0000-0000-4B65-6C436C617373}");

// ---- Interfaces (the collections' own and those other parts of the library register) ----
inline constexpr com::IID IID_IStringList = Guid("{D97A6DA0-A85D-11CF-83AE-00A0C90C2BD8}");
inline constexpr com::IID IID_IVariantDictionary = Guid("{4A7DEB90-B069-11D0-B373-00A0C90C2BD8}");
inline constexpr com::IID IID_IRequestDictionary = Guid("{D97A6DA0-A85F-11DF-83AE-00A0C90C2BD8}");
inline constexpr com::IID IID_IReadCookie = Guid("{71EAF260-0CE0-11D0-A53E-00A0C90C2091}");
inline constexpr com::IID IID_IWriteCookie = Guid("{D97A6DA0-A862-11CF-84AE-00A0C90C2BD8}");
inline constexpr com::IID IID_ISimpleDictionary = Guid("{94659465-6C65-4469-6374-696F6E617279}");
inline constexpr com::IID IID_IArguments = Guid("{94659465-0000-4941-7267-756D656E7473}");
inline constexpr com::IID IID_IBaseStream = Guid("{94659465-0049-4261-7365-53747265616D}");
inline constexpr com::IID IID_IQueue = Guid("{94659465-0000-0000-0000-495175657565}");
inline constexpr com::IID IID_IVariantStruct = Guid("{94659465-0000-0000-0042-537472756374}");
inline constexpr com::IID IID_IVariantList = Guid("{94659465-6172-6961-6E74-4C6973744578}");
inline constexpr com::IID IID_IFileStream = Guid("{94659465-0049-4669-6C65-53747265616D}");
inline constexpr com::IID IID_ICommStream = Guid("{94659465-0049-436F-6D6D-53747265616D}");
inline constexpr com::IID IID_IPipeLine = Guid("{94659465-0000-4942-5069-70654C696E65}");
inline constexpr com::IID IID_IIdentity = Guid("{94659465-0000-0049-4964-656E74697479}");
inline constexpr com::IID IID_IHash = Guid("{94659465-0000-0000-0000-004948617368}");
inline constexpr com::IID IID_IRSA = Guid("{94659465-0000-0000-0000-000049525341}");
inline constexpr com::IID IID_IRandom = Guid("{94659465-0000-0000-0049-52616E646F6D}");
inline constexpr com::IID IID_IEncoding = Guid("{94659465-0000-0049-456E-636F64696E67}");
inline constexpr com::IID IID_IMessageManager = Guid("{94659465-0049-4D73-674D-616E61676572}");
inline constexpr com::IID IID_IImage = Guid("{94659465-0000-0000-0000-49496D616765}");
inline constexpr com::IID IID_IRecordset = Guid("{94659465-0000-4952-6563-6F7264736574}");
inline constexpr com::IID IID_IUploadData = Guid("{94659465-0049-5570-6C6F-616444617461}");
inline constexpr com::IID IID_IUploadList = Guid("{94659465-0049-5570-6C6F-61644C697374}");
inline constexpr com::IID IID_IBrowserCap = Guid("{94659465-4942-726F-7773-657243617073}");
inline constexpr com::IID IID_IWindow = Guid("{94659465-0000-0000-0049-57696E646F77}");
inline constexpr com::IID IID_IFile = Guid("{94659465-0000-0000-0000-004946696C65}");
inline constexpr com::IID IID_IFileSystem = Guid("{94659465-0049-4669-6C65-53797374656D}");
inline constexpr com::IID IID_IFolder = Guid("{94659465-0000-0000-0049-466F6C646572}");
inline constexpr com::IID IID_IHttpRequest = Guid("{94659465-4948-7474-7052-657175657374}");
inline constexpr com::IID IID_ICipher = Guid("{94659465-0000-0000-0049-436970686572}");
inline constexpr com::IID IID_ISysInfo = Guid("{94659465-0000-0000-4953-7973496E666F}");
inline constexpr com::IID IID_IHTWindow = Guid("{94659465-0000-0049-4874-6D6C466F726D}");
inline constexpr com::IID IID_IUDPSocket = Guid("{94659465-0000-4955-4450-536F636B6574}");
inline constexpr com::IID IID_IUDPPacket = Guid("{94659465-0000-4955-4450-5061636B6574}");
inline constexpr com::IID IID_IDatabase = Guid("{94659465-0000-0049-4461-746162617365}");
inline constexpr com::IID IID_IMessageColl = Guid("{94659465-494D-6573-7361-6765436F6C6C}");
inline constexpr com::IID IID_IConsole = Guid("{94659465-0000-0000-4943-6F6E736F6C65}");
inline constexpr com::IID IID_IRequestParser = Guid("{94659465-6571-7565-7374-506172736572}");
inline constexpr com::IID IID_IErrorTrace = Guid("{94659465-0049-4572-726F-725472616365}");

// ---- Creatable classes ------------------------------------------------------
inline constexpr com::CLSID CLSID_Dictionary = Guid("{94650000-0000-4469-6374-696F6E617279}");
inline constexpr com::CLSID CLSID_Queue = Guid("{94650000-0000-0000-0000-005175657565}");
inline constexpr com::CLSID CLSID_Arguments = Guid("{94650000-0000-0041-7267-756D656E7473}");
inline constexpr com::CLSID CLSID_List = Guid("{94650000-0000-0000-0000-00004C697374}");
inline constexpr com::CLSID CLSID_MessageManager = Guid("{94650000-0000-4D73-674D-616E61676572}");
inline constexpr com::CLSID CLSID_Http = Guid("{94650000-0000-0000-0000-000048747470}");
inline constexpr com::CLSID CLSID_Stream = Guid("{94650000-0000-0000-0000-53747265616D}");
inline constexpr com::CLSID CLSID_File = Guid("{94650000-0000-0000-0000-000046696C65}");
inline constexpr com::CLSID CLSID_Comm = Guid("{94650000-0000-0000-0000-0000436F6D6D}");
inline constexpr com::CLSID CLSID_PipeLine = Guid("{94650000-0000-0042-5069-70654C696E65}");
inline constexpr com::CLSID CLSID_Identity = Guid("{94650000-0000-0000-4964-656E74697479}");
inline constexpr com::CLSID CLSID_Hash = Guid("{94650000-0000-0000-0000-000048617368}");
inline constexpr com::CLSID CLSID_RSA = Guid("{94650000-0000-0000-0000-000000525341}");
inline constexpr com::CLSID CLSID_Random = Guid("{94650000-0000-0000-0000-52616E646F6D}");
inline constexpr com::CLSID CLSID_Cipher = Guid("{94650000-0000-0000-0000-436970686572}");
inline constexpr com::CLSID CLSID_HtmlWindow = Guid("{94650000-0000-0000-4874-6D6C466F726D}");
inline constexpr com::CLSID CLSID_UDPSocket = Guid("{94650000-0043-4255-4450-536F636B6574}");
inline constexpr com::CLSID CLSID_Image = Guid("{94650000-0000-0000-0000-00496D616765}");
inline constexpr com::CLSID CLSID_Database = Guid("{94650000-0000-0000-4461-746162617365}");
inline constexpr com::CLSID CLSID_RequestParser = Guid("{94650000-6571-7565-7374-506172736572}");
inline constexpr com::CLSID CLSID_Recordset = Guid("{94659465-0000-0052-6563-6F7264736574}");

// ---- Classes with an identifier but no ProgID -------------------------------
inline constexpr com::CLSID CLSID_Structure = Guid("{94650000-0000-0000-0042-537472756374}");
inline constexpr com::CLSID CLSID_SimpleDictionary = Guid("{94650000-6C65-4469-6374-696F6E617279}");
inline constexpr com::CLSID CLSID_StringList = Guid("{94650000-0000-5374-7269-6E674C697374}");
inline constexpr com::CLSID CLSID_VariantListBase = Guid("{94650000-0056-6172-6961-6E744C697374}");
inline constexpr com::CLSID CLSID_RequestDictionary = Guid("{94650000-7374-4469-6374-696F6E617279}");
inline constexpr com::CLSID CLSID_RequestDictionary2 = Guid("{94650000-7374-4469-6374-696F6E61727A}");
inline constexpr com::CLSID CLSID_Cookie = Guid("{94650000-0000-0000-0000-436F6F6B6965}");
inline constexpr com::CLSID CLSID_WriteCookie = Guid("{94650000-0057-7269-7465-436F6F6B6965}");
inline constexpr com::CLSID CLSID_UploadData = Guid("{94650000-0000-5570-6C6F-616444617461}");
inline constexpr com::CLSID CLSID_UploadList = Guid("{94650000-0000-5570-6C6F-61644C697374}");
inline constexpr com::CLSID CLSID_BrowserCap = Guid("{94650000-0042-726F-7773-657243617073}");
inline constexpr com::CLSID CLSID_Folder = Guid("{94650000-0000-0000-0000-466F6C646572}");
inline constexpr com::CLSID CLSID_FileInfo = Guid("{94650000-0000-0000-4669-6C65496E666F}");
inline constexpr com::CLSID CLSID_FileSystem = Guid("{94650000-0000-4669-6C65-53797374656D}");
inline constexpr com::CLSID CLSID_Encoding = Guid("{94650000-0000-0000-456E-636F64696E67}");
inline constexpr com::CLSID CLSID_Window = Guid("{94650000-0000-0000-0000-57696E646F77}");
inline constexpr com::CLSID CLSID_Console = Guid("{94650000-0000-0000-0043-6F6E736F6C65}");

// The spelled names, checked where a typo would silently change persisted data.
static_assert(Spells(IID_IQueue, "IQueue"));
static_assert(Spells(IID_IVariantStruct, "BStruct"));
static_assert(Spells(IID_IVariantList, "VariantListEx"));
static_assert(Spells(IID_IArguments, "IArguments"));
static_assert(Spells(IID_ISimpleDictionary, "leDictionary"));
static_assert(Spells(IID_IBaseStream, "IBaseStream"));
static_assert(Spells(CLSID_Dictionary, "Dictionary"));
static_assert(Spells(CLSID_Queue, "Queue"));
static_assert(Spells(CLSID_List, "List"));
static_assert(Spells(CLSID_Arguments, "Arguments"));
static_assert(Spells(CLSID_Structure, "BStruct"));
static_assert(Spells(CLSID_StringList, "StringList"));
static_assert(Spells(CLSID_VariantListBase, "VariantList"));
static_assert(Spells(CLSID_SimpleDictionary, "leDictionary"));
static_assert(Spells(CLSID_KelClass, "KelClass"));
static_assert(Spells(CLSID_FileInfo, "FileInfo"));
static_assert(Spells(CLSID_FileSystem, "FileSystem"));
static_assert(Spells(CLSID_Encoding, "Encoding"));
static_assert(Spells(IID_IRequestParser, "IRequestParser"));
static_assert(Spells(CLSID_RequestParser, "RequestParser"));
static_assert(Spells(CLSID_BrowserCap, "BrowserCaps"));

}  // namespace library
