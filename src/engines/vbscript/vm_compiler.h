// Turns a resolved procedure body into flat register code (vm_code.h).
#pragma once

#include <memory>

#include "engines/vbscript/vm_code.h"

namespace vbs {

// The code of p's body. p must be resolved, its late names bound: the code
// keeps the slots and global entries the tree names now.
std::shared_ptr<const VmCode> CompileVm(const Procedure& p);

}  // namespace vbs
