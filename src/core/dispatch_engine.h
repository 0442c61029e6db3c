// The IDispatch rules over a dispatch table: names to DISPIDs, DISPIDs to
// rows, and Invoke with argument conversion and error reporting.
//
// Any object that publishes a table (CKelSafeObject and its classes, the
// Shell object) implements GetIDsOfNames and Invoke by calling these.
//
// Numbering: a row with an explicit DISPID answers with it; a row numbered by
// order answers (depth << 16) | (index + 1), where index counts every row of
// its own table and depth is how many links up the chain that table is from
// the object's own. The same inherited member therefore has different DISPIDs
// on a class and on its base, and each resolves on its own object.
//
// Default member: a property without parameters that is called with
// arguments (read or assigned) is read, and the call goes on to the default
// member of the object it returned: Velmar.Folders("\x") is
// Velmar.Folders.Item("\x"). A method call with exactly one argument on a
// writable property stays an assignment by reference.
#pragma once

#include "com/interfaces.h"
#include "core/dispatch_table.h"

namespace core {

// Resolves names[0] (case-insensitive, derived table first); further names
// get DISPID_UNKNOWN. DISP_E_UNKNOWNNAME when the first name is unknown.
com::HRESULT DispatchGetIDsOfNames(const DispatchTable& table, com::REFIID riid, com::LPCOLESTR* names,
                                   uint32_t count, com::DISPID* ids);

// The row a DISPID stands for, or null.
const DispatchRow* DispatchFindRow(const DispatchTable& table, com::DISPID id);

// Calls the member for id on target, which must be an object of the class
// the table belongs to.
com::HRESULT DispatchInvoke(const DispatchTable& table, DispatchTarget& target, com::DISPID id, com::REFIID riid,
                            com::LCID lcid, uint16_t flags, com::DISPPARAMS* params, com::VARIANT* result,
                            com::EXCEPINFO* excepInfo, uint32_t* argErr);

// The object-safety answer of every runtime object: supported 3 (untrusted
// caller and data), enabled 1 (untrusted caller), for any interface.
com::HRESULT ObjectSafetyGetOptions(uint32_t* supported, uint32_t* enabled);

}  // namespace core
