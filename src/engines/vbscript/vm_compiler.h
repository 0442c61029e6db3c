// Turns a resolved procedure body into flat register code (vm_code.h).
#pragma once

#include <memory>

#include "engines/vbscript/vm_code.h"

namespace vbs {

// The code of p's body. p must be resolved, its late names bound: the code
// keeps the slots and global entries the tree names now, and reaches the
// global variables it names through slots of its frame (vm_code.h, rule 4).
std::shared_ptr<const VmCode> CompileVm(const Procedure& p);

// Rewrites the operands that name alias k (rule 4) to name globals[k].
void UnaliasGlobal(VmCode& code, uint32_t k);

}  // namespace vbs
